// What the beat analysis reads of a song at another rate than its own: made
// while the file decodes (its memory is tested with the loader's, in
// BlockwiseLoadingTests), and made on the thread that asks for it.
#include "song/AnalysisSamples.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/Resampling.h"
#include "song/Song.h"
#include "song/SongStart.h"

#include "SynthSongs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
using Buffer = juce::AudioBuffer<float>;
constexpr double pi = juce::MathConstants<double>::pi;

// Thread starts of one thread of the test, counted and, when asked, refused
// as a system out of threads refuses them. The test program's own
// pthread_create stands before the C library's, for the standard library's
// threads as for JUCE's.
std::atomic<bool> watching { false }, refusing { false };
std::atomic<int> startsSeen { 0 };
pthread_t watchedThread {};
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*run) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    if (watching.load() && pthread_equal (pthread_self(), watchedThread))
    {
        ++startsSeen;
        if (refusing.load())
            return EAGAIN;
    }
    return real (thread, attributes, run, argument);
}

namespace
{
/** Watches the thread starts of the calling thread while it lives. */
struct WatchedThreadStarts
{
    explicit WatchedThreadStarts (bool refuse)
    {
        watchedThread = pthread_self();
        startsSeen = 0;
        refusing = refuse;
        watching = true;
    }
    ~WatchedThreadStarts()
    {
        watching = false;
        refusing = false;
    }
};

/** Music for the tests: silence, then a tone and a beat of noise bursts,
    the two channels apart. */
Buffer music (double rate, double seconds, int channels, double silentSeconds)
{
    const int n = (int) (rate * seconds);
    Buffer b (channels, n);
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double on = t < silentSeconds ? 0.0 : 1.0;
        const double beat = std::exp (-14.0 * std::fmod (t, 0.5));
        const double noise = (random.nextFloat() - 0.5f) * 0.6 * beat;
        b.setSample (0, i, (float) (on * (0.25 * std::sin (2 * pi * 110 * t) + noise)));
        if (channels > 1)
            b.setSample (1, i, (float) (on * (0.1 * std::sin (2 * pi * 1234 * t) - 0.5 * noise)));
    }
    return b;
}

bool writeWav (const juce::File& file, const Buffer& samples, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) samples.getNumChannels(), 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}
} // namespace

TEST (AnalysisSamples, MadeInBlocksTheyAreTheMeanOfTheChannelsConvertedWhole)
{
    // The beat analysis reads the mean of the channels and, for the song
    // start, the channels apart at its rate: what the maker keeps must be
    // exactly that, however the blocks of a decoding file fall, so that
    // the reading is the one of the whole buffer converted at once.
    struct Case
    {
        double rate;
        int channels;
    };
    for (const Case c : { Case { 48000, 2 }, Case { 96000, 2 }, Case { 22050, 2 }, Case { 44100, 2 }, Case { 48000, 1 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto source = music (c.rate, 6.0, c.channels, 1.3);

        Buffer converted;
        if (std::abs (c.rate - vn::analysisSampleRate) < 0.5)
            converted.makeCopyOf (source);
        else
            vn::resampleBuffer (source, converted, c.rate, vn::analysisSampleRate);
        std::vector<float> mean ((size_t) converted.getNumSamples());
        for (int i = 0; i < converted.getNumSamples(); ++i)
        {
            float sum = converted.getSample (0, i);
            for (int ch = 1; ch < c.channels; ++ch)
                sum += converted.getSample (ch, i);
            mean[(size_t) i] = sum * (1.0f / (float) c.channels);
        }
        const double songStart = vn::findSongStart (converted, vn::analysisSampleRate);
        ASSERT_GT (songStart, 1.0);

        vn::AnalysisSamplesMaker maker (c.rate, c.channels, source.getNumSamples());
        int done = 0;
        for (const int block : { 1, 7, 333, 40, 65536, 5000, 1 << 22 })
        {
            const int n = std::min (block, source.getNumSamples() - done);
            const float* at[2] = { source.getReadPointer (0, done), source.getReadPointer (c.channels - 1, done) };
            ASSERT_TRUE (maker.add (at, n, nullptr));
            done += n;
        }
        const auto inBlocks = maker.finish (0.0, nullptr);
        const auto whole = vn::analysisSamplesOf (source, c.rate);
        ASSERT_TRUE (inBlocks.has_value() && whole.has_value());

        for (const auto* made : { &*inBlocks, &*whole })
        {
            ASSERT_EQ (made->mono.getNumChannels(), 1);
            ASSERT_EQ ((size_t) made->mono.getNumSamples(), mean.size());
            EXPECT_EQ (std::memcmp (made->mono.getReadPointer (0), mean.data(), mean.size() * sizeof (float)), 0);
            EXPECT_EQ (made->songStart, songStart);
        }
    }
}

TEST (AnalysisSamples, TheConversionStartsNoThreadOfItsOwnAndNeedsNone)
{
    // The analysis runs on a job pool's thread and converts there: it
    // starts no thread (a conversion that started eight per song outside
    // the pools ended the process when one could not be had). A load that
    // finds no thread to start does all its work itself. Both give the
    // readings they give with threads.
    const auto song = vn::test::synthesise (vn::test::eighths::funkDrums (104.0, 20.0));
    Buffer at48k;
    vn::resampleBuffer (song.samples, at48k, 44100.0, 48000.0);

    const vn::test::TempFolder temp;
    const auto file = temp / "song at 96k.wav";
    Buffer at96k;
    vn::resampleBuffer (song.samples, at96k, 44100.0, 96000.0);
    ASSERT_TRUE (writeWav (file, at96k, 96000.0));
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    const auto loadAndAnalyse = [&] {
        juce::String error;
        const auto loaded = vn::loadSong (file.getFullPathName(), formats, 48000.0, error, nullptr, true);
        EXPECT_NE (loaded, nullptr) << error;
        return loaded != nullptr ? vn::analyseSong (*loaded, formats, nullptr) : vn::BeatAnalysis {};
    };

    const auto withThreads = vn::analyseBeats (at48k, 48000.0, 4, nullptr);
    const auto loadedWithThreads = loadAndAnalyse();
    ASSERT_GT (withThreads.grid.beats.size(), 20u);
    ASSERT_GT (loadedWithThreads.grid.beats.size(), 20u);

    {
        const WatchedThreadStarts watched (false);
        const auto again = vn::analyseBeats (at48k, 48000.0, 4, nullptr);
        EXPECT_EQ (startsSeen.load(), 0);
        EXPECT_EQ (again.grid.beats, withThreads.grid.beats);
    }
    {
        const WatchedThreadStarts refused (true);
        const auto without = vn::analyseBeats (at48k, 48000.0, 4, nullptr);
        const auto loadedWithout = loadAndAnalyse();
        EXPECT_EQ (without.grid.beats, withThreads.grid.beats);
        EXPECT_EQ (without.songStart, withThreads.songStart);
        EXPECT_EQ (loadedWithout.grid.beats, loadedWithThreads.grid.beats);
        EXPECT_GT (startsSeen.load(), 0);   // the load did ask, and was refused
    }
}
