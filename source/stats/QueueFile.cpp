#include "stats/QueueFile.h"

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

    temporary.overwriteTargetFileWithTemporary();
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

    // Deciphers whole blocks and strips valid padding; anything else is parsed as it is.
    const auto plainSize = cipher().decrypt (bytes.getData(), bytes.getSize());

    if (plainSize >= 0)
        bytes.setSize (static_cast<size_t> (plainSize));

    const auto* text = static_cast<const char*> (bytes.getData());

    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (bytes.getSize())))
        return {};

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text, static_cast<int> (bytes.getSize())));

    if (const auto* records = parsed.getArray())
        return *records;

    return {};
}

void saveQueue (const juce::Array<juce::var>& queue)
{
    const auto file = queueFile();

    if (queue.isEmpty())
    {
        file.deleteFile();
        return;
    }

    juce::MemoryOutputStream text;
    juce::JSON::writeToStream (text, juce::var (queue), true, 15);

    auto bytes = text.getMemoryBlock();
    cipher().encrypt (bytes);
    replaceAtomically (file, bytes);
}
} // namespace kswStats
