// vst3-render: runs a mono take through a VST3 plug-in in a small host on the SDK's interfaces,
// as a host does, in blocks of one size or of random sizes, and writes both output channels. The
// tests run the arm64 build of it and of the module under emulation, and compare with the x86-64
// ones.
//   vst3-render BUNDLE IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set TITLE=TEXT]...
// IN is raw float32 samples, OUT raw interleaved float32. Each --set gives a parameter, by its
// title, the value the plug-in reads from TEXT; all arrive with one block of silence before the take.
#include "Vst3Instance.h"

#include <render/TakeRender.h>

#include <string>
#include <vector>

int main (int argc, char** argv)
{
    constexpr const char* tool = "vst3-render";
    takerender::Options options;
    if (! takerender::parse (argc, argv, 3, vst3host::Instance::maxBlockLength, options))
        return takerender::fail (tool, "usage: vst3-render BUNDLE IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set TITLE=TEXT]...");
    const auto take = takerender::readSamples (options.arguments[1]);
    if (take.empty())
        return takerender::fail (tool, "no samples in " + options.arguments[1]);

    const vst3host::Module module (options.arguments[0]);
    if (module.pluginFactory() == nullptr)
        return takerender::fail (tool, "cannot open " + options.arguments[0] + ": " + module.error());

    std::vector<float> out;
    {
        vst3host::Instance instance (*module.pluginFactory(), options.rate, options.block);
        if (! instance.ok())
            return takerender::fail (tool, "cannot start the audio processor of " + options.arguments[0]);
        for (const auto& [title, text] : options.settings)
            if (! instance.queueSet (title, text))
                return takerender::fail (tool, "no parameter \"" + title + "\" that takes \"" + text + "\"");
        const std::vector<float> silence (static_cast<std::size_t> (options.block), 0.0f);
        instance.run (silence.data(), options.block);

        constexpr int channels = vst3host::Instance::channels;
        out = takerender::render (take, channels, options, [&] (const float* input, int n, float* output) {
            instance.run (input, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    output[i * channels + c] = instance.output (c)[i];
        });
    }
    if (! takerender::writeSamples (options.arguments[2], out))
        return takerender::fail (tool, "cannot write " + options.arguments[2]);
    return 0;
}
