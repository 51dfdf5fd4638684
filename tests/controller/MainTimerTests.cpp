#include "ControllerTestSupport.h"
#include "SongTestSupport.h"
#include "SteadySongs.h"
#include "song/BeatAnalysis.h"
#include "song/SynthSongs.h"

#include <gtest/gtest.h>

using namespace vn;
using vn::test::MainFixture;

namespace
{
const juce::String playSign = juce::String::fromUTF8 ("\xe2\x96\xb6");
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

/** A synthesised song at the engine's rate and the grid the beat analysis
    finds in it. */
std::pair<std::shared_ptr<Song>, std::shared_ptr<BeatGrid>> analysedSong (const test::Synthesised& synth)
{
    auto song = makeSong (synth.samples, 48000.0, "/music/song.wav", 48000.0);
    auto grid = std::make_shared<BeatGrid> (analyseBeats (song->samples, song->sampleRate, 4, nullptr).grid);
    return { std::move (song), std::move (grid) };
}

/** Plays the song through from its start, a timer tick every 33 ms of
    audio, and returns the chip's texts in the order they appeared (each
    run of equal texts once). */
juce::StringArray chipTextsWhilePlaying (MainComponent& m)
{
    auto& transport = m.engine.transport;
    transport.countInOn = false;
    transport.seekTo (0.0);
    transport.play();
    juce::StringArray shown;
    const double length = transport.getSong()->getLengthSeconds();
    while (transport.getPositionSeconds() < length - 0.1 && transport.playRequested.load())
    {
        test::runEngine (m, 0.033);
        m.timerCallback();
        if (shown.isEmpty() || shown[shown.size() - 1] != m.tempoChip.getButtonText())
            shown.add (m.tempoChip.getButtonText());
    }
    transport.stop();
    return shown;
}

struct LogCapture : juce::Logger
{
    LogCapture()  { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};
}

TEST (MainTimer, PressingPlayBringsBackFollowing)
{
    MainFixture f;
    auto main = f.make();
    test::loadSongAndGrid (*main, 60.0, 120.0);

    main->waveform.setFollowPlayhead (false);
    main->timerCallback();
    EXPECT_FALSE (main->waveform.isFollowingPlayhead());

    main->playButton.onClick();
    main->timerCallback();
    EXPECT_TRUE (main->waveform.isFollowingPlayhead());
    EXPECT_TRUE (main->playButton.getToggleState());

    // Only the press does it, not every tick while playing.
    main->waveform.setFollowPlayhead (false);
    main->timerCallback();
    EXPECT_FALSE (main->waveform.isFollowingPlayhead());
}

TEST (MainTimer, StartHintShowsWhereACountInWouldLead)
{
    MainFixture f;
    auto main = f.make();
    auto& transport = main->engine.transport;
    test::loadSongAndGrid (*main, 60.0, 120.0);
    transport.countInOn = true;

    struct Case { const char* name; double position; bool loopThere; bool countIn; juce::String hint; };
    const Case cases[] = {
        { "30 s in, count-in on",   30.0, false, true,  playSign + " BAR 16" },
        { "at the loop start",      30.0, true,  true,  {} },
        { "at the song start",      0.02, false, true,  {} },
        { "count-in off",           30.0, false, false, {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        transport.countInOn = c.countIn;
        transport.loop = c.loopThere;
        transport.loopStart = 30.0;
        transport.loopEnd = 40.0;
        transport.seekTo (c.position);
        test::runEngine (*main, 0.02);
        main->timerCallback();
        EXPECT_EQ (main->waveform.getStartHintText(), c.hint);
        EXPECT_EQ (main->waveform.getStartHintTime() >= 0.0, c.hint.isNotEmpty());
    }
}

TEST (MainTimer, CountInShowsTheBarItLeadsTo)
{
    MainFixture f;
    auto main = f.make();
    auto& transport = main->engine.transport;
    test::loadSongAndGrid (*main, 60.0, 120.0);
    transport.countInOn = true;
    transport.countInBars = 1;

    transport.seekTo (16.0);     // bar 9
    test::runEngine (*main, 0.02);
    transport.play();
    test::runEngine (*main, 0.3);
    ASSERT_TRUE (transport.inLeadIn.load());
    main->timerCallback();
    EXPECT_EQ (main->waveform.getCountInText(), "THEN BAR 9");

    // Without a grid a count-in is a silent pre-roll with no text.
    transport.stop();
    transport.setBeatGrid (nullptr);
    transport.preRoll = 2.0f;
    test::runEngine (*main, 0.02);
    transport.play();
    test::runEngine (*main, 0.3);
    main->timerCallback();
    EXPECT_EQ (main->waveform.getCountInText(), "");
}

TEST (MainTimer, MetersFallAtMostTwoHundredMillisecondsWorthAfterAStall)
{
    MainFixture f;
    auto main = f.make();

    main->engine.inputPeak = 1.0f;
    main->timerCallback();
    ASSERT_NEAR (main->inputMeter.getLevelDb(), 0.0f, 0.01f);

    main->lastTickTime = juce::Time::getMillisecondCounterHiRes() - 2000.0;
    main->timerCallback();
    EXPECT_GE (main->inputMeter.getLevelDb(), -4.8f - 0.01f);
    EXPECT_LT (main->inputMeter.getLevelDb(), -4.0f);
    EXPECT_EQ (main->engine.inputPeak.load(), 0.0f);   // each peak is read once

    // A clock that steps back counts as no time at all.
    main->lastTickTime = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    const float before = main->inputMeter.getLevelDb();
    main->timerCallback();
    EXPECT_FLOAT_EQ (main->inputMeter.getLevelDb(), before);
}

TEST (MainTimer, PluginsWithInvalidAudioAreResetAndLoggedOncePerTick)
{
    MainFixture f;
    auto main = f.make();
    auto& chain = main->engine.chain;
    const auto amp = PluginCatalog::getBuiltInDescription().front();
    for (int slot : { 0, 2 })
        chain.setSlotPlugin (slot, PluginCatalog::createBuiltInPlugin (amp), amp, {});

    LogCapture log;
    chain.slots[0].invalidAudio = true;
    chain.slots[2].invalidAudio = true;
    main->timerCallback();
    EXPECT_EQ (log.lines.size(), 1);
    EXPECT_EQ (log.lines[0], "Vantrelo: plugin returned invalid audio (NaN/Inf) and was reset");
    EXPECT_EQ (chain.slots[0].resetCount, 1);
    EXPECT_EQ (chain.slots[2].resetCount, 1);
    EXPECT_FALSE (chain.slots[0].invalidAudio.load());

    main->timerCallback();
    EXPECT_EQ (log.lines.size(), 1);

    chain.slots[2].invalidAudio = true;
    main->timerCallback();
    EXPECT_EQ (log.lines.size(), 2);
}

TEST (MainTimer, ReadoutAndControlsFollowTheTransport)
{
    MainFixture f;
    auto main = f.make();
    main->timerCallback();
    EXPECT_EQ (main->tempoChip.getButtonText(), "TEMPO");
    EXPECT_FALSE (main->playButton.isEnabled());

    test::loadSongAndGrid (*main, 60.0, 120.0);
    main->engine.transport.seekTo (30.0);
    test::runEngine (*main, 0.02);
    main->timerCallback();
    EXPECT_EQ (main->readoutText, "16.1|0:30|1:00");
    EXPECT_EQ (main->tempoChip.getButtonText(), juce::String::fromUTF8 ("120 BPM \xc2\xb7 4/4"));
    EXPECT_TRUE (main->playButton.isEnabled());
    EXPECT_TRUE (main->clickButton.isEnabled());
}

TEST (MainTimer, TempoChipTexts)
{
    struct Case { const char* name; double bpm; int beatsPerBar; bool song, analysing; juce::String text; };
    const Case cases[] = {
        { "no song",             0.0,   4, false, false, "TEMPO" },
        { "a song, no grid",     0.0,   4, true,  false, "NO TEMPO" },
        { "analysing",           0.0,   4, true,  true,  "ANALYSING" + juce::String::fromUTF8 ("\xe2\x80\xa6") },
        { "92.5 in 6/8",         92.5,  6, true,  false, "92 BPM" + dot + "6/8" },   // halves to even
        { "100 in 3/4",          100.0, 3, true,  false, "100 BPM" + dot + "3/4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainFixture f;
        auto main = f.make();
        auto& m = *main;
        if (c.song)
            test::loadSongAndGrid (m, 60.0, 0.0);
        if (c.bpm > 0.0)
            m.engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (c.bpm, 0.0, 60.0,
                                                                                             c.beatsPerBar)));
        m.songAnalysing = c.analysing;
        m.timerCallback();
        EXPECT_EQ (m.tempoChip.getButtonText(), c.text);
    }
}

TEST (MainTimer, TempoChipKeepsOneNumberAlongASteadyGrid)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    test::loadSongAndGrid (m, 60.0, 0.0);
    m.engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (92.5, 0.0, 60.0, 6)));

    juce::StringArray shown;
    for (double t = 0.0; t < 60.0; t += 0.25)
    {
        m.engine.transport.seekTo (t);
        test::runEngine (m, 0.011);
        m.updateControls();
        shown.addIfNotAlreadyThere (m.tempoChip.getButtonText());
    }
    EXPECT_EQ (shown.joinIntoString (" | "), juce::String::fromUTF8 ("92 BPM \xc2\xb7 6/8"));
}

