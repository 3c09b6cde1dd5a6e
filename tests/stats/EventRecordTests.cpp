/*
 * Checks what kswStats::send stores for an event. Each test sends one or more events, reads the
 * queue back with loadQueue and looks at the records, most often the last one, as new records go
 * to the end. The fixture points the events address at port 1 of the local machine, so the tests
 * judge the stored record and not a delivery.
 */
#include "StatsTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace statsTest;

namespace
{
// Keeps the order in which the object stores its properties, so comparing the result with a
// StringArray checks order as well as presence. The var must hold an object, as getDynamicObject
// gives null for anything else.
juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;

    for (const auto& property : object.getDynamicObject()->getProperties())
        names.add (property.name.toString());

    return names;
}

class EventRecord : public StatsTest
{
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        setEnv ("KSW_EVENTS_URL", "http://127.0.0.1:1/unused");
    }
};
} // namespace

TEST_F (EventRecord, HasTheFieldsInOrderAndPropsStartWithTheTime)
{
    // Both readings are cut down to whole seconds, as the record's time is: 1765000000999 ms
    // becomes 1765000000. The stored time must therefore lie between them, both ends included.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    kswStats::send ("link_click", { { "target", "kofi" } });
    const auto after = juce::Time::currentTimeMillis() / 1000;

    const auto record = kswStats::loadQueue().getLast();

    EXPECT_EQ (propertyNames (record), juce::StringArray ({ "plugin", "event", "version", "os", "daw", "install_id", "props" }));
    EXPECT_EQ (record["plugin"].toString(), "copper-lantern");
    EXPECT_EQ (record["event"].toString(), "link_click");
    EXPECT_EQ (record["version"].toString(), COPPER_LANTERN_VERSION);
    EXPECT_EQ (record["os"].toString(), "linux");
    EXPECT_EQ (record["daw"].toString(), "Unknown"); // the test runner is no known host
    EXPECT_EQ (propertyNames (record["props"]), juce::StringArray ({ "ts", "record_id", "target" }));
    EXPECT_EQ (record["props"]["target"].toString(), "kofi");

    const auto ts = static_cast<juce::int64> (record["props"]["ts"]);
    // Either integer type will do, since the size of the number can decide which one a JSON reader
    // picks. A double or a string fails.
    EXPECT_TRUE (record["props"]["ts"].isInt64() || record["props"]["ts"].isInt());
    EXPECT_GE (ts, before);
    EXPECT_LE (ts, after);
}

TEST_F (EventRecord, WithoutPairsPropsHoldOnlyTheTimeAndTheRecordId)
{
    kswStats::send ("plugin_launched");

    EXPECT_EQ (propertyNames (kswStats::loadQueue().getLast()["props"]), juce::StringArray ({ "ts", "record_id" }));
}

// Two launches in one second by one install differ only by their record ids, so a server
// can tell a second launch from a record sent again.
TEST_F (EventRecord, EveryRecordHasItsOwnId)
{
    kswStats::send ("plugin_launched");
    kswStats::send ("plugin_launched");

    const auto queue = kswStats::loadQueue();
    // Stops here on a wrong count, because the next line indexes both records.
    ASSERT_EQ (queue.size(), 2);
    const auto first = queue[0]["props"]["record_id"].toString(), second = queue[1]["props"]["record_id"].toString();

    // 32 hex digits and four dashes make 36 characters.
    EXPECT_EQ (first.length(), 36) << first;
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef-")) << first;
    EXPECT_NE (first, second);
}

// The desktop app is its own host: its records say so rather than "Unknown"; the modules keep
// the name of the host that loaded them.
TEST_F (EventRecord, TheDesktopAppIsCountedAsItsOwnHost)
{
    using Wrapper = juce::AudioProcessor::WrapperType;
    // The wrapper type is one static value for the whole process. It is saved here and put back
    // after the loop, so that later tests see the value they started with.
    const auto loadedAs = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    const std::pair<Wrapper, const char*> cases[] = {
        { juce::AudioProcessor::wrapperType_Standalone, "Standalone" },
        { juce::AudioProcessor::wrapperType_VST3, "Unknown" },
        { juce::AudioProcessor::wrapperType_LV2, "Unknown" },
    };
    for (const auto& [wrapper, daw] : cases)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
        kswStats::send ("plugin_launched");
        EXPECT_EQ (kswStats::loadQueue().getLast()["daw"].toString(), daw) << "loaded as wrapper type " << wrapper;
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = loadedAs;
}
