#include "ConsentTestSupport.h"
#include "Pictures.h"

#include "gui/Theme.h"

#include <gtest/gtest.h>

// Renders the window with the notice up and checks its look at known points. With
// COPPER_LANTERN_PICTURES set to a folder, the picture is written there as PNG
// (the README shows the one in docs/).

using namespace consentTest;

using pictureTest::countNear;
using pictureTest::near;
using pictureTest::save;

TEST_F (ConsentTest, NoticeOverTheWindow)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    statsTest::setEnv ("KSW_FORCE_CONSENT", "");
    Window window;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    const auto image = window.editor->createComponentSnapshot (window.editor->getLocalBounds(), true, 1.0f);
    save (image, "editor-consent.png");

    // The window shows through darkly beside the card: mostly ink, with a trace of the background.
    const auto dimmed = image.getPixelAt (20, 240);
    EXPECT_TRUE (near (dimmed, gui::ksw::ink.interpolatedWith (gui::ksw::ink2, 0.15f), 3)) << dimmed.toDisplayString (false);

    // The card: accent outline, nearly ink inside.
    for (const auto& edge : { juce::Point<int> (60, 140), juce::Point<int> (579, 140), juce::Point<int> (300, 52), juce::Point<int> (300, 227) })
        EXPECT_EQ (image.getPixelAt (edge.x, edge.y), gui::ksw::accent) << edge.toString();
    EXPECT_TRUE (near (image.getPixelAt (70, 220), gui::ksw::ink, 2));

    // Title and notice text in bone; the text stays above the button row.
    EXPECT_GT (countNear (image, { 76, 66, 200, 16 }, gui::ksw::bone, 30), 60);
    EXPECT_GT (countNear (image, { 76, 88, 488, 90 }, gui::ksw::bone, 30), 1500);
    EXPECT_EQ (countNear (image, { 164, 186, 150, 30 }, gui::ksw::bone, 30), 0);

    // OK filled in the accent colour, OPT OUT outlined only, the link in accent text.
    EXPECT_EQ (image.getPixelAt (480, 194), gui::ksw::accent);
    EXPECT_TRUE (near (image.getPixelAt (382, 194), gui::ksw::ink, 2));
    EXPECT_GT (countNear (image, { 76, 192, 128, 22 }, gui::ksw::accent, 30), 40);
}
