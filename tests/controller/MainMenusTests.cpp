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
        const auto ended = opener.handlerEnded();
        const auto env = opener.use ("hold");   // xdg-open runs until released
        opener.hold();

        c.open (*main);
        EXPECT_EQ (opener.handlerEnded(), ended) << "returned only once xdg-open had ended";
        ASSERT_EQ (opener.waitForCalls (before + 1).size(), before + 1);

        // While xdg-open still runs: the timer ticks, a click is answered.
        const bool tipsOn = main->tipsOn;
        main->tipsButton.triggerClick();
        int ticks = 0;
        auto lastTick = main->lastTickTime;
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    ticks += main->lastTickTime != lastTick ? 1 : 0;
                                    lastTick = main->lastTickTime;
                                    return ticks >= 15;
                                }));
        EXPECT_EQ (opener.handlerEnded(), ended) << "xdg-open ended before the timer ticked";
        EXPECT_NE (main->tipsOn, tipsOn) << "the click was answered";
        EXPECT_EQ (main->overlay, nullptr) << "a handler still running is no failure";
        opener.release();
        EXPECT_TRUE (pumpUntil ([&] { return opener.handlerEnded() > ended; }));
    }
}
