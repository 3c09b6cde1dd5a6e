#include "EventServer.h"
#include "StatsTestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace statsTest;

namespace
{
int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** Whether the framework's timer thread, which it starts from the message loop, is running. */
bool timerThreadRunning()
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "JUCE Timer")
            return true;

    return false;
}

class FlusherLifetime : public StatsTest
{
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        ASSERT_TRUE (server.isRunning());
        setEnv ("KSW_EVENTS_URL", server.eventsUrl());
        answerNoticeWithOk();
    }

    EventServer server;
};
} // namespace

TEST_F (FlusherLifetime, ShutdownDuringADeliveryEndsItsThread)
{
    server.script ({ "hang:30" });
    kswStats::saveQueue (records (0, 2));
    auto& flusher = kswStats::Flusher::get();
    ASSERT_TRUE (pumpUntil (timerThreadRunning));
    const auto threadsBefore = threadCount();

    flusher.flushNow();
    ASSERT_TRUE (pumpUntil ([this] { return server.requests().size() == 1; }));
    deleteFlusher();

    EXPECT_EQ (threadCount(), threadsBefore);
    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2)));
}

// The answer arrives and its completion is queued for the message thread, but the
// framework's shutdown deletes the flusher before the message loop runs it. Reaching any
// flusher (the deleted one, or a new one made since) would remove the batch.
TEST_F (FlusherLifetime, CompletionArrivingAfterShutdownReachesNoOne)
{
    kswStats::saveQueue (records (0, 2));
    auto& flusher = kswStats::Flusher::get();
    ASSERT_TRUE (pumpUntil (timerThreadRunning));
    const auto threadsBefore = threadCount();

    flusher.flushNow();

    // Without running the message loop: wait until the exchange's thread has ended,
    // which it does only after queueing its completion.
    waitUntil ([&] { return ! server.requests().isEmpty() && threadCount() == threadsBefore; });

    ASSERT_EQ (server.postedBatches().size(), 1);
    ASSERT_EQ (threadCount(), threadsBefore);

    deleteFlusher();
    auto& next = kswStats::Flusher::get();
    EXPECT_FALSE (pumpUntil ([] { return jsonTexts (kswStats::loadQueue()) != jsonTexts (records (0, 2)); }, 300));

    EXPECT_FALSE (next.inFlight);
    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2)));

    ASSERT_TRUE (deliverAndWait());
    EXPECT_FALSE (kswStats::queueFile().exists());
}

TEST_F (FlusherLifetime, FirstDeliveryDueAfterShutdownReachesNoOne)
{
    const auto firstDelivery = std::exchange (kswStats::tuning().firstDeliveryMs, 100);
    kswStats::saveQueue (records (0, 2));

    kswStats::Flusher::get();
    deleteFlusher();
    EXPECT_FALSE (pumpUntil ([this] { return ! server.requests().isEmpty(); }, 500));

    kswStats::tuning().firstDeliveryMs = firstDelivery;
    EXPECT_TRUE (server.requests().isEmpty());
}

// Run only as a child of ThreadThatCannotStartDoesNotStopDeliveryForGood: with the process
// limit at one, no thread can be created, as on a machine out of resources.
TEST (FlusherThreadChild, DISABLED_DeliveryGoesOnAfterAThreadCouldNotStart)
{
    // The limit does not bind root; run as nobody (the parent made the home writable for everyone).
    if (::getuid() == 0)
    {
        ASSERT_EQ (::setgid (65534), 0);
        ASSERT_EQ (::setuid (65534), 0);
    }

    setEnv ("KSW_EVENTS_URL", "http://127.0.0.1:1/unreachable");
    kswStats::queueFile().getParentDirectory().createDirectory();
    answerNoticeWithOk();
    kswStats::saveQueue (records (0, 2));
    auto& flusher = kswStats::Flusher::get();

    rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NPROC, &limit), 0);
    const auto usual = limit.rlim_cur;
    limit.rlim_cur = 1;
    ASSERT_EQ (::setrlimit (RLIMIT_NPROC, &limit), 0);

    flusher.flushNow();
    EXPECT_FALSE (flusher.inFlight);

    limit.rlim_cur = usual;
    ASSERT_EQ (::setrlimit (RLIMIT_NPROC, &limit), 0);

    flusher.flushNow();
    EXPECT_TRUE (flusher.inFlight);
    EXPECT_TRUE (waitUntilIdle());
}

TEST (FlusherThread, ThreadThatCannotStartDoesNotStopDeliveryForGood)
{
    const auto childHome = home().getChildFile ("thread-child");
    ASSERT_TRUE (childHome.createDirectory());
    ASSERT_EQ (::chmod (childHome.getFullPathName().toRawUTF8(), 0777), 0);
    setEnv ("COPLAN_TEST_SHARED_HOME", childHome.getFullPathName());

    int status = -1;
    const auto output = run (childTestCommand ("FlusherThreadChild.DISABLED_DeliveryGoesOnAfterAThreadCouldNotStart"), &status);
    unsetEnv ("COPLAN_TEST_SHARED_HOME");
    childHome.deleteRecursively();

    EXPECT_EQ (status, 0) << output;
    EXPECT_TRUE (ranOneTestAndPassed (output)) << output;
}
