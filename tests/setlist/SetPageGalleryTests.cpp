/*
 * Renders the set page and the set-song panel offscreen and checks their pixels. Each picture is
 * drawn over a fill of the page colour, written to a PNG and then probed. `near` compares colours
 * channel by channel, `inkIn` counts pixels that stand out from an area's top-left pixel, and
 * `sameArea` compares two pictures exactly. The fixture makes a four-song set whose entries differ
 * in sound, tempo, count-in and file. Each test sets a state on the view before rendering, because
 * the view paints only what it was last given.
 */
#include "setlist/SetSongPanel.h"
#include "setlist/SetView.h"
#include "SetListTestSupport.h"
#include "ui/UiTestSupport.h"

/*  The set page and the set-song panel drawn headless, written as PNGs for a
    person to look at (build/tests/setlist/set-page/), each with checks a
    broken drawing would fail: the page's fill colours where they belong,
    the clock text changing with its mode, and no missing-glyph box in any
    fixed text. */
namespace
{
// Used as the backdrop, so any area a component leaves unpainted reads as this colour; the
// placeholder check in DraggedCard depends on that.
const juce::Colour pageColour (vn::palette::card);

juce::Image render (juce::Component& c)
{
    // The image starts cleared to transparent and is then filled, so no stale pixels stay. The
    // false passed to paintEntireComponent keeps the component's own alpha level in effect.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (pageColour);
    c.paintEntireComponent (g, false);
    return image;
}

void write (const juce::Image& image, const juce::String& name)
{
    const auto file = vn::test::writeTestPng (image, "set-page", name);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

// Only red, green and blue are compared; alpha is ignored. Each channel must lie within the
// tolerance on its own, so a red of 0x10 against 0x15 passes at the default of 6.
bool near (juce::Colour a, juce::uint32 b, int tolerance = 6)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) <= tolerance && std::abs (a.getGreen() - c.getGreen()) <= tolerance
        && std::abs (a.getBlue() - c.getBlue()) <= tolerance;
}

/** Pixels in the area that differ from the colour there at its top-left. */
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // The area must begin on background. If its top-left pixel lands on ink, the count turns
    // inside out and measures the background instead.
    const auto ground = image.getPixelAt (area.getX(), area.getY());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), ground.getARGB(), 24))
                ++n;
    return n;
}

// Exact ARGB equality, so even one changed pixel in the area counts as a difference.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

struct SetPageGallery : public vn::test::SetFixture
{
    // Each entry is set up to show something different on its card: songs 0 and 1 get sound names,
    // song 1 gets a grid, a speed, a pitch and a two-bar count-in, and song 3's file is a path the
    // fixture never creates.
    SetPageGallery()
    {
        view.setSize (880, 118);
        set.songs[0].sound = "Clean";
        set.songs[1].sound = "Crunch";
        set.songs[1].state.grid = vn::test::steadyGrid (120.0, 200.0);
        set.songs[1].state.speed = 0.9;
        set.songs[1].state.pitch = -2.0;
        set.songs[1].state.countInOn = true;
        set.songs[1].state.countInBars = 2;
        set.songs[3].state.file = "C:\\Music\\Old Gig.mp3";
    }

    // Song 1 is current at 40 % progress, song 2 is marked as being analysed, and "Clean" (song
    // 0's sound) is listed as missing. Every test starting from this state sees all of these cues
    // at once.
    vn::SetViewState playing()
    {
        vn::SetViewState s;
        s.set = &set;
        s.current = 1;
        s.playing = true;
        s.progress = 0.4;
        s.elapsed = 150.0;
        s.analysing.add (set.songs[2].state.file);
        s.missingSounds.add ("Clean");
        return s;
    }

    /** Where song card i lies in the view (the strip starts at 14, 8). */
    juce::Rectangle<int> cardInView (int i) const { return view.strip.getCardBounds (i).translated (14, 8); }

    vn::SetView view;
    // The last length is zero, so one card has no known length; the pause is 2.
    vn::SetList set = setOf ({ 184.0, 200.0, 245.0, 0.0 }, 2);
};
}

TEST_F (SetPageGallery, EmptySet)
{
    // A set with no songs, so the view shows only the add card and its hint.
    vn::SetList empty;
    vn::SetViewState s;
    s.set = &empty;
    view.setState (s);
    const auto image = render (view);
    write (image, "empty");

    // The hint follows the add card; no title line.
    EXPECT_GT (inkIn (image, { 14 + 146, 8, 500, 72 }), 200);
    // The same area holds more than 100 ink pixels in PlayingSet, so together the two checks show
    // the title line appears only when a song is current.
    EXPECT_EQ (inkIn (image, { 180, 87, 180, 28 }), 0);
}

