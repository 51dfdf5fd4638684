#include "ui/Look.h"
#include "ui/Waveform.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>

using vn::Waveform;
using Zone = Waveform::Zone;
using Snap = Waveform::SnapMode;

namespace
{
/** A song of the given length whose level rises and falls with the beats of
    120 BPM, after one second of silence, so the overview has shape. */
std::shared_ptr<vn::Song> makeTestSong (double seconds, double rate = 2000.0)
{
    const int n = juce::jmax (1, (int) std::lround (seconds * rate));
    juce::AudioBuffer<float> buffer (1, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5) / 0.5;
        const double section = 0.35 + 0.65 * std::abs (std::sin (t * 0.21));
        const double level = t < 1.0 ? 0.0 : section * std::exp (-3.0 * beat);
        buffer.setSample (0, i, (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
    }
    return vn::makeSong (buffer, rate, "test.wav", rate);
}

/** 120 BPM, bars of 4 starting at 1.0 s (barOffset 2), so with a song start
    of 1.0 s bar k begins at 1 + 2 (k - 1) seconds. */
std::shared_ptr<vn::BeatGrid> makeGrid (int beatsPerBar = 4, double bpm = 120.0)
{
    return std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (bpm, 1.0, 60.0, beatsPerBar));
}

double barStart (int bar) { return 1.0 + 2.0 * (bar - 1); }

class WaveformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        view.setSize (800, 120);
        view.setSong (makeTestSong (60.0));

        // Acts as the owner does: ranges shorter than 0.1 s change nothing,
        // anything else becomes the active loop.
        view.onLoopChange = [this] (double s, double e)
        {
            loopChanges.push_back ({ s, e });
            if (e - s >= 0.1)
                view.setLoop (true, s, e);
        };
        view.onSeek = [this] (double t) { seeks.push_back (t); };
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** Paints once, as the hit test reads what the last paint drew. */
    void paint()
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }

    void withGrid (std::shared_ptr<vn::BeatGrid> grid = makeGrid())
    {
        view.setBeatGrid (std::move (grid));
        view.setSongStart (1.0);
    }

    float xOf (double t) const { return view.timeToX (t); }

    void drag (juce::Point<float> from, std::vector<juce::Point<float>> path, juce::ModifierKeys mods = {})
    {
        const auto left = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        view.mouseDown (vn::test::mouseAt (view, from, from, left));
        for (auto p : path)
            view.mouseDrag (vn::test::mouseAt (view, p, from, left));
        view.mouseUp (vn::test::mouseAt (view, path.empty() ? from : path.back(), from, left));
    }

    vn::Look look;
    Waveform view;
    std::vector<std::pair<double, double>> loopChanges;
    std::vector<double> seeks;
};
}

//==============================================================================
TEST_F (WaveformTest, VisibleRangeIsLimitedToTheSongAndTheMinimumLength)
{
    struct Case { const char* name; bool grid; double start, length, expectStart, expectEnd; };
    const Case cases[] = {
        { "inside",                      false, 10.0, 20.0,  10.0, 30.0 },
        { "below 2 s without a grid",    false, 10.0, 0.5,   10.0, 12.0 },
        { "negative start",              false, -5.0, 10.0,  0.0,  10.0 },
        { "past the end",                false, 55.0, 10.0,  50.0, 60.0 },
        { "longer than the song",        false, 5.0,  100.0, 0.0,  60.0 },
        { "two bars at 120 BPM in 4/4",  true,  10.0, 1.0,   10.0, 14.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.setBeatGrid (c.grid ? makeGrid() : nullptr);
        view.setVisibleRange (c.start, c.length);
        EXPECT_NEAR (view.getViewStart(), c.expectStart, 1.0e-9);
        EXPECT_NEAR (view.getViewEnd(), c.expectEnd, 1.0e-9);
    }

    // A song shorter than the smallest view keeps a view of 1 ms.
    view.setSong (makeTestSong (0.0005, 48000.0));
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 0.001, 1.0e-12);
    view.setVisibleRange (0.0, 0.0001);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 0.001, 1.0e-12);
    EXPECT_FALSE (view.isZoomed());

    // Without a song nothing moves and the mapping returns 0.
    view.setSong (nullptr);
    view.setVisibleRange (3.0, 4.0);
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_EQ (view.getViewEnd(), 1.0);
    EXPECT_EQ (view.timeToX (0.5), 0.0f);
    EXPECT_EQ (view.xToTime (100.0f), 0.0);
}

TEST_F (WaveformTest, ZoomKeepsTheAnchorAtItsPixel)
{
    // An explicit anchor.
    const float before = xOf (20.0);
    view.zoomBy (0.5, 20.0);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 30.0, 1.0e-9);
    EXPECT_NEAR (xOf (20.0), before, 0.01f);

    // No anchor with the play head in view: the play head stays put.
    view.setPlayPosition (25.0);
    const float playX = xOf (25.0);
    view.zoomBy (0.5, -1.0);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 15.0, 1.0e-9);
    EXPECT_NEAR (xOf (25.0), playX, 0.01f);

    // No anchor with the play head out of view: the centre stays put.
    view.setVisibleRange (40.0, 15.0);
    view.zoomBy (0.5, -1.0);
    EXPECT_NEAR (view.getViewStart(), 43.75, 1.0e-9);
    EXPECT_NEAR (view.getViewEnd(), 51.25, 1.0e-9);

    // Ctrl + wheel zooms around the time under the mouse: up in, down out.
    view.setVisibleRange (0.0, 60.0);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    const double underMouse = view.xToTime (200.0f);
    view.mouseWheelMove (vn::test::mouseAt (view, { 200.0f, 60.0f }, ctrl), wheel);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 60.0 * std::exp (-0.5), 1.0e-6);
    EXPECT_NEAR (view.xToTime (200.0f), underMouse, 1.0e-6);
    wheel.deltaY = -0.2f;
    view.mouseWheelMove (vn::test::mouseAt (view, { 200.0f, 60.0f }, ctrl), wheel);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 60.0, 1.0e-6);

    // Pinch zooms the same way; a scale of 0 is ignored.
    view.mouseMagnify (vn::test::mouseAt (view, { 400.0f, 60.0f }), 2.0f);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 30.0, 1.0e-6);
    view.mouseMagnify (vn::test::mouseAt (view, { 400.0f, 60.0f }), 0.0f);
    EXPECT_NEAR (view.getViewEnd() - view.getViewStart(), 30.0, 1.0e-6);
}

