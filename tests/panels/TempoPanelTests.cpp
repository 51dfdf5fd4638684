/*
 * Tests for TempoPanel over a SongTransport. The fixture passes the panel the transport's address
 * and counts onGridChanged calls. Helpers build silent songs, fixed-tempo grids with
 * BeatGrid::fromTempo, and drifting grids from raw beat times, and they find the nearest beat or
 * bar start. Tests give tap times explicitly and set label text with synchronous notification.
 * They call button handlers directly and run the message loop so the panel's timer can refresh it.
 * They then check the transport's grid and song start, the labels, and control enablement.
 * Rendered images check layout, including the gap between the tempo read-out and its caption.
 */
#include "PanelsTestSupport.h"

#include "panels/TempoPanel.h"

#include <cmath>

namespace vn
{
namespace
{
std::shared_ptr<Song> makeSilentSong (double seconds, double rate = 48000.0, double songStart = 0.0)
{
    // One channel of seconds x rate samples, cleared to silence.
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    b.clear();
    auto song = makeSong (std::move (b), rate, "song.wav", rate);
    // songStart is set after makeSong, so it overrides whatever makeSong set.
    song->songStart = songStart;
    return song;
}

std::shared_ptr<BeatGrid> makeGrid (double bpm, double phase, bool detected)
{
    // Tests below use the detected flag to tell detected grids from grids set by hand. With 100
    // BPM and phase 0.3 the bars fall 2.4 s apart, starting at 0.3.
    auto g = std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, phase, 60.0, 4));
    g->detected = detected;
    return g;
}

/** A detected grid whose tempo rises steadily from `from` to `to` BPM. */
std::shared_ptr<BeatGrid> makeDriftingGrid (double from, double to)
{
    auto g = std::make_shared<BeatGrid>();
    // 120 beats starting at 0.5 s. The gap after beat i is 60 / bpm, where bpm rises linearly from
    // `from` at i = 0 to `to` at i = 119. For 118 to 124 the first gap is 60 / 118 = 0.508 s.
    double t = 0.5;
    for (int i = 0; i < 120; ++i)
    {
        g->beats.push_back (t);
        t += 60.0 / (from + (to - from) * i / 119.0);
    }
    g->detected = true;
    // Called after all beats are added, so the grid's derived values reflect the full list.
    g->updateDerived();
    return g;
}

/** The beat of the grid nearest t and how far it lies from t. */
double distanceToBeat (const BeatGrid& g, double t)
{
    // Rounds the fractional beat position to the nearest whole beat, then measures how far that
    // beat's time lies from t.
    return std::abs (g.getBeatTime ((juce::int64) std::llround (g.getBeatPosition (t))) - t);
}

bool isBarStartAt (const BeatGrid& g, double t)
{
    const auto k = (juce::int64) std::llround (g.getBeatPosition (t));
    // True only when t lies within 1e-6 s of a beat and that beat starts a bar.
    return std::abs (g.getBeatTime (k) - t) < 1e-6 && g.isBarStart (k);
}
}

class TempoPanelTest : public test::WithLook
{
protected:
    TempoPanelTest()
    {
        // transport is declared before panel, so it is built first and outlives the panel that
        // points to it.
        panel = std::make_unique<TempoPanel> (&transport);
        panel->setSize (420, 238);
        panel->onGridChanged = [this] { ++gridChanges; };
    }

    // Dereferences the grid, so it is only valid once a grid exists.
    double tempoAt (double t) const { return transport.getBeatGrid()->getTempoAt (t); }

    SongTransport transport;
    std::unique_ptr<TempoPanel> panel;
    int gridChanges = 0;
};

