#pragma once

#include "ControllerTestSupport.h"
#include "panels/MessageDialog.h"
#include "song/SynthSongs.h"

#include <gtest/gtest.h>

/*  Songs on disk for the main component's song and take tests: accented
    clicks at a known tempo written as WAV or FLAC, a log capture, and waits
    for what the jobs post back. */
namespace vn::test
{
struct SongLog : juce::Logger
{
    SongLog()  { juce::Logger::setCurrentLogger (this); }
    ~SongLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& m) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (m);
    }

    int count (const juce::String& start) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (auto& l : lines)
            n += l.startsWith (start) ? 1 : 0;
        return n;
    }

    juce::String find (const juce::String& start) const
    {
        const juce::ScopedLock sl (lock);
        for (auto& l : lines)
            if (l.startsWith (start))
                return l;
        return {};
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** Clicks at bpm (accented on the bar) after lead seconds of silence. */
inline juce::AudioBuffer<float> makeClicks (double seconds, double bpm, double lead = 0.0,
                                            double rate = 44100.0, int channels = 2)
{
    SynthSong s;
    s.bpm = bpm;
    s.seconds = seconds - lead;
    s.leadSilence = lead;
    s.sampleRate = rate;
    auto made = synthesise (s).samples;
    juce::AudioBuffer<float> out (channels, (int) std::lround (seconds * rate));
    out.clear();
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, made, juce::jmin (ch, made.getNumChannels() - 1), 0,
                      juce::jmin (out.getNumSamples(), made.getNumSamples()));
    return out;
}

/** Writes audio as 16-bit WAV (or FLAC when the name ends so). */
inline juce::File writeSong (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** Pumps the message loop until done() or the time-out; true when done. */
inline bool waitFor (std::function<bool()> done, double seconds = 30.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pumpMessages (5);
    }
    return true;
}

/** Waits for the load under way and, when wanted, the analysis after it. */
inline bool waitForSong (MainComponent& main, bool analysisToo = true, double seconds = 60.0)
{
    return waitFor ([&] { return ! main.songLoading && (! analysisToo || ! main.songAnalysing); }, seconds);
}

/** The message dialog the overlay shows, or null. */
inline MessageDialog* shownMessage (MainComponent& main)
{
    return main.overlay != nullptr ? dynamic_cast<MessageDialog*> (main.overlay->getPanel()) : nullptr;
}

/** A main component at 48 kHz with a fresh settings folder. */
struct SongFixture : MainFixture
{
    SongFixture()
    {
        main = make();
        main->engine.prepare (48000.0, 512);
    }

    ~SongFixture() { main.reset(); }

    juce::File song (const juce::String& name, double seconds, double bpm, double lead = 0.0)
    {
        return writeSong (temp / name, makeClicks (seconds, bpm, lead));
    }

    std::unique_ptr<MainComponent> main;
};
}
