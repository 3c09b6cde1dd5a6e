/*
 * Turns one NAME=NUMBER text into an entry of the table that gives a parameter ID for each control
 * change number. The name is looked up through the command line's own setting options, so both
 * accept the same controls. The checks run in one chain, and the entry is written only when none
 * of them has set the error.
 */
#include "live/ControlMap.h"

#include "cli/RenderSettings.h"

namespace
{
juce::StringArray controlNames()
{
    auto names = RenderSettings::options();
    for (auto& name : names)
        name = name.fromFirstOccurrenceOf ("--", false, false);
    return names;
}
} // namespace

bool ControlMap::add (const juce::String& mapping, juce::String& error)
{
    const auto name = mapping.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
    const auto number = mapping.fromFirstOccurrenceOf ("=", false, false).trim();
    const auto parameterId = RenderSettings::parameterIdFor ("--" + name);

    // The order matters: the table is indexed only once the number is known to be digits, at most
    // three of them and no more than 119. "tone=120" stops at the range check and "tone=-1" at the
    // digit check.
    if (! mapping.containsChar ('=') || name.isEmpty() || number.isEmpty())
        error = "--cc " + mapping.quoted() + ": give CONTROL=NUMBER, as in --cc bypass=64";
    else if (parameterId.isEmpty())
        error = "--cc: " + name.quoted() + " is not a control; choose " + controlNames().joinIntoString (", ");
    else if (! number.containsOnly ("0123456789") || number.length() > 3 || number.getIntValue() > highestNumber)
        error = "--cc " + name + ": " + number.quoted() + " is not a control change number; they are 0 to " + juce::String (highestNumber);
    else if (const auto& taken = parameters[static_cast<std::size_t> (number.getIntValue())]; taken.isNotEmpty())
        error = "--cc " + name + ": control change " + number + " is mapped twice";

    if (error.isNotEmpty())
        return false;

    parameters[static_cast<std::size_t> (number.getIntValue())] = parameterId;
    return true;
}
