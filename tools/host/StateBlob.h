#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's own state blob, taken out of and put into the container each
    hosted format wraps it in. VST3: the framework's host keeps the component
    state (the plug-in's blob, then the framework wrapper's private trailer) in an
    XML record. LV2: the state is Turtle text holding one "<uri>:StateString"
    property whose value is the blob in the framework's memory-block text encoding. */
class StateBlob
{
public:
    static bool save (juce::AudioPluginInstance&, juce::MemoryBlock& blob, juce::String& error);
    static bool restore (juce::AudioPluginInstance&, const juce::MemoryBlock& blob, juce::String& error);

private:
    static bool isLv2 (juce::AudioPluginInstance&);
    static juce::MemoryBlock withoutWrapperTrailer (const juce::MemoryBlock& componentState);
    static juce::Range<int> lv2StateStringLiteral (const juce::String& turtle, const juce::String& pluginUri);
};