TEST_F (TempoPanelTest, TapsSetATempoFromTheSecondTap)
{
    transport.songStart = 1.0;
    // One tap gives no interval, so no grid is made. The second tap, 0.5 s later, gives 60 / 0.5 =
    // 120 BPM.
    panel->tap (100.0);
    EXPECT_EQ (transport.getBeatGrid(), nullptr);
    panel->tap (100.5);
    ASSERT_NE (transport.getBeatGrid(), nullptr);
    EXPECT_NEAR (tempoAt (5.0), 120.0, 1e-6);
    EXPECT_TRUE (isBarStartAt (*transport.getBeatGrid(), 1.0)) << "stopped: the 1 on the song start";
    EXPECT_EQ (panel->tempoLabel.getText(), "120");
    EXPECT_EQ (panel->statusLabel.getText(), "set by hand");
    EXPECT_EQ (gridChanges, 1);

    // A pause of more than 2 s starts a new series that changes nothing alone.
    const auto before = transport.getBeatGrid();
    // 2.5 s after the last tap, so a new series starts holding only this tap.
    panel->tap (103.0);
    EXPECT_EQ (panel->getTapTimes().size(), 1u);
    EXPECT_EQ (transport.getBeatGrid(), before);

    // Four slow taps, then eight at 120: only the last eight count.
    for (int i = 1; i <= 3; ++i)
        panel->tap (103.0 + 0.6 * i);
    for (int i = 1; i <= 8; ++i)
        panel->tap (104.8 + 0.5 * i);
    EXPECT_EQ (panel->getTapTimes().size(), 8u);
    EXPECT_NEAR (tempoAt (5.0), 120.0, 1e-6);
}

