/*
 * Tests the song strip, a row of 132 x 72 cards at a 140-pixel stride with an add card after the
 * last song, by calling its mouse handlers and timer directly and reading back what it reports.
 * The fixture wires the strip's callbacks so each one appends a text line to calls. Each test then
 * drives presses, drags and releases and compares the joined sequence returned by take. Geometry
 * queries and scrolling are checked against hand-worked coordinates, the text helpers are checked
 * as static functions, and two tests paint the strip into images to check what is drawn.
 */
#include "setlist/SongStrip.h"
#include "SetListTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/Icons.h"

using vn::test::clickOrDrag;
using vn::test::mouseAt;

namespace
{
// The 852-pixel width holds all four cards of the three-song set (552 pixels) with no scrolling.
// The height of 74 leaves rows below the cards' 72, where getCardAt reports no card.
struct SongStripTest : public vn::test::SetFixture
{
    SongStripTest()
    {
        strip.setSize (852, 74);
        // Each callback formats its arguments into one line, with rectangles given by toString as
        // "x y w h". Expected strings such as "open 2 280 0 132 72" therefore name the card index
        // and its bounds, and seek fractions keep three decimals.
        strip.onPlaySong = [this] (int i) { calls.add ("play " + juce::String (i)); };
        strip.onOpenSong = [this] (int i, juce::Rectangle<int> r) { calls.add ("open " + juce::String (i) + " " + r.toString()); };
        strip.onSoundMenu = [this] (int i, juce::Rectangle<int> r) { calls.add ("sound " + juce::String (i) + " " + r.toString()); };
        strip.onMoveSong = [this] (int from, int to) { calls.add ("move " + juce::String (from) + " " + juce::String (to)); };
        strip.onAddSongs = [this] { calls.add ("add"); };
        strip.onSeek = [this] (int i, double f) { calls.add ("seek " + juce::String (i) + " " + juce::String (f, 3)); };
    }

    // The state carries only the address of s, so s must stay alive while it is shown. The default
    // current of -1 leaves no card current.
    void show (const vn::SetList& s, int current = -1)
    {
        vn::SetViewState state;
        state.set = &s;
        state.current = current;
        strip.setState (state);
    }

    // Returns the calls recorded since the last take, comma-joined, and empties the list, so each
    // expectation sees only its own gesture. An empty string means nothing fired.
    juce::String take()
    {
        auto s = calls.joinIntoString (", ");
        calls.clear();
        return s;
    }

    void press (juce::Point<float> p)                    { strip.mouseDown (mouseAt (strip, p)); }
    // to is the pointer's position and from is the press point, both passed to mouseAt.
    void drag (juce::Point<float> to, juce::Point<float> from) { strip.mouseDrag (mouseAt (strip, to, from)); }
    void release (juce::Point<float> to, juce::Point<float> from) { strip.mouseUp (mouseAt (strip, to, from)); }

    vn::SongStrip strip;
    // Cards 0 to 2 start at x 0, 140 and 280, and the add card, index 3, spans 420 to 552.
    vn::SetList set = setOf ({ 60.0, 90.0, 120.0 });
    juce::StringArray calls;
};
}

