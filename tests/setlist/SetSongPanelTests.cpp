/*
 * Checks SetSongPanel, the panel of settings for one song in a set, against a fixture set of two
 * songs. open() builds a panel that points at the fixture's set. listen() connects every panel
 * callback to the calls log, and take() empties that log as one comma-joined string, so each check
 * sees only the calls its own action made. The tests cover several things: the selectors read the
 * entry's fields, the tempo and bar-one controls depend on a beat grid, the sound button text, the
 * value each control reports when clicked, and where each control is placed.
 */
#include "setlist/SetSongPanel.h"
#include "SetListTestSupport.h"

namespace
{
struct SetSongPanelTest : public vn::test::SetFixture
{
    // The set pause of 2 gives the first pause button its "SET 2 S" label, and the file on song 2
    // gives that song's title its name.
    SetSongPanelTest()
    {
        set.pause = 2;
        set.songs[1].state.file = "C:\\Music\\Night Drive.mp3";
    }

    // The size is fixed at 300 x 366 because the Layout test expects bounds measured at exactly
    // that size; missing is passed straight to the panel.
    std::unique_ptr<vn::SetSongPanel> open (int index, bool missing = false)
    {
        // The panel keeps a pointer to the fixture's set, so edits to set before a panel is opened
        // or refreshed show up in what it displays.
        auto p = std::make_unique<vn::SetSongPanel> (&set, index, missing);
        p->setSize (300, 366);
        return p;
    }

    // Each callback logs a keyword and its value, with bools logged as 0 or 1.
    void listen (vn::SetSongPanel& p)
    {
        p.onCountInChanged = [this] (int v) { calls.add ("countIn " + juce::String (v)); };
        p.onStopAfterChanged = [this] (bool v) { calls.add ("stop " + juce::String ((int) v)); };
        p.onPauseChanged = [this] (int v) { calls.add ("pause " + juce::String (v)); };
        p.onMoveBarOne = [this] (int v) { calls.add ("bar " + juce::String (v)); };
        p.onTempoScaled = [this] (int v) { calls.add ("tempo " + juce::String (v)); };
        p.onTimeSignature = [this] (int v) { calls.add ("sig " + juce::String (v)); };
        // This logs "sound" only when the component passed in is the panel's own soundButton,
        // which checks what the sound menu is anchored to.
        p.onSoundMenu = [this, &p] (juce::Component& c) { calls.add (&c == &p.soundButton ? "sound" : "sound elsewhere"); };
        p.onPractise = [this] { calls.add ("practise"); };
        p.onRemove = [this] { calls.add ("remove"); };
    }

    juce::String take()
    {
        auto s = calls.joinIntoString (", ");
        calls.clear();
        return s;
    }

    vn::SetList set = setOf ({ 60.0, 90.0 });
    juce::StringArray calls;
};

// This is the suffix that every sound button text ends with: two spaces and then a UTF-8 glyph.
juce::String arrow() { return juce::String::fromUTF8 ("  \xe2\x96\xbe"); }
}

