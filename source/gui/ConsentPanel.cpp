/*
 * Shows the usage-data notice and passes the chosen answer to the stats code before telling the
 * owner through onDone. One timer serves two phases: while pendingReveal is set, a tick ends the
 * wait, otherwise it advances the entrance. That progress lives in appear, from which layout()
 * derives the card that paint() draws and the buttons sit on.
 */
#include "gui/ConsentPanel.h"

#include "gui/Theme.h"
#include "plugin/ProductInfo.h"
#include "stats/Consent.h"

#include <cmath>
#include <utility>

namespace gui
{
namespace
{
constexpr int CARD_WIDTH = 520;
constexpr int CARD_HEIGHT = 176;
constexpr int RISE = 18;
// At 16 ms a tick the entrance takes roughly 290 ms.
constexpr int APPEAR_TICKS = 18;
constexpr int TICK_MS = 16;

/** Ease-out cubic: quick at first, settling gently. */
float eased (float progress)
{
    // Halfway through, rest is 0.5 and the result is already 1 - 0.125 = 0.875.
    const auto rest = 1.0f - progress;
    return 1.0f - rest * rest * rest;
}
} // namespace

juce::String consentNoticeText()
{
    return "Quick one before you play. This free plugin sends home a small amount of anonymous usage data: "
           "launches, which controls get used, plugin version, OS and DAW. No personal info, no audio, no file "
           "or session names, and no IP addresses stored. The only identifier is a random install id that says "
           "nothing about you. It travels securely to "
           + product::siteDomain()
           + ", and it is how I know the plugin is being used and worth keeping free. You can change your mind "
             "any time under the SYS cog.";
}

ConsentPanel::ConsentPanel()
{
    setInterceptsMouseClicks (true, true);

    okButton = std::make_unique<SquareButton> ("OK", ksw::accent, ksw::ink);
    okButton->setToggleState (true, juce::dontSendNotification); // drawn filled: the primary action
    okButton->onClick = [this] { answer (kswStats::acknowledgeNotice); };
    addAndMakeVisible (*okButton);

    optOutButton = std::make_unique<SquareButton> ("OPT OUT", ksw::accent, ksw::ink);
    optOutButton->setTooltip ("Stop all usage reporting now. If anything from this install was already sent, one final "
                              "opt-out signal marks it as opted out.");
    optOutButton->onClick = [this] { answer (kswStats::optOut); };
    addAndMakeVisible (*optOutButton);

    privacyLink = std::make_unique<TextLink> ("PRIVACY POLICY", product::siteUrl ("/privacy?src=plugin"), ksw::accent);
    addAndMakeVisible (*privacyLink);
}

ConsentPanel::~ConsentPanel() = default;

void ConsentPanel::answer (void (*store)())
{
    // Store first: the editor's onDone handler reads the sharing state back to set its usage
    // toggle.
    store();

    if (onDone)
        onDone();
}

void ConsentPanel::reveal()
{
    setVisible (true);
    toFront (false);
    appear = 0.0f;
    setAlpha (0.0f);
    layout();
    startTimer (TICK_MS);
}

void ConsentPanel::revealAfter (int delayMs, std::function<bool()> stillDue)
{
    pendingReveal = std::move (stillDue);
    startTimer (delayMs);
}

void ConsentPanel::timerCallback()
{
    if (pendingReveal != nullptr)
    {
        // Stop before calling reveal(), which restarts the same timer at the animation rate;
        // stopping afterwards would freeze the card invisible. The exchange empties pendingReveal,
        // so the following ticks take the animation path below.
        stopTimer();
        if (std::exchange (pendingReveal, nullptr)())
            reveal();
        return;
    }

    appear = juce::jmin (appear + 1.0f / (float) APPEAR_TICKS, 1.0f);
    setAlpha (eased (appear));
    layout();
    repaint();

    if (appear >= 1.0f)
        stopTimer();
}

void ConsentPanel::layout()
{
    const auto x = (getWidth() - CARD_WIDTH) / 2;
    // The offset shrinks from 18 pixels to 0: at appear 0.5 it is 0.125 * 18 = 2.25, rounded to 2.
    // The initial appear of 1 puts a panel shown without reveal() straight in its final place.
    const auto y = (getHeight() - CARD_HEIGHT) / 2 + (int) std::lround ((1.0f - eased (appear)) * (float) RISE);
    card = { x, y, CARD_WIDTH, CARD_HEIGHT };

    // These offsets match the 16 and 14 pixel insets in paint(): OK ends at 416 + 88 = 504, which
    // is 16 short of the card's width.
    privacyLink->setBounds (x + 16, y + 140, 128, 22);
    optOutButton->setBounds (x + 318, y + 140, 88, 22);
    okButton->setBounds (x + 416, y + 140, 88, 22);
}

void ConsentPanel::resized()
{
    layout();
}

void ConsentPanel::mouseDown (const juce::MouseEvent&)
{
    // Swallowed: the window underneath gets nothing while the notice is up.
}

void ConsentPanel::paint (juce::Graphics& g)
{
    g.fillAll (ksw::ink.withAlpha (0.85f));

    const auto cardArea = card.toFloat();
    g.setColour (ksw::ink.withAlpha (0.97f));
    g.fillRect (cardArea);
    g.setColour (ksw::accent);
    g.drawRect (cardArea, 1.0f);

    auto text = card.reduced (16, 14);

    g.setColour (ksw::bone);
    g.setFont (ksw::mono (11.0f, true));
    g.drawText ("ANONYMOUS USAGE DATA", text.removeFromTop (16), juce::Justification::topLeft, true);

    text.removeFromTop (6);
    // Keeps the body clear of the buttons: it ends 176 - 14 - 32 = 130 pixels down the card, and
    // they start at 140.
    text.removeFromBottom (32);
    g.setFont (ksw::mono (11.0f, false));
    g.drawFittedText (consentNoticeText(), text, juce::Justification::topLeft, 9, 1.0f);
}
} // namespace gui
