// The framework declares its X window system (and the display's X settings) only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/UiScale.h"

#include <cmath>

namespace gui
{
namespace
{
constexpr float minHostScale = 0.5f;
constexpr float maxHostScale = 4.0f;
constexpr float maxDesktopScale = 4.0f;
constexpr double xftDpiUnitsAt1x = 96.0 * 1024.0;
constexpr double desktopScaleStep = 0.25;
} // namespace

std::optional<float> fixedScale (UiSize size)
{
    switch (size)
    {
        case UiSize::percent100:
            return 1.0f;
        case UiSize::percent150:
            return 1.5f;
        case UiSize::percent200:
            return 2.0f;
        case UiSize::automatic:
            break;
    }
    return std::nullopt;
}

juce::String uiSizeLabel (UiSize size)
{
    if (const auto scale = fixedScale (size))
        return juce::String (juce::roundToInt (*scale * 100.0f)) + " %";

    return "Auto";
}

std::optional<float> hostStatement (float wrapperScale)
{
    if (! std::isfinite (wrapperScale) || wrapperScale < minHostScale || wrapperScale > maxHostScale
        || juce::approximatelyEqual (wrapperScale, 1.0f))
        return std::nullopt;

    return wrapperScale;
}

float desktopScaleFromSettings (int windowScalingFactor, int xftDpi)
{
    double scale = juce::jmax (1, windowScalingFactor);

    if (xftDpi > 0)
        scale = juce::jmax (scale, std::round (xftDpi / xftDpiUnitsAt1x / desktopScaleStep) * desktopScaleStep);

    return (float) juce::jlimit (1.0, (double) maxDesktopScale, scale);
}

float desktopScale()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework keeps the display's X settings up to date; it does not apply them to
    // plug-in windows itself, since only a standalone application owns the desktop scale.
    if (auto* windowSystem = juce::XWindowSystem::getInstance(); windowSystem != nullptr && windowSystem->isX11Available())
    {
        if (auto* settings = windowSystem->getXSettings())
        {
            const auto integerSetting = [settings] (const juce::String& name) {
                const auto setting = settings->getSetting (name);
                return setting.type == juce::XWindowSystemUtilities::XSetting::Type::integer ? setting.integerValue : 0;
            };
            return desktopScaleFromSettings (integerSetting (juce::XWindowSystem::getWindowScalingFactorSettingName()),
                                             integerSetting ("Xft/DPI"));
        }
    }
#endif
    return 1.0f;
}

float resolveUiScale (UiSize size, std::optional<float> hostScale, float desktop)
{
    if (const auto fixed = fixedScale (size))
        return *fixed;

    return hostScale.value_or (desktop);
}

namespace
{
/** A menu row drawn as the framework draws one, which a click chooses however soon after the
    menu opened: the framework ignores a button release in a menu's first quarter second (meant
    for the release of the click that opened it, which never reaches a row). */
class UiSizeRow : public juce::PopupMenu::CustomComponent
{
public:
    UiSizeRow (juce::String rowText, bool isTicked) : CustomComponent (false), text (std::move (rowText)), ticked (isTicked) {}

    void getIdealSize (int& width, int& height) override
    {
        getLookAndFeel().getIdealPopupMenuItemSize (text, false, -1, width, height);
    }

    void paint (juce::Graphics& g) override
    {
        getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, true, isItemHighlighted(), ticked, false,
                                            text, {}, nullptr, nullptr);
    }

    void mouseUp (const juce::MouseEvent& event) override
    {
        if (getLocalBounds().contains (event.getPosition()))
            triggerMenuItem();
    }

private:
    juce::String text;
    bool ticked;
};
} // namespace

juce::PopupMenu uiSizeMenu (UiSize current, const std::function<void (UiSize)>& choose)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("UI size");

    for (const auto size : allUiSizes)
    {
        juce::PopupMenu::Item item (uiSizeLabel (size));
        item.setTicked (size == current);
        item.setAction ([choose, size] { choose (size); });
        item.setCustomComponent (new UiSizeRow (item.text, item.isTicked));
        menu.addItem (std::move (item));
    }

    return menu;
}
} // namespace gui
