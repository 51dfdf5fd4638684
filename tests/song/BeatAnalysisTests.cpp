#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/BeatLine.h"
#include "song/ChipTempo.h"
#include "song/FirstBeats.h"
#include "song/OnsetEnvelopes.h"
#include "song/Song.h"
#include "song/TempoChoice.h"
#include "song/WideInstructions.h"

#include "SameAnalysis.h"
#include "SynthSongs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

using vn::test::SynthSong;

namespace
{
vn::BeatAnalysis analyse (const juce::AudioBuffer<float>& samples, double fs,
                          const std::atomic<bool>* cancel = nullptr)
{
    // Through a real song record, as the song pool hands it over.
    const auto song = vn::makeSong (samples, fs, "synth.wav", fs);
    return vn::analyseBeats (song->samples, song->sampleRate, 4, cancel);
}

/** Largest distance from a true beat (after the first) to the nearest detected one. */
double worstBeatError (const vn::BeatGrid& grid, const std::vector<double>& truth)
{
    double worst = 0.0;
    for (double t : truth)
    {
        double nearest = 1.0e9;
        for (double b : grid.beats)
            nearest = std::min (nearest, std::abs (b - t));
        worst = std::max (worst, nearest);
    }
    return worst;
}

/** The detected beats within half a beat of the stretch from..to, and the
    true beats inside it: the same number, one beside the other, where the
    grid goes on through the stretch. */
std::pair<std::vector<double>, std::vector<double>> beatsWithin (const vn::BeatGrid& grid, const std::vector<double>& truth,
                                                                 double from, double to, double period)
{
    std::vector<double> detected, inside;
    for (double b : grid.beats)
        if (b > from - period / 2.0 && b < to + period / 2.0)
            detected.push_back (b);
    for (double t : truth)
        if (t >= from && t <= to)
            inside.push_back (t);
    return { detected, inside };
}

/** Writes the song as a 16-bit WAV file and loads it as the program does:
    decoded, normalised and converted to the device rate, with the samples
    the beat analysis reads (analysed with analyseLoaded). */
std::shared_ptr<vn::Song> throughAFile (const vn::test::Synthesised& song, double fs, double deviceRate)
{
    const vn::test::TempFolder temp;
    const auto file = temp / "pattern.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), fs, (unsigned) song.samples.getNumChannels(), 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (song.samples, 0, song.samples.getNumSamples()))
            return nullptr;
    }
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    juce::String error;
    return vn::loadSong (file.getFullPathName(), formats, deviceRate, error, nullptr, true);
}

/** The beat analysis of a loaded song, as the song page makes it. */
vn::BeatAnalysis analyseLoaded (const vn::Song& song)
{
    juce::AudioFormatManager formats;
    return vn::analyseSong (song, formats, nullptr);
}

/** Where the detected beats sit against the true ones, in beats: the share
    of detected beats (within the true beats' span) that lie within 0.1 of a
    beat period of a true beat, and the share that lie within 0.1 of the
    midpoint between two. */
struct Phase
{
    double onBeat = 0.0, offBeat = 0.0;
};

Phase phaseOf (const vn::BeatGrid& grid, const std::vector<double>& truth)
{
    int on = 0, off = 0, counted = 0;
    for (double b : grid.beats)
    {
        const auto it = std::upper_bound (truth.begin(), truth.end(), b);
        if (it == truth.begin() || it == truth.end())
            continue;
        const double before = *(it - 1), after = *it, x = (b - before) / (after - before);
        ++counted;
        on += (x < 0.1 || x > 0.9) ? 1 : 0;
        off += std::abs (x - 0.5) < 0.1 ? 1 : 0;
    }
    return counted > 0 ? Phase { (double) on / counted, (double) off / counted } : Phase {};
}
}

TEST (OnsetEnvelopes, FrameRateWindowsAndTempoOfAClickTrack)
{
    for (auto [fs, hop] : { std::pair { 44100.0, 441 }, { 48000.0, 480 }, { 22050.0, 221 } })
    {
        SCOPED_TRACE (fs);
        vn::OnsetEnvelopes env;
        const juce::AudioBuffer<float> one (1, hop * 10 + 5);
        ASSERT_TRUE (vn::computeOnsetEnvelopes (one, fs, env, nullptr));
        EXPECT_DOUBLE_EQ (env.framesPerSecond, fs / hop);
        EXPECT_EQ (env.numFrames, 10);
        EXPECT_EQ (env.logFlux.size(), 10u);
    }

    SynthSong recipe;
    recipe.bpm = 120.0;
    recipe.seconds = 12.0;
    const auto song = vn::test::synthesise (recipe);
    vn::OnsetEnvelopes env;
    ASSERT_TRUE (vn::computeOnsetEnvelopes (song.samples, 44100.0, env, nullptr));

    double strength = -1.0;
    const double tempo = vn::estimateTempo (env, 0, env.numFrames, &strength);
    EXPECT_NEAR (tempo, 120.0, 0.3); // not doubled, not halved to 60
    EXPECT_GT (strength, 0.18);

    // Too short or silent: no tempo and no strength.
    EXPECT_EQ (vn::estimateTempo (env, 0, 399, &strength), 0.0);
    EXPECT_EQ (strength, 0.0);
    vn::OnsetEnvelopes silent;
    juce::AudioBuffer<float> silence (1, 44100 * 6);
    silence.clear();
    ASSERT_TRUE (vn::computeOnsetEnvelopes (silence, 44100.0, silent, nullptr));
    strength = -1.0;
    EXPECT_EQ (vn::estimateTempo (silent, 0, silent.numFrames, &strength), 0.0);
    EXPECT_EQ (strength, 0.0);

    EXPECT_EQ (vn::median ({}), 0.0);
    EXPECT_EQ (vn::median ({ 3.0, 1.0, 2.0 }), 2.0);
    EXPECT_EQ (vn::median ({ 60.0, 120.0, 121.0, 119.0 }), 119.5);
}

