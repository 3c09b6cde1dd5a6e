#include "live/LiveRun.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>

namespace
{
constexpr int tickMs = 100; // how soon a stop signal, a lost server or a new port is seen
constexpr int serverRetryMs = 250; // how often a missing server is looked for
constexpr int statusEveryTicks = 5; // the status line's refresh, in ticks
constexpr std::chrono::milliseconds closingLimit { 800 }; // a stop ends the process within a second

/** The ports of others that are physical, of the type, and flow the given way (JackPortIsOutput for capture). */
juce::StringArray physicalPorts (const JackClient& client, int flow, const char* type = JACK_DEFAULT_AUDIO_TYPE)
{
    juce::StringArray names;
    if (const char** ports = jack_get_ports (client.handle(), nullptr, type, static_cast<unsigned long> (JackPortIsPhysical | flow)))
    {
        for (const char** port = ports; *port != nullptr; ++port)
            names.add (juce::String::fromUTF8 (*port));
        jack_free (ports);
    }
    return names;
}

/** Why a port named by --in, --out or --midi-in cannot be connected there, or an empty string. */
juce::String checkPort (const JackClient& client, const juce::String& option, const juce::String& name, int flow,
                        const char* type = JACK_DEFAULT_AUDIO_TYPE)
{
    const juce::String kind = juce::String (type) == JACK_DEFAULT_MIDI_TYPE ? "MIDI" : "audio";
    auto* port = jack_port_by_name (client.handle(), name.toRawUTF8());
    if (port == nullptr)
        return option + " " + name.quoted() + ": no such JACK port (jack_lsp lists them)";
    if (juce::String (jack_port_type (port)) != type)
        return option + " " + name.quoted() + ": not " + (kind == "audio" ? "an audio" : "a MIDI") + " port";
    if ((jack_port_flags (port) & flow) == 0)
        return option + " " + name.quoted() + (flow == JackPortIsOutput ? ": a port that takes " + kind + "; " + option + " needs one that gives " + kind : ": a port that gives " + kind + "; " + option + " needs one that takes " + kind);
    return {};
}
} // namespace

LiveRun::LiveRun (const LiveCommandLine& commandLine)
    : command (commandLine),
      processor (commandLine.state, commandLine.settings, commandLine.controls, commandLine.midiChannel),
      status (! commandLine.quiet)
{
}

bool LiveRun::planConnections (const JackClient& client, juce::String& error)
{
    for (const auto& name : command.inputs)
        if (error.isEmpty())
            error = checkPort (client, "--in", name, JackPortIsOutput);
    for (const auto& name : command.outputs)
        if (error.isEmpty())
            error = checkPort (client, "--out", name, JackPortIsInput);
    for (const auto& name : command.midiSources)
        if (error.isEmpty())
            error = checkPort (client, "--midi-in", name, JackPortIsOutput, JACK_DEFAULT_MIDI_TYPE);
    if (error.isNotEmpty() || ! command.connect)
        return error.isEmpty();

    // One source feeds both inputs: a bass is one channel.
    auto sources = command.inputs;
    if (sources.isEmpty())
        sources.add (physicalPorts (client, JackPortIsOutput)[0]);
    sources.removeEmptyStrings();
    const auto sinks = command.outputs.isEmpty() ? physicalPorts (client, JackPortIsInput) : command.outputs;
    if (! sources.isEmpty())
    {
        connections.keep ("in_1", sources[0]);
        connections.keep ("in_2", sources[sources.size() - 1]);
    }
    for (int i = 0; i < std::min (sinks.size(), LiveCommandLine::mostPortsPerSide); ++i)
        connections.keep ("out_" + juce::String (i + 1), sinks[i]);
    // A footswitch plugged in at boot is a physical MIDI source: every one feeds midi_in.
    const auto midiSources = command.midiSources.isEmpty() ? physicalPorts (client, JackPortIsOutput, JACK_DEFAULT_MIDI_TYPE)
                                                           : command.midiSources;
    for (const auto& source : midiSources)
        connections.keep ("midi_in", source);
    return true;
}

void LiveRun::reportOpenFailure (JackClient::OpenResult result)
{
    if (result == JackClient::OpenResult::noServer)
        status.message ("no JACK server is running; start one, or add --wait to wait for it");
    else
        status.message ("the JACK server refused a client named " + command.clientName.quoted() + "; if one runs already, choose another name with --name");
}

std::unique_ptr<JackClient> LiveRun::startSession (bool firstSession, std::optional<ExitStatus>& exit)
{
    auto result = JackClient::OpenResult::refused;
    auto client = JackClient::open (command.clientName, result);
    if (client == nullptr)
    {
        if (firstSession && (result != JackClient::OpenResult::noServer || ! command.wait))
        {
            reportOpenFailure (result);
            exit = failed;
        }
        return nullptr;
    }

    juce::String error;
    if (firstSession && ! planConnections (*client, error))
    {
        status.message (error);
        exit = usageError;
        return nullptr;
    }
    if (! client->start (processor))
    {
        status.message ("the JACK server did not take the client's ports");
        exit = failed;
        return nullptr;
    }
    if (! firstSession)
        status.message ("the JACK server is back; restoring the connections");
    connections.beginSession();
    return client;
}

LiveRun::ExitStatus LiveRun::run()
{
    std::unique_ptr<JackClient> client;
    bool firstSession = true, waitingSaid = false;
    int ended = 0, ticks = 0; // xruns of sessions that ended

    for (bool stop = false; ! stop;)
    {
        if (client == nullptr)
        {
            std::optional<ExitStatus> exit;
            client = startSession (firstSession, exit);
            if (exit.has_value())
                return *exit;
            if (client == nullptr)
            {
                // Said once, also where no status line shows: --wait is waiting, not stuck.
                if (firstSession && ! std::exchange (waitingSaid, true))
                    status.message ("no JACK server yet; waiting for one");
                status.showWaiting();
                stop = stopSignals.waitFor (serverRetryMs);
                continue;
            }
            firstSession = false;
        }

        connections.reconcile (*client);
        if (ticks++ % statusEveryTicks == 0)
            status.show (client->sampleRate(), client->bufferSize(), client->dspLoad(), ended + client->xruns());
        stop = stopSignals.waitFor (tickMs);

        if (client->serverGone())
        {
            ended += client->xruns();
            client.reset();
            status.message ("the JACK server went away; waiting for it to come back");
        }
    }

    if (client != nullptr)
        ended += client->xruns();
    status.finish();
    std::cout << "copper-lantern: " << ended << (ended == 1 ? " xrun" : " xruns") << std::endl;

    // A server that has stopped answering can hold libjack's close for seconds; a stop is not
    // kept waiting on it.
    std::thread ([] {
        std::this_thread::sleep_for (closingLimit);
        std::_Exit (success);
    }).detach();
    client.reset();
    return success;
}
