/*
 * Checks the notice card at the level of text, pixels and animation steps. One test builds a bare
 * ConsentPanel at the editor's size of 640 x 280, while others open a full Window to see the panel
 * in front of the real controls. Positions are compared in editor coordinates, with the buttons at
 * fixed offsets from the card's corner. The fade is advanced by calling timerCallback directly, so
 * its progress depends on the number of calls and not on elapsed time.
 */
#include "ConsentTestSupport.h"

#include "gui/Theme.h"
#include "plugin/ProductInfo.h"
#include "stats/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

// The notice card itself: its texts, where its parts sit, how it appears, and what it
// does with clicks that miss its buttons.

using namespace consentTest;

namespace
{
juce::Rectangle<int> boundsInWindow (const Window& window, juce::Component& part)
{
    // Converts through all parents in between, whereas getBounds would be relative to the direct
    // parent only.
    return window.editor->getLocalArea (&part, part.getLocalBounds());
}
} // namespace

TEST (ConsentNotice, TextNamesTheMakersSite)
{
    const auto expected = "Quick one before you play. This free plugin sends home a small amount of anonymous usage data: "
                          "launches, which controls get used, plugin version, OS and DAW. No personal info, no audio, no "
                          "file or session names, and no IP addresses stored. The only identifier is a random install id "
                          "that says nothing about you. It travels securely to "
                          + juce::URL (COPPER_LANTERN_SITE).getDomain()
                          + ", and it is how I know the plugin is being used and worth keeping free. You can change your "
                            "mind any time under the SYS cog.";

    EXPECT_EQ (gui::consentNoticeText(), expected);
    // An empty domain would be missing from both sides of the comparison above and pass unnoticed,
    // so it is checked on its own.
    EXPECT_FALSE (juce::URL (COPPER_LANTERN_SITE).getDomain().isEmpty());
}

TEST (ConsentNotice, TheProductWaitsThreeSecondsBeforeShowingIt)
{
    // Reads a freshly constructed Tuning, not the shared one that tests change, so this is the
    // built-in default.
    EXPECT_EQ (kswStats::Tuning {}.consentRevealDelayMs, 3000);
}

TEST_F (ConsentTest, PanelButtonsAndLinkAreBuiltAsTheNoticeNeeds)
{
    gui::ConsentPanel panel;
    panel.setBounds (0, 0, 640, 280);
    // There is no window to reveal the panel here, and getComponentAt only finds visible
    // components.
    panel.setVisible (true);

    // Each point is card corner + button offset + half the button size. For OK that is x = 60 +
    // 416 + 44 = 520 and y = 52 + 140 + 11 = 203, the centre of an 88 x 22 button.
    auto* ok = dynamic_cast<gui::SquareButton*> (panel.getComponentAt (60 + 416 + 44, 52 + 140 + 11));
    auto* optOut = dynamic_cast<gui::SquareButton*> (panel.getComponentAt (60 + 318 + 44, 52 + 140 + 11));
    auto* link = dynamic_cast<gui::TextLink*> (panel.getComponentAt (60 + 16 + 64, 52 + 140 + 11));
    ASSERT_NE (ok, nullptr);
    ASSERT_NE (optOut, nullptr);
    ASSERT_NE (link, nullptr);

    EXPECT_EQ (ok->getButtonText(), "OK");
    EXPECT_TRUE (ok->getToggleState()) << "OK is drawn filled, as the primary action";
    // The toggle state only selects the filled look; a click must not flip it.
    EXPECT_FALSE (ok->getClickingTogglesState());
    EXPECT_EQ (optOut->getButtonText(), "OPT OUT");
    EXPECT_FALSE (optOut->getToggleState());
    EXPECT_EQ (optOut->getTooltip(), "Stop all usage reporting now. If anything from this install was already sent, "
                                     "one final opt-out signal marks it as opted out.");
    EXPECT_EQ (link->getButtonText(), "PRIVACY POLICY");
}

TEST_F (ConsentTest, PrivacyLinkOpensThePageAndDoesNotAnswer)
{
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    bool answered = false;
    // Takes the place of the handler set before, so the flag tells whether the panel reported an
    // answer.
    panel->onDone = [&] { answered = true; };
    ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));

    ASSERT_TRUE (window.click ("PRIVACY POLICY"));

    // Passing true keeps the query in the text, so the src parameter is compared as well.
    EXPECT_EQ (openedUrls, juce::StringArray { product::siteUrl ("/privacy?src=plugin").toString (true) });
    EXPECT_FALSE (answered);
    EXPECT_TRUE (panel->isVisible());
    // With neither key stored, the question is still open after a visit to the page.
    EXPECT_FALSE (kswStats::props().containsKey ("privacyNoticeAcknowledged"));
    EXPECT_FALSE (kswStats::props().containsKey ("shareUsageStats"));
}

