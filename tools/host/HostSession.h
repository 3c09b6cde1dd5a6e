#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Drives a loaded plug-in's audio like a DAW's engine: one bus layout, one rate,
    a fixed host block size, audio processed in place block by block. */
class HostSession
{
public:
    explicit HostSession (juce::AudioPluginInstance& pluginToDrive) : plugin (pluginToDrive) {}

    /** Sets mono or stereo in and out, then prepares the plug-in. */
    bool prepare (int channels, double sampleRate, int blockSize, juce::String& error);

    /** Processes one block of silence. Hosts deliver parameter changes with the
        next block, so this is how settings reach the plug-in before audio starts. */
    void processSilence();

    /** Processes the whole buffer in place, in host-sized blocks. */
    void process (juce::AudioBuffer<float>& audio);

    /** From now on each block has a random size from 1 to the prepared size, drawn from this seed. */
    void useRandomBlockSizes (juce::int64 seed);

    int getChannels() const { return numChannels; }
    int getBlockSize() const { return hostBlockSize; }
    double getSampleRate() const { return rate; }

private:
    juce::AudioPluginInstance& plugin;
    int numChannels = 0;
    int hostBlockSize = 0;
    double rate = 0.0;
    std::optional<juce::Random> randomSizes;
    juce::AudioBuffer<float> silence;
    juce::MidiBuffer midi;
};
