#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

struct AudioFileHeader;

/** The audio file formats the command and the headless host read and write:
    WAV, AIFF and FLAC, through the framework's own codecs. */
class AudioFileFormats
{
public:
    AudioFileFormats();

    /** An open file and the format that could read it. */
    struct Opened
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioFormat* format = nullptr;
    };

    /** Opens a file for reading; on failure the reader is null and error says
        why in a few words (missing, not a file, cannot open, empty, not audio,
        no channels, shorter than its header says, a FLAC file that does not decode whole). */
    Opened open (const juce::File&, juce::String& error);

    /** True when the file's extension belongs to one of the formats. */
    bool isAudioFileName (const juce::File&) const;

    juce::AudioFormat& wav() { return *manager.getKnownFormat (0); }

    /** "WAV, AIFF or FLAC", for messages. */
    static const char* names() { return "WAV, AIFF or FLAC"; }

private:
    /** The whole frames a WAV or AIFF file holds after its data begins; for other formats the
        length the reader reports. */
    static juce::int64 framesPresent (const juce::File&, const AudioFileHeader&, const juce::AudioFormatReader&);

    juce::AudioFormatManager manager;
};
