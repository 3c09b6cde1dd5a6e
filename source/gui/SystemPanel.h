#pragma once

#include "gui/Buttons.h"

#include <functional>
#include <memory>

namespace gui
{
/** The system panel, opened by the SYS gear: the engine's running figures with a copy button,
    the usage-data toggle and the privacy link. A click on its own background asks the owner to close it. */
class SystemPanel : public juce::Component
{
public:
    SystemPanel();

    /** Replaces the rows ("LABEL|value") and repaints; returns false and does nothing when they are unchanged. */
    bool setRows (const juce::StringArray& newRows);
    const juce::StringArray& getRows() const noexcept { return rows; }

    /** The standing choice about anonymous usage data; the consent flow owns its action. */
    juce::ToggleButton& getUsageToggle() noexcept { return *usageToggle; }

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClose;

private:
    void copyToClipboard();

    juce::StringArray rows;
    std::unique_ptr<SquareButton> copyButton;
    std::unique_ptr<SquareButton> privacyButton;
    std::unique_ptr<juce::ToggleButton> usageToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemPanel)
};
} // namespace gui
