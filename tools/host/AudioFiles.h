#pragma once

#include "cli/AudioFileFormats.h"

/** Reads and writes the host's audio. Reads WAV, AIFF and FLAC (the command's own
    reader) and writes 32-bit float WAV; any other extension is raw interleaved
    little-endian float32, whose channel count and rate the caller gives. */
class AudioFiles
{
public:
    static bool read (const juce::File&, int rawChannels, double rawSampleRate,
                      juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);

    static bool write (const juce::File&, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

private:
    static bool isWav (const juce::File& file) { return file.hasFileExtension ("wav"); }
};
