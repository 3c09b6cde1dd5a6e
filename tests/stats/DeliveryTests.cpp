/*
 * Delivers queued usage records to a local HTTP server and checks both what arrived there and what
 * stayed in the queue. A typical test scripts the server's answers, fills the queue with
 * saveQueue, starts a delivery, waits for it to end, and then compares the posted batches with
 * loadQueue. One server serves the whole suite, so its requests and script must be reset before
 * each test, and again before each case where a test loops over several. The tuning values are
 * shared too, so a test that changes them puts them back before an assertion can end it early.
 */
#include "EventServer.h"
#include "StatsTestSupport.h"

#include "stats/SettingsStore.h"

#include <memory>

using namespace statsTest;

namespace
{
class Delivery : public StatsTest
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<EventServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        StatsTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE (server->isRunning());
        server->reset();
        setEnv ("KSW_EVENTS_URL", server->eventsUrl());
        answerNoticeWithOk();
    }

    static kswStats::Flusher& flusher() { return kswStats::Flusher::get(); }

    static juce::Array<int> batchSizes()
    {
        juce::Array<int> sizes;

        for (const auto& batch : server->postedBatches())
            sizes.add (batch.size());

        return sizes;
    }

    static int unusedPort()
    {
        juce::StreamingSocket socket;
        // Port 0 lets the system choose a free port. The listener closes when the socket goes out
        // of scope, so a later connection to that port is refused.
        socket.createListener (0, "127.0.0.1");
        return socket.getBoundPort();
    }

    static inline std::unique_ptr<EventServer> server;
};
} // namespace

TEST_F (Delivery, PostsJsonWithTheTwoHeadersAndTheOldestRecordsInQueueOrder)
{
    kswStats::saveQueue (records (0, 3));

    ASSERT_TRUE (deliverAndWait());

    const auto requests = server->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["method"].toString(), "POST");
    EXPECT_EQ (requests[0]["path"].toString(), "/api/v1/events");
    EXPECT_EQ (requests[0]["headers"]["content-type"].toString(), "application/json");
    EXPECT_EQ (requests[0]["headers"]["accept"].toString(), "application/json");
    // Compared as text rather than as parsed JSON, which pins the order of the records and the
    // exact spacing as well.
    EXPECT_EQ (requests[0]["body"].toString(), "{\"events\": [" + jsonTexts (records (0, 3)).joinIntoString (", ") + "]}");
    // An emptied queue has its file removed, not rewritten as an empty list.
    EXPECT_FALSE (kswStats::queueFile().exists());
}

TEST_F (Delivery, SixtyRecordsGoInBatchesOfTwentyFiveTwentyFiveAndTen)
{
    kswStats::saveQueue (records (0, 60));

    ASSERT_TRUE (deliverAndWait());

    // One delivery keeps posting until the queue is empty: 60 - 25 = 35, 35 - 25 = 10, and the
    // last batch takes the remaining 10.
    EXPECT_EQ (batchSizes(), juce::Array<int> ({ 25, 25, 10 }));

    juce::Array<juce::var> delivered;

    for (const auto& batch : server->postedBatches())
        delivered.addArray (batch);

    EXPECT_EQ (jsonTexts (delivered), jsonTexts (records (0, 60)));
    EXPECT_FALSE (kswStats::queueFile().exists());
}

TEST_F (Delivery, OnlyATwoHundredAnswerRemovesTheRecords)
{
    const struct
    {
        juce::StringArray answers; // a redirect's target takes the next answer
        bool accepted;
    } cases[] = {
        { { "200" }, true }, { { "204" }, true }, { { "301", "200" }, true }, { { "307", "200" }, true }, { { "404" }, false }, { { "503" }, false }, { { "301", "404" }, false }, { { "hang:5" }, false }, // no answer within the connection timeout
    };

    for (const auto& c : cases)
    {
        server->reset();
        server->script (c.answers);
        kswStats::saveQueue (records (0, 2));

        ASSERT_TRUE (deliverAndWait());

        const auto what = c.answers.joinIntoString (" then ");
        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), c.accepted ? juce::StringArray() : jsonTexts (records (0, 2))) << what;
        // One request for each scripted answer: a refused batch is not retried within the same
        // delivery, and a redirect costs one extra request.
        EXPECT_EQ (server->requests().size(), c.answers.size()) << what;
    }
}

