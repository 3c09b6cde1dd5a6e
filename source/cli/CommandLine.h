#pragma once

#include "cli/RenderSettings.h"

/** What the user asked for on the command line, checked before any file is touched. */
struct CommandLine
{
    enum class Action
    {
        render,
        live,
        help,
        version
    };

    /** Which command the arguments ask for, before their options are read. */
    static Action commandOf (const juce::StringArray& arguments);

    Action action = Action::render;
    juce::Array<juce::File> inputs;
    juce::StringArray inputNames; // as typed, for messages
    juce::File output, outDir, plot;
    bool floatWav = false, force = false, quiet = false;
    RenderSettings settings;

    /** Reads the arguments (without the program name); false with a one-line
        message naming the option or argument at fault. */
    bool parse (const juce::StringArray& arguments, juce::String& error);

    static const char* usage();
};
