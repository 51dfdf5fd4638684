#include "setlist/SetBar.h"
#include "SetListTestSupport.h"
#include "ui/UiTestSupport.h"

using vn::test::clickOrDrag;
using vn::test::mouseAt;

namespace
{
struct SetBarTest : public vn::test::SetFixture
{
    SetBarTest() { bar.setSize (252, 28); }

    void show (const vn::SetList& set, int current = -1, double progress = 0.0, double elapsed = 0.0)
    {
        vn::SetViewState s;
        s.set = &set;
        s.current = current;
        s.progress = progress;
        s.elapsed = elapsed;
        bar.setState (s);
    }

    void listen()
    {
        bar.onPlaySong = [this] (int i) { calls.add ("play " + juce::String (i)); };
        bar.onSeek = [this] (int i, double f) { calls.add ("seek " + juce::String (i) + " " + juce::String (f, 3)); };
        bar.onTimeModeChanged = [this] (int m) { calls.add ("mode " + juce::String (m)); };
    }

    juce::String take()
    {
        auto s = calls.joinIntoString (", ");
        calls.clear();
        return s;
    }

    vn::SetBar bar;
    juce::StringArray calls;
};
}

TEST_F (SetBarTest, SegmentsShareTheAreaByPlayDuration)
{
    auto one = setOf ({ 200.0 });
    show (one);
    ASSERT_EQ (bar.getSegments().size(), 1u);
    EXPECT_FLOAT_EQ (bar.getSegments()[0].width, 150.0f);

    // A song of unknown length counts as one second.
    auto two = setOf ({ 10.0, 0.0 });
    show (two);
    auto s = bar.getSegments();
    ASSERT_EQ (s.size(), 2u);
    EXPECT_FLOAT_EQ (s[0].left, 0.0f);
    EXPECT_FLOAT_EQ (s[0].width, 148.0f * 10.0f / 11.0f);
    EXPECT_FLOAT_EQ (s[1].left, s[0].width + 2.0f);
    EXPECT_FLOAT_EQ (s[1].width, 148.0f / 11.0f);

    // The pause between songs does not widen a segment; a count-in does.
    auto counted = setOf ({ 60.0, 60.0 }, 30);
    counted.songs[0].state.countInOn = true;
    counted.songs[0].state.grid = vn::test::steadyGrid (120.0, 60.0);     // one bar of 4: 2 s
    show (counted);
    s = bar.getSegments();
    EXPECT_FLOAT_EQ (s[0].width, 148.0f * 62.0f / 122.0f);

    // Many short songs keep two pixels each and run past the area.
    vn::SetList many;
    for (int i = 0; i < 100; ++i)
        many.songs.push_back (song ("short", 0.0));
    show (many);
    s = bar.getSegments();
    for (auto& seg : s)
        EXPECT_FLOAT_EQ (seg.width, 2.0f);
    EXPECT_FLOAT_EQ (s.back().left + s.back().width, 398.0f);
}

