#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/*  Watches a display's top-level windows at the X level, from before a
    program starts: every window created as a child of the root, with the
    names it was given and whether it went away again. Events are queued by
    the server, so a window that lives 50 ms is seen as surely as one that
    stays (polling for windows can miss it). Test thread only; call poll()
    often.
*/
namespace vn::test
{
class TopLevelWatch
{
public:
    struct Window
    {
        unsigned long id = 0;
        juce::StringArray names;    ///< every WM_NAME and _NET_WM_NAME it had
        bool mapped = false, destroyed = false;
    };

    /** Connects to the display and starts watching its root window. */
    explicit TopLevelWatch (const juce::String& displayName);
    ~TopLevelWatch();

    bool isConnected() const noexcept;

    /** Takes in what the server has reported since the last call. */
    void poll();

    const std::vector<Window>& getWindows() const noexcept { return windows; }

    /** The windows that were ever called name. */
    std::vector<Window> withName (const juce::String& name) const;

    /** A text property of a window as the server now has it, e.g.
        "_NET_WM_NAME"; empty when it has none. */
    juce::String getText (unsigned long window, const char* property);

    /** True when the window shows more than one colour: drawn, not only
        cleared to its background. */
    bool isDrawn (unsigned long window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    std::vector<Window> windows;

    Window* find (unsigned long id);
    void readNames (Window&);
};
}
