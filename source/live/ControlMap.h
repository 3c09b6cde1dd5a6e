#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Which MIDI control change moves which control, as --cc NAME=NUMBER gives it ("tone=74"). The
    names are the setting options without their dashes. */
class ControlMap
{
public:
    /** Control change numbers up to this one; the ones above are channel mode messages. */
    static constexpr int highestNumber = 119;

    /** Adds one mapping; false with a one-line message for an unknown control, a number out of
        range or a number already mapped. */
    bool add (const juce::String& mapping, juce::String& error);

    /** The parameter ID the control change moves, or an empty string. */
    const juce::String& parameterFor (int number) const { return parameters[static_cast<std::size_t> (number)]; }

private:
    std::array<juce::String, highestNumber + 1> parameters;
};