TEST_F (WaveformTest, ZoomToLoopAddsItsMargins)
{
    struct Case { const char* name; bool grid; double loopStart, loopEnd, expectStart, expectEnd; };
    const Case cases[] = {
        // The length of the bar before the loop start is added on both sides.
        { "bars 5 to 12 on a grid",   true,  barStart (5), barStart (13), barStart (4), barStart (14) },
        { "12 s without a grid",      false, 20.0, 32.0, 19.0, 33.0 },
        { "cut at the song start",    false, 0.5,  12.5, 0.0,  13.5 },
        { "cut at the song end",      false, 50.0, 59.6, 49.2, 60.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.setBeatGrid (c.grid ? makeGrid() : nullptr);
        view.setSongStart (c.grid ? 1.0 : 0.0);
        view.setLoop (true, c.loopStart, c.loopEnd);
        view.setZoomToLoop (true);
        EXPECT_TRUE (view.isLoopZoomOn());
        EXPECT_NEAR (view.getViewStart(), c.expectStart, 1.0e-9);
        EXPECT_NEAR (view.getViewEnd(), c.expectEnd, 1.0e-9);
        view.setZoomToLoop (false);
        EXPECT_FALSE (view.isZoomed());
    }

    // With zoom-to-loop on, a new range re-fits the view and an empty one
    // returns to the whole song.
    view.setBeatGrid (nullptr);
    view.setLoop (true, 20.0, 32.0);
    view.setZoomToLoop (true);
    view.setLoop (true, 30.0, 42.0);
    EXPECT_NEAR (view.getViewStart(), 29.0, 1.0e-9);
    view.setLoop (false, 30.0, 42.0);   // only the flag: the view stays
    EXPECT_TRUE (view.isLoopZoomOn());
    view.setLoop (false, 30.0, 30.0);
    EXPECT_FALSE (view.isLoopZoomOn());
    EXPECT_FALSE (view.isZoomed());

    // Without a loop range the toggle shows the whole song.
    view.setVisibleRange (10.0, 5.0);
    view.setZoomToLoop (true);
    EXPECT_FALSE (view.isZoomed());
}

TEST_F (WaveformTest, ZoomedViewPagesAlongWithThePlayHead)
{
    view.setVisibleRange (10.0, 10.0);
    view.setPlayPosition (15.0);
    EXPECT_EQ (view.getViewStart(), 10.0);

    // Just past the end: the position lands at 5 % of the width.
    view.setPlayPosition (20.5);
    EXPECT_NEAR (view.getViewStart(), 20.0, 1.0e-9);
    EXPECT_NEAR (xOf (20.5), 0.05f * 800.0f, 0.01f);

    // After a wheel scroll the view stays put until the play head enters it.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    view.mouseWheelMove (vn::test::mouseAt (view, { 300.0f, 60.0f }, juce::ModifierKeys()), wheel);
    EXPECT_NEAR (view.getViewStart(), 14.0, 1.0e-9);
    EXPECT_FALSE (view.isFollowingPlayhead());
    view.setPlayPosition (25.0);
    EXPECT_NEAR (view.getViewStart(), 14.0, 1.0e-9);
    view.setPlayPosition (20.0);
    EXPECT_TRUE (view.isFollowingPlayhead());
    view.setPlayPosition (26.0);
    EXPECT_NEAR (view.getViewStart(), 25.5, 1.0e-9);

    // A wheel without Ctrl on the whole song does nothing.
    view.setVisibleRange (0.0, 60.0);
    view.mouseWheelMove (vn::test::mouseAt (view, { 300.0f, 60.0f }, juce::ModifierKeys()), wheel);
    EXPECT_EQ (view.getViewStart(), 0.0);
    EXPECT_EQ (view.getViewEnd(), 60.0);
}

TEST_F (WaveformTest, PlayPositionThatIsNotANumberLeavesTheViewAlone)
{
    // Seconds from a position over a device rate of 0 read as NaN; the ruler
    // of a NaN view would count its marks for ever.
    for (bool grid : { false, true })
    {
        SCOPED_TRACE (grid ? "grid" : "no grid");
        view.setBeatGrid (grid ? makeGrid() : nullptr);
        view.setVisibleRange (10.0, 10.0);
        view.setPlayPosition (std::nan (""));
        ASSERT_EQ (view.getViewStart(), 10.0);
        ASSERT_EQ (view.getViewEnd(), 20.0);
        view.zoomBy (std::nan (""), -1.0);
        ASSERT_EQ (view.getViewEnd() - view.getViewStart(), 10.0);
        paint();

        view.setPlayPosition (15.0);
        EXPECT_EQ (view.getPlayPosition(), 15.0);
    }
}

//==============================================================================
TEST (WaveformSnapping, SnapsToBarsBeatsOrNothing)
{
    const auto grid = makeGrid();   // beats every 0.5 s from 0, bars start at beats 2, 6, 10, ...
    vn::BeatGrid late;              // first beat at 1.2 s: earlier times snap to extended beats
    late.beats = { 1.2, 1.7, 2.2, 2.7, 3.2 };
    late.updateDerived();
    vn::BeatGrid single;
    single.beats = { 1.0 };
    single.updateDerived();

    struct Case { const char* name; const vn::BeatGrid* grid; double t; Snap mode; double expect; };
    const Case cases[] = {
        { "bar: rounds down to beat 2",       grid.get(), 1.9,  Snap::bars,  1.0 },
        { "bar: rounds up to beat 6",         grid.get(), 2.2,  Snap::bars,  3.0 },
        { "bar: beat 10",                     grid.get(), 4.6,  Snap::bars,  5.0 },
        { "beat",                             grid.get(), 2.2,  Snap::beats, 2.0 },
        { "beat: half to even (4.5 -> 4)",    grid.get(), 2.25, Snap::beats, 2.0 },
        { "beat: half to even (5.5 -> 6)",    grid.get(), 2.75, Snap::beats, 3.0 },
        { "free",                             grid.get(), 2.2,  Snap::free,  2.2 },
        { "no grid",                          nullptr,    2.2,  Snap::bars,  2.2 },
        { "one beat is no grid",              &single,    2.2,  Snap::bars,  2.2 },
        { "before the first beat: extended",  &late,      0.6,  Snap::beats, 0.7 },
        { "never below 0",                    &late,      0.1,  Snap::bars,  0.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (vn::snapToGrid (c.grid, c.t, c.mode), c.expect, 1.0e-9);
    }

    struct Step { const char* name; const vn::BeatGrid* grid; double t; Snap mode; int direction; double expect; };
    const Step steps[] = {
        { "next bar",        grid.get(), 9.0, Snap::bars,  +1, 11.0 },
        { "previous bar",    grid.get(), 9.0, Snap::bars,  -1, 7.0 },
        { "next beat",       grid.get(), 9.0, Snap::beats, +1, 9.5 },
        { "free",            grid.get(), 9.0, Snap::free,  -1, 8.9 },
        { "no grid",         nullptr,    9.0, Snap::bars,  +1, 9.1 },
    };
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        EXPECT_NEAR (vn::stepOnGrid (s.grid, s.t, s.mode, s.direction), s.expect, 1.0e-9);
    }

    EXPECT_EQ (Waveform::snapModeFor ({}), Snap::bars);
    EXPECT_EQ (Waveform::snapModeFor (juce::ModifierKeys::shiftModifier), Snap::beats);
    EXPECT_EQ (Waveform::snapModeFor (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier), Snap::free);
}

//==============================================================================
TEST_F (WaveformTest, HitTestGivesEachZoneItsPriority)
{
    struct Case { const char* name; juce::Point<float> p; Zone expect; };
    const auto check = [this] (std::initializer_list<Case> cases)
    {
        paint();
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (view.hitTest (c.p), c.expect);
        }
    };

    // Whole song, 800 px for 60 s: loop 15..30 s at 200..400 px, play head at 204 px.
    view.setLoop (true, 15.0, 30.0);
    view.setPlayPosition (15.3);
    check ({
        { "play marker over the loop start", { 204.0f, 60.0f }, Zone::playMarker },
        { "marker within 8 px",             { 197.0f, 60.0f }, Zone::playMarker },
        { "loop start beyond the marker",   { 194.0f, 60.0f }, Zone::loopStartHandle },
        { "loop end",                       { 407.0f, 60.0f }, Zone::loopEndHandle },
        { "wave",                           { 300.0f, 60.0f }, Zone::none },
        { "ruler: label beats the marker beyond 6 px", { 211.0f, 5.0f }, Zone::loopStartHandle },
        { "ruler: loop start label",        { 225.0f, 5.0f },  Zone::loopStartHandle },
        { "ruler: loop end label",          { 385.0f, 5.0f },  Zone::loopEndHandle },
        { "ruler: between the labels",      { 300.0f, 5.0f },  Zone::none },
        { "zoom toggle",                    { 785.0f, 5.0f },  Zone::zoomToggle },
        { "zoom in",                        { 790.0f, 110.0f }, Zone::zoomIn },
        { "zoom out",                       { 760.0f, 110.0f }, Zone::zoomOut },
        { "zoom buttons: right edge out",   { 800.0f, 110.0f }, Zone::none },
    });

    // Zoomed to 10..20 s: the scroll strip fills the bottom 12 px left of the buttons.
    view.setVisibleRange (10.0, 10.0);
    view.setPlayPosition (50.0);
    view.setVisibleRange (10.0, 10.0);
    check ({
        { "thumb",                        { 160.0f, 115.0f }, Zone::scrollThumb },
        { "thumb widened by 2 px",        { 124.0f, 115.0f }, Zone::scrollThumb },
        { "track",                        { 500.0f, 115.0f }, Zone::scrollTrack },
        { "zoom buttons win over strip",  { 790.0f, 115.0f }, Zone::zoomIn },
        { "loop start above the strip",   { 400.0f, 60.0f },  Zone::loopStartHandle },
    });

    // Both loop edges within 8 px: the start wins.
    view.setVisibleRange (0.0, 60.0);
    view.setLoop (true, 30.0, 30.45);
    check ({ { "loop start over loop end", { 404.0f, 60.0f }, Zone::loopStartHandle } });

    // During a count-in, and without a song, every point hits nothing.
    view.setCountIn (1, 4, true, false, {});
    check ({ { "count-in: marker", { 667.0f, 60.0f }, Zone::none },
             { "count-in: zoom in", { 790.0f, 110.0f }, Zone::none } });
    view.setCountIn (0, 4, false, false, {});
    view.setSong (nullptr);
    check ({ { "no song", { 400.0f, 60.0f }, Zone::none } });
}

