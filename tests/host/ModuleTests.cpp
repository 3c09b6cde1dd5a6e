// The built VST3 and LV2 modules loaded by the headless host as a DAW loads them:
// parameters, bypass, and the saved state blob.
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using hostrun::Module;

namespace
{
const char* const pluginUri = COPPER_LANTERN_LV2_URI;

struct ListedParameter
{
    int index = -1;
    juce::String name, id, defaultText, valueText;
};

struct Listing
{
    juce::StringPairArray fields;
    std::vector<ListedParameter> parameters;
};

juce::String quotedPart (const juce::String& field)
{
    return field.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
}

Listing list (Module module, const juce::StringArray& extraArguments = {})
{
    juce::StringArray arguments { "list", hostrun::bundle (module) };
    arguments.addArray (extraArguments);
    const auto result = hostrun::run (arguments);
    EXPECT_EQ (result.exitCode, 0) << result.output;

    Listing listing;

    for (const auto& line : juce::StringArray::fromLines (result.output))
    {
        if (line.startsWith ("param "))
        {
            auto parts = juce::StringArray::fromTokens (line, "|", {});
            parts.trim();

            if (parts.size() != 6)
            {
                ADD_FAILURE() << "unexpected line " << line;
                continue;
            }

            listing.parameters.push_back ({ parts[0].fromFirstOccurrenceOf ("param ", false, false).getIntValue(),
                                            parts[1], parts[2].fromFirstOccurrenceOf ("id ", false, false),
                                            quotedPart (parts[3]), quotedPart (parts[4]) });
        }
        else if (line.contains (": "))
        {
            listing.fields.set (line.upToFirstOccurrenceOf (": ", false, false), line.fromFirstOccurrenceOf (": ", false, false));
        }
    }

    return listing;
}

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
};

// Host order, names and default texts. The attack default 2.39 is between steps
// and reads as "2.4"; its exact value is checked in the state blob.
const ExpectedParameter expectedParameters[] {
    { "bypass", "Bypass", "Off" },
    { "in_level", "In Level", "0.0" },
    { "voice", "Voice", "PICK" },
    { "bite", "Bite", "0" },
    { "attack", "Attack", "2.4" },
    { "tone", "Tone", "0.0" },
    { "level", "Out Level", "0.0" },
};

juce::String vst3ParameterId (const char* id)
{
    return juce::String (juce::String (id).hashCode() & 0x7fffffff);
}

/** The state blob's fields, decoded here independently of the plug-in. */
struct Blob
{
    std::int32_t version = 0;
    float inLevel = 0;
    std::int32_t voice = 0;
    float bite = 0, attack = 0, tone = 0, level = 0;
    std::uint8_t bypass = 0;

    static Blob decode (const juce::MemoryBlock& bytes)
    {
        Blob b;
        EXPECT_EQ (bytes.getSize(), 29u);

        if (bytes.getSize() != 29u)
            return b;

        const auto* p = static_cast<const char*> (bytes.getData());
        std::memcpy (&b.version, p + 0, 4);
        std::memcpy (&b.inLevel, p + 4, 4);
        std::memcpy (&b.voice, p + 8, 4);
        std::memcpy (&b.bite, p + 12, 4);
        std::memcpy (&b.attack, p + 16, 4);
        std::memcpy (&b.tone, p + 20, 4);
        std::memcpy (&b.level, p + 24, 4);
        b.bypass = static_cast<std::uint8_t> (p[28]);
        return b;
    }

    juce::MemoryBlock encode() const
    {
        juce::MemoryBlock bytes (29, true);
        auto* p = static_cast<char*> (bytes.getData());
        std::memcpy (p + 0, &version, 4);
        std::memcpy (p + 4, &inLevel, 4);
        std::memcpy (p + 8, &voice, 4);
        std::memcpy (p + 12, &bite, 4);
        std::memcpy (p + 16, &attack, 4);
        std::memcpy (p + 20, &tone, 4);
        std::memcpy (p + 24, &level, 4);
        p[28] = static_cast<char> (bypass);
        return bytes;
    }
};

