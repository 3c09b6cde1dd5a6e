#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <memory>
#include <vector>

/** Writes 32-bit WAV or AIFF through libsndfile onto a stream, in integer or float samples as
    asked. The framework's own writers write 32-bit WAV only as float, which would change an
    integer input's encoding, and 32-bit AIFF not at all. */
class SndfileWriter final : public juce::AudioFormatWriter
{
public:
    static constexpr int bits = 32;

    /** True when the framework's writer for this format cannot write these samples as they are. */
    static bool isNeededFor (const juce::AudioFormat&, int bitsPerSample, bool floatSamples);

    /** Owns the stream once it succeeds; null, leaving the stream to the caller, when libsndfile
        cannot begin the file. */
    static std::unique_ptr<juce::AudioFormatWriter> create (juce::OutputStream*, const juce::AudioFormat&, double rate,
                                                            unsigned int channels, bool floatSamples);

    ~SndfileWriter() override;

    bool write (const int** samples, int numSamples) override;

private:
    SndfileWriter (juce::OutputStream*, const juce::AudioFormat&, double rate, unsigned int channels, bool floatSamples);

    template <typename Sample>
    const Sample* interleave (const int** samples, int numSamples, std::vector<Sample>& into) const;

    static sf_count_t length (void* writer);
    static sf_count_t seek (sf_count_t offset, int whence, void* writer);
    static sf_count_t read (void* data, sf_count_t count, void* writer);
    static sf_count_t writeBytes (const void* data, sf_count_t count, void* writer);
    static sf_count_t tell (void* writer);

    SNDFILE* file = nullptr;
    sf_count_t furthestByte = 0; // the file's length: it began empty
    std::vector<int> integers;
    std::vector<float> floats;

    JUCE_DECLARE_NON_COPYABLE (SndfileWriter)
};
