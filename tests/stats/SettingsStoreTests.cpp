#include "StatsTestSupport.h"

#include "stats/SettingsStore.h"

using namespace statsTest;

namespace
{
juce::File settingsFile()
{
    return home().getChildFile ("Kestrel Works/Deep Ledger/Deep Ledger.settings");
}

void writeSettings (const juce::String& text)
{
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText (text);
}

juce::String settingsXml (const juce::String& name, const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"" + name + "\" val=\"" + value + "\"/>\n</PROPERTIES>\n";
}

juce::String queuedInstallId()
{
    return kswStats::loadQueue().getLast()["install_id"].toString();
}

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
    home().getChildFile ("Kestrel Works").deleteRecursively();

    kswStats::send ("plugin_launched");
    const auto id = queuedInstallId();

    EXPECT_TRUE (hasVersion4Layout (id)) << id;
    EXPECT_EQ (juce::PropertiesFile (kswStats::settingsOptions()).getValue ("installId"), id);

    kswStats::send ("link_click", { { "target", "kofi" } });
    EXPECT_EQ (queuedInstallId(), id);
}

TEST_F (SettingsStore, StoredInstallIdIsKeptWhateverItsFormAndAnEmptyOneIsReplaced)
{
    kswStats::writeSetting ("installId", "not-a-uuid");
    kswStats::send ("plugin_launched");
    EXPECT_EQ (queuedInstallId(), "not-a-uuid");

    kswStats::writeSetting ("installId", "");
    kswStats::send ("plugin_launched");
    EXPECT_TRUE (hasVersion4Layout (queuedInstallId())) << queuedInstallId();
    EXPECT_EQ (kswStats::readSetting ("installId"), queuedInstallId());
}
