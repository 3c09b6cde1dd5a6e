#include "gui/UiScaleSetting.h"

#include "stats/SettingsStore.h"

namespace gui
{
namespace
{
const char* const UI_SIZE_KEY = "uiSize";

juce::String storedText (UiSize size)
{
    if (const auto scale = fixedScale (size))
        return juce::String (juce::roundToInt (*scale * 100.0f));

    return "auto";
}
} // namespace

UiSize loadUiSize()
{
    const auto text = kswStats::readSetting (UI_SIZE_KEY);

    for (const auto size : allUiSizes)
        if (text == storedText (size))
            return size;

    return UiSize::automatic;
}

void storeUiSize (UiSize size)
{
    kswStats::writeSetting (UI_SIZE_KEY, storedText (size));
}
} // namespace gui
