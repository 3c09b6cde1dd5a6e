/*
 * Splits each setting at its first equals sign, finds the first parameter with exactly that name
 * and sets it inside a change gesture. Settings apply in order, and a bad one stops the run with
 * those before it already in effect.
 */
#include "ParameterSettings.h"

bool ParameterSettings::apply (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        // "Mode=a=b" gives the name Mode and the text a=b, while "=5" is refused for its empty
        // name.
        const auto name = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto text = setting.fromFirstOccurrenceOf ("=", false, false);

        if (name.isEmpty() || ! setting.contains ("="))
        {
            error = "expected Name=value, got " + setting.quoted();
            return false;
        }

        const auto& parameters = plugin.getParameters();
        const auto* const match = std::find_if (parameters.begin(), parameters.end(),
                                                [&name] (auto* p) { return p->getName (256) == name; });

        if (match == parameters.end())
        {
            error = "no parameter named " + name.quoted();
            return false;
        }

        auto* parameter = *match;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
        parameter->endChangeGesture();
    }

    return true;
}
