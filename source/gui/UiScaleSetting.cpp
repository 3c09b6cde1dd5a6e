/*
 * Keeps the UI size as text under one settings key. Loading compares that text with what storing
 * would write for each choice, so both directions rely on storedText.
 */
#include "gui/UiScaleSetting.h"

#include "stats/SettingsStore.h"

namespace gui
{
namespace
{
const char* const UI_SIZE_KEY = "uiSize";

// 1.5 is stored as "150"; changing these texts makes existing settings load as automatic.
juce::String storedText (UiSize size)
{
    if (const auto scale = fixedScale (size))
        return juce::String (juce::roundToInt (*scale * 100.0f));

    return "auto";
}
} // namespace

UiSize loadUiSize()
{
    const auto text = kswStats::props().getValue (UI_SIZE_KEY, {});

    for (const auto size : allUiSizes)
        if (text == storedText (size))
            return size;

    return UiSize::automatic;
}

void storeUiSize (UiSize size)
{
    kswStats::props().setValue (UI_SIZE_KEY, storedText (size));
    kswStats::props().save();
}
} // namespace gui
