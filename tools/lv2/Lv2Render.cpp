// lv2-render: runs a mono take through an LV2 plug-in in a small host on lilv, as a host does, in
// blocks of one size or of random sizes, and writes every output channel. The tests run the arm64
// build of it and of the module under emulation, and compare with the x86-64 ones.
//   lv2-render BUNDLE URI IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set PROPERTY=NUMBER]...
// IN is raw float32 samples, OUT raw interleaved float32. Each --set is a patch:Set of a property
// (a full URI), sent with one block of silence before the take.
#include "Lv2Instance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Options
{
    std::string bundle, uri, in, out;
    double rate = 48000.0;
    int block = 512;
    bool randomBlocks = false;
    unsigned seed = 0;
    std::vector<std::pair<std::string, float>> settings;
};

bool parse (int argc, char** argv, Options& options)
{
    if (argc < 5)
        return false;
    options.bundle = argv[1];
    options.uri = argv[2];
    options.in = argv[3];
    options.out = argv[4];
    for (int i = 5; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--rate")
            options.rate = std::atof (value.c_str());
        else if (name == "--block")
            options.block = std::atoi (value.c_str());
        else if (name == "--random-blocks")
        {
            options.randomBlocks = true;
            options.seed = static_cast<unsigned> (std::strtoul (value.c_str(), nullptr, 10));
        }
        else if (name == "--set" && value.find ('=') != std::string::npos)
            options.settings.emplace_back (value.substr (0, value.find ('=')), std::strtof (value.c_str() + value.find ('=') + 1, nullptr));
        else
            return false;
    }
    return (argc - 5) % 2 == 0 && options.rate > 0.0 && options.block >= 1 && options.block <= lv2host::Instance::maxBlockLength;
}

std::vector<float> readSamples (const std::string& path)
{
    std::vector<float> samples;
    if (FILE* file = std::fopen (path.c_str(), "rb"))
    {
        float chunk[4096];
        for (std::size_t got; (got = std::fread (chunk, sizeof (float), std::size (chunk), file)) > 0;)
            samples.insert (samples.end(), chunk, chunk + got);
        std::fclose (file);
    }
    return samples;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "lv2-render: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
        return fail ("usage: lv2-render BUNDLE URI IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set PROPERTY=NUMBER]...");
    const auto take = readSamples (options.in);
    if (take.empty())
        return fail ("no samples in " + options.in);

    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, (options.bundle + "/").c_str());
    lilv_world_load_bundle (world, bundle);
    LilvNode* uri = lilv_new_uri (world, options.uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    lilv_node_free (bundle);
    if (plugin == nullptr)
        return fail (options.uri + " is not in " + options.bundle);

    int result = 0;
    {
        lv2host::UridMap urids;
        lv2host::Instance instance (world, plugin, options.rate, options.block, urids);
        if (! instance.ok())
            return fail ("cannot instantiate " + options.uri);
        for (const auto& [property, value] : options.settings)
            instance.queueSet (property.c_str(), value);
        const std::vector<float> silence (static_cast<std::size_t> (options.block), 0.0f);
        instance.run (silence.data(), options.block);

        const int channels = instance.audioOutputs();
        std::vector<float> out (take.size() * static_cast<std::size_t> (channels));
        std::mt19937 random (options.seed);
        for (std::size_t done = 0; done < take.size();)
        {
            const int wanted = options.randomBlocks ? 1 + static_cast<int> (random() % static_cast<unsigned> (options.block)) : options.block;
            const int n = static_cast<int> (std::min (take.size() - done, static_cast<std::size_t> (wanted)));
            instance.run (take.data() + done, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    out[(done + static_cast<std::size_t> (i)) * static_cast<std::size_t> (channels) + static_cast<std::size_t> (c)] = instance.output (c)[i];
            done += static_cast<std::size_t> (n);
        }

        FILE* file = std::fopen (options.out.c_str(), "wb");
        if (file == nullptr || std::fwrite (out.data(), sizeof (float), out.size(), file) != out.size())
            result = fail ("cannot write " + options.out);
        if (file != nullptr)
            std::fclose (file);
    }
    lilv_world_free (world);
    return result;
}
