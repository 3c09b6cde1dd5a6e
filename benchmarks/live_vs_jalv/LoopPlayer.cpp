// The JACK clients of benchmarks/live-vs-jalv.sh, in one program: NAME-player plays a mono take
// (raw 32-bit floats) in a loop out of its port "take", and NAME-listener takes audio on
// listen_1 ... listen_N, so the benchmark can tell that every client it times really processed
// audio. On each line "report" on stdin it prints
//   cycles C rms R1 ... RN diff D1 ... D(N/2)
// where C counts the player's cycles since it started, Ri is the RMS of listen_i since the
// last report, and Di the RMS of listen_i minus listen_(i+N/2): two clients given the same take
// and the same settings, listened to on the two halves, sound the same.
//   jack-loop-player --name NAME --take FILE --listen N
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int mostListenPorts = 16;
constexpr auto reportDeadline = std::chrono::seconds (5);

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "jack-loop-player: " << message << std::endl;
    std::exit (1);
}

struct Sums
{
    double squares[mostListenPorts] {}, differences[mostListenPorts / 2] {};
    long frames = 0;
};

struct Loop
{
    std::vector<float> take;
    std::size_t position = 0;
    int listenCount = 0;
    jack_port_t* takePort = nullptr;
    jack_port_t* listenPorts[mostListenPorts] {};
    std::atomic<long> cycles { 0 };

    // Filled on the listener's thread; handed over whole when the main thread asks.
    Sums running, handed;
    std::atomic<bool> asked { false };

    static int play (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<Loop*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (me.takePort, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = me.take[me.position];
            me.position = (me.position + 1) % me.take.size();
        }
        me.cycles.fetch_add (1, std::memory_order_relaxed);
        return 0;
    }

    static int listen (jack_nframes_t n, void* arg)
    {
        auto& me = *static_cast<Loop*> (arg);
        const float* in[mostListenPorts] {};
        for (int p = 0; p < me.listenCount; ++p)
            in[p] = static_cast<const float*> (jack_port_get_buffer (me.listenPorts[p], n));

        const int half = me.listenCount / 2;
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            for (int p = 0; p < me.listenCount; ++p)
                me.running.squares[p] += double (in[p][i]) * in[p][i];
            for (int p = 0; p < half; ++p)
            {
                const double difference = double (in[p][i]) - in[p + half][i];
                me.running.differences[p] += difference * difference;
            }
        }
        me.running.frames += long (n);

        if (me.asked.load (std::memory_order_acquire))
        {
            me.handed = me.running;
            me.running = {};
            me.asked.store (false, std::memory_order_release);
        }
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

void report (Loop& loop)
{
    const long cycles = loop.cycles.load();
    loop.asked.store (true, std::memory_order_release);
    const auto deadline = Clock::now() + reportDeadline;
    while (loop.asked.load (std::memory_order_acquire))
    {
        if (Clock::now() > deadline)
            fail ("the listener ran no cycle within its deadline");
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const auto& sums = loop.handed;
    const double frames = double (std::max (sums.frames, 1L));
    std::printf ("cycles %ld rms", cycles);
    for (int p = 0; p < loop.listenCount; ++p)
        std::printf (" %.6g", std::sqrt (sums.squares[p] / frames));
    std::printf (" diff");
    for (int p = 0; p < loop.listenCount / 2; ++p)
        std::printf (" %.6g", std::sqrt (sums.differences[p] / frames));
    std::printf ("\n");
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    std::string name, takeFile;
    Loop loop;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--name")
            name = value;
        else if (option == "--take")
            takeFile = value;
        else if (option == "--listen")
            loop.listenCount = std::atoi (value.c_str());
        else
            fail ("unknown option " + option);
    }
    if (name.empty() || takeFile.empty() || loop.listenCount < 2 || loop.listenCount > mostListenPorts || loop.listenCount % 2 != 0)
        fail ("usage: jack-loop-player --name NAME --take FILE --listen N (N even, 2 to 16)");

    loop.take = readFloats (takeFile);
    auto* player = openClient (name + "-player");
    auto* listener = openClient (name + "-listener");
    loop.takePort = jack_port_register (player, "take", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (int p = 0; p < loop.listenCount; ++p)
        loop.listenPorts[p] = jack_port_register (listener, ("listen_" + std::to_string (p + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (player, Loop::play, &loop);
    jack_set_process_callback (listener, Loop::listen, &loop);
    if (jack_activate (player) != 0 || jack_activate (listener) != 0)
        fail ("cannot activate");

    std::cout << "playing" << std::endl;
    for (std::string line; std::getline (std::cin, line);)
        if (line == "report")
            report (loop);

    jack_deactivate (player);
    jack_deactivate (listener);
    jack_client_close (player);
    jack_client_close (listener);
    return 0;
}