// A batch leaves the queue only when a request that carried it was accepted, so every
// redirect posts the same body again to its target.
TEST_F (Delivery, EveryRedirectPostsTheBodyAgain)
{
    // HTTP clients commonly turn a POST into a GET after 301, 302 or 303, which would lose the
    // body, so the method and body are checked for these as well as for 307 and 308.
    for (const auto* redirect : { "301", "302", "303", "307", "308" })
    {
        server->reset();
        server->script ({ redirect, "200" });
        kswStats::saveQueue (records (0, 1));

        ASSERT_TRUE (deliverAndWait());

        const auto requests = server->requests();
        ASSERT_EQ (requests.size(), 2) << redirect;
        EXPECT_EQ (requests[1]["path"].toString(), "/moved-here") << redirect;
        EXPECT_EQ (requests[1]["method"].toString(), "POST") << redirect;
        EXPECT_EQ (requests[1]["body"], requests[0]["body"]) << redirect;
        EXPECT_FALSE (kswStats::queueFile().exists()) << redirect;
    }
}

TEST_F (Delivery, LocationIsResolvedAgainstTheRequestAddress)
{
    // Relative to /api/v1/events, "moved" replaces the last segment, "?x" keeps the path, and
    // "../other" climbs from /api/v1/ to /api/. The address inside the query must not make "/path"
    // look absolute, and the scheme-relative form takes its scheme from the request but names its
    // own host and port.
    const struct
    {
        juce::String location;
        const char* path;
    } cases[] = {
        { "moved", "/api/v1/moved" },
        { "?x", "/api/v1/events?x" },
        { "../other", "/api/other" },
        { "/path?next=http://elsewhere", "/path?next=http://elsewhere" },
        { "//127.0.0.1:" + juce::String (juce::URL (server->eventsUrl()).getPort()) + "/scheme-relative", "/scheme-relative" },
    };

    for (const auto& c : cases)
    {
        server->reset();
        // The text after ">" is the Location the server sends with that status.
        server->script ({ "308>" + c.location, "200" });
        kswStats::saveQueue (records (0, 1));

        ASSERT_TRUE (deliverAndWait());

        const auto requests = server->requests();
        ASSERT_EQ (requests.size(), 2) << c.location;
        EXPECT_EQ (requests[1]["path"].toString(), c.path) << c.location;
        EXPECT_FALSE (kswStats::queueFile().exists()) << c.location;
    }
}

// The install id reaches nobody but the endpoint: a redirect to another origin sends nothing
// there, even to this same server under another name, and the records wait.
TEST_F (Delivery, ARedirectAwayFromTheEndpointsOriginPostsNothing)
{
    const EventServer elsewhere;
    ASSERT_TRUE (elsewhere.isRunning());
    const auto port = juce::String (juce::URL (server->eventsUrl()).getPort());

    // Each case differs from the endpoint in one part of the origin. "localhost" would normally
    // reach this same server, so the comparison must be made on the name as written and not on the
    // address it resolves to.
    const struct
    {
        const char* name;
        juce::String location;
    } cases[] = {
        { "another port", elsewhere.eventsUrl() },
        { "another host name", "http://localhost:" + port + "/api/v1/events" },
        { "another scheme", "https://127.0.0.1:" + port + "/api/v1/events" },
    };

    for (const auto& c : cases)
    {
        for (const juce::String redirect : { "302", "307" })
        {
            server->reset();
            elsewhere.reset();
            // The spare 200 would accept a batch that wrongly followed the redirect back to this
            // server, so the mistake would show as an extra request and an emptied queue.
            server->script ({ redirect + ">" + c.location, "200" });
            kswStats::saveQueue (records (0, 2));

            ASSERT_TRUE (deliverAndWait());

            EXPECT_EQ (server->requests().size(), 1) << c.name << " " << redirect;
            EXPECT_TRUE (elsewhere.requests().isEmpty()) << c.name << " " << redirect;
            EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2))) << c.name << " " << redirect;
        }
    }
}

