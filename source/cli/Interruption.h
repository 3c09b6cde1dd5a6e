#pragma once

/** Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\\) as a request to stop: the handler only raises a
    flag, and the render loop looks at it between blocks, so it can remove its
    unfinished file before leaving. */
namespace interruption
{
void install();
bool requested();
} // namespace interruption
