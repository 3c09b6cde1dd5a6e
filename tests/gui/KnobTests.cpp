/*
 * Tests gui::Knob on its own against real processor parameters, then the dial drawing by rendering
 * into an image. The fixture's helpers build a knob, find its dial, caption and read-out, and type
 * into the read-out as a user would; tests then compare the parameter value with the text shown.
 * Enter and focus loss act through the message queue, so typing pumps messages until the edit has
 * ended. The drawing tests count exact palette colours in chosen squares.
 */
#include "GuiTestSupport.h"
#include "gui/Knob.h"
#include "gui/Theme.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct KnobFixture : testing::Test
{
    // Knobs refer to a parameter and to the look-and-feel, so both owners are members of the
    // fixture, while knobs are locals of the test bodies and are destroyed first.
    CopperLanternAudioProcessor processor;
    gui::KnobLnf lnf;

    std::unique_ptr<gui::Knob> make (juce::RangedAudioParameter& parameter, const char* name, int decimals, const char* suffix)
    {
        auto knob = std::make_unique<gui::Knob> (parameter, name, decimals, suffix, lnf);
        knob->setSize (92, 112);
        return knob;
    }

    static juce::Slider& dial (gui::Knob& knob) { return *guitest::find<juce::Slider> (knob); }

    // The read-out and the caption are both labels; being editable by double click is what tells
    // them apart.
    static juce::Label& readOut (gui::Knob& knob)
    {
        return *guitest::find<juce::Label> (knob, [] (juce::Label& l) { return l.isEditableOnDoubleClick(); });
    }

    static juce::Label& caption (gui::Knob& knob)
    {
        return *guitest::find<juce::Label> (knob, [] (juce::Label& l) { return ! l.isEditableOnDoubleClick(); });
    }

    /** Opens the read-out's editor, puts the text in it and commits it the given way. */
    static void type (gui::Knob& knob, const juce::String& text, std::function<void (juce::TextEditor&)> commit)
    {
        auto& label = readOut (knob);
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        commit (*editor);
        EXPECT_TRUE (guitest::pumpUntil ([&label] { return ! label.isBeingEdited(); }, 2000));
    }

    static void pressEnter (juce::TextEditor& editor) { editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }
    static void loseFocus (juce::TextEditor& editor) { editor.focusLost (juce::Component::focusChangedByMouseClick); }
};
} // namespace

// The heights add up to 112: caption 14, gap 3, dial 74, gap 3, read-out 18. The dial is centred
// across: 9 + 74 + 9 = 92.
TEST_F (KnobFixture, LaysOutCaptionDialAndReadOutAtTheEditorSize)
{
    auto knob = make (*processor.toneParam, "TONE", 1, " dB");
    EXPECT_EQ (caption (*knob).getBounds(), juce::Rectangle<int> (0, 0, 92, 14));
    EXPECT_EQ (dial (*knob).getBounds(), juce::Rectangle<int> (9, 17, 74, 74));
    EXPECT_EQ (readOut (*knob).getBounds(), juce::Rectangle<int> (0, 94, 92, 18));
}

TEST_F (KnobFixture, FreshKnobsReadTheParameterDefaults)
{
    struct Row
    {
        juce::RangedAudioParameter* parameter;
        const char* name;
        int decimals;
        const char* suffix;
        const char* text;
    };

    // The suffix carries its own leading space. ATTACK is the one knob here with a default other
    // than zero, so it shows that the read-out takes the parameter's value and does not merely
    // start at zero.
    for (const auto& row : { Row { processor.inLevelParam, "IN", 1, " dB", "0.0 dB" },
                             Row { processor.biteParam, "BITE", 0, " %", "0 %" },
                             Row { processor.attackParam, "ATTACK", 1, " dB", "2.4 dB" },
                             Row { processor.toneParam, "TONE", 1, " dB", "0.0 dB" },
                             Row { processor.levelParam, "OUT", 1, " dB", "0.0 dB" } })
    {
        SCOPED_TRACE (row.name);
        auto knob = make (*row.parameter, row.name, row.decimals, row.suffix);
        EXPECT_EQ (caption (*knob).getText(), row.name);
        EXPECT_EQ (readOut (*knob).getText(), row.text);
    }
}