TEST_F (SongStripTest, CardUnderAPoint)
{
    show (set);
    // Edges: x 132 still lies in card 0, x 135 lies in the 8-pixel gap, y 71 is inside and y 72 is
    // below. The add card counts as card 3, and anything past 552 is -1.
    struct Case { const char* name; int x, y, card; };
    const Case cases[] = {
        { "first card",       10, 10,  0 },  { "its right edge",  132, 10, 0 },
        { "the gap",         135, 10, -1 },  { "second card",     140, 10, 1 },
        { "third card",      300, 71,  2 },  { "the add card",    430, 10, 3 },
        { "past the end",    565, 10, -1 },  { "left of all",      -5, 10, -1 },
        { "above",            10, -1, -1 },  { "below",            10, 72, -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (strip.getCardAt ({ c.x, c.y }), c.card);
    }

    // With a width of 300 and a scroll of 100, view x 10 is content x 110 (card 0) and view x 45
    // is content x 145 (card 1). Card 1's bounds come back shifted left by the scroll, to 40.
    strip.setSize (300, 74);
    strip.setScroll (100.0f);
    EXPECT_EQ (strip.getCardAt ({ 10, 10 }), 0);
    EXPECT_EQ (strip.getCardAt ({ 45, 10 }), 1);
    EXPECT_EQ (strip.getCardBounds (1), juce::Rectangle<int> (40, 0, 132, 72));
}

TEST_F (SongStripTest, ClicksOnTheCardsParts)
{
    // "A" gives the narrowest chip and the long name gives the widest; song 1 is made current.
    set.songs[0].sound = "A";
    set.songs[1].sound = "A very long sound name";
    show (set, 1);

    // Chip widths follow the text between 36 and 62; the current card's chip
    // sits four pixels higher.
    EXPECT_EQ (strip.getSoundChipBounds (0), juce::Rectangle<int> (132 - 36 - 6, 53, 36, 14));
    EXPECT_EQ (strip.getSoundChipBounds (1), juce::Rectangle<int> (140 + 132 - 62 - 6, 49, 62, 14));
    // Song 2 has no sound, so its chip reads "+ SOUND", and its width falls strictly between the
    // two limits.
    const auto plus = strip.getSoundChipBounds (2);
    EXPECT_GT (plus.getWidth(), 36);
    EXPECT_LT (plus.getWidth(), 62);
    EXPECT_EQ (vn::SongStrip::getSoundChipText (set.songs[2]), "+ SOUND");
    EXPECT_EQ (vn::SongStrip::getSoundChipText (set.songs[1]), "A VERY LONG SOUND NAME");

    struct Case { const char* name; juce::Point<float> at; const char* call; };
    const Case cases[] = {
        { "settings button",          { 395.0f, 10.0f },  "open 2 280 0 132 72" },
        { "settings button's edge",   { 409.0f, 19.0f },  "open 2 280 0 132 72" },
        { "beside it",                { 389.0f, 20.0f },  "" },
        { "sound chip",               { 100.0f, 60.0f },  "sound 0 90 53 36 14" },
        { "current card's chip",      { 220.0f, 55.0f },  "sound 1 204 49 62 14" },
        { "card body",                { 40.0f, 40.0f },   "" },
        { "the gap",                  { 136.0f, 40.0f },  "" },
        { "add card",                 { 450.0f, 40.0f },  "add" },
        { "a drag shorter than 6",    { 400.0f, 10.0f },  "open 2 280 0 132 72" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cases named "a drag" start 5 pixels to the left, under the 6-pixel threshold, so the
        // gesture must still count as a click on the settings button.
        const auto from = juce::String (c.name).startsWith ("a drag") ? c.at - juce::Point<float> (5.0f, 0.0f) : c.at;
        clickOrDrag (strip, from, c.at);
        EXPECT_EQ (take(), c.call);
    }

    // A release on another card than the pressed one is no click.
    press ({ 450.0f, 40.0f });
    // The press is on the add card and the release is on card 2's settings button, so neither
    // card's click fires.
    release ({ 395.0f, 10.0f }, { 450.0f, 40.0f });
    EXPECT_EQ (take(), "");

    // A double click on the settings button never plays; elsewhere it does.
    strip.mouseDoubleClick (mouseAt (strip, { 395.0f, 10.0f }));
    // Card 2's body plays the song. The double click on the settings button and the one on the add
    // card record nothing, not even "add".
    strip.mouseDoubleClick (mouseAt (strip, { 300.0f, 40.0f }));
    strip.mouseDoubleClick (mouseAt (strip, { 450.0f, 40.0f }));
    EXPECT_EQ (take(), "play 2");
}

TEST_F (SongStripTest, DraggingCardsIntoPlace)
{
    show (set);

    // Below six pixels it is still a click; at six the card lifts.
    press ({ 60.0f, 30.0f });
    drag ({ 65.0f, 30.0f }, { 60.0f, 30.0f });
    EXPECT_FALSE (strip.isDragging());
    drag ({ 66.0f, 30.0f }, { 60.0f, 30.0f });
    EXPECT_TRUE (strip.isDragging());
    EXPECT_TRUE (strip.isTimerRunning());
    release ({ 66.0f, 30.0f }, { 60.0f, 30.0f });
    EXPECT_FALSE (strip.isDragging());
    EXPECT_FALSE (strip.isTimerRunning());
    EXPECT_EQ (take(), "");                  // dropped back on its own slot

    // The drop slot is the pressed index plus the offset divided by 140 and rounded, kept within
    // the songs. 0 + round(740 / 140) = 5 ends as 2, 2 + round(-260 / 140) = 0, and 1 + round(-550
    // / 140) = -3 ends as 0.
    clickOrDrag (strip, { 60.0f, 30.0f }, { 800.0f, 30.0f });
    EXPECT_EQ (take(), "move 0 2");
    clickOrDrag (strip, { 300.0f, 30.0f }, { 40.0f, 30.0f });
    EXPECT_EQ (take(), "move 2 0");
    clickOrDrag (strip, { 150.0f, 30.0f }, { -400.0f, 30.0f });
    EXPECT_EQ (take(), "move 1 0");

    // Neither the add card nor the gap can be dragged.
    clickOrDrag (strip, { 450.0f, 30.0f }, { 100.0f, 30.0f });
    // x 135 lies in the gap between cards 0 and 1, so this press finds no card.
    clickOrDrag (strip, { 135.0f, 30.0f }, { 400.0f, 30.0f });
    EXPECT_EQ (take(), "");
    // A refused press must not leave the edge-scroll timer running.
    EXPECT_FALSE (strip.isTimerRunning());
}

TEST_F (SongStripTest, DragScrollsNearTheEdges)
{
    // Seven cards at a stride of 140, less the last gap, give 7 * 140 - 8 = 972, so a 300-wide
    // view scrolls up to 672.
    auto six = setOf ({ 1, 2, 3, 4, 5, 6 });    // content 972 wide
    strip.setSize (300, 74);
    show (six);
    EXPECT_EQ (strip.getMaxScroll(), 672.0f);

    press ({ 60.0f, 30.0f });
    // At x 290 the pointer sits in the right edge zone, so each timerCallback tick moves the
    // scroll by 12. The ticks are called by hand, not waited for.
    drag ({ 290.0f, 30.0f }, { 60.0f, 30.0f });
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.getScroll(), 12.0f);      // 30 pixels into the zone, 0.4 each
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.getScroll(), 24.0f);
    EXPECT_EQ (strip.getDropIndex(), 2);              // (290 - 60 + 24) / 140, rounded

    // At x 10 the pointer is just as deep in the left zone, so one tick takes the scroll back from
    // 24 to 12.
    drag ({ 10.0f, 30.0f }, { 60.0f, 30.0f });
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.getScroll(), 12.0f);
    drag ({ 150.0f, 30.0f }, { 60.0f, 30.0f });       // out of both zones
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.getScroll(), 12.0f);
    // Released at 150 with a scroll of 12, the offset is 150 - 60 + 12 = 102, and 102 / 140 rounds
    // to 1.
    release ({ 150.0f, 30.0f }, { 60.0f, 30.0f });
    EXPECT_EQ (take(), "move 0 1");
    EXPECT_FALSE (strip.isTimerRunning());

    // A tick after the drag ended changes nothing.
    strip.timerCallback();
    EXPECT_FLOAT_EQ (strip.getScroll(), 12.0f);
}

