#pragma once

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

/** Runs the message loop for a while so posted messages and timers are delivered. */
void pump (int milliseconds = 30);

/** A mouse event on the component at a local position. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier, int clicks = 1);

/** Presses and releases the left button in the middle of the component. */
void click (juce::Component& component);

/** The first component in the tree below root (depth first) of type T that satisfies the predicate. */
template <typename T>
T* find (juce::Component& root, std::function<bool (T&)> predicate = [] (T&) { return true; })
{
    for (auto* child : root.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child); match != nullptr && predicate (*match))
            return match;

        if (auto* deeper = find<T> (*child, predicate))
            return deeper;
    }
    return nullptr;
}

/** The button in the tree with the given text. */
juce::Button* buttonWithText (juce::Component& root, const juce::String& text);

/** Number of queued usage events with the given name (and "target" property, if given). */
int queuedEvents (const juce::String& event, const juce::String& target = {});
} // namespace guitest
