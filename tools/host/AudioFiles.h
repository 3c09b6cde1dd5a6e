#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads and writes the host's audio: WAV files, or raw interleaved little-endian
    float32 (any other extension), whose channel count and rate the caller gives. */
class AudioFiles
{
public:
    static bool read (const juce::File&, int rawChannels, double rawSampleRate,
                      juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);

    static bool write (const juce::File&, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

private:
    static bool isWav (const juce::File& file) { return file.hasFileExtension ("wav"); }
};