TEST (OnsetEnvelopes, ReadsBetweenFramesAndNothingPastTheEnds)
{
    const std::vector<float> e { 1.0f, 3.0f, 2.0f, 6.0f, 4.0f, 0.0f, 5.0f };
    struct Read { double frame; float expected; };
    for (const auto [frame, expected] : { Read { 0.0, 1.0f }, { 0.5, 2.0f }, { 2.25, 3.0f },
                                          { std::nextafter (6.0, 0.0), 5.0f }, { 6.0, 0.0f }, { 9.5, 0.0f },
                                          { -0.25, 0.0f }, { std::nan (""), 0.0f } })
    {
        SCOPED_TRACE (frame);
        EXPECT_FLOAT_EQ (vn::sampleEnvelope (e, frame), expected);
    }

    // The comb stops before end - 1 and reads nothing past the envelope.
    struct Comb { double period, start, end, expected; };
    for (const auto [period, start, end, expected] : { Comb { 2.0, 0.0, 7.0, 7.0 / 3.0 }, { 2.0, 0.5, 7.0, 8.0 / 3.0 },
                                                       { 2.0, 0.0, 12.0, 7.0 / 6.0 }, { 0.0, 1.0, 7.0, 3.0 },
                                                       { 2.0, 6.0, 7.0, 0.0 },
                                                       // A start or end that is no number reads nothing and ends.
                                                       { 2.0, std::nan (""), 7.0, 0.0 }, { 2.0, 0.0, std::nan (""), 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << period << " from " << start << " to " << end);
        EXPECT_DOUBLE_EQ (vn::combScore (e, period, start, end), expected);
    }
}

TEST (OnsetEnvelopes, TwoChannelsReadAsTheirMeanToTheBitUpToTheSongsEnds)
{
    // Sound from the first sample to the last, so that the frames the song
    // only partly covers count; samples on a 1/1024 grid, so that the two
    // channels' sum is exactly twice their mean.
    const int n = 44100 * 5 + 300;
    juce::AudioBuffer<float> mono (1, n), stereo (2, n);
    juce::Random random (7);
    const auto quantised = [&random] (float level) { return std::round (level * (2.0f * random.nextFloat() - 1.0f) * 1024.0f) / 1024.0f; };
    for (int i = 0; i < n; ++i)
    {
        const bool hit = i % 22050 < 2000 || i < 1500 || i >= n - 1500;
        const float mean = quantised (hit ? 0.5f : 0.01f), side = quantised (0.25f);
        mono.setSample (0, i, mean);
        stereo.setSample (0, i, mean + side);
        stereo.setSample (1, i, mean - side);
    }
    vn::OnsetEnvelopes one, two;
    ASSERT_TRUE (vn::computeOnsetEnvelopes (mono, 44100.0, one, nullptr));
    ASSERT_TRUE (vn::computeOnsetEnvelopes (stereo, 44100.0, two, nullptr));
    ASSERT_EQ (one.numFrames, two.numFrames);
    EXPECT_EQ (one.logFlux, two.logFlux);
    EXPECT_EQ (one.lowFlux, two.lowFlux);
    EXPECT_EQ (one.linearFlux, two.linearFlux);
    EXPECT_GT (one.logFlux[1], 0.0f);
}

namespace
{
/** The widths each kernel ran at since vn::forgetWidthsRun(). */
std::array<unsigned, (size_t) vn::WideKernel::count> widthsRun()
{
    std::array<unsigned, (size_t) vn::WideKernel::count> widths {};
    for (size_t k = 0; k < widths.size(); ++k)
        widths[k] = vn::widthsRun ((vn::WideKernel) k);
    return widths;
}
}

TEST (BeatAnalysis, AProcessorWithoutAvxReadsEverySongAlike)
{
    // The analysis's AVX paths (the transform, the spectrum's split, the
    // autocorrelation, the combs, the repeats, the song's start and the
    // conversion to the analysis's rate) turned off here, as on a processor
    // without AVX: every result the same to the bit, on songs through each
    // choice, in stereo and mono, at both device rates (48 kHz goes through
    // the conversion).
    struct AvxBack
    {
        ~AvxBack() { vn::allowAnalysisAvx (true); }
    } avxBack;
    const vn::test::Groove grooves[] = {
        vn::test::twelveEight (50.0, 20.0), vn::test::waltz (138.0, 20.0), vn::test::ska (170.0, 0.8f, 0.5f, 20.0),
        vn::test::eighths::funkWithLateDrums (100.0, 8.0, 20.0), vn::test::eighths::travisPicking (100.0, 20.0),
    };
    for (const auto& groove : grooves)
        for (double rate : { 44100.0, 48000.0 })
            for (int channels : { 2, 1 })
            {
                SCOPED_TRACE (juce::String (groove.bpm) + " BPM at " + juce::String (rate) + " Hz, "
                              + juce::String (channels) + " channel(s)");
                auto g = groove;
                g.sampleRate = rate;
                auto samples = vn::test::synthesise (g).samples;
                if (channels == 1)
                    samples.setSize (1, samples.getNumSamples(), true);
                vn::allowAnalysisAvx (true);
                vn::forgetWidthsRun();
                const auto wide = analyse (samples, rate);
                const auto wideWidths = widthsRun();
                vn::allowAnalysisAvx (false);
                vn::forgetWidthsRun();
                const auto plain = analyse (samples, rate);
                const auto plainWidths = widthsRun();
                vn::test::expectTheSameAnalysis (wide, plain);
                EXPECT_GT (wide.grid.beats.size(), 0u);

                // Each kernel ran, wide where the processor has AVX (the
                // combs take the plain twin for a window past the envelope's
                // ends) and never with the switch off: the two analyses
                // compared the twins. Only a song at another rate than the
                // analysis's is converted.
                const unsigned wideBit = 1u << (unsigned) vn::Width::wide;
                for (int k = 0; k < (int) vn::WideKernel::count; ++k)
                {
                    SCOPED_TRACE (testing::Message() << "kernel " << k);
                    if ((vn::WideKernel) k == vn::WideKernel::resampler && rate == vn::analysisSampleRate)
                        continue;
                    EXPECT_NE (plainWidths[(size_t) k], 0u);
                    EXPECT_EQ (plainWidths[(size_t) k] & wideBit, 0u);
                    if (vn::processorHasAvx())
                    {
                        EXPECT_NE (wideWidths[(size_t) k] & wideBit, 0u);
                    }
                }
            }
}

TEST (BeatAnalysis, ClickAndKickTracksFrom70To200Bpm)
{
    // Device rates alternate between 44.1 and 48 kHz (hops of 441 and 480).
    int row = 0;
    for (double bpm : { 70.0, 84.0, 97.5, 110.0, 123.0, 140.0, 165.0, 182.0, 200.0 })
    {
        SCOPED_TRACE (bpm);
        SynthSong recipe;
        recipe.sampleRate = (row++ % 2 == 0) ? 44100.0 : 48000.0;
        recipe.bpm = bpm;
        recipe.seconds = 30.0;
        recipe.leadSilence = 0.7;
        const auto song = vn::test::synthesise (recipe);
        const auto a = analyse (song.samples, recipe.sampleRate);

        EXPECT_NEAR (a.songStart, 0.69, 0.011);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_TRUE (a.grid.detected);
        EXPECT_NEAR (a.tempo, bpm, 0.3);
        EXPECT_NEAR (a.grid.getTempoAt (15.0), bpm, 0.3);
        EXPECT_LT (worstBeatError (a.grid, song.beats), 0.015);

        // Bar 1 begins with the first kick.
        const auto first = a.grid.getNextBarStart (song.beats.front() - 0.05);
        EXPECT_NEAR (a.grid.getBeatTime (first), song.beats.front(), 0.015);
        EXPECT_EQ (vn::getBarPosition (a.grid, song.beats[4] + 0.01, a.songStart).bar, 2);
    }
}

TEST (BeatAnalysis, NoGridWithoutASteadyPulse)
{
    const double fs = 44100.0;

    // Noise: no pulse at all.
    EXPECT_FALSE (analyse (vn::test::whiteNoise (40.0, fs, 3), fs).grid.hasTempo());

    // Too short: under 4 s nothing but the song start; 14 s of music give a
    // window tempo but no grid.
    SynthSong recipe;
    recipe.seconds = 3.5;
    recipe.leadSilence = 0.3;
    auto a = analyse (vn::test::synthesise (recipe).samples, fs);
    EXPECT_NEAR (a.songStart, 0.29, 0.011);
    EXPECT_TRUE (a.windowTempos.empty());
    EXPECT_FALSE (a.grid.hasTempo());

    recipe.seconds = 14.0;
    a = analyse (vn::test::synthesise (recipe).samples, fs);
    ASSERT_EQ (a.windowTempos.size(), 1u);
    EXPECT_NEAR (a.windowTempos[0], 120.0, 0.3);
    EXPECT_FALSE (a.grid.hasTempo());

    // A tempo that keeps jumping.
    SynthSong jumpy;
    jumpy.seconds = 60.0;
    jumpy.bpm = 92.0;
    jumpy.jumps = { { 7.0, 131.0 }, { 14.0, 104.0 }, { 22.0, 146.0 }, { 29.0, 88.0 }, { 36.0, 121.0 },
                    { 43.0, 97.0 }, { 50.0, 139.0 } };
    a = analyse (vn::test::synthesise (jumpy).samples, fs);
    EXPECT_FALSE (a.grid.hasTempo()) << a.stability;
}

TEST (BeatAnalysis, NoTempoWhereTheEnvelopesCarryNoOnset)
{
    // Music without a single onset after its start: nothing arrives in any
    // frame but the tone's own ripple, so there is no pulse to tap. Such a
    // song reads no tempo and gets no grid, loud or soft, at either rate; a
    // stretch of it between drums reads no tempo in its windows, and the
    // drums around it keep their grid.
    struct Case
    {
        const char* name;
        std::vector<double> partials;
        float level;
        double fadeIn, tremolo, tremoloHz;
    };
    const Case cases[] = {
        { "a steady sine at 440 Hz", { 440.0 }, 0.5f, 0.0, 0.0, 0.0 },
        { "a quiet sine at 1 kHz", { 1000.0 }, 0.01f, 0.0, 0.0, 0.0 },
        { "a two-note chord", { 261.63, 392.0 }, 0.2f, 0.0, 0.0, 0.0 },
        { "a pad fading in over 20 s", { 220.0, 261.63, 329.63 }, 0.1f, 20.0, 0.0, 0.0 },
        { "a drone swelling every 4 s", { 55.0, 110.0, 164.81 }, 0.15f, 3.0, 0.4, 0.25 },
    };
    for (double fs : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) fs) + " Hz");
            const auto a = analyse (vn::test::sustainedTones (c.partials, c.level, 60.0, fs, c.fadeIn, c.tremolo, c.tremoloHz), fs);
            std::ostringstream windows;
            for (size_t i = 0; i < a.windowTempos.size(); ++i)
                windows << " " << a.windowTempos[i] << "/" << a.windowStrengths[i];
            EXPECT_EQ (a.tempo, 0.0) << "strength " << a.strength << ", windows" << windows.str();
            EXPECT_FALSE (a.grid.hasTempo());
        }

    // 24 s of drums, 30 s of the drone alone, 24 s of the drums again.
    const double fs = 44100.0, bpm = 120.0;
    auto pattern = vn::test::breakdownSong (bpm, -10.0, { 12, 15, 12 });
    pattern.padDb = -200.0;
    auto truth = vn::test::synthesise (pattern);
    ASSERT_EQ (truth.breakdowns.size(), 1u);
    const auto [from, to] = truth.breakdowns[0];
    const auto drone = vn::test::sustainedTones ({ 55.0, 110.0 }, 0.1f, to - from, fs, 1.0);
    for (int ch = 0; ch < truth.samples.getNumChannels(); ++ch)
        truth.samples.addFrom (ch, (int) (from * fs), drone, std::min (ch, 1), 0, drone.getNumSamples());
    const auto a = analyse (truth.samples, fs);
    ASSERT_TRUE (a.grid.hasTempo());
    EXPECT_NEAR (a.tempo, bpm, 0.3);
    // The windows of 12 s every 3 s from the start: those wholly inside the drone.
    int inside = 0;
    for (size_t i = 0; i < a.windowTempos.size(); ++i)
        if (3.0 * (double) i >= from + 0.5 && 3.0 * (double) i + 12.0 <= to - 0.5)
        {
            ++inside;
            EXPECT_EQ (a.windowTempos[i], 0.0) << "window " << i;
        }
    EXPECT_GE (inside, 4);
}

TEST (BeatAnalysis, CancelIsAnsweredPromptlyOnAThirtyMinuteSong)
{
    // Thirty minutes of clicks at 8 kHz: the same number of frames as at any
    // rate, a fraction of the memory.
    SynthSong recipe;
    recipe.seconds = 1800.0;
    recipe.sampleRate = 8000.0;
    const auto song = vn::test::synthesise (recipe);

    for (int delayMs : { 0, 300, 1500 })
    {
        SCOPED_TRACE (delayMs);
        std::atomic<bool> cancel { false };
        std::chrono::steady_clock::time_point setAt;
        std::thread canceller ([&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            setAt = std::chrono::steady_clock::now();
            cancel = true;
        });
        if (delayMs == 0)
            canceller.join();
        const auto a = vn::analyseBeats (song.samples, recipe.sampleRate, 4, &cancel);
        const auto returned = std::chrono::steady_clock::now();
        if (canceller.joinable())
            canceller.join();

        if (returned < setAt)
            continue; // a fast machine finished before the flag was set

        // A whole analysis of this song takes many seconds; an answered flag
        // returns within a fraction of one. The bound leaves room for a
        // loaded two-core machine running the suite in parallel.
        EXPECT_FALSE (a.grid.hasTempo());
        EXPECT_LT (std::chrono::duration<double> (returned - setAt).count(), 2.0);
    }
}

