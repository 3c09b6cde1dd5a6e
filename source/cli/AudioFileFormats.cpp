#include "cli/AudioFileFormats.h"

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

    if (opened.reader == nullptr)
        error = juce::String ("is not a ") + names() + " file";
    else if (opened.reader->lengthInSamples <= 0)
    {
        error = "is empty (no audio)";
        opened = {};
    }

    return opened;
}
