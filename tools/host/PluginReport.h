#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Describes a loaded plug-in as a host sees it: identity, latency, tail, the
    host's bypass parameter and every parameter in host order. */
class PluginReport
{
public:
    static juce::String describe (juce::AudioPluginInstance&);
    static juce::String describeParameters (juce::AudioPluginInstance&);
};
