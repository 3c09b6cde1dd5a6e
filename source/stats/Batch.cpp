/*
 * Copies records from the front of the queue, wraps them as a request body and later strikes them
 * from whatever the queue has become.
 */
#include "stats/Batch.h"

namespace kswStats
{
namespace
{
juce::String toJson (const juce::var& value)
{
    // Both sides of the comparison in removeFrom() use this one format, so equal text means a
    // match.
    return juce::JSON::toString (value, true, 15);
}
} // namespace

Batch Batch::oldest (const juce::Array<juce::var>& queue)
{
    Batch batch;

    for (int i = 0; i < juce::jmin (queue.size(), maxRecords); ++i)
        batch.records.add (queue.getReference (i));

    return batch;
}

juce::String Batch::requestBody() const
{
    // The var below takes shared ownership, so nothing deletes this by hand.
    auto* body = new juce::DynamicObject();
    body->setProperty ("events", juce::var (records));
    return toJson (juce::var (body));
}

juce::Array<juce::var> Batch::removeFrom (juce::Array<juce::var> queue) const
{
    juce::StringArray queuedTexts;

    for (const auto& record : queue)
        queuedTexts.add (toJson (record));

    for (const auto& record : records)
    {
        const auto index = queuedTexts.indexOf (toJson (record));

        if (index >= 0)
        {
            // Both lists drop the same index to stay aligned; queue A, A, B minus batch A leaves
            // A, B.
            queuedTexts.remove (index);
            queue.remove (index);
        }
    }

    return queue;
}
} // namespace kswStats