TEST_F (TempoPanelTest, TappedTempoIsTakenOnlyWithinPlayableLimits)
{
    struct Case { const char* name; double gap; bool taken; double bpm; };
    // 100 ms would be 600 BPM and is refused, while 250 ms gives 240 BPM. The 31.6 expected for
    // 1.9 s is 60 / 1.9 = 31.58 at one decimal.
    const Case cases[] = {
        { "two taps at one clock reading", 0.0,   false, 0.0 },
        { "5 ms apart",                    0.005, false, 0.0 },
        { "100 ms apart",                  0.1,   false, 0.0 },
        { "250 ms apart",                  0.25,  true,  240.0 },
        { "1.9 s apart",                   1.9,   true,  31.6 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongTransport t;
        TempoPanel p (&t);
        int changes = 0;
        p.onGridChanged = [&] { ++changes; };
        p.tap (50.0);
        p.tap (50.0 + c.gap);
        // The taps are kept even when the tempo they give is refused.
        EXPECT_EQ (p.getTapTimes().size(), 2u) << "the taps stay";
        EXPECT_EQ (t.getBeatGrid() != nullptr, c.taken);
        EXPECT_EQ (changes, c.taken ? 1 : 0);
        if (c.taken)
        {
            EXPECT_NEAR (t.getBeatGrid()->getTempoAt (5.0), c.bpm, 1e-6);
        }
    }
}

TEST_F (TempoPanelTest, TappingWhilePlayingPutsABeatAtTheTap)
{
    transport.songStart = 1.0;
    // Playing, at 10.3 s in the song (displayPosition is in samples at 44100). A beat is expected
    // at 10.3, and the bar start at 0.8 = 10.3 - 19 x 0.5, the beat nearest the song start of 1.0.
    transport.playRequested = true;
    transport.publishedSampleRate = 44100.0;
    transport.displayPosition = (juce::int64) (10.3 * 44100.0);
    panel->tap (7.0);
    panel->tap (7.5);
    ASSERT_NE (transport.getBeatGrid(), nullptr);
    EXPECT_LT (distanceToBeat (*transport.getBeatGrid(), 10.3), 1e-4);
    EXPECT_TRUE (isBarStartAt (*transport.getBeatGrid(), 0.8)) << "the 1 on the beat nearest the song start";
}

TEST_F (TempoPanelTest, TypedTempos)
{
    struct Case { const char* typed; bool taken; double bpm; const char* shown; };
    // A comma is taken as a decimal point and a trailing " bpm" is accepted. 29 and 301 are
    // refused, and 120.02 is kept in the grid but shown as 120.
    const Case cases[] = {
        { "96,5",   true,  96.5,   "96.5" },
        { "120.02", true,  120.02, "120" },
        { "29",     false, 0.0,    "--" },
        { "301",    false, 0.0,    "--" },
        { "abc",    false, 0.0,    "--" },
        { "1.2.3",  false, 0.0,    "--" },
        { "300 bpm", true, 300.0,  "300" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        SongTransport t;
        TempoPanel p (&t);
        // Synchronous notification runs the label's change handling before the checks.
        p.tempoLabel.setText (c.typed, juce::sendNotificationSync);
        EXPECT_EQ (t.getBeatGrid() != nullptr, c.taken);
        if (c.taken)
        {
            EXPECT_NEAR (t.getBeatGrid()->getTempoAt (5.0), c.bpm, 1e-6);
        }
        EXPECT_EQ (p.tempoLabel.getText(), c.shown);
    }

    // With a grid the 1 stays at the first bar start at the song start.
    transport.setSong (makeSilentSong (60.0));
    transport.setBeatGrid (makeGrid (100.0, 0.3, true));    // bars at 0.3, 2.7, 5.1 ...
    transport.songStart = 2.0;
    // With the song start at 2.0, the first bar start at or after it is 2.7. The new 120 BPM grid
    // keeps its 1 there and is no longer marked detected.
    panel->tempoLabel.setText ("120", juce::sendNotificationSync);
    EXPECT_NEAR (tempoAt (10.0), 120.0, 1e-6);
    EXPECT_TRUE (isBarStartAt (*transport.getBeatGrid(), 2.7));
    EXPECT_FALSE (transport.getBeatGrid()->detected);

    // A bar start just before the song start (within 0.08 s) is the one.
    transport.setBeatGrid (makeGrid (100.0, 0.3, true));
    // The bar start at 2.7 lies 0.05 s before the start of 2.75, within 0.08 s, so it is taken.
    transport.songStart = 2.75;
    panel->tempoLabel.setText ("90", juce::sendNotificationSync);
    EXPECT_TRUE (isBarStartAt (*transport.getBeatGrid(), 2.7));
}

TEST_F (TempoPanelTest, ATypedTempoShowsWholeInTheTypingBoxAtEverySize)
{
    // The panel in a parent scaled as the window scales the main page (75
    // to 150 % of the default 1.25): the typed text must fit the box's
    // inner width, else the box scrolls and a digit goes out of sight.
    juce::Component parent;
    parent.setSize (500, 300);
    parent.addAndMakeVisible (*panel);
    auto& label = panel->tempoLabel;
    for (double size : { 0.75, 1.0, 1.25, 1.5 })
        for (const char* typed : { "160.", "300.0", "188.8", "120.02", "96,5" })
        {
            SCOPED_TRACE (juce::String (size) + " " + typed);
            // Each window size is multiplied by the default 1.25, giving scales from 0.9375 to
            // 1.875.
            parent.setTransform (juce::AffineTransform::scale ((float) (size * 1.25)));
            label.showEditor();
            auto* editor = label.getCurrentTextEditor();
            ASSERT_NE (editor, nullptr);
            // Clears the editor and inserts at the caret as typing would, so the check sees
            // exactly the typed text.
            editor->setText ({}, false);
            editor->insertTextAtCaret (typed);
            EXPECT_EQ (editor->getText(), typed);
            // Inner width is the editor width minus the left and right border.
            const int inner = editor->getWidth() - editor->getBorder().getLeftAndRight();
            EXPECT_LE (editor->getTextWidth(), inner) << "text needs " << editor->getTextWidth() << " px of " << inner;
            // Passing true discards the typed text, so no tempo is set between cases.
            label.hideEditor (true);
        }
}

TEST_F (TempoPanelTest, TheTimerLeavesAReadOutThatIsBeingEdited)
{
    juce::Component parent;
    parent.setSize (500, 300);
    parent.addAndMakeVisible (*panel);
    panel->tempoLabel.showEditor();
    ASSERT_TRUE (panel->tempoLabel.isBeingEdited());
    // The text is typed but not committed, so the label is still being edited.
    panel->tempoLabel.getCurrentTextEditor()->setText ("13", false);

    transport.setBeatGrid (makeGrid (120.0, 0.0, true));
    // Lets the panel's timer run while the editor is open; the uncommitted "13" must survive the
    // grid change.
    test::runMessageLoop (450);
    EXPECT_EQ (panel->tempoLabel.getCurrentTextEditor()->getText(), "13");

    panel->tempoLabel.hideEditor (true);
    test::runMessageLoop (250);
    // Once the editor closes, the timer refreshes the read-out to the grid's tempo.
    EXPECT_EQ (panel->tempoLabel.getText(), "120");
}

TEST_F (TempoPanelTest, SongStartMoves)
{
    // Without a song the limit is 600 - 0.1 s.
    transport.songStart = 0.02;
    // 0.02 moved earlier clamps at 0. Later clicks below move by 0.05: 1.25, then 1.3, then 1.35.
    panel->startEarlierButton.onClick();
    EXPECT_EQ (transport.songStart.load(), 0.0);
    panel->setSongStart (1000.0);
    EXPECT_DOUBLE_EQ (transport.songStart.load(), 599.9);
    EXPECT_EQ (gridChanges, 2) << "a song-start change reports too";

    transport.setSong (makeSilentSong (30.0, 48000.0, 1.25));
    // A 30 s song clamps the start to 30 - 0.1 = 29.9. Reset returns it to the song's own start of
    // 1.25, shown rounded to tenths.
    panel->setSongStart (29.97);
    EXPECT_DOUBLE_EQ (transport.songStart.load(), 29.9);
    panel->resetStartButton.onClick();
    EXPECT_DOUBLE_EQ (transport.songStart.load(), 1.25);
    EXPECT_EQ (panel->songStartLabel.getText(), "0:01.3");

    // A grid set by hand moves its 1 with the start; a detected one stays.
    transport.setBeatGrid (makeGrid (120.0, 1.25, false));
    gridChanges = 0;
    // The hand-set grid's 1 follows the start to 1.3 with its tempo kept, and both the grid change
    // and the start change report.
    panel->startLaterButton.onClick();
    EXPECT_DOUBLE_EQ (transport.songStart.load(), 1.3);
    EXPECT_TRUE (isBarStartAt (*transport.getBeatGrid(), 1.3));
    EXPECT_NEAR (tempoAt (5.0), 120.0, 1e-6);
    EXPECT_EQ (gridChanges, 2) << "once for the grid, once for the start";

    const auto detected = makeGrid (120.0, 1.25, true);
    transport.setBeatGrid (detected);
    panel->startLaterButton.onClick();
    // The same detected grid object stays in the transport while the start still moves.
    EXPECT_EQ (transport.getBeatGrid(), detected);
    EXPECT_DOUBLE_EQ (transport.songStart.load(), 1.35);
}

TEST_F (TempoPanelTest, SongStartReadOut)
{
    transport.setSong (makeSilentSong (120.0));
    // Seconds round to tenths with a carry into the minutes: 59.97 reads as 1:00.0.
    const std::pair<double, const char*> cases[] = { { 65.3, "1:05.3" }, { 0.0, "0:00.0" }, { 59.97, "1:00.0" }, { 9.94, "0:09.9" } };
    for (auto [s, text] : cases)
    {
        transport.songStart = s;
        panel->refresh();
        EXPECT_EQ (panel->songStartLabel.getText(), text) << s;
    }
}

TEST_F (TempoPanelTest, StatusTextsAndEnablement)
{
    EXPECT_EQ (panel->statusLabel.getText(), juce::String::fromUTF8 ("no tempo found \xe2\x80\x93 TAP it in or type it"));
    EXPECT_EQ (panel->tempoLabel.getText(), "--");
    // Without a grid, every control that needs a tempo is disabled.
    for (auto* c : { (juce::Component*) &panel->halfButton, (juce::Component*) &panel->doubleButton,
                     (juce::Component*) &panel->barEarlierButton, (juce::Component*) &panel->barLaterButton,
                     (juce::Component*) &panel->timeSignature, (juce::Component*) &panel->detectButton })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (panel->tapButton.isEnabled());
    EXPECT_TRUE (panel->resetStartButton.isEnabled());
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "tempo-no-grid").existsAsFile());

    transport.setSong (makeSilentSong (60.0));
    transport.setBeatGrid (makeGrid (120.0, 0.5, true));
    panel->refresh();
    EXPECT_EQ (panel->statusLabel.getText(), "detected");
    EXPECT_TRUE (panel->halfButton.isEnabled());
    EXPECT_TRUE (panel->detectButton.isEnabled());
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "tempo-detected").existsAsFile());

    // ½, bar 1 later and 3/4 make a grid by hand.
    int redetects = 0;
    panel->onRedetect = [&] { ++redetects; };
    // Half takes 120 to 60, bar-later sets barShift to 1, and index 1 of the time signature gives
    // 3 beats per bar. Each step reports once, making 3 changes.
    panel->halfButton.onClick();
    EXPECT_NEAR (tempoAt (5.0), 60.0, 1e-6);
    panel->barLaterButton.onClick();
    EXPECT_EQ (transport.getBeatGrid()->barShift, 1);
    panel->timeSignature.onChange (1);
    EXPECT_EQ (transport.getBeatGrid()->beatsPerBar, 3);
    EXPECT_EQ (panel->timeSignature.getSelected(), 1);
    EXPECT_EQ (panel->statusLabel.getText(), "set by hand");
    EXPECT_EQ (gridChanges, 3);
    panel->detectButton.onClick();
    EXPECT_EQ (redetects, 1);
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "tempo-hand-set").existsAsFile());

    // A drift from 118 to 124 is reported as a range. The drift from 118 to 121 below still reads
    // as "detected".
    transport.setBeatGrid (makeDriftingGrid (118.0, 124.0));
    panel->refresh();
    EXPECT_EQ (panel->statusLabel.getText(), juce::String::fromUTF8 ("song 118 \xe2\x86\x92 124 \xc2\xb7 follows the band"));
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "tempo-drifting").existsAsFile());

    transport.setBeatGrid (makeDriftingGrid (118.0, 121.0));
    panel->refresh();
    EXPECT_EQ (panel->statusLabel.getText(), "detected");
}

