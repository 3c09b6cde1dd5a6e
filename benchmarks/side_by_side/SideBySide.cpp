// Times whole LV2 plug-ins in one host built on lilv, as a user would compare them: Copper
// Lantern's LV2 module (stereo, PICK, bite 50 %: four convolutions of 512 taps per 48 kHz) against
// the two zero-latency convolvers Debian ships, LSP Impulse Responses (mono) and x42 zeroconvolv
// (mono, unbuffered), each given a noise IR of the same length and counted four times.
// Prints % of one core per rate and block size, ours against the best peer, and ours against its
// own cost per sample with 512-sample blocks.
//   lv2_side_by_side [--seconds S] [--repeats N] [--rate HZ] [--block N] [--only ours]
// --rate and --block time that one rate or block size alone (any rate, any block up to the host's
// buffers); --only ours leaves the peers out (their columns then read n/a).
// The repeats take turns on the CPUs the process may use (taskset narrows them): on a VM one vCPU
// can run everything about 1.3x slower than the other for minutes, and the least then comes from
// the one running at full speed.
// Finds the plug-ins through LV2_PATH (benchmarks/side-by-side.sh points it at the built bundle).

#include "Lv2Instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace
{
using lv2host::Instance;
using lv2host::UridMap;

constexpr const char* OURS = COPPER_LANTERN_LV2_URI; // the URI the build gave the module
constexpr const char* LSP = "http://lsp-plug.in/plugins/lv2/impulse_responses_mono";
constexpr const char* X42 = "http://gareus.org/oss/lv2/zeroconvolv#CfgMono"; // the variant that loads a file

constexpr double RATES[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int BLOCKS[] = { 16, 32, 64, 512, 1023 };
constexpr bool isMeasured (int block)
{
    for (const int measured : BLOCKS)
        if (measured == block)
            return true;
    return false;
}
constexpr int REFERENCE_BLOCK = 512; // ours at each block is also shown against its cost here
static_assert (isMeasured (REFERENCE_BLOCK));
constexpr int TAPS_AT_48K = 512; // the length of our longest kernel at 48 kHz
constexpr int CONVOLUTIONS = 4; // ours runs four per stereo instance; a mono peer runs one
constexpr double LOAD_TIMEOUT_SECONDS = 10.0;

// The whole process's time: a convolver may hand its longer partitions to threads of its own.
double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

/** A mono WAV file of white noise, the IR the peers load. */
std::string writeNoiseIr (int taps, double rate)
{
    const std::string path = "/tmp/lv2-side-by-side-ir-" + std::to_string (taps) + "-" + std::to_string (static_cast<int> (rate)) + ".wav";
    std::vector<float> samples (static_cast<size_t> (taps));
    std::mt19937 random (static_cast<unsigned> (taps));
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (auto& s : samples)
        s = noise (random);

    const auto dataBytes = static_cast<uint32_t> (samples.size() * sizeof (float));
    const auto sampleRate = static_cast<uint32_t> (rate);
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return {};
    auto put32 = [file] (uint32_t v) { std::fwrite (&v, 4, 1, file); };
    auto put16 = [file] (uint16_t v) { std::fwrite (&v, 2, 1, file); };
    std::fwrite ("RIFF", 1, 4, file);
    put32 (36 + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, file);
    put32 (16);
    put16 (3); // IEEE float
    put16 (1);
    put32 (sampleRate);
    put32 (sampleRate * 4);
    put16 (4);
    put16 (32);
    std::fwrite ("data", 1, 4, file);
    put32 (dataBytes);
    std::fwrite (samples.data(), sizeof (float), samples.size(), file);
    std::fclose (file);
    return path;
}

/** What one contender needs set before it convolves as intended. */
struct Contender
{
    const char* name;
    const char* uri;
    int countedTimes; // a mono peer counts four times, ours once
    void (*configure) (Instance&, const std::string& irPath);
};

const Contender CONTENDERS[] = {
    { "ours", OURS, 1, [] (Instance& i, const std::string&) { i.queueSet ((std::string (OURS) + ":bite").c_str(), 50.0f); } },
    { "LSP x4", LSP, CONVOLUTIONS, [] (Instance& i, const std::string& ir) {
         i.setControl ("cs", 1.0f); // the file's first channel; 0 convolves with nothing
         // Its Turtle file names the property with an empty plug-in part; the plug-in maps this one.
         i.queueSet ("http://lsp-plug.in/plugins/lv2/impulse_responses_mono/ports#ifn", ir);
     } },
    { "x42 x4", X42, CONVOLUTIONS, [] (Instance& i, const std::string& ir) {
         i.setControl ("buffered", 0.0f);
         // Debian's build takes a patch:Set of the file but never loads it; a restored state it does.
         i.restoreFile ("http://gareus.org/oss/lv2/zeroconvolv#ir", ir);
     } },
};

/** Runs blocks of an impulse until the output shows the IR (a peer loads it in its worker). */
bool waitUntilConvolving (Instance& instance, int block, double rate)
{
    std::vector<float> impulse (static_cast<size_t> (block), 0.0f);
    impulse[0] = 1.0f;
    const auto blocks = static_cast<int> (LOAD_TIMEOUT_SECONDS * rate / block);
    for (int i = 0; i < blocks; ++i)
    {
        instance.run (impulse.data(), block);
        for (int s = 1; s < block; ++s)
            if (std::abs (instance.output (0)[s]) > 1e-6f)
                return true;
    }
    return false;
}

/** What to time: every rate and block of the table unless narrowed on the command line. */
struct Selection
{
    std::vector<double> rates { std::begin (RATES), std::end (RATES) };
    std::vector<int> blocks { std::begin (BLOCKS), std::end (BLOCKS) };
    bool peers = true;
    double seconds = 4.0;
    int repeats = 3;
};

/** The selection the arguments ask for, or nothing (with a message) if one is not understood. */
std::optional<Selection> parseArguments (int argc, char** argv)
{
    Selection selection;
    for (int i = 1; i < argc; i += 2)
    {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr)
        {
            std::fprintf (stderr, "lv2_side_by_side: %s needs a value\n", name.c_str());
            return std::nullopt;
        }
        if (name == "--seconds")
            selection.seconds = std::atof (value);
        else if (name == "--repeats")
            selection.repeats = std::max (1, std::atoi (value));
        else if (name == "--rate" && std::atof (value) > 0.0)
            selection.rates = { std::atof (value) };
        else if (name == "--block" && std::atoi (value) >= 1 && std::atoi (value) <= Instance::maxBlockLength)
            selection.blocks = { std::atoi (value) };
        else if (name == "--only" && std::strcmp (value, "ours") == 0)
            selection.peers = false;
        else
        {
            std::fprintf (stderr, "lv2_side_by_side: cannot use %s %s\n", name.c_str(), value);
            return std::nullopt;
        }
    }
    return selection;
}

/** The CPUs this process may run on, each to be given turns at timing. */
std::vector<int> allowedCpus()
{
    cpu_set_t allowed;
    std::vector<int> cpus;
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &allowed))
                cpus.push_back (cpu);
    return cpus;
}