TEST (BeatAnalysis, RightTempoBeatsAndBarOneForBandSongs)
{
    auto band = [] (double bpm, int perBar)
    {
        SynthSong s;
        s.bpm = bpm;
        s.beatsPerBar = perBar;
        s.seconds = 40.0;
        s.bass = s.chords = s.hats = true;
        return s;
    };

    struct Case
    {
        const char* name;
        SynthSong song;
        double tempo;
        bool barOneAtFirstDownbeat;
    };
    const Case cases[] = {
        { "3/4", band (138.0, 3), 138.0, true },
        { "6/8 counted in eighths", band (180.0, 6), 180.0, true },
        { "7/4", band (112.0, 7), 112.0, true },
        { "silence first", [&] { auto s = band (128.0, 4); s.leadSilence = 3.0; return s; }(), 128.0, true },
        { "quiet intro", [&] { auto s = band (90.0, 4); s.quietIntro = 8.0; return s; }(), 90.0, true },
        { "swing", [&] { auto s = band (100.0, 4); s.swing = 0.33; return s; }(), 100.0, true },
        { "slow drift", [&] { auto s = band (120.0, 4); s.driftBpm = 3.0; return s; }(), 121.5, true },
        // Bar 1 goes to the first beat of the music, so a pick-up is left to the user to shift.
        { "pick-up", [&] { auto s = band (104.0, 4); s.pickUpBeats = 1; return s; }(), 104.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = vn::test::synthesise (c.song);
        const auto a = analyse (song.samples, c.song.sampleRate);
        ASSERT_TRUE (a.grid.hasTempo());

        const double middle = song.beats[song.beats.size() / 2];
        EXPECT_NEAR (a.grid.getTempoAt (middle), c.tempo, 0.3);
        EXPECT_LT (worstBeatError (a.grid, song.beats), 0.015);

        const double downbeat = song.beats[(size_t) song.bar1Beats.front()];
        const auto barStart = a.grid.getNextBarStart (downbeat - 0.05);
        EXPECT_EQ (std::abs (a.grid.getBeatTime (barStart) - downbeat) < 0.015, c.barOneAtFirstDownbeat);
    }
}

TEST (BeatAnalysis, BeatsOnTheKicksAndSnaresUnderOffBeatHats)
{
    // Kick on 1 and 3, snare on 2 and 4, closed hats on the off-beats: the
    // beats belong on the drums (phase 0), not on the hats between them
    // (phase 0.5), whatever the tempo and the hat level. Songs are written
    // as WAV files and loaded as the program loads them, at either device
    // rate. Louder hats than these make the tempo estimate count eighths,
    // which is a matter of the tempo, not of the phase. Where the octave is
    // open (the snare between the slower beats carries about 0.3 of the
    // kick, where the doubling step's off-beat rule sits), a reading at
    // half must still put its beats on the drums.
    struct Case
    {
        const char* name;
        double bpm, hatDb, seconds, deviceRate;
        bool offBeatHats = true, drums = true, octaveOpen = false;
    };
    const Case cases[] = {
        { "92.5 BPM, hats 10 dB under the kick, 3 minutes", 92.5, -10.0, 180.0, 48000.0 },
        { "92.5 BPM, hats 10 dB under, 1 minute",           92.5, -10.0, 60.0, 44100.0 },
        { "100 BPM, hats 10 dB under",                      100.0, -10.0, 60.0, 48000.0 },
        { "100 BPM, hats 9 dB under",                       100.0, -9.0, 60.0, 44100.0 },
        { "120 BPM, hats 10 dB under",                      120.0, -10.0, 60.0, 44100.0 },
        { "120 BPM, hats 8 dB under",                       120.0, -8.0, 60.0, 44100.0 },
        { "120 BPM, hats 6 dB under",                       120.0, -6.0, 60.0, 44100.0 },
        { "140 BPM, hats 10 dB under",                      140.0, -10.0, 60.0, 48000.0 },
        { "140 BPM, hats 8 dB under",                       140.0, -8.0, 60.0, 48000.0, true, true, true },
        { "120 BPM, no off-beat hats",                      120.0, -10.0, 60.0, 44100.0, false },
        { "92.5 BPM click track",                           92.5, -10.0, 60.0, 44100.0, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::DrumPattern pattern;
        pattern.bpm = c.bpm;
        pattern.hatDb = c.hatDb;
        pattern.seconds = c.seconds;
        pattern.offBeatHats = c.offBeatHats;
        pattern.drums = c.drums;
        const auto truth = vn::test::synthesise (pattern);
        const auto song = throughAFile (truth, pattern.sampleRate, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        const auto phase = phaseOf (a.grid, truth.beats);
        EXPECT_EQ (phase.onBeat, 1.0);
        EXPECT_EQ (phase.offBeat, 0.0);
        if (c.octaveOpen && std::abs (a.tempo - c.bpm / 2.0) < 0.3)
            continue;
        EXPECT_NEAR (a.tempo, c.bpm, 0.3);
        EXPECT_LT (worstBeatError (a.grid, truth.beats), 0.025);

        // So the read-outs near the start show the song's tempo, and bar 1
        // begins on the first kick.
        EXPECT_NEAR (a.grid.getTempoAt (3.0), c.bpm, 0.5);
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (-0.05)), 0.0, 0.015);
    }
}

TEST (BeatAnalysis, ASkaGrooveIsTrackedOnItsKicksAndSnares)
{
    // Ska: the kick on 1 and 3, the snare on 2 and 4, a walking bass, and a
    // skank with an open hat on every off-beat, louder together than the
    // kick in both the log and the linear envelope. The beats belong on the
    // kick and the snare, not on the skank. Beside them, fast rock with a
    // hat on every eighth, whose synthesised kick sweeps into the low band
    // about half a beat after it sounds: its beats stay on the kick.
    struct Case
    {
        juce::String name;
        double bpm;
        vn::test::Synthesised song;
    };
    std::vector<Case> cases;
    for (auto [bpm, skank, openHat] : { std::tuple { 160.0, 0.9f, 0.8f }, { 180.0, 0.8f, 0.7f }, { 200.0, 0.6f, 0.6f } })
        cases.push_back ({ "ska at " + juce::String (bpm), bpm, vn::test::synthesise (vn::test::ska (bpm, skank, openHat)) });
    for (double bpm : { 200.0, 220.0 })
    {
        vn::test::DrumPattern p;
        p.bpm = bpm;
        p.hatsOnTheBeats = true;
        p.hatDb = 0.0;
        cases.push_back ({ "rock, hats on the eighths at " + juce::String (bpm), bpm, vn::test::synthesise (p) });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.song.samples, 44100.0);
        EXPECT_NEAR (a.tempo, c.bpm, 0.5);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        const auto phase = phaseOf (a.grid, c.song.beats);
        EXPECT_GT (phase.onBeat, 0.95);
        EXPECT_LT (phase.offBeat, 0.05);
    }
}

TEST (BeatAnalysis, TheFirstBeatsOfASteadySongLieOnTheGridOfTheBarsAfterThem)
{
    // A steady song whose music begins with a short note before its first
    // beat (a pick-up slide, a grace note): the first beats lie within 25 ms
    // of the line through the beats of the 8 bars after them, so the tempo
    // read-out shows one number from the start and a count-in over them
    // keeps time.
    struct Case
    {
        const char* name;
        double bpm, noteBefore; // the note's lead on the first beat, in beats
    };
    const Case cases[] = {
        { "150 BPM, a note 0.4 beats early", 150.0, 0.4 },
        { "150 BPM, a note 0.3 beats early", 150.0, 0.3 },
        { "120 BPM, a note 0.4 beats early", 120.0, 0.4 },
        { "100 BPM, a note 0.35 beats early", 100.0, 0.35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::DrumPattern pattern;
        pattern.bpm = c.bpm;
        pattern.seconds = 40.0;
        pattern.leadSilence = 2.0;
        auto truth = vn::test::synthesise (pattern);
        unsigned state = 5;
        const auto note = vn::test::synth::noiseBurst (0.08, 800.0, 0.25f, 44100.0, state);
        vn::test::synth::addSignal (truth.samples, 2.0 - c.noteBefore * 60.0 / c.bpm, note, 44100.0);
        const auto a = analyse (truth.samples, 44100.0);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 0.5);
        const auto& b = a.grid.beats;
        ASSERT_GT (b.size(), 48u);
        const auto line = vn::fitBeatLine (b, 8, 40);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (b[k], line.timeAt ((double) k), 0.025) << "beat " << k;
        // The tempo chip shows the song's one number from its start on.
        const auto chip = vn::ChipTempo::of (a.grid);
        ASSERT_NE (chip, nullptr);
        EXPECT_EQ (chip->getStretches().size(), 1u);
        EXPECT_EQ (chip->numberAt (a.grid, 0.0), (int) std::lround (c.bpm));
    }

    // A song whose intro pushes its chords onto the "and"s, then pauses and
    // goes on with a band on the beat: the path may follow the pushes, but
    // the intro keeps the grid the music started on and comes back to, and
    // the tempo chip shows one number from the start.
    for (const double bpm : { 95.0, 110.0 })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM, an intro on the ands");
        const auto truth = vn::test::synthesise (vn::test::pushedIntro (bpm, 32.0, 4.0, 36.0 + 48.0 * 60.0 / bpm));
        const auto a = analyse (truth.samples, 44100.0);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, bpm, 0.01 * bpm);
        int onTheBeat = 0, inTheIntro = 0;
        for (double t : a.grid.beats)
        {
            if (t > 32.0 * 60.0 / bpm)
                break;
            ++inTheIntro;
            const double d = std::remainder (t, 60.0 / bpm);
            onTheBeat += std::abs (d) < 0.05 ? 1 : 0;
        }
        EXPECT_GE (onTheBeat, inTheIntro - 1) << onTheBeat << " of " << inTheIntro << " beats of the intro on the beat";
        const auto chip = vn::ChipTempo::of (a.grid);
        ASSERT_NE (chip, nullptr);
        EXPECT_EQ (chip->numberAt (a.grid, 0.0), (int) std::lround (bpm));
    }

    // A 6/8 band whose first downbeat is not played (its music begins on
    // the second eighth of the bar, as a player comes in after a count):
    // the path passes through the start of the music and takes a few
    // beats to reach the grid. That eighth sounds in every bar after it,
    // yet it is no beat: the path's first beats run at another tempo, and
    // the bars' grid is carried back over them. Loaded at either device
    // rate, as the program does.
    for (const double deviceRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (juce::String (deviceRate) + " Hz device, a 6/8 band coming in on the second eighth, 66 BPM");
        auto groove = vn::test::sixEight (66.0, true);
        for (auto& voice : groove.voices)
            voice.fromBeat = 0.25;
        const auto truth = vn::test::synthesise (groove);
        const auto song = throughAFile (truth, groove.sampleRate, deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, 66.0, 0.5);
        const auto& b = a.grid.beats;
        ASSERT_GT (b.size(), 48u);
        const auto line = vn::fitBeatLine (b, 8, 40);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (b[k], line.timeAt ((double) k), 0.025) << "beat " << k;
    }

    // A first beat that the bars after it keep striking is a beat of the
    // music, not a stray note, even where the grid after it follows
    // off-beat bass and hats or the other half of a bossa's bar: it stays
    // on the first kick.
    const std::pair<const char*, vn::test::Synthesised> struck[] = {
        { "kick under off-beat bass and hats, 124 BPM",
          vn::test::synthesise (vn::test::breakdownSong (124.0, -6.0, { 8, 4, 8 }, -8.0)) },
        { "bossa nova band, 150 BPM", vn::test::synthesise (vn::test::bossaNova (150.0, true, 0.1f, 1.0f)) },
    };
    for (const auto& [name, truth] : struck)
    {
        SCOPED_TRACE (name);
        const auto a = analyse (truth.samples, 44100.0);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.grid.beats.front(), truth.beats.front(), 0.025);
    }
}

