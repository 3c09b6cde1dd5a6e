#include "EventServer.h"
#include "StatsTestSupport.h"

#include <set>
#include <signal.h>
#include <thread>
#include <unistd.h>

// Several hosts on one home share one queue: each record must reach the server once, and a
// record sent again after a crash must say so by carrying the id it was first sent with.
// Every launch is a process of its own (this test program again, as a child).

using namespace statsTest;

namespace
{
constexpr int LAUNCH_WAIT_MS = 30000;
constexpr int CHILD_DELIVERY_MS = 100; // the first delivery, and the retry while another delivers
constexpr int PROCESSES_AT_ONCE = 3;
constexpr int ROUNDS = 3;
// Longer than the transfer's slow-speed window (the connection timeout) and its time limit.
constexpr int STOP_MS = 6000;
constexpr double ANSWER_DELAY_SECONDS = 1.0;
constexpr int ENDLESS_ANSWER_WAIT_MS = 60000;

/** Where a launch leaves its process id, for a test that stops and continues it. */
juce::File pidFile (const juce::File& sharedHome, int pid) { return sharedHome.getChildFile ("pid-" + juce::String (pid)); }

juce::StringArray recordIdsIn (const juce::Array<juce::Array<juce::var>>& batches)
{
    juce::StringArray ids;

    for (const auto& batch : batches)
        for (const auto& record : batch)
            ids.add (record["props"]["record_id"].toString());

    return ids;
}

class DeliveryOnce : public SharedHomeTest
{
protected:
    static juce::StringArray launch() { return childTestCommand ("DeliveryOnceChild.DISABLED_Launch"); }

    /** The process ids the launches so far have left in the shared home. */
    juce::Array<int> launchedPids() const
    {
        juce::Array<int> pids;

        for (const auto& file : sharedHome.findChildFiles (juce::File::findFiles, false, "pid-*"))
            pids.add (file.getFileName().fromFirstOccurrenceOf ("pid-", false, false).getIntValue());

        return pids;
    }

    static testing::AssertionResult passed (juce::ChildProcess& process)
    {
        const auto output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (LAUNCH_WAIT_MS) && ranOneTestAndPassed (output))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << output;
    }
};
} // namespace

// One launch of the plug-in, notice answered OK: it records its launch and stays loaded until
// the queue is empty, whoever delivered it.
TEST (DeliveryOnceChild, DISABLED_Launch)
{
    kswStats::tuning().firstDeliveryMs = CHILD_DELIVERY_MS;
    ASSERT_TRUE (pidFile (home(), static_cast<int> (::getpid())).create());
    answerNoticeWithOk();
    kswStats::send ("plugin_launched");

    EXPECT_TRUE (pumpUntil ([] { return kswStats::loadQueue().isEmpty(); }, LAUNCH_WAIT_MS)) << "the queue never emptied";
}

TEST_F (DeliveryOnce, SeveralProcessesAtOnceDeliverEachRecordOnce)
{
    // Slow answers keep each delivery open long enough for the others to come due meanwhile.
    juce::StringArray slowAnswers;

    for (int i = 0; i < PROCESSES_AT_ONCE * ROUNDS; ++i)
        slowAnswers.add ("delay:0.3");

    server.script (slowAnswers);

    for (int round = 0; round < ROUNDS; ++round)
    {
        juce::OwnedArray<juce::ChildProcess> processes;

        for (int i = 0; i < PROCESSES_AT_ONCE; ++i)
            ASSERT_TRUE (processes.add (new juce::ChildProcess())->start (launch()));

        for (auto* process : processes)
            EXPECT_TRUE (passed (*process)) << "round " << round;
    }

    const auto ids = recordIdsIn (server.postedBatches());
    const std::set<juce::String> distinct (ids.begin(), ids.end());

    EXPECT_EQ (ids.size(), PROCESSES_AT_ONCE * ROUNDS) << ids.joinIntoString (" ");
    EXPECT_EQ ((int) distinct.size(), PROCESSES_AT_ONCE * ROUNDS) << ids.joinIntoString (" ");
    EXPECT_FALSE (distinct.count ({})) << "a record without an id";
}