TEST_F (SetPageGallery, PlayingSet)
{
    view.setState (playing());
    const auto image = render (view);
    write (image, "playing");

    // The current card is teal, the played one veiled, the next one cream.
    EXPECT_TRUE (near (image.getPixelAt (cardInView (1).getX() + 4, 8 + 40), vn::palette::teal));
    // Cards are sampled 4 px inside their left edge and 40 px below the strip's top, which is
    // clear of their text.
    EXPECT_TRUE (near (image.getPixelAt (cardInView (2).getX() + 4, 8 + 40), vn::palette::cream));
    // The played card must not be plain cream. Instead it must match cream blended toward the card
    // colour by 0x73/255, within the default tolerance of 6.
    const auto veiled = image.getPixelAt (cardInView (0).getX() + 4, 8 + 40);
    EXPECT_FALSE (near (veiled, vn::palette::cream, 2));
    EXPECT_TRUE (near (veiled, juce::Colour (vn::palette::cream).interpolatedWith (juce::Colour (vn::palette::card), 0x73 / 255.0f).getARGB()));

    // The title line and the progress line have their ink.
    EXPECT_GT (inkIn (image, { 180, 87, 180, 28 }), 100);
    const auto progress = cardInView (1);
    // Sampled 10 px in from the left and 5 px above the card's bottom. The wide tolerance of 40
    // allows for the line's antialiased edge.
    EXPECT_TRUE (near (image.getPixelAt (progress.getX() + 10, progress.getBottom() - 5), 0xffe7c08a, 40));
}

TEST_F (SetPageGallery, DraggedCard)
{
    view.setState (playing());
    auto& strip = view.strip;
    // The press at x = 300 lies beyond the first card, and the drag moves it to x = 60, which is
    // near the strip's start. The drop index is asserted before rendering, so the PNG shows the
    // state the test means.
    strip.mouseDown (vn::test::mouseAt (strip, { 300.0f, 30.0f }));
    strip.mouseDrag (vn::test::mouseAt (strip, { 60.0f, 30.0f }, { 300.0f, 30.0f }));
    ASSERT_TRUE (strip.isDragging());
    ASSERT_EQ (strip.getDropIndex(), 0);
    const auto image = render (view);
    write (image, "dragging");

    // The placeholder holds slot 0: its inside shows the page, not a card.
    EXPECT_TRUE (near (image.getPixelAt (14 + 6, 8 + 36 + 20), vn::palette::card, 2));
    // Releases the mouse so the strip is no longer dragging when the fixture is torn down.
    strip.mouseUp (vn::test::mouseAt (strip, { 60.0f, 30.0f }, { 300.0f, 30.0f }));
}