void expectBlob (const Blob& actual, const Blob& expected, const juce::String& context)
{
    SCOPED_TRACE (context.toStdString());
    EXPECT_EQ (actual.version, expected.version);
    EXPECT_FLOAT_EQ (actual.inLevel, expected.inLevel);
    EXPECT_EQ (actual.voice, expected.voice);
    EXPECT_FLOAT_EQ (actual.bite, expected.bite);
    EXPECT_FLOAT_EQ (actual.attack, expected.attack);
    EXPECT_FLOAT_EQ (actual.tone, expected.tone);
    EXPECT_FLOAT_EQ (actual.level, expected.level);
    EXPECT_EQ (actual.bypass, expected.bypass);
}

std::string hex (const juce::MemoryBlock& bytes)
{
    return juce::String::toHexString (bytes.getData(), (int) bytes.getSize()).toStdString();
}

const Blob defaultBlob { 1, 0.0f, 1, 0.0f, 2.39f, 0.0f, 0.0f, 0 };

class BothModules : public testing::TestWithParam<Module>
{
};

INSTANTIATE_TEST_SUITE_P (Host, BothModules, testing::Values (Module::vst3, Module::lv2),
                          [] (const auto& info) { return std::string (hostrun::name (info.param)); });
} // namespace

TEST_P (BothModules, IdentifiesTheProductWithZeroLatencyAndTail)
{
    const auto listing = list (GetParam());

    EXPECT_EQ (listing.fields["name"], "Copper Lantern");
    EXPECT_EQ (listing.fields["format"], hostrun::name (GetParam()));
    EXPECT_EQ (listing.fields["maker"], "Kestrel Works");
    EXPECT_EQ (listing.fields["latency"], "0");
    EXPECT_EQ (listing.fields["tail"], "0");

    // The framework's LV2 host reads no version; the VST3 class info carries it.
    if (GetParam() == Module::vst3)
        EXPECT_EQ (listing.fields["version"], COPPER_LANTERN_VERSION);
    else
        EXPECT_EQ (listing.fields["identifier"], pluginUri);
}

TEST (HostVst3, ListsTheSevenParametersInOrderWithOneBypass)
{
    const auto listing = list (Module::vst3);

    // Seven and not eight: without the processor's own bypass parameter the
    // framework's wrapper would add a second one.
    ASSERT_EQ (listing.parameters.size(), std::size (expectedParameters));

    for (size_t i = 0; i < listing.parameters.size(); ++i)
    {
        const auto& actual = listing.parameters[i];
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (actual.index, (int) i);
        EXPECT_EQ (actual.name, expected.name);
        EXPECT_EQ (actual.id, vst3ParameterId (expected.id));
        EXPECT_EQ (actual.defaultText, expected.defaultText);
        EXPECT_EQ (actual.valueText, expected.defaultText);
    }

    EXPECT_EQ (listing.fields["bypass"], "0 Bypass");
}

TEST (HostLv2, ListsTheSevenParametersWithTheEnablePortAsTheHostBypass)
{
    const auto listing = list (Module::lv2);
    const auto parameterPrefix = juce::String ("des:") + pluginUri + ":";

    // LV2 parameters are an unordered set; their declared order is checked in the
    // Turtle files. Besides the seven, the host sees the designated enable port,
    // which is its bypass switch.
    ASSERT_EQ (listing.parameters.size(), std::size (expectedParameters) + 1);

    int hostBypassIndex = -1;

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto found = std::find_if (listing.parameters.begin(), listing.parameters.end(),
                                         [&] (const ListedParameter& p) { return p.id == parameterPrefix + expected.id; });
        ASSERT_NE (found, listing.parameters.end());
        EXPECT_EQ (found->name, expected.name);

        // The LV2 host prints numbers without the step's decimals.
        const juce::String expectedText (expected.defaultText);

        if (expectedText.containsOnly ("0123456789.-"))
            EXPECT_FLOAT_EQ (found->defaultText.getFloatValue(), expectedText.getFloatValue());
        else
            EXPECT_EQ (found->defaultText, expectedText);

        EXPECT_EQ (found->valueText, found->defaultText);
    }

    for (const auto& p : listing.parameters)
        if (! p.id.startsWith (parameterPrefix))
            hostBypassIndex = p.index;

    EXPECT_EQ (listing.fields["bypass"].getIntValue(), hostBypassIndex);
}

