// The live tests' JACK clients, in one program:
//   play-record  plays a take into copper-lantern live and records its outputs in the same cycle,
//                with a reference channel wired straight from player to recorder that numbers
//                every frame of the take, so a dropped cycle of the harness itself shows
//   watch-ports  lists every port registered while it runs
//   misbehave    a client whose process callback allocates, locks and calls the system, to show
//                that the real-time watch catches each
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/syscall.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto pollInterval = std::chrono::milliseconds (10);
constexpr int takeChannels = 2;
constexpr int recordChannels = 3; // reference, out_1, out_2
constexpr double leadSeconds = 0.1; // of silence before the take, once every port is connected

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "jack-test-rig: " << message << std::endl;
    std::exit (1);
}

// Moves the caller's index onto the value, so the option loop steps past it: with i at "--take",
// the next argument is returned and the loop goes on after it.
std::string value (int& i, int argc, char** argv)
{
    if (i + 1 >= argc)
        fail (std::string (argv[i]) + " needs a value");
    return argv[++i];
}

// No server is started on demand, and a name already in use is an error instead of being changed,
// because the port names used for wiring are built from the requested name.
jack_client_t* openClient (const std::string& name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name.c_str(), static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr)
        fail ("cannot open client " + name);
    return client;
}

/** Waits until the condition holds; false when the deadline passed first. */
template <typename Condition>
bool waitUntil (Clock::time_point deadline, Condition condition)
{
    // The condition is tested before the clock, so one that already holds succeeds even when the
    // deadline has passed.
    while (! condition())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (pollInterval);
    }
    return true;
}

/** What the rig is doing, for the message when its deadline passes. */
std::atomic<const char*> step { "starting" };

/** Writes to stderr from a signal handler: nothing there to do if it fails. */
void sayFromHandler (const char* text)
{
    // write may be called from a signal handler; the C++ streams may not.
    if (write (STDERR_FILENO, text, std::strlen (text)) < 0)
        return;
}

/** The rig's own deadline over everything it does, JACK's calls included: past it, it says so and ends. */
extern "C" void onOverrun (int)
{
    sayFromHandler ("jack-test-rig: still running past its deadline, while ");
    sayFromHandler (step.load());
    sayFromHandler ("\n");
    // _exit skips destructors and exit handlers, which must not run inside a signal handler.
    // Status 2 tells an overrun from the 1 that fail gives.
    _exit (2);
}

void endAfter (double seconds)
{
    // The handler goes in before the alarm is set, since an unhandled SIGALRM would end the
    // program without a message. alarm takes whole seconds, so 2.5 becomes 3 and 20 becomes 21;
    // the added one also avoids 0, which would cancel the alarm.
    std::signal (SIGALRM, onOverrun);
    alarm (static_cast<unsigned> (seconds) + 1);
}

std::atomic<bool> stopRequested { false };
extern "C" void onStop (int) { stopRequested = true; }

/** From before the client opens: a stop signal that comes early still ends the program cleanly. */
void takeStopSignals()
{
    std::signal (SIGTERM, onStop);
    std::signal (SIGINT, onStop);
}

void waitForStopSignal()
{
    while (! stopRequested)
        std::this_thread::sleep_for (pollInterval);
}

//==============================================================================
struct MidiEvent
{
    long frame; // of the take
    unsigned char bytes[3];
};

// State shared by the main thread and the process callbacks of both clients. The main thread fills
// the buffers and ports before activation and then sets armed; keep answers with recorded. Only
// play moves played and only keep moves kept, so neither needs to be atomic. The object must
// outlive both active clients, which hold a bare pointer to it.
struct PlayRecord
{
    std::vector<float> take; // interleaved stereo
    long takeFrames = 0, leadFrames = 0, recordFrames = 0;
    std::vector<MidiEvent> midi;
    std::vector<float> record; // interleaved: reference, out_1, out_2

    jack_client_t *player = nullptr, *recorder = nullptr;
    jack_port_t *takePorts[takeChannels] {}, *playerRef = nullptr, *midiOut = nullptr;
    jack_port_t *outPorts[takeChannels] {}, *recorderRef = nullptr;

    std::atomic<bool> armed { false }, recorded { false };
    std::atomic<int> xruns { 0 };
    long played = 0, kept = 0;

