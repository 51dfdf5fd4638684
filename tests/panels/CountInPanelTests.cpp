/*
 * Checks CountInPanel against a live SongTransport. A click, drag or wheel turn on a control
 * writes a transport field, and most of them also fire onChange once. refresh() copies the
 * transport back into the controls without firing it. When countInOn is false, the count-in
 * controls are dimmed. Whether a usable beat grid is set decides if the without-tempo row shows
 * and which help text appears. showTab clamps its argument and lays the controls out for the
 * chosen tab.
 */
#include "PanelsTestSupport.h"

#include "panels/CountInPanel.h"
#include "song/BeatGrid.h"

namespace vn
{
namespace
{
// Gives a grid built from a tempo, shared because setBeatGrid is handed shared pointers. At 120
// bpm it has many beats, unlike the one-beat grid that the help-text test treats as no grid.
std::shared_ptr<BeatGrid> makeGrid (double bpm = 120.0)
{
    return std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, 0.0, 60.0, 4));
}

/** Drags a slider's thumb from one fraction of its width to another. */
void dragSlider (juce::Slider& s, float from, float to)
{
    // The drag runs along the vertical middle so the pointer stays on the track. Every event gets
    // a as its third argument, the start of the whole gesture, and there is a midpoint step before
    // the end position.
    const float y = (float) s.getHeight() / 2.0f;
    const juce::Point<float> a ((float) s.getWidth() * from, y), b ((float) s.getWidth() * to, y);
    s.mouseDown (test::mouseAt (s, a, a));
    s.mouseDrag (test::mouseAt (s, { (a.x + b.x) / 2.0f, y }, a));
    s.mouseDrag (test::mouseAt (s, b, a));
    s.mouseUp (test::mouseAt (s, b, a));
}
}

// Holds one transport and a panel bound to it, and counts every onChange call in changes.
class CountInPanelTest : public test::WithLook
{
protected:
    CountInPanelTest()
    {
        // The second argument is the starting tab: the last test opens one with 1 and finds the
        // CLICK tab current.
        panel = std::make_unique<CountInPanel> (&transport, 0);
        // The width 432 is what the layout test relies on: both level-slider rectangles end at x
        // 416, which leaves 16 px on the right.
        panel->setSize (432, 352);
        panel->onChange = [this] { ++changes; };
    }

    SongTransport transport;
    std::unique_ptr<CountInPanel> panel;
    int changes = 0;
};

