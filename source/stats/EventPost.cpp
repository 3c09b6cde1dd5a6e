#include "stats/EventPost.h"

#include "plugin/ProductInfo.h"

#include <cstdlib>

namespace kswStats
{
namespace
{
constexpr int MAX_REDIRECTS = 5;
const char* const HEADERS = "Content-Type: application/json\r\nAccept: application/json";

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** The address a Location header points to: absolute, scheme-relative or host-relative. */
juce::URL resolveLocation (const juce::URL& from, const juce::String& location)
{
    if (location.contains ("://"))
        return juce::URL (location);

    const auto text = from.toString (false);
    const auto netStart = text.indexOf ("://") + 3;

    if (location.startsWith ("//"))
        return juce::URL (text.substring (0, netStart - 2) + location);

    const auto pathStart = text.indexOfChar (netStart, '/');
    return juce::URL ((pathStart < 0 ? text : text.substring (0, pathStart)) + location);
}
} // namespace

juce::String eventsEndpoint()
{
    if (const auto* overridden = std::getenv ("KSW_EVENTS_URL"))
        return juce::String::fromUTF8 (overridden);

    return product::site() + "/api/v1/events";
}

EventPost::EventPost (const juce::String& url, const juce::String& requestBody, int timeoutMs,
                      std::function<void (bool)> whenDone)
    : juce::Thread ("Usage delivery"),
      endpoint (url),
      body (requestBody),
      connectionTimeoutMs (timeoutMs),
      onDone (std::move (whenDone))
{
}

EventPost::~EventPost()
{
    {
        const juce::ScopedLock lock (streamLock);
        signalThreadShouldExit();

        if (stream != nullptr)
            stream->cancel();
    }

    stopThread (connectionTimeoutMs);
}

bool EventPost::start()
{
    return startThread();
}

void EventPost::run()
{
    const auto status = deliver();

    if (! threadShouldExit())
        onDone (status >= 200 && status <= 299);
}

// Redirects are followed here rather than by the framework: its libcurl client repeats
// its own Content-length header on the follow-up request, so the next server waits for
// a body that never comes. As browsers do, 301, 302 and 303 continue with a GET and
// 307 and 308 post the body again.
int EventPost::deliver()
{
    auto target = endpoint;
    auto post = true;

    for (int hop = 0; hop <= MAX_REDIRECTS; ++hop)
    {
        const auto answer = request (target, post);

        if (! isRedirect (answer.status) || answer.location.isEmpty())
            return answer.status;

        target = resolveLocation (target, answer.location);
        post = answer.status == 307 || answer.status == 308;
    }

    return 0;
}

EventPost::Answer EventPost::request (const juce::URL& target, bool post)
{
    auto next = std::make_unique<juce::WebInputStream> (post ? target.withPOSTData (body) : target, post);
    next->withExtraHeaders (HEADERS).withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
    auto& current = *next;

    {
        const juce::ScopedLock lock (streamLock);

        if (threadShouldExit())
            return {};

        stream = std::move (next);
    }

    if (! current.connect (nullptr))
        return { current.getStatusCode(), {} };

    // Only the status counts; the answer's body is read to finish the exchange cleanly.
    char discarded[512];

    while (! threadShouldExit() && current.read (discarded, sizeof (discarded)) > 0)
    {
    }

    return { current.getStatusCode(), current.getResponseHeaders()["Location"].trim() };
}
} // namespace kswStats
