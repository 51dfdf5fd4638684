#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  A window's title where task bars can read it.

    Task bars, window lists and switchers that follow the desktop standard
    read a window's title from _NET_WM_NAME; JUCE 7 sets only WM_NAME, typed
    UTF8_STRING, which they cannot read ("N/A"). DesktopName keeps
    _NET_WM_NAME equal to the window's title across every X window JUCE makes
    for it. Owned by the window it names; message thread only; without an X
    display it does nothing.
*/
namespace vn
{
/** Keeps _NET_WM_NAME of a top-level window equal to its name: when JUCE
    puts the window on the desktop, when it replaces the X window (a change of
    title bar or resizability does) and when the title changes. The window
    must outlive this object. */
class DesktopName : private juce::ComponentListener
{
public:
    explicit DesktopName (juce::Component& window);
    ~DesktopName() override;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentNameChanged (juce::Component&) override;
    void update();

    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE (DesktopName)
};
}
