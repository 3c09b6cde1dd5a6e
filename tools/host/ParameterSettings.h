#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Applies "Name=text" settings the way a user types a value into a host's
    parameter field: the parameter is found by its displayed name and the text is
    converted by the parameter itself. */
class ParameterSettings
{
public:
    /** Returns false and names the problem when a setting is malformed or names
        no parameter. */
    static bool apply (juce::AudioPluginInstance&, const juce::StringArray& settings, juce::String& error);
};