TEST (BeatAnalysis, BeatsComeBackOnTheKicksAfterBreakdowns)
{
    // A kick on every beat, closed hats on the off-beats and a quiet pad,
    // broken by breakdowns in which only the pad plays; some with a
    // low-passed bass note on every off-beat, some as house (a clap on 2
    // and 4 and chord stabs as well). Where the hats and the bass are loud
    // they outweigh the kick in the log envelope: the path drifted through
    // the breakdown onto them and stayed there. Every beat outside
    // the breakdowns must sit on a kick, except the first one after a
    // breakdown, which may still be on its way back. Songs are written as
    // WAV files and loaded as the program loads them.
    struct Case
    {
        const char* name;
        double bpm, hatDb;
        std::vector<int> arrangement; // bars of groove and breakdown in turn
        double deviceRate;
        std::optional<double> bassDb {}; // the off-beat bass, when there is one
        std::optional<double> clapDb {}; // house: the clap, when there is one, and the stabs
        int plainBars = 0;               // opening bars of kick and hats alone
        bool finalHit = false;           // one hit on the bar after the last
    };
    const Case cases[] = {
        { "124 BPM, hats 6 dB under, two 4-bar breakdowns",  124.0, -6.0, { 8, 4, 8, 4, 8 }, 44100.0 },
        { "124 BPM, hats 6 dB under, an 8-bar breakdown",    124.0, -6.0, { 8, 8, 8 }, 44100.0 },
        { "118 BPM, hats 6 dB under, 4 and 2 bars",          118.0, -6.0, { 8, 4, 8, 2, 8 }, 48000.0 },
        { "136 BPM, hats 6 dB under, two 4-bar breakdowns",  136.0, -6.0, { 8, 4, 8, 4, 8 }, 48000.0 },
        { "128 BPM, hats 6 dB under, an 8-bar breakdown",    128.0, -6.0, { 8, 8, 8 }, 44100.0 },
        // Already on the beat: the kicks hold the path, before and after.
        { "124 BPM, hats 10 dB under, two 4-bar breakdowns", 124.0, -10.0, { 8, 4, 8, 4, 8 }, 44100.0 },
        { "118 BPM, hats 14 dB under, a 2-bar breakdown",    118.0, -14.0, { 8, 2, 8 }, 48000.0 },

        // An off-beat bass under the hats, and the house arrangement: on the
        // beat before the first breakdown, off it after.
        { "128 BPM, bass and hats 10 dB under, a 4-bar breakdown", 128.0, -10.0, { 8, 4, 8 }, 44100.0, -10.0 },
        { "118 BPM, bass and hats 10 dB under, two 4-bar breakdowns", 118.0, -10.0, { 8, 4, 8, 4, 8 }, 48000.0, -10.0 },
        { "124 BPM, bass 8 dB, hats 14 dB under, two 4-bar breakdowns", 124.0, -14.0, { 8, 4, 8, 4, 8 }, 44100.0, -8.0 },
        { "128 BPM house, bass 6 dB, hats 8 dB, clap 10 dB under", 128.0, -8.0, { 8, 4, 8 }, 44100.0, -6.0, -10.0 },
        { "128 BPM house, bass 10 dB, hats 6 dB, clap 12 dB under", 128.0, -6.0, { 8, 4, 8 }, 48000.0, -10.0, -12.0 },
        // Already on the beat with a bass.
        { "124 BPM, bass 8 dB, hats 14 dB under, a 4-bar breakdown", 124.0, -14.0, { 8, 4, 8 }, 44100.0, -8.0 },

        // A house track as it is arranged: 8 bars of kick and hats, 8 full
        // bars, a 4-bar breakdown, 8 full bars and a final hit.
        { "128 BPM house track, bass 8 dB, hats 8 dB, clap 10 dB under", 128.0, -8.0, { 16, 4, 8 }, 44100.0, -8.0, -10.0, 8, true },
        { "128 BPM house track, bass 10 dB, hats 10 dB, clap 8 dB under", 128.0, -10.0, { 16, 4, 8 }, 48000.0, -10.0, -8.0, 8, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pattern = vn::test::breakdownSong (c.bpm, c.hatDb, c.arrangement, c.bassDb, c.clapDb);
        pattern.plainBars = c.plainBars;
        pattern.finalHit = c.finalHit;
        const auto truth = vn::test::synthesise (pattern);
        const auto song = throughAFile (truth, pattern.sampleRate, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 0.3);

        // Inside the breakdowns the grid of the music goes on: a beat on
        // every beat of it, evenly spaced, so the click keeps time and the
        // tempo read from the beats stays the song's.
        const double period = 60.0 / c.bpm;
        for (const auto& [from, to] : truth.breakdowns)
        {
            const auto [inside, grid] = beatsWithin (a.grid, truth.beats, from, to, period);
            ASSERT_EQ (inside.size(), grid.size()) << "breakdown at " << from << " s";
            double worst = 0.0, shortest = 1.0e9, longest = 0.0;
            for (size_t i = 0; i < inside.size(); ++i)
            {
                worst = std::max (worst, std::abs (inside[i] - grid[i]));
                if (i > 0)
                {
                    shortest = std::min (shortest, inside[i] - inside[i - 1]);
                    longest = std::max (longest, inside[i] - inside[i - 1]);
                }
            }
            EXPECT_LT (worst, 0.025) << "breakdown at " << from << " s";
            EXPECT_LT (longest - shortest, 0.004) << "breakdown at " << from << " s";
        }

        int offTheKicks = 0;
        for (double b : a.grid.beats)
        {
            bool excused = b > truth.beats.back() + period / 2.0; // the path's end, in the last half second
            for (const auto& [from, to] : truth.breakdowns)
                excused = excused || (b > from - period / 2.0 && b < to + 1.5 * period);
            double nearest = 1.0e9;
            for (double t : truth.beats)
                nearest = std::min (nearest, std::abs (b - t));
            if (! excused && nearest > 0.025)
            {
                ++offTheKicks;
                ADD_FAILURE() << "beat at " << b << " s is " << nearest * 1000.0 << " ms from a kick";
                if (offTheKicks == 3)
                    break;
            }
        }

        // Every bar after the last breakdown has its kicks found.
        const double lastGroove = truth.breakdowns.back().second + period;
        EXPECT_LT (worstBeatError (a.grid, { truth.beats.begin() + (long) (lastGroove / period) + 1,
                                             truth.beats.end() - 1 }), 0.025);
    }
}

namespace
{
/** The house track as it is arranged: 4 s of silence, 8 bars of kick and
    hats, 8 full bars (a clap on 2 and 4, an off-beat saw bass, stabs),
    a breakdown without the kick, 8 full bars and a final hit. */
vn::test::DrumPattern houseTrack (double bpm, int breakdownBars)
{
    auto p = vn::test::breakdownSong (bpm, -12.0, { 16, breakdownBars, 8 }, -8.0, -10.0);
    p.leadSilence = 4.0;
    p.plainBars = 8;
    p.finalHit = true;
    p.padDb = -24.0;
    return p;
}
}

TEST (BeatAnalysis, BeatsInsideABreakdownKeepTheGridAroundIt)
{
    // In the breakdown of a house track the kick stops; closed hats play on
    // every off-beat, quieter ones on every eighth, a soft clap on 2 and 4,
    // over the pad. The loud off-beat hats pulled the path half a beat
    // early for the whole breakdown, and it came back with short
    // intervals: the click played off the beat there and the tempo read
    // from the beats wandered. The grid before and after the breakdown is
    // one, and nothing inside (no kick, no snare of its own) puts the beat
    // elsewhere, so every beat inside keeps that grid. The clap alone held
    // the path already and must go on doing so.
    // Where the groove's hats are on the beats and the breakdown has
    // nothing but a hat on every "and", the tracker's own first path
    // follows those hats through the breakdown and comes back on the kicks
    // after it; the grid around it holds there too, and the slide back
    // onto the kicks is no slip that takes the bars after it to the "and"s.
    struct Case
    {
        const char* name;
        double bpm;
        int breakdownBars;
        bool hats, clap;
        double deviceRate;
        double hatDb = 0.0; // the breakdown's off-beat hats against the kick
        bool offBeatHatsAlone = false; // the groove's hats on the beats, the breakdown's on the "and"s alone
    };
    const Case cases[] = {
        { "128 BPM, 4 bars of hats and clap",            128.0, 4, true, true, 44100.0 },
        { "128 BPM, 4 bars of hats alone",               128.0, 4, true, false, 48000.0 },
        { "128 BPM, 4 bars of the clap alone",           128.0, 4, false, true, 44100.0 },
        { "124 BPM, 8 bars of hats and clap",            124.0, 8, true, true, 48000.0 },
        { "124 BPM, 8 bars of hats alone",               124.0, 8, true, false, 44100.0 },
        // Sixteen bars, as long a breakdown as a house track has: the runs
        // on either side lie a little more than 64 beats apart.
        { "120 BPM, 16 bars of hats 6 dB under and clap", 120.0, 16, true, true, 44100.0, -6.0 },
        { "120 BPM, 16 bars of hats 6 dB under alone",    120.0, 16, true, false, 48000.0, -6.0 },
        { "124 BPM, 8 bars of hats on the ands alone",    124.0, 8, false, false, 44100.0, -10.0, true },
        { "120 BPM, 16 bars of hats on the ands alone",   120.0, 16, false, false, 48000.0, -10.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto pattern = houseTrack (c.bpm, c.breakdownBars);
        pattern.breakdownHats = c.hats;
        pattern.breakdownHatDb = c.hatDb;
        pattern.breakdownClap = c.clap;
        pattern.offBeatHats = ! c.offBeatHatsAlone;
        pattern.hatsOnTheBeats = c.offBeatHatsAlone;
        auto truth = vn::test::synthesise (pattern);
        const double period = 60.0 / c.bpm;
        if (c.offBeatHatsAlone)
        {
            unsigned state = 3;
            const auto [from, to] = truth.breakdowns.front();
            const auto hat = vn::test::synth::noiseBurst (0.04, 6000.0, 0.5f * juce::Decibels::decibelsToGain ((float) c.hatDb),
                                                          pattern.sampleRate, state);
            for (double t : truth.beats)
                if (t >= from && t < to)
                    vn::test::synth::addSignal (truth.samples, t + period / 2.0, hat, pattern.sampleRate);
        }
        const auto song = throughAFile (truth, pattern.sampleRate, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 0.3);

        // One beat on every beat of the grid inside the breakdown, each
        // within 25 ms of it; and every beat of the song on a beat of it.
        const auto [inside, grid] = beatsWithin (a.grid, truth.beats, truth.breakdowns.front().first,
                                                 truth.breakdowns.front().second, period);
        ASSERT_EQ (inside.size(), grid.size());
        for (size_t i = 0; i < inside.size(); ++i)
            EXPECT_NEAR (inside[i], grid[i], 0.025) << "beat " << i << " of the breakdown";
        EXPECT_LT (worstBeatError (a.grid, truth.beats), 0.025);
        int offTheBeat = 0;
        for (double b : a.grid.beats)
        {
            double nearest = 1.0e9;
            for (double t : truth.beats)
                nearest = std::min (nearest, std::abs (b - t));
            if (b < truth.beats.back() + period / 2.0 && nearest > 0.025 && ++offTheBeat <= 3)
                ADD_FAILURE() << "beat at " << b << " s is " << nearest * 1000.0 << " ms off the beat";
        }

        // So the tempo read from the beats stays the song's throughout.
        for (double t = truth.beats.front() + 4.0 * period; t < truth.beats.back() - 4.0 * period; t += period)
            if (std::abs (a.grid.getTempoAt (t) - c.bpm) > 0.01 * c.bpm)
            {
                ADD_FAILURE() << "the tempo at " << t << " s reads " << a.grid.getTempoAt (t);
                break;
            }
    }
}

TEST (BeatAnalysis, AStretchWhoseMusicPutsTheBeatElsewhereKeepsItsOwnBeats)
{
    // Stretches where the music itself moves the beat: the house track's
    // breakdown with its own kick on every off-beat, or with the groove
    // coming back half a beat later or at another tempo; and a rock song at
    // 100 BPM whose 8-bar passage between the drums is soft notes alone,
    // 34 dB under full scale and played 65 ms behind the drums' grid. The
    // beats inside are the music's: where its hits are known, every beat
    // well inside lies within 25 ms of them; elsewhere each beat inside
    // follows the last at the beat of the music before or after the stretch,
    // not at a grid neither side has, and a bar away from the stretch every
    // beat sits on the music's own beats. The soft notes are quiet against the drums but not nothing: the even
    // spacing through quiet stretches put its beats 65 ms before them.
    const auto house = [] (bool offBeatKicks, double shift, double bpmAfter)
    {
        auto p = houseTrack (128.0, 4);
        p.breakdownHats = p.breakdownClap = true;
        p.breakdownHatDb = 0.0;
        p.breakdownOffBeatKicks = offBeatKicks;
        p.shiftAfterBreakdown = shift;
        p.bpmAfterBreakdown = bpmAfter;
        return p;
    };
    vn::test::DrumPattern softNotes;
    softNotes.bpm = 100.0;
    softNotes.arrangement = { 8, 8, 8 };
    softNotes.breakdownNotes = true;
    softNotes.breakdownNotesDbfs = -34.0;
    softNotes.breakdownNotesLate = 0.065;

    struct Case
    {
        const char* name;
        vn::test::DrumPattern pattern;
        std::optional<double> hitsInside; // where the music inside hits, after each beat of the grid, s
    };
    const Case cases[] = {
        { "a kick on every off-beat inside",     house (true, 0.0, 0.0), 60.0 / 128.0 / 2.0 },
        { "the groove back half a beat later",   house (false, 60.0 / 128.0 / 2.0, 0.0), std::nullopt },
        { "the groove back at 132 BPM",          house (false, 0.0, 132.0), std::nullopt },
        { "soft notes 65 ms behind the drums",   softNotes, 0.065 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto truth = vn::test::synthesise (c.pattern);
        const auto song = throughAFile (truth, c.pattern.sampleRate, 44100.0);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());

        const auto [from, to] = truth.breakdowns.front();
        const double before = 60.0 / c.pattern.bpm;
        const double after = c.pattern.bpmAfterBreakdown > 0.0 ? 60.0 / c.pattern.bpmAfterBreakdown : before;
        for (size_t i = 0; i < a.grid.beats.size(); ++i)
        {
            const double b = a.grid.beats[i];
            if (c.hitsInside)
                continue;
            if (b < from - 4.0 * before || (b > to + 4.0 * after && b < truth.beats.back() + after / 2.0))
            {
                double nearest = 1.0e9;
                for (double t : truth.beats)
                    nearest = std::min (nearest, std::abs (b - t));
                EXPECT_LT (nearest, 0.025) << "beat at " << b << " s";
            }
            else if (i > 0 && b > from && b < to)
            {
                const double interval = b - a.grid.beats[i - 1];
                EXPECT_TRUE (std::abs (interval - before) < 0.15 * before || std::abs (interval - after) < 0.15 * after)
                    << "beat at " << b << " s, " << interval << " s after the last";
            }
        }

        if (c.hitsInside)
        {
            // Away from the stretch's first and last two beats, where the
            // path is on its way between the grids.
            for (double b : a.grid.beats)
                if (b > from + 2.0 * before && b < to - 2.0 * before)
                {
                    double nearest = 1.0e9;
                    for (double t : truth.beats)
                        nearest = std::min (nearest, std::abs (b - (t + *c.hitsInside)));
                    EXPECT_LT (nearest, 0.025) << "beat at " << b << " s";
                }
        }
    }
}

TEST (BeatAnalysis, ClickTracksGetABeatOnEveryClick)
{
    // Nothing sounds between a click track's beats and nothing stops them,
    // so none of the later steps (the check for beats on the off-beats, the
    // return after a quiet stretch, the even beats through it, the check
    // for beats at an offset from the kicks) may move a single beat: every
    // beat sits on a click, all of them at the same offset from theirs to
    // within a frame and a half (where the frames fall against the clicks).
    vn::test::DrumPattern clicks;
    clicks.bpm = 92.5;
    clicks.seconds = 30.0;
    clicks.drums = false;
    SynthSong clickAndKick;
    clickAndKick.bpm = 123.0;
    clickAndKick.seconds = 30.0;
    SynthSong withAPause; // four bars of silence in the middle: a quiet stretch, and nothing slips outside it
    withAPause.bpm = 140.0;
    withAPause.seconds = 40.0;
    // 100 BPM, then 112 after 40 s, with a pause over the change whose span
    // (from the last click before it to the first after) is a whole number
    // of the two tempos' mean beat: no grid continues both sides, and the
    // beats inside must not be spaced at a third tempo neither side has.
    SynthSong twoTempos;
    twoTempos.bpm = 100.0;
    twoTempos.seconds = 80.0;
    twoTempos.jumps = { { 40.0, 112.0 } };

    struct Case
    {
        const char* name;
        vn::test::Synthesised song;
        double deviceRate;
        std::pair<double, double> pause {}; // the silent stretch, s
        std::vector<double> pauseGrid {};   // the beats the clicks around it put inside it
        double pauseTolerance = 0.008;      // how near them the beats inside must lie, s
    };
    Case cases[] = {
        { "clicks at 92.5 BPM", vn::test::synthesise (clicks), 44100.0 },
        { "clicks and kicks at 123 BPM", vn::test::synthesise (clickAndKick), 48000.0 },
        { "clicks and kicks at 140 BPM with a pause", vn::test::synthesise (withAPause), 44100.0 },
        // Either side's grid may go on into the pause, so within an eighth of a beat.
        { "clicks and kicks at 100 BPM, a pause, then 112 BPM", vn::test::synthesise (twoTempos), 44100.0, {}, {},
          0.6 / 8.0 },
    };
    const auto silence = [] (Case& c, int first, int end) // the clicks [first, end)
    {
        auto& pause = c.song;
        const int from = (int) (pause.beats[(size_t) first] * 44100.0 - 500), to = (int) (pause.beats[(size_t) end] * 44100.0 - 500);
        pause.samples.clear (from, to - from);
        c.pause = { pause.beats[(size_t) first] - 0.1, pause.beats[(size_t) end] - 0.1 };
        c.pauseGrid.assign (pause.beats.begin() + first, pause.beats.begin() + end);
        pause.beats.erase (pause.beats.begin() + first + 1, pause.beats.begin() + end);
    };
    silence (cases[2], 32, 48);
    silence (cases[3], 62, 73);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = throughAFile (c.song, 44100.0, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_EQ (a.grid.barOffset, 0);
        EXPECT_LT (worstBeatError (a.grid, c.song.beats), 0.015);

        // Inside a pause the beats keep the grid of the clicks around it (of
        // one side or the other where the tempo changes there); everywhere
        // else nothing moves.
        if (! c.pauseGrid.empty())
        {
            std::vector<double> inside;
            for (double b : a.grid.beats)
                if (b > c.pause.first && b < c.pause.second)
                    inside.push_back (b);
            EXPECT_EQ (inside.size(), c.pauseGrid.size());
            vn::BeatGrid pauseBeats;
            pauseBeats.beats = inside;
            EXPECT_LT (worstBeatError (pauseBeats, c.pauseGrid), c.pauseTolerance);
        }
        double earliest = 1.0e9, latest = -1.0e9;
        for (double b : a.grid.beats)
        {
            if ((b > c.pause.first && b < c.pause.second) || b > c.song.beats.back() + 0.1)
                continue;
            const auto it = std::lower_bound (c.song.beats.begin(), c.song.beats.end(), b);
            double offset = it != c.song.beats.end() ? b - *it : -1.0e9;
            if (it != c.song.beats.begin() && std::abs (b - *(it - 1)) < std::abs (offset))
                offset = b - *(it - 1);
            ASSERT_LT (std::abs (offset), 0.015) << "beat at " << b << " s";
            earliest = std::min (earliest, offset);
            latest = std::max (latest, offset);
        }
        EXPECT_LT (latest - earliest, 1.5 * vn::analysisFrameSeconds);
    }
}

TEST (BeatAnalysis, BeatsOnTheKicksOfAKickSampleCutShort)
{
    // A kick on every beat and a hat on every off-beat at 120 BPM. Cut off
    // at 0.18 s without a fade, the kick sample ends in a broadband click
    // that the log envelope weighs above the kick's own low sweep: the
    // beats belong on the kicks all the same, at any length. A kick that
    // fades out leaves nothing to question, and its beats stay exactly as
    // they are without the check.
    struct Case
    {
        const char* name;
        double kickSeconds, seconds;
        bool pad;
    };
    const Case cases[] = {
        { "cut kick, 30 s",               0.18, 30.0, false },
        { "cut kick, 60 s over a pad",    0.18, 60.0, true },
        { "cut kick, 2 minutes",          0.18, 120.0, false },
        { "cut kick, 4 minutes",          0.18, 240.0, false },
        { "whole kick, 60 s over a pad",  0.6, 60.0, true },
        { "whole kick, 4 minutes",        0.6, 240.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::SweepKickPattern pattern;
        pattern.kickSeconds = c.kickSeconds;
        pattern.seconds = c.seconds;
        pattern.pad = c.pad;
        const auto truth = vn::test::synthesise (pattern);
        const auto song = throughAFile (truth, pattern.sampleRate, 44100.0);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, 120.0, 0.3);
        EXPECT_EQ (phaseOf (a.grid, truth.beats).onBeat, 1.0);
        EXPECT_LT (worstBeatError (a.grid, truth.beats), c.kickSeconds >= 0.6 ? 0.015 : 0.025);
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (-0.05)), 0.0, 0.015);

    }
}

