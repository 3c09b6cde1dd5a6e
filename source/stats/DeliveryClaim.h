#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace kswStats
{
/** The right to deliver the queue, held by one flusher at a time across both module formats
    and every process on this home, from taking a batch until the delivered records have left
    the queue. The system lets go of it when its holder dies, so a crash never blocks delivery;
    what the dead holder had sent goes again, under the same record ids. */
class DeliveryClaim
{
public:
    /** The claim; null while another flusher holds it (heldElsewhere is then set), or when
        the folder cannot take it. */
    static std::unique_ptr<DeliveryClaim> take (bool& heldElsewhere);

    ~DeliveryClaim();

    /** "usage-queue-copper-lantern.sending", beside the queue. */
    static juce::File file();

private:
    explicit DeliveryClaim (int lockedDescriptor) : descriptor (lockedDescriptor) {}

    const int descriptor;

    JUCE_DECLARE_NON_COPYABLE (DeliveryClaim)
};
} // namespace kswStats
