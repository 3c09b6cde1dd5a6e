#include "StatsTestSupport.h"

using namespace statsTest;

// Run only as a child, from a copy of this program named like JUCE's LV2 manifest generator,
// which opens the editor (and so records "plugin_launched") while the plug-in is being built.
TEST (ManifestGeneratorChild, DISABLED_RecordsAndStoresNothing)
{
    EXPECT_TRUE (kswStats::isManifestGeneration());

    kswStats::send ("plugin_launched");
    kswStats::send ("opt_out");
    pumpFor (100);

    EXPECT_FALSE (home().getChildFile ("Kestrel Works").exists());
}

TEST (ManifestGeneration, AnyOtherProgramIsNotTheGenerator)
{
    EXPECT_FALSE (kswStats::isManifestGeneration());
}

TEST (ManifestGeneration, ABuildRecordsAndStoresNothing)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto generator = folder.getFile().getChildFile ("juce_lv2_helper");
    ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).copyFileTo (generator));
    generator.setExecutePermission (true);

    int status = -1;
    const auto output = run ({ generator.getFullPathName(), "--gtest_also_run_disabled_tests",
                               "--gtest_filter=ManifestGeneratorChild.DISABLED_RecordsAndStoresNothing" },
                             &status);
    folder.getFile().deleteRecursively();

    EXPECT_EQ (status, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