TEST_F (DeliveryOnce, ARecordInFlightWhenItsProcessIsKilledIsSentAgainWithItsId)
{
    server.script ({ "hang:30" });
    juce::ChildProcess killed;
    ASSERT_TRUE (killed.start (launch()));
    ASSERT_TRUE (waitUntil ([this] { return ! server.requests().isEmpty(); }, LAUNCH_WAIT_MS)) << "no delivery started";
    ASSERT_TRUE (killed.kill()); // SIGKILL: no unload, no clean-up
    ASSERT_TRUE (killed.waitForProcessToFinish (LAUNCH_WAIT_MS));

    juce::ChildProcess next;
    ASSERT_TRUE (next.start (launch()));
    ASSERT_TRUE (passed (next));

    const auto batches = server.postedBatches();
    ASSERT_EQ (batches.size(), 2);
    ASSERT_EQ (batches[0].size(), 1);
    ASSERT_EQ (batches[1].size(), 2);
    const auto resent = batches[0][0]["props"]["record_id"].toString();

    EXPECT_FALSE (resent.isEmpty());
    EXPECT_EQ (batches[1][0]["props"]["record_id"].toString(), resent) << "the resent record has a new id";
    EXPECT_NE (batches[1][1]["props"]["record_id"].toString(), resent);
}

// A laptop suspended mid-request, or a host stopped in a debugger: the server's 200 arrives while
// the process is stopped, and waits in the socket past every limit of the transfer. On waking
// the process must take that answer, not send the batch again.
TEST_F (DeliveryOnce, AProcessStoppedWhileItsBatchIsAnsweredSendsItOnce)
{
    server.script ({ "delay:" + juce::String (ANSWER_DELAY_SECONDS) });
    juce::ChildProcess stopped;
    ASSERT_TRUE (stopped.start (launch()));
    ASSERT_TRUE (waitUntil ([this] { return ! server.requests().isEmpty(); }, LAUNCH_WAIT_MS)) << "no delivery started";

    const auto pids = launchedPids();
    ASSERT_EQ (pids.size(), 1);
    ASSERT_EQ (::kill (pids[0], SIGSTOP), 0);
    const auto stoppedAt = static_cast<double> (juce::Time::currentTimeMillis()) / 1000.0;
    const auto answeredAt = static_cast<double> (server.requests()[0]["time"]) + ANSWER_DELAY_SECONDS;
    // The fault itself: the process stays stopped this long, whatever happens meanwhile.
    std::this_thread::sleep_for (std::chrono::milliseconds (STOP_MS));
    ASSERT_EQ (::kill (pids[0], SIGCONT), 0);

    ASSERT_LT (stoppedAt, answeredAt) << "the answer arrived before the stop; nothing was tested";
    EXPECT_TRUE (passed (stopped));
    EXPECT_EQ (server.postedBatches().size(), 1);
}

// One process's delivery gets an answer whose body never ends; another process's record must
// still leave, within a minute.
TEST_F (DeliveryOnce, AnEndlessAnswerDoesNotHoldBackAnotherProcesssRecord)
{
    server.script ({ "endless:300" });
    juce::ChildProcess held;
    ASSERT_TRUE (held.start (launch()));
    ASSERT_TRUE (waitUntil ([this] { return ! server.requests().isEmpty(); }, LAUNCH_WAIT_MS)) << "no delivery started";

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (launch()));

    EXPECT_TRUE (waitUntil ([this] { return recordIdsIn (server.postedBatches()).size() == 2; }, ENDLESS_ANSWER_WAIT_MS))
        << recordIdsIn (server.postedBatches()).joinIntoString (" ");
    EXPECT_TRUE (passed (held));
    EXPECT_TRUE (passed (other));
}
