#include "StatsTestSupport.h"

using namespace statsTest;

// Run only as a child, from a copy of this program named like JUCE's LV2 manifest generator,
// which opens the editor (and so records "plugin_launched") while the plug-in is being built.
TEST (ManifestGeneratorChild, DISABLED_RecordsAndStoresNothing)
{
    EXPECT_TRUE (kswStats::isManifestGeneration());

    kswStats::send ("plugin_launched");
    kswStats::send ("opt_out");
    EXPECT_FALSE (pumpUntil ([] { return home().getChildFile ("Kestrel Works").exists(); }, 100));
}

TEST (ManifestGeneration, AnyOtherProgramIsNotTheGenerator)
{
    EXPECT_FALSE (kswStats::isManifestGeneration());
}

TEST (ManifestGeneration, ABuildRecordsAndStoresNothing)
{
    EXPECT_TRUE (passesAsManifestGenerator ("ManifestGeneratorChild.DISABLED_RecordsAndStoresNothing"));
}
