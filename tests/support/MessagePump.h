#pragma once

#include <functional>

namespace testSupport
{
/** Runs the message loop until the condition holds or maxMs have passed; returns the condition.
    A check that something does not happen passes a short maxMs and expects false. */
bool pumpUntil (const std::function<bool()>& condition, int maxMs = 15000);

/** Polls the condition without running the message loop, for waits on other threads and
    processes while messages must stay queued; returns the condition. */
bool waitUntil (const std::function<bool()>& condition, int maxMs = 15000);
} // namespace testSupport