TEST_F (CountInPanelTest, EachControlWritesItsSettingThenReports)
{
    auto& p = *panel;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> written;
        int changes;
    };
    // The cases share the panel and transport and run in order, so each starts from the state the
    // one before left. For example, "play at once" moves preRoll from 4 back to 0, and "accent
    // off" relies on the accent starting switched on. Choosing an option row that is already
    // selected still reports once. The wheel and the tab switch report nothing.
    const Case cases[] = {
        { "2 bars", [&] { p.lengthSelector.getButton (1)->triggerClick(); }, [&] { return transport.countInBars == 2; }, 1 },
        { "1 bar", [&] { p.lengthSelector.getButton (0)->triggerClick(); }, [&] { return transport.countInBars == 1; }, 1 },
        { "option row 1", [&] { p.midSongOptions[1]->mouseUp (test::mouseAt (*p.midSongOptions[1], { 5, 5 })); },
          [&] { return transport.midSong == 1 && p.midSongOptions[1]->selected && ! p.midSongOptions[0]->selected; }, 1 },
        { "option row 1 again", [&] { p.midSongOptions[1]->mouseUp (test::mouseAt (*p.midSongOptions[1], { 5, 5 })); },
          [&] { return transport.midSong == 1; }, 1 },
        { "option row 2, right button", [&] { p.midSongOptions[2]->mouseUp (test::mouseAt (*p.midSongOptions[2], { 5, 5 }, test::rightButton)); },
          [&] { return transport.midSong == 2; }, 1 },
        { "loop: pause", [&] { p.loopSelector.getButton (2)->triggerClick(); }, [&] { return transport.loopRestart == 2; }, 1 },
        { "wait 4 s", [&] { p.withoutTempoSelector.getButton (2)->triggerClick(); }, [&] { return transport.preRoll == 4.0f; }, 1 },
        { "play at once", [&] { p.withoutTempoSelector.getButton (0)->triggerClick(); }, [&] { return transport.preRoll == 0.0f; }, 1 },
        { "level drag", [&] { dragSlider (p.levelSlider, 0.5f, 0.25f); },
          [&] { return transport.clickLevel < 0.4f && transport.clickLevel == (float) p.levelSlider.getValue(); }, 1 },
        { "level wheel", [&] { p.levelSlider.mouseWheelMove (test::mouseAt (p.levelSlider, { 10, 10 }), juce::MouseWheelDetails { 0, 0.5f, false, false, false }); },
          [&] { return transport.clickLevel == (float) p.levelSlider.getValue(); }, 0 },
        { "tab CLICK", [&] { p.tabs.onChange (1); }, [&] { return p.getCurrentTab() == 1; }, 0 },
        { "starts at song start", [&] { p.startsAtSelector.getButton (1)->triggerClick(); }, [&] { return transport.clickFromSongStart.load(); }, 1 },
        { "only the 1", [&] { p.beatsSelector.getButton (1)->triggerClick(); }, [&] { return transport.clickOnlyOne.load(); }, 1 },
        { "every beat", [&] { p.beatsSelector.getButton (0)->triggerClick(); }, [&] { return ! transport.clickOnlyOne.load(); }, 1 },
        { "accent off", [&] { p.accentSwitch.triggerClick(); }, [&] { return ! transport.clickAccent.load() && ! p.accentSwitch.getToggleState(); }, 1 },
        { "accent on", [&] { p.accentSwitch.triggerClick(); }, [&] { return transport.clickAccent.load(); }, 1 },
    };

    EXPECT_EQ (changes, 0) << "construction reports nothing";
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = changes;
        c.act();
        // Lets anything posted to the message loop run before checking, so a report that is
        // delivered later still counts for its own case.
        test::runMessageLoop (20);
        EXPECT_TRUE (c.written());
        EXPECT_EQ (changes - before, c.changes);
    }
}

TEST_F (CountInPanelTest, RefreshShowsTheTransport)
{
    struct Case { float preRoll; int waitSegment; };
    // preRoll shows on the without-tempo row by range: below 1 gives segment 0, from 1 up to just
    // under 3 gives segment 1, and 3 or more gives segment 2. For example, 2.9 gives 1 and 3.0
    // gives 2, although the segment-2 button itself writes 4.0.
    for (auto c : { Case { 0.5f, 0 }, Case { 1.0f, 1 }, Case { 2.9f, 1 }, Case { 3.0f, 2 } })
    {
        transport.preRoll = c.preRoll;
        panel->refresh();
        EXPECT_EQ (panel->withoutTempoSelector.getSelected(), c.waitSegment) << c.preRoll;
    }

    // These are values the buttons never write. countInBars 4 shows on the 2-bar segment, and
    // loopRestart 7 shows on segment 2, the one that writes 2.
    transport.countInBars = 4;
    transport.midSong = 1;
    transport.loopRestart = 7;
    transport.clickLevel = 0.3f;
    panel->refresh();
    EXPECT_EQ (panel->lengthSelector.getSelected(), 1) << "4 bars show as 2 bars";
    EXPECT_TRUE (panel->midSongOptions[1]->selected);
    EXPECT_EQ (panel->loopSelector.getSelected(), 2);
    EXPECT_FLOAT_EQ ((float) panel->levelSlider.getValue(), 0.3f);
    // refresh only reads the transport, so no report fires.
    EXPECT_EQ (changes, 0);
}

