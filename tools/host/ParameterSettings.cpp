#include "ParameterSettings.h"

#include <cstdlib>

namespace
{
/** Applies each Name=value setting, turning the value's text into a normalised value. */
template <typename NormalisedValue>
bool applyEach (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error, NormalisedValue&& normalised)
{
    for (const auto& setting : settings)
    {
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
        parameter->setValueNotifyingHost (normalised (*parameter, text));
        parameter->endChangeGesture();
    }

    return true;
}
} // namespace

bool ParameterSettings::apply (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error)
{
    return applyEach (plugin, settings, error, [] (juce::AudioProcessorParameter& parameter, const juce::String& text) {
        return parameter.getValueForText (text);
    });
}

bool ParameterSettings::applyRaw (juce::AudioPluginInstance& plugin, const juce::StringArray& settings, juce::String& error)
{
    return applyEach (plugin, settings, error, [] (juce::AudioProcessorParameter&, const juce::String& text) {
        return std::strtof (text.toRawUTF8(), nullptr);
    });
}