TEST_F (WaveformTest, PressMustMoveFourPixelsToDrawALoop)
{
    paint();
    drag ({ 300.0f, 60.0f }, { { 303.0f, 60.0f } });
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], view.xToTime (303.0f), 1.0e-9);
    EXPECT_TRUE (loopChanges.empty());

    seeks.clear();
    drag ({ 300.0f, 60.0f }, { { 304.0f, 60.0f } });
    EXPECT_TRUE (seeks.empty());
    ASSERT_EQ (loopChanges.size(), 1u);   // free without a grid: 22.5 .. 22.8 s
    EXPECT_NEAR (loopChanges[0].first, 22.5, 1.0e-9);
    EXPECT_NEAR (loopChanges[0].second, 22.8, 1.0e-9);

    // A loop drawn leftwards runs from the pointer to the press point.
    loopChanges.clear();
    drag ({ 600.0f, 60.0f }, { { 540.0f, 60.0f }, { 520.0f, 60.0f } });
    ASSERT_EQ (loopChanges.size(), 2u);
    EXPECT_NEAR (loopChanges.back().first, 39.0, 1.0e-9);
    EXPECT_NEAR (loopChanges.back().second, 45.0, 1.0e-9);
    EXPECT_TRUE (seeks.empty());

    // A click in the ruler does not seek.
    drag ({ 300.0f, 5.0f }, {});
    EXPECT_TRUE (seeks.empty());

    // A right click without take regions acts as a left click; with them it asks for the take menu.
    int takeMenus = 0;
    view.onTakeMenu = [&] { ++takeMenus; };
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    vn::test::clickOrDrag (view, { 300.0f, 60.0f }, { 300.0f, 60.0f }, right);
    EXPECT_EQ (seeks.size(), 1u);
    view.setTakeRegions ({ { 5.0, 12.0 } });
    vn::test::clickOrDrag (view, { 300.0f, 60.0f }, { 300.0f, 60.0f }, right);
    EXPECT_EQ (seeks.size(), 1u);
    EXPECT_EQ (takeMenus, 1);

    // Zoomed: x = 0 seeks to the view start.
    view.setVisibleRange (12.0, 6.0);
    paint();
    seeks.clear();
    drag ({ 0.0f, 60.0f }, {});
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], 12.0, 1.0e-9);
}