// A 2xx status line is the server's word that it has the batch: what the rest of the answer
// does can neither take that back nor keep the delivery open.
TEST_F (Delivery, TheStatusLineDecidesAndTheAnswerCannotHoldTheDeliveryOpen)
{
    constexpr int shortLimitMs = 3000, longLimitMs = 600000;
    auto& tuning = kswStats::tuning();
    const auto saved = tuning;

    const struct
    {
        const char* name;
        const char* answer;
        int timeLimitMs;
        bool accepted;
    } cases[] = {
        { "200, then a body trickling forever", "endless:300", shortLimitMs, true },
        // Only the size cap can end this one within deliverAndWait's deadline.
        { "200, then a body flooding forever", "endless:0", longLimitMs, true },
        { "503, then a body trickling forever", "endless:300:503", shortLimitMs, false },
    };

    for (const auto& c : cases)
    {
        server->reset();
        server->script ({ c.answer });
        tuning.requestTimeLimitMs = c.timeLimitMs;
        kswStats::saveQueue (records (0, 2));

        const auto ended = deliverAndWait();

        // Restored before the assertion, which returns from the test on failure and would leave
        // the altered time limit to later tests.
        tuning = saved;
        ASSERT_TRUE (ended) << c.name;
        EXPECT_EQ (server->requests().size(), 1) << c.name;
        // The transfer is cut off in all three cases, yet the records go after a 200 and stay
        // after a 503.
        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), c.accepted ? juce::StringArray() : jsonTexts (records (0, 2))) << c.name;
    }
}

TEST_F (Delivery, AtMostFiveRedirectsAreFollowed)
{
    const struct
    {
        int redirects;
        bool accepted;
    } cases[] = { { 5, true }, { 6, false } };

    for (const auto& c : cases)
    {
        juce::StringArray answers;

        for (int i = 0; i < c.redirects; ++i)
            answers.add ("307");

        answers.add ("200");
        server->reset();
        server->script (answers);
        kswStats::saveQueue (records (0, 1));

        ASSERT_TRUE (deliverAndWait());

        // Both cases make six requests. With five redirects the sixth request gets the 200; with
        // six it gets another 307, which is not followed, so the records stay.
        EXPECT_EQ (server->requests().size(), juce::jmin (c.redirects, 5) + 1) << c.redirects;
        EXPECT_EQ (kswStats::queueFile().exists(), ! c.accepted) << c.redirects;
    }
}

TEST_F (Delivery, RefusedConnectionAndBadEndpointsKeepTheRecords)
{
    // The first address is well formed but nobody listens there. Others lack a scheme or a host,
    // leave an IPv6 bracket open, or use a scheme other than HTTP.
    const juce::String endpoints[] = { "http://127.0.0.1:" + juce::String (unusedPort()) + "/api/v1/events",
                                       "", "not a url", "http://", "https://[::1", "ftp://127.0.0.1:1/x" };

    for (const auto& endpoint : endpoints)
    {
        setEnv ("KSW_EVENTS_URL", endpoint);
        kswStats::saveQueue (records (0, 2));

        // A bad endpoint must still let the delivery finish, or later ones would find it in
        // flight.
        ASSERT_TRUE (deliverAndWait());

        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2))) << endpoint;
    }
}