TEST_F (KnobFixture, DialCoversTheParameterRangeOverTwoHundredSeventyDegrees)
{
    auto knob = make (*processor.biteParam, "BITE", 0, " %");
    auto& slider = dial (*knob);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 100.0);
    EXPECT_DOUBLE_EQ (slider.getInterval(), 1.0);

    const auto rotary = slider.getRotaryParameters();
    // JUCE measures these angles clockwise from twelve o'clock: 1.25 pi is 225 degrees and 2.75 pi
    // is 495, so the travel is 270 degrees with the gap at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.9269907f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.6393795f);
    EXPECT_TRUE (rotary.stopAtEnd);
    // Both start as true, so that a false can only have come from the caption.
    bool self = true, children = true;
    caption (*knob).getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST_F (KnobFixture, TypedValuesAreClampedSnappedAndRewritten)
{
    struct Row
    {
        const char* typed;
        float expectedValue;
        const char* expectedText;
    };

    auto knob = make (*processor.toneParam, "TONE", 1, " dB");

    // The rows share one knob and their order counts. TONE runs from -6 to 6 in steps of 0.1, so
    // 12 is limited to 6 and -2.26 snaps to -2.3. Text without a number reads as 0, seen against
    // the -6 left by the row before. The last row leaves the value at 0, yet the typed 0 must
    // still be rewritten as 0.0 dB.
    for (const auto& row : { Row { "3", 3.0f, "3.0 dB" },
                             Row { "12 dB", 6.0f, "6.0 dB" },
                             Row { "  -2.26", -2.3f, "-2.3 dB" },
                             Row { "-40", -6.0f, "-6.0 dB" },
                             Row { "abc", 0.0f, "0.0 dB" },
                             Row { "0", 0.0f, "0.0 dB" } })
    {
        SCOPED_TRACE (row.typed);
        type (*knob, row.typed, pressEnter);
        EXPECT_NEAR (processor.toneParam->get(), row.expectedValue, 1.0e-5f);
        EXPECT_EQ (readOut (*knob).getText(), row.expectedText);
    }
}

TEST_F (KnobFixture, LettersInAttackGiveZeroAndFocusLossCommitsLikeEnter)
{
    auto knob = make (*processor.attackParam, "ATTACK", 1, " dB");

    // ATTACK starts at 2.4, so 0.0 shows that letters mean zero rather than the default or the
    // former value.
    type (*knob, "loud", loseFocus);
    EXPECT_FLOAT_EQ (processor.attackParam->get(), 0.0f);
    EXPECT_EQ (readOut (*knob).getText(), "0.0 dB");

    type (*knob, "4.2", loseFocus);
    EXPECT_NEAR (processor.attackParam->get(), 4.2f, 1.0e-5f);
    EXPECT_EQ (readOut (*knob).getText(), "4.2 dB");
}

TEST_F (KnobFixture, ClickElsewhereWhileEditingCommits)
{
    auto knob = make (*processor.toneParam, "TONE", 1, " dB");
    auto& label = readOut (*knob);
    label.showEditor();
    label.getCurrentTextEditor()->setText ("1.5", false);

    // A click outside the modal editor reaches the label as an input attempt.
    juce::Component& asComponent = label;
    // The label's own override is not public, but access is checked on the static type, so the
    // call goes through a Component reference and still reaches the override.
    asComponent.inputAttemptWhenModal();

    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_NEAR (processor.toneParam->get(), 1.5f, 1.0e-5f);
    EXPECT_EQ (label.getText(), "1.5 dB");
}

TEST_F (KnobFixture, EditorOpensCentredInTheThirteenPointFace)
{
    auto knob = make (*processor.toneParam, "TONE", 1, " dB");
    auto& label = readOut (*knob);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (editor->getLeftIndent(), 2);
    EXPECT_EQ (editor->getTopIndent(), 0);
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), 13.0f);
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), gui::ksw::bone);
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), gui::ksw::ink3);
    label.hideEditor (true);
}

