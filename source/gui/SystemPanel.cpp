/*
 * Draws the "LABEL|value" rows it was last given and offers them as plain text through the copy
 * button. setRows stores the rows, and both paint and copyToClipboard split those same strings, so
 * the copied figures are the ones on display. The usage toggle keeps no choice of its own: it
 * reads the stored one when built and whenever the panel is shown, and writes it back on a click.
 */
#include "gui/SystemPanel.h"

#include "gui/DesktopServices.h"
#include "gui/Theme.h"
#include "plugin/ProductInfo.h"
#include "stats/Consent.h"
#include "stats/Tuning.h"

namespace gui
{
namespace
{
// Both helpers split at the first bar, so a value may contain more of them; a row without a bar is
// all label and has an empty value.
juce::String rowLabel (const juce::String& row) { return row.upToFirstOccurrenceOf ("|", false, false); }
juce::String rowValue (const juce::String& row) { return row.fromFirstOccurrenceOf ("|", false, false); }

/** The rows as plain text for a support request: a heading, then each label padded to 13 characters. */
juce::String clipboardText (const juce::StringArray& rows)
{
    juce::StringArray lines { "Copper Lantern SYS" };

    // "CPU" gets ten spaces and "SAMPLE RATE" two, so the values line up in a monospaced font.
    for (const auto& row : rows)
        lines.add (rowLabel (row).paddedRight (' ', 13) + rowValue (row));

    return lines.joinIntoString ("\n");
}
} // namespace

SystemPanel::SystemPanel()
{
    // The panel takes clicks on its background, which mouseDown needs, while its buttons still
    // receive their own.
    setInterceptsMouseClicks (true, true);

    copyButton = std::make_unique<SquareButton> ("COPY", ksw::accent, ksw::ink);
    copyButton->setTooltip ("Copy these stats to the clipboard (for bug reports)");
    copyButton->onClick = [this] { copyToClipboard(); };
    addAndMakeVisible (*copyButton);

    usageToggle = std::make_unique<juce::ToggleButton> ("Send anonymous usage data");
    usageToggle->setColour (juce::ToggleButton::textColourId, ksw::bone);
    usageToggle->setColour (juce::ToggleButton::tickColourId, ksw::accent);
    usageToggle->setColour (juce::ToggleButton::tickDisabledColourId, ksw::mute);
    usageToggle->setTooltip ("Launches and footer link clicks, batched and sent about hourly. A random install id only - "
                             "no personal data, no audio, no IPs stored. Untick to stop all of it immediately. "
                             "Details under PRIVACY.");
    // Set silently, because a notification would run the click handler and store the choice as if
    // the user had made it.
    usageToggle->setToggleState (kswStats::sharingUsage(), juce::dontSendNotification);
    usageToggle->onClick = [this] { kswStats::setSharing (usageToggle->getToggleState()); };
    addAndMakeVisible (*usageToggle);

    privacyButton = std::make_unique<SquareButton> ("PRIVACY", ksw::accent, ksw::ink);
    privacyButton->setTooltip ("What the usage stats contain and how they are handled - " + product::siteDomain() + "/privacy");
    privacyButton->onClick = [] { openInBrowser (product::siteUrl ("/privacy?src=plugin")); };
    addAndMakeVisible (*privacyButton);
}

bool SystemPanel::setRows (const juce::StringArray& newRows)
{
    if (newRows == rows)
        return false;

    rows = newRows;
    repaint();
    return true;
}

void SystemPanel::mouseDown (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

// Another instance, module or process may have changed the choice since this panel was built.
void SystemPanel::visibilityChanged()
{
    if (isVisible())
        usageToggle->setToggleState (kswStats::sharingUsage(), juce::dontSendNotification);
}

void SystemPanel::paint (juce::Graphics& g)
{
    g.fillAll (ksw::ink.withAlpha (0.97f));
    g.setColour (ksw::accent);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);

    auto area = getLocalBounds().reduced (16, 12);

    g.setColour (ksw::bone);
    g.setFont (ksw::mono (11.0f, true));
    g.drawText ("SYS // ENGINE", area.removeFromTop (juce::jmin (18, area.getHeight())), juce::Justification::topLeft, true);
    area.removeFromTop (juce::jmin (4, area.getHeight()));

    g.setFont (ksw::mono (11.0f, false));
    // The label column never exceeds the area, so the value column's width cannot go negative.
    const auto lw = juce::jmin (110, area.getWidth());

    // In a short panel the slots shrink to the height left, down to zero, instead of running past
    // the margin. Ten rows end at 12 + 22 + 160 = 194 and the toggle starts at height - 33, so 227
    // pixels keep them apart.
    for (const auto& row : rows)
    {
        const auto slot = area.removeFromTop (juce::jmin (16, area.getHeight()));
        g.setColour (ksw::mute2);
        g.drawText (rowLabel (row), area.getX(), slot.getY(), lw, slot.getHeight(), juce::Justification::centredLeft, true);
        g.setColour (ksw::bone);
        g.drawText (rowValue (row), area.getX() + lw, slot.getY(), area.getWidth() - lw, slot.getHeight(),
                    juce::Justification::centredLeft, true);
    }
}

void SystemPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The right edge matches the 16 pixel text margin, and the bottom at 31 stays above the first
    // row at 34.
    copyButton->setBounds (w - 80, 11, 64, 20);
    usageToggle->setBounds (12, h - 33, 230, 24);
    privacyButton->setBounds (248, h - 31, 74, 20);
}

void SystemPanel::copyToClipboard()
{
    if (auto& copy = desktopServices().copyToClipboard)
        copy (clipboardText (rows));

    copyButton->setButtonText ("COPIED");

    // The panel may be deleted before the delay ends; the safe pointer is then null and the
    // callback does nothing.
    juce::Timer::callAfterDelay (kswStats::tuning().copiedLabelMs, [button = juce::Component::SafePointer<SquareButton> (copyButton.get())] {
        if (button != nullptr)
            button->setButtonText ("COPY");
    });
}
} // namespace gui
