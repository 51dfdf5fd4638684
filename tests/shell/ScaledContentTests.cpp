/*
 * Checks that ScaledContent keeps its main component at the 920 x 552 design bounds and fits it to
 * any content size through a uniform scale transform, centring it along the axis with room to
 * spare. The main component's own stored scale follows the fitted scale except below a smallest
 * value, where the transform still shrinks but the stored scale stays at 0.75.
 */
#include "shell/MainWindow.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace vn::test
{
TEST (ScaledContent, MainComponentStaysAtDesignSizeScaledAndCentred)
{
    TempFolder folder;
    MainComponent::Options options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};

    ScaledContent content (folder / "settings", options);
    auto& main = content.getMainComponent();

    // Its first size follows the main component's scale (1.25 on a first start).
    EXPECT_EQ (content.getWidth(), 1150);
    EXPECT_EQ (content.getHeight(), 690);

    // The scale is the smaller of width / 920 and height / 552. For 1200 x 600 that is 600 / 552,
    // the page is 1000 wide, and the x offset is (1200 - 1000) / 2 = 100. For 920 x 700 the scale
    // is 1 and the y offset is (700 - 552) / 2 = 74.
    struct Case { const char* name; int width, height; float scale, x, y; double stored; };
    const Case cases[] = {
        { "the first size",            1150, 690,  1.25f,  0.0f,   0.0f,  1.25 },
        { "too wide: centred across",  1200, 600,  600.0f / 552.0f, 100.0f, 0.0f, 600.0 / 552.0 },
        { "too tall: centred down",    920,  700,  1.0f,   0.0f,   74.0f, 1.0 },
        { "largest",                   1840, 1104, 2.0f,   0.0f,   0.0f,  2.0 },
        { "below the smallest scale",  460,  276,  0.5f,   0.0f,   0.0f,  0.75 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        content.setSize (c.width, c.height);

        // Resizing changes only the transform; the bounds stay at the design size.
        EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 920, 552));
        const auto t = main.getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.scale);
        EXPECT_FLOAT_EQ (t.mat11, c.scale);
        EXPECT_FLOAT_EQ (t.mat01, 0.0f);
        EXPECT_NEAR (t.mat02, c.x, 1.0e-3);
        EXPECT_NEAR (t.mat12, c.y, 1.0e-3);
        // For 460 x 276 the transform scale is 0.5, but the stored scale stays at 0.75.
        EXPECT_NEAR (main.getScale(), c.stored, 1.0e-9);

        // The scaled page covers the content's middle exactly.
        const auto shown = main.getBoundsInParent();
        EXPECT_NEAR (shown.getCentreX(), c.width / 2, 1);
        EXPECT_NEAR (shown.getCentreY(), c.height / 2, 1);
    }
}
}
