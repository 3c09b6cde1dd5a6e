#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace gui
{
/** The user's choice of window size: follow the host and the desktop, or a fixed scale. */
enum class UiSize
{
    automatic,
    percent100,
    percent150,
    percent200
};

/** Every choice, in menu order. */
inline constexpr UiSize allUiSizes[] = { UiSize::automatic, UiSize::percent100, UiSize::percent150, UiSize::percent200 };

/** The scale a fixed choice stands for; none for automatic. */
std::optional<float> fixedScale (UiSize);

/** The menu text of a choice: "Auto", "100 %", "150 %", "200 %". */
juce::String uiSizeLabel (UiSize);

/** What a format wrapper's scale call says about the host. The framework's wrappers pass 1
    both when the host states 1 and when it states nothing, so 1 counts as no statement;
    values a host cannot mean (not finite, below half or above four times) are ignored too. */
std::optional<float> hostStatement (float wrapperScale);

/** The desktop's scale from its X settings: Gdk/WindowScalingFactor (whole numbers) and
    Xft/DPI (1024ths of a dot per inch, 96 dpi being 1x), whichever is larger; an absent
    setting is passed as 0 or less. Xft/DPI is rounded to quarters, so a desktop at 100 dpi
    keeps the crisp 1x window; the result is never below 1. */
float desktopScaleFromSettings (int windowScalingFactor, int xftDpi);

/** The desktop's scale as the framework reads the display's X settings; 1 without them. */
float desktopScale();

/** The window's scale: the user's fixed size, else the host's statement, else the desktop. */
float resolveUiScale (UiSize, std::optional<float> hostScale, float desktop);

/** The "UI size" context menu; ticks the current choice and calls choose with the one picked. */
juce::PopupMenu uiSizeMenu (UiSize current, const std::function<void (UiSize)>& choose);
} // namespace gui
