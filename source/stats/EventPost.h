#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kswStats
{
/** "KSW_EVENTS_URL" when it exists, whatever its value; otherwise the maker's endpoint. */
juce::String eventsEndpoint();

/** One HTTP POST of a request body on a background thread of its own. The owner joins
    the thread (it never outlives this object), so no module code runs after the module
    that started it is unloaded. */
class EventPost : private juce::Thread
{
public:
    /** onDone gets true for a 2xx answer; it is called on the background thread. */
    EventPost (const juce::String& endpoint, const juce::String& body, int connectionTimeoutMs,
               std::function<void (bool accepted)> onDone);

    /** Abandons a running exchange: drops its connection and waits at most the
        connection timeout for the thread to end. */
    ~EventPost() override;

    /** False when the thread could not be started. */
    bool start();

private:
    struct Answer
    {
        int status = 0;
        juce::String location;
    };

    void run() override;
    int deliver();
    Answer request (const juce::URL& target, bool post);

    const juce::URL endpoint;
    const juce::String body;
    const int connectionTimeoutMs;
    const std::function<void (bool)> onDone;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (EventPost)
};
} // namespace kswStats
