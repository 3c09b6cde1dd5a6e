#pragma once

#include "gui/Buttons.h"
#include "gui/InfoPanel.h"
#include "gui/Knob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class CopperLanternAudioProcessor;

/** The plug-in window: header with logo and title, five knobs and the voice selector,
    footer links, and the SYS panel with the engine's figures. Fixed at 640 x 280. */
class CopperLanternEditor final : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    explicit CopperLanternEditor (CopperLanternAudioProcessor&);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void showVoice (float voiceIndex);

    CopperLanternAudioProcessor& processorRef;

    gui::KnobLnf knobLnf;
    std::unique_ptr<gui::Knob> inKnob, biteKnob, attackKnob, toneKnob, outKnob;

    juce::Label voiceLabel;
    gui::SquareButton offButton, pickButton, fingersButton;
    juce::ParameterAttachment voiceAttachment;

    std::unique_ptr<juce::Drawable> logo;
    gui::CogButton sysButton;
    gui::InfoPanel infoPanel;
    float cpuSmoothed = 0.0f;

    std::array<gui::SocialIcon, 6> socialIcons;
    gui::SquareButton donateButton;

    juce::Path fingersTile;
    juce::Path pickTile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CopperLanternEditor)
};
