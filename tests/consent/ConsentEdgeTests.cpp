/*
 * Opens real editor windows and checks three things together: what the window shows, what the
 * settings on disk hold, and which batches of events reach the test server. Stored settings and
 * environment variables are put in place before the Window is built, so that it opens under them.
 * Waiting goes through pumpUntil, which keeps the message loop running until a condition holds or
 * its time is up. Where something must not happen, the test expects that wait to run out, so the
 * wait has to be longer than the delay under test.
 */
#include "ConsentTestSupport.h"

#include <gtest/gtest.h>

// The situations around the notice that are easy to get wrong: answering early or twice,
// closing the window before the notice shows, several instances, and the two variables.

using namespace consentTest;

namespace
{
/** The first delivery comes due within the test instead of the product's 20 s. */
class ConsentWithFirstDelivery : public ConsentTest
{
protected:
    static constexpr int FIRST_DELIVERY_MS = 200;

    void SetUp() override
    {
        // The base set-up runs first, so nothing in it can overwrite the short interval set next.
        ConsentTest::SetUp();
        kswStats::tuning().firstDeliveryMs = FIRST_DELIVERY_MS;
    }

    void TearDown() override
    {
        // The short interval stays in force while the base class tears down. The tuning is shared
        // beyond this fixture, so without the restore later tests in the same process would run
        // with 200 ms too.
        ConsentTest::TearDown();
        kswStats::tuning().firstDeliveryMs = savedFirstDeliveryMs;
    }

    /** Several first-delivery intervals pass, and whether any request arrived. */
    static bool anythingPostedMeanwhile()
    {
        // Gives up after 5 * 200 = 1000 ms. It looks at all requests the server holds, so it
        // returns true at once if one arrived earlier in the test.
        return statsTest::pumpUntil ([] { return ! server().requests().isEmpty(); }, 5 * FIRST_DELIVERY_MS);
    }

private:
    // Read while the fixture is constructed, which GoogleTest does before SetUp, so it holds the
    // value from before the override.
    const int savedFirstDeliveryMs = kswStats::tuning().firstDeliveryMs;
};
} // namespace

TEST_F (ConsentWithFirstDelivery, NothingLeavesUntilOkAndAnOptOutThenWithdrawsWhatLeft)
{
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));

    EXPECT_FALSE (anythingPostedMeanwhile()) << "a record left while the notice was unanswered";
    // The launch was recorded all the same: it waits in the queue for the answer.
    EXPECT_EQ (queuedEvents(), juce::StringArray { "plugin_launched" });

    ASSERT_TRUE (window.click ("OK"));
    // Waits for both, because a request reaching the server does not yet mean that the queue has
    // been emptied.
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return ! server().requests().isEmpty() && queuedEvents().isEmpty(); }));
    EXPECT_EQ (deliveredBatches (server()), (std::vector<juce::StringArray> { { "plugin_launched" } }));

    // The toggle is on after OK, so this click opts out. The launch has already been delivered, so
    // one opt_out batch has to follow it.
    ASSERT_TRUE (window.clickUsageToggle());
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return server().requests().size() == 2; }));
    EXPECT_EQ (deliveredBatches (server()), (std::vector<juce::StringArray> { { "plugin_launched" }, { "opt_out" } }));
    EXPECT_FALSE (statsTest::pumpUntil ([&] { return server().requests().size() > 2; }, 300));
}

// Counterpart of the test above: nothing was delivered before the opt-out, so there is nothing to
// withdraw and not even an opt_out goes out.
TEST_F (ConsentWithFirstDelivery, AFreshInstallThatOptsOutNeverSendsAnything)
{
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));
    ASSERT_TRUE (window.click ("OPT OUT"));

    // Checked without pumping first: the queue file must be gone as soon as the click returns.
    EXPECT_FALSE (kswStats::queueFile().exists());
    EXPECT_FALSE (anythingPostedMeanwhile());
    // An explicit flush must stay silent too, not just the timed delivery.
    kswStats::Flusher::get().flushNow();
    EXPECT_FALSE (anythingPostedMeanwhile());
    EXPECT_EQ (settingsOnDisk().at ("shareUsageStats"), "0");
}

// The forced notice is a way to see it again, not a question still open.
TEST_F (ConsentWithFirstDelivery, ForcedNoticeDoesNotHoldBackAnInstallThatAnsweredOk)
{
    storeSettingsOnDisk ({ { "privacyNoticeAcknowledged", "1" } });
    statsTest::setEnv ("KSW_FORCE_CONSENT", "");
    Window window;
    ASSERT_NE (window.consentPanel(), nullptr);
    EXPECT_TRUE (window.consentPanel()->isVisible());

    // The notice is still open and unanswered here; the stored acknowledgement alone lets the
    // launch go out.
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return ! server().requests().isEmpty(); }));
    EXPECT_EQ (deliveredBatches (server()), (std::vector<juce::StringArray> { { "plugin_launched" } }));
}

