/*
 * Tests where the settings are kept, how values are read, and what survives damage to the file.
 * The tests write raw text to disk and then read it in one of two ways. A new PropertiesFile shows
 * what the framework makes of the file, which for a damaged one is nothing. The kswStats functions
 * must still find the keys that are whole. Sending an event shows the effect of the settings, as
 * the queued record carries the install id and a refusal to share leaves no queue file.
 */
#include "StatsTestSupport.h"

#include "stats/Consent.h"
#include "stats/SettingsStore.h"

using namespace statsTest;

namespace
{
// The path is spelled out rather than asked of kswStats, so a change of place there makes the
// first test fail.
juce::File settingsFile()
{
    return home().getChildFile ("Kestrel Works/Deep Ledger/Deep Ledger.settings");
}

void writeSettings (const juce::String& text)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText (text);
}

// Name and value go in unescaped, so they must not hold quotes, ampersands or angle brackets.
juce::String settingsXml (const juce::String& name, const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
}

juce::String queuedInstallId()
{
    return kswStats::loadQueue().getLast()["install_id"].toString();
}

// Checks a lower-case UUID: dashes at 8, 13, 18 and 23, hex digits elsewhere, the version 4 at
// index 14 and the variant at index 19. In 5f0c3b2a-9d1e-4c7b-8a6f-2e4d1c0b9a87 those two are the
// 4 of 4c7b and the 8 of 8a6f.
bool hasVersion4Layout (const juce::String& id)
{
    if (id.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = id[i];
        const auto dash = (i == 8 || i == 13 || i == 18 || i == 23);

        if (dash ? c != '-' : ! juce::String ("0123456789abcdef").containsChar (c))
            return false;
    }

    return id[14] == '4' && juce::String ("89ab").containsChar (id[19]);
}

class SettingsStore : public StatsTest
{
};
} // namespace

TEST_F (SettingsStore, LivesInTheDeepLedgerFolderUnderHome)
{
    EXPECT_EQ (kswStats::props().getFile(), settingsFile());
}

TEST_F (SettingsStore, DamagedFilesReadAsAnEmptyStore)
{
    juce::Random random (7);
    juce::MemoryBlock noise (300);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // Dropping 30 characters cuts inside the key's own name and leaves name="installI. The OTHER
    // case is well-formed XML, but its root element is not the expected one.
    const juce::String cases[] = {
        "",
        noise.toBase64Encoding(),
        settingsXml ("installId", "kept").dropLastCharacters (30),
        "<OTHER><VALUE name=\"installId\" val=\"x\"/></OTHER>",
        "<PROPERTIES><VALUE name=\"installId\" val=\"unterminated",
        juce::String::createStringFromData (noise.getData(), (int) noise.getSize()),
    };

    for (const auto& text : cases)
    {
        writeSettings (text);
        juce::PropertiesFile store (kswStats::settingsOptions());

        EXPECT_TRUE (store.getAllProperties().size() == 0) << text;
        EXPECT_TRUE (store.getBoolValue ("shareUsageStats", true));
        EXPECT_FALSE (store.containsKey ("privacyNoticeAcknowledged"));
        EXPECT_TRUE (store.getValue ("installId", {}).isEmpty());
    }
}

TEST_F (SettingsStore, SharingReadsStoredNumbersAndIgnoresOtherLetterCases)
{
    // The value is read as a number, and anything but 0 means yes. "true" has no digits and counts
    // as 0, so sharing is off. ShareUsageStats is a different key, so the default of true applies.
    const struct
    {
        const char* name;
        const char* value;
        bool sharing;
    } cases[] = {
        { "shareUsageStats", "0", false },
        { "shareUsageStats", "true", false },
        { "shareUsageStats", "2", true },
        { "ShareUsageStats", "0", true },
    };

    for (const auto& c : cases)
    {
        writeSettings (settingsXml (c.name, c.value));
        juce::PropertiesFile store (kswStats::settingsOptions());

        EXPECT_EQ (store.getBoolValue ("shareUsageStats", true), c.sharing) << c.name << "=" << c.value;
    }
}

TEST_F (SettingsStore, FirstEventCreatesAndSavesAVersion4InstallId)
{
    // Starts without the settings folder, so the first event has to create it as well as the id.
    home().getChildFile ("Kestrel Works").deleteRecursively();

    kswStats::send ("plugin_launched");
    const auto id = queuedInstallId();

    EXPECT_TRUE (hasVersion4Layout (id)) << id;
    // A new PropertiesFile reads from disk, so this shows that the id was saved and not merely
    // held in memory.
    EXPECT_EQ (juce::PropertiesFile (kswStats::settingsOptions()).getValue ("installId"), id);

    kswStats::send ("link_click", { { "target", "kofi" } });
    EXPECT_EQ (queuedInstallId(), id);
}