TEST_P (BothModules, FreshInstanceSavesTheDefaults)
{
    expectBlob (Blob::decode (hostrun::saveState (GetParam(), {})), defaultBlob, hostrun::name (GetParam()));
}

namespace
{
struct ValueSet
{
    const char* label;
    juce::StringArray settings;
    Blob expected;
};

const ValueSet valueSets[] {
    { "levels and fingers", { "--set", "In Level=-3.5", "--set", "Voice=FINGERS", "--set", "Out Level=6.2" }, { 1, -3.5f, 2, 0.0f, 2.39f, 0.0f, 6.2f, 0 } },
    { "everything moved", { "--set", "Voice=OFF", "--set", "Bite=73", "--set", "Attack=5.5", "--set", "Tone=-4.4", "--set", "In Level=12" }, { 1, 12.0f, 0, 73.0f, 5.5f, -4.4f, 0.0f, 0 } },
    { "range limits", { "--set", "In Level=-24", "--set", "Bite=100", "--set", "Attack=0", "--set", "Tone=6", "--set", "Out Level=24" }, { 1, -24.0f, 1, 100.0f, 0.0f, 6.0f, 24.0f, 0 } },
    { "typed beyond the range", { "--set", "In Level=40", "--set", "Tone=-9" }, { 1, 24.0f, 1, 0.0f, 2.39f, -6.0f, 0.0f, 0 } },
    { "host bypass", { "--bypass", "on", "--set", "Voice=PICK", "--set", "Bite=50" }, { 1, 0.0f, 1, 50.0f, 2.39f, 0.0f, 0.0f, 1 } },
};
} // namespace

TEST (HostState, BothModulesSaveIdenticalBlobsForIdenticalValues)
{
    for (const auto& set : valueSets)
    {
        SCOPED_TRACE (set.label);
        const auto vst3 = hostrun::saveState (Module::vst3, set.settings);
        const auto lv2 = hostrun::saveState (Module::lv2, set.settings);

        EXPECT_EQ (hex (vst3), hex (lv2));
        expectBlob (Blob::decode (vst3), set.expected, "VST3");
        expectBlob (Blob::decode (lv2), set.expected, "LV2");
    }
}

TEST (HostState, ABlobSavedByOneModuleRestoresInBoth)
{
    const auto source = hostrun::saveState (Module::vst3, valueSets[1].settings);
    const auto blobFile = hostrun::scratch ("restore").getChildFile ("from-vst3.bin");
    ASSERT_TRUE (blobFile.replaceWithData (source.getData(), source.getSize()));

    for (const auto module : { Module::vst3, Module::lv2 })
        EXPECT_EQ (hex (hostrun::saveState (module, { "--restore", blobFile.getFullPathName() })), hex (source)) << hostrun::name (module);
}

