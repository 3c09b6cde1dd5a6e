/*
 * Wraps a libjack client from opening to closing and passes its callbacks to the LiveProcessor.
 * open() only connects; start() must follow, and it registers the ports, prepares the processor
 * and activates last. From then on JACK's own threads call the static functions, which get the
 * object back from the void pointer, so it must stay at one address while the client is open. The
 * shutdown callback and the xrun count reach the other threads through atomics.
 */
#include "live/JackClient.h"

#include <jack/midiport.h>

namespace
{
const std::array<const char*, 2> INPUT_NAMES { "in_1", "in_2" };
const std::array<const char*, 2> OUTPUT_NAMES { "out_1", "out_2" };
const char* const MIDI_NAME = "midi_in";

// libjack prints its own messages (a missing server, for one); the command says what matters itself.
void quiet (const char*) {}
} // namespace

// The exact-name option makes a taken name fail instead of letting the server rename the client,
// and the no-start option keeps this call from launching a server.
std::unique_ptr<JackClient> JackClient::open (const juce::String& name, OpenResult& result)
{
    jack_set_error_function (quiet);
    jack_set_info_function (quiet);

    jack_status_t status {};
    auto* client = jack_client_open (name.toRawUTF8(), static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr)
    {
        // The status is a set of bits, so the server failure is tested with a mask; a failure
        // without that bit counts as a refusal.
        result = (status & JackServerFailed) != 0 ? OpenResult::noServer : OpenResult::refused;
        return nullptr;
    }
    result = OpenResult::opened;
    return std::unique_ptr<JackClient> (new JackClient (client));
}

JackClient::JackClient (jack_client_t* openClient) : client (openClient) {}

JackClient::~JackClient()
{
    // After the server went away the client only needs its memory freed, which close does.
    if (! gone.load())
        jack_deactivate (client);
    // Closing also gives up the ports, including those left by a start() that failed halfway, so
    // start() needs no clean-up of its own.
    jack_client_close (client);
}

juce::StringArray JackClient::portNames() { return { INPUT_NAMES[0], INPUT_NAMES[1], OUTPUT_NAMES[0], OUTPUT_NAMES[1], MIDI_NAME }; }

jack_port_t* JackClient::port (const juce::String& shortName) const
{
    // JACK finds ports by full name, "client:port"; the client part comes from the server's
    // answer.
    return jack_port_by_name (client, (juce::String (jack_get_client_name (client)) + ":" + shortName).toRawUTF8());
}

bool JackClient::start (LiveProcessor& processor)
{
    live = &processor;
    for (std::size_t i = 0; i < INPUT_NAMES.size(); ++i)
    {
        ins[i] = jack_port_register (client, INPUT_NAMES[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        outs[i] = jack_port_register (client, OUTPUT_NAMES[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (ins[i] == nullptr || outs[i] == nullptr)
            return false;
    }
    midiIn = jack_port_register (client, MIDI_NAME, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (midiIn == nullptr)
        return false;

    // Prepared before activation, because processCycle may run as soon as the client is active and
    // needs the rate and block size in place.
    live->prepare (sampleRate(), bufferSize());
    jack_on_info_shutdown (client, shutdown, this);
    // The chain stops at the first failure, so activation comes only after every callback is
    // installed; JACK takes no new callbacks on an active client.
    return jack_set_process_callback (client, processCycle, this) == 0 && jack_set_buffer_size_callback (client, bufferSizeChanged, this) == 0
           && jack_set_sample_rate_callback (client, sampleRateChanged, this) == 0 && jack_set_xrun_callback (client, xrun, this) == 0
           && jack_activate (client) == 0;
}

int JackClient::processCycle (jack_nframes_t frames, void* self)
{
    auto& me = *static_cast<JackClient*> (self);
    const std::array<const float*, 2> in { static_cast<const float*> (jack_port_get_buffer (me.ins[0], frames)),
                                           static_cast<const float*> (jack_port_get_buffer (me.ins[1], frames)) };
    const std::array<float*, 2> out { static_cast<float*> (jack_port_get_buffer (me.outs[0], frames)),
                                      static_cast<float*> (jack_port_get_buffer (me.outs[1], frames)) };

    // The port buffers are fetched anew in each cycle, as JACK does not promise the same address
    // in the next one.
    auto* midi = jack_port_get_buffer (me.midiIn, frames);
    // The event array has a fixed size so that the audio thread never allocates; events past the
    // 256th in a cycle are dropped.
    const auto count = std::min (static_cast<int> (jack_midi_get_event_count (midi)), mostMidiEventsPerCycle);
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        // An event that cannot be read is skipped without leaving a gap: if the second of three
        // fails, the third goes to index 1 and kept ends at 2. The bytes stay in JACK's buffer and
        // are valid for this cycle only.
        if (jack_midi_event_get (&event, midi, static_cast<std::uint32_t> (i)) == 0)
            me.events[static_cast<std::size_t> (kept++)] = { event.time, event.size, event.buffer };
    }

    me.live->process (in, out, static_cast<int> (frames), me.events.data(), kept, jack_last_frame_time (me.client));
    return 0;
}

int JackClient::bufferSizeChanged (jack_nframes_t frames, void* self)
{
    auto& me = *static_cast<JackClient*> (self);
    // The new size is taken from the argument and the rate from the server; sampleRateChanged does
    // the reverse. prepare() returns at once when neither differs from what it last took.
    me.live->prepare (me.sampleRate(), static_cast<int> (frames));
    return 0;
}

int JackClient::sampleRateChanged (jack_nframes_t rate, void* self)
{
    auto& me = *static_cast<JackClient*> (self);
    me.live->prepare (static_cast<double> (rate), me.bufferSize());
    return 0;
}

int JackClient::xrun (void* self)
{
    ++static_cast<JackClient*> (self)->xrunCount;
    return 0;
}

// Only sets the flag: the client must not be closed from inside its own callback, so that is left
// to the owner, who polls serverGone().
void JackClient::shutdown (jack_status_t, const char*, void* self) { static_cast<JackClient*> (self)->gone = true; }