TEST_F (ConsentTest, ForcedNoticeShowsAtOnceFullyOpaqueOnEveryOpening)
{
    storeSettingsOnDisk ({ { "privacyNoticeAcknowledged", "1" } });
    statsTest::setEnv ("KSW_FORCE_CONSENT", "");
    Window window;

    // The second pass opens the editor after OK was clicked in the first, which shows that an
    // answer does not stop a forced notice. The panel is fetched anew in each pass because it
    // belongs to the reopened editor.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);
        auto* panel = window.consentPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isVisible());
        EXPECT_FALSE (panel->isTimerRunning());
        EXPECT_EQ (panel->getAppear(), 1.0f);
        EXPECT_EQ (panel->getAlpha(), 1.0f);
        // The resting place is the centre of the 640 x 280 window: (640 - 520) / 2 = 60 and (280 -
        // 176) / 2 = 52.
        EXPECT_EQ (panel->getCard(), juce::Rectangle<int> (60, 52, 520, 176));
        // JUCE keeps children in back-to-front order, so the last one is in front.
        EXPECT_EQ (window.editor->getChildren().getLast(), panel);

        ASSERT_TRUE (window.click ("OK"));
        EXPECT_FALSE (panel->isVisible());
        window.reopen();
    }
}

// The presence of the key is what counts as an answer, not its value. The stored "0" is also left
// as it was.
TEST_F (ConsentTest, AcknowledgementStoredAsZeroStillCounts)
{
    storeSettingsOnDisk ({ { "privacyNoticeAcknowledged", "0" } });
    Window window;
    EXPECT_FALSE (statsTest::pumpUntil ([&] { return window.consentPanel() != nullptr; }, REVEAL_DELAY_MS + 100));

    EXPECT_EQ (window.consentPanel(), nullptr);
    EXPECT_TRUE (window.usageToggleOn());
    EXPECT_EQ (settingsOnDisk().at ("privacyNoticeAcknowledged"), "0");
}

TEST_F (ConsentTest, StatsOffHidesTheNoticeUnlessForced)
{
    statsTest::setEnv ("KSW_STATS_OFF", "");
    Window window;
    // No panel is created at all, as opposed to one that exists but stays hidden, and the launch
    // is not queued either.
    EXPECT_EQ (window.consentPanel(), nullptr);
    EXPECT_TRUE (queuedEvents().isEmpty());
}

TEST_F (ConsentTest, ToggleOffThenOnSendsOneOptOutAndQueuesOneOptIn)
{
    // usageDataDelivered makes this an install that has already sent something, so opting out has
    // something to withdraw.
    storeSettingsOnDisk ({ { "privacyNoticeAcknowledged", "1" }, { "usageDataDelivered", "1" } });
    Window window;
    ASSERT_TRUE (window.click ("TikTok"));
    ASSERT_TRUE (window.click ("DONATE"));
    EXPECT_EQ (queuedEvents(), (juce::StringArray { "plugin_launched", "link_click", "link_click" }));

    ASSERT_TRUE (window.clickUsageToggle());
    // The three queued events are dropped, not sent: the queue empties, yet the only batch to
    // arrive is the opt_out.
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return ! deliveredBatches (server()).empty() && queuedEvents().isEmpty(); }));
    EXPECT_FALSE (window.usageToggleOn());

    ASSERT_TRUE (window.clickUsageToggle());
    // Opting back in sends nothing during these 300 ms; the opt_in stays in the queue.
    EXPECT_FALSE (statsTest::pumpUntil ([&] { return deliveredBatches (server()).size() > 1; }, 300));

    EXPECT_TRUE (window.usageToggleOn());
    EXPECT_EQ (deliveredBatches (server()), (std::vector<juce::StringArray> { { "opt_out" } }));
    EXPECT_EQ (queuedEvents(), juce::StringArray { "opt_in" });
    EXPECT_EQ (settingsOnDisk().at ("shareUsageStats"), "1");
}

