#include "cli/FlacIntegrity.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <optional>

namespace
{
/** What one decoding pass learns. */
struct Decoding
{
    FLAC__uint64 promised = 0; // STREAMINFO's total; 0 when the encoder did not know it
    FLAC__uint64 decoded = 0;
    std::optional<FLAC__StreamDecoderErrorStatus> error; // the first one
    FLAC__uint64 errorAt = 0;
};

FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* client)
{
    static_cast<Decoding*> (client)->decoded += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<Decoding*> (client)->promised = metadata->data.stream_info.total_samples;
}

void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    auto& decoding = *static_cast<Decoding*> (client);
    if (! decoding.error.has_value())
    {
        decoding.error = status;
        decoding.errorAt = decoding.decoded;
    }
}

juce::String describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            return "bytes are missing or corrupt";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            return "a frame header is corrupt";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            return "a frame fails its checksum";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
            return "a frame cannot be parsed";
        default:
            return "its metadata is corrupt";
    }
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};
} // namespace

juce::String FlacIntegrity::check (const juce::File& file)
{
    const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    Decoding decoding;

    if (decoder == nullptr || ! FLAC__stream_decoder_set_md5_checking (decoder.get(), true)
        || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, onMetadata, onError, &decoding)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return "cannot be decoded as FLAC";

    const auto decodedToTheEnd = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    // libFLAC compares the signature only when the header has one (not all zero).
    const auto matchesSignature = FLAC__stream_decoder_finish (decoder.get());

    // Audio decoded after an error means damage inside; an error where the audio stops is the
    // partial last frame of a cut file; one after every promised frame is trailing bytes (a tag).
    if (decoding.error.has_value() && decoding.errorAt < decoding.decoded)
        return "is damaged: " + describe (*decoding.error) + " at sample " + juce::String (decoding.errorAt);

    if (decoding.decoded < decoding.promised)
        return "is cut short: its header promises " + juce::String (decoding.promised) + " frames, but only "
               + juce::String (decoding.decoded) + " are there";

    if (! decodedToTheEnd)
        return "cannot be decoded past sample " + juce::String (decoding.decoded);

    if (! matchesSignature)
        return "is damaged: its audio does not match the MD5 signature in its header";

    return {};
}
