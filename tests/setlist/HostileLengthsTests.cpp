#include "setlist/SetSongPanel.h"
#include "setlist/SetView.h"
#include "SetListTestSupport.h"
#include "ui/UiTestSupport.h"

#include <limits>

/*  Built with UndefinedBehaviorSanitizer (float-cast-overflow included) and
    no recovery: a length of 1e300 or the largest double that reached an
    integer conversion anywhere in the views would end this program. A set
    read from a file never holds such lengths (the reader limits them), but
    the views must not depend on it. */
namespace
{
struct HostileLengths : public vn::test::SetFixture,
                        public ::testing::WithParamInterface<double>
{
};

void paintAll (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}
}

TEST_P (HostileLengths, ViewsShowThemBoundedAndNeverOverflow)
{
    const double huge = GetParam();
    auto set = setOf ({ huge, 60.0, huge }, 2);
    set.songs[0].state.speed = 0.5;
    set.songs[0].sound = "Clean";
    // A grid with beats an age apart: a count-in of almost forever.
    set.songs[2].state.grid = std::make_shared<vn::BeatGrid>();
    set.songs[2].state.grid->beats = { 0.0, 1.0e300 };
    set.songs[2].state.grid->updateDerived();
    set.songs[2].state.countInOn = true;

    vn::SetView view;
    view.setSize (880, 118);
    vn::SetViewState s;
    s.set = &set;
    s.current = 0;
    s.progress = 0.5;
    s.elapsed = huge;
    view.setState (s);
    view.strip.setSize (2000, 74);

    for (int mode : { 0, 1, 2 })
    {
        view.bar.setTimeMode (mode);
        paintAll (view);
        const auto value = view.bar.getClockValue (juce::Time::getCurrentTime());
        EXPECT_TRUE (value.isNotEmpty());
        if (mode == 1)
        {
            EXPECT_EQ (value, "0:00");
        }
    }

    EXPECT_EQ (view.getTimeText(), "6000:00 / 6000:00");     // shown as at most 100 hours
    for (auto& segment : view.bar.getSegments())
    {
        EXPECT_TRUE (std::isfinite (segment.left));
        EXPECT_GE (segment.width, 2.0f);
    }
    EXPECT_EQ (view.bar.getSongAt (10), 0);
    EXPECT_EQ (vn::SongStrip::getInfoText (set.songs[1], {}), juce::String::fromUTF8 ("No tempo \xc2\xb7 1:00"));
    EXPECT_EQ (vn::SongStrip::getInfoText (set.songs[0], {}), juce::String::fromUTF8 ("No tempo \xc2\xb7 6000:00 \xc2\xb7 50%"));

    // Seeking and scrubbing with those segments.
    view.bar.onSeek = [] (int, double f) { EXPECT_TRUE (f >= 0.0 && f <= 1.0); };
    view.bar.mouseDown (vn::test::mouseAt (view.bar, { 20.0f, 14.0f }));
    view.bar.mouseUp (vn::test::mouseAt (view.bar, { 20.0f, 14.0f }));

    // A NaN progress or elapsed time draws as nothing played.
    s.progress = std::numeric_limits<double>::quiet_NaN();
    s.elapsed = std::numeric_limits<double>::quiet_NaN();
    view.setState (s);
    paintAll (view);
    EXPECT_EQ (view.getTimeText(), "0:00 / 6000:00");

    for (int i : { 0, 2 })
    {
        vn::SetSongPanel panel (&set, i, false);
        panel.setSize (300, 366);
        paintAll (panel);
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, HostileLengths,
                          ::testing::Values (1.0e300, std::numeric_limits<double>::max(),
                                             std::numeric_limits<double>::infinity()));