TEST_F (WaveformTest, DraggingALoopEdgeOntoTheOtherStopsOneUnitShort)
{
    struct Case { const char* name; bool grid; bool startEdge; juce::ModifierKeys mods; double expectStart, expectEnd; };
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const Case cases[] = {
        { "start onto end, bars",         true,  true,  {},    23.0, 25.0 },
        { "start onto end, beats",        true,  true,  shift, 24.5, 25.0 },
        { "start onto end, free",         true,  true,  alt,   24.9, 25.0 },
        { "start onto end, no grid",      false, true,  {},    24.9, 25.0 },
        { "end onto start, bars",         true,  false, {},    9.0,  11.0 },
        { "end onto start, free",         true,  false, alt,   9.0,  9.1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.setBeatGrid (c.grid ? makeGrid() : nullptr);
        view.setSongStart (1.0);
        view.setLoop (true, 9.0, 25.0);
        paint();
        const float from = xOf (c.startEdge ? 9.0 : 25.0);
        const float to = xOf (c.startEdge ? 25.5 : 8.5);
        drag ({ from, 60.0f }, { { (from + to) * 0.5f, 60.0f }, { to, 60.0f } }, c.mods);
        EXPECT_NEAR (loopChanges.back().first, c.expectStart, 1.0e-9);
        EXPECT_NEAR (loopChanges.back().second, c.expectEnd, 1.0e-9);
        EXPECT_TRUE (seeks.empty());
    }

    // The modifier keys are read at every move: releasing Alt snaps again.
    withGrid();
    view.setLoop (true, 9.0, 25.0);
    paint();
    const juce::Point<float> from { xOf (25.0), 60.0f }, to { xOf (20.3), 60.0f };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    view.mouseDown (vn::test::mouseAt (view, from, from, left));
    view.mouseDrag (vn::test::mouseAt (view, to, from, left.withFlags (juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (loopChanges.back().second, view.xToTime (to.x), 1.0e-9);
    view.mouseDrag (vn::test::mouseAt (view, to, from, left));
    EXPECT_NEAR (loopChanges.back().second, 21.0, 1.0e-9);
    view.mouseUp (vn::test::mouseAt (view, to, from, left));
}

TEST_F (WaveformTest, PlayMarkerDragSeeksOnRelease)
{
    view.setPlayPosition (30.0);
    paint();
    drag ({ 400.0f, 60.0f }, { { 450.0f, 60.0f }, { 500.0f, 60.0f } });
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], 37.5, 1.0e-9);   // never snapped
    EXPECT_TRUE (loopChanges.empty());
    EXPECT_EQ (view.getDragMode(), Waveform::DragMode::none);
}

TEST_F (WaveformTest, ZoomControlsAndScrollStrip)
{
    paint();
    const auto click = [this] (juce::Point<float> p)
    {
        vn::test::clickOrDrag (view, p, p);
        paint();
    };

    click ({ 760.0f, 110.0f });   // zoom out on the whole song: nothing
    EXPECT_FALSE (view.isZoomed());
    click ({ 790.0f, 110.0f });   // zoom in around the centre (the play head at 0 is in view)
    EXPECT_NEAR (view.getViewStart(), 0.0, 1.0e-9);
    EXPECT_NEAR (view.getViewEnd(), 30.0, 1.0e-9);
    click ({ 760.0f, 114.0f });
    EXPECT_FALSE (view.isZoomed());

    // Grabbing the strip outside the thumb centres the view there, then drags from it.
    view.setVisibleRange (0.0, 10.0);
    paint();
    const float trackWidth = 800.0f - 46.0f;
    const juce::Point<float> grab { trackWidth * 0.5f, 114.0f };
    view.mouseDown (vn::test::mouseAt (view, grab, grab));
    EXPECT_NEAR (view.getViewStart(), 25.0, 1.0e-6);
    EXPECT_FALSE (view.isFollowingPlayhead());
    const juce::Point<float> moved { trackWidth * 0.75f, 114.0f };
    view.mouseDrag (vn::test::mouseAt (view, moved, grab));
    EXPECT_NEAR (view.getViewStart(), 40.0, 1.0e-6);
    view.mouseUp (vn::test::mouseAt (view, moved, grab));
    EXPECT_TRUE (seeks.empty());

    // A double click on the ruler toggles zoom-to-loop; on a loop label it does not.
    view.setVisibleRange (0.0, 60.0);
    view.setLoop (true, 20.0, 32.0);
    paint();
    view.mouseDoubleClick (vn::test::mouseAt (view, { 600.0f, 5.0f }));
    EXPECT_TRUE (view.isLoopZoomOn());
    EXPECT_NEAR (view.getViewStart(), 19.0, 1.0e-9);
    paint();
    view.mouseDoubleClick (vn::test::mouseAt (view, { xOf (20.0) + 8.0f, 5.0f }));
    EXPECT_TRUE (view.isLoopZoomOn());
    view.mouseDoubleClick (vn::test::mouseAt (view, { 400.0f, 5.0f }));
    EXPECT_FALSE (view.isZoomed());
}

namespace
{
/** The software renderer, noting where the ink of every glyph it draws
    falls, in image pixels: the outline's bounds as the renderer places it. */
struct GlyphInkRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        juce::Path outline;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph (glyph, outline);
        const auto toImage = juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                 .followedBy (stack->transform.getTransformWith (t));
        ink.push_back (outline.getBoundsTransformed (toImage));
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    std::vector<juce::Rectangle<float>> ink;
};
}

TEST_F (WaveformTest, ZoomedInEveryBeatInViewHasItsLine)
{
    // Views that begin inside a bar (so its first beats lie left of the
    // view) and one that begins on a bar line: every beat in view has its
    // tick on the ruler and its line in the wave area, bar lines included.
    withGrid();
    view.setPlayPosition (50.0);
    struct Case { double start, length; };
    for (const auto c : { Case { 2.2, 4.0 }, Case { 4.6, 3.0 }, Case { 3.0, 4.0 }, Case { 1.05, 2.5 } })
    {
        SCOPED_TRACE ("view from " + juce::String (c.start) + " s");
        view.setVisibleRange (c.start, c.length);
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        int checked = 0;
        for (double t = 1.0; t < c.start + c.length; t += 0.5)
        {
            const int x = (int) std::lround (xOf (t));
            if (t < c.start || x < 0 || x + 2 >= view.getWidth())
                continue;
            ++checked;
            // Beside the line, two pixels to its right, nothing is drawn
            // (on the ruler, left of the zoom toggle at its right end).
            if (x < view.getWidth() - 100)
                EXPECT_NE (image.getPixelAt (x, 10), image.getPixelAt (x + 2, 10)) << "no tick for the beat at " << t << " s";
            EXPECT_NE (image.getPixelAt (x, 14), image.getPixelAt (x + 2, 14)) << "no line for the beat at " << t << " s";
        }
        EXPECT_GE (checked, 5);
    }
}

// Bar numbers on the ruler stay apart however many bars the view holds: up
// to 30 minutes of song at slow and fast tempos, in narrow and wide views,
// whole and zoomed, the ink of every label keeps clear of the one before,
// and the numbers still come at one regular step. Short songs keep the
// steps they always had: every bar, every 4th or every 8th.
TEST_F (WaveformTest, RulerLabelsNeverOverlap)
{
    // Where the glyphs of each label were drawn: the glyphs on the ruler in
    // drawing order, one per character of the labels in order; those of the
    // zoom toggle, drawn last, count as one more text.
    const auto drawnLabels = [this] (juce::StringArray& texts)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        GlyphInkRecorder recorder (image);
        {
            juce::Graphics g (recorder);
            view.paintEntireComponent (g, false);
        }

        std::vector<juce::Rectangle<float>> onRuler;
        for (auto& r : recorder.ink)
            if (r.getCentreY() < Waveform::rulerHeight)
                onRuler.push_back (r);

        std::vector<juce::Rectangle<float>> labels;
        size_t next = 0;
        for (auto& label : view.getRulerLabels())
        {
            texts.add (label.text);
            juce::Rectangle<float> ink;
            for (int i = 0; i < label.text.length() && next < onRuler.size(); ++i, ++next)
                ink = ink.isEmpty() ? onRuler[next] : ink.getUnion (onRuler[next]);
            labels.push_back (ink);
        }
        if (next < onRuler.size())
        {
            const auto toggle = std::accumulate (onRuler.begin() + (long) next + 1, onRuler.end(), onRuler[next],
                                                 [] (auto a, auto b) { return a.getUnion (b); });
            texts.add ("the zoom toggle");
            labels.push_back (toggle);
            EXPECT_EQ (onRuler.size() - next, 8u) << "glyphs on the ruler that belong to no label";
        }
        return labels;
    };

    struct Tempo { double bpm; int beatsPerBar; };
    const Tempo tempos[] = { { 60.0, 4 }, { 120.0, 4 }, { 180.0, 3 }, { 240.0, 4 }, { 300.0, 2 } };
    const double minutes[] = { 0.25, 1.0, 3.0, 8.0, 10.0, 12.0, 15.0, 20.0, 25.0, 30.0 };
    const int widths[] = { 420, 876, 1600 };

    // The step between the numbers shown, or 0 when they come at no single step.
    const auto stepOf = [] (const std::vector<Waveform::RulerLabel>& labels)
    {
        int step = 0;
        for (size_t i = 1; i < labels.size(); ++i)
        {
            const int d = labels[i].text.getIntValue() - labels[i - 1].text.getIntValue();
            if (step != 0 && d != step)
                return 0;
            step = d;
        }
        return step;
    };

    juce::StringArray overlaps, irregular;
    std::map<juce::String, int> steps;

    for (double m : minutes)
    {
        const double length = m * 60.0;
        view.setSong (makeTestSong (length, 200.0));
        view.setSongStart (1.0);

        for (auto& tempo : tempos)
        {
            view.setBeatGrid (std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (tempo.bpm, 1.0, length, tempo.beatsPerBar)));

            for (int width : widths)
            {
                view.setSize (width, 120);

                for (double part : { 1.0, 0.3 })
                {
                    view.setVisibleRange (length * (1.0 - part), length * part);
                    juce::StringArray texts;
                    const auto ink = drawnLabels (texts);
                    const auto name = juce::String (m) + " min at " + juce::String (tempo.bpm) + " BPM in "
                                    + juce::String (tempo.beatsPerBar) + ", " + juce::String (width) + " px"
                                    + (part < 1.0 ? ", zoomed" : "");
                    const auto& labels = view.getRulerLabels();
                    steps[name] = stepOf (labels);

                    if (labels.size() < 2 || stepOf (labels) == 0)
                        irregular.add (name + ": " + juce::String ((int) labels.size()) + " labels");

                    // At least a pixel of clear ruler between two numbers.
                    for (size_t i = 1; i < ink.size(); ++i)
                        if (ink[i].getX() - ink[i - 1].getRight() < 1.0f)
                            overlaps.add (name + ": " + texts[(int) i - 1] + " and " + texts[(int) i]);
                }
            }
        }
    }

    EXPECT_TRUE (overlaps.isEmpty()) << overlaps.size() << " overlaps, e.g.\n"
                                     << juce::StringArray (overlaps.begin(), juce::jmin (overlaps.size(), 20)).joinIntoString ("\n");
    EXPECT_TRUE (irregular.isEmpty()) << irregular.joinIntoString ("\n");

    struct Short { const char* name; int step; };
    const Short shortSongs[] = {
        { "0.25 min at 120 BPM in 4, 876 px", 1 },
        { "1 min at 120 BPM in 4, 876 px", 4 },
        { "3 min at 120 BPM in 4, 876 px", 8 },
        { "8 min at 120 BPM in 4, 876 px", 8 },
        { "3 min at 120 BPM in 4, 876 px, zoomed", 4 },
        { "3 min at 60 BPM in 4, 420 px", 8 },
    };
    for (auto& s : shortSongs)
        EXPECT_EQ (steps[s.name], s.step) << s.name;
}

