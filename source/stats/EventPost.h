#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <string>

namespace kswStats
{
/** "KSW_EVENTS_URL" when it exists, whatever its value; otherwise the maker's endpoint. */
juce::String eventsEndpoint();

/** One HTTP POST of a request body on a background thread of its own. The owner joins
    the thread (it never outlives this object), so no module code runs after the module
    that started it is unloaded.

    The body goes only to the endpoint's origin: a redirect is followed when it keeps the
    scheme, host and port, and anywhere else the post fails without sending. A 2xx status line
    decides: once one has arrived the body counts as accepted, whatever the rest of the answer
    does. The whole exchange, redirects included, is abandoned past its time limit. */
class EventPost : private juce::Thread
{
public:
    /** onDone gets true only when a request that carried the body got a 2xx status line;
        it is called on the background thread, and not at all once the post is abandoned. */
    EventPost (const juce::String& endpoint, const juce::String& body, int connectionTimeoutMs, int timeLimitMs,
               std::function<void (bool accepted)> onDone);

    /** Abandons a running exchange and joins its thread. The transfer notices within one
        short poll interval, whatever the network is doing (a hanging name lookup included),
        so this returns quickly and no thread is ever killed. */
    ~EventPost() override;

    /** False when the thread could not be started. */
    bool start();

private:
    struct Answer
    {
        bool accepted = false; // a 2xx status line arrived
        int status = 0; // the last status line's code; 0 when the exchange failed before its end
        std::string redirectTarget; // absolute, resolved against the request's address
    };

    void run() override;
    bool deliver();
    Answer request (const std::string& url, std::chrono::steady_clock::time_point deadline);

    const std::string endpoint;
    const std::string body;
    const int connectionTimeoutMs;
    const int timeLimitMs;
    const std::function<void (bool)> onDone;

    void* transfers = nullptr; // the libcurl multi handle that runs each request

    JUCE_DECLARE_NON_COPYABLE (EventPost)
};
} // namespace kswStats
