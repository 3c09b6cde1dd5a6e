#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A choice a host can set by text: a choice's name in any case selects it, and a text that
    names no choice leaves the choice as it is. The framework's own choice turns such a text
    into the first choice, so a host passing on a typo would switch the voice off. */
class NamedChoiceParameter final : public juce::AudioParameterChoice
{
public:
    NamedChoiceParameter (const juce::ParameterID&, const juce::String& name, const juce::StringArray& choices, int defaultIndex);

private:
    int indexForText (const juce::String&) const;
};