    static int play (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<PlayRecord*> (arg);
        float* channels[takeChannels] { static_cast<float*> (jack_port_get_buffer (me.takePorts[0], n)),
                                        static_cast<float*> (jack_port_get_buffer (me.takePorts[1], n)) };
        auto* ref = static_cast<float*> (jack_port_get_buffer (me.playerRef, n));
        auto* midi = jack_port_get_buffer (me.midiOut, n);
        // A JACK MIDI buffer has to be cleared in every cycle before events are written, also when
        // there are none to send.
        jack_midi_clear_buffer (midi);

        // Read once, so a cycle is either wholly silent or wholly counted. If armed turns true
        // between this read and keep's in the same cycle, recording starts one cycle ahead of
        // playing; the extra cycle in recordFrames makes up for it.
        const bool armed = me.armed.load();
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            // Negative while unarmed and during the lead-in. At 48000 Hz the lead is 4800 frames,
            // so played 4799 gives -1 and silence, and played 4800 gives position 0, the take's
            // first frame, with reference value 1.
            const long position = armed ? me.played - me.leadFrames : -1;
            const bool inTake = position >= 0 && position < me.takeFrames;
            for (int c = 0; c < takeChannels; ++c)
                channels[c][i] = inTake ? me.take[std::size_t (position * takeChannels + c)] : 0.0f;
            // Frame numbers from 1: a float holds them exactly up to 2^24.
            ref[i] = inTake ? float (position + 1) : 0.0f;
            // Scanning for each frame puts events out in time order, as JACK requires, whatever
            // order the options came in. An event whose frame lies outside the take is not sent.
            for (const auto& event : me.midi)
                if (inTake && event.frame == position)
                    jack_midi_event_write (midi, i, event.bytes, sizeof (event.bytes));
            if (armed)
                ++me.played;
        }
        return 0;
    }

    static int keep (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<PlayRecord*> (arg);
        // Nothing is kept before arming, and once recorded is set the buffer is not written again.
        if (! me.armed.load() || me.recorded.load())
            return 0;
        const float* sources[recordChannels] { static_cast<float*> (jack_port_get_buffer (me.recorderRef, n)),
                                               static_cast<float*> (jack_port_get_buffer (me.outPorts[0], n)),
                                               static_cast<float*> (jack_port_get_buffer (me.outPorts[1], n)) };
        // Stops in mid-cycle when the recording is full, so the last cycle cannot write past the
        // buffer sized in playRecord.
        for (jack_nframes_t i = 0; i < n && me.kept < me.recordFrames; ++i, ++me.kept)
            for (int c = 0; c < recordChannels; ++c)
                me.record[std::size_t (me.kept * recordChannels + c)] = sources[c][i];
        if (me.kept == me.recordFrames)
            me.recorded = true;
        return 0;
    }

    static int xrun (void* arg)
    {
        ++static_cast<PlayRecord*> (arg)->xruns;
        return 0;
    }
};

std::vector<float> readFloats (const std::string& path)
{
    // Opening at the end makes tellg the file size. The file is bare floats in the machine's own
    // byte order; a trailing part of a float is dropped, so 10 bytes give 2 samples.
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    if (! in)
        fail ("cannot read " + path);
    std::vector<float> samples (std::size_t (in.tellg()) / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (samples.data()), std::streamsize (samples.size() * sizeof (float)));
    return samples;
}

void writeFloats (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (samples.data()), std::streamsize (samples.size() * sizeof (float)));
    // A file that could not be opened leaves the stream failed as well, so this one test covers
    // opening and writing.
    if (! out)
        fail ("cannot write " + path);
}

bool connected (jack_port_t* port) { return jack_port_connected (port) > 0; }

// An existing connection counts as success. Any other failure returns false, which lets the caller
// try again, for instance until the target has registered its ports.
bool tryConnect (jack_client_t* client, const std::string& from, const std::string& to)
{
    const int result = jack_connect (client, from.c_str(), to.c_str());
    return result == 0 || result == EEXIST;
}