TEST_F (ConsentTest, ClosingBeforeTheRevealStoresNothingAndTheNoticeIsDueAgain)
{
    Window window;
    ASSERT_NE (window.consentPanel(), nullptr);
    // Destroys the editor, and the panel with it, before the delayed check comes due.
    window.editor.reset();
    const auto answerStored = [] {
        const auto stored = settingsOnDisk();
        return stored.count ("privacyNoticeAcknowledged") + stored.count ("shareUsageStats") > 0;
    };
    // Waits 200 ms past the reveal delay, so a check that outlived the editor would have had time
    // to store an answer.
    EXPECT_FALSE (statsTest::pumpUntil (answerStored, REVEAL_DELAY_MS + 200));

    const auto stored = settingsOnDisk();
    EXPECT_EQ (stored.count ("privacyNoticeAcknowledged"), 0u);
    EXPECT_EQ (stored.count ("shareUsageStats"), 0u);

    window.reopen();
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));
}

TEST_F (ConsentTest, TwoInstancesAnswerIndependently)
{
    Window first, second;
    auto* firstPanel = first.consentPanel();
    auto* secondPanel = second.consentPanel();
    ASSERT_NE (firstPanel, nullptr);
    ASSERT_NE (secondPanel, nullptr);
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return firstPanel->isVisible() && secondPanel->isVisible(); }));

    ASSERT_TRUE (first.click ("OK"));
    EXPECT_TRUE (statsTest::pumpUntil ([&] { return ! firstPanel->isVisible(); }, 2000));
    // The other notice must stay up after the first window's OK, since an open notice waits for
    // its own answer.
    EXPECT_FALSE (statsTest::pumpUntil ([&] { return ! secondPanel->isVisible(); }, 100));

    // The second answer still counts, and only its own window follows it.
    ASSERT_TRUE (second.click ("OPT OUT"));
    EXPECT_FALSE (secondPanel->isVisible());
    EXPECT_FALSE (second.usageToggleOn());
    // The stored setting is now "0" for both, but the first window's toggle keeps the state of its
    // own answer.
    EXPECT_TRUE (first.usageToggleOn());
    EXPECT_EQ (settingsOnDisk().at ("shareUsageStats"), "0");
    // Each window queued one launch, and both travel in a single batch ahead of the opt_out.
    const std::vector<juce::StringArray> launchesThenOptOut { { "plugin_launched", "plugin_launched" }, { "opt_out" } };
    EXPECT_TRUE (statsTest::pumpUntil ([&] { return deliveredBatches (server()) == launchesThenOptOut; }));
}

TEST_F (ConsentTest, AnAnswerInOneWindowKeepsTheOtherNoticeFromShowing)
{
    Window first, second;
    ASSERT_NE (second.consentPanel(), nullptr);
    // Using the toggle counts as an answer as well. Both panels already exist but are still
    // hidden, and neither may show once its delay is over.
    ASSERT_TRUE (first.clickUsageToggle());
    const auto eitherShows = [&] { return first.consentPanel()->isVisible() || second.consentPanel()->isVisible(); };
    EXPECT_FALSE (statsTest::pumpUntil (eitherShows, REVEAL_DELAY_MS + 200));

    EXPECT_FALSE (first.consentPanel()->isVisible());
    EXPECT_FALSE (second.consentPanel()->isVisible());
}

TEST_F (ConsentTest, OkDuringTheFadeHidesTheCardAtOnce)
{
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));

    // Steps the fade by hand. Five of its 18 steps bring it to about 0.28, so the click below
    // lands in the middle of it.
    for (int tick = 0; tick < 5; ++tick)
        panel->timerCallback();
    ASSERT_LT (panel->getAppear(), 1.0f);

    ASSERT_TRUE (window.click ("OK"));
    // No pumping in between: OK hides the panel at once, without waiting for the fade to finish.
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (settingsOnDisk().at ("privacyNoticeAcknowledged"), "1");
}

// Run only as a child, from a copy of this program named like JUCE's LV2 manifest generator,
// which opens the editor while the plug-in is being built.
TEST_F (ConsentTest, DISABLED_ManifestGeneratorChildShowsNoNotice)
{
    // Elsewhere this variable makes the notice show at once, so its absence here must come from
    // the program's name.
    statsTest::setEnv ("KSW_FORCE_CONSENT", "");
    Window window;
    EXPECT_EQ (window.consentPanel(), nullptr);
    // The settings file must not even be created, neither on opening nor once the reveal delay has
    // passed.
    EXPECT_FALSE (statsTest::pumpUntil ([] { return kswStats::props().getFile().exists(); }, REVEAL_DELAY_MS + 100));
}

// GoogleTest skips tests with the DISABLED_ prefix in a normal run, so this one starts the child
// and judges it by its result. The string has to match the fixture and test name above; rename
// them together.
TEST (ConsentManifestGeneration, ABuildNeitherShowsNorSchedulesTheNotice)
{
    EXPECT_TRUE (statsTest::passesAsManifestGenerator ("ConsentTest.DISABLED_ManifestGeneratorChildShowsNoNotice"));
}