TEST_F (WaveformTest, TooltipsNameTheControls)
{
    view.setLoop (true, 20.0, 32.0);
    paint();
    // Texts are compared as Strings: beside a String, a bare literal in a
    // failure shows as its address.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (view.getTooltipAt ({ 785.0f, 5.0f }), "Zoom into the loop" + dot + "or double-click the ruler");
    EXPECT_EQ (view.getTooltipAt ({ 790.0f, 110.0f }), "Zoom in" + dot + "pinch or [Ctrl] + scroll");
    EXPECT_EQ (view.getTooltipAt ({ 760.0f, 110.0f }), juce::String ("Zoom out"));
    EXPECT_EQ (view.getTooltipAt ({ xOf (20.0), 60.0f }), juce::String());
    view.setZoomToLoop (true);
    paint();
    EXPECT_EQ (view.getTooltipAt ({ 785.0f, 5.0f }), juce::String ("Whole song"));
    EXPECT_EQ (view.getTooltipAt ({ 300.0f, 115.0f }), juce::String ("Drag to scroll through the song"));
    view.setTooltipsEnabled (false);
    EXPECT_EQ (view.getTooltipAt ({ 785.0f, 5.0f }), juce::String());
}

TEST_F (WaveformTest, LoadButtonShowsOnlyOnAnEmptyViewWithoutMessage)
{
    EXPECT_FALSE (view.getLoadButton().isVisible());
    view.setSong (nullptr);
    EXPECT_TRUE (view.getLoadButton().isVisible());
    view.setMessage ("Loading...");
    EXPECT_FALSE (view.getLoadButton().isVisible());
    view.setMessage ({});
    EXPECT_TRUE (view.getLoadButton().isVisible());

    // The drop text, the format list and the button form one centred group.
    const auto f = vn::makeFont (14.0f, false);
    const int dw = (int) std::ceil (f.getStringWidthFloat ("Drop an audio file here"));
    const int fw = (int) std::ceil (f.getStringWidthFloat ("(WAV, AIFF, MP3, M4A, FLAC)"));
    const auto b = view.getLoadButton().getBounds();
    EXPECT_EQ (b.getWidth(), 86);
    EXPECT_EQ (b.getY(), 120 / 2 - 14);
    EXPECT_NEAR (b.getX() - (dw + fw + 24), (800 - (dw + fw + 110)) / 2, 1);
}

