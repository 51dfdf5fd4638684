// Starting a take export: the longest time the message thread is held from
// MainComponent::exportTake until the render runs on the export thread, for
// a 10-minute take of a 10-minute song exported with the playback through
// the built-in amp (no VST3, whose creation JUCE needs on the message
// thread). The call itself and every turn of the message loop in the 1.5 s
// after it are timed; each round builds its own component, whose
// destruction stops the export. Prints the median and the worst of the
// rounds.
#include "controller/MainComponent.h"
#include "plugins/PluginCatalog.h"
#include "song/BeatAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::AudioBuffer<float> noise (int channels, int samples, juce::Random& random)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    return b;
}

/** A take as long as the song, every chunk recorded. */
std::unique_ptr<vn::TakeBuffer> fullTake (const juce::AudioBuffer<float>& audio)
{
    auto take = vn::createTakeBuffer (audio.getNumSamples(), audio.getNumChannels());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        take->audio.copyFrom (ch, 0, audio, ch, 0, audio.getNumSamples());
    for (int i = 0; i < take->chunkCount; ++i)
        take->chunkWritten[(size_t) i].store (true);
    return take;
}
}

/** Keeps the component's log lines out of the figures. */
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const int rounds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 5;
    constexpr double rate = 48000.0, minutes = 10.0;
    const int samples = (int) (minutes * 60.0 * rate);

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vn-bench-takeexport", {}, false);
    temp.createDirectory();

    juce::Random random (7);
    const auto songAudio = noise (2, samples, random);
    const auto takeAudio = noise (2, samples, random);

    vn::MainComponentOptions options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    options.takeExportWaitMs = 0;   // the destruction stops the export

    auto* mm = juce::MessageManager::getInstance();
    std::vector<double> calls, stalls;
    for (int round = 0; round < rounds; ++round)
    {
        vn::MainComponent main (temp.getChildFile ("settings"), options);
        main.engine.prepare (rate, 512);
        main.engine.transport.setSong (vn::makeSong (songAudio, rate, "/music/long.wav", rate));
        main.engine.recorder.restoreTake (fullTake (takeAudio), vn::TakeRecorder::playTake);
        const auto amp = vn::PluginCatalog::getBuiltInDescription().front();
        main.engine.chain.setSlotPlugin (0, vn::PluginCatalog::createBuiltInPlugin (amp), amp, {});
        mm->runDispatchLoopUntil (20);

        const double start = nowMs();
        main.exportTake (vn::takeExportTakeWithPlayback, temp.getChildFile ("long - Take + Playback.wav"), false);
        const double call = nowMs() - start;
        double stall = call;
        while (nowMs() - start < 1500.0)
        {
            const double turn = nowMs();
            mm->runDispatchLoopUntil (1);
            stall = std::max (stall, nowMs() - turn - 1.0);
        }
        if (! main.takes.exporting)
            std::printf ("round %d: the export was not running\n", round + 1);
        calls.push_back (call);
        stalls.push_back (stall);
        std::printf ("round %d: exportTake %.1f ms, longest stall %.1f ms\n", round + 1, call, stall);
    }

    std::printf ("exportTake call (median): %.1f ms\n", vn::median (calls));
    std::printf ("longest message-thread stall (median): %.1f ms\n", vn::median (stalls));
    std::printf ("longest message-thread stall (worst): %.1f ms\n", *std::max_element (stalls.begin(), stalls.end()));
    temp.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