TEST_F (SetBarTest, SongUnderThePointer)
{
    EXPECT_EQ (bar.getSongAt (10), -1);         // no set
    vn::SetList empty;
    show (empty);
    EXPECT_EQ (bar.getSongAt (10), -1);

    auto one = setOf ({ 100.0 });
    show (one);
    double f = -1.0;
    EXPECT_EQ (bar.getSongAt (0, &f), 0);
    EXPECT_EQ (f, 0.0);
    EXPECT_EQ (bar.getSongAt (75, &f), 0);
    EXPECT_DOUBLE_EQ (f, 0.5);
    EXPECT_EQ (bar.getSongAt (154, &f), 0);
    EXPECT_EQ (f, 1.0);
    EXPECT_EQ (bar.getSongAt (155), -1);

    // Widths 134.5 and 13.5: the first gap pixel (135) still belongs to song 0.
    auto two = setOf ({ 10.0, 0.0 });
    show (two);
    struct Case { int x, song; };
    const Case cases[] = { { -5, 0 }, { 134, 0 }, { 135, 0 }, { 136, 1 }, { 150, 1 }, { 154, 1 }, { 155, -1 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (bar.getSongAt (c.x), c.song);
    }
}

TEST_F (SetBarTest, PressesDragsAndReleases)
{
    auto set = setOf ({ 60.0, 60.0, 60.0 });     // segments of 48.67, two pixels apart
    listen();

    // Press on the current segment seeks, and dragging keeps seeking; past the
    // segments and over later songs it sends 1, over earlier ones 0; no play.
    show (set, 1);
    bar.mouseDown (mouseAt (bar, { 75.0f, 14.0f }));
    bar.mouseDrag (mouseAt (bar, { 200.0f, 14.0f }, { 75.0f, 14.0f }));
    bar.mouseDrag (mouseAt (bar, { 120.0f, 14.0f }, { 75.0f, 14.0f }));
    bar.mouseDrag (mouseAt (bar, { 10.0f, 14.0f }, { 75.0f, 14.0f }));
    bar.mouseUp (mouseAt (bar, { 10.0f, 14.0f }, { 75.0f, 14.0f }));
    EXPECT_EQ (take(), "seek 1 0.500, seek 1 1.000, seek 1 1.000, seek 1 0.000");

    // On the last song's segment near its end.
    show (set, 2);
    bar.mouseDown (mouseAt (bar, { 149.0f, 14.0f }));
    bar.mouseDrag (mouseAt (bar, { 200.0f, 14.0f }, { 149.0f, 14.0f }));
    bar.mouseUp (mouseAt (bar, { 200.0f, 14.0f }, { 149.0f, 14.0f }));
    EXPECT_EQ (take(), "seek 2 0.979, seek 2 1.000");

    // A release over another segment plays it, wherever the press was.
    show (set, 0);
    clickOrDrag (bar, { 120.0f, 14.0f }, { 120.0f, 14.0f });
    clickOrDrag (bar, { 200.0f, 14.0f }, { 60.0f, 14.0f });
    EXPECT_EQ (take(), "play 2, play 1");

    // Without a current song nothing seeks; a drag from a segment plays where it ends.
    show (set, -1);
    clickOrDrag (bar, { 10.0f, 14.0f }, { 120.0f, 14.0f });
    EXPECT_EQ (take(), "play 2");

    // The clock: a click changes the mode, a moved release does not.
    clickOrDrag (bar, { 155.0f, 14.0f }, { 155.0f, 14.0f });
    EXPECT_EQ (take(), "mode 1");
    clickOrDrag (bar, { 155.0f, 14.0f }, { 170.0f, 14.0f });
    EXPECT_EQ (take(), "");
    EXPECT_EQ (bar.getTimeMode(), 1);

    // Nothing at all without songs, and nothing while the callbacks are empty.
    vn::SetList empty;
    show (empty, -1);
    clickOrDrag (bar, { 200.0f, 14.0f }, { 200.0f, 14.0f });
    EXPECT_EQ (take(), "");
    EXPECT_EQ (bar.getTimeMode(), 1);

    bar.onPlaySong = nullptr;
    bar.onSeek = nullptr;
    bar.onTimeModeChanged = nullptr;
    show (set, 0);
    clickOrDrag (bar, { 10.0f, 14.0f }, { 120.0f, 14.0f });
    clickOrDrag (bar, { 120.0f, 14.0f }, { 120.0f, 14.0f });
    clickOrDrag (bar, { 200.0f, 14.0f }, { 200.0f, 14.0f });
    EXPECT_EQ (bar.getTimeMode(), 2);
}

TEST_F (SetBarTest, ClockModes)
{
    auto set = setOf ({ 60.0, 120.0 }, 2);    // 60 + 2 + 120 = 3:02
    show (set, 1, 0.0, 61.4);
    const auto now = juce::Time (2026, 4, 1, 21, 0, 0, 0, true);

    EXPECT_EQ (bar.getClockLabel(), "SET");
    EXPECT_EQ (bar.getClockValue (now), "1:01 / 3:02");

    const juce::String labels[] = { "LEFT", "ENDS", "SET" };
    const juce::String values[] = { "2:01", "21:02", "1:01 / 3:02" };
    for (int i = 0; i < 3; ++i)
    {
        clickOrDrag (bar, { 200.0f, 14.0f }, { 200.0f, 14.0f });
        EXPECT_EQ (bar.getClockLabel(), labels[i]);
        EXPECT_EQ (bar.getClockValue (now), values[i]);
    }

    // ENDS runs past midnight; an elapsed time beyond the set leaves nothing.
    auto twenty = setOf ({ 1200.0 });
    bar.setTimeMode (2);
    show (twenty, 0, 0.0, 0.0);
    EXPECT_EQ (bar.getClockValue (juce::Time (2026, 4, 1, 23, 50, 0, 0, true)), "00:10");
    show (twenty, 0, 0.0, 5000.0);
    bar.setTimeMode (1);
    EXPECT_EQ (bar.getClockValue (now), "0:00");

    bar.setTimeMode (7);
    EXPECT_EQ (bar.getTimeMode(), 2);
    bar.setTimeMode (-1);
    EXPECT_EQ (bar.getTimeMode(), 0);

    // An empty set still counts as one second.
    vn::SetList empty;
    show (empty);
    EXPECT_EQ (bar.getClockValue (now), "0:00 / 0:01");
}

// Every song gets a segment of at least 2 pixels and a gap, so 60,000 songs
// run 240,000 pixels past the bar: only the segments within it are drawn,
// at every window scale, and the current song's progress with them.
TEST_F (SetBarTest, AHugeSetDrawsOnlyWithinTheBar)
{
    vn::SetList huge;
    huge.songs.resize (60000);
    for (int current : { 0, 59999 })
        for (float scale : { 0.75f, 1.25f, 2.0f })
        {
            SCOPED_TRACE ("current " + juce::String (current) + ", scale " + juce::String (scale));
            show (huge, current, 0.5);
            const auto painted = vn::test::paintBounded (bar, scale);
            EXPECT_EQ (painted.numFarDraws, 0) << painted.farDraws;
            EXPECT_GT (painted.numDraws, 0);
        }

    // The first segments are there, teal where the first song is played.
    show (huge, 0, 1.0);
    juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, false);
    }
    EXPECT_LT (vn::test::colourDistance (image.getPixelAt (1, 14), juce::Colour (vn::palette::teal)), 40);
    EXPECT_EQ (bar.getSongAt (1), 0);
    EXPECT_EQ (bar.getSongAt (154), 38);
}
