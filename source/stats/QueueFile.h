#pragma once

#include <juce_core/juce_core.h>

namespace kswStats
{
/** The queue file, beside the settings file. */
juce::File queueFile();
} // namespace kswStats
