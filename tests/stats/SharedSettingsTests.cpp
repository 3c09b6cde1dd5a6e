#include "EventServer.h"
#include "StatsTestSupport.h"

#include "stats/Consent.h"
#include "stats/SettingsStore.h"

#include <unistd.h>

// The user's choice holds across processes: each case runs the steps of a second program
// (this test program again, as a child) on the same home folder and the same local server.

using namespace statsTest;

namespace
{
constexpr int STEP_WAIT_MS = 30000;

juce::StringArray queuedEvents()
{
    juce::StringArray names;

    for (const auto& queued : kswStats::loadQueue())
        names.add (queued["event"].toString());

    return names;
}

/** What a process that did not make the choice must do once sharing is off: record
    nothing, send nothing, and keep the choice when it saves keys of its own. */
void expectToFollowAnOptOutMadeElsewhere()
{
    EXPECT_FALSE (kswStats::sharingUsage());
    EXPECT_FALSE (kswStats::consentNoticeDue());

    kswStats::send ("link_click", { { "target", "site" } });
    EXPECT_FALSE (queuedEvents().contains ("link_click"));

    kswStats::Flusher::get().flushNow();
    EXPECT_TRUE (waitUntilIdle());

    kswStats::acknowledgeNotice();
    kswStats::writeSetting ("uiScale", "150");
    EXPECT_EQ (storedOnDisk ("shareUsageStats"), "0");
    EXPECT_EQ (storedOnDisk ("uiScale"), "150");
}
} // namespace

// The children: each is run by the case below, never on its own.

TEST (SharedSettingsChild, DISABLED_RunningProcess)
{
    kswStats::send ("plugin_launched");
    kswStats::acknowledgeNotice();
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_TRUE (queuedEvents().isEmpty()) << "OK did not deliver the launch";
    announceStep (home(), "running-ready");

    ASSERT_TRUE (stepReached (home(), "opted-out"));
    expectToFollowAnOptOutMadeElsewhere();
    announceStep (home(), "running-followed-opt-out");

    ASSERT_TRUE (stepReached (home(), "opted-in"));
    EXPECT_TRUE (kswStats::sharingUsage());
    kswStats::send ("link_click", { { "target", "site" } });
    EXPECT_TRUE (queuedEvents().contains ("link_click"));
}

TEST (SharedSettingsChild, DISABLED_NewProcess)
{
    expectToFollowAnOptOutMadeElsewhere();
}

TEST (SharedSettingsChild, DISABLED_OptOut)
{
    kswStats::optOut();
    EXPECT_TRUE (waitUntilIdle());
}

TEST (SharedSettingsChild, DISABLED_OptIn)
{
    kswStats::setSharing (true);
}

// Runs its first delivery every 200 ms, so it comes due many times while the notice waits.
TEST (SharedSettingsChild, DISABLED_WaitingForTheAnswer)
{
    kswStats::tuning().firstDeliveryMs = 200;
    kswStats::send ("plugin_launched");
    announceStep (home(), "waiting-" + juce::String (::getpid()));
    EXPECT_TRUE (pumpUntil ([] { return queuedEvents().isEmpty(); }, STEP_WAIT_MS)) << "the launch never left";
}

namespace
{
class SharedSettingsAcrossProcesses : public SharedHomeTest
{
protected:
    static juce::StringArray child (const char* test)
    {
        return childTestCommand (juce::String ("SharedSettingsChild.DISABLED_") + test);
    }

    static testing::AssertionResult runs (const char* test)
    {
        int status = -1;
        const auto output = run (child (test), &status);

        if (status == 0 && ranOneTestAndPassed (output))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << test << ":\n"
                                           << output;
    }
};
} // namespace