/** Moves the calling thread (the one that runs the plug-ins) to that CPU alone. */
void runOn (int cpu)
{
    cpu_set_t only;
    CPU_ZERO (&only);
    CPU_SET (cpu, &only);
    if (sched_setaffinity (0, sizeof (only), &only) != 0)
        std::perror ("lv2_side_by_side: sched_setaffinity");
}

double leastOf (const std::vector<double>& runs)
{
    return runs.empty() ? std::numeric_limits<double>::infinity() : *std::min_element (runs.begin(), runs.end());
}

double medianOf (std::vector<double> runs)
{
    if (runs.empty())
        return std::numeric_limits<double>::infinity();
    std::sort (runs.begin(), runs.end());
    const auto middle = runs.size() / 2;
    return runs.size() % 2 == 1 ? runs[middle] : 0.5 * (runs[middle - 1] + runs[middle]);
}

/** One figure per contender from its runs (infinity for a contender left out). */
template <typename Statistic>
std::vector<double> summarise (const std::vector<std::vector<double>>& runs, Statistic&& statistic)
{
    std::vector<double> figures;
    for (const auto& contender : runs)
        figures.push_back (statistic (contender));
    return figures;
}

/** % of one core to run `seconds` of noise through the instance in blocks of `block`. */
double percentOfCore (Instance& instance, int block, double rate, double seconds, const std::vector<float>& noise)
{
    const auto blocks = static_cast<long> (seconds * rate / block);
    const auto span = static_cast<long> (noise.size()) - block;
    const auto start = processSeconds();
    long offset = 0;
    for (long i = 0; i < blocks; ++i)
    {
        instance.run (noise.data() + offset, block);
        offset = (offset + block) % span;
    }
    const auto used = processSeconds() - start;
    return 100.0 * used / (static_cast<double> (blocks * block) / rate);
}
} // namespace

