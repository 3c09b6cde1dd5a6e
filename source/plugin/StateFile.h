#pragma once

#include <juce_core/juce_core.h>

/** A saved state in a file, exactly as the processor's getStateInformation() writes it: what
    the desktop app saves and loads, and what `copper-lantern live --state` reads. */
namespace stateFile
{
/** Reads and checks the file; false with a one-line message naming the file when it cannot be
    read or is not a whole, valid state: a record cut short, of another version, or with a
    value out of range or not a number is refused rather than half applied. */
bool read (const juce::File&, juce::MemoryBlock& state, juce::String& error);

/** Writes the state beside the file and moves it into place, so a failed write leaves any
    earlier file whole; false with a one-line message naming the file. */
bool write (const juce::File&, const juce::MemoryBlock& state, juce::String& error);
} // namespace stateFile