//==============================================================================
TEST (WaveformFormats, TimesBarLabelsAndLoopLengths)
{
    struct TimeCase { double t; bool tenths; juce::String expect; };
    const TimeCase times[] = {
        { 0.0, false, "0:00" },     { 65.3, true, "1:05.3" },   { 125.7, false, "2:05" },
        { -3.0, true, "0:00.0" },   { 59.94, true, "0:59.9" },  { 59.96, true, "1:00.0" },   // rounds before splitting
        { 59.96, false, "0:59" },   { 3599.99, true, "60:00.0" }, { 600.0, false, "10:00" },
    };
    for (auto& c : times)
    {
        SCOPED_TRACE (juce::String (c.t) + (c.tenths ? " tenths" : ""));
        EXPECT_EQ (vn::formatTime (c.t, c.tenths), c.expect);
    }

    // The loop labels read a time up to an analysis frame (10 ms) before a
    // beat as that beat, as the position read-out does: a whole-song loop
    // over a first beat at 0.01 s starts on bar 1, not on beat 4 of bar 0.
    const auto grid = makeGrid();
    const auto firstBeatAtATenth = vn::BeatGrid::fromTempo (120.0, 0.01, 60.0, 4);
    struct BarCase { const char* name; const vn::BeatGrid& grid; double t, songStart; bool isEnd; juce::String expect; };
    const BarCase bars[] = {
        { "start on bar 5",                         *grid, barStart (5),         1.0, false, "5" },
        { "start just after the bar line",          *grid, barStart (5) + 0.005, 1.0, false, "5" },
        { "start 5 ms before the bar line",         *grid, barStart (5) - 0.005, 1.0, false, "5" },
        { "start 15 ms before the bar line",        *grid, barStart (5) - 0.015, 1.0, false, "4.4" },
        { "start on beat 3 of bar 5",               *grid, barStart (5) + 1.0,   1.0, false, "5.3" },
        { "end on the bar line of bar 9",           *grid, barStart (9),         1.0, true,  "8" },
        { "end 5 ms before the bar line of bar 9",  *grid, barStart (9) - 0.005, 1.0, true,  "8" },
        { "end 15 ms before the bar line of bar 9", *grid, barStart (9) - 0.015, 1.0, true,  "8.4" },
        { "end on beat 3 of bar 8",                 *grid, barStart (8) + 1.0,   1.0, true,  "8.2" },
        { "before the song start: bar 0",           *grid, 0.0,                  1.0, false, "0.3" },
        { "0:00, the first beat at 0.01 s",         firstBeatAtATenth, 0.0,      0.0, false, "1" },
    };
    for (auto& c : bars)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (vn::formatBarLabel (c.grid, c.t, c.songStart, c.isEnd), c.expect);
    }
}

