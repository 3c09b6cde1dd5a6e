#pragma once

#include <juce_core/juce_core.h>

namespace statsTest
{
/** The local events endpoint (event_server.py) as a child process on 127.0.0.1. */
class EventServer
{
public:
    /** Plain HTTP, or TLS with the given certificate and key. */
    explicit EventServer (const juce::File& certificate = {}, const juce::File& privateKey = {});
    ~EventServer();

    bool isRunning() const { return port > 0; }

    /** The events address on this server, "http(s)://127.0.0.1:<port>/api/v1/events". */
    juce::String eventsUrl() const;

    /** Answers for the coming requests, in order (see event_server.py). */
    void script (const juce::StringArray& actions) const;

    /** Forgets recorded requests and pending answers. */
    void reset() const;

    /** The file that gets one line as soon as a request has arrived. */
    juce::File requestLog() const { return folder.getChildFile ("requests.jsonl"); }

    /** Every recorded request: objects with "method", "path", "headers" and "body". */
    juce::Array<juce::var> requests() const;

    /** The "events" arrays of the recorded POST requests, in arrival order. */
    juce::Array<juce::Array<juce::var>> postedBatches() const;

private:
    juce::File folder;
    juce::ChildProcess process;
    bool tls = false;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (EventServer)
};
} // namespace statsTest