TEST_F (SharedSettingsAcrossProcesses, AnOptOutAndAnOptInReachARunningAndANewProcess)
{
    juce::ChildProcess running;
    ASSERT_TRUE (running.start (child ("RunningProcess"), juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (stepReached (sharedHome, "running-ready"));

    ASSERT_TRUE (runs ("OptOut"));
    ASSERT_TRUE (runs ("NewProcess"));
    announceStep (sharedHome, "opted-out");
    ASSERT_TRUE (stepReached (sharedHome, "running-followed-opt-out"));

    // The running process's launch, delivered after its OK, then the one "opt_out" that
    // withdraws it, sent by the process that opted out.
    const auto batches = server.postedBatches();
    ASSERT_EQ (batches.size(), 2);
    ASSERT_EQ (batches[1].size(), 1);
    EXPECT_EQ (batches[0][0]["event"].toString(), "plugin_launched");
    EXPECT_EQ (batches[1][0]["event"].toString(), "opt_out");

    ASSERT_TRUE (runs ("OptIn"));
    announceStep (sharedHome, "opted-in");

    const auto output = running.readAllProcessOutput();
    ASSERT_TRUE (running.waitForProcessToFinish (STEP_WAIT_MS));
    EXPECT_EQ (running.getExitCode(), 0u) << output;
    EXPECT_TRUE (ranOneTestAndPassed (output)) << output;
}

// Two processes record their launch while nobody has answered the notice: neither sends
// anything, however often its first delivery comes due. The usage toggle turned on in a
// third process is an answer, and the waiting launches then leave without a new trigger.
TEST_F (SharedSettingsAcrossProcesses, AnUnansweredNoticeHoldsEveryProcessUntilAnAnswerElsewhere)
{
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (child ("WaitingForTheAnswer"), juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (second.start (child ("WaitingForTheAnswer"), juce::ChildProcess::wantStdOut));
    const auto waiting = [this] {
        return sharedHome.findChildFiles (juce::File::findFiles, false, "step-waiting-*").size() == 2;
    };
    ASSERT_TRUE (waitUntil (waiting, STEP_WAIT_MS));

    EXPECT_FALSE (waitUntil ([this] { return ! server.requests().isEmpty(); }, 1500)) << "a launch left before the answer";

    ASSERT_TRUE (runs ("OptIn"));

    for (auto* process : { &first, &second })
    {
        const auto output = process->readAllProcessOutput();
        ASSERT_TRUE (process->waitForProcessToFinish (STEP_WAIT_MS));
        EXPECT_TRUE (ranOneTestAndPassed (output)) << output;
    }

    // Both launches left, each once.
    juce::StringArray delivered;

    for (const auto& batch : server.postedBatches())
        for (const auto& record : batch)
            delivered.add (record["event"].toString());

    EXPECT_EQ (delivered, juce::StringArray ({ "plugin_launched", "plugin_launched" }));
}

TEST_F (SharedSettingsAcrossProcesses, KeysWrittenElsewhereAreReadFreshAndKeptOnSave)
{
    kswStats::writeSetting ("uiScale", "200");

    juce::PropertiesFile elsewhere (kswStats::settingsOptions());
    elsewhere.setValue ("shareUsageStats", false);
    elsewhere.setValue ("privacyNoticeAcknowledged", true);
    ASSERT_TRUE (elsewhere.save());

    EXPECT_FALSE (kswStats::sharingUsage());
    EXPECT_FALSE (kswStats::consentNoticeDue());
    EXPECT_EQ (kswStats::readSetting ("uiScale"), "200");

    kswStats::send ("plugin_launched");
    EXPECT_FALSE (kswStats::queueFile().exists());

    kswStats::writeSetting ("uiScale", "100");
    EXPECT_EQ (storedOnDisk ("shareUsageStats"), "0");
    EXPECT_EQ (storedOnDisk ("privacyNoticeAcknowledged"), "1");
    EXPECT_EQ (storedOnDisk ("uiScale"), "100");
}

TEST_F (SharedSettingsAcrossProcesses, QueuedRecordsOtherThanOptOutNeverLeaveOnceSharingIsOff)
{
    auto queue = records (0, 3);
    queue.add (juce::JSON::parse (R"({"event": "opt_out"})"));
    kswStats::saveQueue (queue);
    kswStats::writeSetting ("shareUsageStats", false);

    ASSERT_TRUE (deliverAndWait());

    const auto batches = server.postedBatches();
    ASSERT_EQ (batches.size(), 1);
    ASSERT_EQ (batches[0].size(), 1);
    EXPECT_EQ (batches[0][0]["event"].toString(), "opt_out");
    EXPECT_FALSE (kswStats::queueFile().exists());
}
