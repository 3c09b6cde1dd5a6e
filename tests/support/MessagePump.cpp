/*
 * Both waits share one polling loop and differ only in how they spend the 5 ms between checks:
 * dispatching messages or sleeping.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace testSupport
{
namespace
{
constexpr int pollMs = 5;

bool pollUntil (const std::function<bool()>& condition, int maxMs, const std::function<void()>& between)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (maxMs);

    // The condition is tested before the clock, so one that already holds succeeds even with maxMs
    // at 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        between();
    }

    return true;
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int maxMs)
{
    return pollUntil (condition, maxMs, [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (pollMs); });
}

bool waitUntil (const std::function<bool()>& condition, int maxMs)
{
    return pollUntil (condition, maxMs, [] { juce::Thread::sleep (pollMs); });
}
} // namespace testSupport
