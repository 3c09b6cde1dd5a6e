/*
 * Turns a list of words into option and value pairs, one per call, moving a single position
 * forward through the list. The end and an error both return false, so the caller tells them apart
 * by the text in error, which is not cleared here.
 */
#include "cli/OptionReader.h"

#include "cli/RenderSettings.h"

// The argument array is held by reference and must outlive the reader.
OptionReader::OptionReader (const juce::StringArray& argumentsToRead, int first, juce::StringArray ownValueOptions, juce::StringArray ownSwitches)
    : arguments (argumentsToRead), position (first), valueOptions (std::move (ownValueOptions)), switches (std::move (ownSwitches))
{
}

bool OptionReader::next (Item& item, juce::String& error)
{
    item = {};
    if (position >= arguments.size())
        return false;

    const auto& argument = arguments[position++];

    if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
    {
        item.value = argument;
        return true;
    }

    if (argument == "--")
    {
        optionsEnded = true;
        // With the flag set this goes one level deep at most: the following word comes back as an
        // operand, whatever it starts with.
        return next (item, error);
    }

    // "--tone=+2" and "--tone +2" mean the same.
    const bool inlineValue = argument.startsWith ("--") && argument.containsChar ('=');
    item.option = inlineValue ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

    if (switches.contains (item.option) || RenderSettings::isSwitch (item.option))
    {
        if (inlineValue)
        {
            error = item.option + " takes no value";
            return false;
        }
        item.value = "on";
        return true;
    }

    if (! valueOptions.contains (item.option) && ! RenderSettings::isSettingOption (item.option))
    {
        error = "unknown option " + item.option;
        return false;
    }

    // One leading dash does not stop a value, so "--tone -2" reads -2.
    if (inlineValue)
        item.value = argument.fromFirstOccurrenceOf ("=", false, false);
    else if (position < arguments.size() && ! arguments[position].startsWith ("--"))
        item.value = arguments[position++];

    if (item.value.isEmpty())
    {
        error = "option " + item.option + " needs a value";
        return false;
    }
    return true;
}
