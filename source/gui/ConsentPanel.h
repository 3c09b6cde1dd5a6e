#pragma once

#include "gui/Buttons.h"

#include <functional>
#include <memory>

namespace gui
{
/** The text of the usage-data notice, naming the maker's site. */
juce::String consentNoticeText();

/** The usage-data notice: a card over the dimmed window with OK, OPT OUT and the privacy
    link. It covers the whole editor and swallows every click that misses its buttons. */
class ConsentPanel : public juce::Component,
                     public juce::Timer
{
public:
    ConsentPanel();
    ~ConsentPanel() override;

    /** Shows the panel from nothing: the card fades in and rises into place over 18 ticks. */
    void reveal();

    /** Reveals the panel after delayMs if stillDue() then agrees. The wait runs on the panel's
        own timer, so it ends with the panel: a pending Timer::callAfterDelay would outlive a
        closed window and stay allocated until the host exits. */
    void revealAfter (int delayMs, std::function<bool()> stillDue);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Places the card and its buttons for the current appear progress and size. */
    void layout();

    float getAppear() const noexcept { return appear; }
    juce::Rectangle<int> getCard() const noexcept { return card; }

    /** Called after OK or OPT OUT has stored the answer. */
    std::function<void()> onDone;

private:
    void answer (void (*store)());

    std::unique_ptr<SquareButton> okButton;
    std::unique_ptr<SquareButton> optOutButton;
    std::unique_ptr<TextLink> privacyLink;
    float appear = 1.0f;
    juce::Rectangle<int> card;
    std::function<bool()> pendingReveal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsentPanel)
};
} // namespace gui
