// lv2-render: runs a mono take through an LV2 plug-in in a small host on lilv, as a host does, in
// blocks of one size or of random sizes, and writes every output channel. The tests run the arm64
// build of it and of the module under emulation, and compare with the x86-64 ones.
//   lv2-render BUNDLE URI IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set PROPERTY=NUMBER]...
// IN is raw float32 samples, OUT raw interleaved float32. Each --set is a patch:Set of a property
// (a full URI), sent with one block of silence before the take.
#include "Lv2Instance.h"

#include <render/TakeRender.h>

#include <cstdlib>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    constexpr const char* tool = "lv2-render";
    takerender::Options options;
    if (! takerender::parse (argc, argv, 4, lv2host::Instance::maxBlockLength, options))
        return takerender::fail (tool, "usage: lv2-render BUNDLE URI IN OUT [--rate HZ] [--block N] [--random-blocks SEED] [--set PROPERTY=NUMBER]...");
    const std::string& bundlePath = options.arguments[0];
    const std::string& pluginUri = options.arguments[1];
    const auto take = takerender::readSamples (options.arguments[2]);
    if (take.empty())
        return takerender::fail (tool, "no samples in " + options.arguments[2]);

    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_bundle (world, bundle);
    LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    lilv_node_free (bundle);
    if (plugin == nullptr)
        return takerender::fail (tool, pluginUri + " is not in " + bundlePath);

    int result = 0;
    {
        lv2host::UridMap urids;
        lv2host::Instance instance (world, plugin, options.rate, options.block, urids);
        if (! instance.ok())
            return takerender::fail (tool, "cannot instantiate " + pluginUri);
        for (const auto& [property, value] : options.settings)
            instance.queueSet (property.c_str(), std::strtof (value.c_str(), nullptr));
        const std::vector<float> silence (static_cast<std::size_t> (options.block), 0.0f);
        instance.run (silence.data(), options.block);

        const int channels = instance.audioOutputs();
        const auto out = takerender::render (take, channels, options, [&] (const float* input, int n, float* output) {
            instance.run (input, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    output[i * channels + c] = instance.output (c)[i];
        });
        if (! takerender::writeSamples (options.arguments[3], out))
            result = takerender::fail (tool, "cannot write " + options.arguments[3]);
    }
    lilv_world_free (world);
    return result;
}
