/*
 * Finds the channel count and the start of the audio in a WAV or AIFF file by stepping from chunk
 * to chunk and reading just the fields it needs. The container and form type decide the byte order
 * of the sizes. The walk keeps its own position and seeks to it before each step, so the loop is
 * free to move the shared stream into a chunk's body. A file that cannot be opened, is too short
 * or is of another kind leaves both fields unknown.
 */
#include "cli/AudioFileHeader.h"

namespace
{
constexpr int idSize = 4;
constexpr int chunkHeaderSize = 8;
constexpr int formHeaderSize = 12; // container id, size, form type

/** Walks the chunks of a RIFF-style file; sizes little- or big-endian, chunks padded to even. */
class ChunkWalk
{
public:
    ChunkWalk (juce::FileInputStream& in, bool bigEndian) : input (in), bigEndianSizes (bigEndian) {}

    /** Moves to the next chunk; false at the end of the file. */
    bool next (juce::String& id, juce::int64& bodyStart, juce::int64& bodySize)
    {
        if (! input.setPosition (position) || input.getNumBytesRemaining() < chunkHeaderSize)
            return false;

        char name[idSize];
        input.read (name, idSize);
        id = juce::String (name, idSize);
        // Read as unsigned, so a size of 2 GB or more does not turn negative when widened to 64
        // bits.
        bodySize = static_cast<juce::uint32> (bigEndianSizes ? input.readIntBigEndian() : input.readInt());
        bodyStart = position + chunkHeaderSize;
        // An odd body has a pad byte after it: 5 bytes starting at 20 put the next chunk at 20 + 5
        // + 1 = 26.
        position = bodyStart + bodySize + (bodySize & 1);
        return true;
    }

private:
    juce::FileInputStream& input;
    const bool bigEndianSizes;
    juce::int64 position = formHeaderSize;
};
} // namespace

AudioFileHeader AudioFileHeader::read (const juce::File& file)
{
    AudioFileHeader header;
    juce::FileInputStream in (file);

    if (in.failedToOpen() || in.getTotalLength() < formHeaderSize)
        return header;

    char form[formHeaderSize];
    in.read (form, formHeaderSize);
    const juce::String container (form, idSize), type (form + chunkHeaderSize, idSize);
    const auto wav = (container == "RIFF" || container == "RF64") && type == "WAVE";
    const auto aiff = container == "FORM" && (type == "AIFF" || type == "AIFC");

    if (! wav && ! aiff)
        return header;

    constexpr int wavChannelsOffset = 2; // after the format tag
    constexpr int aiffSoundOffsetSize = 8; // SSND's offset and block size fields

    ChunkWalk chunks (in, aiff);
    juce::String id;
    juce::int64 bodyStart = 0, bodySize = 0;

    while (chunks.next (id, bodyStart, bodySize))
    {
        if ((wav && id == "fmt ") || (aiff && id == "COMM"))
        {
            in.setPosition (bodyStart + (wav ? wavChannelsOffset : 0));
            header.channels = wav ? in.readShort() : in.readShortBigEndian();
        }
        else if (wav && id == "data")
        {
            // The walk ends at the audio, so a channel count is found only in a chunk that comes
            // before it.
            header.dataStart = bodyStart;
            break;
        }
        else if (aiff && id == "SSND")
        {
            in.setPosition (bodyStart);
            // The first field of the body says how far the frames lie beyond the two fields: a
            // body at 46 with an offset of 0 puts the first frame at 54.
            header.dataStart = bodyStart + aiffSoundOffsetSize + static_cast<juce::uint32> (in.readIntBigEndian());
            break;
        }
    }

    return header;
}
