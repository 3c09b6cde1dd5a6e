#pragma once

#include "HostSession.h"

#include <map>
#include <optional>

/** Opens the plug-in's editor in a desktop window and closes it again, a number of
    times, while a second thread keeps processing audio as a DAW's engine would. */
class EditorProbe
{
public:
    struct Options
    {
        int cycles = 1;
        // The content scale the host gives each open editor (the VST3 content scale or the
        // LV2 scale option); none leaves the plug-in's own choice.
        std::optional<float> scale;
        // While this file exists (at most holdLimitMs), each editor stays open, for a
        // test that clicks into the plug-in's window.
        juce::File holdWhileExists;
    };

    struct Result
    {
        bool opened = false;
        // How many cycles showed the plug-in's windows at each size ("640x280"),
        // as the X server shows them inside the host's window.
        std::map<juce::String, int> cyclesPerWindowSize;
        // How many cycles the host's view of the editor had each size.
        std::map<juce::String, int> cyclesPerViewSize;
        bool resizable = false; // resizable in any cycle
        int cycles = 0;
        juce::int64 blocksProcessed = 0;
        int vanishedWindowErrors = 0;
        int otherXErrors = 0;
    };

    static Result run (juce::AudioPluginInstance&, HostSession&, const Options&);

    static constexpr int holdLimitMs = 30000;

private:
    static bool openAndClose (juce::AudioPluginInstance&, const Options&, Result&);
};
