/*
 * Maps command-line options to plug-in parameters and checks typed values against a private
 * processor. An accepted value is set on that processor and also kept as text. Applying the
 * settings replays the texts on another processor through the same conversion, while the
 * descriptions read the private one. Both must therefore change together, and a refused value
 * changes neither.
 */
#include "cli/RenderSettings.h"

namespace
{
struct SettingOption
{
    const char* option;
    const char* parameterId;
};

// The order here is the order options() returns.
const SettingOption SETTING_OPTIONS[] {
    { "--in-level", "in_level" },
    { "--voice", "voice" },
    { "--bite", "bite" },
    { "--attack", "attack" },
    { "--tone", "tone" },
    { "--out-level", "level" },
    { "--bypass", "bypass" },
};

const char* settingParameterId (const juce::String& option)
{
    for (const auto& entry : SETTING_OPTIONS)
        if (option == entry.option)
            return entry.parameterId;
    return nullptr;
}

/** A plain decimal number as people type it: optional sign, digits, at most one point. */
bool isDecimalNumber (const juce::String& text)
{
    // At most one sign may be trimmed: "+2.5" loses one character and passes, "+-2" loses two and
    // fails. "1.2.3" fails because its first and last points differ, "1e3" on the letter, and "."
    // for want of a digit.
    auto digits = text.trimCharactersAtStart ("+-");
    if (text.length() - digits.length() > 1 || digits.isEmpty())
        return false;
    return digits.containsOnly ("0123456789.") && digits.indexOfChar ('.') == digits.lastIndexOfChar ('.')
           && digits.containsAnyOf ("0123456789");
}

juce::String signedNumber (float value, bool showPlus)
{
    return (showPlus && value > 0.0f ? "+" : "") + juce::String (value);
}

// A range that starts below zero shows a plus on a positive upper end, so both ends read as signed
// amounts; other ranges show plain numbers.
juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const bool signedRange = range.start < 0.0f;
    auto text = signedNumber (range.start, signedRange) + " to " + signedNumber (range.end, signedRange);
    const auto unit = parameter.getLabel();
    return unit.isEmpty() ? text : text + " " + unit;
}
} // namespace

bool RenderSettings::isSettingOption (const juce::String& option) { return settingParameterId (option) != nullptr; }

// The null pointer for an unknown option becomes an empty string here.
juce::String RenderSettings::parameterIdFor (const juce::String& option) { return settingParameterId (option); }

// Parameters that are not ranged have no ID to compare through this type, so the cast passes over
// them.
juce::RangedAudioParameter* RenderSettings::findParameter (const juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

juce::StringArray RenderSettings::options()
{
    juce::StringArray names;
    for (const auto& entry : SETTING_OPTIONS)
        names.add (entry.option);
    return names;
}

bool RenderSettings::isSwitch (const juce::String& option) { return option == "--bypass"; }

// Every check comes before the first change, so on false the earlier settings still stand. A
// parameter that is neither a choice nor a float, such as a switch with the text "on", skips both
// branches and goes straight to its own text conversion.
bool RenderSettings::add (const juce::String& option, const juce::String& typed, juce::String& error)
{
    auto* parameter = findParameter (reference, settingParameterId (option));
    if (parameter == nullptr)
    {
        jassertfalse; // callers pass only options that isSettingOption() accepts
        error = option + " is not a setting";
        return false;
    }

    auto text = typed.trim();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Hosts show the labels in capitals; people type them any way.
        const auto index = choice->choices.indexOf (text, true);
        if (index < 0)
        {
            error = option + ": " + typed.quoted() + " is not a voice; choose "
                    + choice->choices.joinIntoString (", ").toLowerCase();
            return false;
        }
        // The parameter's own spelling replaces the typed one, so "pick" is kept as "PICK" and the
        // conversion below finds an exact match.
        text = choice->choices[index];
    }
    else if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
    {
        const auto unit = parameter->getLabel();
        // The unit may be typed or left out: where the label is "%", both "35 %" and "35" give
        // "35". An empty label removes nothing.
        const auto number = text.endsWithIgnoreCase (unit) ? text.dropLastCharacters (unit.length()).trimEnd() : text;
        const auto& range = parameter->getNormalisableRange();

        if (! isDecimalNumber (number))
        {
            error = option + ": " + typed.quoted() + " is not a number; " + parameter->getName (64) + " takes " + rangeText (*parameter);
            return false;
        }

        // Both ends of the range are accepted.
        if (const auto value = number.getDoubleValue(); value < range.start || value > range.end)
        {
            error = option + ": " + typed + " is out of range; " + parameter->getName (64) + " takes " + rangeText (*parameter);
            return false;
        }

        text = number;
    }

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    // Typed twice, the last one counts, as in a host.
    settings.removeIf ([parameter] (const Setting& s) { return s.parameterId == parameter->paramID; });
    // Removing and adding again moves a repeated option to the end: tone, bite, tone is described
    // as bite, then tone.
    settings.add ({ parameter->paramID, text });
    return true;
}

// Text is converted by the receiving processor's own parameters, and a setting it has no parameter
// for is passed over.
void RenderSettings::applyTo (juce::AudioProcessor& processor) const
{
    for (const auto& setting : settings)
        if (auto* parameter = findParameter (processor, setting.parameterId))
            parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
}

juce::String RenderSettings::voiceLabel() const { return reference.voiceParam->getCurrentChoiceName(); }

juce::String RenderSettings::describe() const
{
    juce::StringArray parts { voiceLabel() };

    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (reference, setting.parameterId);
        // The voice already leads the list, whether or not it was typed.
        if (parameter == reference.voiceParam)
            continue;
        if (parameter == reference.bypassParam)
        {
            parts.add ("bypassed");
            continue;
        }
        parts.add (parameter->getName (64) + " " + parameter->getCurrentValueAsText() + " " + parameter->getLabel());
    }

    parts.removeDuplicates (false);
    return parts.joinIntoString (", ").trim();
}
