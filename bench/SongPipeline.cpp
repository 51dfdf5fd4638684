// The main component's song pipeline against its floor, in one run:
//  - a five-minute stereo FLAC (made here): from loadSong to the installed
//    song with its grid, against loadSong plus analyseBeats called directly;
//  - speed 0.8 and two semitones down: from the end of the debounce to the
//    rendered song installed, against renderSpeedKey called directly;
//  - a new load while an earlier load still renders a 30-minute song: the
//    time until the new song is installed, against loading it alone.
// Goals: the main component adds under 50 ms to the floor; a superseded
// load gives way within 1 s. All cores; no audio device; a temporary
// settings folder.
#include "controller/MainComponent.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/SpeedKeyRender.h"

#include "../tests/song/SynthSongs.h"

#include <chrono>
#include <cstdio>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, bool flac)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> music (double seconds, double rate, int channels)
{
    vn::test::SynthSong s;
    s.bpm = 122.0;
    s.seconds = seconds;
    s.sampleRate = rate;
    s.bass = s.chords = s.hats = true;
    auto made = vn::test::synthesise (s).samples;
    juce::AudioBuffer<float> out (channels, made.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, made, juce::jmin (ch, made.getNumChannels() - 1), 0, made.getNumSamples());
    return out;
}

bool pumpUntil (std::function<bool()> done, double seconds)
{
    const double end = now() + seconds;
    while (! done())
    {
        if (now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

void figure (const char* name, double seconds)
{
    std::printf ("%s: %.1f ms\n", name, seconds * 1000.0);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("vn-bench-songs");
    folder.createDirectory();
    const auto flac = folder.getChildFile ("five-minutes.flac");
    const auto longWav = folder.getChildFile ("thirty-minutes.wav");
    const auto shortWav = folder.getChildFile ("short.wav");
    writeFile (flac, music (300.0, 44100.0, 2), 44100.0, true);
    writeFile (longWav, music (1800.0, 22050.0, 1), 22050.0, false);
    writeFile (shortWav, music (20.0, 44100.0, 2), 44100.0, false);

    // The floor: the library calls alone.
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    juce::String error;
    double t = now();
    auto song = vn::loadSong (flac.getFullPathName(), formats, 48000.0, error);
    const auto analysis = vn::analyseBeats (song->samples, song->sampleRate, 4, nullptr);
    const double floorLoad = now() - t;
    t = now();
    auto rendered = vn::renderSpeedKey (song, 0.8, -2.0, nullptr);
    const double floorRender = now() - t;
    t = now();
    auto alone = vn::loadSong (shortWav.getFullPathName(), formats, 48000.0, error);
    const double floorShort = now() - t;
    rendered.reset();
    song.reset();

    vn::MainComponentOptions options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    {
        vn::MainComponent main (folder.getChildFile ("settings"), options);
        main.engine.prepare (48000.0, 512);

        // Load and analysis.
        t = now();
        main.loadSong (flac.getFullPathName(), std::nullopt);
        pumpUntil ([&] { return ! main.songLoading && ! main.songAnalysing; }, 600.0);
        const double pipelineLoad = now() - t;
        figure ("load + analysis, floor", floorLoad);
        figure ("load + analysis, main component", pipelineLoad);
        std::printf ("load + analysis, added: %.1f ms (ratio %.3f)\n", (pipelineLoad - floorLoad) * 1000.0,
                     pipelineLoad / floorLoad);
        std::printf ("grid found: %s\n", main.engine.transport.getBeatGrid() != nullptr
                                             && analysis.grid.hasTempo() ? "yes" : "no");

        // Speed and key, from the end of the debounce.
        main.setSpeedKey (0.8, -2.0);
        t = now();
        main.startSpeedKeyRender();
        pumpUntil ([&] { return ! main.speedKeyPreparing; }, 600.0);
        const double pipelineRender = now() - t;
        figure ("speed and key render, floor", floorRender);
        figure ("speed and key render, main component", pipelineRender);
        std::printf ("speed and key render, added: %.1f ms (ratio %.3f)\n", (pipelineRender - floorRender) * 1000.0,
                     pipelineRender / floorRender);

        // A new load while a 30-minute song renders.
        vn::SongState slow;
        slow.speed = 0.8;
        main.loadSong (longWav.getFullPathName(), slow);
        pumpUntil ([] { return false; }, 8.0);   // decoded, rendering by now
        t = now();
        main.loadSong (shortWav.getFullPathName(), std::nullopt);
        pumpUntil ([&] { return ! main.songLoading; }, 600.0);
        const double superseded = now() - t;
        figure ("short load alone, floor", floorShort);
        figure ("short load behind a superseded 30-minute render", superseded);
        std::printf ("superseded render gave way within: %.1f ms\n", (superseded - floorShort) * 1000.0);
    }

    alone.reset();
    folder.deleteRecursively();
    return 0;
}
