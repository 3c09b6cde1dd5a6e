#pragma once

/** Ctrl-C, SIGTERM and SIGHUP as a request to stop: the handler only raises a
    flag, and the render loop looks at it between blocks, so it can remove its
    unfinished file before leaving. */
namespace interruption
{
void install();
bool requested();
} // namespace interruption