TEST_F (KnobFixture, DoubleClickAndAltClickResetToTheSnappedDefault)
{
    auto knob = make (*processor.attackParam, "ATTACK", 1, " dB");
    auto& slider = dial (*knob);
    const auto centre = slider.getLocalBounds().toFloat().getCentre();

    processor.attackParam->setValueNotifyingHost (processor.attackParam->convertTo0to1 (5.5f));
    // Makes sure the knob has left its default; otherwise the reset below would prove nothing.
    ASSERT_EQ (readOut (*knob).getText(), "5.5 dB");

    slider.mouseDoubleClick (guitest::mouseAt (slider, centre, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_NEAR (processor.attackParam->get(), 2.4f, 1.0e-5f);
    EXPECT_EQ (readOut (*knob).getText(), "2.4 dB");

    processor.attackParam->setValueNotifyingHost (processor.attackParam->convertTo0to1 (0.3f));
    ASSERT_EQ (readOut (*knob).getText(), "0.3 dB");

    const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (guitest::mouseAt (slider, centre, altClick));
    slider.mouseUp (guitest::mouseAt (slider, centre, juce::ModifierKeys::altModifier));
    EXPECT_NEAR (processor.attackParam->get(), 2.4f, 1.0e-5f);
    EXPECT_EQ (readOut (*knob).getText(), "2.4 dB");
}

TEST_F (KnobFixture, HostChangesReachTheReadOut)
{
    auto knob = make (*processor.biteParam, "BITE", 0, " %");
    processor.biteParam->setValueNotifyingHost (0.5f);
    EXPECT_EQ (readOut (*knob).getText(), "50 %");
}

namespace
{
/** Draws one dial of the given size at the given position of its travel. */
juce::Image drawDial (int size, float proportion)
{
    gui::KnobLnf lnf;
    juce::Slider slider;
    // Cleared on creation, so a pixel that is still transparent afterwards was not drawn on.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, size, size, proportion, 3.9269907f, 8.6393795f, slider);
    return image;
}

// Counts exact matches. Pixels blended at smooth edges are left out, so the tests ask for a
// minimum number of coloured pixels and not for a precise one.
int countOf (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return count;
}
} // namespace

TEST (KnobLnf, ArcAndPointerFollowTheTravel)
{
    // 74 x 74 dial: ring radius 33 around (37, 37), body radius 29.5.
    const auto atMinimum = drawDial (74, 0.0f);
    EXPECT_EQ (countOf (atMinimum, gui::ksw::accent, { 0, 0, 74, 74 }), 0);
    EXPECT_GT (countOf (atMinimum, gui::ksw::bone, { 10, 40, 27, 27 }), 10); // half past seven
    EXPECT_EQ (countOf (atMinimum, gui::ksw::bone, { 37, 40, 27, 27 }), 0);

    const auto atMaximum = drawDial (74, 1.0f);
    EXPECT_GT (countOf (atMaximum, gui::ksw::accent, { 0, 0, 37, 37 }), 20); // the arc runs through the top left ...
    EXPECT_GT (countOf (atMaximum, gui::ksw::accent, { 37, 0, 37, 37 }), 20); // ... and the top right
    EXPECT_GT (countOf (atMaximum, gui::ksw::bone, { 37, 40, 27, 27 }), 10); // half past four
    EXPECT_EQ (countOf (atMaximum, gui::ksw::bone, { 10, 40, 27, 27 }), 0);
    // (37, 72) lies about 35 below the centre, outside the body radius of 29.5 and within the
    // quarter turn that the travel leaves out.
    EXPECT_EQ (atMaximum.getPixelAt (37, 72).getAlpha(), 0); // the gap at the bottom stays open
}

TEST (KnobLnf, TinyDialIsASmallDiscWithoutArc)
{
    // The travel is well above zero, so the missing accent comes from the size and not from an
    // empty arc. The transparent corner shows a round shape rather than a filled square.
    const auto image = drawDial (8, 0.6f);
    EXPECT_EQ (countOf (image, gui::ksw::accent, { 0, 0, 8, 8 }), 0);
    EXPECT_GT (image.getPixelAt (4, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}