TEST_F (SongStripTest, ScrubbingTheCurrentSong)
{
    show (set, 1);      // the current card spans 140..272; its progress line 144..267, y 60..71
    // A click at either end of the progress line reports one seek each, 0 and 1. Pressing mid-line
    // seeks, and each drag seeks even off the card, clamped to 0 or 1. The release adds no seek
    // and starts no card drag.
    clickOrDrag (strip, { 144.0f, 65.0f }, { 144.0f, 65.0f });
    clickOrDrag (strip, { 267.0f, 71.0f }, { 267.0f, 71.0f });
    press ({ 206.0f, 60.0f });
    drag ({ 500.0f, 10.0f }, { 206.0f, 60.0f });
    drag ({ -50.0f, 10.0f }, { 206.0f, 60.0f });
    release ({ -50.0f, 10.0f }, { 206.0f, 60.0f });
    EXPECT_EQ (take(), "seek 1 0.000, seek 1 1.000, seek 1 0.500, seek 1 1.000, seek 1 0.000");
    EXPECT_FALSE (strip.isDragging());

    // The same place on another card is an ordinary press: it drags the card.
    clickOrDrag (strip, { 20.0f, 65.0f }, { 300.0f, 65.0f });
    EXPECT_EQ (take(), "move 0 2");

    // Just above the line on the current card, too.
    clickOrDrag (strip, { 160.0f, 59.0f }, { 160.0f, 59.0f });
    EXPECT_EQ (take(), "");
}

