// The JACK clients of benchmarks/live-vs-jalv.sh, in one program: NAME-player plays a mono take
// (raw 32-bit floats) in a loop out of its port "take", and NAME-listener-1 ... NAME-listener-K
// each take audio on listen_1 ... listen_P, so the benchmark can tell that every client it times
// really processed audio. Each timed client has a listener of its own: the last client to finish
// a cycle into a shared listener would pay alone for waking it.
// On each line "report" on stdin it prints
//   cycles C1 C2 rms R(1,1) ... R(K,P) diff D(2,1) ... D(K,P)
// where C1 and C2 count the player's cycles since it started, as the request came and as the
// answer is printed (the stretch below takes over a second), R(k,p) is the RMS of listener k's port p
// since the last report, and D(k,p) the RMS of listener k's port p minus listener 1's over the
// same 48000 frames, caught from one cycle on by every listener: clients given the same take and
// the same settings sound the same.
//   jack-loop-player --name NAME --take FILE --listeners K --ports P
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int mostListeners = 4, mostPorts = 4;
constexpr int catchFrames = 48000; // a second at 48 kHz: onsets, where the settings tell most, fall in it
constexpr jack_nframes_t catchAfterFrames = 8192; // from the request: every listener sees that cycle
constexpr auto reportDeadline = std::chrono::seconds (5);

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "jack-loop-player: " << message << std::endl;
    std::exit (1);
}

struct Listener
{
    jack_client_t* client = nullptr;
    int portCount = 0;
    std::array<jack_port_t*, mostPorts> ports {};

    // Filled on the listener's thread; handed over whole when the main thread asks.
    std::array<double, mostPorts> squares {}, handed {};
    long frames = 0, handedFrames = 0;
    std::atomic<bool> asked { false };

    // A stretch of the output caught from the first cycle at or after catchFrom.
    std::atomic<bool> catching { false };
    jack_nframes_t catchFrom = 0, caughtFrom = 0;
    bool started = false;
    std::vector<float> caught; // frames x ports
    int caughtFrames = 0;

    static int listen (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<Listener*> (arg);
        std::array<const float*, mostPorts> in {};
        for (int p = 0; p < me.portCount; ++p)
            in[std::size_t (p)] = static_cast<const float*> (jack_port_get_buffer (me.ports[std::size_t (p)], n));

        for (jack_nframes_t i = 0; i < n; ++i)
            for (int p = 0; p < me.portCount; ++p)
                me.squares[std::size_t (p)] += double (in[std::size_t (p)][i]) * in[std::size_t (p)][i];
        me.frames += long (n);

        if (me.catching.load (std::memory_order_acquire))
        {
            // From the first cycle at or after catchFrom, on the wrapping frame counter.
            const auto now = jack_last_frame_time (me.client);
            if (! me.started && std::int32_t (now - me.catchFrom) >= 0)
            {
                me.started = true;
                me.caughtFrom = now;
            }
            for (jack_nframes_t i = 0; me.started && i < n && me.caughtFrames < catchFrames; ++i, ++me.caughtFrames)
                for (int p = 0; p < me.portCount; ++p)
                    me.caught[std::size_t (me.caughtFrames * me.portCount + p)] = in[std::size_t (p)][i];
            if (me.caughtFrames >= catchFrames)
                me.catching.store (false, std::memory_order_release);
        }

        if (me.asked.load (std::memory_order_acquire))
        {
            me.handed = me.squares;
            me.handedFrames = me.frames;
            me.squares = {};
            me.frames = 0;
            me.asked.store (false, std::memory_order_release);
        }
        return 0;
    }
};

struct Player
{
    std::vector<float> take;
    std::size_t position = 0;
    jack_port_t* port = nullptr;
    std::atomic<long> cycles { 0 };

    static int play (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<Player*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (me.port, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = me.take[me.position];
            me.position = (me.position + 1) % me.take.size();
        }
        me.cycles.fetch_add (1, std::memory_order_relaxed);
        return 0;
    }
};

std::vector<float> readFloats (const std::string& path)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);
    if (! in)
        fail ("cannot read " + path);
    std::vector<float> samples (std::size_t (in.tellg()) / sizeof (float));
    in.seekg (0);
    in.read (reinterpret_cast<char*> (samples.data()), std::streamsize (samples.size() * sizeof (float)));
    if (samples.empty())
        fail (path + " holds no samples");
    return samples;
}

