#include "EventServer.h"
#include "StatsTestSupport.h"

#include "plugin/PluginProcessor.h"

#include <iostream>
#include <memory>

// A host removes the plug-in, or quits, while a delivery is stuck in the network. The
// instance and the module must be gone within two seconds, with no thread killed and no
// record lost, however the network misbehaves. Each case runs in a child process, as a
// host would, so the stuck lookup or connection belongs to that process alone.

using namespace statsTest;

namespace
{
constexpr double UNLOAD_LIMIT_MS = 2000.0;
constexpr int QUEUED_BEFORE_LAUNCH = 19; // the launch event makes 20, which starts a delivery at once

juce::File stallMarker() { return juce::File (juce::SystemStats::getEnvironmentVariable ("COPLAN_TEST_STALL_MARKER", {})); }
} // namespace

TEST (UnloadChild, DISABLED_InstanceAndModuleGoQuicklyWhileADeliveryIsStuck)
{
    // The product's own time limits, so the network stays stuck while unloading.
    kswStats::tuning().connectionTimeoutMs = kswStats::Tuning().connectionTimeoutMs;
    kswStats::tuning().requestTimeLimitMs = kswStats::Tuning().requestTimeLimitMs;
    kswStats::queueFile().getParentDirectory().createDirectory();
    answerNoticeWithOk();
    kswStats::saveQueue (records (0, QUEUED_BEFORE_LAUNCH));

    auto processor = std::make_unique<CopperLanternAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_TRUE (kswStats::Flusher::get().inFlight);
    ASSERT_TRUE (pumpUntil ([] { return stallMarker().exists(); }));

    // What the framework does when the host removes the last instance and unloads the module.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    processor.reset();
    juce::DeletedAtShutdown::deleteAll();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;

    std::cout << "unload took " << tookMs << " ms\n";
    EXPECT_LT (tookMs, UNLOAD_LIMIT_MS);
    EXPECT_EQ (kswStats::loadQueue().size(), QUEUED_BEFORE_LAUNCH + 1);
}

namespace
{
class Unload : public StatsTest
{
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        ASSERT_TRUE (server.isRunning());
        ASSERT_TRUE (childHome.createDirectory());
    }

    void TearDown() override
    {
        childHome.deleteRecursively();
        StatsTest::TearDown();
    }

    /** Runs the child with these extra variables; returns its output, status in exitCode. */
    juce::String runChild (const juce::StringPairArray& variables, int& exitCode) const
    {
        for (const auto& name : variables.getAllKeys())
            setEnv (name.toRawUTF8(), variables[name]);

        setEnv ("COPLAN_TEST_SHARED_HOME", childHome.getFullPathName());
        const auto output = run (childTestCommand ("UnloadChild.DISABLED_InstanceAndModuleGoQuicklyWhileADeliveryIsStuck"), &exitCode);

        for (const auto& name : variables.getAllKeys())
            unsetEnv (name.toRawUTF8());

        unsetEnv ("COPLAN_TEST_SHARED_HOME");
        return output;
    }

    EventServer server;
    const juce::File childHome = home().getChildFile ("unload-child");
};
} // namespace

TEST_F (Unload, IsQuickAndLosesNothingWhateverTheNetworkDoes)
{
    const auto resolverEntered = childHome.getChildFile ("resolver-entered");
    const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});

    const struct
    {
        const char* name;
        juce::String endpoint;
        juce::String serverAnswer;
        juce::File stuckWhenExists;
        bool hangingLookup;
    } cases[] = {
        { "name lookup hangs", "http://events.hang.invalid/api/v1/events", {}, resolverEntered, true },
        { "server accepts and never answers", server.eventsUrl(), "hang:30", server.requestLog(), false },
        { "server trickles one byte a second", server.eventsUrl(), "trickle:30", server.requestLog(), false },
    };

    for (const auto& c : cases)
    {
        server.reset();
        server.script ({ c.serverAnswer });
        childHome.getChildFile ("Kestrel Works").deleteRecursively();

        juce::StringPairArray variables;
        variables.set ("KSW_EVENTS_URL", c.endpoint);
        variables.set ("COPLAN_TEST_STALL_MARKER", c.stuckWhenExists.getFullPathName());

        if (c.hangingLookup)
        {
            variables.set ("LD_PRELOAD", HANGING_GETADDRINFO);
            variables.set ("COPLAN_RESOLVER_ENTERED", resolverEntered.getFullPathName());
            // An instrumented child would otherwise refuse a library loaded before its runtime.
            variables.set ("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        }

        int status = -1;
        const auto output = runChild (variables, status);

        if (c.hangingLookup)
            setEnv ("ASAN_OPTIONS", asanOptions);

        EXPECT_EQ (status, 0) << c.name << "\n"
                              << output;
        EXPECT_TRUE (ranOneTestAndPassed (output)) << c.name << "\n"
                                                   << output;
        std::cout << c.name << ": " << output.fromFirstOccurrenceOf ("unload took", true, false).upToFirstOccurrenceOf ("\n", false, false) << "\n";
    }
}
