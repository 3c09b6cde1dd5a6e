#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <initializer_list>
#include <utility>

/** Consent-gated anonymous usage statistics: settings store, enciphered queue,
    event recording and batched delivery. Message thread only, except the HTTP exchange. */
namespace kswStats
{
/** The per-user settings store, shared by every instance in this module. */
juce::PropertiesFile& props();

/** Records one event under the consent gate and starts a delivery when due. */
void send (const juce::String& event, std::initializer_list<std::pair<juce::String, juce::var>> props = {});

juce::Array<juce::var> loadQueue();
void saveQueue (const juce::Array<juce::var>& queue);
} // namespace kswStats
