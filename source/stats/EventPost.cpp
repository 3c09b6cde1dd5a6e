#include "stats/EventPost.h"

#include "plugin/ProductInfo.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace kswStats
{
namespace
{
constexpr int MAX_REDIRECTS = 5;
constexpr int POLL_MS = 50;
constexpr long LOW_SPEED_BYTES_PER_SECOND = 100;

bool isRedirect (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttps (const std::string& url)
{
    return juce::String (url).startsWithIgnoreCase ("https://");
}

size_t discardBody (char*, size_t size, size_t count, void*)
{
    return size * count;
}

/** With quick exit, libcurl leaves a name lookup that is still running to finish on a
    detached thread of its own. That thread must find libcurl's code still mapped after this
    module is unloaded, so libcurl stays loaded for the rest of the process. */
void keepLibcurlLoaded()
{
    static const bool pinned = [] {
        Dl_info info {};

        if (::dladdr (reinterpret_cast<void*> (&curl_version), &info) == 0 || info.dli_fname == nullptr)
            return false;

        return ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();

    juce::ignoreUnused (pinned);
}

struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};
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
      endpoint (url.toStdString()),
      body (requestBody.toStdString()),
      connectionTimeoutMs (timeoutMs),
      onDone (std::move (whenDone))
{
    keepLibcurlLoaded();
    transfers = curl_multi_init();
}

EventPost::~EventPost()
{
    signalThreadShouldExit();

    if (transfers != nullptr)
        curl_multi_wakeup (transfers);

    waitForThreadToExit (-1);

    if (transfers != nullptr)
        curl_multi_cleanup (transfers);
}

bool EventPost::start()
{
    return transfers != nullptr && startThread();
}

void EventPost::run()
{
    const auto status = deliver();

    if (! threadShouldExit())
        onDone (status >= 200 && status <= 299);
}

// Redirects are followed here, each one posting the body again whatever its code: a batch
// counts as delivered only when a request that carried it was accepted. A redirect that
// would leave https is refused, since the install id must not travel in the clear.
int EventPost::deliver()
{
    auto target = endpoint;

    for (int hop = 0; hop <= MAX_REDIRECTS && ! threadShouldExit(); ++hop)
    {
        const auto answer = request (target);

        if (! isRedirect (answer.status) || answer.redirectTarget.empty())
            return answer.status;

        if (isHttps (target) && ! isHttps (answer.redirectTarget))
            return 0;

        target = answer.redirectTarget;
    }

    return 0;
}

EventPost::Answer EventPost::request (const std::string& url)
{
    auto* multi = static_cast<CURLM*> (transfers);
    const std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());

    if (easy == nullptr)
        return {};

    std::unique_ptr<curl_slist, HeaderListDeleter> headers (curl_slist_append (nullptr, "Content-Type: application/json"));
    headers.reset (curl_slist_append (headers.release(), "Accept: application/json"));
    // No "Expect: 100-continue" pause before larger bodies.
    headers.reset (curl_slist_append (headers.release(), "Expect:"));

    auto* handle = easy.get();
    const auto timeoutSeconds = static_cast<long> ((connectionTimeoutMs + 999) / 1000);

    curl_easy_setopt (handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt (handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt (handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (handle, CURLOPT_POST, 1L);
    curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (body.size()));
    curl_easy_setopt (handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, discardBody);
    // No answer, or one that barely moves, counts as a failure after the connection timeout.
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (connectionTimeoutMs));
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);

    if (curl_multi_add_handle (multi, handle) != CURLM_OK)
        return {};

    auto result = CURLE_FAILED_INIT;

    for (int running = 1; running > 0 && ! threadShouldExit();)
    {
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            break;

        int queued = 0;

        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;

        if (running > 0)
            curl_multi_poll (multi, nullptr, 0, POLL_MS, nullptr);
    }

    Answer answer;

    if (result == CURLE_OK && ! threadShouldExit())
    {
        long status = 0;
        char* redirect = nullptr;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo (handle, CURLINFO_REDIRECT_URL, &redirect);
        answer.status = static_cast<int> (status);

        if (redirect != nullptr)
            answer.redirectTarget = redirect;
    }

    curl_multi_remove_handle (multi, handle);
    return answer;
}
} // namespace kswStats