TEST_F (SettingsStore, StoredInstallIdIsKeptWhateverItsFormAndAnEmptyOneIsReplaced)
{
    kswStats::writeSetting ("installId", "not-a-uuid");
    kswStats::send ("plugin_launched");
    EXPECT_EQ (queuedInstallId(), "not-a-uuid");

    // A key that is present but empty counts as no id, so the next event must make one and store
    // it.
    kswStats::writeSetting ("installId", "");
    kswStats::send ("plugin_launched");
    EXPECT_TRUE (hasVersion4Layout (queuedInstallId())) << queuedInstallId();
    EXPECT_EQ (kswStats::readSetting ("installId"), queuedInstallId());
}

// A settings file cut off by a crash or a full disk, or damaged in the middle, keeps every key
// it still holds whole: a choice that can be read holds, and the notice does not ask again.
// Before a fresh file replaces it, the damaged one is kept aside (the last one only).
TEST_F (SettingsStore, ADamagedFileKeepsTheKeysItStillHoldsAndIsKeptAside)
{
    constexpr auto storedId = "5f0c3b2a-9d1e-4c7b-8a6f-2e4d1c0b9a87";
    const juce::String whole = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                               "  <VALUE name=\"installId\" val=\""
                               + juce::String (storedId)
                               + "\"/>\n"
                                 "  <VALUE name=\"shareUsageStats\" val=\"0\"/>\n"
                                 "  <VALUE name=\"privacyNoticeAcknowledged\" val=\"1\"/>\n"
                                 "  <VALUE name=\"uiSize\" val=\"150\"/>\n"
                                 "</PROPERTIES>\n";
    // Keeps what comes before the first match and drops the match itself. Cutting at 150"/> leaves
    // uiSize with an open quote and no value. The first 0"/> belongs to shareUsageStats, so that
    // cut also loses the two keys after it.
    const auto cutAt = [&] (const char* text) { return whole.upToFirstOccurrenceOf (text, false, false); };

    const struct
    {
        const char* what;
        juce::String text;
        bool choiceRead, uiSizeRead;
    } cases[] = {
        { "cut inside the last key", cutAt ("150\"/>"), true, false },
        { "cut before the closing tag", cutAt ("</PROPERTIES>"), true, true },
        { "cut inside the choice", cutAt ("0\"/>"), false, false },
        { "damaged in the middle", whole.replace ("val=\"1\"/>", "val=\"1"), true, true },
    };

    for (const auto& c : cases)
    {
        // Removes the queue of the previous case, since the check after send goes by whether the
        // file exists.
        kswStats::queueFile().deleteFile();
        writeSettings (c.text);
        // Makes sure that the framework really rejects the text. If it parsed, the case would say
        // nothing about rescuing keys.
        ASSERT_FALSE (juce::PropertiesFile (kswStats::settingsOptions()).isValidFile()) << c.what << " parses";
        // Read before any setting is written, to compare with the copy that the first write must
        // put aside.
        const auto damagedText = settingsFile().loadFileAsString();
        const auto damagedCopy = settingsFile().getSiblingFile ("Deep Ledger.settings.damaged");

        EXPECT_EQ (kswStats::sharingUsage(), ! c.choiceRead) << c.what;
        EXPECT_EQ (kswStats::noticeAnswered(), c.choiceRead) << c.what;
        EXPECT_EQ (kswStats::readSetting ("installId"), storedId) << c.what;
        EXPECT_EQ (kswStats::readSetting ("uiSize"), c.uiSizeRead ? "150" : "") << c.what;

        kswStats::send ("plugin_launched");
        EXPECT_EQ (kswStats::queueFile().exists(), ! c.choiceRead) << c.what << ": a launch is queued only while the choice is unknown";

        // This first write replaces the damaged file. It must carry over the rescued keys together
        // with the new value, not just store uiSize.
        ASSERT_TRUE (kswStats::writeSetting ("uiSize", "200")) << c.what;
        EXPECT_EQ (damagedCopy.loadFileAsString(), damagedText) << c.what;

        juce::PropertiesFile rewritten (kswStats::settingsOptions());
        EXPECT_TRUE (rewritten.isValidFile()) << c.what;
        EXPECT_EQ (rewritten.getValue ("installId"), storedId) << c.what;
        // The default text tells a missing key from an empty one. A choice that could not be read
        // must stay absent and not be written as a made-up answer.
        EXPECT_EQ (rewritten.getValue ("shareUsageStats", "<absent>"), c.choiceRead ? "0" : "<absent>") << c.what;
        EXPECT_EQ (rewritten.getValue ("uiSize"), "200") << c.what;
    }
}

// 14 MB of elements that never close, after a readable choice: read in one pass (looking for
// each element's end through the rest of the file would take hours), the choice kept.
TEST_F (SettingsStore, AHugeDamagedFileKeepsTheChoiceItStillHolds)
{
    constexpr int unclosedElements = 2 * 1000 * 1000;
    // Each "<VALUE " is 7 characters, so two million of them make the 14 MB.
    writeSettings ("<PROPERTIES>\n  <VALUE name=\"shareUsageStats\" val=\"0\"/>\n" + juce::String::repeatedString ("<VALUE ", unclosedElements));

    EXPECT_FALSE (kswStats::sharingUsage());
    // The file has no privacyNoticeAcknowledged key, so a stored choice alone is enough for the
    // notice to count as answered.
    EXPECT_TRUE (kswStats::noticeAnswered());
}
