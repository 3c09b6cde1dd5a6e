/*
 * Delivers two queued records to a local HTTPS server and checks whether they are sent, kept or
 * carried through a redirect. One certificate and one server serve the whole suite, while SetUp
 * clears the server's log, answers the consent notice and queues the same two records before each
 * test. The certificate signs itself, so a test that wants its connection accepted must first pass
 * it to trustCaFile.
 */
#include "EventServer.h"
#include "StatsTestSupport.h"

#include <memory>

using namespace statsTest;

namespace
{
class TlsDelivery : public StatsTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<juce::TemporaryFile>();
        folder->getFile().createDirectory();
        int status = -1;
        // The address is also given as an IP subject name, since TLS clients match a numeric host
        // against that entry.
        run ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
               "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key().getFullPathName(), "-out", certificate().getFullPathName() },
             &status);
        server = std::make_unique<EventServer> (certificate(), key());
    }

    static void TearDownTestSuite()
    {
        // The server stops before the folder holding its certificate and key is deleted.
        server.reset();
        folder->getFile().deleteRecursively();
        folder.reset();
    }

    void SetUp() override
    {
        StatsTest::SetUp();
        ASSERT_TRUE (certificate().existsAsFile());
        ASSERT_TRUE (server->isRunning());
        server->reset();
        setEnv ("KSW_EVENTS_URL", server->eventsUrl());
        answerNoticeWithOk();
        kswStats::saveQueue (records (0, 2));
    }

    static juce::File certificate() { return folder->getFile().getChildFile ("cert.pem"); }
    static juce::File key() { return folder->getFile().getChildFile ("key.pem"); }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline std::unique_ptr<EventServer> server;
};
} // namespace

TEST_F (TlsDelivery, SelfSignedServerIsRefused)
{
    ASSERT_TRUE (deliverAndWait());

    // Refusal must cost nothing: both records stay queued unchanged, and no request reaches the
    // server's log.
    EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2)));
    EXPECT_TRUE (server->requests().isEmpty());
}

TEST_F (TlsDelivery, ServerSignedByATrustedAuthorityIsAccepted)
{
    trustCaFile (certificate());

    ASSERT_TRUE (deliverAndWait());

    EXPECT_FALSE (kswStats::queueFile().exists());
    EXPECT_EQ (server->postedBatches().size(), 1);
}

TEST_F (TlsDelivery, RedirectWithinTlsIsFollowedWithTheBody)
{
    trustCaFile (certificate());
    server->script ({ "301", "200" });

    ASSERT_TRUE (deliverAndWait());

    const auto requests = server->requests();
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[1]["method"].toString(), "POST");
    EXPECT_EQ (requests[1]["body"], requests[0]["body"]);
    EXPECT_FALSE (kswStats::queueFile().exists());
}

// The install id must never travel in the clear, whatever the secure server answers.
TEST_F (TlsDelivery, RedirectOutOfTlsIsRefusedAndTheRecordsStay)
{
    trustCaFile (certificate());
    const EventServer plain;
    ASSERT_TRUE (plain.isRunning());

    for (const auto* redirect : { "301", "307", "308" })
    {
        // The log is emptied so that the count of 1 holds in each round. The queue needs no
        // refill, because a refused redirect must leave both records in it.
        server->reset();
        server->script ({ juce::String (redirect) + ">" + plain.eventsUrl() });

        ASSERT_TRUE (deliverAndWait());

        EXPECT_EQ (server->requests().size(), 1) << redirect;
        EXPECT_TRUE (plain.requests().isEmpty()) << redirect;
        EXPECT_EQ (jsonTexts (kswStats::loadQueue()), jsonTexts (records (0, 2))) << redirect;
    }
}
