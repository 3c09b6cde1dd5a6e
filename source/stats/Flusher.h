#pragma once

#include "stats/Batch.h"
#include "stats/DeliveryClaim.h"
#include "stats/EventPost.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace kswStats
{
/** Delivers the queue in batches: 20 s after creation (again every 20 s while the notice is
    unanswered, or another flusher is delivering, when nothing leaves), then hourly, and
    whenever flushNow() is called.
    One per module, deleted by the framework's shutdown. */
class Flusher : public juce::Timer, public juce::DeletedAtShutdown
{
public:
    /** The module's flusher; makes a new one if there is none yet, or if the framework's
        shutdown has deleted the previous one (a host may start the framework again). */
    static Flusher& get();

    /** Stops the timer and abandons a running exchange; returns quickly whatever the network does. */
    ~Flusher() override;

    /** The first delivery, then every hour once the notice is answered. */
    void timerCallback() override;

    /** Starts delivering the oldest batch unless one is already in flight. */
    void flushNow();

    std::atomic<bool> inFlight { false };

private:
    Flusher();

    static Flusher*& current();
    static juce::Array<juce::var> sendableRecords();
    void complete (bool accepted);

    Batch batch;
    std::unique_ptr<DeliveryClaim> claim;
    std::unique_ptr<EventPost> post;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Flusher)
    JUCE_DECLARE_NON_COPYABLE (Flusher)
};
} // namespace kswStats
