#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

namespace kswStats
{
/** The queue file, beside the settings file. */
juce::File queueFile();

/** The queued event records, oldest first; empty when the file is missing or unreadable. */
juce::Array<juce::var> loadQueue();

/** Replaces the queue file with the given records, or deletes it when there are none. */
void saveQueue (const juce::Array<juce::var>& queue);

/** The queue file's cipher, built once per module from the build's queue key. */
const juce::BlowFish& cipher();
} // namespace kswStats