TEST_F (SetPageGallery, CountInAndGetReadyCovers)
{
    // `beat` is the count-in beat now sounding, counted from 1 (the cell math below subtracts 1).
    // The get-ready case has beat 0 and no running count-in.
    struct Case { const char* name; int beatsPerBar, beat; bool pickUp, getReady; };
    const Case cases[] = {
        { "count-in-4-4", 4, 2, false, false },
        { "count-in-pick-up", 3, 3, true, false },
        { "get-ready", 4, 0, false, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = playing();
        // In each case either the count-in runs or the get-ready cover shows, never both.
        s.countInRunning = ! c.getReady;
        s.countInBeat = c.beat;
        s.beatsPerBar = c.beatsPerBar;
        s.pickUpPlaying = c.pickUp;
        s.thenBarText = "THEN BAR 1";
        s.getReady = c.getReady;
        s.getReadyText = juce::String::fromUTF8 ("GET READY \xc2\xb7 SONG 3");
        view.setState (s);
        const auto image = render (view);
        write (image, c.name);

        // The cover is dark over the cards.
        EXPECT_TRUE (near (image.getPixelAt (20, 8 + 36), vn::palette::dark, 8));
        // This area in the middle of the cover must hold the cover's text.
        EXPECT_GT (inkIn (image, { 14 + 300, 8 + 10, 250, 50 }), 100);

        if (! c.getReady)
        {
            // The beat now sounding is drawn brightest, earlier beats teal.
            const auto cells = view.getCountInCells();
            // The cell for beat b starts at x0 + (b − 1) · width. For "count-in-4-4" (beat 2) that
            // is the second cell, and for the pick-up case (beat 3 of 3) the third. `before` is
            // always the first cell.
            const juce::Rectangle<int> now ((int) (cells.x0 + (c.beat - 1) * cells.width), 8, (int) cells.width, 72);
            const juce::Rectangle<int> before ((int) cells.x0, 8, (int) cells.width, 72);
            bool bright = false, teal = false;
            // Rows 8 to 79 are scanned across one cell's width. A single matching pixel is enough
            // to set each flag.
            for (int y = 8; y < 80; ++y)
                for (int x = 0; x < now.getWidth(); ++x)
                {
                    bright = bright || near (image.getPixelAt (now.getX() + x, y), c.pickUp ? 0xffe7c08a : vn::palette::cream, 10);
                    teal = teal || near (image.getPixelAt (before.getX() + x, y), vn::palette::teal, 10);
                }
            EXPECT_TRUE (bright);
            EXPECT_TRUE (teal);
        }
    }
}

TEST_F (SetPageGallery, ClockModes)
{
    view.setState (playing());
    // Everything in the bar to the right of its first 155 px.
    const auto clock = view.bar.getBounds().withTrimmedLeft (155);
    juce::Image previous;
    for (int mode : { 0, 1, 2 })
    {
        view.bar.setTimeMode (mode);
        const auto image = render (view);
        // The label is lower-cased into the file name, so each mode writes its own PNG.
        write (image, "clock-" + view.bar.getClockLabel().toLowerCase());
        EXPECT_GT (inkIn (image, clock), 50);
        // Each mode is compared only with the one before it: 1 with 0, then 2 with 1.
        if (previous.isValid())
        {
            EXPECT_FALSE (sameArea (image, previous, clock)) << "mode " << mode;
        }
        previous = image;
    }
}

TEST_F (SetPageGallery, SongPanel)
{
    for (bool withTempo : { false, true })
    {
        SCOPED_TRACE (withTempo);
        // With a tempo the panel shows song 1, which has a grid; without one it shows song 0. The
        // third argument is the negation of withTempo.
        vn::SetSongPanel panel (&set, withTempo ? 1 : 0, ! withTempo);
        panel.setSize (300, 366);
        const auto image = render (panel);
        write (image, withTempo ? "panel-tempo" : "panel-no-tempo");

        // A pixel in the panel's left margin must be the dark background.
        EXPECT_TRUE (near (image.getPixelAt (8, 80), vn::palette::dark, 2));
        EXPECT_GT (inkIn (image, { 16, 10, 200, 18 }), 50);     // title
        EXPECT_GT (inkIn (image, { 46, 96, 70, 24 }), 20);      // tempo read-out
        EXPECT_GT (inkIn (image, { 90, 144, 190, 24 }), 50);    // bar 1 text
    }
}

TEST_F (SetPageGallery, EveryFixedTextHasItsGlyphs)
{
    // Both typefaces are dereferenced below, so the ASSERTs stop the test before a null could be
    // used.
    auto regular = vn::Look::getRegularTypeface();
    auto bold = vn::Look::getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    // The fixed strings the page and the panel draw. Repeated characters across entries are only
    // checked again.
    const char* texts[] = {
        "AUTO-NEXT", "PRACTISE \xe2\x96\xb8", "SET", "LEFT", "ENDS", "0123456789:/ %", "GET READY \xc2\xb7 ",
        "PICK-UP PLAYING", "THEN BAR ", "NEXT", "FILE NOT FOUND", "Finding the tempo\xe2\x80\xa6", "No tempo", " BPM",
        "\xe2\x88\x92 +ct", "OFF", "BAR", "BARS", "+ SOUND", "Add songs\xe2\x80\xa6",
        "Build a set: click + or drop audio files here. Then drag the cards into order.",
        "SONG \xc2\xb7", "\xe2\x97\x80", "\xe2\x96\xb6", "\xc2\xbd", "2\xc3\x97", "4/4 3/4 6/8", "1 BAR", "2 BARS",
        "NEXT SONG", "STOP", "SET 2 S", "0 S", "5 S", "10 S", "Keep sound  \xe2\x96\xbe", " (missing)",
        "PRACTISE THIS SONG", "REMOVE", "COUNT-IN", "TEMPO", "BAR 1", "AFTER THE SONG", "PAUSE BEFORE THE NEXT",
        "SOUND", "no tempo yet", "no tempo", "the song starts on the 1", "pick-up: starts on beat ",
        "moved beat beats later earlier",
    };
    for (auto* text : texts)
    {
        const auto s = juce::String::fromUTF8 (text);
        // The string is walked one code point at a time, so a multi-byte UTF-8 sequence is checked
        // as one character.
        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // Characters for which isPathGlyph holds are drawn as paths, so they need no glyph in
            // either font.
            if (vn::isPathGlyph (*p))
                continue;
            // The trace names the text and the code point in hex; "A", for example, shows as U+41.
            SCOPED_TRACE (s + ": U+" + juce::String::toHexString ((int) *p));
            EXPECT_TRUE (vn::test::hasRealGlyph (*regular, *p));
            EXPECT_TRUE (vn::test::hasRealGlyph (*bold, *p));
        }
    }
}
