/*
 * Tests the file in which kswStats keeps its queue of unsent records. The format is first checked
 * in both directions against a separate Blowfish script, so that an error shared by saveQueue and
 * loadQueue can't hide itself. Later tests put odd, damaged, shortened or wrongly keyed files in
 * place of the queue and check what loadQueue makes of them. The last one reads while two child
 * processes rewrite the same file. Queues are compared through jsonTexts, record by record.
 */
#include "StatsTestSupport.h"

#include <cstdio>
#include <memory>

using namespace statsTest;

namespace
{
juce::File scriptFolder() { return juce::File (STATS_TEST_DIR); }

/** The build's queue key, as the build passes it. */
juce::MemoryBlock queueKey()
{
    juce::MemoryBlock key;
    key.loadFromHexString (COPPER_LANTERN_QUEUE_KEY);
    return key;
}

// Returns the deciphered bytes with their padding still on, so a test can check the padding too.
// The script prints hex, and loadFromHexString skips characters that are not hex digits, such as a
// line end.
juce::MemoryBlock referenceDecipher (const juce::File& file)
{
    juce::MemoryBlock plain;
    plain.loadFromHexString (run ({ "/usr/bin/python3", scriptFolder().getChildFile ("blowfish_reference.py").getFullPathName(),
                                    "decipher", juce::String::toHexString (queueKey().getData(), (int) queueKey().getSize(), 0),
                                    file.getFullPathName() }));
    return plain;
}

// The script gets the bytes as they are, so the caller must already have padded them to whole
// 8-byte blocks.
void referenceEncipher (const juce::MemoryBlock& plain, const juce::File& file)
{
    run ({ "/usr/bin/python3", scriptFolder().getChildFile ("blowfish_reference.py").getFullPathName(), "encipher",
           juce::String::toHexString (queueKey().getData(), (int) queueKey().getSize(), 0),
           juce::String::toHexString (plain.getData(), (int) plain.getSize(), 0), file.getFullPathName() });
}

// Text followed by paddingCount copies of one byte. The defaults add nothing.
juce::MemoryBlock bytesOf (const juce::String& text, int paddingByte = -1, int paddingCount = 0)
{
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // Copies only the first byte of the int, which on a little-endian machine is its low byte: 8
    // is added as the byte 08.
    for (int i = 0; i < paddingCount; ++i)
        bytes.append (&paddingByte, 1);

    return bytes;
}

/** Enciphers whole blocks under any key, adding nothing: the raw cipher behind the file format. */
juce::MemoryBlock encipherBlocks (juce::MemoryBlock bytes, const juce::BlowFish& blowFish)
{
    // The block was passed by value, so the caller's bytes stay plain while this copy is
    // enciphered in place.
    auto* words = static_cast<juce::uint32*> (bytes.getData());

    // Two 32-bit words make one cipher block. A tail shorter than 8 bytes is left as it is: with
    // 20 bytes there are 5 words, and the loop stops after words 2 and 3.
    for (size_t i = 0; i + 1 < bytes.getSize() / 4; i += 2)
        blowFish.encrypt (words[i], words[i + 1]);

    return bytes;
}

/** A new file each time, through plain stdio: the framework's streams sync to disk and
    truncating a file in place makes ext4 flush it, and ten thousand flushes take minutes. */
void writeQueueFile (const juce::MemoryBlock& bytes)
{
    kswStats::queueFile().deleteFile();
    std::unique_ptr<FILE, int (*) (FILE*)> out (std::fopen (kswStats::queueFile().getFullPathName().toRawUTF8(), "wb"), &std::fclose);
    ASSERT_NE (out, nullptr);

    // Opening with "wb" has already made the file, so an empty block leaves a 0-byte file. The
    // file is closed when the function returns, which flushes the bytes before a test reads them.
    if (bytes.getSize() > 0)
        std::fwrite (bytes.getData(), 1, bytes.getSize(), out.get());
}

// The text must be a JSON array, since getArray gives null for any other value.
juce::Array<juce::var> parseArray (const juce::String& text)
{
    return *juce::JSON::parse (text).getArray();
}

/** The records of a queue whose enciphered file was cut to its first `kept` bytes that end
    before the cut, counting only the whole cipher blocks left. */
juce::StringArray wholeRecordsBefore (const juce::Array<juce::var>& queue, size_t kept)
{
    // For [1, 22, 333] cut to 13 bytes, one whole block of 8 bytes is left. The text up to 1 takes
    // 2 bytes and up to 22 takes 6, so both are kept. Up to 333 it takes 11, so that record is
    // dropped.
    const auto plainBytes = (int) (kept - kept % 8);
    juce::StringArray whole;
    juce::String text = "[";

    for (const auto& record : jsonTexts (queue))
    {
        // Builds the text with the separator the file uses. The count would drift from the real
        // positions if the spacing were different.
        text << (whole.isEmpty() ? "" : ", ") << record;

        if ((int) text.getNumBytesAsUTF8() > plainBytes)
            break;

        whole.add (record);
    }

    return whole;
}

class QueueFile : public StatsTest
{
};
} // namespace

