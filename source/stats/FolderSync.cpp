/*
 * Opens the parent folder itself and calls fsync on it, as a best effort: callers learn nothing of
 * a failure.
 */
#include "stats/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace kswStats
{
void syncFolderOf (const juce::File& file)
{
    const auto folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return;

    ::fsync (folder);
    ::close (folder);
}
} // namespace kswStats
