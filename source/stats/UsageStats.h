#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <initializer_list>
#include <utility>

/** Consent-gated anonymous usage statistics: settings store, enciphered queue,
    event recording and batched delivery. Message thread only, except the HTTP exchange. */
namespace kswStats
{
/** The per-user settings store, shared by every instance in this module, read again first
    whenever the file changed on disk. Change keys through writeSetting (SettingsStore.h),
    never with setValue here: a copy saved whole could overwrite another module's keys. */
juce::PropertiesFile& props();

/** Records one event under the consent gate and starts a delivery when due. */
void send (const juce::String& event, std::initializer_list<std::pair<juce::String, juce::var>> props = {});

/** "opt_out", the one event that passes the consent gate whatever the setting. */
bool isOptOut (const juce::String& event);

/** The queued event records, oldest first; empty when the file is missing or unreadable. */
juce::Array<juce::var> loadQueue();

/** Replaces the queue file with the given records, or deletes it when there are none. */
void saveQueue (const juce::Array<juce::var>& queue);

/** The queue file's cipher, built once per module from the build's queue key. */
const juce::BlowFish& cipher();

/** True when "KSW_STATS_OFF" exists in the environment, whatever its value. */
bool statsSwitchedOff();

/** True inside JUCE's LV2 manifest generator, which opens the editor while the plug-in
    is being built: nothing may be recorded or stored on the builder's machine then. */
bool isManifestGeneration();
} // namespace kswStats
