#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace gui
{
/** The two ways the window reaches outside the plug-in: the user's browser and the clipboard.
    Process-wide, message thread only; tests swap the functions so nothing real is opened. */
struct DesktopServices
{
    std::function<bool (const juce::URL&)> launchBrowser;
    std::function<void (const juce::String&)> copyToClipboard;
};

/** The services in use; they start as the framework's browser launch and system clipboard. */
DesktopServices& desktopServices();

/** Opens the address in the user's browser; a failed launch is ignored. */
void openInBrowser (const juce::URL& url);
} // namespace gui
