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
// The answer's body says nothing the delivery needs; past this much it is not read on.
constexpr size_t ANSWER_BODY_CAP_BYTES = 64 * 1024;

bool isRedirect (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/** Scheme, host and port, the port filled in from the scheme when the address has none;
    empty when the address cannot be read. */
std::string originOf (const std::string& url)
{
    auto* parsed = curl_url();

    if (parsed == nullptr)
        return {};

    std::string origin;

    if (curl_url_set (parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK)
    {
        char* parts[3] = {};
        const auto gotAll = curl_url_get (parsed, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK
                            && curl_url_get (parsed, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK
                            && curl_url_get (parsed, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK;

        if (gotAll)
            origin = juce::String (parts[0]).toLowerCase().toStdString() + "://"
                     + juce::String (parts[1]).toLowerCase().toStdString() + ":" + parts[2];

        for (auto* part : parts)
            curl_free (part);
    }

    curl_url_cleanup (parsed);
    return origin;
}

/** What one request has heard so far, filled in by libcurl's callbacks as the answer arrives. */
struct Heard
{
    bool accepted = false;
    size_t bodyBytes = 0;
};

// Every status line passes here, interim and redirect ones included: "HTTP/1.1 200 OK".
size_t readHeaderLine (char* text, size_t size, size_t count, void* heard)
{
    const auto bytes = size * count;
    const juce::String line (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + bytes));

    if (line.startsWith ("HTTP/"))
    {
        const auto status = line.fromFirstOccurrenceOf (" ", false, false).trimStart().substring (0, 3).getIntValue();

        if (status >= 200 && status <= 299)
            static_cast<Heard*> (heard)->accepted = true;
    }

    return bytes;
}

// Returning less than was given ends the transfer: an answer that never ends is not followed.
size_t readBody (char*, size_t size, size_t count, void* heard)
{
    auto& total = static_cast<Heard*> (heard)->bodyBytes;
    total += size * count;
    return total > ANSWER_BODY_CAP_BYTES ? 0 : size * count;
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

EventPost::EventPost (const juce::String& url, const juce::String& requestBody, int timeoutMs, int limitMs,
                      std::function<void (bool)> whenDone)
    : juce::Thread ("Usage delivery"),
      endpoint (url.toStdString()),
      body (requestBody.toStdString()),
      connectionTimeoutMs (timeoutMs),
      timeLimitMs (limitMs),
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
    const auto accepted = deliver();

    if (! threadShouldExit())
        onDone (accepted);
}

// Redirects are followed here, each one posting the body again whatever its code: a batch
// counts as delivered only when a request that carried it was accepted. The install id goes
// nowhere but the endpoint's own origin, and so never from https into the clear.
bool EventPost::deliver()
{
    const auto origin = originOf (endpoint);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeLimitMs);
    auto target = endpoint;

    for (int hop = 0; hop <= MAX_REDIRECTS && ! threadShouldExit(); ++hop)
    {
        const auto answer = request (target, deadline);

        if (answer.accepted || ! isRedirect (answer.status) || answer.redirectTarget.empty())
            return answer.accepted;

        if (origin.empty() || originOf (answer.redirectTarget) != origin)
            return false;

        target = answer.redirectTarget;
    }

    return false;
}

EventPost::Answer EventPost::request (const std::string& url, std::chrono::steady_clock::time_point deadline)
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
    // A proxy's "200 Connection established" is not the endpoint's answer.
    curl_easy_setopt (handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    Heard heard;
    curl_easy_setopt (handle, CURLOPT_HEADERFUNCTION, readHeaderLine);
    curl_easy_setopt (handle, CURLOPT_HEADERDATA, &heard);
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, readBody);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &heard);
    // No answer, or one that barely moves, counts as a failure after the connection timeout.
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (connectionTimeoutMs));
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt (handle, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);

    if (curl_multi_add_handle (multi, handle) != CURLM_OK)
        return {};

    auto result = CURLE_FAILED_INIT;

    // The time limit is checked before each transfer step, never between a step and the check:
    // a process stopped past the limit still reads the answer that waited for it meanwhile.
    for (int running = 1; running > 0 && ! threadShouldExit();)
    {
        const auto overdue = std::chrono::steady_clock::now() >= deadline;

        if (curl_multi_perform (multi, &running) != CURLM_OK)
            break;

        int queued = 0;

        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;

        if (running > 0 && overdue)
            break;

        if (running > 0)
            curl_multi_poll (multi, nullptr, 0, POLL_MS, nullptr);
    }

    Answer answer;

    if (! threadShouldExit())
    {
        answer.accepted = heard.accepted;

        if (result == CURLE_OK)
        {
            long status = 0;
            char* redirect = nullptr;
            curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo (handle, CURLINFO_REDIRECT_URL, &redirect);
            answer.status = static_cast<int> (status);

            if (redirect != nullptr)
                answer.redirectTarget = redirect;
        }
    }

    curl_multi_remove_handle (multi, handle);
    return answer;
}
} // namespace kswStats
