#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the plug-in in a built .vst3 or .lv2 bundle through the framework's own
    hosting, the way a DAW does. Keep the loader alive while its instances live. */
class PluginLoader
{
public:
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate,
                                                     int blockSize, juce::String& error);

private:
    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error);
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate,
                                                        int blockSize, juce::String& error);

    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
};
