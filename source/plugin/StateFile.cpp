/*
 * Moves a state record between memory and disk as a whole file; reading has a processor judge the
 * bytes, while writing stores them unchecked through a temporary file.
 */
#include "plugin/StateFile.h"

#include "plugin/PluginProcessor.h"

namespace stateFile
{
bool read (const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    const auto& name = file.getFullPathName();
    if (file.isDirectory() || ! file.loadFileAsData (state))
    {
        error = name + ": cannot be read";
        return false;
    }

    // This short-lived processor supplies the parameter ranges for the check and, by saving its
    // defaults, the record size quoted in the error.
    CopperLanternAudioProcessor processor;
    juce::MemoryBlock written;
    processor.getStateInformation (written);

    // The caller's block already holds the file's bytes here, so it must be ignored when this
    // returns false.
    if (! processor.isCompleteState (state.getData(), static_cast<int> (state.getSize())))
    {
        error = name + ": not a Copper Lantern state (" + juce::String (state.getSize()) + " bytes; a state is a "
                + juce::String (written.getSize()) + "-byte record with every value in range)";
        return false;
    }
    return true;
}

bool write (const juce::File& file, const juce::MemoryBlock& state, juce::String& error)
{
    juce::TemporaryFile temporary (file);
    const bool written = temporary.getFile().replaceWithData (state.getData(), state.getSize())
                         && temporary.overwriteTargetFileWithTemporary();
    if (! written)
        error = file.getFullPathName() + ": cannot be written";
    return written;
}
} // namespace stateFile
