/*
 * Holds the browser and clipboard functions in one static object, built on first use and returned
 * by reference, so a swapped function serves later calls.
 */
#include "gui/DesktopServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace gui
{
DesktopServices& desktopServices()
{
    static DesktopServices services {
        [] (const juce::URL& url) { return url.launchInDefaultBrowser(); },
        [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); }
    };
    return services;
}

void openInBrowser (const juce::URL& url)
{
    if (auto& launch = desktopServices().launchBrowser)
        launch (url);
}
} // namespace gui
