#include "stats/QueueFile.h"

#include "stats/FolderSync.h"
#include "stats/SettingsStore.h"

namespace kswStats
{
namespace
{
/** Writes into a hidden temporary file beside the target and moves it over the target
    only when every byte is on disk, so a failed write leaves the old file as it was and
    a reader in another process never sees a half-written queue. */
void replaceAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return;

        out.flush();

        if (out.getStatus().failed())
            return;
    }

    if (temporary.overwriteTargetFileWithTemporary())
        syncFolderOf (target);
}
constexpr size_t cipherBlockSize = 8;

/** The bytes as JSON; nothing when they are not UTF-8 text. */
juce::var parse (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = static_cast<int> (bytes.getSize());

    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (text, size));
}

juce::Array<juce::var> recordsIn (const juce::var& parsed)
{
    if (const auto* records = parsed.getArray())
        return *records;

    return {};
}

/** A queue's text cut off inside a record, closed again after its last whole record; empty
    when not even one is whole. */
juce::MemoryBlock wholeRecordsOf (const juce::MemoryBlock& text)
{
    const auto* chars = static_cast<const char*> (text.getData());
    auto depth = 0;
    auto inString = false, escaped = false;
    size_t end = 0;

    for (size_t i = 0; i < text.getSize() && depth >= 0; ++i)
    {
        const auto c = chars[i];

        if (escaped)
            escaped = false;
        else if (inString)
        {
            escaped = c == '\\';
            inString = c != '"';
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 1)
            end = i + 1; // a record of the outer array ends here
    }

    if (end == 0)
        return {};

    juce::MemoryBlock closed (chars, end);
    closed.append ("]", 1);
    return closed;
}
} // namespace

juce::File queueFile()
{
    return props().getFile().getSiblingFile ("usage-queue-copper-lantern.dat");
}

const juce::BlowFish& cipher()
{
    // The key is a build setting; it only keeps casual eyes off the file.
    static const juce::BlowFish blowFish = [] {
        juce::MemoryBlock key;
        key.loadFromHexString (COPPER_LANTERN_QUEUE_KEY);
        return juce::BlowFish (key.getData(), static_cast<int> (key.getSize()));
    }();

    return blowFish;
}

juce::Array<juce::var> loadQueue()
{
    const auto file = queueFile();
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes)
        || static_cast<juce::int64> (bytes.getSize()) != file.getSize() || bytes.getSize() == 0)
        return {};

    // A length that is not a whole number of blocks is a plain queue, or an enciphered one
    // cut short: each block deciphers on its own, so the whole ones still read.
    if (const auto cutOff = bytes.getSize() % cipherBlockSize; cutOff != 0)
    {
        const auto plain = parse (bytes);

        if (plain.isArray())
            return recordsIn (plain);

        bytes.setSize (bytes.getSize() - cutOff);
    }

    // Deciphers whole blocks and strips valid padding.
    const auto plainSize = cipher().decrypt (bytes.getData(), bytes.getSize());

    if (plainSize >= 0)
        bytes.setSize (static_cast<size_t> (plainSize));

    const auto deciphered = parse (bytes);

    if (deciphered.isArray())
        return recordsIn (deciphered);

    // Cut short: the records that are still whole.
    return recordsIn (parse (wholeRecordsOf (bytes)));
}

void saveQueue (const juce::Array<juce::var>& queue)
{
    const auto file = queueFile();

    if (queue.isEmpty())
    {
        if (file.existsAsFile() && file.deleteFile())
            syncFolderOf (file);

        return;
    }

    juce::MemoryOutputStream text;
    juce::JSON::writeToStream (text, juce::var (queue), true, 15);

    auto bytes = text.getMemoryBlock();
    cipher().encrypt (bytes);
    replaceAtomically (file, bytes);
}
} // namespace kswStats
