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

/** Installs vn::Look as the default look-and-feel for one test. */
class WithLook : public ::testing::Test
{
protected:
    WithLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~WithLook() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    vn::Look look;
};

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