// "BPM here" follows the read-out with a visible gap: the read-out's ink
// (the label drawn alone) ends left of the caption's ink (the panel drawn
// without the label), and the read-out is never squeezed to fit its box.
TEST_F (TempoPanelTest, BpmHereKeepsAGapAfterEveryTempo)
{
    transport.setSong (makeSilentSong (60.0));
    auto& label = panel->tempoLabel;
    // The band runs from x = 16 to the TAP button's left edge, 34 px high from y = 36, and holds
    // both the read-out and its caption.
    const auto band = juce::Rectangle<int> (16, 36, panel->tapButton.getX() - 16, 34);

    // Returns the span of columns in area that hold at least one pixel more than 60 away from the
    // background colour.
    auto inkColumns = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        juce::Range<int> columns;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (test::colourDistance (image.getPixelAt (x, y), background) > 60)
                {
                    // The first ink column starts the range, and later columns widen it.
                    columns = columns.isEmpty() ? juce::Range<int> (x, x + 1) : columns.getUnionWith (x);
                    break;
                }
        return columns;
    };

    const juce::Colour card (0xff26231f);
    for (double bpm : { 30.0, 88.8, 99.9, 118.1, 120.0, 188.8, 200.0, 288.8, 300.0 })
    {
        SCOPED_TRACE (bpm);
        transport.setBeatGrid (makeGrid (bpm, 0.5, true));
        panel->refresh();
        ASSERT_EQ (label.getText(), TempoPanel::formatBpm (bpm));

        // The read-out is drawn alone at its own position on the card colour. The caption is then
        // rendered from the whole panel with the label hidden, so each image holds only one of the
        // two inks.
        juce::Image digits (juce::Image::ARGB, 420, 238, true);
        {
            juce::Graphics g (digits);
            g.fillAll (card);
            g.setOrigin (label.getPosition());
            label.paintEntireComponent (g, false);
        }
        label.setVisible (false);
        const auto caption = test::renderComponent (*panel);
        label.setVisible (true);

        const auto tempoInk = inkColumns (digits, band, card);
        const auto captionInk = inkColumns (caption, band, card);
        ASSERT_FALSE (tempoInk.isEmpty());
        ASSERT_FALSE (captionInk.isEmpty());
        // The caption's first ink column must lie at least 4 px after the read-out's last one.
        EXPECT_GE (captionInk.getStart() - tempoInk.getEnd(), 4) << "tempo ends at " << tempoInk.getEnd()
                                                                  << ", BPM here starts at " << captionInk.getStart();
        if (bpm == 118.1)
            EXPECT_TRUE (test::writeTestPng (test::renderComponent (*panel), "png", "tempo-118.1").existsAsFile());
    }

    const auto font = label.getFont();
    // Every tenth from 30.0 to 300.0 must fit the label's width in the label's font.
    for (int tenths = 300; tenths <= 3000; ++tenths)
    {
        const auto text = TempoPanel::formatBpm (tenths / 10.0);
        ASSERT_LE (font.getStringWidthFloat (text), (float) label.getWidth()) << text << " would be squeezed";
    }
}

TEST_F (TempoPanelTest, FormatBpm)
{
    // Values round to tenths and a trailing .0 is dropped: 120.04 gives "120" and 99.96 gives
    // "100".
    const std::pair<double, const char*> cases[] = { { 120.0, "120" }, { 120.04, "120" }, { 96.5, "96.5" }, { 99.96, "100" }, { 99.9, "99.9" } };
    for (auto [x, text] : cases)
        EXPECT_EQ (TempoPanel::formatBpm (x), text) << x;
}
}
