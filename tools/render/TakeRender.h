// What the render tools share, whatever the plug-in format: the command line's common options,
// the take in and the render out as raw float32, and the blocks a host cuts the take into.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace takerender
{
struct Options
{
    std::vector<std::string> arguments; ///< the tool's own, before the options
    double rate = 48000.0;
    int block = 512;
    bool randomBlocks = false;
    unsigned seed = 0;
    std::vector<std::pair<std::string, std::string>> settings; ///< each --set NAME=VALUE
};

/** Reads `argumentCount` arguments, then [--rate HZ] [--block N] [--random-blocks SEED] [--set NAME=VALUE]... */
inline bool parse (int argc, char** argv, int argumentCount, int maxBlock, Options& options)
{
    if (argc < 1 + argumentCount || (argc - 1 - argumentCount) % 2 != 0)
        return false;
    options.arguments.assign (argv + 1, argv + 1 + argumentCount);
    for (int i = 1 + argumentCount; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i], value = argv[i + 1];
        const auto equals = value.find ('=');
        if (name == "--rate")
            options.rate = std::atof (value.c_str());
        else if (name == "--block")
            options.block = std::atoi (value.c_str());
        else if (name == "--random-blocks")
        {
            options.randomBlocks = true;
            options.seed = static_cast<unsigned> (std::strtoul (value.c_str(), nullptr, 10));
        }
        else if (name == "--set" && equals != std::string::npos && equals > 0)
            options.settings.emplace_back (value.substr (0, equals), value.substr (equals + 1));
        else
            return false;
    }
    return options.rate > 0.0 && options.block >= 1 && options.block <= maxBlock;
}

inline std::vector<float> readSamples (const std::string& path)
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

inline bool writeSamples (const std::string& path, const std::vector<float>& samples)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite (samples.data(), sizeof (float), samples.size(), file) == samples.size();
    return std::fclose (file) == 0 && written;
}

/** Runs the take through `runBlock (input, n, output)` in blocks of the options' size, or of
    random sizes up to it (the same sizes for the same seed on every processor), and returns
    the output interleaved. runBlock writes n samples per channel, interleaved, at `output`. */
template <typename RunBlock>
std::vector<float> render (const std::vector<float>& take, int channels, const Options& options, RunBlock&& runBlock)
{
    const auto width = static_cast<std::size_t> (channels);
    std::vector<float> out (take.size() * width);
    std::mt19937 random (options.seed);
    for (std::size_t done = 0; done < take.size();)
    {
        const int wanted = options.randomBlocks ? 1 + static_cast<int> (random() % static_cast<unsigned> (options.block)) : options.block;
        const int n = static_cast<int> (std::min (take.size() - done, static_cast<std::size_t> (wanted)));
        runBlock (take.data() + done, n, out.data() + done * width);
        done += static_cast<std::size_t> (n);
    }
    return out;
}

inline int fail (const char* tool, const std::string& message)
{
    std::fprintf (stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}
} // namespace takerender
