// JUCE's X window system (its display connection and lock) is only declared
// with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/DesktopName.h"

namespace vn
{
namespace
{
::Display* getDisplay()
{
    // Null when no X window system exists yet; it is never created here.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        return windowSystem->getDisplay();
    return nullptr;
}

/** The X window of a component's own peer, or 0. */
::Window getWindow (juce::Component& window)
{
    // A window off the desktop has no peer and so no X window; 0 makes update do nothing.
    if (! window.isOnDesktop())
        return 0;
    if (auto* peer = window.getPeer())
        return (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    return 0;
}
}

//==============================================================================
DesktopName::DesktopName (juce::Component& w)
    : window (w)
{
    // Listening starts first so no later change is missed; the first update covers a window
    // already on the desktop.
    window.addComponentListener (this);
    update();
}

DesktopName::~DesktopName()
{
    window.removeComponentListener (this);
}

// A hierarchy change is how this listener learns the window went onto the desktop or got a new X
// window that lacks the property.
void DesktopName::componentParentHierarchyChanged (juce::Component&) { update(); }
void DesktopName::componentNameChanged (juce::Component&)            { update(); }

void DesktopName::update()
{
    auto* display = getDisplay();
    const auto handle = getWindow (window);
    if (display == nullptr || handle == 0)
        return;

    const auto title = window.getName().toStdString();

    // Holds JUCE's X lock so these Xlib calls don't interleave with JUCE's own use of the display.
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
    // Format 8 with PropModeReplace makes the title's UTF-8 bytes the whole property; XFlush sends
    // the request without waiting.
    XChangeProperty (display, handle, XInternAtom (display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (title.data()), (int) title.size());
    XFlush (display);
}
}
