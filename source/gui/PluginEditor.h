#pragma once

#include "gui/Artwork.h"
#include "gui/Buttons.h"
#include "gui/ConsentPanel.h"
#include "gui/SystemPanel.h"
#include "gui/Knob.h"
#include "gui/UiScale.h"
#include "gui/TypingFocus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class CopperLanternAudioProcessor;

/** The plug-in window: header with logo and title, five knobs and the voice selector,
    footer links, the system panel with the engine's figures, and on first use the usage-data
    notice over everything. Fixed at 640 x 280, drawn at the scale that the host, the desktop
    or the user's UI size choice asks for (the window then measures 640s x 280s). */
class CopperLanternEditor final : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    explicit CopperLanternEditor (CopperLanternAudioProcessor&);
    ~CopperLanternEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The format wrappers' call with the host's scale (1 when the host states none). */
    void setScaleFactor (float hostScale) override;

    /** The user's UI size choice from the window's context menu: stored for every instance
        of both modules, and applied at once to every open window of this module. */
    void chooseUiSize (gui::UiSize);

    gui::UiSize getUiSize() const noexcept { return uiSize; }

private:
    void timerCallback() override;
    void showVoice (float voiceIndex);
    void offerConsentNotice();
    void consentClosed();
    void followUiSize (gui::UiSize);
    void followDesktopScale();
    void repaintWhenTheWindowResizes();
    void rescale();
    bool applyUiScale();

    CopperLanternAudioProcessor& processorRef;

    gui::KnobLnf knobLnf;
    std::unique_ptr<gui::Knob> inKnob, biteKnob, attackKnob, toneKnob, outKnob;

    juce::Label voiceLabel;
    gui::SquareButton offButton, pickButton, fingersButton;
    juce::ParameterAttachment voiceAttachment;

    gui::BackgroundPattern background;
    gui::Masthead masthead;
    gui::CogButton sysButton;
    gui::SystemPanel systemPanel;
    std::unique_ptr<gui::ConsentPanel> consentPanel;
    float cpuSmoothed = 0.0f;

    std::array<gui::SocialIcon, 6> socialIcons;
    gui::SquareButton donateButton;

    gui::UiSize uiSize = gui::UiSize::automatic;
    std::optional<float> hostScale;
    float desktopScaleInUse = 1.0f;
    juce::Rectangle<int> lastWindowBounds;

    // Last, so that it goes first while the knobs' read-outs still exist.
    gui::TypingFocus typingFocus { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CopperLanternEditor)
};
