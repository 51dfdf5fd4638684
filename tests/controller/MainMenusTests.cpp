#include "SongTestSupport.h"

#include "setlist/SetFiles.h"

/*  What the window does while the desktop opens a file or folder for it: a
    handler that keeps xdg-open waiting must not stop the timer or the
    buttons (a handler that fails: MainKeysTests, the manual's message). */
namespace
{
using namespace vn;
using namespace vn::test;

struct OpenCase
{
    const char* name;
    std::function<void (MainComponent&)> open;
};

const OpenCase opens[] = {
    { "manual",         [] (MainComponent& m) { m.openManual(); } },
    { "projects folder", [] (MainComponent& m) { m.handleProjectsMenuResult (3, {}); } },
    { "sets folder",    [] (MainComponent& m) { m.handleSetMenuResult (setMenuIds::showFolder, {}); } },
};
}

TEST (MainMenus, OpeningWithTheDesktopNeverHoldsUpTheWindow)
{
    MainFixture f;
    FakeOpener opener (f.temp / "opener");
    auto main = f.make();
    pumpMessages (20);

    for (auto& c : opens)
    {
        SCOPED_TRACE (c.name);
        const auto before = opener.recordedCalls().size();
        const auto env = opener.use ("sleep3");   // the handler keeps xdg-open for 3 s

        const auto started = juce::Time::getMillisecondCounterHiRes();
        c.open (*main);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 300.0) << "returns at once";
        ASSERT_EQ (opener.waitForCalls (before + 1).size(), before + 1);

        // While xdg-open still waits: the 33 ms timer ticks, a click is answered.
        const bool tipsOn = main->tipsOn;
        main->tipsButton.triggerClick();
        int ticks = 0;
        auto lastTick = main->lastTickTime;
        while (juce::Time::getMillisecondCounterHiRes() - started < 1000.0)
        {
            pumpMessages (5);
            ticks += main->lastTickTime != lastTick ? 1 : 0;
            lastTick = main->lastTickTime;
        }
        EXPECT_GE (ticks, 15);
        EXPECT_NE (main->tipsOn, tipsOn) << "the click was answered";
        EXPECT_EQ (main->overlay, nullptr) << "a handler still running is no failure";
    }
}