TEST_P (BothModules, RestoresAHandWrittenBlobIntoTheParameters)
{
    // Written here byte by byte: fingers, bite 20 %, attack 1.5, tone +2.5, levels -6 / +3,
    // bypass off (LV2 drives bypass from its enable port, so a restored "on" would
    // not survive the next block there).
    const Blob written { 1, -6.0f, 2, 20.0f, 1.5f, 2.5f, 3.0f, 0 };
    const auto bytes = written.encode();
    const auto blobFile = hostrun::scratch ("restore").getChildFile ("hand-written.bin");
    ASSERT_TRUE (blobFile.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto restored = hostrun::saveState (GetParam(), { "--restore", blobFile.getFullPathName() });
    expectBlob (Blob::decode (restored), written, hostrun::name (GetParam()));

    // The host's own view follows: the voice reads FINGERS, the input level -6.
    const auto shown = list (GetParam(), { "--restore", blobFile.getFullPathName() });
    const auto named = [&shown] (const char* name) {
        const auto found = std::find_if (shown.parameters.begin(), shown.parameters.end(),
                                         [name] (const ListedParameter& p) { return p.name == name; });
        return found != shown.parameters.end() ? found->valueText : juce::String ("(missing)");
    };

    EXPECT_EQ (named ("Voice"), "FINGERS");
    EXPECT_FLOAT_EQ (named ("In Level").getFloatValue(), -6.0f);
    EXPECT_FLOAT_EQ (named ("Tone").getFloatValue(), 2.5f);
}

namespace
{
/** A text a host passes on as the user typed it, into an instance restored to a known voice. */
struct VoiceText
{
    const char* text;
    std::int32_t from, to; // OFF 0, PICK 1, FINGERS 2
    std::vector<Module> modules;
};

// The VST3 module reads the text itself: a name in any case selects its voice, a text naming none
// leaves the voice as it was. An LV2 host never hands the module a text: it matches the text with
// the voice names in the module's Turtle file and sends the number found there, so the LV2 rows
// are the names the module publishes.
const VoiceText voiceTexts[] {
    { "PICK", 2, 1, { Module::vst3, Module::lv2 } },
    { "OFF", 2, 0, { Module::vst3, Module::lv2 } },
    { "FINGERS", 0, 2, { Module::vst3, Module::lv2 } },
    { "pick", 2, 1, { Module::vst3 } },
    { "Fingers", 0, 2, { Module::vst3 } },
    { "off", 1, 0, { Module::vst3 } },
    { "PIK", 2, 2, { Module::vst3 } },
    { "slap", 1, 1, { Module::vst3 } },
    { "", 2, 2, { Module::vst3 } },
};
} // namespace

TEST (HostVoice, ATextNamingNoVoiceLeavesTheVoiceAsItIs)
{
    for (const auto& row : voiceTexts)
        for (const auto module : row.modules)
        {
            const auto context = juce::String (hostrun::name (module)) + ": " + juce::String (row.text).quoted() + " from voice "
                                 + juce::String (row.from);
            SCOPED_TRACE (context.toStdString());
            auto start = defaultBlob;
            start.voice = row.from;
            const auto bytes = start.encode();
            const auto blobFile = hostrun::scratch ("voice-text").getChildFile ("start.bin");
            ASSERT_TRUE (blobFile.replaceWithData (bytes.getData(), bytes.getSize()));

            const auto saved = hostrun::saveState (module, { "--restore", blobFile.getFullPathName(), "--set", juce::String ("Voice=") + row.text });
            EXPECT_EQ (Blob::decode (saved).voice, row.to);
        }
}

TEST_P (BothModules, HostBypassSwitchesTheBypassParameterAtTheNextBlock)
{
    const auto bypassedBlob = hostrun::saveState (GetParam(), { "--bypass", "on" });
    EXPECT_EQ (Blob::decode (bypassedBlob).bypass, 1);

    // From a restored "bypass on" state, the host's switch turned off wins.
    auto on = defaultBlob;
    on.bypass = 1;
    const auto bytes = on.encode();
    const auto blobFile = hostrun::scratch ("bypass").getChildFile ("on.bin");
    ASSERT_TRUE (blobFile.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto released = hostrun::saveState (GetParam(), { "--restore", blobFile.getFullPathName(), "--bypass", "off" });
    EXPECT_EQ (Blob::decode (released).bypass, 0);
}