TEST (MainTimer, TempoChipShowsOnlyATempoTheMusicUnderThePositionHas)
{
    // Grids written section by section: a steady section (from == to) must
    // read its own tempo all along, a slowing or quickening one a number
    // between the tempo it leaves and the one it reaches. Beat times wander
    // by up to 5 ms where asked, as detected beats on 10 ms frames do.
    struct Section { int intervals; double from, to; };
    struct Case { const char* name; std::vector<Section> sections; double wanderMs = 0.0; };
    const Case cases[] = {
        { "steady 120",                         { { 120, 120.0, 120.0 } } },
        { "steady 92.5 on 10 ms frames",        { { 100, 92.5, 92.5 } }, 5.0 },
        { "120, the last 8 beats slowing to 60", { { 64, 120.0, 120.0 }, { 8, 120.0, 60.0 } } },
        { "an intro of 4 beats at 90, then 120", { { 4, 90.0, 90.0 }, { 64, 120.0, 120.0 } } },
        { "120, slowing over the last 2 bars",   { { 64, 120.0, 120.0 }, { 8, 120.0, 96.0 } } },
        { "under 32 beats: 100, then 130",       { { 12, 100.0, 100.0 }, { 12, 130.0, 130.0 } } },
        { "4 beats at 90, 120, slowing on 10 ms frames", { { 4, 90.0, 90.0 }, { 56, 120.0, 120.0 }, { 8, 120.0, 70.0 } }, 5.0 },
        { "120, 123 from beat 40",              { { 40, 120.0, 120.0 }, { 40, 123.0, 123.0 } } },
        { "120, 8 bars at 124, 120",            { { 40, 120.0, 120.0 }, { 32, 124.0, 124.0 }, { 40, 120.0, 120.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each interval's tempo and the numbers allowed in it.
        struct Interval { double bpm, lowest, highest; };
        std::vector<Interval> intervals;
        for (const auto& s : c.sections)
            for (int j = 0; j < s.intervals; ++j)
            {
                const double bpm = s.from == s.to ? s.from : s.from + (s.to - s.from) * (j + 1) / s.intervals;
                intervals.push_back ({ bpm, std::min (s.from, s.to), std::max (s.from, s.to) });
            }
        auto grid = std::make_shared<BeatGrid>();
        grid->beats.push_back (0.0);
        for (const auto& i : intervals)
            grid->beats.push_back (grid->beats.back() + 60.0 / i.bpm);
        std::vector<double> exact = grid->beats;
        for (size_t i = 0; i < grid->beats.size(); ++i)
            grid->beats[i] += c.wanderMs / 1000.0 * std::sin ((double) i * 2.1);
        grid->updateDerived();

        MainFixture f;
        auto main = f.make();
        auto& m = *main;
        test::loadSongAndGrid (m, exact.back() + 1.0, 0.0);
        m.engine.transport.setBeatGrid (grid);

        juce::String wrong;
        for (size_t i = 0; i < intervals.size(); ++i)
        {
            m.engine.transport.seekTo ((exact[i] + exact[i + 1]) / 2.0);
            test::runEngine (m, 0.002);
            m.updateControls();
            const int shown = m.tempoChip.getButtonText().getIntValue();
            const auto& want = intervals[i];
            if (shown < std::floor (want.lowest) || shown > std::ceil (want.highest))
                wrong << shown << " at beat " << (int) i << " (" << want.bpm << "); ";
        }
        EXPECT_TRUE (wrong.isEmpty()) << wrong;
    }
}

TEST (MainTimer, TempoChipHoldsOneNumberWhileADetectedSteadySongPlays)
{
    // The analysis places beats on its frames, about 10 ms apart, so the
    // tempo over eight beats of a steady 92.5 BPM click track moves by a
    // few tenths around 92.5 while it plays.
    test::DrumPattern clicks;
    clicks.bpm = 92.5;
    clicks.seconds = 60.0;
    clicks.drums = false;
    clicks.sampleRate = 48000.0;
    auto [song, grid] = analysedSong (test::synthesise (clicks));
    ASSERT_TRUE (grid->hasTempo());
    ASSERT_GT (grid->maxBpm - grid->minBpm, 0.1);

    MainFixture f;
    auto main = f.make();
    main->engine.prepare (48000.0, 512);
    main->setLoadedSong (song, grid);
    const auto shown = chipTextsWhilePlaying (*main);
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString (" | ");
    EXPECT_TRUE (shown[0] == "92 BPM" + dot + "4/4" || shown[0] == "93 BPM" + dot + "4/4") << shown[0];
}

TEST (MainTimer, TempoChipFollowsASongThatSpeedsUp)
{
    // Clicks and kicks from 92 to 97 BPM over a minute: the chip climbs
    // through the numbers and never steps back.
    test::SynthSong rising;
    rising.bpm = 92.0;
    rising.driftBpm = 5.0;
    rising.seconds = 60.0;
    rising.sampleRate = 48000.0;
    auto [song, grid] = analysedSong (test::synthesise (rising));
    ASSERT_TRUE (grid->hasTempo());

    MainFixture f;
    auto main = f.make();
    main->engine.prepare (48000.0, 512);
    main->setLoadedSong (song, grid);
    const auto shown = chipTextsWhilePlaying (*main);
    ASSERT_GE (shown.size(), 4) << shown.joinIntoString (" | ");
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_GT (shown[i].getIntValue(), shown[i - 1].getIntValue()) << shown.joinIntoString (" | ");
    EXPECT_LE (shown[0].getIntValue(), 93);
    EXPECT_GE (shown[shown.size() - 1].getIntValue(), 96);
}

TEST (MainTimer, TempoChipReadsAfreshOnANewGridOrSong)
{
    // A chip holding 93 for a grid at 93.2 BPM: an edit to 92.5 BPM or a
    // new song at 92.5 BPM reads 92 (halves to even), as any fresh grid.
    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    auto& transport = m.engine.transport;
    test::loadSongAndGrid (m, 60.0, 93.2);
    transport.seekTo (30.0);
    test::runEngine (m, 0.02);

    struct Step { const char* name; std::function<void()> change; juce::String text; };
    const auto gridAt = [] (double bpm) { return std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, 0.0, 60.0, 4)); };
    const Step steps[] = {
        { "a grid at 93.2",             [] {},                                                     "93 BPM" + dot + "4/4" },
        { "the tempo panel sets 92.5",  [&] { transport.setBeatGrid (gridAt (92.5)); },            "92 BPM" + dot + "4/4" },
        { "back to 93.2",               [&] { transport.setBeatGrid (gridAt (93.2)); },            "93 BPM" + dot + "4/4" },
        { "a new song at 92.5",         [&] { m.setLoadedSong (test::makeSilentSong (60.0), gridAt (92.5)); }, "92 BPM" + dot + "4/4" },
        { "double tempo",               [&] { transport.setBeatGrid (std::make_shared<BeatGrid> (transport.getBeatGrid()->withDoubleTempo())); }, "185 BPM" + dot + "4/4" },
        { "half tempo",                 [&] { transport.setBeatGrid (std::make_shared<BeatGrid> (transport.getBeatGrid()->withHalfTempo())); },   "92 BPM" + dot + "4/4" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        m.updateControls();
        EXPECT_EQ (m.tempoChip.getButtonText(), step.text);
    }
}

//==============================================================================
namespace
{
/** Songs written as WAV at 44.1 kHz and loaded by the program itself: decoded,
    resampled to 48 kHz and analysed by the real jobs. Written once for all
    the tests that play them. */
struct DetectedSongs
{
    static DetectedSongs& get()
    {
        static DetectedSongs songs;
        return songs;
    }

    juce::File write (const juce::String& name, const test::Synthesised& made)
    {
        return test::writeSong (folder.getChildFile (name + ".wav"), made.samples, 44100.0);
    }

    juce::File folder { juce::File::createTempFile ("chip-songs") };

private:
    DetectedSongs() { folder.createDirectory(); }
    ~DetectedSongs() { folder.deleteRecursively(); }
};

/** Loads the file with the program's own load and analysis; false when
    they did not finish or found no tempo. */
bool loadDetected (MainComponent& m, const juce::File& file)
{
    m.loadSong (file.getFullPathName(), std::nullopt);
    return test::waitForSong (m) && m.engine.transport.getBeatGrid() != nullptr;
}

/** The mean tempo of a grid's beats, as one number. */
double meanTempo (const BeatGrid& g)
{
    return 60.0 * (double) (g.beats.size() - 1) / (g.beats.back() - g.beats.front());
}

juce::String chipText (int bpm) { return juce::String (bpm) + " BPM" + dot + "4/4"; }
}

TEST (MainTimer, TempoChipShowsTheMeanOfASteadySongThroughoutAtAnyTempo)
{
    // Click tracks and loosely played drums whose detected beats wander by
    // a few milliseconds (the first beat of a click track at 0 s by 10):
    // the eight-beat tempo moves by up to a BPM, the chip not at all.
    struct Case { juce::String name; double bpm; std::function<test::Synthesised()> make; };
    const Case cases[] = {
        { "clicks 92.5",          92.5,  [] { return test::clickTrack (92.5, 40.0); } },
        { "clicks 128",           128.0, [] { return test::clickTrack (128.0, 40.0); } },
        { "clicks 160",           160.0, [] { return test::clickTrack (160.0, 40.0); } },
        { "clicks 174",           174.0, [] { return test::clickTrack (174.0, 40.0); } },
        { "clicks 200",           200.0, [] { return test::clickTrack (200.0, 40.0); } },
        { "drums 160, +-3 ms",    160.0, [] { return test::looseDrums (160.0, 40.0, 3.0); } },
        { "drums 118.5, +-3 ms",  118.5, [] { return test::looseDrums (118.5, 40.0, 3.0, 11); } },
    };

    test::SongFixture f;
    auto& m = *f.main;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (loadDetected (m, DetectedSongs::get().write (c.name, c.make())));
        const auto& grid = *m.engine.transport.getBeatGrid();
        const double mean = meanTempo (grid);
        ASSERT_NEAR (mean, c.bpm, 0.5);

        const auto shown = chipTextsWhilePlaying (m);
        EXPECT_EQ (shown.joinIntoString (" | "), chipText ((int) std::nearbyint (mean)))
            << "eight-beat tempo " << grid.minBpm << " to " << grid.maxBpm;
    }
}

TEST (MainTimer, TempoChipShowsAChangeOfThreeBpmWithinFourBars)
{
    // Steady songs whose tempo steps: the old number up to each step, the
    // new one at the latest four bars after it, and no number in between.
    struct Case { const char* name; double bpm; std::vector<std::pair<double, double>> jumps; std::vector<int> shown; };
    const Case cases[] = {
        { "120 to 123",                 120.0, { { 20.0, 123.0 } },                  { 120, 123 } },
        { "160 to 156",                 160.0, { { 20.0, 156.0 } },                  { 160, 156 } },
        { "120, 124 for 8 bars, 120",   120.0, { { 16.0, 124.0 }, { 32.0, 120.0 } }, { 120, 124, 120 } },
    };

    test::SongFixture f;
    auto& m = *f.main;
    auto& transport = m.engine.transport;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::SynthSong s;
        s.bpm = c.bpm;
        s.seconds = 48.0;
        s.jumps = c.jumps;
        const auto made = test::synthesise (s);
        ASSERT_TRUE (loadDetected (m, DetectedSongs::get().write (c.name, made)));

        // The true beats where the tempo changes.
        std::vector<double> steps;
        for (size_t i = 2; i < made.beats.size(); ++i)
            if (std::abs ((made.beats[i] - made.beats[i - 1]) - (made.beats[i - 1] - made.beats[i - 2])) > 0.002)
                steps.push_back (made.beats[i - 1]);
        ASSERT_EQ (steps.size(), c.jumps.size());

        // Each number the chip showed, and where it first showed it.
        transport.countInOn = false;
        transport.seekTo (0.0);
        transport.play();
        std::vector<std::pair<int, double>> shown;
        while (transport.getPositionSeconds() < transport.getSong()->getLengthSeconds() - 0.1 && transport.playRequested.load())
        {
            test::runEngine (m, 0.033);
            m.timerCallback();
            const int bpm = m.tempoChip.getButtonText().getIntValue();
            if (shown.empty() || shown.back().first != bpm)
                shown.push_back ({ bpm, transport.getPositionSeconds() });
        }
        transport.stop();

        juce::String trace;
        for (auto& [bpm, at] : shown)
            trace << bpm << " at " << juce::String (at, 2) << " s; ";
        SCOPED_TRACE (trace);
        ASSERT_EQ (shown.size(), c.shown.size());
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ (shown[i].first, c.shown[i]);
        for (size_t i = 1; i < shown.size(); ++i)
        {
            const double beat = 60.0 / c.bpm;
            EXPECT_GT (shown[i].second, steps[i - 1] - beat) << "step " << i << " at " << steps[i - 1] << " s";
            EXPECT_LT (shown[i].second, steps[i - 1] + 16.0 * beat) << "step " << i << " at " << steps[i - 1] << " s";
        }
    }
}

TEST (MainTimer, TempoChipReadsAfreshAfterASeek)
{
    // A song that speeds up from 92 to 97 BPM, played to its end; then
    // seeks back through it: every position shows what a fresh read there
    // shows (the same grid installed anew), whatever was shown before.
    test::SynthSong rising;
    rising.bpm = 92.0;
    rising.driftBpm = 5.0;
    rising.seconds = 60.0;
    test::SongFixture f;
    auto& m = *f.main;
    auto& transport = m.engine.transport;
    ASSERT_TRUE (loadDetected (m, DetectedSongs::get().write ("rising", test::synthesise (rising))));
    const auto played = chipTextsWhilePlaying (m);
    ASSERT_GE (played.size(), 4) << played.joinIntoString (" | ");

    for (double t = 58.0; t >= 0.0; t -= 1.5)
    {
        transport.seekTo (t);
        test::runEngine (m, 0.02);
        m.timerCallback();
        const auto afterSeek = m.tempoChip.getButtonText();
        transport.setBeatGrid (std::make_shared<BeatGrid> (*transport.getBeatGrid()));
        m.timerCallback();
        EXPECT_EQ (afterSeek, m.tempoChip.getButtonText()) << "at " << t << " s";
    }
}
