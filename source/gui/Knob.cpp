/*
 * Draws the rotary dial and ties it to a parameter, a caption and an editable read-out. Dragging
 * or a parameter change moves the slider, whose onValueChange calls refresh() to rewrite the text;
 * typed text goes the other way, through the slider to the parameter. The slider is thus the
 * single source of the displayed value, and the look-and-feel only turns its position into an
 * angle.
 */
#include "gui/Knob.h"

#include "gui/Theme.h"

#include <cmath>

namespace gui
{
KnobLnf::KnobLnf() : arcColour (ksw::accent) {}

KnobLnf::~KnobLnf() = default;

void KnobLnf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                juce::Slider&)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const auto r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();

    g.setColour (ksw::rule);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 2.0f);

    // Angles run clockwise from twelve o'clock. With the limits set in Knob, position 0.5 gives
    // 1.25 pi + 0.5 * 1.5 pi = 2 pi, so the pointer stands upright.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (arcColour);
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Leaves a gap inside the ring: a 74 pixel dial has r = 33 and R = 29.5. The floor of 3 keeps
    // a body visible on very small dials.
    const auto R = juce::jmax (3.0f, r - 3.5f);
    const juce::Rectangle<float> body (cx - R, cy - R, 2.0f * R, 2.0f * R);

    // Painted before the body, which covers all but a thin shadow along the lower edge.
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillEllipse (body.translated (0.0f, 1.2f));

    g.setGradientFill (juce::ColourGradient (ksw::ink3.brighter (0.28f), cx, cy - R,
                                             ksw::ink3.darker (0.35f), cx, cy + R, false));
    g.fillEllipse (body);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), cx - 0.35f * R, cy - 0.5f * R,
                                             juce::Colours::transparentWhite, cx + 0.4f * R, cy + 0.7f * R, true));
    g.fillEllipse (body);

    g.setColour (ksw::ink.withAlpha (0.9f));
    g.drawEllipse (body, 1.0f);

    const auto s = std::sin (angle);
    const auto c = std::cos (angle);
    g.setColour (ksw::bone);
    // Sine drives x and negated cosine drives y because the angle starts at the top and y grows
    // downwards.
    g.drawLine (cx + 0.35f * R * s, cy - 0.35f * R * c, cx + (R - 1.5f) * s, cy - (R - 1.5f) * c, 2.0f);
}

Knob::Knob (juce::RangedAudioParameter& parameter, const juce::String& name, int decimalPlaces,
            const juce::String& unitSuffix, KnobLnf& lnf)
    : decimals (decimalPlaces), suffix (unitSuffix)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider keeps only a pointer, so lnf must outlive this knob; the destructor detaches it.
    slider.setLookAndFeel (&lnf);
    addAndMakeVisible (slider);

    // Sets the slider's range and current value, which the closing refresh() needs. The member is
    // declared after the slider so that it is destroyed first, while the slider it refers to still
    // exists.
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, slider, nullptr);

    // The default is stored normalised; converting back snaps it to the step (attack's 2.39 is reached as 2.4).
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));

    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (ksw::mono (11.0f, false));
    nameLabel.setColour (juce::Label::textColourId, ksw::mute2);
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setFont (ksw::mono (14.0f, false));
    valueLabel.setColour (juce::Label::textColourId, ksw::bone);
    // Double-click starts editing, and losing focus commits the text instead of discarding it.
    valueLabel.setEditable (false, true, false);
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, ksw::ink3);
    valueLabel.setColour (juce::Label::outlineWhenEditingColourId, ksw::rule);
    valueLabel.setColour (juce::Label::textWhenEditingColourId, ksw::bone);

    valueLabel.onTextChange = [this] {
        // Parsing reads the leading number and ignores the suffix, so "3.5 dB" gives 3.5; text
        // without a number gives 0. The slider then limits the value to its range.
        slider.setValue (valueLabel.getText().getDoubleValue(), juce::sendNotificationSync);
        // Needed even when the value stays the same: typing 2.4 over "2.4 dB" fires no
        // onValueChange, and the suffix would stay missing.
        refresh();
    };

    valueLabel.onEditorShow = [this] {
        // The label creates a new editor for each edit, so the styling is applied every time one
        // opens.
        if (auto* editor = valueLabel.getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setIndents (2, 0);
            editor->setColour (juce::TextEditor::highlightedTextColourId, ksw::bone);
            editor->setColour (juce::TextEditor::outlineColourId, ksw::rule);
            editor->applyFontToAllText (ksw::mono (13.0f, false));
        }
    };

    addAndMakeVisible (valueLabel);
    slider.onValueChange = [this] { refresh(); };
    refresh();
}

Knob::~Knob()
{
    slider.setLookAndFeel (nullptr);
}

void Knob::refresh()
{
    // Sends no notification, otherwise onTextChange would feed the rounded text back into the
    // slider.
    valueLabel.setText (juce::String (slider.getValue(), decimals) + suffix, juce::dontSendNotification);
}

void Knob::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto nameH = juce::jmin (14, h);
    const auto rest = h - nameH;
    // In the window's 92 x 112 box, rest is 98 and d is 74; the band is 80, which leaves 18 for
    // the read-out. The 24 reserved here is that 18 plus the band's 6 of padding.
    const auto d = juce::jmin (74, w, rest - 24);
    const auto band = juce::jmin (d + 6, rest);

    nameLabel.setBounds (0, 0, w, nameH);
    slider.setBounds ((w - d) / 2, nameH + (band - d) / 2, d, d);
    valueLabel.setBounds (0, nameH + band, w, juce::jmin (18, rest - band));
}
} // namespace gui
