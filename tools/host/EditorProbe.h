#pragma once

#include "HostSession.h"

#include <map>

/** Opens the plug-in's editor in a desktop window and closes it again, a number of
    times, while a second thread keeps processing audio as a DAW's engine would. */
class EditorProbe
{
public:
    struct Result
    {
        bool opened = false;
        // How many cycles showed the plug-in's windows at each size ("640x280"),
        // as the X server shows them inside the host's window.
        std::map<juce::String, int> cyclesPerWindowSize;
        bool resizable = false;   // resizable in any cycle
        int cycles = 0;
        juce::int64 blocksProcessed = 0;
        int vanishedWindowErrors = 0;
        int otherXErrors = 0;
    };

    static Result run (juce::AudioPluginInstance&, HostSession&, int cycles);

private:
    static bool openAndClose (juce::AudioPluginInstance&, Result&);
};