TEST_F (Delivery, FlushNowWhileABatchIsInFlightDoesNothing)
{
    server->script ({ "delay:0.5" });
    kswStats::saveQueue (records (0, 30));

    flusher().flushNow();
    // The flag is already set when flushNow returns, which is what lets the next two calls see a
    // delivery under way.
    ASSERT_TRUE (flusher().inFlight);
    flusher().flushNow();
    flusher().flushNow();
    ASSERT_TRUE (waitUntilIdle());

    // A second delivery running alongside would have posted the first 25 records again.
    EXPECT_EQ (batchSizes(), juce::Array<int> ({ 25, 5 }));
}

TEST_F (Delivery, OptOutRecordedDuringADeliveryIsKeptAndSentNext)
{
    server->script ({ "delay:0.5" });
    kswStats::saveQueue (records (0, 30));
    flusher().flushNow();

    // The opt-out action: empty the queue, then record "opt_out".
    kswStats::saveQueue ({});
    // By now records 0 to 24 are on their way and the other five have been discarded. When the
    // batch is accepted, its removal must match its own records and not simply the front of the
    // queue, or it would delete this one.
    kswStats::send ("opt_out");
    ASSERT_TRUE (waitUntilIdle());

    const auto batches = server->postedBatches();
    ASSERT_EQ (batches.size(), 2);
    EXPECT_EQ (jsonTexts (batches[0]), jsonTexts (records (0, 25)));
    ASSERT_EQ (batches[1].size(), 1);
    EXPECT_EQ (batches[1][0]["event"].toString(), "opt_out");
    EXPECT_FALSE (kswStats::queueFile().exists());
}

TEST_F (Delivery, RecordsDroppedByTheCapDuringADeliveryNeverMakeItDeleteUnsentOnes)
{
    // The first answer accepts the batch in flight, late enough for the sends below to happen
    // first. The 503 then stops the following batch, so the rest of the queue stays to be
    // inspected.
    server->script ({ "delay:0.5", "503" });
    kswStats::saveQueue (records (0, 500));
    flusher().flushNow();

    // The queue is already at its cap of 500, so these ten push out records 0 to 9, which are part
    // of the batch being sent.
    for (int i = 0; i < 10; ++i)
        kswStats::send ("link_click", { { "target", "site" } });

    ASSERT_TRUE (waitUntilIdle());

    const auto queue = kswStats::loadQueue();
    // Of the sent records 0 to 24, only 10 to 24 are still queued when the answer comes, so 500 -
    // 15 = 485 remain. Removing 25 from the front would have lost records 25 to 34 unsent. The 475
    // survivors, 25 to 499, put the first link_click at index 475.
    ASSERT_EQ (queue.size(), 485);
    EXPECT_EQ (jsonTexts (queue.getFirst()), jsonTexts (record (25)));
    EXPECT_EQ (queue[475]["event"].toString(), "link_click");
}

TEST_F (Delivery, TheTwentiethQueuedRecordStartsADeliveryAtOnce)
{
    kswStats::saveQueue (records (0, 18));

    // This makes 19 records, one short of the threshold; the next send makes 20.
    kswStats::send ("plugin_launched");
    EXPECT_FALSE (flusher().inFlight);

    kswStats::send ("plugin_launched");
    EXPECT_TRUE (flusher().inFlight);
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (batchSizes(), juce::Array<int> ({ 20 }));
}

TEST_F (Delivery, RecordingKeepsTheNewestFiveHundred)
{
    // The queue is far past twenty, so recording starts a delivery. The refusal keeps that
    // delivery from shrinking the queue.
    server->script ({ "503" });
    kswStats::saveQueue (records (0, 500));

    kswStats::send ("plugin_launched");

    const auto queue = kswStats::loadQueue();
    ASSERT_EQ (queue.size(), 500);
    EXPECT_EQ (jsonTexts (queue.getFirst()), jsonTexts (record (1)));
    EXPECT_EQ (queue.getLast()["event"].toString(), "plugin_launched");
    // Waits out the delivery that the send started, so it cannot run on into the next test.
    ASSERT_TRUE (waitUntilIdle());
}

