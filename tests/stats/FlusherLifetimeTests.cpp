#include "EventServer.h"
#include "StatsTestSupport.h"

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
