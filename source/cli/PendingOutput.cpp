/*
 * Gives a writer a randomly named file beside the target, then renames it onto the target on
 * commit or deletes it on destruction.
 */
#include "cli/PendingOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

// Staying in the target's folder keeps the rename within one file system. The extension is kept
// too: "take.wav" becomes ".take.partial-<hex>.wav".
PendingOutput::PendingOutput (const juce::File& targetFile)
    : target (targetFile),
      temporary (targetFile.getSiblingFile ("." + targetFile.getFileNameWithoutExtension() + ".partial-"
                                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                            + targetFile.getFileExtension()))
{
}

PendingOutput::~PendingOutput()
{
    if (! committed)
        temporary.deleteFile();
}

bool PendingOutput::commit (bool replaceExisting, juce::String& error)
{
    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();

    // The no-replace move is atomic, so a file that appeared meanwhile is not lost either.
    int result = replaceExisting ? std::rename (from.toRawUTF8(), to.toRawUTF8())
                                 : renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE);

    // Some file systems cannot refuse in the move itself; then look first.
    if (result != 0 && errno == EINVAL && ! replaceExisting)
    {
        // Set beforehand so that an existing target gives the "exists" message below; a rename
        // that fails sets its own errno over it.
        errno = EEXIST;
        result = target.exists() ? -1 : std::rename (from.toRawUTF8(), to.toRawUTF8());
    }

    if (result != 0)
    {
        error = errno == EEXIST ? juce::String ("exists; add --force to replace it") : juce::String ("cannot be written: ") + juce::String (std::strerror (errno));
        return false;
    }

    // From here on the destructor leaves the temporary path alone.
    committed = true;
    return true;
}
