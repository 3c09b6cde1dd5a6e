/*
 * Builds plain text about a plug-in by querying it, without setting anything. describe writes the
 * identity lines and ends with the output of describeParameters, which can also be used alone, as
 * when a state is saved.
 */
#include "PluginReport.h"

namespace
{
// Fixed to seven decimals, so a third prints as 0.3333333 and small changes between two reports
// stay visible.
juce::String formatValue (float normalised) { return juce::String (normalised, 7); }
} // namespace

juce::String PluginReport::describe (juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();
    auto* bypass = plugin.getBypassParameter();

    juce::String text;
    text << "name: " << description.name << "\n"
         << "format: " << description.pluginFormatName << "\n"
         << "maker: " << description.manufacturerName << "\n"
         << "version: " << description.version << "\n"
         << "identifier: " << description.fileOrIdentifier << "\n"
         << "latency: " << plugin.getLatencySamples() << "\n"
         << "tail: " << plugin.getTailLengthSeconds() << "\n"
         << "bypass: " << (bypass != nullptr ? juce::String (bypass->getParameterIndex()) + " " + bypass->getName (256) : juce::String ("none")) << "\n"
         << describeParameters (plugin);
    return text;
}

juce::String PluginReport::describeParameters (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();

    juce::String text;
    text << "parameters: " << parameters.size() << "\n";

    for (auto* p : parameters)
    {
        const auto defaultValue = p->getDefaultValue();
        const auto value = p->getValue();

        // Only hosted parameters carry a string ID; for others the cast gives null and the id
        // field stays empty.
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);

        // Shows each value twice, as the normalised number and as the parameter's own text for it.
        // The quotes keep an empty text or unit visible.
        text << "param " << p->getParameterIndex()
             << " | " << p->getName (256)
             << " | id " << (hosted != nullptr ? hosted->getParameterID() : juce::String())
             << " | default " << formatValue (defaultValue) << " " << p->getText (defaultValue, 256).quoted()
             << " | value " << formatValue (value) << " " << p->getText (value, 256).quoted()
             << " | unit " << p->getLabel().quoted() << "\n";
    }

    return text;
}
