#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** Consent-gated anonymous usage statistics: settings store, enciphered queue,
    event recording and batched delivery. Message thread only, except the HTTP exchange. */
namespace kswStats
{
/** Records one event under the consent gate and starts a delivery when due. */
void send (const juce::String& event, std::initializer_list<std::pair<juce::String, juce::var>> props = {});

/** events::optOut, the one event that passes the consent gate whatever the setting. */
bool isOptOut (const juce::String& event);

/** True when "KSW_STATS_OFF" exists in the environment, whatever its value. */
bool statsSwitchedOff();

/** True inside JUCE's LV2 manifest generator, which opens the editor while the plug-in
    is being built: nothing may be recorded or stored on the builder's machine then. */
bool isManifestGeneration();
} // namespace kswStats
