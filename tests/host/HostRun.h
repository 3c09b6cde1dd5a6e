#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Runs the built copper-lantern-host on the built bundles, as a child process
    with HOME pointed at a private temporary folder. */
namespace hostrun
{
enum class Module
{
    vst3,
    lv2
};

juce::String bundle (Module);
const char* name (Module);

struct Result
{
    int exitCode = -1;
    juce::String output;
};

Result run (const juce::StringArray& arguments);

/** A fresh folder under the private temporary folder, for one test's files. */
juce::File scratch (const juce::String& name);

/** The plug-in's state blob saved after the given host arguments ("--set", ...). */
juce::MemoryBlock saveState (Module, const juce::StringArray& extraArguments);

/** Renders planar audio through a module: channels x samples, raw float32 files. */
std::vector<std::vector<float>> render (Module, const std::vector<std::vector<float>>& input, double sampleRate,
                                        int blockSize, const juce::StringArray& extraArguments);
} // namespace hostrun