TEST_F (QueueFile, IndependentBlowfishReadsSingleLineJsonWithPadding)
{
    struct Case
    {
        juce::Array<juce::var> queue;
        juce::String text;
    };

    // The var made from this object below shares ownership by reference count, so nothing deletes
    // it by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("event", "link_click");
    object->setProperty ("ts", (juce::int64) 1765000000);

    const Case cases[] = {
        { { "abcdefghijkl" }, "[\"abcdefghijkl\"]" }, // 16 bytes of text: two blocks plus a whole block of padding
        { { juce::var (object) }, "[{\"event\": \"link_click\", \"ts\": 1765000000}]" },
        { { 1, 2, 3 }, "[1, 2, 3]" },
    };

    for (const auto& c : cases)
    {
        kswStats::saveQueue (c.queue);
        const auto file = kswStats::queueFile();
        // Padding is 1 to 8 bytes, never none, and each byte holds the count. [1, 2, 3] is 9
        // bytes, so it gets seven bytes of 7 and the file has 16.
        const auto padding = 8 - c.text.getNumBytesAsUTF8() % 8;

        EXPECT_EQ (file.getSize(), (juce::int64) (c.text.getNumBytesAsUTF8() + padding)) << c.text;
        EXPECT_EQ (referenceDecipher (file), bytesOf (c.text, (int) padding, (int) padding)) << c.text;
    }

    // The same size rule as a plain number, apart from the formula above: 16 bytes of text and 8
    // of padding.
    kswStats::saveQueue ({ "abcdefghijkl" });
    EXPECT_EQ (kswStats::queueFile().getSize(), 24);
}

TEST_F (QueueFile, ReadsFilesOfTheIndependentBlowfish)
{
    // The text has 23 bytes, so a single byte of 1 fills the third block.
    referenceEncipher (bytesOf ("[\"plugin_launched\", 42]", 1, 1), kswStats::queueFile());

    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (parseArray ("[\"plugin_launched\", 42]")));
}

TEST_F (QueueFile, OddFilesLoadAsTheFormatSays)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock plain; // enciphered with the queue key unless written plain
        bool writePlain;
        const char* expected;
    };

    // The enciphered cases are all whole blocks, so only their contents are odd. The text ending
    // in spaces is 12 + 4 = 16 bytes, and its last byte, a space, is 32 and so no padding count.
    // The 13-byte array is not a whole number of blocks, which marks it as plain text.
    const Case cases[] = {
        { "0-byte file", {}, true, "[]" },
        { "object instead of array", bytesOf ("{\"a\": 1}", 8, 8), false, "[]" },
        { "last byte above 8 keeps every byte", bytesOf ("[1, 22, 333]    "), false, "[1, 22, 333]" },
        { "last byte 0 keeps every byte", bytesOf ("[7]", 0, 5), false, "[7]" },
        { "13-byte plain array is not deciphered", bytesOf ("[1, 2, 3, 45]"), true, "[1, 2, 3, 45]" },
        { "deciphers to nothing", bytesOf ("", 8, 8), false, "[]" },
    };

    for (const auto& c : cases)
    {
        if (c.writePlain)
            writeQueueFile (c.plain);
        else
            referenceEncipher (c.plain, kswStats::queueFile());

        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (parseArray (c.expected))) << c.what;
    }
}

