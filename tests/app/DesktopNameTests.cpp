#include "TestDisplay.h"
#include "TestSupport.h"
#include "app/DesktopName.h"

#include <gtest/gtest.h>

namespace vn::test
{
namespace
{
/** A window as ours are made: native title bar, named for the desktop. */
struct NamedWindow : juce::DocumentWindow
{
    NamedWindow() : DocumentWindow ("first", juce::Colours::black, DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        setSize (300, 200);
        addToDesktop();
    }

    DesktopName desktopName { *this };
};

juce::String windowId (juce::Component& window)
{
    return "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getPeer()->getNativeHandle());
}

/** _NET_WM_NAME as xprop shows it: quoted, or a note that it is missing. */
juce::String netWmName (juce::Component& window)
{
    return runCommand ({ "xprop", "-id", windowId (window), "_NET_WM_NAME" })
               .fromFirstOccurrenceOf ("_NET_WM_NAME", false, false).trim();
}
}

TEST (DesktopName, FollowsTheTitleAcrossEveryXWindow)
{
    VN_NEEDS_PART (hasDisplay()) << "needs a display (run under xvfb-run with openbox)";

    NamedWindow window;
    EXPECT_EQ (netWmName (window), juce::String ("(UTF8_STRING) = \"first\"")) << "made on the desktop after the name keeper";

    const auto title = juce::String::fromUTF8 ("2 \xc2\xb7 ZamComp");
    window.setName (title);
    EXPECT_EQ (netWmName (window), "(UTF8_STRING) = \"" + title + "\"");

    // A native window's resizability is fixed when X makes it: JUCE makes a
    // new one, which must carry the name too.
    const auto before = windowId (window);
    window.setResizable (true, false);
    EXPECT_NE (windowId (window), before);
    EXPECT_EQ (netWmName (window), "(UTF8_STRING) = \"" + title + "\"");

    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (netWmName (window), "(UTF8_STRING) = \"" + title + "\"");
}
}
