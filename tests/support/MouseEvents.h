#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace mouseTest
{
/** A mouse event of the main mouse source on the component at a local position. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier, int clicks = 1);

/** Presses and releases the left button at a point of the window, delivered the way a
    pointer click is: to the component that the window's own hit-testing finds there.
    Returns that component (null when nothing there takes clicks). */
juce::Component* clickAt (juce::Component& window, juce::Point<int> point);

/** Clicks the middle of a component of the window through clickAt; true when the click
    reached that component and not something lying over it. */
bool clickThrough (juce::Component& window, juce::Component& target);
/** The first component in the tree below root (depth first) of type T that satisfies the predicate. */
template <typename T>
T* find (
    juce::Component& root, std::function<bool (T&)> predicate = [] (T&) { return true; })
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
} // namespace mouseTest
