#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

/** Shows the plug-in's editor until the user closes its window or the time is up, and
    reports each parameter change made meanwhile, as a user's typing or dragging in the
    editor reaches the host. */
class EditorWatch
{
public:
    /** False when the plug-in opened no editor. */
    static bool run (juce::AudioPluginInstance&, int seconds, std::ostream& report);
};