TEST_F (SetSongPanelTest, SelectionsComeFromTheEntry)
{
    // countIn, after and pause are the selected button indices that each selector is expected to
    // show.
    struct Case { const char* name; std::function<void (vn::SetEntry&)> change; int countIn, after, pause; };
    // When count-in is off it selects 0 whatever the bar count is. When it is on, 4 bars selects
    // 2, while 1 bar and 0 bars both select 1. A pause of 0, 5 or 10 selects 1, 2 or 3. A pause of
    // 3, which matches no button, falls back to 0, the set's pause, and so do the defaults.
    const Case cases[] = {
        { "defaults",             [] (auto&) {},                                                    0, 0, 0 },
        { "off with 4 bars",      [] (auto& e) { e.state.countInOn = false; e.state.countInBars = 4; }, 0, 0, 0 },
        { "on with 4 bars",       [] (auto& e) { e.state.countInOn = true; e.state.countInBars = 4; },  2, 0, 0 },
        { "on with 1 bar",        [] (auto& e) { e.state.countInOn = true; e.state.countInBars = 1; },  1, 0, 0 },
        { "on with 0 bars",       [] (auto& e) { e.state.countInOn = true; e.state.countInBars = 0; },  1, 0, 0 },
        { "stop after",           [] (auto& e) { e.stopAfter = true; },                             0, 1, 0 },
        { "pause 0",              [] (auto& e) { e.pauseAfter = 0; },                               0, 0, 1 },
        { "pause 5",              [] (auto& e) { e.pauseAfter = 5; },                               0, 0, 2 },
        { "pause 10",             [] (auto& e) { e.pauseAfter = 10; },                              0, 0, 3 },
        { "pause 3",              [] (auto& e) { e.pauseAfter = 3; },                               0, 0, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The entry is restored after each case so that every case starts from the default entry.
        auto saved = set.songs[0];
        c.change (set.songs[0]);
        auto p = open (0);
        EXPECT_EQ (p->countInSelector.getSelected(), c.countIn);
        EXPECT_EQ (p->afterSongSelector.getSelected(), c.after);
        EXPECT_EQ (p->pauseSelector.getSelected(), c.pause);
        set.songs[0] = saved;
    }

    // Index 1 shows as "SONG 2", and the title takes the file's base name in capitals.
    auto p = open (1);
    EXPECT_EQ (p->pauseSelector.getButton (0)->getButtonText(), "SET 2 S");
    EXPECT_EQ (p->getTitleText(), juce::String::fromUTF8 ("SONG 2 \xc2\xb7 NIGHT DRIVE"));
    // The label is read from set.pause when the panel is built, so a new panel shows the new
    // value.
    set.pause = 15;
    EXPECT_EQ (open (0)->pauseSelector.getButton (0)->getButtonText(), "SET 15 S");
}

TEST_F (SetSongPanelTest, TempoControlsFollowTheGrid)
{
    // The default entry has no grid, so every control that needs tempo stays disabled. Count-in
    // does not depend on the grid.
    auto p = open (0);
    for (auto* c : { (juce::Component*) &p->halfButton, (juce::Component*) &p->doubleButton,
                     (juce::Component*) &p->timeSignatureSelector, (juce::Component*) &p->barBackButton,
                     (juce::Component*) &p->barForwardButton })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_EQ (p->getTempoText(), "no tempo");
    EXPECT_EQ (p->getBarOneText(), "no tempo yet");
    EXPECT_EQ (p->timeSignatureSelector.getSelected(), 0);
    EXPECT_TRUE (p->countInSelector.isEnabled());

    // 120 BPM at speed 0.9 plays at 108; the song starts on beat 2 of a bar
    // of 3, and bar 1 was moved by hand.
    auto& e = set.songs[0];
    e.state.grid = vn::test::steadyGrid (120.0, 60.0, 3);
    e.state.speed = 0.9;
    e.state.songStart = 0.5;
    p = open (0);
    EXPECT_TRUE (p->halfButton.isEnabled());
    EXPECT_TRUE (p->timeSignatureSelector.isEnabled());
    // 120 BPM times a speed of 0.9 gives 108.
    EXPECT_EQ (p->getTempoText(), "108 BPM");
    // At 120 BPM a beat lasts 0.5 s, so a song start of 0.5 s falls on beat 2 of the bar of 3.
    EXPECT_EQ (p->getBarOneText(), "pick-up: starts on beat 2");
    // A bar of 3 selects index 1.
    EXPECT_EQ (p->timeSignatureSelector.getSelected(), 1);

    // Shifting the grid by one beat puts the unset start, taken as 0, on beat 3, and the text
    // notes the shift.
    auto moved = std::make_shared<vn::BeatGrid> (e.state.grid->shiftedBy (1));
    e.state.grid = moved;
    e.state.songStart = -1.0;      // unset: counted from 0
    // refresh() updates the panel that is already open, with no new panel built.
    p->refresh (e);
    EXPECT_EQ (p->getBarOneText(), juce::String::fromUTF8 ("pick-up: starts on beat 3 \xc2\xb7 moved 1 beat later"));

    e.state.grid = vn::test::steadyGrid (120.0, 60.0, 6);
    p->refresh (e);
    // A bar of 6 selects index 2. With no shift and the start still unset, the song begins on the
    // downbeat.
    EXPECT_EQ (p->timeSignatureSelector.getSelected(), 2);
    EXPECT_EQ (p->getBarOneText(), "the song starts on the 1");
}

TEST_F (SetSongPanelTest, SoundButtonText)
{
    struct Case { const char* sound; bool missing; juce::String text; };
    // An empty sound always reads "Keep sound", whether or not it is flagged missing.
    const Case cases[] = {
        { "Crunch", false, "Crunch" + arrow() },
        { "Crunch", true,  "Crunch (missing)" + arrow() },
        { "",       false, "Keep sound" + arrow() },
        { "",       true,  "Keep sound" + arrow() },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + (c.missing ? " missing" : ""));
        set.songs[0].sound = c.sound;
        // Both the constructor and setSound() must produce the same text.
        EXPECT_EQ (open (0, c.missing)->soundButton.getButtonText(), c.text);
        auto p = open (1);
        p->setSound (c.sound, c.missing);
        EXPECT_EQ (p->soundButton.getButtonText(), c.text);
    }
}

