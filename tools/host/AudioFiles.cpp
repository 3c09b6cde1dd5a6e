/*
 * Moves audio between files and sample buffers, with the file extension choosing the format.
 * Reading tries the known audio formats first and treats anything else as raw floats with the
 * caller's channel count and rate. Writing makes a WAV or a raw file. Both methods return false
 * and fill in error when they refuse a file or can't open it.
 */
#include "AudioFiles.h"

bool AudioFiles::read (const juce::File& file, int rawChannels, double rawSampleRate,
                       juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error)
{
    if (AudioFileFormats formats; formats.isAudioFileName (file))
    {
        auto opened = formats.open (file, error);

        if (opened.reader == nullptr)
        {
            error = file.getFullPathName() + " " + error;
            return false;
        }

        auto& reader = *opened.reader;
        audio.setSize ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&audio, 0, (int) reader.lengthInSamples, 0, true, true);
        sampleRate = reader.sampleRate;
        return true;
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    const auto frameBytes = sizeof (float) * (size_t) rawChannels;

    // With 2 channels a frame is 8 bytes: 24 bytes make 3 frames, 20 are refused. rawChannels must
    // be at least 1, as it is part of the divisor.
    if (bytes.getSize() % frameBytes != 0)
    {
        error = "raw float32 input is not a whole number of " + juce::String (rawChannels) + "-channel frames";
        return false;
    }

    const auto frames = (int) (bytes.getSize() / frameBytes);
    audio.setSize (rawChannels, frames);
    juce::MemoryInputStream in (bytes, false);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < rawChannels; ++ch)
            audio.setSample (ch, i, in.readFloat());

    sampleRate = rawSampleRate;
    return true;
}

bool AudioFiles::write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // Refuses names such as .flac, since read would later parse the raw floats as that format and
    // fail.
    if (! isWav (file) && AudioFileFormats().isAudioFileName (file))
    {
        error = "the host writes 32-bit float WAV or raw float32, not " + file.getFileName();
        return false;
    }

    // The output stream appends to an existing file, so old content has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    if (isWav (file))
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write WAV file " + file.getFullPathName();
            return false;
        }

        stream.release(); // the writer owns the stream now
        // The writer completes the WAV header when it is destroyed on return.
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            stream->writeFloat (audio.getSample (ch, i));

    return true;
}
