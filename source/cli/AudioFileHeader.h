#pragma once

#include <juce_core/juce_core.h>

/** What a WAV or AIFF file's own header says, beyond what the framework's readers report:
    the channel count they refuse without a word when it is 0, and where the audio data
    begins, so a file cut short can be told from a whole one. */
struct AudioFileHeader
{
    static constexpr int unknown = -1;

    int channels = unknown;
    juce::int64 dataStart = unknown; // byte offset of the first frame

    /** The header of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file; unknown fields otherwise. */
    static AudioFileHeader read (const juce::File&);
};