TEST (BeatAnalysis, FastPatternsReadAtTheirTempoNotTwoThirdsOfIt)
{
    // Patterns with an onset on every beat at 150 to 190 BPM, where a loud
    // off-beat hat (or the click of a kick cut short) makes the log
    // envelope repeat every half beat: the tempo is the truth, never 2/3,
    // 3/2, 1/3 or 3 times it. Beside them, rows that were right before:
    // slower and faster patterns, the long kick alone, click tracks, and
    // rock with hats on the off-beats only, whose kick on 1 and 3 makes the
    // octave steps choose half of 170, as they must go on doing; at 80 its
    // kick and backbeat keep the tempo a player taps (it was doubled), and
    // so they do for rock with eighth hats at 70 (it was read at 140).
    enum Kind { kickAndHat, cutKick, longKick, eighthHatRock, offBeatHatRock, clicks };
    struct Case
    {
        Kind kind;
        double bpm, expected;
    };
    std::vector<Case> cases;
    for (double bpm : { 150.0, 160.0, 165.0, 170.0, 175.0, 180.0, 190.0 })
        for (Kind kind : { kickAndHat, cutKick, eighthHatRock })
            cases.push_back ({ kind, bpm, bpm });
    cases.insert (cases.end(), {
        { kickAndHat, 120.0, 120.0 }, { kickAndHat, 140.0, 140.0 }, { kickAndHat, 210.0, 210.0 },
        { cutKick, 100.0, 100.0 }, { longKick, 160.0, 160.0 }, { longKick, 170.0, 170.0 },
        { eighthHatRock, 120.0, 120.0 }, { eighthHatRock, 70.0, 70.0 },
        { offBeatHatRock, 80.0, 80.0 }, { offBeatHatRock, 170.0, 85.0 }, { offBeatHatRock, 150.0, 150.0 },
        { clicks, 170.0, 170.0 }, { clicks, 180.0, 180.0 },
    });

    static const char* const names[] = { "kick and off-beat hat", "kick cut at 0.18 s", "long kick alone",
                                         "rock, hats on the eighths", "rock, hats on the off-beats", "clicks" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (names[c.kind]) + " at " + juce::String (c.bpm) + " BPM");
        vn::test::Synthesised song;
        if (c.kind == kickAndHat || c.kind == cutKick || c.kind == longKick)
        {
            vn::test::SweepKickPattern p;
            p.bpm = c.bpm;
            p.hats = c.kind == kickAndHat;
            p.kickSeconds = c.kind == cutKick ? 0.18 : 0.6;
            song = vn::test::synthesise (p);
        }
        else
        {
            vn::test::DrumPattern p;
            p.bpm = c.bpm;
            p.drums = c.kind != clicks;
            p.hatsOnTheBeats = c.kind == eighthHatRock;
            p.hatDb = c.kind == eighthHatRock ? 0.0 : p.hatDb;
            song = vn::test::synthesise (p);
        }
        const auto a = analyse (song.samples, 44100.0);
        EXPECT_NEAR (a.tempo, c.expected, 0.5);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.grid.getTempoAt (30.0), c.expected, 0.5);
    }
}