TEST_F (SongStripTest, Scrolling)
{
    auto six = setOf ({ 1, 2, 3, 4, 5, 6 });
    strip.setSize (300, 74);
    show (six);

    struct Case { float to, expected; };
    // Values below 0 clamp to 0 and values above 672 clamp to 672, including 672.005.
    const Case cases[] = { { -5.0f, 0.0f }, { 100.0f, 100.0f }, { 10000.0f, 672.0f }, { 672.005f, 672.0f } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.to);
        strip.setScroll (c.to);
        EXPECT_FLOAT_EQ (strip.getScroll(), c.expected);
    }

    // The wheel takes the larger of its deltas.
    strip.setScroll (100.0f);
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.1f;
    wheel.deltaY = 0.05f;
    // deltaX 0.1 is the larger delta and lowers the scroll by 22 pixels (220 per unit), so 100
    // becomes 78. deltaY -0.1 then wins and raises it back to 100.
    strip.mouseWheelMove (mouseAt (strip, { 10.0f, 10.0f }), wheel);
    EXPECT_FLOAT_EQ (strip.getScroll(), 78.0f);
    wheel.deltaX = 0.01f;
    wheel.deltaY = -0.1f;
    strip.mouseWheelMove (mouseAt (strip, { 10.0f, 10.0f }), wheel);
    EXPECT_FLOAT_EQ (strip.getScroll(), 100.0f);

    // Shown whole: nothing; right of the view: right edges meet; left: left edges.
    strip.setScroll (0.0f);
    strip.scrollToSong (1);
    EXPECT_FLOAT_EQ (strip.getScroll(), 0.0f);
    // Card 3 spans 420 to 552, and aligning its right edge with the view's gives 552 - 300 = 252.
    strip.scrollToSong (3);
    EXPECT_FLOAT_EQ (strip.getScroll(), 252.0f);
    strip.scrollToSong (0);
    EXPECT_FLOAT_EQ (strip.getScroll(), 0.0f);

    // A shorter set lowers the scroll into its content.
    strip.setScroll (672.0f);
    // The three-song set allows at most 552 - 300 = 252, so 672 is lowered. A state with no set
    // then gives 0.
    show (set);
    EXPECT_FLOAT_EQ (strip.getScroll(), 252.0f);
    vn::SetViewState none;
    strip.setState (none);
    EXPECT_FLOAT_EQ (strip.getScroll(), 0.0f);
}

