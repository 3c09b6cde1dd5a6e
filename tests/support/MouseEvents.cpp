/*
 * Simulates clicks by calling mouse handlers directly on the component found at a point in the
 * window.
 */
#include "MouseEvents.h"

namespace mouseTest
{
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, position, now, clicks, false };
}

juce::Component* clickAt (juce::Component& window, juce::Point<int> point)
{
    auto* target = window.getComponentAt (point);

    if (target == nullptr)
        return nullptr;

    const auto local = target->getLocalPoint (&window, point).toFloat();
    // A mouseDown handler may delete its own component, so mouseUp is sent only if it survived.
    const juce::Component::SafePointer<juce::Component> alive (target);
    target->mouseDown (mouseAt (*target, local));

    if (alive != nullptr)
        target->mouseUp (mouseAt (*target, local, {}));

    // This may point to a deleted component by now, so callers may compare it but not dereference
    // it.
    return target;
}

bool clickThrough (juce::Component& window, juce::Component& target)
{
    const auto centre = window.getLocalArea (&target, target.getLocalBounds()).getCentre();
    // False when another component covers the target's centre and takes the click instead.
    return clickAt (window, centre) == &target;
}
} // namespace mouseTest
