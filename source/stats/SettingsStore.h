#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kswStats
{
/** Where and how the per-user settings file is kept (shared with the maker's "Deep Ledger"). */
juce::PropertiesFile::Options settingsOptions();

/** The install id from the store; creates, stores and saves one when there is none yet.
    A stored id is used as it is, whatever its form. */
juce::String obtainInstallId();
} // namespace kswStats