TEST_F (SongStripTest, InfoAndCountInLines)
{
    // minus is the sign shown for a negative key shift, and dot separates the info fields.
    const auto minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto base = song ("Base", 200.0);
    const vn::PathSet analysing { base.state.file };

    struct Case { const char* name; std::function<void (vn::SetEntry&)> change; bool analysed; juce::String text; bool missing; };
    // At speed 0.8, 120 BPM becomes 96 and 200 seconds become 250, shown as 4:10 and followed by
    // 80%. Pitch and speed within a hair of neutral add no field. A missing file, an empty file or
    // a Windows-style path shows FILE NOT FOUND and sets the flag.
    const Case cases[] = {
        { "missing file",   [] (auto& e) { e.state.file = "/nowhere/Base.wav"; },        false, "FILE NOT FOUND", true },
        { "windows path",   [] (auto& e) { e.state.file = "C:\\Music\\Base.wav"; },      false, "FILE NOT FOUND", true },
        { "no file",        [] (auto& e) { e.state.file = {}; },                         false, "FILE NOT FOUND", true },
        { "analysing",      [] (auto&) {},                                               true,  juce::String::fromUTF8 ("Finding the tempo\xe2\x80\xa6"), false },
        { "no tempo",       [] (auto&) {},                                               false, "No tempo" + dot + "3:20", false },
        { "tempo",          [] (auto& e) { e.state.grid = vn::test::steadyGrid (120.0, 200.0); }, false, "120 BPM" + dot + "3:20", false },
        { "speed",          [] (auto& e) { e.state.grid = vn::test::steadyGrid (120.0, 200.0); e.state.speed = 0.8; },
                                                                                          false, "96 BPM" + dot + "4:10" + dot + "80%", false },
        { "key shift",      [] (auto& e) { e.state.pitch = -2.0; },                      false, "No tempo" + dot + "3:20" + dot + minus + "2", false },
        { "tiny changes",   [] (auto& e) { e.state.pitch = 1e-7; e.state.speed = 1.0000001; }, false, "No tempo" + dot + "3:20", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = base;
        c.change (e);
        // missing starts opposite to the expected value, so the check proves that getInfoText
        // writes the flag in every case.
        bool missing = ! c.missing;
        EXPECT_EQ (vn::SongStrip::getInfoText (e, c.analysed ? analysing : vn::PathSet(), &missing), c.text);
        EXPECT_EQ (missing, c.missing);
    }

    auto e = base;
    // With count-in off the text is OFF whatever countInBars holds; when on, one bar is singular
    // and two are plural.
    EXPECT_EQ (vn::SongStrip::getCountInText (e), "OFF");
    e.state.countInOn = true;
    EXPECT_EQ (vn::SongStrip::getCountInText (e), "1 BAR");
    e.state.countInBars = 2;
    EXPECT_EQ (vn::SongStrip::getCountInText (e), "2 BARS");
    e.state.countInOn = false;
    EXPECT_EQ (vn::SongStrip::getCountInText (e), "OFF");
}

// The add card's "+" and its caption: rows of ink down the card's middle
// must fall into two runs with clear rows between them.
TEST_F (SongStripTest, AddCardPlusClearsItsCaption)
{
    const juce::Colour ground (vn::palette::card);
    vn::SetList empty;
    struct Case { const char* name; const vn::SetList* s; bool hovered; };
    const Case cases[] = { { "empty set", &empty, false }, { "three songs", &set, false }, { "hovered", &set, true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show (*c.s);
        const int n = (int) c.s->songs.size();
        // The add card's index equals the song count, so it is card 0 in the empty set.
        const auto card = strip.getCardBounds (n);
        if (c.hovered)
            strip.mouseMove (mouseAt (strip, card.getCentre().toFloat()));

        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (ground);
            // The image is filled with the card colour first, so any pixel still close to ground
            // counts as no ink.
            strip.paintEntireComponent (g, false);
        }

        // Inside the dashed outline, a band around the card's centre line.
        std::vector<bool> inked;
        // The scan covers rows 5 to 67 and columns within 8 of the card's centre. A row counts as
        // inked when any of its pixels differs from the ground by more than 30.
        for (int y = 5; y < 68; ++y)
        {
            bool any = false;
            for (int x = card.getCentreX() - 8; x <= card.getCentreX() + 8 && ! any; ++x)
                any = vn::test::colourDistance (image.getPixelAt (x, y), ground) > 30;
            inked.push_back (any);
        }
        // runs counts each start of an inked stretch. gapAfterFirst counts clear rows while only
        // one run has begun, so it measures the space between the plus and the caption.
        int runs = 0, gapAfterFirst = 0;
        for (size_t i = 0; i < inked.size(); ++i)
        {
            if (inked[i] && (i == 0 || ! inked[i - 1]))
                ++runs;
            if (runs == 1 && ! inked[i])
                ++gapAfterFirst;
        }
        EXPECT_EQ (runs, 2) << "the plus and the caption touch";
        EXPECT_GE (gapAfterFirst, 2);
        if (c.hovered)
            strip.mouseExit (mouseAt (strip, { -5.0f, -5.0f }));
    }
}

// A set of 60,000 songs (files that need not exist): at every window scale
// and scroll the strip draws only near what can be seen. The add card, the
// card after the last song, lies 8.4 million pixels to the right when the
// strip shows the first songs; drawn there at the scale 1.25, its caption's
// glyphs passed the renderer's range and crashed the program at its first
// paint.
TEST_F (SongStripTest, AHugeSetDrawsOnlyNearWhatCanBeSeen)
{
    vn::SetList huge;
    huge.songs.resize (60000);
    for (size_t i = 0; i < huge.songs.size(); ++i)
        huge.songs[i].state.file = "/nowhere/Song " + juce::String ((int) i + 1) + ".wav";
    // The current song is set to 30000, in the middle of the set.
    show (huge, 30000);

    for (float scale : { 0.75f, 1.0f, 1.25f, 2.0f })
    {
        // 1e9 exceeds the maximum, so setScroll clamps it, and the check after this loop relies on
        // the scroll standing at the maximum.
        for (float scroll : { 0.0f, 4200000.0f, 1.0e9f })
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + ", scroll " + juce::String (scroll));
            strip.setScroll (scroll);
            const auto painted = vn::test::paintBounded (strip, scale);
            // numFarDraws counts the draw calls that paintBounded found far from the visible area,
            // and farDraws describes them.
            EXPECT_EQ (painted.numFarDraws, 0) << painted.farDraws;
            EXPECT_GT (painted.numDraws, 0);
        }

        // At the end the add card is seen, and drawn.
        EXPECT_EQ (strip.getScroll(), strip.getMaxScroll());
        // At the maximum scroll, the add card (index 60000) must be found at its centre and paint
        // more than 50 non-transparent pixels inside its bounds reduced by one.
        EXPECT_EQ (strip.getCardAt (strip.getCardBounds (60000).getCentre()), 60000);
        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        {
            juce::Graphics g (image);
            strip.paintEntireComponent (g, false);
        }
        const auto add = strip.getCardBounds (60000).reduced (1);
        EXPECT_GT (vn::test::countPixelsUnlike (image, add, juce::Colours::transparentBlack, 10), 50);
    }
}
