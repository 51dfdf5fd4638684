#include "controller/KeyboardHooks.h"

#include "TestDisplay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#define XK_LATIN1
#define XK_MISCELLANY
#include <X11/keysymdef.h>

namespace vn::test
{
TEST (KeyNames, StrokesAreNamedWithTheirModifiers)
{
    struct Case { const char* name; int key; bool extended; int modifiers; const char* expected; };
    const Case cases[] = {
        { "ctrl shift space",    vk::space,        false, KeyStroke::ctrl | KeyStroke::shift, "Ctrl+Shift+Space" },
        { "alt win F5",          vk::f1 + 4,       false, KeyStroke::alt | KeyStroke::win,    "Alt+Win+F5" },
        { "keypad enter",        vk::enter,        true,  0,                                  "Num Enter" },
        { "main enter",          vk::enter,        false, 0,                                  "Enter" },
        { "keypad 7",            vk::numpad0 + 7,  false, 0,                                  "Num 7" },
        { "letter",              'L',              false, KeyStroke::ctrl,                    "Ctrl+L" },
        { "punctuation",         188,              false, 0,                                  "," },
        { "arrow",               vk::left,         true,  0,                                  "\xe2\x86\x90" },
        { "F24",                 vk::f24,          false, 0,                                  "F24" },
        { "named by X",          vk::apps,         false, 0,                                  "Menu" },
        { "unknown",             255,              false, 0,                                  "Key 255" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stroke = makeKeyStroke (c.key, 0, c.extended, c.modifiers, true);
        EXPECT_EQ (stroke.name, juce::String::fromUTF8 (c.expected));
        EXPECT_EQ (stroke.keyCode, c.key);
        EXPECT_EQ (stroke.modifiers, c.modifiers);
        EXPECT_TRUE (stroke.repeat);
    }
}

TEST (KeyNames, KeysymTableGivesTheVirtualKeysOfTheKeysText)
{
    struct Case { unsigned long keysym; int key; };
    const Case cases[] = {
        { XK_space, 32 }, { XK_Left, 37 }, { XK_Right, 39 }, { XK_Return, 13 }, { XK_KP_Enter, 13 },
        { 'l', 'L' }, { 'P', 'P' }, { XK_Next, 34 }, { XK_Prior, 33 }, { '7', '7' }, { XK_KP_7, 103 },
        { XK_KP_Home, 36 }, { XK_F5, 116 }, { XK_Super_L, 91 }, { 0x1008ff14, 179 }, { XK_odiaeresis, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) c.keysym));
        EXPECT_EQ (virtualKeyFromKeysym (c.keysym), c.key);
    }

    EXPECT_TRUE (isExtendedKeysym (XK_KP_Enter));
    EXPECT_FALSE (isExtendedKeysym (XK_Return));
    for (int modifier : { 16, 17, 18, 20, 91, 92, 144, 145, 160, 161, 162, 163, 164, 165 })
        EXPECT_TRUE (isModifierKey (modifier)) << modifier;
    EXPECT_FALSE (isModifierKey (vk::space));
}

//==============================================================================
namespace
{
/** A display of this test program's own, made before JUCE first connects,
    so keyboard focus belongs to these tests alone. */
PrivateDisplay* getKeyboardDisplay()
{
    static std::unique_ptr<PrivateDisplay> display;
    if (display == nullptr)
    {
        display = std::make_unique<PrivateDisplay>();
        if (display->isReady())
            ::setenv ("DISPLAY", display->getName().toRawUTF8(), 1);
    }
    return display->isReady() ? display.get() : nullptr;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pump (20);
    }
    return true;
}

/** A widget that wants the focus and takes every key it is offered. */
struct GreedyWidget : juce::Component
{
    GreedyWidget() { setWantsKeyboardFocus (true); }
    bool keyPressed (const juce::KeyPress& key) override { seen.add (key.getKeyCode()); return true; }
    juce::Array<int> seen;
};

struct TestWindow : juce::DocumentWindow
{
    TestWindow() : DocumentWindow ("Key test", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&widget, false);
        centreWithSize (300, 200);
        setVisible (true);
        toFront (true);
    }
    void closeButtonPressed() override {}
    GreedyWidget widget;
};

class KeyboardHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = getKeyboardDisplay();
        VN_NEEDS_PART (display != nullptr) << "no Xvfb";
        if (juce::String (std::getenv ("DISPLAY")) != display->getName())
            GTEST_SKIP() << "JUCE is already on another display";
    }

    /** Sends keys with XTest (xdotool) and lets the message loop run until
        the expected number of strokes has arrived, and a little longer for
        any extra ones. */
    void send (const juce::StringArray& xdotoolArgs, size_t expected = 0)
    {
        juce::StringArray args { "xdotool" };
        args.addArray (xdotoolArgs);
        TestProcess p;
        ASSERT_TRUE (p.start (args, display->env()));
        pumpUntil ([&] { return ! p.isRunning(); }, 20000);
        pumpUntil ([&] { return strokes.size() >= expected; }, 10000);
        pump (300);
    }

    bool activate (TestWindow& window)
    {
        // Asked again now and then: a window manager still starting up may
        // have missed the first request.
        int tries = 0;
        return pumpUntil ([&]
        {
            if (tries++ % 25 == 0)
                window.toFront (true);
            return window.getPeer() != nullptr && window.getPeer()->isFocused();
        }, 20000);
    }

    bool focusWidget (TestWindow& window)
    {
        // The window's own focus-in event may still be queued and would take
        // the focus back to the window: the focus must stay put for a while.
        return pumpUntil ([&]
        {
            window.widget.grabKeyboardFocus();
            pump (300);
            return window.widget.hasKeyboardFocus (false);
        }, 20000);
    }

    void record (KeyboardHooks& hooks, bool handled = true)
    {
        hooks.onKey = [this, handled] (const KeyStroke& s) { strokes.push_back (s); return handled; };
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (auto& s : strokes) n.add (s.name);
        return n;
    }

    PrivateDisplay* display = nullptr;
    std::vector<KeyStroke> strokes;
};
}

TEST_F (KeyboardHooksTest, WindowStrokesCarryCodeModifiersNameAndRepeat)
{
    TestWindow window;
    KeyboardHooks hooks;
    record (hooks);
    ASSERT_TRUE (activate (window));
    ASSERT_TRUE (focusWidget (window));

    send ({ "key", "--delay", "60", "ctrl+shift+space", "alt+super+F5", "KP_Enter", "Return", "l", "shift+1", "KP_7" }, 7);

    ASSERT_EQ (names(), juce::StringArray ({ "Ctrl+Shift+Space", "Alt+Win+F5", "Num Enter", "Enter", "L", "Shift+1", "Num 7" }));
    EXPECT_EQ (strokes[0].keyCode, 32);
    EXPECT_EQ (strokes[0].modifiers, KeyStroke::ctrl | KeyStroke::shift);
    EXPECT_EQ (strokes[1].keyCode, 116);
    EXPECT_EQ (strokes[1].modifiers, KeyStroke::alt | KeyStroke::win);
    EXPECT_EQ (strokes[2].keyCode, 13);
    EXPECT_EQ (strokes[5].keyCode, '1');
    for (auto& s : strokes)
        EXPECT_FALSE (s.repeat) << s.name;

    // onKey looked first and took every key: the focused widget saw none.
    EXPECT_TRUE (window.widget.seen.isEmpty());

    // A held key repeats: the first stroke is new, the later ones are repeats.
    strokes.clear();
    ASSERT_TRUE (activate (window));
    send ({ "keydown", "Left", "sleep", "1.2", "keyup", "Left" }, 2);
    ASSERT_GE (strokes.size(), 2u) << "no auto-repeat arrived";
    EXPECT_FALSE (strokes.front().repeat);
    for (size_t i = 1; i < strokes.size(); ++i)
        EXPECT_TRUE (strokes[i].repeat);
    EXPECT_EQ (strokes.front().name, juce::String::fromUTF8 ("\xe2\x86\x90"));

    // Pressed again after the release, it is new.
    strokes.clear();
    ASSERT_TRUE (activate (window));
    send ({ "key", "Left" }, 1);
    ASSERT_EQ (strokes.size(), 1u);
    EXPECT_FALSE (strokes[0].repeat);
}

