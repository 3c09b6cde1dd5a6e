/*
 * Lets libsndfile encode 32-bit audio while the bytes go to a JUCE output stream. create() builds
 * a writer whose constructor opens the file with five callbacks and the writer itself as their
 * user pointer. write() then interleaves each block into a scratch vector for libsndfile, which
 * calls back to move around the stream and store bytes. The stream must outlive the file handle,
 * because closing still writes through it.
 */
#include "cli/SndfileWriter.h"

#include <algorithm>
#include <cstring>

namespace
{
bool isWav (const juce::AudioFormat& format) { return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr; }
bool isAiff (const juce::AudioFormat& format) { return dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr; }

SndfileWriter& writerFrom (void* user) { return *static_cast<SndfileWriter*> (user); }
} // namespace

bool SndfileWriter::isNeededFor (const juce::AudioFormat& format, int bitsPerSample, bool floatSamples)
{
    // Integer WAV and both kinds of AIFF qualify at 32 bits; float WAV does not, nor does any
    // 24-bit request.
    return bitsPerSample == bits && ((isWav (format) && ! floatSamples) || isAiff (format));
}

std::unique_ptr<juce::AudioFormatWriter> SndfileWriter::create (juce::OutputStream* stream, const juce::AudioFormat& format,
                                                                double rate, unsigned int channels, bool floatSamples)
{
    std::unique_ptr<SndfileWriter> writer (new SndfileWriter (stream, format, rate, channels, floatSamples));
    if (writer->file != nullptr)
        return writer;

    // The base destructor deletes whatever output holds, so without this the failed writer would
    // take the caller's stream with it.
    writer->output = nullptr; // left to the caller, as the framework's formats do
    return nullptr;
}

SndfileWriter::SndfileWriter (juce::OutputStream* stream, const juce::AudioFormat& format, double rate,
                              unsigned int channels, bool floatSamples)
    : AudioFormatWriter (stream, format.getFormatName(), rate, channels, bits)
{
    usesFloatingPointData = floatSamples;

    // RF64 that stays plain WAV until it outgrows 4 GB, as the framework's WAV writer does.
    SF_INFO info {};
    info.samplerate = juce::roundToInt (rate);
    info.channels = (int) channels;
    info.format = (isWav (format) ? SF_FORMAT_RF64 : SF_FORMAT_AIFF) | (floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_32);

    // The order is fixed by the struct's fields: length, seek, read, write, tell.
    SF_VIRTUAL_IO io { length, seek, read, writeBytes, tell };
    file = sf_open_virtual (&io, SFM_WRITE, &info, this);

    if (file != nullptr && isWav (format))
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

SndfileWriter::~SndfileWriter()
{
    // Closing writes the final header, through the stream the base class deletes next.
    if (file != nullptr)
        sf_close (file);
}

bool SndfileWriter::write (const int** samples, int numSamples)
{
    // Float writers are handed float samples in the integer arrays.
    const auto written = usesFloatingPointData ? sf_writef_float (file, interleave (samples, numSamples, floats), numSamples)
                                               : sf_writef_int (file, interleave (samples, numSamples, integers), numSamples);
    // libsndfile counts frames here, not single samples: 512 stereo frames return 512, and a
    // smaller number means a failed write.
    return written == numSamples;
}

template <typename Sample>
const Sample* SndfileWriter::interleave (const int** samples, int numSamples, std::vector<Sample>& into) const
{
    // The copy below moves raw bits, so float samples passed through int pointers survive only if
    // both types have one size.
    static_assert (sizeof (Sample) == sizeof (int));
    const auto channels = (size_t) numChannels;
    into.resize ((size_t) numSamples * channels);

    // In stereo, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            std::memcpy (&into[i * channels + ch], samples[ch] + i, sizeof (Sample));

    return into.data();
}

sf_count_t SndfileWriter::length (void* user) { return writerFrom (user).furthestByte; }

sf_count_t SndfileWriter::seek (sf_count_t offset, int whence, void* user)
{
    auto& writer = writerFrom (user);
    // An end-relative seek starts from the furthest byte written: after 1000 bytes, an offset of
    // -4 leads to 996.
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? writer.output->getPosition()
                                                                  : writer.furthestByte;
    return writer.output->setPosition (base + offset) ? base + offset : -1;
}

sf_count_t SndfileWriter::read (void*, sf_count_t, void*) { return 0; }

sf_count_t SndfileWriter::writeBytes (const void* data, sf_count_t count, void* user)
{
    auto& writer = writerFrom (user);
    if (! writer.output->write (data, (size_t) count))
        return 0;

    // Going back to rewrite a header must not shrink the length, so only a position past the old
    // maximum counts.
    writer.furthestByte = std::max<sf_count_t> (writer.furthestByte, writer.output->getPosition());
    return count;
}

sf_count_t SndfileWriter::tell (void* user) { return writerFrom (user).output->getPosition(); }
