// Times whole LV2 plug-ins in one host built on lilv, as a user would compare them: Copper
// Lantern's LV2 module (stereo, PICK, bite 50 %: four convolutions of 512 taps per 48 kHz) against
// the two zero-latency convolvers Debian ships, LSP Impulse Responses (mono) and x42 zeroconvolv
// (mono, unbuffered), each given a noise IR of the same length and counted four times.
// Prints % of one core per rate and block size, ours against the best peer, and ours against its
// own cost per sample with 512-sample blocks.
//   lv2_side_by_side [--seconds S] [--repeats N]
// Finds the plug-ins through LV2_PATH (benchmarks/side-by-side.sh points it at the built bundle).

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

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
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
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
constexpr int MAX_BLOCK = 8192;
constexpr int TAPS_AT_48K = 512; // the length of our longest kernel at 48 kHz
constexpr int CONVOLUTIONS = 4; // ours runs four per stereo instance; a mono peer runs one
constexpr size_t ATOM_CAPACITY = 16384;
constexpr double LOAD_TIMEOUT_SECONDS = 10.0;

// The whole process's time: a convolver may hand its longer partitions to threads of its own.
double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

/** URIs to numbers, as every LV2 host keeps them. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        if (added)
            names.push_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};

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

/** One plug-in instance with every port connected, a synchronous worker, and patch:Set messages
    on its control input. */
class Instance
{
public:
    /** Told, as a host running at that period tells it, that blocks hold at most `block` samples. */
    Instance (LilvWorld* world, const LilvPlugin* plugin, double rate, int block, UridMap& urids)
        : urids (urids), rate (rate), world (world), plugin (plugin)
    {
        minBlock = 1;
        maxBlock = block;
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rateOption },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        rateOption = static_cast<float> (rate);
        schedule = { this, [] (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
                        auto* self = static_cast<Instance*> (h);
                        self->pendingWork.emplace_back (static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                        return LV2_WORKER_SUCCESS;
                    } };
        featureList = { { LV2_URID__map, &urids.mapFeature },
                        { LV2_URID__unmap, &urids.unmapFeature },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                        { LV2_WORKER__schedule, &schedule } };
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        lv2_atom_forge_init (&forge, &urids.mapFeature);
        instance = lilv_plugin_instantiate (plugin, rate, features.data());
        if (instance == nullptr)
            return;
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        connectPorts (world, plugin);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr; }
    int audioInputs() const { return static_cast<int> (inputs.size()); }

    void setControl (const char* symbol, float value)
    {
        const auto it = controlIndex.find (symbol);
        if (it != controlIndex.end())
            controls[it->second] = value;
    }

    /** Queues a patch:Set of one property for the next run. */
    void queueSet (const char* property, float number) { queued.push_back ({ property, number, {} }); }
    void queueSet (const char* property, const std::string& path) { queued.push_back ({ property, 0.0f, path }); }

    /** Restores a state that holds one file property, as a host loads a preset or a session;
        the plug-in's work arrives with the next block. */
    void restoreFile (const char* property, const std::string& path)
    {
        const std::string turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                   "<urn:lv2-side-by-side:state> a pset:Preset ;\n"
                                   "  lv2:appliesTo <"
                                   + std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))
                                   + "> ;\n"
                                     "  state:state [ <"
                                   + property + "> <file://" + path + "> ] .\n";
        LilvState* state = lilv_state_new_from_string (world, &urids.mapFeature, turtle.c_str());
        if (state == nullptr)
            return;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
    }

    /** Runs one block of n samples from the given input; the output lands in output(0...). */
    void run (const float* input, int n)
    {
        for (auto& in : inputs)
            std::memcpy (in.data(), input, static_cast<size_t> (n) * sizeof (float));
        forgeMessages();
        if (atomOutput != nullptr)
        {
            atomOutput->atom.type = 0;
            atomOutput->atom.size = ATOM_CAPACITY - sizeof (LV2_Atom);
        }
        lilv_instance_run (instance, static_cast<uint32_t> (n));
        runWorker();
    }

    const float* output (int channel) const { return outputs[static_cast<size_t> (channel)].data(); }

