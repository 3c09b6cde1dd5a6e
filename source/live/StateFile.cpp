/*
 * Loads a saved state and accepts it by a round trip: a temporary processor takes the bytes and
 * must write exactly the same ones back.
 */
#include "live/StateFile.h"

#include "plugin/PluginProcessor.h"

namespace stateFile
{
bool read (const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    const auto name = "--state " + file.getFullPathName();
    if (file.isDirectory() || ! file.loadFileAsData (state))
    {
        error = name + ": cannot be read";
        return false;
    }

    CopperLanternAudioProcessor processor;
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    juce::MemoryBlock written;
    processor.getStateInformation (written);

    // A file whose values the processor would change on loading differs here and is refused; the
    // caller's block still holds the file's bytes then.
    if (written != state)
    {
        error = name + ": not a Copper Lantern state (" + juce::String (state.getSize()) + " bytes; a state is a "
                + juce::String (written.getSize()) + "-byte record with every value in range)";
        return false;
    }
    return true;
}
} // namespace stateFile
