#pragma once

#include <juce_core/juce_core.h>

/** An output file written under a temporary name in its own folder and moved into
    place only when complete, so a failure or an interruption leaves neither a
    partial file nor a damaged earlier output. */
class PendingOutput
{
public:
    explicit PendingOutput (const juce::File& target);

    /** Removes the temporary file unless it was committed. */
    ~PendingOutput();

    /** Where to write: a hidden file beside the target. */
    const juce::File& file() const { return temporary; }

    /** Moves the finished file onto the target in one step. Without replaceExisting
        an existing target is kept and the commit fails. */
    bool commit (bool replaceExisting, juce::String& error);

private:
    juce::File target, temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingOutput)
};
