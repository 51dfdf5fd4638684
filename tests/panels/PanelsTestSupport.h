#pragma once

#include "TestSupport.h"
#include "ui/Look.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

/*  Shared by the panel tests: the application look installed for the test
    (so fonts measure as in the program), button presses that go through the
    button's own click path, and the message loop run for posted calls. */
namespace vn::test
{
/** Runs the message loop for a while, so posted calls and triggered clicks arrive. */
inline void runMessageLoop (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A click as the button delivers it: through its posted click, which a
    disabled button ignores. */
inline void pressButton (juce::Button& button)
{
    button.triggerClick();
    runMessageLoop();
}

/** Replaces the field's text as typing does, and lets the change arrive. */
inline void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.selectAll();
    editor.insertTextAtCaret (text);
    runMessageLoop();
}

/** Installs vn::Look as the default look-and-feel for one test. */
class WithLook : public ::testing::Test
{
protected:
    WithLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~WithLook() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    vn::Look look;
};

/** A real top-level window of the main window's size under the test's
    display, brought to the front and holding the keyboard focus. For the
    ...InWindow suites, which ctest runs alone. */
class TestWindow : public juce::Component
{
public:
    TestWindow (int width = 920, int height = 552)
    {
        setSize (width, height);
        setOpaque (true);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        toFront (true);
        for (int i = 0; i < 200 && ! hasFocus(); ++i)
            runMessageLoop (10);
    }

    ~TestWindow() override
    {
        removeAllChildren();
        removeFromDesktop();
    }

    bool hasFocus() const
    {
        auto* peer = getPeer();
        return peer != nullptr && peer->isFocused();
    }

    /** A key as the window's peer hands it on, to whatever has the focus. */
    void press (const juce::KeyPress& key)
    {
        if (auto* peer = getPeer())
            peer->handleKeyPress (key);
        runMessageLoop();
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress (c, 0, c));
    }

    /** Puts the real pointer at p (window coordinates) and hands the peer a
        mouse event there with the given buttons held (none: a move). */
    void mouse (juce::Point<float> p, juce::ModifierKeys buttons = {})
    {
        juce::Desktop::setMousePosition (localPointToGlobal (p).roundToInt());
        // What the window system's event handler records before dispatching.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons()
                                                   .withFlags (buttons.getRawFlags());
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, buttons,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        runMessageLoop (20);
    }

    /** A press and release at p with one button, as the window system sends it. */
    void click (juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        mouse (p);
        mouse (p, button);
        mouse (p);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2b2824)); }
};

#define VN_NEEDS_DISPLAY() \
    VN_NEEDS_PART (vn::test::hasDisplay()) << "needs a display (run under xvfb-run with openbox)"

/** Renders a component (and its children) into an image of its size. */
inline juce::Image renderComponent (juce::Component& c, juce::Colour background = juce::Colour (0xff2b2824))
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}
}