TEST_F (SetSongPanelTest, EachControlReportsItsChoice)
{
    // A grid is needed so the tempo and bar controls are enabled and their clicks reach the
    // callbacks.
    set.songs[0].state.grid = vn::test::steadyGrid (120.0, 60.0);
    auto p = open (0);

    struct Case { const char* name; std::function<void()> click; const char* call; };
    // Half reports -1 and double reports +1. Each signature button reports its beats per bar. The
    // first pause button reports -1 for the set's pause, and the others report their seconds.
    const Case cases[] = {
        { "half",          [&] { p->halfButton.triggerClick(); },                          "tempo -1" },
        { "double",        [&] { p->doubleButton.triggerClick(); },                        "tempo 1" },
        { "4/4",           [&] { p->timeSignatureSelector.getButton (0)->triggerClick(); }, "sig 4" },
        { "3/4",           [&] { p->timeSignatureSelector.getButton (1)->triggerClick(); }, "sig 3" },
        { "6/8",           [&] { p->timeSignatureSelector.getButton (2)->triggerClick(); }, "sig 6" },
        { "bar back",      [&] { p->barBackButton.triggerClick(); },                       "bar -1" },
        { "bar forward",   [&] { p->barForwardButton.triggerClick(); },                    "bar 1" },
        { "count-in off",  [&] { p->countInSelector.getButton (0)->triggerClick(); },      "countIn 0" },
        { "2 bars",        [&] { p->countInSelector.getButton (2)->triggerClick(); },      "countIn 2" },
        { "stop",          [&] { p->afterSongSelector.getButton (1)->triggerClick(); },    "stop 1" },
        { "next song",     [&] { p->afterSongSelector.getButton (0)->triggerClick(); },    "stop 0" },
        { "set's pause",   [&] { p->pauseSelector.getButton (0)->triggerClick(); },        "pause -1" },
        { "no pause",      [&] { p->pauseSelector.getButton (1)->triggerClick(); },        "pause 0" },
        { "5 s",           [&] { p->pauseSelector.getButton (2)->triggerClick(); },        "pause 5" },
        { "10 s",          [&] { p->pauseSelector.getButton (3)->triggerClick(); },        "pause 10" },
        { "sound",         [&] { p->soundButton.triggerClick(); },                         "sound" },
        { "practise",      [&] { p->practiseButton.triggerClick(); },                      "practise" },
        { "remove",        [&] { p->removeButton.triggerClick(); },                        "remove" },
    };

    // triggerClick posts; let the message loop deliver it.
    auto run = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    // The wired pass runs first. After that, p is replaced, and because the case lambdas capture p
    // by reference they then click the new panel, whose callbacks are empty. Nothing may be logged
    // and nothing may throw.
    for (bool wired : { true, false })
    {
        if (wired)
            listen (*p);
        else
            p = open (0);   // a fresh panel with every callback empty

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (wired ? "" : ", not wired"));
            c.click();
            // The loop runs for 20 ms so that clicks posted by triggerClick() are delivered before
            // the log is read.
            run();
            EXPECT_EQ (take(), wired ? c.call : "");
        }
    }
}

TEST_F (SetSongPanelTest, Layout)
{
    auto p = open (0);
    struct Case { const char* name; juce::Component& c; juce::Rectangle<int> bounds; };
    // Margins of 16 px on each side leave 268 px in the 300-wide panel. Rows start every 48 px,
    // from 48 to 288. Practise (173) plus an 8 px gap plus remove (87) fill the 268 px. The bottom
    // row, 30 px tall at 324, ends at 354, which is 12 px above the 366 px panel height.
    const Case cases[] = {
        { "count-in",   p->countInSelector,       { 16, 48, 268, 24 } },
        { "half",       p->halfButton,            { 16, 96, 30, 24 } },
        { "double",     p->doubleButton,          { 116, 96, 30, 24 } },
        { "signature",  p->timeSignatureSelector, { 158, 96, 126, 24 } },
        { "bar back",   p->barBackButton,         { 16, 144, 30, 24 } },
        { "bar fwd",    p->barForwardButton,      { 50, 144, 30, 24 } },
        { "after",      p->afterSongSelector,     { 16, 192, 268, 24 } },
        { "pause",      p->pauseSelector,         { 16, 240, 268, 24 } },
        { "sound",      p->soundButton,           { 16, 288, 268, 24 } },
        { "practise",   p->practiseButton,        { 16, 324, 173, 30 } },
        { "remove",     p->removeButton,          { 197, 324, 87, 30 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.c.getBounds(), c.bounds);
        EXPECT_TRUE (c.c.isVisible());
        // Every control must be a direct child of the panel and visible, not only correctly
        // placed.
        EXPECT_EQ (c.c.getParentComponent(), p.get());
    }
    EXPECT_EQ (p->halfButton.getTooltip(), "Half the tempo");
    EXPECT_EQ (p->doubleButton.getTooltip(), "Double the tempo");
}
