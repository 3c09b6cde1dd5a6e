#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace gui
{
/** Dial look shared by every knob: ring, value arc, shaded body and pointer. */
class KnobLnf : public juce::LookAndFeel_V4
{
public:
    KnobLnf();
    ~KnobLnf() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    juce::Colour arcColour;
};

/** One labelled rotary control bound to a parameter: caption, dial, and a read-out
    that can be double-clicked to type a value. */
class Knob : public juce::Component
{
public:
    Knob (juce::RangedAudioParameter& parameter, const juce::String& name, int decimals,
          const juce::String& suffix, KnobLnf& lnf);
    ~Knob() override;

    /** Rewrites the read-out from the dial's value. */
    void refresh();

    void resized() override;

private:
    juce::Slider slider;
    juce::Label nameLabel;
    juce::Label valueLabel;
    int decimals;
    juce::String suffix;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace gui
