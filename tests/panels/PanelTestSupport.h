#pragma once

#include "ui/Look.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

/*  What the panel tests share: the application look installed around each
    test, and by-eye images of a component. */
namespace vn::test
{
class WithLook : public ::testing::Test
{
protected:
    void SetUp() override    { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** Paints the component at twice its size into build/tests/panels/png/<name>.png. */
    static juce::File writePanelPng (juce::Component& c, const juce::String& name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
        return writeTestPng (image, "png", name);
    }

    Look look;
};
}
