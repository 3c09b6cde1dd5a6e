#pragma once

#include <juce_core/juce_core.h>

namespace kswStats
{
/** The oldest queued records taken for one request. The queue may change while they are
    on their way (the cap drops old records, an opt-out empties it), so the delivered
    records are recognised again by their JSON text rather than by their position. */
class Batch
{
public:
    static constexpr int maxRecords = 25;

    Batch() = default;

    /** The first records of the queue, at most maxRecords of them. */
    static Batch oldest (const juce::Array<juce::var>& queue);

    /** {"events": [...]} as single-line JSON. */
    juce::String requestBody() const;

    /** The queue without this batch's records: each record of the batch removes the
        first equal record still queued, so nothing else is touched. */
    juce::Array<juce::var> removeFrom (juce::Array<juce::var> queue) const;

private:
    juce::Array<juce::var> records;
};
} // namespace kswStats
