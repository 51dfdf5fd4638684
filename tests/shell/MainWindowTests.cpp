/*
 * Checks the main window's sizing and closing. getFittingWindowScale turns a display's user area
 * and a stored scale into the scale to open at, and getContentSizeForScale maps that scale onto
 * the 920 x 552 base size. The close test records a take and sends both close routes through the
 * same question. The menu test drives the gear menu's size items and checks that the window, the
 * kept scale and the menu's tick agree.
 */
#include "shell/MainWindow.h"

#include <gtest/gtest.h>

namespace vn::test
{
TEST (MainWindowSize, FirstScaleFitsTheDisplay)
{
    struct Case { const char* name; juce::Rectangle<int> userArea; double stored; int width, height; };
    // Scale 1.0 gives 920 x 552 and the default 1.25 gives 1150 x 690. An area of 60 x 30 still
    // yields 92 x 55, a tenth of the base size.
    const Case cases[] = {
        { "too big for a laptop: reduced to fit",  { 0, 0, 1366, 728 },  2.0,  1111, 667 },
        { "display too small for 0.75: fits",      { 0, 0, 800, 400 },    1.25, 587,  352 },
        { "1280 x 1024 scaled by 4 by the desktop", { 0, 0, 320, 256 },    1.25, 307,  184 },
        { "an area with no room at all",            { 0, 0, 60, 30 },      1.25, 92,   55 },
        { "stored scale below fit is kept",        { 0, 0, 1920, 1040 },  1.0,  920,  552 },
        { "default on a 1280 x 1024 screen",       { 0, 0, 1280, 1024 },  1.25, 1150, 690 },
        { "width decides on a narrow tall display", { 0, 0, 1000, 2000 },  2.0,  960,  576 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = getContentSizeForScale (getFittingWindowScale (c.userArea, c.stored));
        EXPECT_EQ (size.getWidth(), c.width);
        EXPECT_EQ (size.getHeight(), c.height);
    }
}
}

#include "controller/SongTestSupport.h"

namespace vn::test
{
TEST (MainWindowCloseInWindow, ItsCloseButtonAndTheWindowManagersCloseAskAboutATakeNobodyExported)
{
    // The window manager's close reaches the window as userTriedToCloseWindow
    // (X11's WM_DELETE_WINDOW); both it and the title bar's button ask first.
    MainFixture f;
    auto options = withoutAudio();
    MainWindow window (f.settingsFolder(), options);
    auto& main = window.getScaledContent().getMainComponent();
    // The engine is prepared by hand at 48 kHz with 512-sample blocks before the song is loaded.
    main.engine.prepare (48000.0, 512);
    main.loadSong (writeSong (f.temp / "song.wav", makeClicks (10.0, 120.0)), std::nullopt);
    ASSERT_TRUE (waitForSong (main, false));
    recordTake (main, 1.0, 2.0);
    ASSERT_TRUE (main.hasUnexportedTake());

    struct Route { const char* name; std::function<void()> close; };
    const Route routes[] = {
        { "the close button",         [&] { window.closeButtonPressed(); } },
        { "the window manager's close", [&] { window.userTriedToCloseWindow(); } },
    };
    for (auto& r : routes)
    {
        SCOPED_TRACE (r.name);
        r.close();
        auto* question = shownMessage (main);
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getTitle(), MainComponent::unexportedTakeTitle);
        // Button 0 keeps working, so the take stays unexported and the second route meets the same
        // question.
        question->getButton (0)->triggerClick();   // keep working
        ASSERT_TRUE (pumpUntil ([&] { return main.overlay == nullptr; }));
        EXPECT_TRUE (main.engine.recorder.hasContent.load());
    }
}
}

namespace vn::test
{
/*  A size from the gear menu that the display can't hold opens at the
    largest that fits, as the first size does: the window stays on the
    screen (with the title bar above it), the scale kept is the one shown,
    and the menu's tick says what the window shows. */
TEST (MainWindowSize, AMenuSizeThatWouldNotFitShowsTheLargestThatDoes)
{
    VN_NEEDS_PART (std::getenv ("DISPLAY") != nullptr) << "no display";
    MainFixture f;
    MainWindow window (f.settingsFolder(), withoutAudio());
    auto& main = window.getScaledContent().getMainComponent();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    // 150 % is 1725 x 1035 and more with its title bar.
    VN_NEEDS_PART (area.getHeight() < 1035 + 32) << "a display too small for 150 %; this one's user area is "
                                                 << area.toString();

    // Size items have IDs of 1000 plus their percentage, and this collects the ticked ones.
    const auto tickedSizes = [&]
    {
        juce::Array<int> ticked;
        const auto menu = main.buildGearMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID > 1000 && it.getItem().isTicked)
                ticked.add (it.getItem().itemID - 1000);
        return ticked;
    };

    int fitted = 0;
    // 150 comes twice, so the largest size is asked for again after smaller ones. Each time it
    // must be fitted, hence at least two fits.
    for (int percent : { 150, 75, 125, 100, 150 })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        main.handleGearMenuResult (1000 + percent);

        const auto content = window.getScaledContent().getBounds();
        // A menu percentage scales the default 1.25, so 150 % is 1.875, or 1725 x 1035.
        const auto asked = getContentSizeForScale (percent / 100.0 * 1.25);
        // Extends the window's bounds 32 pixels upward to cover a title bar.
        const auto onScreen = window.getScreenBounds().withTop (window.getScreenY() - 32);
        EXPECT_TRUE (area.contains (onScreen)) << onScreen.toString() << " outside " << area.toString();
        EXPECT_LE (content.getWidth(), asked.getWidth());
        // The content keeps the 920 : 552 ratio to within a pixel.
        EXPECT_NEAR (content.getWidth() * 552.0 / 920.0, content.getHeight(), 1.0);

        // What shows is what is kept for the next start.
        const double shown = content.getWidth() / 920.0;
        // The width is in whole pixels, so the kept scale may differ from width / 920 by about
        // half a pixel's worth. The setting stores the scale divided by 1.25.
        EXPECT_NEAR (main.getScale(), shown, 0.6 / 920.0);
        EXPECT_NEAR (main.getSettings().getDoubleValue ("size"), main.getScale() / 1.25, 1.0e-9);

        // When shown at the asked size, only its percentage is ticked. When fitted smaller,
        // nothing is ticked.
        if (content.getWidth() == asked.getWidth())
        {
            EXPECT_EQ (content.getHeight(), asked.getHeight());
            EXPECT_EQ (tickedSizes(), juce::Array<int> { percent });
        }
        else
        {
            ++fitted;
            EXPECT_TRUE (tickedSizes().isEmpty()) << "ticked " << tickedSizes()[0] << " %";
        }
    }
    EXPECT_GE (fitted, 2) << "150 % never had to fit the display";
}
}
