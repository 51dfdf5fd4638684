/*
 * Checks SetView, the row that holds the set strip, the prev, play, stop and next buttons, the set
 * bar, auto-next and practise. The fixture uses an 880 x 118 view and a set of three songs. Each
 * test builds records with stateOf() and passes them to setState(). The tests cover the layout and
 * clock width, whether buttons are enabled, toggle states, which area a new record repaints, the
 * title and time text, and the count-in cells and cover text.
 */
#include "setlist/SetView.h"
#include "SetListTestSupport.h"
#include "ui/Icons.h"
#include "ui/UiTestSupport.h"

namespace
{
struct SetViewTest : public vn::test::SetFixture
{
    // The design width of 880 px is what the layout bounds below assume.
    SetViewTest() { view.setSize (880, 118); }

    // Only set and current are given; every other field keeps its default.
    vn::SetViewState stateOf (const vn::SetList* s, int current = -1)
    {
        vn::SetViewState state;
        state.set = s;
        state.current = current;
        return state;
    }

    vn::SetView view;
    vn::SetList set = setOf ({ 60.0, 90.0, 120.0 });
};
}

TEST_F (SetViewTest, LayoutAtTheDesignWidth)
{
    EXPECT_EQ (view.strip.getBounds(), juce::Rectangle<int> (14, 8, 852, 74));
    EXPECT_EQ (view.prevButton.getBounds(), juce::Rectangle<int> (14, 87, 34, 28));
    EXPECT_EQ (view.playButton.getBounds(), juce::Rectangle<int> (54, 87, 34, 28));
    EXPECT_EQ (view.stopButton.getBounds(), juce::Rectangle<int> (94, 87, 34, 28));
    EXPECT_EQ (view.nextButton.getBounds(), juce::Rectangle<int> (134, 87, 34, 28));
    EXPECT_EQ (view.practiseButton.getBounds(), juce::Rectangle<int> (762, 87, 104, 28));
    EXPECT_EQ (view.autoNextButton.getBounds(), juce::Rectangle<int> (630, 87, 124, 28));
    EXPECT_EQ (view.autoNextSwitch.getBounds(), juce::Rectangle<int> (636, 87, 34, 28));
    // The bar ends 12 px before AUTO-NEXT and is as wide as its clock needs.
    EXPECT_EQ (view.bar.getBounds(), juce::Rectangle<int> (618 - vn::SetBar::getIdealWidth(), 87, vn::SetBar::getIdealWidth(), 28));
    EXPECT_GE (view.bar.getWidth(), 252);

    // The padLeft property of 30 px leaves room for the switch that sits inside the auto-next
    // button at x 636.
    EXPECT_EQ (view.autoNextButton.getProperties()["padLeft"].toString(), "30");
    EXPECT_EQ (view.practiseButton.getButtonText(), juce::String::fromUTF8 ("PRACTISE \xe2\x96\xb8"));
    EXPECT_EQ (view.bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// The set clock in SET mode shows elapsed and total; at the width the page
// gives the bar, the whole value fits its box for sets up to 9:59:59.
TEST_F (SetViewTest, SetClockShowsItsWholeValue)
{
    const auto valueFont = vn::makeFont (12.5f, false);
    // The total lengths are 599 s (9:59), 665 s (11:05), 3599 s (59:59), 3600 s (1:00:00), and 19
    // x 1800 + 1799 = 35999 s (9:59:59), the widest case tested.
    struct Case { const char* name; std::initializer_list<double> lengths; double elapsed; };
    const Case cases[] = {
        { "9:59",    { 599.0 },                 150.0 },
        { "11:05",   { 300.0, 365.0 },          150.0 },
        { "59:59",   { 1800.0, 1799.0 },        3000.0 },
        { "1:00:00", { 1800.0, 1800.0 },        1799.0 },
        { "9:59:59", { 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0,
                       1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1800.0, 1799.0 }, 35998.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto longSet = setOf (c.lengths);
        auto state = stateOf (&longSet, 0);
        state.elapsed = c.elapsed;
        view.setState (state);
        view.bar.setTimeMode (0);

        // The text width is measured with the same 12.5 pt font that valueFont uses, so the value
        // must fit inside the box the bar gives it.
        const auto value = view.bar.getClockValue (juce::Time::getCurrentTime());
        const auto box = view.bar.getClockValueArea();
        EXPECT_LE (box.getRight(), (float) view.bar.getWidth());
        EXPECT_LE (vn::glyphTextWidth (valueFont, value), box.getWidth()) << value;
        EXPECT_GE (view.bar.getX(), view.nextButton.getRight() + 12) << "the bar stays right of the transport";
    }
}

TEST_F (SetViewTest, ButtonsNeedSongs)
{
    vn::SetList empty;
    struct Case { const char* name; const vn::SetList* set; bool enabled; };
    // The final case with no set checks that buttons turn off again after they have been enabled.
    const Case cases[] = { { "no set", nullptr, false }, { "empty set", &empty, false }, { "songs", &set, true },
                           { "no set again", nullptr, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.setState (stateOf (c.set));
        for (auto* b : { (juce::Component*) &view.prevButton, (juce::Component*) &view.playButton,
                         (juce::Component*) &view.stopButton, (juce::Component*) &view.nextButton,
                         (juce::Component*) &view.practiseButton })
            EXPECT_EQ (b->isEnabled(), c.enabled);
        // Auto-next stays enabled even with no set.
        EXPECT_TRUE (view.autoNextButton.isEnabled());
        EXPECT_TRUE (view.autoNextSwitch.isEnabled());
    }
}

TEST_F (SetViewTest, PlayButtonAndAutoNextShowTheirState)
{
    int clicks = 0;
    view.playButton.onClick = [&] { ++clicks; };
    view.autoNextButton.onClick = [&] { ++clicks; };
    view.autoNextSwitch.onClick = [&] { ++clicks; };

    auto s = stateOf (&set, 0);
    // The order true, false, true exercises both transitions of the toggle state and of the icon.
    for (bool playing : { true, false, true })
    {
        s.playing = playing;
        view.setState (s);
        EXPECT_EQ (view.playButton.getToggleState(), playing);
        EXPECT_EQ (view.playButton.getIcon().toString(), (playing ? vn::makePauseIcon() : vn::makePlayIcon()).toString());
    }

    for (bool on : { true, false })
    {
        view.setAutoNext (on);
        EXPECT_EQ (view.autoNextButton.getToggleState(), on);
        EXPECT_EQ (view.autoNextSwitch.getToggleState(), on);
    }
    // Neither setState() nor setAutoNext() may fire onClick.
    EXPECT_EQ (clicks, 0);

    // The strip and the bar get the record too.
    EXPECT_EQ (view.strip.getState().set, &set);
    EXPECT_EQ (view.bar.getState().playing, true);
}

TEST_F (SetViewTest, WhatARecordRepaints)
{
    // The title area runs from 168, the right edge of next, to the bar's left edge, across the 28
    // px button row at 87.
    const juce::Rectangle<int> title (168, 87, view.bar.getX() - 168, 28);
    auto shown = stateOf (&set, 1);
    shown.progress = 0.4;
    view.setState (shown);

    auto other = set;
    struct Case { const char* name; std::function<void (vn::SetViewState&)> change; bool whole; };
    // Changes to progress, elapsed, playing or missingSounds repaint only the title area. A change
    // of song, set or any count-in or get-ready field repaints the whole view.
    const Case cases[] = {
        { "progress only",   [] (auto& s) { s.progress = 0.5; s.elapsed = 30.0; s.playing = true; },  false },
        { "missing sounds",  [] (auto& s) { s.missingSounds.add ("Clean"); },                     false },
        { "current",         [] (auto& s) { s.current = 2; },                                      true },
        { "set",             [&] (auto& s) { s.set = &other; },                                    true },
        { "count-in",        [] (auto& s) { s.countInRunning = true; },                            true },
        { "count-in beat",   [] (auto& s) { s.countInBeat = 1; },                                  true },
        { "get ready",       [] (auto& s) { s.getReady = true; },                                  true },
        { "get ready text",  [] (auto& s) { s.getReadyText = "GET READY"; },                       true },
        { "pick-up",         [] (auto& s) { s.pickUpPlaying = true; },                             true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto next = shown;
        c.change (next);
        EXPECT_EQ (view.getRepaintArea (next), c.whole ? view.getLocalBounds() : title);
    }

    // A view lower than the row cuts the title area; one without the row has none.
    view.setSize (880, 100);
    // At height 100, the row starting at 87 leaves 13 px of title. At height 87 no row remains, so
    // nothing is repainted.
    EXPECT_EQ (view.getRepaintArea (shown), title.withHeight (13));
    view.setSize (880, 87);
    EXPECT_TRUE (view.getRepaintArea (shown).isEmpty());
}

TEST_F (SetViewTest, TitleLine)
{
    // The expected times fit (200 - 20) / 0.5 = 360 s, shown as 6:00, and half of that at progress
    // 0.5 is 3:00.
    set.songs[1].length = 200.0;
    set.songs[1].state.songStart = 20.0;
    set.songs[1].state.speed = 0.5;
    auto s = stateOf (&set, 1);
    view.setState (s);
    EXPECT_EQ (view.getTitleText(), "Song 2");
    EXPECT_EQ (view.getTimeText(), "0:00 / 6:00");
    s.progress = 0.5;
    view.setState (s);
    EXPECT_EQ (view.getTimeText(), "3:00 / 6:00");

    // The title drops the folder and only the last extension, so "take2" stays in the name.
    set.songs[0].state.file = "C:\\Music\\Live\\Night Drive.take2.mp3";
    view.setState (stateOf (&set, 0));
    EXPECT_EQ (view.getTitleText(), "Night Drive.take2");

    // -1, the index just past the three songs, and a far index all leave the title and time empty.
    for (int current : { -1, 3, 99 })
    {
        SCOPED_TRACE (current);
        view.setState (stateOf (&set, current));
        EXPECT_EQ (view.getTitleText(), "");
        EXPECT_EQ (view.getTimeText(), "");
    }
}

TEST_F (SetViewTest, CountInCellsAndTheCover)
{
    auto s = stateOf (&set, 0);
    s.countInRunning = true;
    s.countInBeat = 2;

    // A bar of 4 at 880 px gives 4 cells of 74. A bar of 1 still gets 2 cells. A bar of 16 is
    // capped at 12 cells sharing 812 px. A 300 px view shrinks the cells to 58.
    struct Case { int beatsPerBar, viewWidth, count; float width; };
    const Case cases[] = {
        { 4, 880, 4, 74.0f },  { 1, 880, 2, 74.0f },  { 16, 880, 12, 812.0f / 12.0f },  { 4, 300, 4, 58.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.beatsPerBar) + " in " + juce::String (c.viewWidth));
        view.setSize (c.viewWidth, 118);
        s.beatsPerBar = c.beatsPerBar;
        view.setState (s);
        const auto cells = view.getCountInCells();
        EXPECT_EQ (cells.count, c.count);
        EXPECT_FLOAT_EQ (cells.width, c.width);
        // Centred over the strip.
        EXPECT_FLOAT_EQ (cells.x0 + (float) cells.count * cells.width / 2.0f, view.strip.getBounds().toFloat().getCentreX());
    }

    struct Cover { const char* name; bool countIn; int beat; bool getReady; const char* text; const char* expected; };
    // The cover says GET READY while count-in sits on beat 0, and is blank on a later beat. During
    // get-ready it shows getReadyText, which may be empty. When neither is active it stays blank
    // even if text is set.
    const Cover covers[] = {
        { "counting",          true,  2, false, "",                   "" },
        { "count-in, beat 0",  true,  0, false, "",                   "GET READY" },
        { "get ready",         false, 0, true,  "GET READY · SONG 2", "GET READY · SONG 2" },
        { "get ready, empty",  false, 0, true,  "",                   "" },
        { "nothing",           false, 0, false, "GET READY",          "" },
    };
    for (auto& c : covers)
    {
        SCOPED_TRACE (c.name);
        s.countInRunning = c.countIn;
        s.countInBeat = c.beat;
        s.getReady = c.getReady;
        s.getReadyText = juce::String::fromUTF8 (c.text);
        view.setState (s);
        EXPECT_EQ (view.getCoverText(), juce::String::fromUTF8 (c.expected));
    }
}