// Reads the options, loads the take, opens and wires both clients, arms them, waits for the
// recording and writes it out. Failures on the way end the program through fail.
int playRecord (int argc, char** argv)
{
    std::string name = "rig", takeFile, recordFile, target;
    double deadlineSeconds = 10.0;
    auto rig = std::make_unique<PlayRecord>();

    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--name")
            name = value (i, argc, argv);
        else if (option == "--take")
            takeFile = value (i, argc, argv);
        else if (option == "--record")
            recordFile = value (i, argc, argv);
        else if (option == "--connect")
            target = value (i, argc, argv);
        else if (option == "--deadline")
            deadlineSeconds = std::stod (value (i, argc, argv));
        else if (option == "--cc")
        {
            // FRAME:CHANNEL:NUMBER:VALUE, the channel from 1
            unsigned channel = 0, number = 0, level = 0;
            long frame = 0;
            if (std::sscanf (value (i, argc, argv).c_str(), "%ld:%u:%u:%u", &frame, &channel, &number, &level) != 4)
                fail ("--cc takes FRAME:CHANNEL:NUMBER:VALUE");
            // 0xB0 is the control change status with the channel in its low four bits, counted
            // from 0: channel 1 gives 0xB0 and channel 16 gives 0xBF.
            rig->midi.push_back ({ frame, { static_cast<unsigned char> (0xB0 | ((channel - 1) & 0x0F)), static_cast<unsigned char> (number), static_cast<unsigned char> (level) } });
        }
        else
            fail ("unknown option " + option);
    }

    // Waiting for connections, the take and the recording's last cycle, with room to spare.
    endAfter (2 * deadlineSeconds);
    rig->take = readFloats (takeFile);
    rig->takeFrames = long (rig->take.size() / takeChannels);
    // One point in time shared by all the waits for connections, so a slow wire leaves less time
    // for the next. With the default of 10 seconds, the alarm above follows at 21.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (deadlineSeconds));

    step = "opening the clients";
    rig->player = openClient (name + "-player");
    rig->recorder = openClient (name + "-recorder");
    const double rate = jack_get_sample_rate (rig->player);
    rig->leadFrames = long (leadSeconds * rate);
    // A cycle more than the take, so its last frame is surely in.
    rig->recordFrames = rig->leadFrames + rig->takeFrames + long (jack_get_buffer_size (rig->player));
    // Allocated before the callbacks can run, so keep only stores into existing memory. Frames
    // that were never recorded would read as zero.
    rig->record.assign (std::size_t (rig->recordFrames * recordChannels), 0.0f);

    for (int c = 0; c < takeChannels; ++c)
    {
        rig->takePorts[c] = jack_port_register (rig->player, ("take_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rig->outPorts[c] = jack_port_register (rig->recorder, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    rig->playerRef = jack_port_register (rig->player, "ref", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rig->recorderRef = jack_port_register (rig->recorder, "ref", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    rig->midiOut = jack_port_register (rig->player, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);

    // JACK wants callbacks set before activation. Only the player counts xruns; both clients hear
    // of the server's xruns, so counting in both would double the number.
    jack_set_process_callback (rig->player, PlayRecord::play, rig.get());
    jack_set_process_callback (rig->recorder, PlayRecord::keep, rig.get());
    jack_set_xrun_callback (rig->player, PlayRecord::xrun, rig.get());
    step = "activating";
    if (jack_activate (rig->player) != 0 || jack_activate (rig->recorder) != 0)
        fail ("cannot activate");
    step = "connecting";
    // Ports can be connected only once their clients are active. This wire bypasses the program
    // under test, so a gap in its numbers points to the harness.
    if (! tryConnect (rig->player, name + "-player:ref", name + "-recorder:ref"))
        fail ("cannot wire the reference channel");

    // Without a target the rig makes no other connections itself and waits below for someone else
    // to make them.
    if (! target.empty())
    {
        const std::pair<std::string, std::string> wires[] {
            { name + "-player:take_1", target + ":in_1" },
            { name + "-player:take_2", target + ":in_2" },
            { name + "-player:midi", target + ":midi_in" },
            { target + ":out_1", name + "-recorder:out_1" },
            { target + ":out_2", name + "-recorder:out_2" },
        };
        for (const auto& wire : wires)
            if (! waitUntil (deadline, [&] { return tryConnect (rig->player, wire.first, wire.second); }))
                fail ("cannot connect " + wire.first + " to " + wire.second);
    }

    // The MIDI port matters only when there are events to send; otherwise it may stay unconnected.
    const auto allConnected = [&] {
        return connected (rig->takePorts[0]) && connected (rig->takePorts[1]) && connected (rig->outPorts[0]) && connected (rig->outPorts[1])
               && (rig->midi.empty() || connected (rig->midiOut));
    };
    if (! waitUntil (deadline, allConnected))
        fail ("the rig's ports were not connected in time");

    std::cout << "connected" << std::endl;
    step = "recording";
    // Set last, after the ports and buffers are complete, because from here both callbacks start
    // counting frames.
    rig->armed = true;
    // The take's length is added to the deadline, rounded up to the next second: 101824 frames at
    // 48000 Hz give 2 + 1 = 3 seconds more.
    if (! waitUntil (deadline + std::chrono::seconds (rig->recordFrames / long (rate) + 1), [&] { return rig->recorded.load(); }))
        fail ("the recording did not complete");

    step = "deactivating";
    // After deactivation no callback runs, so the recording can be read and the rig destroyed
    // later without a race.
    jack_deactivate (rig->player);
    jack_deactivate (rig->recorder);
    writeFloats (recordFile, rig->record);
    std::cout << "xruns " << rig->xruns.load() << std::endl;
    step = "closing";
    jack_client_close (rig->player);
    jack_client_close (rig->recorder);
    return 0;
}

//==============================================================================
std::mutex registeredLock;
std::vector<std::string> registered;

void onPortRegistration (jack_port_id_t id, int registering, void* arg)
{
    // Zero reports a port going away, which is not listed. A port can also vanish before its id is
    // looked up, and then a placeholder keeps its place in the list.
    if (registering == 0)
        return;
    auto* port = jack_port_by_id (static_cast<jack_client_t*> (arg), id);
    const std::lock_guard<std::mutex> hold (registeredLock);
    registered.push_back (port != nullptr ? jack_port_name (port) : "(a port gone at once)");
}

void onClientRegistration (const char* name, int registering, void*)
{
    if (registering == 0)
        return;
    const std::lock_guard<std::mutex> hold (registeredLock);
    registered.push_back (std::string ("client ") + name);
}

int watchPorts (int argc, char** argv)
{
    if (argc != 4 || std::string (argv[2]) != "--name")
        fail ("usage: watch-ports --name NAME");
    // The order matters: signals are caught before the client opens, the callbacks are set before
    // activation, and "watching" is printed only when registrations are being noted. The names
    // themselves come out after the stop signal.
    takeStopSignals();
    auto* client = openClient (argv[3]);
    jack_set_port_registration_callback (client, onPortRegistration, client);
    jack_set_client_registration_callback (client, onClientRegistration, nullptr);
    if (jack_activate (client) != 0)
        fail ("cannot activate");
    std::cout << "watching" << std::endl;
    waitForStopSignal();
    jack_deactivate (client);
    jack_client_close (client);
    const std::lock_guard<std::mutex> hold (registeredLock);
    for (const auto& name : registered)
        std::cout << name << "\n";
    std::cout << std::flush;
    return 0;
}

//==============================================================================
std::mutex misbehaviourLock;

// Each cycle takes a lock, allocates twice (the vector object and its 64 floats) and makes a
// direct system call. The lock is uncontended; taking it at all is the point. The results feed the
// return value, which is 0 in normal running, since a non-zero one would make JACK drop the
// client.
int misbehavingCycle (jack_nframes_t, void*)
{
    const std::lock_guard<std::mutex> hold (misbehaviourLock);
    const auto allocated = std::make_unique<std::vector<float>> (64);
    return syscall (SYS_getpid) > 0 && ! allocated->empty() ? 0 : 1;
}

int misbehave (int argc, char** argv)
{
    if (argc != 4 || std::string (argv[2]) != "--name")
        fail ("usage: misbehave --name NAME");
    takeStopSignals();
    auto* client = openClient (argv[3]);
    jack_set_process_callback (client, misbehavingCycle, nullptr);
    if (jack_activate (client) != 0)
        fail ("cannot activate");
    std::cout << "running" << std::endl;
    waitForStopSignal();
    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // With no argument the command is empty, matches nothing and ends in the usage message. fail
    // does not return, so main needs no return after it.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "play-record")
        return playRecord (argc, argv);
    if (command == "watch-ports")
        return watchPorts (argc, argv);
    if (command == "misbehave")
        return misbehave (argc, argv);
    fail ("usage: jack-test-rig play-record | watch-ports | misbehave ...");
}
