// The LV2 module's identity: its exported descriptors and the Turtle files the
// build wrote into the bundle, read as an LV2 host reads them.
#include "ModuleFiles.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <vector>

namespace
{
const std::string site = COPPER_LANTERN_SITE;
const std::string uri = site + "/lv2/copper-lantern";
const std::string description =
    "Pick or fingers tone, measured from real matched captures: voice a fingers-played bass DI as pick, "
    "or a pick-played DI as fingers";

void* lv2Module()
{
    static void* const handle = dlopen (identity::lv2Library().c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

/** The Turtle statement about a subject: from "<subject>" up to the closing " ." line. */
/** The version's numbers ("1.1.0" gives 1, 1, 0): the framework states the second and third as
    the LV2 minor and micro versions. */
std::vector<std::string> versionNumbers()
{
    std::vector<std::string> numbers;
    std::istringstream version (COPPER_LANTERN_VERSION);
    for (std::string number; std::getline (version, number, '.');)
        numbers.push_back (number);
    return numbers;
}

std::string statementAbout (const std::string& turtle, const std::string& subject)
{
    const auto start = turtle.find ("\n" + subject + "\n");
    if (start == std::string::npos)
        return {};
    const auto end = turtle.find (" .\n", start);
    return turtle.substr (start, end == std::string::npos ? std::string::npos : end - start);
}

bool contains (const std::string& text, const std::string& what) { return text.find (what) != std::string::npos; }
} // namespace

TEST (Lv2Module, DescriptorsAnswerIndexZeroOnly)
{
    ASSERT_NE (lv2Module(), nullptr) << dlerror();
    auto* pluginDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (lv2Module(), "lv2_descriptor"));
    auto* uiDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (lv2Module(), "lv2ui_descriptor"));
    ASSERT_NE (pluginDescriptor, nullptr);
    ASSERT_NE (uiDescriptor, nullptr);

    ASSERT_NE (pluginDescriptor (0), nullptr);
    EXPECT_EQ (std::string (pluginDescriptor (0)->URI), uri);
    EXPECT_EQ (pluginDescriptor (1), nullptr);

    ASSERT_NE (uiDescriptor (0), nullptr);
    EXPECT_EQ (std::string (uiDescriptor (0)->URI), uri + ":UI");
    EXPECT_EQ (uiDescriptor (1), nullptr);
}

TEST (Lv2Module, ManifestNamesThePluginTheX11UiAndExactlyOnePreset)
{
    const auto manifest = identity::readFile (identity::lv2BundleFile ("manifest.ttl"));
    ASSERT_FALSE (manifest.empty());

    EXPECT_TRUE (contains (statementAbout (manifest, "<" + uri + ">"), "a lv2:Plugin ;"));
    const auto ui = statementAbout (manifest, "<" + uri + ":UI>");
    EXPECT_TRUE (contains (ui, "a ui:X11UI ;"));
    // Hosts decide on resizing from the manifest; they do not all read ui.ttl for it.
    EXPECT_TRUE (contains (ui, "lv2:optionalFeature ui:noUserResize ;"));

    EXPECT_EQ (identity::count (manifest, "a pset:Preset"), 1);
    const auto preset = statementAbout (manifest, "<" + uri + ":preset1>");
    EXPECT_TRUE (contains (preset, "a pset:Preset ;"));
    EXPECT_TRUE (contains (preset, "lv2:appliesTo <" + uri + "> ;"));
    EXPECT_TRUE (contains (preset, "rdfs:label \"Default\" ;"));
    EXPECT_TRUE (contains (preset, "<" + uri + ":Program> \"0\"^^xsd:int"));

    // The property the preset stores its program number under is defined for validators.
    const auto program = statementAbout (manifest, "<" + uri + ":Program>");
    EXPECT_TRUE (contains (program, "a rdf:Property ;"));
    EXPECT_TRUE (contains (program, "rdfs:label \"Program\" ;"));
}

TEST (Lv2Module, DspFileDescribesTheProduct)
{
    const auto dsp = identity::readFile (identity::lv2BundleFile ("dsp.ttl"));
    const auto plugin = statementAbout (dsp, "<" + uri + ">");
    ASSERT_FALSE (plugin.empty());

    const std::string expectedLines[] {
        "ui:ui <" + uri + ":UI> ;",
        "a lv2:Plugin , doap:Project ;",
        "doap:name \"Copper Lantern\" ;",
        "doap:description \"" + description + "\" ;",
        "lv2:minorVersion " + versionNumbers().at (1) + " ;",
        "lv2:microVersion " + versionNumbers().at (2) + " ;",
        "foaf:name \"Kestrel Works\" ;",
        "foaf:homepage <" + site + "> ;",
        "doap:revision \"" COPPER_LANTERN_VERSION "\" ;",
    };

    for (const auto& line : expectedLines)
        EXPECT_TRUE (contains (plugin, line)) << line;

    // The maker has no e-mail address; an empty "<>" would name the dsp.ttl file itself.
    EXPECT_FALSE (contains (plugin, "foaf:mbox"));

    // The processor takes no MIDI, so the event input lists none.
    EXPECT_FALSE (contains (dsp, "midi:MidiEvent"));
}

TEST (Lv2Module, DspFileDeclaresTheSevenParametersInHostOrder)
{
    const auto dsp = identity::readFile (identity::lv2BundleFile ("dsp.ttl"));
    const char* const ids[] { "bypass", "in_level", "voice", "bite", "attack", "tone", "level" };

    size_t previous = 0;
    for (const auto* id : ids)
    {
        const auto at = dsp.find ("\nplug:" + std::string (id) + "\n\ta lv2:Parameter");
        ASSERT_NE (at, std::string::npos) << id;
        EXPECT_GT (at, previous) << id;
        previous = at;
    }

    EXPECT_EQ (identity::count (dsp, "a lv2:Parameter"), 7);
}

TEST (Lv2Module, VoiceScalePointsCarryPlainValues)
{
    // LV2 hosts read scale points in the parameter's own units (0 .. 2).
    const auto voice = statementAbout (identity::readFile (identity::lv2BundleFile ("dsp.ttl")), "plug:voice");
    ASSERT_FALSE (voice.empty());

    const char* const labels[] { "OFF", "PICK", "FINGERS" };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (contains (voice, "rdfs:label \"" + std::string (labels[i]) + "\" ;\n\t\trdf:value " + std::to_string (i) + " ;"))
            << labels[i];
}

TEST (Lv2Module, UiFileOffersNoUserResizeAsAFeatureAndOptionsAsExtensionData)
{
    const auto ui = statementAbout (identity::readFile (identity::lv2BundleFile ("ui.ttl")), "<" + uri + ":UI>");
    ASSERT_FALSE (ui.empty());

    const auto listed = [&ui] (const std::string& predicate) {
        const auto from = ui.find (predicate);
        return from == std::string::npos ? std::string() : ui.substr (from, ui.find (" ;", from) - from);
    };

    EXPECT_TRUE (contains (listed ("lv2:optionalFeature"), "ui:noUserResize"));
    // A feature is not extension data, and the options interface is extension data, not a feature.
    EXPECT_FALSE (contains (listed ("lv2:extensionData"), "ui:noUserResize"));
    EXPECT_TRUE (contains (listed ("lv2:extensionData"), "opts:interface"));
    EXPECT_FALSE (contains (listed ("lv2:optionalFeature"), "opts:interface"));
}
