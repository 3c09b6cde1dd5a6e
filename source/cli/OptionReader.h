#pragma once

#include <juce_core/juce_core.h>

/** Walks a command's arguments the way every copper-lantern command takes them: "--tone=+2" and
    "--tone +2" alike, switches alone, and words that are not options (or follow "--") as operands.
    It knows the plug-in settings itself, so each command reads them the same way. */
class OptionReader
{
public:
    struct Item
    {
        juce::String option; ///< empty for an operand
        juce::String value; ///< the operand, the option's value, or "on" for a switch
    };

    /** From arguments[first] on; valueOptions and switches are the command's own options. */
    OptionReader (const juce::StringArray& arguments, int first, juce::StringArray valueOptions, juce::StringArray switches);

    /** Reads the next item. False at the end, or with a one-line message in error for an unknown
        option, a switch given a value or an option without one. */
    bool next (Item&, juce::String& error);

private:
    const juce::StringArray& arguments;
    int position;
    juce::StringArray valueOptions, switches;
    bool optionsEnded = false;
};