int main (int argc, char** argv)
{
    const auto selection = parseArguments (argc, argv);
    if (! selection.has_value())
        return 2;
    const double seconds = selection->seconds;
    const int repeats = selection->repeats;
    const auto cpus = allowedCpus();

    // The table keeps standard output; what the plug-ins print there goes to standard error.
    FILE* const table = fdopen (dup (STDOUT_FILENO), "w");
    if (table == nullptr || dup2 (STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
    UridMap urids;

    std::vector<const LilvPlugin*> found;
    for (const auto& contender : CONTENDERS)
    {
        LilvNode* uri = lilv_new_uri (world, contender.uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (plugins, uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "lv2_side_by_side: %s is not installed (LV2_PATH)\n", contender.uri);
            return 1;
        }
        found.push_back (plugin);
    }

    std::vector<float> noise (1 << 18);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (auto& s : noise)
        s = uniform (random);

    std::fprintf (table, "%% of one core, least of %d runs of %.1f s of noise each, taking turns on %zu CPUs; peers counted x%d;\n"
                         "ours against the best peer by the least and by the median of the runs\n\n",
                  repeats, seconds, cpus.size(), CONVOLUTIONS);
    std::fprintf (table, "| rate | block | ours | LSP x4 | x42 x4 | vs best peer (least) | (median) | ours vs its %d |\n|---|---|---|---|---|---|---|---|\n", REFERENCE_BLOCK);

    for (const double rate : selection->rates)
    {
        const auto taps = static_cast<int> (std::lround (TAPS_AT_48K * rate / 48000.0));
        const auto ir = writeNoiseIr (taps, rate);
        std::map<int, std::vector<std::vector<double>>> rows; // block -> each run's % of one core, per contender
        for (const int block : selection->blocks)
        {
            // A contender that never convolves is left out of the row rather than timed idle.
            std::vector<std::unique_ptr<Instance>> instances;
            for (size_t c = 0; c < std::size (CONTENDERS); ++c)
            {
                if (c > 0 && ! selection->peers)
                {
                    instances.push_back (nullptr);
                    continue;
                }
                auto instance = std::make_unique<Instance> (world, found[c], rate, block, urids);
                CONTENDERS[c].configure (*instance, ir);
                if (instance->ok() && waitUntilConvolving (*instance, block, rate))
                    instances.push_back (std::move (instance));
                else
                {
                    std::fprintf (stderr, "lv2_side_by_side: %s did not convolve at %.0f Hz in blocks of %d\n", CONTENDERS[c].name, rate, block);
                    instances.push_back (nullptr);
                }
            }
            if (instances[0] == nullptr)
            {
                std::fprintf (stderr, "lv2_side_by_side: Copper Lantern did not run at %.0f Hz\n", rate);
                return 1;
            }

            // Interleaved, so a busy moment of the machine, or a slow CPU, falls on all three alike.
            auto& runs = rows[block];
            runs.assign (std::size (CONTENDERS), {});
            for (int r = 0; r < repeats; ++r)
            {
                if (! cpus.empty())
                    runOn (cpus[static_cast<size_t> (r) % cpus.size()]);
                for (size_t c = 0; c < instances.size(); ++c)
                    if (instances[c] != nullptr)
                        runs[c].push_back (CONTENDERS[c].countedTimes * percentOfCore (*instances[c], block, rate, seconds, noise));
            }
        }

        // Printed once the rate is done, so each row can show ours against its own 512-sample cost.
        for (const int block : selection->blocks)
        {
            const auto least = summarise (rows[block], leastOf);
            const auto median = summarise (rows[block], medianOf);
            std::fprintf (table, "| %g kHz | %d |", rate / 1000.0, block);
            for (const double figure : least)
                std::isinf (figure) ? std::fprintf (table, " n/a |") : std::fprintf (table, " %.3f |", figure);
            for (const auto& figures : { least, median })
            {
                const double bestPeer = std::min (figures[1], figures[2]);
                std::isinf (bestPeer) ? std::fprintf (table, " n/a |") : std::fprintf (table, " %.2fx |", bestPeer / figures[0]);
            }
            const auto reference = rows.find (REFERENCE_BLOCK);
            reference == rows.end() ? std::fprintf (table, " n/a |\n") : std::fprintf (table, " %.2fx |\n", least[0] / leastOf (reference->second[0]));
        }
        std::fflush (table);
    }

    lilv_world_free (world);
    std::fclose (table);
    return 0;
}
