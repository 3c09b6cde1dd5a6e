#include "stats/DeliveryClaim.h"

#include "stats/QueueFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kswStats
{
juce::File DeliveryClaim::file()
{
    return queueFile().getSiblingFile ("usage-queue-copper-lantern.sending");
}

// flock() belongs to the open file, so the other module format in this process, with its own
// descriptor, is refused like another process.
std::unique_ptr<DeliveryClaim> DeliveryClaim::take (bool& heldElsewhere)
{
    heldElsewhere = false;
    const auto descriptor = ::open (file().getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return nullptr;

    if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        heldElsewhere = errno == EWOULDBLOCK;
        ::close (descriptor);
        return nullptr;
    }

    return std::unique_ptr<DeliveryClaim> (new DeliveryClaim (descriptor));
}

DeliveryClaim::~DeliveryClaim()
{
    ::close (descriptor);
}
} // namespace kswStats
