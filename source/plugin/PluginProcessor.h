#pragma once

#include "dsp/CoplanEngine.h"
#include "plugin/EnablePortBypass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** The host-facing processor: buses, the seven parameters, block processing,
    engine statistics and the saved-state record. One per plug-in instance. */
class CopperLanternAudioProcessor final : public juce::AudioProcessor
{
public:
    CopperLanternAudioProcessor();
    ~CopperLanternAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** True when the record is whole, of this version, and holds only values the parameters take
        (finite and in range, an existing voice, bypass 0 or 1): a record as getStateInformation
        writes it. setStateInformation applies what it can of any other; this tells them apart. */
    bool isCompleteState (const void* data, int sizeInBytes) const;

    /** Set by the first editor of this instance, so the launch is recorded once. */
    std::atomic<bool> launched { false };

    juce::AudioParameterBool* bypassParam = nullptr;
    juce::AudioParameterFloat* inLevelParam = nullptr;
    juce::AudioParameterChoice* voiceParam = nullptr;
    juce::AudioParameterFloat* biteParam = nullptr;
    juce::AudioParameterFloat* attackParam = nullptr;
    juce::AudioParameterFloat* toneParam = nullptr;
    juce::AudioParameterFloat* levelParam = nullptr;

    /** Dual mono: engine 0 runs channel 0 (mono or left), engine 1 channel 1; in stereo
        the two run side by side in one pass, sharing nothing. */
    std::array<coplan::CoplanEngine, 2> engines;

    // Engine statistics: written on the audio thread, read by the system panel.
    juce::SpinLock statsLock;
    double msPerSample = 0.0;
    std::atomic<double> cpuLoad { 0.0 };
    std::atomic<int> xrunCount { 0 };
    std::atomic<int> hostBlockSize { 0 };

private:
    /** Copies the parameters into the channels' engines and runs each on its channel, in place. */
    void runEngines (juce::AudioBuffer<float>& buffer);

    /** In the LV2 module, sends every parameter's current value to the host; elsewhere nothing. */
    void publishParametersToLv2Host();

    /** What the LV2 client gets as the bypass parameter; null in the other formats. */
    std::unique_ptr<EnablePortBypass> lv2EnablePort;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CopperLanternAudioProcessor)
};