TEST (BeatAnalysis, GroovesReadAtTheTempoAPlayerTapsNotARelatedOne)
{
    // Steady grooves with an onset on every beat whose windows read, or
    // alternate with, a tempo 2/3, 3/2, 3/4 or 4/3 of the one a player taps:
    // a bossa nova (the kick on 1, the and of 2, 3 and the and of 4 and a
    // two-bar cross-stick clave over a shaker on every eighth), a 6/8 groove
    // counted in dotted quarters, a riff in quarter-note triplets over a soft
    // backbeat. Each gets a grid at that tempo (a bossa nova at its quarter
    // notes, as its tempo is charted, not felt in two). Beside them, rows
    // that were right before and must stay so, and songs whose tempo really
    // changes for 20 s, by 5:4, 4:3 or 3:4, which keep the tempo of their
    // outer parts: none is carried to a related tempo.
    using vn::test::Groove;
    struct Case
    {
        juce::String name;
        vn::test::Synthesised song;
        double expected, inTheMiddle; // the song's tempo and the grid's at 30 s; 0: the song's at 50 s
    };
    std::vector<Case> cases;
    const auto bossa = [] (double bpm, bool band, float shaker, float crossStick)
    {
        return juce::String ("bossa nova ") + (band ? "band " : "drums ") + "at " + juce::String (bpm)
             + ", shaker " + juce::String (shaker) + ", cross-stick " + juce::String (crossStick);
    };
    // Read at 2/3 or alternating with 4/3 of the tempo, before.
    for (auto [bpm, band, shaker, crossStick, expected] : { std::tuple { 134.0, false, 0.1f, 1.5f, 134.0 },
                                                           { 140.0, false, 0.1f, 1.5f, 140.0 },
                                                           { 134.0, true, 0.1f, 1.5f, 134.0 },
                                                           { 140.0, true, 0.1f, 1.5f, 140.0 },
                                                           { 140.0, true, 0.1f, 1.0f, 140.0 },
                                                           // right before
                                                           { 120.0, false, 0.45f, 1.0f, 120.0 },
                                                           { 130.0, false, 0.45f, 1.0f, 130.0 },
                                                           { 140.0, false, 0.45f, 1.0f, 140.0 },
                                                           { 120.0, true, 0.6f, 0.7f, 120.0 },
                                                           { 128.0, true, 0.6f, 0.7f, 128.0 },
                                                           { 134.0, true, 0.1f, 1.0f, 134.0 } })
        cases.push_back ({ bossa (bpm, band, shaker, crossStick),
                           vn::test::synthesise (vn::test::bossaNova (bpm, band, shaker, crossStick)), expected, expected });
    for (double bpm : { 75.0, 85.0 })
        for (bool band : { false, true })
            cases.push_back ({ juce::String ("6/8 ") + (band ? "band" : "drums") + " at a dotted quarter of " + juce::String (bpm),
                               vn::test::synthesise (vn::test::sixEight (bpm, band)), bpm, bpm });
    for (double bpm : { 80.0, 100.0, 120.0 })
        cases.push_back ({ "riff in quarter-note triplets at " + juce::String (bpm),
                           vn::test::synthesise (vn::test::tripletRiff (bpm)), bpm, bpm });
    // A rock song at 100 BPM with an 8-bar passage of soft notes (-34 dBFS,
    // on the beat) between the drums: the music after its quiet windows is
    // much louder than inside them.
    {
        vn::test::DrumPattern soft;
        soft.bpm = 100.0;
        soft.arrangement = { 8, 8, 8 };
        soft.breakdownNotes = true;
        soft.breakdownNotesDbfs = -34.0;
        cases.push_back ({ "rock with 8 bars of soft notes on the beat", vn::test::synthesise (soft), 100.0, 100.0 });
    }
    for (auto [from, to] : { std::pair { 120.0, 150.0 }, { 100.0, 133.3 }, { 120.0, 90.0 } })
    {
        SynthSong change;
        change.bpm = from;
        change.seconds = 60.0;
        change.hats = change.bass = true;
        change.jumps = { { 20.0, to }, { 40.0, from } };
        cases.push_back ({ "tempo change " + juce::String (from) + " to " + juce::String (to) + " and back",
                           vn::test::synthesise (change), from, 0.0 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.song.samples, 44100.0);
        EXPECT_NEAR (a.tempo, c.expected, 0.5);
        if (! a.grid.hasTempo())
        {
            ADD_FAILURE() << "no grid, stability " << a.stability;
            continue;
        }
        EXPECT_NEAR (a.grid.getTempoAt (10.0), c.expected, 1.0);
        if (c.inTheMiddle > 0.0)
            EXPECT_NEAR (a.grid.getTempoAt (30.0), c.inTheMiddle, 1.0);
        else
            EXPECT_NEAR (a.grid.getTempoAt (50.0), c.expected, 1.0);
    }
}

TEST (BeatAnalysis, SongsAt76To110WithEighthNotesReadAtTheTempoAPlayerTaps)
{
    // Steady eighth or sixteenth notes fill the off-beats, but the accents
    // (the kick and the bass, the snare's backbeat) repeat at the beat a
    // player taps: that beat is the tempo, not twice it. Fast rock whose
    // kick and snare alternate on every beat under eighth hats was read at
    // half by its coarse tempo and must still be doubled. The beats are
    // the ones a player taps, also where guitar and bass accent the "and"s.
    namespace e = vn::test::eighths;
    struct Case
    {
        juce::String name;
        vn::test::Synthesised song;
        double bpm, fs;
    };
    const auto groove = [] (const char* name, const vn::test::Groove& g)
    { return Case { name, vn::test::synthesise (g), g.bpm, g.sampleRate }; };
    const auto fastRock = [] (double bpm)
    {
        vn::test::DrumPattern p;
        p.bpm = bpm;
        p.hatDb = 0.0;
        p.hatsOnTheBeats = true;
        return Case { "rock with eighth hats at " + juce::String (bpm), vn::test::synthesise (p), bpm, p.sampleRate };
    };
    const auto slowRock = [] (double bpm)
    {
        vn::test::DrumPattern p;
        p.bpm = bpm;
        p.hatDb = -6.0;
        p.hatsOnTheBeats = true;
        return Case { "rock with eighth hats at " + juce::String (bpm), vn::test::synthesise (p), bpm, p.sampleRate };
    };
    const Case cases[] = {
        groove ("pop band at 96", e::popBand (96.0)),
        groove ("piano and bass at 90", e::pianoAndBass (90.0)),
        groove ("rock at 110, drums after 8 bars", e::rockWithLateDrums (110.0, 32.0)),
        groove ("funk at 100, drums after 8 bars", e::funkWithLateDrums (100.0, 32.0)),
        slowRock (92.5),
        slowRock (80.0), // its coarse tempo reads 160
        // stay as they are
        fastRock (180.0),
        fastRock (210.0),
        groove ("pop band at 128", e::popBand (128.0)),
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto a = analyse (c.song.samples, c.fs);
        EXPECT_NEAR (a.tempo, c.bpm, 0.01 * c.bpm);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability;
        EXPECT_NEAR (a.grid.getTempoAt (30.0), c.bpm, 0.01 * c.bpm);
        // On the beats, not on the "and"s between them, once every part plays.
        EXPECT_GT (phaseOf (a.grid, { c.song.beats.begin() + 40, c.song.beats.end() }).onBeat, 0.9);
    }
}

TEST (BeatAnalysis, SteadyTrackWithAThreeBeatPhraseKeepsItsTempoFamily)
{
    // A drumless arpeggio whose figure spans 3 beats over 4/4 repeats more
    // closely at 4 and 8 beats of 2/3 of its tempo (or of 4/3 of its double)
    // than at its own bars, but its bass stays on 1 and 3: a player taps the
    // song's beat (or its double), never a tempo 3:2 or 4:3 of it.
    for (double bpm : { 105.0, 108.0, 112.0 })
    {
        SCOPED_TRACE (bpm);
        const auto a = analyse (vn::test::synthesise (vn::test::threeBeatArpeggio (bpm)).samples, 44100.0);
        const double octaves = std::log2 (a.tempo / bpm);
        EXPECT_NEAR (octaves, std::round (octaves), 0.02) << "tempo " << a.tempo;
    }
}

namespace
{
/** One song as a page reads it: the tempo at the middle, the beats, the
    beat that begins bar 1 and the numbers the chip shows. */
struct Reading
{
    double tempo = 0.0;
    std::vector<double> beats;
    double barOne = 0.0;
    std::vector<std::pair<double, int>> chip;   // first beat time of each section, its number
};

Reading readingOf (const vn::BeatAnalysis& a)
{
    Reading r;
    if (! a.grid.hasTempo())
        return r;
    r.beats = a.grid.beats;
    r.tempo = vn::ChipTempo::tempoOf (a.grid, a.grid.beats[a.grid.beats.size() / 2]);
    r.barOne = a.grid.getBeatTime (a.grid.getNextBarStart (a.grid.beats.front() - 0.001));
    for (const auto& s : vn::ChipTempo::of (a.grid)->getStretches())
        r.chip.push_back ({ a.grid.beats[(size_t) s.first], vn::ChipTempo::wholeTempo (s.bpm) });
    return r;
}

/** Where two readings of one song part by more than a hop: empty where
    they agree. */
std::string differenceOf (const Reading& a, const Reading& b)
{
    std::ostringstream out;
    if (std::abs (a.tempo - b.tempo) > 0.5)
        out << "tempo " << a.tempo << " / " << b.tempo << "; ";
    if (a.beats.size() != b.beats.size())
        out << "beats " << a.beats.size() << " / " << b.beats.size() << "; ";
    else
        for (size_t i = 0; i < a.beats.size(); ++i)
            if (std::abs (a.beats[i] - b.beats[i]) > vn::analysisFrameSeconds + 1.0e-6)
            {
                out << "beat " << i << " at " << a.beats[i] << " / " << b.beats[i] << "; ";
                break;
            }
    if (std::abs (a.barOne - b.barOne) > vn::analysisFrameSeconds + 1.0e-6)
        out << "bar 1 at " << a.barOne << " / " << b.barOne << "; ";
    if (a.chip.size() != b.chip.size())
        out << "chip sections " << a.chip.size() << " / " << b.chip.size() << "; ";
    else
        for (size_t i = 0; i < a.chip.size(); ++i)
            if (a.chip[i].second != b.chip[i].second || std::abs (a.chip[i].first - b.chip[i].first) > 0.011)
                out << "chip section " << i << " " << a.chip[i].second << " / " << b.chip[i].second << "; ";
    return out.str();
}
}

TEST (BeatAnalysis, OneSongReadsTheSameOnEveryDeviceAndOnTheSetPage)
{
    const auto at48k = [] (vn::test::Groove g) {
        g.sampleRate = 48000.0;
        return g;
    };
    // The song page analyses the song loaded for the device, the set page a
    // song it loads itself: both must read the file's own samples the same
    // way, whatever the device runs at. Songs whose octave or phase choice
    // is close, from files at both common rates.
    const struct
    {
        const char* name;
        vn::test::Synthesised song;
        double fileRate;
    } rows[] = {
        { "piano and bass 90", vn::test::synthesise (vn::test::eighths::pianoAndBass (90.0, 40.0)), 44100.0 },
        { "funk drums 104", vn::test::synthesise (vn::test::eighths::funkDrums (104.0, 40.0)), 44100.0 },
        { "pop band 200", vn::test::synthesise (vn::test::eighths::popBand (200.0, 40.0)), 44100.0 },
        { "travis picking 96, a 48 kHz file", vn::test::synthesise (at48k (vn::test::eighths::travisPicking (96.0, 40.0))), 48000.0 },
    };
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const vn::test::TempFolder temp;
        const auto file = temp / "song.wav";
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                file.createOutputStream().release(), row.fileRate, (unsigned) row.song.samples.getNumChannels(), 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (row.song.samples, 0, row.song.samples.getNumSamples()));
        }

        // The song page: the song loaded for the device with the samples the
        // analysis reads; the set page: the file loaded at the analysis rate.
        // A song loaded only to play (a preloaded set song, redetected) has
        // none and is decoded again.
        const auto loaded = [&] (double rate, bool withAnalysisSamples) {
            juce::String error;
            const auto song = vn::loadSong (file.getFullPathName(), formats, rate, error, nullptr, withAnalysisSamples);
            EXPECT_NE (song, nullptr) << error;
            return song;
        };
        const auto readingAt = [&] (double rate, bool withAnalysisSamples = true) {
            const auto song = loaded (rate, withAnalysisSamples);
            return song != nullptr ? readingOf (vn::analyseSong (*song, formats, nullptr)) : Reading {};
        };

        const auto at44 = readingAt (44100.0), at48 = readingAt (48000.0), at96 = readingAt (96000.0);
        const auto set = readingAt (vn::analysisSampleRate, false), preloaded = readingAt (48000.0, false);
        EXPECT_GT (at44.beats.size(), 20u);
        EXPECT_EQ (differenceOf (at44, at48), "");
        EXPECT_EQ (differenceOf (at44, at96), "");
        EXPECT_EQ (differenceOf (at44, set), "");
        EXPECT_EQ (differenceOf (at44, preloaded), "");
    }
}

