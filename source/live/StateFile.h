#pragma once

#include <juce_core/juce_core.h>

/** A saved state read from a file, as the processor's getStateInformation() writes it. */
namespace stateFile
{
/** Reads and checks the file; false with a one-line message when it cannot be read or is not a
    whole, valid state: a record cut short, of another version, or with a value out of range or
    not a number is refused rather than half applied. */
bool read (const juce::File&, juce::MemoryBlock& state, juce::String& error);
} // namespace stateFile
