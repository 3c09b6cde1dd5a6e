#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kswStats
{
/** What can be kept of a settings file that no longer parses (cut off by a crash or a full
    disk, or damaged by another program): its readable keys, and a copy of the file itself. */
namespace damagedSettings
{
/** Suffix of the copy kept beside the settings file; the last damaged file is kept. */
inline constexpr const char* copySuffix = ".damaged";

/** True when the store's file exists, is not empty and did not parse. */
bool isDamaged (const juce::PropertiesFile& store);

/** The keys still readable in the text of a damaged file: every whole VALUE element of a
    properties file, wherever the damage is. Nothing from a file that is not one. */
juce::StringPairArray readableKeys (const juce::MemoryBlock& fileBytes);

/** Adds the readable keys of a damaged store's file to the store. */
void recoverInto (juce::PropertiesFile& store);

/** Copies the settings file as it is to "<file>.damaged", replacing an earlier copy, before a
    fresh file replaces it. False when no copy could be made. */
bool keepCopy (const juce::File& settings);
} // namespace damagedSettings
} // namespace kswStats