TEST (BeatAnalysis, TheStepsThatMendTheStartKeepOneBeatPerBeat)
{
    // The steps after the tracking that mend the start, on beat lists and
    // envelopes made for them (the tracker's path seldom does these on
    // synthesised music, but a recorded intro does).
    const double p = 0.6;

    // A path that slips onto the "and"s after the first beat, holds there
    // for 20 beats and comes back by half a beat: the stretch moves onto the
    // grid, and where the path came back there is one beat, not two.
    {
        std::vector<double> beats { 0.0 };
        for (int k = 1; k <= 20; ++k)
            beats.push_back ((k + 0.5) * p);
        for (int k = 21; k <= 64; ++k)
            beats.push_back (k * p);
        vn::detail::bringAnOffBeatStartOntoTheBeat (beats);
        ASSERT_EQ (beats.size(), 65u);
        for (size_t k = 0; k < beats.size(); ++k)
            EXPECT_NEAR (beats[k], (double) k * p, 1.0e-9) << "beat " << k;
    }

    // The first three beats 40 ms late at 120 BPM (a twelfth of a beat),
    // before bars that keep one grid: they are the bars' own pulse, played
    // late, and move onto its line, though the whitened onsets are wide
    // enough that the bars still sound 40 ms after each of their beats.
    {
        const double q = 0.5, fps = 100.0;
        std::vector<double> beats;
        for (int k = 0; k < 64; ++k)
            beats.push_back (k * q + (k < 3 ? 0.04 : 0.0) + vn::analysisFrameSeconds);
        std::vector<float> envelope ((size_t) (34.0 * fps), 0.0f);
        for (size_t f = 0; f < envelope.size(); ++f)
            for (int k = 0; k < 64; ++k)
            {
                const double d = ((double) f / fps - k * q) / 0.03;
                envelope[f] += (float) std::exp (-0.5 * d * d);
            }
        vn::detail::alignFirstBeatsWithTheBars (beats, { envelope, envelope }, fps);
        ASSERT_EQ (beats.size(), 64u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR (beats[k], (double) k * q + vn::analysisFrameSeconds, 0.005) << "beat " << k;
    }

    // Onsets at 100 frames a second from 1 s on, at 120 BPM: the bars'
    // beats, and softer hits a quarter of a beat before each of them, which
    // the bars keep striking. The path begins on the first soft hit. Where
    // its first beats keep the bars' period on that phase they stay; where
    // they speed up onto the bars' line they were drawn off it by the start
    // of the music, and the bars' grid is carried back over them.
    {
        const double q = 0.5, fps = 100.0, line = 1.0 + 0.25 * q;
        std::vector<float> envelope ((size_t) (40.0 * fps), 0.0f);
        const auto put = [&] (double t, float v) { envelope[(size_t) std::lround ((t - vn::analysisFrameSeconds) * fps)] = v; };
        for (int k = 0; k < 70; ++k)
        {
            put (1.0 + k * q, 0.6f);
            put (line + k * q, 1.0f);
        }
        struct Case
        {
            const char* name;
            std::vector<double> first; // the path's beats before the line
            std::vector<double> expected;
        };
        const Case cases[] = {
            { "at the bars' period", { 1.0, 1.5, 2.0 }, { 1.0, 1.5, 2.0 } },
            { "speeding up onto the line", { 1.0, 1.55, 2.09 }, { line, line + q, line + 2.0 * q } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto beats = c.first;
            for (int k = 3; k < 64; ++k)
                beats.push_back (line + k * q);
            vn::detail::alignFirstBeatsWithTheBars (beats, { envelope, envelope }, fps);
            ASSERT_EQ (beats.size(), 64u);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR (beats[k], c.expected[k], 0.005) << "beat " << k;
            for (size_t k = 3; k < beats.size(); ++k)
                EXPECT_NEAR (beats[k], line + (double) k * q, 1.0e-9) << "beat " << k;
        }
    }
}

namespace
{
/** Soft notes at free times from `from` to `to` (s), as a Poisson process
    places them (on average 2.2 a second), each of its own pitch and
    loudness: music that sounds but carries no pulse, as free playing over
    pads between two drum parts does. */
void addFreeNotes (juce::AudioBuffer<float>& b, double fs, double from, double to, float gain, unsigned seed)
{
    unsigned state = seed;
    const auto uniform = [&] { return 0.5 + 0.5 * (double) vn::test::synth::noise (state); };
    static const double pitches[] = { 196.0, 220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 523.25 };
    for (double t = from - std::log (1.0 - 0.999 * uniform()) / 2.2; t < to - 1.0; t -= std::log (1.0 - 0.999 * uniform()) / 2.2)
        vn::test::synth::addTone (b, t, 0.8, fs, pitches[(state >> 5) % 8], gain * (float) (0.3 + 0.7 * uniform()), 3);
}
}

TEST (BeatAnalysis, AMinuteWithoutAPulseLeavesTheGridOfTheDrumsAroundIt)
{
    // Drums, then a minute of soft notes at free times over the pad, then
    // the drums again at the same tempo. The windows over the notes read
    // whatever tempo their onsets suggest, each another, and with little
    // strength: they say nothing of whether the song keeps its tempo. The
    // drums on both sides agree, so the song gets its grid; a tempo that
    // keeps jumping (above) still gets none, also where a window without a
    // pulse lies at a jump.
    struct Case
    {
        const char* name;
        double bpm, deviceRate;
        unsigned seed;
    };
    const Case cases[] = {
        { "120 BPM", 120.0, 44100.0, 1 },
        { "124 BPM, 48 kHz", 124.0, 48000.0, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int breakdownBars = (int) std::lround (60.0 * c.bpm / 240.0), drumBars = (int) std::lround (32.0 * c.bpm / 240.0);
        auto pattern = vn::test::breakdownSong (c.bpm, -12.0, { drumBars, breakdownBars, drumBars });
        pattern.padDb = -30.0;
        auto truth = vn::test::synthesise (pattern);
        ASSERT_EQ (truth.breakdowns.size(), 1u);
        addFreeNotes (truth.samples, pattern.sampleRate, truth.breakdowns[0].first, truth.breakdowns[0].second, 0.05f, c.seed);
        const auto song = throughAFile (truth, pattern.sampleRate, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        std::ostringstream windows;
        for (size_t i = 0; i < a.windowTempos.size(); ++i)
            windows << " " << a.windowTempos[i] << "/" << a.windowStrengths[i];
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength << ", windows" << windows.str();
        EXPECT_NEAR (a.tempo, c.bpm, 0.3);
        EXPECT_LT (worstBeatError (a.grid, { truth.beats.begin(), truth.beats.begin() + 64 }), 0.025);
    }
}

namespace
{
/** A band at bpm: the kick on 1 and 3, the snare on 2 and 4, hats on the
    eighths and a bass on every beat for drumBeats beats, then a section of
    sectionBeats beats where a woodwind figure plays alone, a note every
    figureStep beats, then the band again for drumBeats beats. */
vn::test::Groove bandWithAFigureBetween (double bpm, int drumBeats, int sectionBeats, double figureStep)
{
    using vn::test::Groove;
    const int total = 2 * drumBeats + sectionBeats;
    auto g = vn::test::grooveOf (bpm, (double) total, total * 60.0 / bpm, 0.0);
    const auto band = [&] (int from, int end)
    {
        std::vector<double> kicks, snares, hats, bass;
        for (int k = from; k < end; ++k)
        {
            (k % 2 == 0 ? kicks : snares).push_back (k);
            hats.insert (hats.end(), { k + 0.0, k + 0.5 });
            bass.push_back (k);
        }
        g.voices.push_back ({ Groove::kick, 1.0f, kicks, {} });
        g.voices.push_back ({ Groove::snare, 0.7f, snares, {} });
        g.voices.push_back ({ Groove::hat, 0.25f, hats, {} });
        g.voices.push_back ({ Groove::bass, 0.7f, bass, { 55.0, 82.41, 73.42, 82.41 } });
    };
    band (0, drumBeats);
    std::vector<double> figure;
    for (double x = drumBeats; x < drumBeats + sectionBeats - 1.0e-9; x += figureStep)
        figure.push_back (x);
    g.voices.push_back ({ Groove::pluck, 0.5f, figure, { 523.25, 587.33, 659.26, 783.99, 659.26 } });
    band (drumBeats + sectionBeats, total);
    return g;
}
}

TEST (BeatAnalysis, ASectionWhoseWindowsReadAnotherTempoKeepsTheGridAtTheSongs)
{
    // A march band at 110 with a trio between its drums where a woodwind
    // figure plays alone. A figure of dotted eighths reads 4:3 of the tempo
    // (146.7), exactly a relation of it: the section holds the song's
    // tempo. A figure of notes five sixteenths apart reads 88, 4:5 of the
    // tempo; 4:3 of that lands at 117.3, 6.7 % off the song's tempo, which
    // is no relation of it but a figure that one only comes near. Taken as
    // a reading of the tempo, it drew the grid to 117 through the trio.
    // Either way the grid keeps the song's tempo from end to end and its
    // beats on the band's.
    struct Case
    {
        const char* name;
        double figureStep; // beats between the figure's notes
        double deviceRate;
    };
    const Case cases[] = {
        { "dotted eighths, 44.1 kHz",         0.75, 44100.0 },
        { "dotted eighths, 48 kHz",           0.75, 48000.0 },
        { "five sixteenths apart, 44.1 kHz",  1.25, 44100.0 },
        { "five sixteenths apart, 48 kHz",    1.25, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double bpm = 110.0, period = 60.0 / bpm;
        const auto groove = bandWithAFigureBetween (bpm, 48, 48, c.figureStep);
        const auto truth = vn::test::synthesise (groove);
        const auto song = throughAFile (truth, groove.sampleRate, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        std::ostringstream windows;
        for (size_t i = 0; i < a.windowTempos.size(); ++i)
            windows << " " << a.windowTempos[i] << "/" << a.windowStrengths[i];
        ASSERT_TRUE (a.grid.hasTempo()) << "windows" << windows.str();
        EXPECT_NEAR (a.tempo, bpm, 0.5) << "windows" << windows.str();

        for (double t = truth.beats.front() + 4.0 * period; t < truth.beats.back() - 4.0 * period; t += period)
            if (std::abs (a.grid.getTempoAt (t) - bpm) > 0.02 * bpm)
            {
                ADD_FAILURE() << "the tempo at " << t << " s reads " << a.grid.getTempoAt (t) << "; windows" << windows.str();
                break;
            }
        EXPECT_LT (worstBeatError (a.grid, { truth.beats.begin() + 1, truth.beats.end() - 1 }), 0.1 * period);
    }
}

namespace
{
/** Soft kicks on every beat under a louder figure of sixteenths that
    repeats every bar, each of its own loudness and pitch: a drum part on
    thin samples, or a section of light instruments, whose beat repeats in
    every window but whose onsets between the beats are as loud as those on
    them. Fills truth with the kicks. */
juce::AudioBuffer<float> softKicksUnderAFigure (double bpm, double seconds, double fs, float kickGain, unsigned seed,
                                                std::vector<double>& truth)
{
    const double beat = 60.0 / bpm;
    juce::AudioBuffer<float> b (1, (int) ((seconds + 1.0) * fs));
    b.clear();
    unsigned state = seed * 77u + 5u;
    float figure[16];
    for (auto& v : figure)
    {
        const float u = 0.5f + 0.5f * vn::test::synth::noise (state);
        v = u < 0.45f ? 0.0f : u;
    }
    truth.clear();
    for (int k = 0; k * beat < seconds; ++k)
    {
        const double t = 0.5 + k * beat;
        truth.push_back (t);
        vn::test::synth::addKick (b, t, fs, kickGain);
        for (int i = 0; i < 4; ++i)
            if (const float v = figure[(k % 4) * 4 + i]; v > 0.0f)
                vn::test::synth::addBurst (b, t + i * beat / 4.0, fs, 0.5f * v, 30.0, 200.0 + 150.0 * i, state);
    }
    return b;
}
}

TEST (BeatAnalysis, AWeakButSteadyPulseGetsItsGrid)
{
    // Every window reads the same tempo, within a fraction of a percent,
    // but none of them strongly: the figure between the beats is as loud
    // as the beats (a drum kit on thin samples, a drum-less trio of
    // woodwinds reach 0.15 to 0.17). That the windows agree all through the
    // song is the pulse; such music gets its grid. Which octave it reads is
    // another question: the beats must lie on the kicks, or on the kicks
    // and halfway between them.
    struct Case
    {
        const char* name;
        double deviceRate;
    };
    const Case cases[] = {
        { "44.1 kHz", 44100.0 },
        { "48 kHz", 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double fs = 44100.0, bpm = 110.0;
        vn::test::Synthesised truth;
        truth.samples = softKicksUnderAFigure (bpm, 60.0, fs, 0.3f, 2u, truth.beats);
        const auto song = throughAFile (truth, fs, c.deviceRate);
        ASSERT_NE (song, nullptr);
        const auto a = analyseLoaded (*song);
        EXPECT_GE (a.stability, 0.9f);
        ASSERT_TRUE (a.grid.hasTempo()) << "stability " << a.stability << ", strength " << a.strength;
        const double octaves = std::log2 (a.tempo / bpm);
        EXPECT_NEAR (octaves, std::round (octaves), 0.005) << a.tempo;
        EXPECT_LT (worstBeatError (a.grid, { truth.beats.begin() + 2, truth.beats.end() - 2 }), 0.025);
    }
}

// The constants an analysis is given are the ones it reads, only while it
// runs; each is reachable by its name, as the benchmark's sweep sets it; and
// a reading from envelopes already made is the whole analysis's, to the bit.
TEST (BeatAnalysis, ReadsTheConstantsItIsGivenAndOnlyWhileItRuns)
{
    vn::test::SynthSong s;
    s.bpm = 118.0;
    s.seconds = 40.0;
    s.bass = s.chords = s.hats = true;
    const auto song = vn::test::synthesise (s);
    const auto samples = vn::analysisSamplesOf (song.samples, s.sampleRate);
    ASSERT_TRUE (samples.has_value());
    const auto plain = vn::analyseBeats (*samples, nullptr);
    ASSERT_TRUE (plain.grid.hasTempo());

    // No played song's windows agree more often than all the time.
    vn::AnalysisParameters strict;
    strict.windows.minimumStability = 1.01f;
    EXPECT_FALSE (vn::analyseBeats (*samples, strict, nullptr).grid.hasTempo());
    vn::test::expectTheSameAnalysis (vn::analyseBeats (*samples, nullptr), plain);

    vn::AnalysisParameters byName;
    bool found = false;
    vn::forEachAnalysisParameter (byName, [&] (const std::string& name, const vn::AnalysisParameterAccess& access)
    {
        if (name == "windows.minimumStability")
        {
            access.set (1.01);
            found = true;
        }
    });
    EXPECT_TRUE (found);
    EXPECT_FALSE (vn::analyseBeats (*samples, byName, nullptr).grid.hasTempo());

    vn::OnsetEnvelopes envelopes;
    ASSERT_TRUE (vn::computeOnsetEnvelopes (samples->mono, vn::analysisSampleRate, envelopes, nullptr));
    vn::test::expectTheSameAnalysis (
        vn::analyseBeatsFromEnvelopes (samples->mono, samples->songStart, envelopes, vn::AnalysisParameters {}, nullptr), plain);
}
