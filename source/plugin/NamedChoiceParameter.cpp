/*
 * Gives a choice parameter its own text lookup, which falls back to the current index.
 */
#include "plugin/NamedChoiceParameter.h"

NamedChoiceParameter::NamedChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& choiceNames,
                                            int defaultIndex)
    : AudioParameterChoice (id, name, choiceNames, defaultIndex,
                            juce::AudioParameterChoiceAttributes().withValueFromStringFunction (
                                [this] (const juce::String& text) { return indexForText (text); }))
{
}

int NamedChoiceParameter::indexForText (const juce::String& text) const
{
    // Case is ignored: with OFF, PICK and FINGERS, "pick" gives 1, while "pik" gives -1 and so
    // keeps the current choice.
    const auto index = choices.indexOf (text, true);
    return index >= 0 ? index : getIndex();
}