TEST_F (Delivery, WithSharingOffOnlyOptOutIsQueuedAndItIsSentAtOnce)
{
    kswStats::writeSetting ("shareUsageStats", false);

    kswStats::send ("link_click", { { "target", "kofi" } });
    kswStats::send ("opt_in");
    EXPECT_FALSE (kswStats::queueFile().exists());

    // Sent although the queue holds a single record, so opt_out does not wait for the threshold of
    // twenty.
    kswStats::send ("opt_out");
    EXPECT_TRUE (flusher().inFlight);
    ASSERT_TRUE (waitUntilIdle());

    const auto batches = server->postedBatches();
    ASSERT_EQ (batches.size(), 1);
    ASSERT_EQ (batches[0].size(), 1);
    EXPECT_EQ (batches[0][0]["event"].toString(), "opt_out");
}

TEST_F (Delivery, StatsOffDropsEveryEventAndStartsNoDeliverer)
{
    setEnv ("KSW_STATS_OFF", "");
    // Shortens the first delay to 100 ms and keeps the old value, so the one-second wait below is
    // ten times longer than a timed delivery would need.
    const auto firstDelivery = std::exchange (kswStats::tuning().firstDeliveryMs, 100);
    kswStats::saveQueue (records (0, 25));

    kswStats::send ("opt_out");
    kswStats::send ("plugin_launched");
    // A deliverer, had one been made, would have sent within this time.
    EXPECT_FALSE (pumpUntil ([this] { return ! server->requests().isEmpty(); }, 1000));

    kswStats::tuning().firstDeliveryMs = firstDelivery;
    // With 25 records queued, either send would otherwise have started a delivery at once, so an
    // unchanged queue shows that both events were dropped before that check.
    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 25)));
    EXPECT_TRUE (server->requests().isEmpty());
}

TEST_F (Delivery, TimersDeliverAfterTheFirstDelayAndThenPeriodically)
{
    constexpr double slackSeconds = 0.02, lateSeconds = 1.5; // timer granularity; a busy machine
    auto& tuning = kswStats::tuning();
    const auto saved = tuning;
    tuning.firstDeliveryMs = 300;
    tuning.deliveryPeriodMs = 600;
    // Refusals keep the two records queued, so every later period still has something to post.
    server->script ({ "503", "503", "503" });
    kswStats::saveQueue (records (0, 2));

    // Taken just before the flusher is obtained, since the first delay is measured from that
    // moment. The tuning is set earlier still, so that the timers start with the short values.
    const auto created = static_cast<double> (juce::Time::currentTimeMillis()) / 1000.0;
    kswStats::Flusher::get();
    // flushNow is not called in this test, so the three posts have to come from the timers.
    const auto delivered = pumpUntil ([] { return server->postedBatches().size() >= 3; }, 10000);

    tuning = saved;
    ASSERT_TRUE (delivered);

    // The server stamps each request on the same wall clock. A busy machine can delay one
    // request on its way, which shortens the gap to the next, but never by half a period.
    const auto requests = server->requests();
    const auto first = static_cast<double> (requests[0]["time"]) - created;
    // With a 300 ms delay the first request must arrive between 0.28 and 1.8 seconds after the
    // start.
    EXPECT_GE (first, 0.3 - slackSeconds);
    EXPECT_LT (first, 0.3 + lateSeconds);

    for (int i = 1; i < 3; ++i)
    {
        const auto spacing = static_cast<double> (requests[i]["time"]) - static_cast<double> (requests[i - 1]["time"]);
        // Half a period is 0.3 seconds. This still catches a delivery that repeats at once after a
        // refusal, while the upper bound of 2.1 seconds catches a missing timer.
        EXPECT_GE (spacing, 0.6 / 2) << i;
        EXPECT_LT (spacing, 0.6 + lateSeconds) << i;
    }
}
