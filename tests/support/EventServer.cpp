/*
 * Runs the Python events server as a child process and talks to it through files in a temporary
 * folder. The child reports its port in one file, takes its scripted answers from another and logs
 * requests as JSON lines in a third. The constructor waits for the port, so a server that failed
 * to start shows as port 0, which isRunning reports as false.
 */
#include "EventServer.h"

#include "StatsTestSupport.h"

#include <unistd.h>

namespace statsTest
{
// Two servers can live in one test process, so the process id alone would not keep their folders
// apart; getNonexistentChildFile does.
EventServer::EventServer (const juce::File& certificate, const juce::File& privateKey)
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("coplan-server-" + juce::String (::getpid()), "", false)),
      tls (certificate != juce::File())
{
    folder.createDirectory();

    juce::StringArray command { "/usr/bin/python3", juce::File (TEST_SUPPORT_DIR).getChildFile ("event_server.py").getFullPathName(),
                                folder.getFullPathName() };

    if (tls)
        command.addArray (juce::StringArray { "--cert", certificate.getFullPathName(), "--key", privateKey.getFullPathName() });

    if (! process.start (command, 0))
        return;

    const auto portFile = folder.getChildFile ("port");

    if (pumpUntil ([&] { return portFile.existsAsFile(); }, 10000))
        port = portFile.loadFileAsString().getIntValue();
}

EventServer::~EventServer()
{
    process.kill();
    folder.deleteRecursively();
}

juce::String EventServer::eventsUrl() const
{
    return juce::String (tls ? "https" : "http") + "://127.0.0.1:" + juce::String (port) + "/api/v1/events";
}

void EventServer::script (const juce::StringArray& actions) const
{
    folder.getChildFile ("script").replaceWithText (actions.joinIntoString ("\n"));
}

void EventServer::reset() const
{
    folder.getChildFile ("script").deleteFile();
    folder.getChildFile ("requests.jsonl").deleteFile();
}

juce::Array<juce::var> EventServer::requests() const
{
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("requests.jsonl").loadFileAsString());
    // Blank lines would otherwise parse to void entries and inflate the request count.
    lines.removeEmptyStrings();

    juce::Array<juce::var> parsed;

    for (const auto& line : lines)
        parsed.add (juce::JSON::parse (line));

    return parsed;
}

juce::Array<juce::Array<juce::var>> EventServer::postedBatches() const
{
    juce::Array<juce::Array<juce::var>> batches;

    for (const auto& request : requests())
    {
        // The body is JSON text held inside a JSON record, so it needs a second parse.
        const auto body = juce::JSON::parse (request["body"].toString());

        // Other methods and bodies without an "events" array are skipped, so a batch's index can
        // differ from its request's.
        if (request["method"] == "POST")
            if (const auto* events = body["events"].getArray())
                batches.add (*events);
    }

    return batches;
}
} // namespace statsTest
