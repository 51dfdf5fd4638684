#pragma once

#include "TestSupport.h"
#include "controller/MainComponent.h"

/*  A main component as the controller tests build it: no audio device, a
    fresh settings folder, HOME pointed into it, and a plug-in scan with no
    folders (so no scan child runs). */
namespace vn::test
{
inline MainComponent::Options withoutAudio()
{
    MainComponent::Options options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    return options;
}

/** A silent stereo song of the given length at 48 kHz, its start at 0. */
inline std::shared_ptr<Song> makeSilentSong (double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * 48000.0));
    b.clear();
    auto song = makeSong (std::move (b), 48000.0, "/music/song.wav", 48000.0);
    song->songStart = 0.0;
    return song;
}

/** Puts a song and a steady grid (bpm, 4/4, bar 1 at 0 s) into the engine. */
inline void loadSongAndGrid (MainComponent& main, double seconds, double bpm)
{
    main.engine.prepare (48000.0, 512);
    main.engine.transport.setSong (makeSilentSong (seconds));
    if (bpm > 0.0)
        main.engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, 0.0, seconds, 4)));
    main.engine.transport.songStart = 0.0;
}

/** Runs the engine's device callback for about the given time: without
    inputs, or with one input channel at a steady level when one is given. */
inline void runEngine (MainComponent& main, double seconds, float inputLevel = 0.0f)
{
    std::vector<float> in (512, inputLevel), left (512), right (512);
    const float* ins[] = { in.data() };
    float* outs[] = { left.data(), right.data() };
    const int numIns = inputLevel != 0.0f ? 1 : 0;
    for (int done = 0; done < (int) (seconds * 48000.0); done += 512)
        main.engine.audioDeviceIOCallbackWithContext (numIns > 0 ? ins : nullptr, numIns, outs, 2, 512, {});
}

/** Records a take of the given length from the given time with no count-in,
    then pauses and runs a moment longer so the take is complete. */
inline void recordTake (MainComponent& main, double from, double seconds)
{
    auto& transport = main.engine.transport;
    transport.countInOn = false;
    transport.seekTo (from);
    main.pressTakeButton();            // REC
    transport.play();
    runEngine (main, seconds, 0.25f);
    transport.pause();
    runEngine (main, 0.1, 0.25f);
}

/** Lets posted calls run for a while. */
inline void pumpMessages (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Lets posted calls run until done() holds; gives up after 60 s, the
    outer limit of a test that hangs. */
template <typename Condition>
inline bool pumpUntil (Condition done)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return done();
}

struct MainFixture
{
    MainFixture() = default;

    /** The folder the component keeps its files in. */
    juce::File settingsFolder() const { return temp / "settings"; }

    /** Writes a settings file with the given values before the component exists. */
    void writeSettings (std::initializer_list<std::pair<juce::String, juce::String>> values) const
    {
        settingsFolder().createDirectory();
        juce::XmlElement root ("PROPERTIES");
        for (auto& [key, value] : values)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", value);
        }
        root.writeTo (settingsFolder().getChildFile ("Vantrelo.settings"));
    }

    std::unique_ptr<MainComponent> make() const
    {
        return std::make_unique<MainComponent> (settingsFolder(), withoutAudio());
    }

    /** The settings file as the next start would read it. */
    std::unique_ptr<juce::XmlElement> readSettings() const
    {
        return juce::parseXML (settingsFolder().getChildFile ("Vantrelo.settings"));
    }

    TemporaryHome home;
    const TempFolder& temp = home.temp;
};
}