TEST_F (WaveformTest, LoopLengthReadsInBarsAndBeats)
{
    struct Case { const char* name; int beatsPerBar; double start, end; juce::String expect; bool fractional; };
    const Case cases[] = {
        { "8 bars in 4/4",        4, barStart (5), barStart (13),      "8 BARS",          false },
        { "7.98 beats in 4/4",    4, 9.0,          9.0 + 7.98 * 0.5,   "2 BARS",          false },
        { "1 bar",                4, 9.0,          11.0,               "1 BAR",           false },
        { "4 beats in 3/4",       3, 9.0,          11.0,               "1 BAR + 1 BEAT",  true },
        { "1.5 beats",            4, 9.0,          9.75,               "1.5 BEATS",       true },
        { "3 beats",              4, 9.0,          10.5,              "3 BEATS",         true },
        { "2 bars and 1 beat",    4, 9.0,          13.5,               "2 BARS + 1 BEAT", true },
        { "1 bar and 2.5 beats",  4, 9.0,          12.25,              "1 BAR + 2.5 BEATS", true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.setBeatGrid (makeGrid (c.beatsPerBar));
        view.setLoop (true, c.start, c.end);
        bool fractional = ! c.fractional;
        EXPECT_EQ (view.formatLoopLength (fractional), c.expect);
        EXPECT_EQ (fractional, c.fractional);
    }

    view.setBeatGrid (nullptr);
    view.setLoop (true, 10.0, 22.5);
    bool fractional = true;
    EXPECT_EQ (view.formatLoopLength (fractional), juce::String ("12.5 s"));
    EXPECT_FALSE (fractional);

    // Edge texts of the drag hints.
    withGrid();
    EXPECT_EQ (view.formatEdgeLabel (barStart (5), false), juce::String ("bar 5"));
    EXPECT_EQ (view.formatEdgeLabel (barStart (5) + 1.0, false), juce::String ("5.3"));
    view.setBeatGrid (nullptr);
    EXPECT_EQ (view.formatEdgeLabel (65.3, false), juce::String ("1:05.3"));
}

//==============================================================================
// Renders the view in its main states into PNGs under
// <build>/tests/ui/waveform/, at twice the size, for checking by eye; checks
// on the same pixels what a broken drawing would change: the colours of the
// bars played and ahead, in and out of an active loop, no peaks where the
// song is silent, the texts of an empty view, and no missing-glyph box.
namespace
{
constexpr float pngScale = 2.0f;
constexpr int pngMargin = 20;
constexpr juce::uint32 aheadColour = 0xff9a8f76;   // bars right of the play marker

struct Rendered
{
    juce::File file;
    juce::Image image;
    juce::StringArray boxGlyphs;

    /** The pixel at a point of the view. */
    juce::Colour at (float x, float y) const
    {
        return image.getPixelAt (pngMargin + (int) std::floor (x * pngScale), pngMargin + (int) std::floor (y * pngScale));
    }

    /** The pixels of an area of the view. */
    juce::Rectangle<int> area (juce::Rectangle<float> r) const
    {
        return (r * pngScale).getSmallestIntegerContainer().translated (pngMargin, pngMargin);
    }
};

Rendered renderPng (Waveform& view, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, (int) (view.getWidth() * pngScale) + 2 * pngMargin,
                       (int) (view.getHeight() * pngScale) + 2 * pngMargin, true);
    vn::test::BoxGlyphWatcher watcher (image);
    {
        juce::Graphics g (watcher);
        g.fillAll (juce::Colour (vn::palette::window));
        g.setOrigin (pngMargin, pngMargin);
        g.addTransform (juce::AffineTransform::scale (pngScale));
        view.paintEntireComponent (g, false);
    }
    return { vn::test::writeTestPng (image, "waveform", name), image, watcher.boxes };
}
}

TEST_F (WaveformTest, RendersItsStatesForCheckingByEye)
{
    std::map<juce::String, Rendered> shots;
    const auto render = [&] (const juce::String& name) { shots[name] = renderPng (view, name); };

    view.setSize (860, 140);
    withGrid();
    view.setLoop (true, barStart (5), barStart (13));
    view.setPlayPosition (18.3);
    view.setTakeRegions ({ { 12.0, 16.5 }, { 19.0, 22.0 } });
    view.setStartHint (barStart (14), juce::String::fromUTF8 ("\xe2\x96\xb6 BAR 14"));
    render ("1-whole-song");

    // The middle of the 2-pixel bar drawn every 3 pixels that shows time t,
    // and the wave area's centre line.
    const auto barX = [&] (double t) { return std::floor (xOf (t) / 3.0f) * 3.0f + 1.0f; };
    const float centre = Waveform::rulerHeight + (140.0f - Waveform::rulerHeight) * 0.5f;
    const juce::Colour parchment (vn::palette::parchment), teal (vn::palette::teal), ahead (aheadColour);
    const auto dimmed = [&] (juce::Colour c) { return parchment.overlaidWith (c.withMultipliedAlpha (0.42f)); };
    {
        // The loop is bars 5 to 13 (9 s to 25 s), the play marker at 18.3 s.
        struct Case { const char* name; double t; juce::Colour expected; };
        const Case cases[] = {
            { "played, in the loop",        10.2, teal },
            { "ahead, in the loop",         23.2, ahead },
            { "played, before the loop",    5.2,  dimmed (teal) },
            { "ahead, after the loop",      40.2, dimmed (ahead) },
        };
        for (auto& c : cases)
        {
            const auto pixel = shots["1-whole-song"].at (barX (c.t), centre);
            EXPECT_LE (vn::test::colourDistance (pixel, c.expected), 3)
                << c.name << ": " << pixel.toDisplayString (true) << " for " << c.expected.toDisplayString (true);
        }

        // The first second is silent: its bars stay at the centre line,
        // while a beat's bar reaches well above it (read between the beat
        // lines at 0 and 0.5 s).
        EXPECT_LE (vn::test::colourDistance (shots["1-whole-song"].at (barX (0.3), centre - 8.0f), parchment), 3);
        EXPECT_LE (vn::test::colourDistance (shots["1-whole-song"].at (barX (5.0), centre - 8.0f), dimmed (teal)), 3);
    }

    view.setVisibleRange (barStart (8) - 0.5, 8.0);
    render ("2-zoomed-four-bars");

    view.setVisibleRange (barStart (9), 40.0);
    render ("3-zoomed-wide");

    // Dragging the loop end: the hint box and the snapping rule.
    view.setVisibleRange (0.0, 60.0);
    view.setStartHint (-1.0, {});
    paint();
    const juce::Point<float> from { xOf (barStart (13)), 60.0f }, to { xOf (barStart (15) + 0.6), 60.0f };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    view.mouseDown (vn::test::mouseAt (view, from, from, left));
    view.mouseDrag (vn::test::mouseAt (view, to, from, left.withFlags (juce::ModifierKeys::shiftModifier)));
    render ("4-dragging-loop-end");
    view.mouseUp (vn::test::mouseAt (view, to, from, left));

    // A fractional loop, inactive loop look, and no tempo.
    view.setLoop (true, barStart (5), barStart (7) + 0.5);
    render ("5-fractional-loop");
    view.setBeatGrid (nullptr);
    view.setLoop (false, 20.0, 32.5);
    view.setSongStart (1.0);
    render ("6-no-tempo-inactive-loop");
    // An inactive loop dims nothing.
    EXPECT_LE (vn::test::colourDistance (shots["6-no-tempo-inactive-loop"].at (barX (40.2), centre), ahead), 3);
    EXPECT_LE (vn::test::colourDistance (shots["6-no-tempo-inactive-loop"].at (barX (5.2), centre), teal), 3);

    view.setOverlayText (juce::String::fromUTF8 ("PREPARING SPEED\xe2\x80\xa6"));
    render ("7-overlay");
    view.setOverlayText ({});

    withGrid();
    view.setCountIn (2, 4, true, false, "THEN BAR 5");
    render ("8-count-in");
    view.setCountIn (3, 7, true, true, {});
    render ("9-count-in-pick-up-7-beats");
    view.setBeatGrid (nullptr);
    view.setCountIn (0, 4, true, false, {});
    render ("10-get-ready");
    view.setCountIn (0, 4, false, false, {});

    // A silent song draws its bars at the centre line only, no peaks.
    juce::AudioBuffer<float> silence (1, 40000);
    silence.clear();
    view.setSong (vn::makeSong (silence, 2000.0, "silence.wav", 2000.0));
    view.setLoop (false, 0.0, 0.0);
    view.setSongStart (0.0);
    view.setPlayPosition (10.0);
    render ("11-silent-song");
    {
        const auto& shot = shots["11-silent-song"];
        const float marker = xOf (10.0);
        const auto line = shot.area ({ 20.0f, centre - 1.0f, 780.0f, 2.0f });
        EXPECT_LE (vn::test::closestPixel (shot.image, line, teal), 3) << "no bars behind the play marker";
        EXPECT_LE (vn::test::closestPixel (shot.image, line, ahead), 3) << "no bars ahead of it";
        for (auto [from, to] : { std::pair { 20.0f, marker - 8.0f }, { marker + 8.0f, 800.0f } })
            EXPECT_EQ (vn::test::countPixelsUnlike (shot.image, shot.area ({ from, centre - 8.0f, to - from, 2.0f }), parchment, 3), 0)
                << "a peak drawn between x " << from << " and " << to;
    }

    // Without a song: the drop invitation, or the message in its place.
    view.setSong (nullptr);
    render ("12-empty");
    view.setMessage ("Couldn't read song.mp3");
    render ("13-message");
    for (auto* name : { "12-empty", "13-message" })
    {
        const auto& shot = shots[name];
        EXPECT_LE (vn::test::closestPixel (shot.image, shot.area ({ 0.0f, 50.0f, 860.0f, 40.0f }), juce::Colour (vn::palette::taupe)), 10)
            << name << ": no text";
    }
    EXPECT_LE (vn::test::closestPixel (shots["12-empty"].image, shots["12-empty"].area ({ 0.0f, 50.0f, 860.0f, 40.0f }),
                                       juce::Colour (vn::palette::dust)), 10) << "no list of formats";

    // A 20-minute song at 120 BPM: bar numbers every 16th bar, apart.
    view.setMessage ({});
    view.setSong (makeTestSong (1200.0, 200.0));
    withGrid();
    view.setPlayPosition (300.0);
    render ("14-long-song");

    for (auto& [name, shot] : shots)
    {
        EXPECT_TRUE (shot.file.existsAsFile()) << shot.file.getFullPathName();
        EXPECT_TRUE (shot.boxGlyphs.isEmpty()) << name << ": missing-glyph boxes drawn: " << shot.boxGlyphs.joinIntoString (", ");
    }
}

