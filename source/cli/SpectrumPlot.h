#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The long-term spectra of input and output on one chart, drawn with the
    framework's graphics in the look of the README's demo picture. */
class SpectrumPlot
{
public:
    static constexpr int width = 990, height = 495;

    struct Curve
    {
        std::vector<float> levelsDb; // on LongTermSpectrum's grid; NaN = no data
        juce::String label;
        juce::Colour colour;
    };

    static juce::Image draw (const juce::String& title, const std::vector<Curve>& curves);

    /** The colour of the output curve for a voice label, as in the demo picture. */
    static juce::Colour colourForVoice (const juce::String& voice);
    static juce::Colour inputColour() { return juce::Colour (0xff8a8a8a); }
};
