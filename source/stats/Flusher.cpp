#include "stats/Flusher.h"

#include "stats/Consent.h"
#include "stats/QueueFile.h"
#include "stats/SettingsStore.h"
#include "stats/Tuning.h"
#include "stats/UsageStats.h"

namespace kswStats
{
Flusher*& Flusher::current()
{
    static Flusher* flusher = nullptr;
    return flusher;
}

Flusher& Flusher::get()
{
    auto& flusher = current();

    if (flusher == nullptr)
        flusher = new Flusher();

    return *flusher;
}

// One timer serves both the first delivery and the hourly ones, so nothing scheduled
// can outlive the flusher.
Flusher::Flusher()
{
    startTimer (tuning().firstDeliveryMs);
}

Flusher::~Flusher()
{
    stopTimer();
    post.reset();
    claim.reset();
    current() = nullptr;
}

// While the notice waits for its answer, the first delivery is tried again at its own
// interval, so an answer given in another module or process starts delivery here too.
void Flusher::timerCallback()
{
    if (getTimerInterval() != tuning().deliveryPeriodMs && noticeAnswered())
        startTimer (tuning().deliveryPeriodMs);

    flushNow();
}

void Flusher::flushNow()
{
    if (inFlight.exchange (true))
        return;

    auto heldElsewhere = false;
    claim = DeliveryClaim::take (heldElsewhere);

    if (claim == nullptr)
    {
        inFlight = false;

        // Another flusher is delivering: it takes this module's records too, or this one
        // tries again at the short interval, not an hour later.
        if (heldElsewhere)
            startTimer (tuning().firstDeliveryMs);

        return;
    }

    const SharedFilesLock lock;
    const auto queue = sendableRecords();

    if (queue.isEmpty() || ! noteDelivery())
    {
        claim.reset();
        inFlight = false;
        return;
    }

    batch = Batch::oldest (queue);

    // The result comes back through the message queue; a flusher deleted meanwhile is never reached.
    post = std::make_unique<EventPost> (eventsEndpoint(), batch.requestBody(), tuning().connectionTimeoutMs,
                                        tuning().requestTimeLimitMs,
                                        [self = juce::WeakReference<Flusher> (this)] (bool accepted) {
                                            juce::MessageManager::callAsync ([self, accepted] {
                                                if (auto* flusher = self.get())
                                                    flusher->complete (accepted);
                                            });
                                        });

    // Without a thread the batch is simply not sent now; the next trigger tries again.
    if (! post->start())
    {
        post.reset();
        claim.reset();
        inFlight = false;
    }
}

// Nothing leaves before the user has answered the notice; the records wait for the answer.
// Another module or process may have turned sharing off since these records were queued:
// then only the final "opt_out" may still leave, and the rest is dropped for good.
juce::Array<juce::var> Flusher::sendableRecords()
{
    if (! noticeAnswered())
        return {};

    auto queue = loadQueue();

    if (sharingUsage())
        return queue;

    const auto queued = queue.size();
    queue.removeIf ([] (const juce::var& record) { return ! isOptOut (record["event"].toString()); });

    if (queue.size() != queued)
        saveQueue (queue);

    return queue;
}

void Flusher::complete (bool accepted)
{
    post.reset();
    auto moreQueued = false;

    if (accepted)
    {
        const SharedFilesLock lock;
        const auto remaining = batch.removeFrom (loadQueue());
        saveQueue (remaining);
        moreQueued = ! remaining.isEmpty();
    }

    // Let go only once the delivered records have left the queue, so no other flusher sends them.
    claim.reset();
    inFlight = false;

    if (moreQueued)
        flushNow();
}
} // namespace kswStats
