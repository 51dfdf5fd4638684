/*
 * Tracks the top-level windows of an X display so tests can find them by title and check that they
 * show content. The constructor opens the display and asks for creation events on the root window.
 * Each poll call reads the pending events: it adds new children of the root, collects their names
 * and marks them mapped or destroyed. It then asks the server directly about every window that is
 * still live. withName and isDrawn read what poll has gathered, and calls give empty results when
 * the display could not be opened.
 */
#include "TopLevelWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vn::test
{
namespace
{
// Windows can be destroyed between an event and our question about them.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
}

struct TopLevelWatch::Connection
{
    Display* display = nullptr;
    ::Window root = 0;
    Atom wmName = 0, netWmName = 0;
};

TopLevelWatch::TopLevelWatch (const juce::String& displayName)
    : connection (std::make_unique<Connection>())
{
    // Xlib keeps one error handler for the whole process. With this one, errors from requests on
    // windows that have vanished are ignored instead of going to the default handler.
    XSetErrorHandler (ignoreErrors);
    auto& c = *connection;
    c.display = XOpenDisplay (displayName.toRawUTF8());
    if (c.display == nullptr)
        return;

    c.root = DefaultRootWindow (c.display);
    c.wmName = XInternAtom (c.display, "WM_NAME", False);
    c.netWmName = XInternAtom (c.display, "_NET_WM_NAME", False);
    XSelectInput (c.display, c.root, SubstructureNotifyMask);
    // The sync makes the server apply the selection before the constructor returns, so any window
    // created after that is reported.
    XSync (c.display, False);   // watching from here on
}

TopLevelWatch::~TopLevelWatch()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool TopLevelWatch::isConnected() const noexcept { return connection->display != nullptr; }

TopLevelWatch::Window* TopLevelWatch::find (unsigned long id)
{
    for (auto& w : windows)
        if (w.id == id)
            return &w;
    return nullptr;
}

void TopLevelWatch::readNames (Window& w)
{
    // Empty values are skipped and repeats are not added. As a result, names builds up every
    // distinct title the window has had under either property.
    for (auto* property : { "WM_NAME", "_NET_WM_NAME" })
    {
        const auto text = getText (w.id, property);
        if (text.isNotEmpty())
            w.names.addIfNotAlreadyThere (text);
    }
}

void TopLevelWatch::poll()
{
    auto& c = *connection;
    if (c.display == nullptr)
        return;

    // Flushing first brings in everything the server has queued so far, so XPending counts it.
    XSync (c.display, False);
    while (XPending (c.display) > 0)
    {
        XEvent e;
        XNextEvent (c.display, &e);

        if (e.type == CreateNotify && e.xcreatewindow.parent == c.root)
        {
            // A window that is already listed is not added or selected a second time.
            if (find (e.xcreatewindow.window) != nullptr)
                continue;
            windows.push_back ({ e.xcreatewindow.window });
            // Its own events from now on, wherever a window manager moves
            // it; then what it was named before we asked.
            XSelectInput (c.display, e.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
            // The selection is active before the names are read. A rename that happens after this
            // point then arrives as PropertyNotify instead of being lost.
            XSync (c.display, False);
            readNames (windows.back());
        }
        else if (e.type == PropertyNotify && (e.xproperty.atom == c.wmName || e.xproperty.atom == c.netWmName))
        {
            if (auto* w = find (e.xproperty.window))
                readNames (*w);
        }
        else if (e.type == MapNotify)
        {
            if (auto* w = find (e.xmap.window))
                w->mapped = true;
        }
        else if (e.type == DestroyNotify)
        {
            // A destroyed window stays in the list with its names, so withName still finds it.
            if (auto* w = find (e.xdestroywindow.window))
                w->destroyed = true;
        }
    }

    // A window reparented and mapped, or gone, before we selected its own
    // events reports that to its new parent only: ask the server.
    for (auto& w : windows)
    {
        if (w.destroyed)
            continue;
        XWindowAttributes attributes {};
        // A zero status means the window no longer exists. The ignored error lets polling
        // continue.
        if (XGetWindowAttributes (c.display, w.id, &attributes) == 0)
            w.destroyed = true;
        else if (attributes.map_state != IsUnmapped)
            w.mapped = true;
    }
}

// The results are copies, so later poll calls do not change them.
std::vector<TopLevelWatch::Window> TopLevelWatch::withName (const juce::String& name) const
{
    std::vector<Window> found;
    for (auto& w : windows)
        if (w.names.contains (name))
            found.push_back (w);
    return found;
}

juce::String TopLevelWatch::getText (unsigned long window, const char* property)
{
    auto& c = *connection;
    if (c.display == nullptr)
        return {};

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String text;

    // The length is counted in 32-bit units, so at most 4096 bytes are read. Only 8-bit data is
    // turned into text.
    if (XGetWindowProperty (c.display, window, XInternAtom (c.display, property, False), 0, 1024, False,
                            AnyPropertyType, &type, &format, &count, &after, &data) == Success
        && data != nullptr)
    {
        if (format == 8)
            text = juce::String::fromUTF8 ((const char*) data, (int) count);
        XFree (data);
    }
    return text;
}

bool TopLevelWatch::isDrawn (unsigned long window)
{
    auto& c = *connection;
    XWindowAttributes attributes {};
    // A window counts as not drawn if it is not viewable or is smaller than 16 pixels on either
    // side.
    if (c.display == nullptr || XGetWindowAttributes (c.display, window, &attributes) == 0
        || attributes.map_state != IsViewable || attributes.width < 16 || attributes.height < 16)
        return false;

    auto* image = XGetImage (c.display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                             AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    const auto first = XGetPixel (image, 0, 0);
    bool more = false;
    // Every seventh pixel is sampled in each direction. For example, a 100×40 window checks 15×6 =
    // 90 points and stops at the first one that differs from the top-left pixel. A window filled
    // with one colour therefore counts as not drawn.
    for (int y = 0; y < attributes.height && ! more; y += 7)
        for (int x = 0; x < attributes.width && ! more; x += 7)
            more = XGetPixel (image, x, y) != first;

    XDestroyImage (image);
    return more;
}
}
