// The step from one set song to the next, in the main component as it runs:
// three five-minute songs made here (FLAC, mp3, FLAC; 44.1 kHz) in a set with
// no pause, the engine at 48 kHz with its callback driven from a thread of
// its own at four times real time, the message loop with the real 33 ms
// timer. Each song is moved to 3 s before its end once it plays (and, with
// preloading, once the next song is decoded, as a five-minute song allows).
// Figures, with preloading and, as the peer, without:
//  - the time from the end of a song (the audio thread's song-end count) to
//    the play command of the next (its play request), into mp3 and into FLAC;
//  - the longest gap between two timer ticks.
// Goals: with preloading the next song plays within 2 ticks (66 ms) of the
// end for both formats; no tick is late by more than 33 ms (gap < 66 ms).
#include "controller/MainComponent.h"

#include "../tests/song/FFmpegEncoder.h"
#include "../tests/song/SynthSongs.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::AudioBuffer<float> music (double seconds, double rate, unsigned seed)
{
    vn::test::SynthSong s;
    s.bpm = 118.0;
    s.seconds = seconds;
    s.sampleRate = rate;
    s.seed = seed;
    s.bass = s.chords = s.hats = true;
    auto made = vn::test::synthesise (s).samples;
    juce::AudioBuffer<float> out (2, made.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, 0, made, juce::jmin (ch, made.getNumChannels() - 1), 0, made.getNumSamples());
    return out;
}

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::FlacAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool pumpUntil (const std::function<bool()>& done, double seconds)
{
    const double end = nowMs() + seconds * 1000.0;
    while (! done())
    {
        if (nowMs() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

/** Runs the engine's callback on its own thread, faster than real time, and
    times each song end and the play request that follows it. */
struct AudioDriver
{
    explicit AudioDriver (vn::AudioEngine& e) : engine (e)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioDriver()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        const auto period = std::chrono::microseconds ((int) (512.0 / 48000.0 * 1.0e6 / 4.0));
        int ends = engine.transport.songEndCount.load();
        double endAt = -1.0;
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});

            const int e = engine.transport.songEndCount.load();
            if (e != ends)
            {
                ends = e;
                endAt = nowMs();
            }
            else if (endAt >= 0.0 && engine.transport.playRequested.load())
            {
                const int i = transitions.load();
                if (i < 2)
                    delays[i] = nowMs() - endAt;
                transitions = i + 1;
                endAt = -1.0;
            }

            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    vn::AudioEngine& engine;
    std::thread thread;
    std::atomic<bool> stop { false };
    std::atomic<int> transitions { 0 };
    double delays[2] { -1.0, -1.0 };
};

struct Result
{
    double intoMp3 = -1.0, intoFlac = -1.0, longestTickGap = 0.0;
    bool finished = false;
};

Result runSet (const juce::File& folder, const std::array<juce::File, 3>& songs, bool preload)
{
    vn::MainComponentOptions options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    vn::MainComponent main (folder.getChildFile (preload ? "settings-preload" : "settings-plain"), options);
    main.engine.prepare (48000.0, 512);

    // Ticks are told apart by the set's clock: the calls of one tick come
    // within a few milliseconds of each other.
    double lastTick = -1.0, longestGap = 0.0;
    bool measuring = false;
    main.setClock = [&]
    {
        const double t = nowMs();
        if (lastTick >= 0.0 && t - lastTick > 5.0 && measuring)
            longestGap = juce::jmax (longestGap, t - lastTick);
        if (lastTick < 0.0 || t - lastTick > 5.0)
            lastTick = t;
        return t;
    };

    vn::SetList set;
    set.name = "Bench";
    set.pause = 0;
    for (auto& file : songs)
    {
        vn::SetEntry e;
        e.state.file = file.getFullPathName();
        e.state.songStart = 0.0;
        e.state.countInOn = false;
        e.state.grid = std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (118.0, 0.0, 300.0, 4));
        e.length = 300.0;
        set.songs.push_back (e);
    }
    main.setList = set;
    main.autoNext = true;

    // The peer: the preload never starts, as if it did not exist.
    if (! preload)
        main.preloadRunning = true;

    Result result;
    {
        AudioDriver driver (main.engine);
        main.startSetSong (0, true, 0.0, false);

        for (int index = 0; index < 3; ++index)
        {
            const bool playing = pumpUntil ([&]
            {
                return main.setCurrent == index && main.setPending < 0 && main.isSetSongLoaded (index)
                       && main.engine.transport.playRequested.load();
            }, 120.0);
            if (! playing)
            {
                std::printf ("song %d did not start\n", index + 1);
                return result;
            }
            measuring = true;

            if (preload && index < 2)
                pumpUntil ([&] { return ! main.preloadRunning && main.preloadedPath == songs[(size_t) index + 1].getFullPathName(); }, 60.0);
            else
                pumpUntil ([] { return false; }, 0.5);

            const double length = main.engine.transport.getSong()->getLengthSeconds();
            main.engine.transport.postCommand (vn::TransportCommand::seekTo, length - 3.0);
        }

        result.finished = pumpUntil ([&] { return driver.transitions.load() >= 2 && ! main.setPlaying; }, 60.0)
                          || driver.transitions.load() >= 2;
        measuring = false;
        result.intoMp3 = driver.delays[0];
        result.intoFlac = driver.delays[1];
    }
    result.longestTickGap = longestGap;
    main.setClock = nullptr;
    return result;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("vn-bench-set");
    folder.createDirectory();

    const std::array<juce::File, 3> songs { folder.getChildFile ("one.flac"), folder.getChildFile ("two.mp3"),
                                            folder.getChildFile ("three.flac") };
    juce::String why;
    if (! writeFlac (songs[0], music (300.0, 44100.0, 1), 44100.0)
        || ! vn::test::encodeWithFFmpeg (music (300.0, 44100.0, 2), 44100, songs[1], vn::test::mp3Encoding, why)
        || ! writeFlac (songs[2], music (300.0, 44100.0, 3), 44100.0))
    {
        std::printf ("could not write the songs: %s\n", why.toRawUTF8());
        folder.deleteRecursively();
        return 1;
    }

    const auto with = runSet (folder, songs, true);
    const auto without = runSet (folder, songs, false);

    const auto line = [] (const char* name, double a, double b)
    {
        std::printf ("%s: %.1f ms with preloading, %.1f ms without (ratio %.3f)\n", name, a, b, b > 0.0 ? a / b : 0.0);
    };
    line ("song end to next play, into mp3", with.intoMp3, without.intoMp3);
    line ("song end to next play, into FLAC", with.intoFlac, without.intoFlac);
    line ("longest gap between timer ticks", with.longestTickGap, without.longestTickGap);
    std::printf ("goal (with preloading): next play within 66 ms: %s; no tick gap above 66 ms: %s\n",
                 with.intoMp3 >= 0.0 && with.intoMp3 <= 66.0 && with.intoFlac >= 0.0 && with.intoFlac <= 66.0 ? "met" : "missed",
                 with.longestTickGap <= 66.0 ? "met" : "missed");

    folder.deleteRecursively();
    return 0;
}
