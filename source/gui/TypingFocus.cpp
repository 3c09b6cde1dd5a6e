#include "gui/TypingFocus.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace gui
{
namespace
{
using XWindow = std::uint32_t;

XWindow windowOf (juce::ComponentPeer& peer)
{
    return static_cast<XWindow> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype (&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own (Reply* reply)
{
    return { reply, &std::free };
}

/** A short connection of its own to the X server, so that an error (a window gone
    meanwhile) comes back here rather than to the host's error handler. */
class XFocus
{
public:
    XFocus() : connection (xcb_connect (nullptr, nullptr)) {}
    ~XFocus() { xcb_disconnect (connection); }

    bool isOpen() const { return xcb_connection_has_error (connection) == 0; }

    XWindow focused() const
    {
        const auto reply = own (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr));
        return reply == nullptr ? XCB_NONE : reply->focus;
    }

    bool focus (XWindow window) const
    {
        return own (xcb_request_check (connection, xcb_set_input_focus_checked (connection, XCB_INPUT_FOCUS_PARENT,
                                                                                window, XCB_CURRENT_TIME)))
               == nullptr;
    }

    /** The host's own window around `window`: the outermost ancestor that the window
        manager manages, or without one the outermost ancestor below the root. */
    XWindow hostWindowAround (XWindow window) const
    {
        const auto wmState = atom ("WM_STATE");
        XWindow outermost = window, managed = XCB_NONE;

        for (auto parent = parentOf (window); parent != XCB_NONE; parent = parentOf (parent))
        {
            outermost = parent;

            if (wmState != XCB_NONE && hasProperty (parent, wmState))
                managed = parent;
        }

        return managed != XCB_NONE ? managed : outermost;
    }

private:
    /** XCB_NONE for a window right below the root. */
    XWindow parentOf (XWindow window) const
    {
        const auto tree = own (xcb_query_tree_reply (connection, xcb_query_tree (connection, window), nullptr));
        return tree == nullptr || tree->parent == tree->root ? XCB_NONE : tree->parent;
    }

    xcb_atom_t atom (const char* name) const
    {
        const auto reply = own (xcb_intern_atom_reply (connection,
                                                       xcb_intern_atom (connection, 1, (std::uint16_t) std::strlen (name), name),
                                                       nullptr));
        return reply == nullptr ? XCB_NONE : reply->atom;
    }

    bool hasProperty (XWindow window, xcb_atom_t property) const
    {
        const auto reply = own (xcb_get_property_reply (connection,
                                                        xcb_get_property (connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                                        nullptr));
        return reply != nullptr && reply->type != XCB_NONE;
    }

    xcb_connection_t* connection;
};
} // namespace

TypingFocus::TypingFocus (juce::Component& editorToWatch) : editor (editorToWatch)
{
    editor.addComponentListener (this);
}

TypingFocus::~TypingFocus()
{
    for (auto& label : editableLabels)
    {
        if (label != nullptr)
        {
            label->removeListener (this);
            label->removeMouseListener (this);
        }
    }

    editor.removeComponentListener (this);
}

void TypingFocus::componentParentHierarchyChanged (juce::Component&)
{
    std::function<void (juce::Component&)> leaveKeyboard = [&] (juce::Component& component) {
        if (dynamic_cast<juce::TextEditor*> (&component) != nullptr)
            return;

        component.setWantsKeyboardFocus (false);

        if (auto* label = dynamic_cast<juce::Label*> (&component); label != nullptr && label->isEditable())
        {
            label->addListener (this);
            label->addMouseListener (this, false);
            editableLabels.addIfNotAlreadyThere (label);
        }

        for (auto* child : component.getChildren())
            leaveKeyboard (*child);
    };

    leaveKeyboard (editor);

    if (auto* window = editor.getTopLevelComponent(); window != &editor)
        window->setBroughtToFrontOnMouseClick (false);
}

void TypingFocus::editorHidden (juce::Label* label, juce::TextEditor&)
{
    giveFocusBack (label->getPeer());
}

void TypingFocus::mouseDown (const juce::MouseEvent& event)
{
    rememberHostFocus (event.eventComponent->getPeer());
}

void TypingFocus::menuOpening()
{
    rememberHostFocus (editor.getPeer());

    // The editor holds the keyboard while the menu is open, as a text box does: the framework
    // closes a menu at once when no component of the plug-in has the keyboard and its window
    // is not (or no longer) the X focus.
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
}

void TypingFocus::menuClosed()
{
    // Later, so that the menu's own closing steps are done before the focus goes.
    juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<juce::Component> (&editor), this] {
        if (safeEditor == nullptr)
            return;

        safeEditor->setWantsKeyboardFocus (false);
        safeEditor->giveAwayKeyboardFocus();
        giveFocusBack (safeEditor->getPeer());
    });
}

void TypingFocus::rememberHostFocus (juce::ComponentPeer* peer)
{
    if (peer == nullptr || peer->isFocused())
        return;

    const XFocus x;
    hostFocus = x.isOpen() ? x.focused() : XWindow { XCB_NONE };
}

void TypingFocus::giveFocusBack (juce::ComponentPeer* peer)
{
    // Once the focus has left the window (a click into the host) it stays where the user put it.
    if (peer == nullptr || ! peer->isFocused())
        return;

    const XFocus x;

    // The window that had the focus may be gone by now; the host's own window is still there.
    if (x.isOpen() && (hostFocus == XCB_NONE || ! x.focus (hostFocus)))
        x.focus (x.hostWindowAround (windowOf (*peer)));
}
} // namespace gui
