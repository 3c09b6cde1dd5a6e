#pragma once

#include "HostSession.h"

/** Opens the plug-in's editor in a desktop window and closes it again, a number of
    times, while a second thread keeps processing audio as a DAW's engine would. */
class EditorProbe
{
public:
    struct Result
    {
        bool opened = false;
        int width = 0;
        int height = 0;
        bool resizable = false;
        int cycles = 0;
        juce::int64 blocksProcessed = 0;
    };

    static Result run (juce::AudioPluginInstance&, HostSession&, int cycles);

private:
    static bool openAndClose (juce::AudioPluginInstance&, Result&);
};