TEST_F (KeyboardHooksTest, CallbackLooksFirstAndOnceThenTheFocusedWidget)
{
    // Keys handed to the window's peer as JUCE hands them on: no X focus
    // needed, so the order of the callback and the widget is all that counts.
    TestWindow window;
    KeyboardHooks hooks;
    bool handled = false;
    hooks.onKey = [&] (const KeyStroke& s) { strokes.push_back (s); return handled; };
    ASSERT_TRUE (activate (window));

    // The focus is set before each key and given time for JUCE's focus
    // callback; the window manager may still move it while the window comes
    // up, so it is set again until it stays.
    auto press = [&] (juce::KeyPress key, bool toWidget)
    {
        for (int i = 0; i < 50; ++i)
        {
            if (toWidget)
                window.widget.grabKeyboardFocus();
            else
                window.widget.giveAwayKeyboardFocus();
            pump (100);
            if (window.widget.hasKeyboardFocus (false) == toWidget)
                break;
        }
        ASSERT_EQ (window.widget.hasKeyboardFocus (false), toWidget);
        strokes.clear();
        window.widget.seen.clear();
        window.getPeer()->handleKeyPress (key);
    };

    press (juce::KeyPress (juce::KeyPress::escapeKey), true);
    EXPECT_EQ (names(), juce::StringArray ({ "Esc" }));
    EXPECT_EQ (window.widget.seen.size(), 1) << "a key the callback refuses goes on to the widget";

    handled = true;
    press (juce::KeyPress (juce::KeyPress::escapeKey), true);
    EXPECT_EQ (names(), juce::StringArray ({ "Esc" }));
    EXPECT_TRUE (window.widget.seen.isEmpty()) << "a handled key is swallowed";

    // Nothing focused: the window itself is offered the key, once.
    handled = false;
    press (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), false);
    EXPECT_EQ (names(), juce::StringArray ({ "Ctrl+Space" }));
    EXPECT_TRUE (window.widget.seen.isEmpty());
}

TEST_F (KeyboardHooksTest, GlobalKeysArriveOnceWhileAnotherProgramIsInFront)
{
    TempFolder folder;
    const auto typed = folder / "typed.txt";

    TestProcess xterm;
    ASSERT_TRUE (xterm.start ({ "xterm", "-name", "vnkeytest", "-e", "sh", "-c",
                                "cat > '" + typed.getFullPathName() + "'" }, display->env()));
    const auto xtermWindow = runCommand ({ "xdotool", "search", "--sync", "--onlyvisible", "--classname", "vnkeytest" },
                                         display->env(), 10000).trim();
    ASSERT_TRUE (xtermWindow.isNotEmpty());

    TestWindow window;
    KeyboardHooks hooks;
    record (hooks);
    hooks.setGlobalHook (true);
    ASSERT_TRUE (hooks.hasGlobalHook());
    pump (200);

    runCommand ({ "xdotool", "windowactivate", "--sync", xtermWindow }, display->env());
    ASSERT_TRUE (pumpUntil ([] { return ! KeyboardHooks::isOwnWindowActive(); }, 5000));
    pump (300);

    send ({ "key", "--delay", "60", "a", "b", "Return" }, 3);

    EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "Enter" }));
    EXPECT_TRUE (window.widget.seen.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return typed.loadFileAsString() == "ab\n"; }, 10000))
        << "the xterm got " << typed.loadFileAsString().quoted();

    // With our window in front the same keys come once, through the window.
    strokes.clear();
    ASSERT_TRUE (activate (window));
    pump (300);
    send ({ "key", "--delay", "60", "a", "b" }, 2);
    EXPECT_EQ (names(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (typed.loadFileAsString(), "ab\n");

    // Off again: nothing arrives while the xterm is in front.
    hooks.setGlobalHook (false);
    EXPECT_FALSE (hooks.hasGlobalHook());
    strokes.clear();
    runCommand ({ "xdotool", "windowactivate", "--sync", xtermWindow }, display->env());
    pumpUntil ([] { return ! KeyboardHooks::isOwnWindowActive(); }, 20000);
    send ({ "key", "c" });
    EXPECT_TRUE (strokes.empty());
}
}