TEST_F (ConsentTest, CardFadesInAndRisesIntoPlaceInEighteenTicks)
{
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->isVisible()) << "hidden until the delayed check";
    // The panel covers the whole editor even while hidden; the card is only a part of it.
    EXPECT_EQ (boundsInWindow (window, *panel), juce::Rectangle<int> (0, 0, 640, 280));

    ASSERT_TRUE (statsTest::pumpUntil ([&] { return panel->isVisible(); }));
    EXPECT_EQ (window.editor->getChildren().getLast(), panel) << "in front of everything";
    EXPECT_EQ (panel->getTimerInterval(), 16);

    // The timer only fires while the message loop runs, so the ticks below are the only ones.
    for (int tick = 0; tick <= 18; ++tick)
    {
        // Tick 0 checks the state before the first step, with the card 18 pixels low at y = 70.
        if (tick > 0)
            panel->timerCallback();

        const auto appear = panel->getAppear();
        // Cubic ease-out: fast at first, then slowing. At tick 9 appear is 0.5 and eased is 1 -
        // 0.125 = 0.875, so the card sits lround (0.125 * 18) = 2 pixels low, at y = 54.
        const auto eased = 1.0f - std::pow (1.0f - appear, 3.0f);
        const auto card = panel->getCard();
        SCOPED_TRACE (tick);

        EXPECT_NEAR (appear, juce::jmin (1.0f, (float) tick / 18.0f), 1.0e-5f);
        EXPECT_NEAR (panel->getAlpha(), eased, 0.5f / 255.0f + 1.0e-5f) << "a component keeps its alpha in 8 bits";
        EXPECT_EQ (card, juce::Rectangle<int> (60, 52 + (int) std::lround ((1.0f - eased) * 18.0f), 520, 176));
        // The 18th tick must also stop the timer.
        EXPECT_EQ (panel->isTimerRunning(), tick < 18);

        // The buttons have to move with the card on every tick. The outer margins match: the link
        // starts 16 pixels in, and OK ends at 416 + 88 = 504 of 520.
        EXPECT_EQ (boundsInWindow (window, window.button ("PRIVACY POLICY")), card.translated (16, 140).withSize (128, 22));
        EXPECT_EQ (boundsInWindow (window, window.button ("OPT OUT")), card.translated (318, 140).withSize (88, 22));
        EXPECT_EQ (boundsInWindow (window, window.button ("OK")), card.translated (416, 140).withSize (88, 22));
    }

    EXPECT_EQ (panel->getAppear(), 1.0f);
    EXPECT_EQ (panel->getAlpha(), 1.0f);
    EXPECT_EQ (panel->getCard().getPosition(), juce::Point<int> (60, 52));
}

TEST_F (ConsentTest, ClicksBesideTheCardOrOnItDoNothing)
{
    // Forcing the notice makes it visible on opening, so the clicks need no wait for the reveal.
    statsTest::setEnv ("KSW_FORCE_CONSENT", "1");
    Window window;
    auto* panel = window.consentPanel();
    ASSERT_NE (panel, nullptr);
    auto& sys = window.button ("SYS");
    const auto sysCentre = boundsInWindow (window, sys).getCentre();
    // Opening the window may already have queued events, so the later check compares against this
    // state and not against an empty queue.
    const auto queuedBefore = queuedEvents();

    // Over the SYS button and a footer icon (both beside the card), and on the card's text.
    for (const auto point : { sysCentre, juce::Point<int> (415, 262), juce::Point<int> (200, 110) })
        EXPECT_EQ (mouseTest::clickAt (*window.editor, point), panel) << point.toString();

    EXPECT_FALSE (sys.getToggleState());
    // The parent that holds the usage toggle would be showing if the click had got through to SYS.
    EXPECT_FALSE (window.button ("Send anonymous usage data").getParentComponent()->isVisible());
    EXPECT_TRUE (panel->isVisible());
    EXPECT_TRUE (openedUrls.isEmpty());
    EXPECT_EQ (queuedEvents(), queuedBefore);
    EXPECT_FALSE (kswStats::props().containsKey ("privacyNoticeAcknowledged"));

    // Once answered, the same click reaches the window again.
    ASSERT_TRUE (window.click ("OK"));
    // Hitting SYS at the same point proves that the earlier click was aimed correctly and that
    // only the panel kept it from the button.
    EXPECT_EQ (mouseTest::clickAt (*window.editor, sysCentre), &sys);
    EXPECT_TRUE (sys.getToggleState());
}
