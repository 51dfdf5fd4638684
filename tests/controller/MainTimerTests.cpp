#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace vn;
using vn::test::MainFixture;

namespace
{
const juce::String playSign = juce::String::fromUTF8 ("\xe2\x96\xb6");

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
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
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