TEST_F (QueueFile, EmptyQueueDeletesTheFile)
{
    kswStats::saveQueue (records (0, 2));
    // Without this check the test would also pass if the first save had written nothing.
    ASSERT_TRUE (kswStats::queueFile().existsAsFile());

    kswStats::saveQueue ({});

    EXPECT_FALSE (kswStats::queueFile().exists());
    EXPECT_TRUE (kswStats::loadQueue().isEmpty());
}

TEST_F (QueueFile, FileUnderAnotherKeyLoadsEmptyAndIsReplacedByTheNextSave)
{
    const juce::BlowFish otherKey ("another key of 24 bytes!", 24);
    auto bytes = bytesOf ("[1, 2, 3]");
    // This overload pads the bytes itself, so the file has a valid length of 16 bytes and only its
    // key is wrong.
    otherKey.encrypt (bytes);
    writeQueueFile (bytes);

    EXPECT_TRUE (kswStats::loadQueue().isEmpty());

    kswStats::saveQueue (records (5, 1));
    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (5, 1)));
}

TEST_F (QueueFile, DamagedFilesLoadEmptyOrReadableNeverCrash)
{
    const auto queue = records (0, 3);
    const auto goodText = juce::JSON::toString (juce::var (queue), true);
    const auto expected = jsonTexts (queue);
    // The fixed seed makes each run build the same files, so the case number in a failure message
    // is enough to find the file again.
    juce::Random random (20261212);

    auto randomBytes = [&random] (int size) {
        juce::MemoryBlock bytes ((size_t) size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    };

    auto paddedText = [&] (const juce::String& text) {
        const auto padding = 8 - (int) text.getNumBytesAsUTF8() % 8;
        return bytesOf (text, padding, padding);
    };

    // Made by hand from the JSON text and the real cipher, so the cases below can change the text
    // or padding before enciphering.
    const auto goodFile = encipherBlocks (paddedText (goodText), kswStats::cipher());
    const juce::StringArray nonArrays { "{\"events\": []}", "42", "\"text\"", "null", "true", "{}" };

    // The six kinds of file take turns, so each comes up at least 1666 times.
    for (int i = 0; i < 10000; ++i)
    {
        juce::MemoryBlock file;
        bool mustBeEmpty = false, cutShort = false;

        switch (i % 6)
        {
            case 0:
                file = randomBytes (random.nextInt (200));
                break;
            case 1:
                file = goodFile;
                // nextInt excludes its limit, so at least one byte is always missing, and the file
                // may even be empty.
                file.setSize ((size_t) random.nextInt ((int) goodFile.getSize()));
                cutShort = true;
                break;
            case 2:
            {
                const auto key = randomBytes (24);
                file = encipherBlocks (paddedText (goodText), juce::BlowFish (key.getData(), 24));
                mustBeEmpty = true;
                break;
            }
            case 3:
                // Valid JSON under the right key, but not an array, so it must load as an empty
                // queue.
                file = encipherBlocks (paddedText (nonArrays[random.nextInt (nonArrays.size())]), kswStats::cipher());
                mustBeEmpty = true;
                break;
            case 4:
            {
                auto size = 1 + random.nextInt (120);
                // Sizes that are multiples of 8 get one more byte, so the file is never a whole
                // number of blocks: 16 becomes 17.
                file = randomBytes (size % 8 == 0 ? size + 1 : size);
                break;
            }
            default:
            {
                auto plain = paddedText (goodText);
                // Sets the last byte to 0 or to 9 to 255, the values that are not a padding count.
                static_cast<juce::uint8*> (plain.getData())[plain.getSize() - 1] = (juce::uint8) (random.nextBool() ? 0 : 9 + random.nextInt (247));
                file = encipherBlocks (plain, kswStats::cipher());
                break;
            }
        }

        writeQueueFile (file);
        const auto loaded = jsonTexts (kswStats::loadQueue());

        // A shortened file must give exactly its whole records. For random bytes and bad padding,
        // both an empty queue and the full one are accepted, but nothing in between.
        if (mustBeEmpty)
            ASSERT_TRUE (loaded.isEmpty()) << "case " << i;
        else if (cutShort)
            ASSERT_EQ (loaded, wholeRecordsBefore (queue, file.getSize())) << "case " << i << ", cut at " << file.getSize();
        else
            ASSERT_TRUE (loaded.isEmpty() || loaded == expected) << "case " << i;
    }
}

// A crash or a full disk leaves a queue file cut short: every record that still deciphers
// whole is kept, and the next save writes them back as a whole queue.
TEST_F (QueueFile, AQueueCutShortKeepsEveryWholeRecord)
{
    auto queue = records (0, 15);
    // A quoted text holding an escaped quote and unpaired braces. A reader that finds the ends of
    // records by counting braces alone would go wrong here.
    queue.set (7, juce::JSON::parse (R"({"event": "quotes \" and } braces {", "n": 7})"));
    kswStats::saveQueue (queue);
    juce::MemoryBlock whole;
    ASSERT_TRUE (kswStats::queueFile().loadFileAsData (whole));

    // The cuts fall inside and between blocks. Taking 9 bytes off costs the last two blocks, since
    // the first of them is left with 7 bytes. A file of 3 bytes holds no whole block and gives no
    // record.
    for (const auto cut : { whole.getSize() * 2 / 3, whole.getSize() / 3 + 5, whole.getSize() - 9, size_t { 16 }, size_t { 3 } })
    {
        writeQueueFile (juce::MemoryBlock (whole.getData(), cut));
        const auto expected = wholeRecordsBefore (queue, cut);

        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), expected) << "cut at " << cut << " of " << whole.getSize();

        kswStats::saveQueue (kswStats::loadQueue());
        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), expected) << "saved again after a cut at " << cut;
    }

    // A fixed lower limit that doesn't depend on wholeRecordsBefore, so an error in that helper
    // can't hide lost records.
    writeQueueFile (juce::MemoryBlock (whole.getData(), whole.getSize() * 2 / 3));
    EXPECT_GE (kswStats::loadQueue().size(), 9) << "two thirds of the file hold at least nine whole records";
}

