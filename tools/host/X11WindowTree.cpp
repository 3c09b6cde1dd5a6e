/*
 * Walks the X window tree below a component's native window and lists the sizes it can read, each
 * parent before its own children. A missing peer or display gives an empty list.
 */
#include "X11WindowTree.h"

#include <X11/Xlib.h>

namespace
{
void collect (Display* display, Window window, juce::StringArray& sizes)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    // Zero means the query failed, as for a window that has vanished; its subtree is then left
    // out.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0)
            sizes.add (juce::String (attributes.width) + "x" + juce::String (attributes.height));

        collect (display, children[i], sizes);
    }

    // Xlib allocated this list, so it is released here.
    if (children != nullptr)
        XFree (children);
}
} // namespace

juce::StringArray X11WindowTree::descendantSizes (juce::Component& onDesktop)
{
    juce::StringArray sizes;
    auto* peer = onDesktop.getPeer();
    Display* display = XOpenDisplay (nullptr);

    if (peer != nullptr && display != nullptr)
        collect (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle(), sizes);

    if (display != nullptr)
        XCloseDisplay (display);

    return sizes;
}
