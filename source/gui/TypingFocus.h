#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace gui
{
/** Lets the editor's window hold the X keyboard focus only while one of its text boxes
    is open, so that typed values arrive in hosts that embed the editor, and the host's
    own shortcuts work the rest of the time.

    A window that takes the focus on every click fights the window manager and the host,
    which hand the focus back to the host's window. The framework handles those focus
    events late: on a late focus-in it gives the keyboard to the component that had it at
    the last focus-out (the read-out that was clicked), not to the text box opened since,
    and typed keys go nowhere. So here no component of the editor takes the keyboard and a
    click no longer raises the window; only a text box takes the focus, as it opens, and
    when it closes the focus goes back to the host's window that had it at the click.

    Constructed with the editor; it sets the editor's components up once the editor is in
    its window. */
class TypingFocus : private juce::ComponentListener,
                    private juce::Label::Listener,
                    private juce::MouseListener
{
public:
    explicit TypingFocus (juce::Component& editor);
    ~TypingFocus() override;

    /** Call as a popup menu of the editor opens: the editor holds the keyboard, as a text
        box does. The framework closes a menu as soon as no component has the keyboard and
        the window has lost the X focus, which the host takes back. */
    void menuOpening();

    /** Call once that menu has closed: the focus goes back to the host's window. */
    void menuClosed();

private:
    void rememberHostFocus (juce::ComponentPeer*);
    void giveFocusBack (juce::ComponentPeer*);

    void componentParentHierarchyChanged (juce::Component&) override;
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& editor;
    juce::Array<juce::Component::SafePointer<juce::Label>> editableLabels;
    std::uint32_t hostFocus = 0;

    JUCE_DECLARE_NON_COPYABLE (TypingFocus)
};
} // namespace gui