TEST_F (CountInPanelTest, CountInOffDimsItsControlsButNotTheLoopRow)
{
    // The dimmed alpha is 115/255, about 0.45. The controls stay enabled (checked below), so they
    // still take clicks.
    const float dim = 115.0f / 255.0f;
    transport.countInOn = false;
    panel->refresh();
    for (auto* o : panel->midSongOptions)
        EXPECT_FLOAT_EQ (o->getAlpha(), dim);
    EXPECT_FLOAT_EQ (panel->lengthSelector.getAlpha(), dim);
    EXPECT_FLOAT_EQ (panel->withoutTempoSelector.getAlpha(), dim);
    EXPECT_FLOAT_EQ (panel->levelSlider.getAlpha(), dim);
    EXPECT_FLOAT_EQ (panel->loopSelector.getAlpha(), 1.0f);
    EXPECT_TRUE (panel->lengthSelector.isEnabled());

    panel->showTab (1);
    EXPECT_FLOAT_EQ (panel->levelSlider.getAlpha(), 1.0f) << "the click level is not dimmed on CLICK";
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "count-in-click-tab").existsAsFile());
    panel->showTab (0);
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "count-in-off").existsAsFile());
}

// With no grid, tab 0 shows the without-tempo row and the no-tempo help text. A grid of more than
// one beat hides the row. The CLICK tab never shows it. The CLICK help text changes as soon as the
// starts-at choice changes.
TEST_F (CountInPanelTest, WithoutTempoRowAndHelpTextFollowTheGrid)
{
    const auto noTempo = CountInPanel::getClickHelpText (false, false);
    EXPECT_TRUE (noTempo.startsWith (juce::String::fromUTF8 ("No tempo yet \xe2\x80\x93 tap it")));

    EXPECT_TRUE (panel->withoutTempoSelector.isVisible());
    EXPECT_EQ (panel->clickHelp.getText(), noTempo);
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "count-in-no-grid").existsAsFile());
    panel->showTab (1);
    EXPECT_FALSE (panel->withoutTempoSelector.isVisible()) << "never on the CLICK tab";

    transport.setBeatGrid (makeGrid());
    panel->showTab (0);
    EXPECT_FALSE (panel->withoutTempoSelector.isVisible());
    // With the without-tempo row gone, the panel is drawn shorter, 318 instead of 352.
    panel->setSize (432, 318);
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "count-in-with-grid").existsAsFile());

    panel->showTab (1);
    EXPECT_TRUE (panel->clickHelp.getText().endsWith ("(set bar 1 in TEMPO). Sounds off somewhere? Fix the tempo in TEMPO."));
    panel->startsAtSelector.getButton (1)->triggerClick();
    test::runMessageLoop (20);
    EXPECT_TRUE (panel->clickHelp.getText().contains ("It clicks from the start of the song, also through an intro."))
        << "changes at once";

    // A one-beat grid counts as none.
    auto single = std::make_shared<BeatGrid>();
    single->beats = { 1.0 };
    transport.setBeatGrid (single);
    panel->showTab (0);
    EXPECT_TRUE (panel->withoutTempoSelector.isVisible());
}

TEST_F (CountInPanelTest, ShowTabLimitsItsArgumentAndLaysOutTheLevel)
{
    // Out-of-range tabs clamp: 5 becomes 1 and -3 becomes 0. On CLICK the level slider starts at x
    // 136 and is 280 wide. On tab 0 it starts at 262 and is 154 wide. Both end at 416.
    panel->showTab (5);
    EXPECT_EQ (panel->getCurrentTab(), 1);
    EXPECT_EQ (panel->tabs.getSelected(), 1);
    EXPECT_TRUE (panel->accentSwitch.isVisible());
    EXPECT_FALSE (panel->midSongOptions[0]->isVisible());
    EXPECT_EQ (panel->levelSlider.getBounds(), juce::Rectangle<int> (136, 40, 432 - 152, 26));

    panel->showTab (-3);
    EXPECT_EQ (panel->getCurrentTab(), 0);
    EXPECT_FALSE (panel->clickHelp.isVisible());
    EXPECT_TRUE (panel->loopSelector.isVisible());
    EXPECT_EQ (panel->levelSlider.getBounds(), juce::Rectangle<int> (262, 40, 432 - 278, 26));
    // The option rows span the width with 12 px on each side: 12 + 408 = 420 = 432 - 12.
    EXPECT_EQ (panel->midSongOptions[2]->getBounds(), juce::Rectangle<int> (12, 194, 408, 42));

    CountInPanel onClick (&transport, 1);
    EXPECT_EQ (onClick.getCurrentTab(), 1);
}
}