// Run only as a child of TwoProcessesWritingKeepAReadableFile: rewrites the shared queue many times.
TEST (QueueWriterChild, DISABLED_RewritesTheQueue)
{
    const auto first = juce::SystemStats::getEnvironmentVariable ("COPLAN_WRITER_FIRST", "0").getIntValue();

    for (int i = 0; i < 300; ++i)
        kswStats::saveQueue (records (first, 50));
}

TEST_F (QueueFile, TwoProcessesWritingKeepAReadableFile)
{
    const auto writerA = jsonTexts (records (1000, 50));
    const auto writerB = jsonTexts (records (2000, 50));
    // Gives the file valid contents before the writers start, so even the first read in the loop
    // must find a whole queue.
    kswStats::saveQueue (records (1000, 50));

    setEnv ("COPLAN_TEST_SHARED_HOME", home().getFullPathName());
    juce::OwnedArray<juce::ChildProcess> writers;

    for (auto first : { 1000, 2000 })
    {
        // A child takes its copy of the environment when it starts, so this must be set before
        // each start and can be changed for the next.
        setEnv ("COPLAN_WRITER_FIRST", juce::String (first));
        auto* writer = writers.add (new juce::ChildProcess());
        // The last argument, 0, captures no output. Nobody reads it here, and a full pipe would
        // otherwise block the writer.
        ASSERT_TRUE (writer->start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                        "--gtest_also_run_disabled_tests",
                                                        "--gtest_filter=QueueWriterChild.DISABLED_RewritesTheQueue" },
                                    0));
    }

    unsetEnv ("COPLAN_TEST_SHARED_HOME");
    unsetEnv ("COPLAN_WRITER_FIRST");

    int reads = 0;

    while (writers[0]->isRunning() || writers[1]->isRunning())
    {
        const auto loaded = jsonTexts (kswStats::loadQueue());
        // Each read must give all 50 records of one writer. A mix, a part or an empty queue means
        // that a half-written file was seen.
        ASSERT_TRUE (loaded == writerA || loaded == writerB) << "read " << reads << " saw " << loaded.size() << " records";
        ++reads;
    }

    for (auto* writer : writers)
        EXPECT_EQ (writer->getExitCode(), 0u);

    const auto last = jsonTexts (kswStats::loadQueue());
    EXPECT_TRUE (last == writerA || last == writerB);
}
