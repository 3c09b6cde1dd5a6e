#pragma once

#include "live/LiveProcessor.h"

#include <jack/jack.h>

#include <atomic>
#include <memory>

/** One session with a JACK server: the client, its ports in_1, in_2, out_1, out_2 and midi_in,
    and the callbacks that run the processor. It ends when closed, or when the server goes away. */
class JackClient
{
public:
    enum class OpenResult
    {
        opened,
        noServer,
        refused ///< a client of that name runs already, most likely: JACK 2 does not say
    };

    static constexpr int mostMidiEventsPerCycle = 256;

    /** Connects to the running server under exactly this name; registers nothing yet. */
    static std::unique_ptr<JackClient> open (const juce::String& name, OpenResult&);

    ~JackClient();

    /** Registers the ports, takes the server's rate and buffer size and starts processing. */
    bool start (LiveProcessor&);

    jack_client_t* handle() const noexcept { return client; }

    /** The ports, as "in_1", "out_2", "midi_in". */
    static juce::StringArray portNames();
    jack_port_t* port (const juce::String& shortName) const;

    bool serverGone() const noexcept { return gone.load(); }
    double sampleRate() const noexcept { return jack_get_sample_rate (client); }
    int bufferSize() const noexcept { return static_cast<int> (jack_get_buffer_size (client)); }
    float dspLoad() const noexcept { return jack_cpu_load (client); }

    /** Xruns the server reported to this client. */
    int xruns() const noexcept { return xrunCount.load(); }

private:
    explicit JackClient (jack_client_t*);

    static int processCycle (jack_nframes_t, void*);
    static int bufferSizeChanged (jack_nframes_t, void*);
    static int sampleRateChanged (jack_nframes_t, void*);
    static int xrun (void*);
    static void shutdown (jack_status_t, const char*, void*);

    jack_client_t* client;
    LiveProcessor* live = nullptr;
    std::array<jack_port_t*, 2> ins {}, outs {};
    jack_port_t* midiIn = nullptr;
    std::array<LiveProcessor::MidiEvent, mostMidiEventsPerCycle> events {};
    std::atomic<bool> gone { false };
    std::atomic<int> xrunCount { 0 };
};