jack_client_t* openClient (const std::string& name)
{
    jack_status_t status {};
    auto* client = jack_client_open (name.c_str(), static_cast<jack_options_t> (JackNoStartServer | JackUseExactName), &status);
    if (client == nullptr)
        fail ("cannot open client " + name);
    return client;
}

template <typename Condition>
void waitUntil (Condition condition, const char* what)
{
    const auto deadline = Clock::now() + reportDeadline;
    while (! condition())
    {
        if (Clock::now() > deadline)
            fail (std::string ("the listeners did not ") + what + " within the deadline");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void report (const Player& player, std::vector<std::unique_ptr<Listener>>& listeners, jack_client_t* anyClient)
{
    const long cycles = player.cycles.load();
    const auto catchFrom = jack_frame_time (anyClient) + catchAfterFrames;
    for (auto& listener : listeners)
    {
        listener->caughtFrames = 0;
        listener->started = false;
        listener->catchFrom = catchFrom;
        listener->catching.store (true, std::memory_order_release);
        listener->asked.store (true, std::memory_order_release);
    }
    waitUntil ([&] {
        for (auto& listener : listeners)
            if (listener->asked.load (std::memory_order_acquire) || listener->catching.load (std::memory_order_acquire))
                return false;
        return true;
    },
               "hand over their sums and catch their stretch");

    std::printf ("cycles %ld %ld rms", cycles, player.cycles.load());
    for (auto& listener : listeners)
        for (int p = 0; p < listener->portCount; ++p)
            std::printf (" %.6g", std::sqrt (listener->handed[std::size_t (p)] / double (std::max (listener->handedFrames, 1L))));
    std::printf (" diff");
    const auto& first = *listeners.front();
    for (std::size_t k = 1; k < listeners.size(); ++k)
    {
        const auto& other = *listeners[k];
        if (other.caughtFrom != first.caughtFrom)
            fail ("the listeners caught different cycles");
        for (int p = 0; p < first.portCount; ++p)
        {
            double sum = 0.0;
            for (int i = 0; i < catchFrames; ++i)
            {
                const auto at = std::size_t (i * first.portCount + p);
                const double difference = double (other.caught[at]) - first.caught[at];
                sum += difference * difference;
            }
            std::printf (" %.6g", std::sqrt (sum / catchFrames));
        }
    }
    std::printf ("\n");
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    std::string name, takeFile;
    int listenerCount = 0, portCount = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--name")
            name = value;
        else if (option == "--take")
            takeFile = value;
        else if (option == "--listeners")
            listenerCount = std::atoi (value.c_str());
        else if (option == "--ports")
            portCount = std::atoi (value.c_str());
        else
            fail ("unknown option " + option);
    }
    if (name.empty() || takeFile.empty() || listenerCount < 1 || listenerCount > mostListeners || portCount < 1 || portCount > mostPorts)
        fail ("usage: jack-loop-player --name NAME --take FILE --listeners K (1 to 4) --ports P (1 to 4)");

    Player player;
    player.take = readFloats (takeFile);
    auto* playerClient = openClient (name + "-player");
    player.port = jack_port_register (playerClient, "take", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (playerClient, Player::play, &player);

    std::vector<std::unique_ptr<Listener>> listeners;
    for (int k = 0; k < listenerCount; ++k)
    {
        auto listener = std::make_unique<Listener>();
        listener->client = openClient (name + "-listener-" + std::to_string (k + 1));
        listener->portCount = portCount;
        listener->caught.assign (std::size_t (catchFrames * portCount), 0.0f);
        for (int p = 0; p < portCount; ++p)
            listener->ports[std::size_t (p)] = jack_port_register (listener->client, ("listen_" + std::to_string (p + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (listener->client, Listener::listen, listener.get());
        listeners.push_back (std::move (listener));
    }

    if (jack_activate (playerClient) != 0)
        fail ("cannot activate the player");
    for (auto& listener : listeners)
        if (jack_activate (listener->client) != 0)
            fail ("cannot activate a listener");

    std::cout << "playing" << std::endl;
    for (std::string line; std::getline (std::cin, line);)
        if (line == "report")
            report (player, listeners, playerClient);

    jack_deactivate (playerClient);
    jack_client_close (playerClient);
    for (auto& listener : listeners)
    {
        jack_deactivate (listener->client);
        jack_client_close (listener->client);
    }
    return 0;
}
