#include "stats/UsageStats.h"

#include "stats/EventNames.h"
#include "stats/EventRecord.h"
#include "stats/Flusher.h"
#include "stats/QueueFile.h"
#include "stats/SettingsStore.h"

#include <cstdlib>

namespace kswStats
{
namespace
{
constexpr int QUEUE_CAP = 500;
constexpr int FLUSH_THRESHOLD = 20;
} // namespace

bool isOptOut (const juce::String& event)
{
    return event == events::optOut;
}

bool statsSwitchedOff()
{
    return std::getenv ("KSW_STATS_OFF") != nullptr;
}

bool isManifestGeneration()
{
    static const bool generating =
        juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName() == "juce_lv2_helper";
    return generating;
}

void send (const juce::String& event, std::initializer_list<std::pair<juce::String, juce::var>> pairs)
{
    if (statsSwitchedOff() || isManifestGeneration())
        return;

    // The gate and the append form one step against an opt-out elsewhere, which stores its
    // choice and empties the queue under the same lock.
    const SharedFilesLock lock;

    if (! props().getBoolValue (settingKeys::shareUsage, true) && ! isOptOut (event))
        return;

    const auto record = makeEventRecord (event, pairs);
    auto queue = loadQueue();
    queue.add (record);

    while (queue.size() > QUEUE_CAP)
        queue.remove (0);

    saveQueue (queue);

    auto& flusher = Flusher::get();

    if (isOptOut (event) || queue.size() >= FLUSH_THRESHOLD)
        flusher.flushNow();
}
} // namespace kswStats
