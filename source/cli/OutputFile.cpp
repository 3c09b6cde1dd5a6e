/*
 * Puts a juce output stream on a POSIX descriptor and keeps the first failure to open, seek, write
 * or close in the shared status.
 */
#include "cli/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

OutputFile::OutputFile (const juce::File& file, std::shared_ptr<juce::Result> sharedStatus)
    : status (std::move (sharedStatus)),
      descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
{
    if (descriptor < 0)
        failWithErrno();
}

OutputFile::~OutputFile()
{
    // Some file systems report a failed write only when the file is closed.
    if (descriptor >= 0 && ::close (descriptor) != 0)
        failWithErrno();
}

// Call it straight after the failed system call, while errno still holds its reason. A later
// failure does not replace the first.
bool OutputFile::failWithErrno()
{
    if (status->wasOk())
        *status = juce::Result::fail (std::strerror (errno));

    return false;
}

bool OutputFile::setPosition (juce::int64 newPosition)
{
    return ::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) == newPosition || failWithErrno();
}

juce::int64 OutputFile::getPosition()
{
    return ::lseek (descriptor, 0, SEEK_CUR);
}

bool OutputFile::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    // If the system takes 600 of 1000 bytes, the next pass starts at byte 600 with 400 left.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        // A signal came before any byte was written, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return failWithErrno();

        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }

    return true;
}
