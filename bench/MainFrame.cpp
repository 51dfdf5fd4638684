// Message-thread cost of the main page per frame: one 33 ms timer tick and
// one full repaint at the default scale 1.25, with a synthesised five-minute
// song and its grid in the transport and the view. Goals: a tick under
// 0.5 ms, a repaint under 8 ms. Runs without an audio device, in a
// temporary settings folder.
#include "controller/MainComponent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    using clock = std::chrono::steady_clock;
    auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vn-bench-main", {}, false);
    {
        vn::MainComponentOptions options;
        options.runsWithAudio = false;
        options.scanSetup.folders = {};
        vn::MainComponent main (folder, options);
        main.stopTimer();

        // Five minutes of a 110 Hz tone with a louder beat every half second.
        const double rate = 48000.0, seconds = 300.0;
        juce::AudioBuffer<float> samples (2, (int) (rate * seconds));
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float beat = std::fmod (t, 0.5) < 0.05 ? 0.8f : 0.3f;
            const float v = beat * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t);
            samples.setSample (0, i, v);
            samples.setSample (1, i, v);
        }
        auto song = vn::makeSong (std::move (samples), rate, "/music/bench.wav", rate);
        auto grid = std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (120.0, 0.0, seconds, 4));
        main.engine.prepare (rate, 512);
        main.engine.transport.setSong (song);
        main.engine.transport.setBeatGrid (grid);
        main.waveform.setSong (song);
        main.waveform.setBeatGrid (grid);
        main.engine.transport.seekTo (95.0);
        main.engine.transport.countInOn = false;
        main.engine.transport.play();      // the play head moves: texts change every tick

        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        main.engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});

        std::vector<double> ticks;
        for (int i = 0; i < 600; ++i)
        {
            for (int block = 0; block < 3; ++block)     // 32 ms of audio per tick
                main.engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            main.engine.inputPeak = 0.5f;
            const auto t0 = clock::now();
            main.timerCallback();
            ticks.push_back (ms (clock::now() - t0));
        }

        const double scale = 1.25;
        juce::Image image (juce::Image::ARGB, (int) (920 * scale), (int) (552 * scale), true);
        std::vector<double> paints;
        for (int i = 0; i < 60; ++i)
        {
            const auto t0 = clock::now();
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            main.paintEntireComponent (g, true);
            paints.push_back (ms (clock::now() - t0));
        }

        std::printf ("read-out after the ticks: %s\n", main.readoutText.toRawUTF8());
        std::printf ("timer tick: %.4f ms median, %.3f ms worst (goal < 0.5)\n", median (ticks),
                     *std::max_element (ticks.begin(), ticks.end()));
        std::printf ("full repaint at 1.25: %.3f ms median (goal < 8)\n", median (paints));
    }
    folder.deleteRecursively();
    return 0;
}