private:
    struct Message
    {
        std::string property;
        float number;
        std::string path;
    };

    void connectPorts (LilvWorld* world, const LilvPlugin* plugin)
    {
        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);

        const auto count = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (count), minimum (count), maximum (count);
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        controls.assign (count, 0.0f);
        // Reserved up front: ports keep pointers into these.
        inputs.reserve (count);
        outputs.reserve (count);
        atoms.reserve (count);

        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort);
            if (lilv_port_is_a (plugin, port, audio))
            {
                auto& buffers = isInput ? inputs : outputs;
                buffers.emplace_back (MAX_BLOCK, 0.0f);
                lilv_instance_connect_port (instance, i, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                controlIndex[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomPort))
            {
                atoms.emplace_back (ATOM_CAPACITY / sizeof (uint64_t), 0);
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.back().data());
                if (isInput)
                    atomInput = sequence;
                else
                    atomOutput = sequence;
                lilv_instance_connect_port (instance, i, sequence);
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        lilv_node_free (audio);
        lilv_node_free (control);
        lilv_node_free (atomPort);
        lilv_node_free (inputPort);
    }

    // Nothing is mapped per block: an empty sequence is written directly, as a host's is.
    void forgeMessages()
    {
        if (atomInput == nullptr)
            return;
        if (queued.empty())
        {
            atomInput->atom.type = forge.Sequence;
            atomInput->atom.size = sizeof (LV2_Atom_Sequence_Body);
            atomInput->body.unit = 0;
            atomInput->body.pad = 0;
            return;
        }
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomInput), ATOM_CAPACITY);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        for (const auto& message : queued)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (message.property.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            if (message.path.empty())
                lv2_atom_forge_float (&forge, message.number);
            else
                lv2_atom_forge_path (&forge, message.path.c_str(), static_cast<uint32_t> (message.path.size() + 1));
            lv2_atom_forge_pop (&forge, &objectFrame);
        }
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        queued.clear();
    }

    // The work runs at once, on this thread; its answers reach the plug-in after the block,
    // as a host's worker thread would deliver them.
    void runWorker()
    {
        if (worker == nullptr)
            return;
        auto* handle = lilv_instance_get_handle (instance);
        while (! pendingWork.empty())
        {
            const auto work = std::move (pendingWork.front());
            pendingWork.pop_front();
            worker->work (
                handle, [] (LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
                    auto* self = static_cast<Instance*> (h);
                    self->responses.emplace_back (static_cast<const uint8_t*> (data), static_cast<const uint8_t*> (data) + size);
                    return LV2_WORKER_SUCCESS;
                },
                this, static_cast<uint32_t> (work.size()), work.data());
        }
        for (const auto& response : responses)
            worker->work_response (handle, static_cast<uint32_t> (response.size()), response.data());
        responses.clear();
        if (worker->end_run != nullptr)
            worker->end_run (handle);
    }

    UridMap& urids;
    double rate;
    LilvWorld* world;
    const LilvPlugin* plugin;
    int32_t minBlock = 1, maxBlock = MAX_BLOCK;
    float rateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Worker_Schedule schedule {};
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<std::vector<uint64_t>> atoms; // 64-bit aligned, as atoms must be
    std::vector<float> controls;
    std::map<std::string, uint32_t> controlIndex;
    LV2_Atom_Forge forge {};
    LV2_Atom_Sequence* atomInput = nullptr;
    LV2_Atom_Sequence* atomOutput = nullptr;
    std::vector<Message> queued;
    std::deque<std::vector<uint8_t>> pendingWork, responses;
};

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
    double seconds = 4.0;
    int repeats = 3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--seconds") == 0)
            seconds = std::atof (argv[i + 1]);
        else if (std::strcmp (argv[i], "--repeats") == 0)
            repeats = std::max (1, std::atoi (argv[i + 1]));
    }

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

    std::fprintf (table, "%% of one core, least of %d runs of %.1f s of noise each; peers counted x%d\n\n", repeats, seconds, CONVOLUTIONS);
    std::fprintf (table, "| rate | block | ours | LSP x4 | x42 x4 | ours vs best peer | ours vs its %d |\n|---|---|---|---|---|---|---|\n", REFERENCE_BLOCK);

    for (const double rate : RATES)
    {
        const auto taps = static_cast<int> (std::lround (TAPS_AT_48K * rate / 48000.0));
        const auto ir = writeNoiseIr (taps, rate);
        std::map<int, std::vector<double>> rows; // block -> % of one core per contender
        for (const int block : BLOCKS)
        {
            // A contender that never convolves is left out of the row rather than timed idle.
            std::vector<std::unique_ptr<Instance>> instances;
            for (size_t c = 0; c < std::size (CONTENDERS); ++c)
            {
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

            // Interleaved, so a busy moment of the machine falls on all three alike.
            auto& least = rows[block];
            least.assign (std::size (CONTENDERS), std::numeric_limits<double>::infinity());
            for (int r = 0; r < repeats; ++r)
                for (size_t c = 0; c < instances.size(); ++c)
                    if (instances[c] != nullptr)
                        least[c] = std::min (least[c], CONTENDERS[c].countedTimes * percentOfCore (*instances[c], block, rate, seconds, noise));
        }

        // Printed once the rate is done, so each row can show ours against its own 512-sample cost.
        for (const int block : BLOCKS)
        {
            const auto& least = rows[block];
            std::fprintf (table, "| %g kHz | %d |", rate / 1000.0, block);
            for (const double figure : least)
                std::isinf (figure) ? std::fprintf (table, " n/a |") : std::fprintf (table, " %.3f |", figure);
            const double bestPeer = std::min (least[1], least[2]);
            std::isinf (bestPeer) ? std::fprintf (table, " n/a |") : std::fprintf (table, " %.2fx |", bestPeer / least[0]);
            std::fprintf (table, " %.2fx |\n", least[0] / rows[REFERENCE_BLOCK][0]);
        }
        std::fflush (table);
    }

    lilv_world_free (world);
    std::fclose (table);
    return 0;
}
