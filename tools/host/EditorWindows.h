#pragma once

#include "PluginLoader.h"

#include <vector>

/** Keeps the editors of several plug-in instances open at once, each in its own window
    titled "Copper Lantern <n>" (n counts from 1 in opening order), so that a test can
    click in them from outside. The instances may come from different bundles, and so
    from different modules in this one process. Commands arrive one per line on standard
    input: "open <bundle>" loads one more instance and opens its editor, "quit" (or the
    end of the input) closes everything. "ready" is printed after each command. */
class EditorWindows
{
public:
    EditorWindows (double sampleRate, int blockSize);
    ~EditorWindows();

    /** Opens the first window, then serves commands until told to quit. */
    int run (const juce::File& firstBundle);

private:
    bool open (const juce::File& bundle, juce::String& error);

    struct Window
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
    };

    const double sampleRate;
    const int blockSize;
    PluginLoader loader;
    std::vector<Window> windows;
};
