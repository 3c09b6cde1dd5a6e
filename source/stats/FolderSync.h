#pragma once

#include <juce_core/juce_core.h>

namespace kswStats
{
/** Writes the file's folder entries to disk. A rename or removal is only a change to its
    folder, and without this a power cut may undo it even though the file's bytes are safe. */
void syncFolderOf (const juce::File& file);
} // namespace kswStats