TEST (WaveformFormats, MinutesAndSecondsCountWholeSecondsPassed)
{
    struct Case { const char* name; double seconds; juce::String expect; };
    const Case cases[] = {
        { "5.6 s",                          5.6,                  "0:05" },
        { "59.97 s",                        59.97,                "0:59" },
        { "60.0 s",                         60.0,                 "1:00" },
        { "2,880,000 samples at 48 kHz",    2880000.0 / 48000.0,  "1:00" },
        { "2,646,000 samples at 44.1 kHz",  2646000.0 / 44100.0,  "1:00" },
        { "a hair under a minute",          60.0 - 1.0e-9,        "1:00" },
        { "60 s resampled, 4 samples cut",  2879996.0 / 48000.0,  "1:00" },
        { "75.9 s",                         75.9,                 "1:15" },
        { "an hour",                        3600.0,               "60:00" },
        { "negative",                       -2.0,                 "0:00" },
        { "not a number",                   std::nan (""),        "0:00" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (vn::formatMinutesSeconds (c.seconds), c.expect);
    }
}

// A 30-minute song zoomed in to its shortest view: loop edges, their labels,
// the song start, the start hint, the take's regions and the play marker
// lie up to a million pixels out of view. Nothing is drawn far from what
// can be seen, with and without a grid, at the start, the middle and the
// end of the song and at every window scale; drawn there, a label's
// glyphs pass the renderer's range at a longer song or a larger scale.
TEST_F (WaveformTest, ALongSongZoomedInDrawsOnlyNearWhatCanBeSeen)
{
    constexpr double L = 1800.0;
    view.setSong (makeTestSong (L, 200.0));
    view.setPlayPosition (L - 60.0);
    view.setLoop (true, 5.0, L - 5.0);
    view.setSongStart (3.0);
    view.setStartHint (L - 30.0, "START");
    view.setTakeRegions ({ { 0.5, 20.0 }, { 900.0, 901.0 }, { L - 20.0, L - 1.0 } });

    for (bool grid : { false, true })
    {
        view.setBeatGrid (grid ? std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (300.0, 3.0, L, 4)) : nullptr);
        for (double start : { 0.0, L / 2.0, L })
            for (float scale : { 1.0f, 1.25f, 2.0f })
            {
                SCOPED_TRACE (juce::String (grid ? "grid" : "no grid") + ", view at " + juce::String (start)
                              + ", scale " + juce::String (scale));
                view.setVisibleRange (start, 0.0);
                view.setFollowPlayhead (false);
                ASSERT_TRUE (view.isZoomed());
                ASSERT_LT (view.getViewEnd() - view.getViewStart(), 2.01);

                const auto painted = vn::test::paintBounded (view, scale);
                EXPECT_EQ (painted.numFarDraws, 0) << painted.farDraws;
                EXPECT_GT (painted.numDraws, 0);
            }
    }
}
