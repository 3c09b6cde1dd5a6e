#pragma once

#include "MessagePump.h"
#include "MouseEvents.h"
#include "gui/DesktopServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace guitest
{
/** Replaces the browser and the clipboard for one test and records what they were asked to do. */
struct RecordingServices
{
    RecordingServices();
    ~RecordingServices();

    juce::StringArray openedUrls;
    juce::StringArray clipboard;

private:
    gui::DesktopServices saved;
};

using testSupport::pumpUntil;

using mouseTest::mouseAt;

/** Presses and releases the left button in the middle of the component. */
void click (juce::Component& component);

using mouseTest::find;

/** The button in the tree with the given text. */
juce::Button* buttonWithText (juce::Component& root, const juce::String& text);

/** Number of queued usage events with the given name (and "target" property, if given). */
int queuedEvents (const juce::String& event, const juce::String& target = {});
} // namespace guitest
