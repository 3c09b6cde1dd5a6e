#include "stats/EventPost.h"

#include "plugin/ProductInfo.h"

#include <cstdlib>

namespace kswStats
{
juce::String eventsEndpoint()
{
    if (const auto* overridden = std::getenv ("KSW_EVENTS_URL"))
        return juce::String::fromUTF8 (overridden);

    return product::site() + "/api/v1/events";
}

EventPost::EventPost (const juce::String& endpoint, const juce::String& body, int timeoutMs,
                      std::function<void (bool)> whenDone)
    : juce::Thread ("Usage delivery"),
      stream (juce::URL (endpoint).withPOSTData (body), true),
      connectionTimeoutMs (timeoutMs),
      onDone (std::move (whenDone))
{
    stream.withExtraHeaders ("Content-Type: application/json\r\nAccept: application/json")
          .withConnectionTimeout (connectionTimeoutMs);
}

EventPost::~EventPost()
{
    signalThreadShouldExit();
    stream.cancel();
    stopThread (connectionTimeoutMs);
}

bool EventPost::start()
{
    return startThread();
}

void EventPost::run()
{
    const auto connected = stream.connect (nullptr);
    const auto status = stream.getStatusCode();

    // Only the status counts; the answer's body is read to finish the exchange cleanly.
    char discarded[512];

    while (connected && ! threadShouldExit() && stream.read (discarded, sizeof (discarded)) > 0)
    {
    }

    if (! threadShouldExit())
        onDone (status >= 200 && status <= 299);
}
} // namespace kswStats
