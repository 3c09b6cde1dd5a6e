/*
 * Opens an audio file for reading in three stages: checks on the path, a trial of the registered
 * formats until one yields a reader, then a check that the audio is whole. The last stage reads
 * the file's header separately, because the reader reports the length that header claims. A
 * failure puts its reason in error and discards whatever was opened, so a reader and a reason do
 * not come back together.
 */
#include "cli/AudioFileFormats.h"

#include "cli/AudioFileHeader.h"
#include "cli/FlacIntegrity.h"

AudioFileFormats::AudioFileFormats()
{
    // WAV first: wav() relies on it.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

bool AudioFileFormats::isAudioFileName (const juce::File& file) const
{
    return manager.findFormatForFileExtension (file.getFileExtension()) != nullptr;
}

AudioFileFormats::Opened AudioFileFormats::open (const juce::File& file, juce::String& error)
{
    Opened opened;

    if (file.isDirectory())
    {
        error = "is a folder, not an audio file";
        return opened;
    }

    if (! file.existsAsFile())
    {
        error = "no such file";
        return opened;
    }

    if (file.getSize() == 0)
    {
        error = "is empty";
        return opened;
    }

    // The format the name suggests goes first; a file whose name lies still opens.
    juce::Array<juce::AudioFormat*> order;
    if (auto* byName = manager.findFormatForFileExtension (file.getFileExtension()))
        order.add (byName);
    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        order.addIfNotAlreadyThere (manager.getKnownFormat (i));

    for (auto* format : order)
    {
        // A new stream for each try, because createReaderFor takes ownership and, given true,
        // deletes the stream when the format does not match.
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
        {
            error = "cannot be read: " + stream->getStatus().getErrorMessage();
            return opened;
        }

        if (auto* reader = format->createReaderFor (stream.release(), true))
        {
            opened.reader.reset (reader);
            opened.format = format;
            break;
        }
    }

    const auto header = AudioFileHeader::read (file);

    if (opened.reader == nullptr)
        error = header.channels == 0 ? juce::String ("has no channels") : juce::String ("is not a ") + names() + " file";
    else if (opened.reader->lengthInSamples <= 0)
        error = "is empty (no audio)";
    else if (const auto present = framesPresent (file, header, *opened.reader); present < opened.reader->lengthInSamples)
        error = "is cut short: its header promises " + juce::String (opened.reader->lengthInSamples) + " frames, but only "
                + juce::String (present) + " are there; re-save it with a corrected header to render what is there";
    else if (dynamic_cast<juce::FlacAudioFormat*> (opened.format) != nullptr)
        error = FlacIntegrity::check (file);

    // Any text in error drops the reader, including text left from before the call, so the caller
    // must pass error in empty.
    if (error.isNotEmpty())
        opened = {};

    return opened;
}

// The framework's readers trust the header's length and read silence past the end of the file.
juce::int64 AudioFileFormats::framesPresent (const juce::File& file, const AudioFileHeader& header, const juce::AudioFormatReader& reader)
{
    // Bytes for one sample of every channel: 2 channels at 24 bits give 6.
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels * reader.bitsPerSample / 8);

    if (header.dataStart == AudioFileHeader::unknown || bytesPerFrame <= 0)
        return reader.lengthInSamples;

    // With 16-bit stereo and data at byte 44, a file of 1044 bytes holds (1044 - 44) / 4 = 250
    // frames; the division drops a partial last frame. The lower bound of 0 covers a data start
    // beyond the end of the file.
    return juce::jmax<juce::int64> (0, file.getSize() - header.dataStart) / bytesPerFrame;
}
