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

class FlusherLifetime : public StatsTest
{
protected:
    void SetUp() override
    {
        StatsTest::SetUp();
        ASSERT_TRUE (server.isRunning());
        setEnv ("KSW_EVENTS_URL", server.eventsUrl());
    }

    EventServer server;
};
} // namespace

TEST_F (FlusherLifetime, ShutdownDuringADeliveryEndsItsThreadAndItsResultReachesNoOne)
{
    server.script ({ "hang:30" });
    kswStats::saveQueue (records (0, 2));
    auto& flusher = kswStats::Flusher::get();
    const auto threadsBefore = threadCount();

    flusher.flushNow();
    ASSERT_TRUE (pumpUntil ([this] { return server.requests().size() == 1; }));
    deleteFlusher();

    EXPECT_EQ (threadCount(), threadsBefore);
    pumpFor (300);

    auto& next = kswStats::Flusher::get();
    EXPECT_FALSE (next.inFlight);
    next.flushNow();
    ASSERT_TRUE (pumpUntil ([&next] { return ! next.inFlight; }));
    EXPECT_FALSE (kswStats::queueFile().exists());
}

TEST_F (FlusherLifetime, FirstDeliveryDueAfterShutdownReachesNoOne)
{
    const auto firstDelivery = std::exchange (kswStats::tuning().firstDeliveryMs, 100);
    kswStats::saveQueue (records (0, 2));

    kswStats::Flusher::get();
    deleteFlusher();
    pumpFor (500);

    kswStats::tuning().firstDeliveryMs = firstDelivery;
    EXPECT_TRUE (server.requests().isEmpty());
}

// Run only as a child of ThreadThatCannotStartDoesNotStopDeliveryForGood: with the process
// limit at one, no thread can be created, as on a machine out of resources.
TEST (FlusherThreadChild, DISABLED_DeliveryGoesOnAfterAThreadCouldNotStart)
{
    // The limit does not bind root; run as nobody, in a home nobody may write.
    if (::getuid() == 0)
    {
        ASSERT_EQ (::chmod (home().getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::setgid (65534), 0);
        ASSERT_EQ (::setuid (65534), 0);
    }

    setEnv ("KSW_EVENTS_URL", "http://127.0.0.1:1/unreachable");
    kswStats::queueFile().getParentDirectory().createDirectory();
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
    EXPECT_TRUE (pumpUntil ([&flusher] { return ! flusher.inFlight; }));
}

TEST (FlusherThread, ThreadThatCannotStartDoesNotStopDeliveryForGood)
{
    int status = -1;
    const auto output = run ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                               "--gtest_also_run_disabled_tests",
                               "--gtest_filter=FlusherThreadChild.DISABLED_DeliveryGoesOnAfterAThreadCouldNotStart" },
                             &status);

    EXPECT_EQ (status, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
