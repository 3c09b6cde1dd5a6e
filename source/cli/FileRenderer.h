#pragma once

#include "cli/RenderSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

class LongTermSpectrum;
class ProgressBar;

/** Plays one file through a fresh processor as a host plays a track: prepared at
    the file's rate for fixed-size blocks, the settings applied before the first
    block, every block processed in place. The output has exactly the input's
    length: the processor adds no latency and no tail. */
class FileRenderer
{
public:
    static constexpr int blockSize = 512;

    /** Rates the command renders at; outside them it refuses the file. */
    static constexpr double lowestRate = 8000.0, highestRate = 384000.0;

    explicit FileRenderer (const RenderSettings& settingsToUse) : settings (settingsToUse) {}

    /** Optional observers of the audio on its way through. */
    struct Observers
    {
        ProgressBar* progress = nullptr;
        LongTermSpectrum* input = nullptr;
        LongTermSpectrum* output = nullptr;
        juce::int64* samplesOverFullScale = nullptr; // what an integer format will clip
    };

    /** Why a file cannot be rendered (channels, rate), or an empty string. */
    static juce::String checkPlayable (const juce::AudioFormatReader&);

    enum class Outcome
    {
        done,
        failed,
        interrupted
    };

    /** Reads the whole file, processes it and hands it to the writer. */
    Outcome render (juce::AudioFormatReader&, juce::AudioFormatWriter&, const Observers&, juce::String& error) const;

private:
    const RenderSettings& settings;
};
