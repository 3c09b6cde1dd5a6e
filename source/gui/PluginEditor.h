#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CopperLanternAudioProcessor;

/** The plug-in window. */
class CopperLanternEditor final : public juce::AudioProcessorEditor
{
public:
    explicit CopperLanternEditor (CopperLanternAudioProcessor&);

    void paint (juce::Graphics&) override;

private:
    CopperLanternAudioProcessor& processorRef;
};
