#include "GuiTestSupport.h"
#include "Pictures.h"
#include "gui/SystemPanel.h"
#include "gui/PluginEditor.h"
#include "gui/Theme.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

// Renders the window as a host would show it and checks the palette at known points.
// With COPPER_LANTERN_PICTURES set to a folder, the three pictures are written there as PNG
// (the README shows the ones in docs/).

namespace
{
/** Creates the processor the way the VST3 module does, so the panel names its format. */
struct LoadedAsVst3
{
    LoadedAsVst3() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3); }
    ~LoadedAsVst3() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

struct PictureFixture : testing::Test
{
    LoadedAsVst3 format;
    CopperLanternAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};
using pictureTest::countNear;
using pictureTest::near;
using pictureTest::save;
} // namespace

TEST_F (PictureFixture, DefaultWindow)
{
    processor.biteParam->setValueNotifyingHost (0.35f);
    const auto image = snapshot();
    save (image, "editor-default.png");

    // Rules under the header and over the footer, across the whole width.
    for (int x : { 0, 200, 639 })
    {
        EXPECT_EQ (image.getPixelAt (x, 57), gui::ksw::rule) << x;
        EXPECT_EQ (image.getPixelAt (x, 246), gui::ksw::rule) << x;
    }

    // The background is ink2 where no dotted motif passes.
    EXPECT_GT (countNear (image, { 0, 60, 640, 30 }, gui::ksw::ink2, 0), 640 * 30 / 2);

    // The title in the accent colour, right of the logo and "presents".
    EXPECT_GT (countNear (image, { 190, 12, 300, 30 }, gui::ksw::accent, 10), 300);
    // The logo in bone at the left of the header.
    EXPECT_GT (countNear (image, { 16, 7, 73, 44 }, gui::ksw::bone, 10), 100);

    // Value arcs: BITE shows an accent arc, IN sits at its centre value with an arc to twelve o'clock.
    EXPECT_GT (countNear (image, { 232, 113, 74, 74 }, gui::ksw::accent, 10), 20);
    EXPECT_GT (countNear (image, { 28, 113, 74, 74 }, gui::ksw::accent, 10), 20);

    // PICK is the one on button of the voice selector.
    EXPECT_EQ (image.getPixelAt (131, 150), gui::ksw::accent);
    EXPECT_NE (image.getPixelAt (131, 118), gui::ksw::accent);
    EXPECT_NE (image.getPixelAt (131, 182), gui::ksw::accent);
}

TEST_F (PictureFixture, DefaultWindowAt2x)
{
    processor.biteParam->setValueNotifyingHost (0.35f);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    save (image, "editor-default-2x.png");
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1280, 560));

    // The palette of the 1x picture at the same places, each layout pixel now two by two.
    for (int x : { 0, 400, 1279 })
        for (int y : { 114, 115, 492, 493 })
            EXPECT_EQ (image.getPixelAt (x, y), gui::ksw::rule) << x << ", " << y;

    EXPECT_GT (countNear (image, { 380, 24, 600, 60 }, gui::ksw::accent, 10), 4 * 300);
    EXPECT_GT (countNear (image, { 32, 14, 146, 88 }, gui::ksw::bone, 10), 4 * 100);
    EXPECT_EQ (image.getPixelAt (262, 300), gui::ksw::accent);
    EXPECT_NE (image.getPixelAt (262, 236), gui::ksw::accent);
}

TEST_F (PictureFixture, SystemPanelOpenWithLiveFigures)
{
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.hostBlockSize = 256;
    processor.cpuLoad = 0.0734;
    processor.xrunCount = 0;

    guitest::click (*guitest::buttonWithText (*editor, "SYS"));
    const auto image = snapshot();
    save (image, "editor-system-panel.png");

    // Panel frame in the accent colour, its body nearly ink, SYS drawn on.
    EXPECT_EQ (image.getPixelAt (292, 150), gui::ksw::accent);
    EXPECT_EQ (image.getPixelAt (627, 150), gui::ksw::accent);
    EXPECT_TRUE (near (image.getPixelAt (300, 40), gui::ksw::ink, 3));
    EXPECT_EQ (image.getPixelAt (604, 20), gui::ksw::accent);
    // Row text: labels in mute2, values in bone.
    EXPECT_GT (countNear (image, { 308, 68, 110, 160 }, gui::ksw::mute2, 12), 100);
    EXPECT_GT (countNear (image, { 418, 68, 194, 160 }, gui::ksw::bone, 12), 100);
}

TEST_F (PictureFixture, KnobBeingEdited)
{
    processor.toneParam->setValueNotifyingHost (processor.toneParam->convertTo0to1 (-1.5f));
    auto* readOut = guitest::find<juce::Label> (*editor, [] (juce::Label& l) { return l.getText() == "-1.5 dB"; });
    ASSERT_NE (readOut, nullptr);
    readOut->showEditor();
    auto* textEditor = readOut->getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    textEditor->setText ("-2.5", false);
    textEditor->selectAll();

    const auto image = snapshot();
    save (image, "editor-knob-edit.png");

    // The read-out under TONE is the editing box: ink3 inside, rule outline.
    const auto box = editor->getLocalArea (readOut, readOut->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (box.getX() + 2, box.getY() + 2), gui::ksw::ink3);
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getCentreY()), gui::ksw::rule);
    readOut->hideEditor (true);
}
