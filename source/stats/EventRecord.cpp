/*
 * Builds one queue entry as a nested dynamic object, reading host, clock and install id at call
 * time, so a record delivered later still describes the moment it was made.
 */
#include "stats/EventRecord.h"

#include "plugin/ProductInfo.h"
#include "stats/SettingsStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kswStats
{
namespace
{
/** The desktop app is its own host; the framework would call it "Unknown". */
juce::String hostName()
{
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        return "Standalone";
    return juce::PluginHostType().getHostDescription();
}
} // namespace

juce::var makeEventRecord (const juce::String& event,
                           std::initializer_list<std::pair<juce::String, juce::var>> pairs)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("plugin", product::slug);
    record->setProperty ("event", event);
    record->setProperty ("version", product::version);
    record->setProperty ("os", "linux");
    record->setProperty ("daw", hostName());
    // Takes the shared-files lock, so this can wait about two seconds while another process holds
    // it.
    record->setProperty ("install_id", obtainInstallId());

    auto* details = new juce::DynamicObject();
    // Integer division drops the milliseconds: 1700000000999 gives 1700000000.
    details->setProperty ("ts", static_cast<juce::int64> (juce::Time::currentTimeMillis() / 1000));
    details->setProperty ("record_id", juce::Uuid().toDashedString());

    // A caller's pair named "ts" or "record_id" replaces the value set above.
    for (const auto& [name, value] : pairs)
        details->setProperty (name, value);

    record->setProperty ("props", juce::var (details));
    return juce::var (record);
}
} // namespace kswStats
