/*
 * Answers parameter queries from the wrapped bypass parameter and filters writes to it, holding no
 * value of its own.
 */
#include "plugin/EnablePortBypass.h"

// Only a reference is kept, so the bypass parameter must outlive this object.
EnablePortBypass::EnablePortBypass (juce::AudioProcessorParameter& bypassToFollow)
    : bypass (bypassToFollow)
{
}

float EnablePortBypass::getValue() const { return bypass.getValue(); }

void EnablePortBypass::setValue (float newValue)
{
    // With the port held at 1, the first block notifies and later ones compare equal.
    if (newValue != bypass.getValue())
        bypass.setValueNotifyingHost (newValue);
}

float EnablePortBypass::getDefaultValue() const { return bypass.getDefaultValue(); }
juce::String EnablePortBypass::getName (int maximumStringLength) const { return bypass.getName (maximumStringLength); }
juce::String EnablePortBypass::getLabel() const { return bypass.getLabel(); }
float EnablePortBypass::getValueForText (const juce::String& text) const { return bypass.getValueForText (text); }
bool EnablePortBypass::isBoolean() const { return bypass.isBoolean(); }
int EnablePortBypass::getNumSteps() const { return bypass.getNumSteps(); }
