#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/BeatPhase.h"
#include "song/FirstBeats.h"
#include "song/Song.h"

#include "SynthSongs.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using vn::test::Groove;

namespace
{
vn::BeatAnalysis analyse (const juce::AudioBuffer<float>& samples, double fs)
{
    // Through a real song record, as the song pool hands it over.
    const auto song = vn::makeSong (samples, fs, "synth.wav", fs);
    return vn::analyseBeats (song->samples, song->sampleRate, 4, nullptr);
}

/** The beat analysis of a song written as a 16-bit WAV file and loaded as
    the program loads it, at a 44.1 kHz device. */
vn::BeatAnalysis analyseThroughAFile (const vn::test::Synthesised& song, double fs)
{
    const vn::test::TempFolder temp;
    const auto file = temp / "song.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), fs, (unsigned) song.samples.getNumChannels(), 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (song.samples, 0, song.samples.getNumSamples()))
            return {};
    }
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    juce::String error;
    const auto loaded = vn::loadSong (file.getFullPathName(), formats, 44100.0, error, nullptr, true);
    return loaded != nullptr ? vn::analyseSong (*loaded, formats, nullptr) : vn::BeatAnalysis {};
}

/** The share of detected beats (within the true beats' span) that lie
    within a tenth of a beat of a true beat. */
double shareOnTheBeat (const std::vector<double>& beats, const std::vector<double>& truth)
{
    int on = 0, counted = 0;
    for (double b : beats)
    {
        const auto it = std::upper_bound (truth.begin(), truth.end(), b);
        if (it == truth.begin() || it == truth.end())
            continue;
        const double x = (b - *(it - 1)) / (*it - *(it - 1));
        ++counted;
        on += (x < 0.1 || x > 0.9) ? 1 : 0;
    }
    return counted > 0 ? (double) on / counted : 0.0;
}

/** Funk whose slap bass and accented guitar chords fall on the "and"s,
    louder there in every envelope than the drums on the beats: the kick on
    1 and the "and" of 3, the snare on 2 and 4, sixteenth hats, soft guitar
    chords on the beats. The recording begins a little before the band, so
    that the first beat, played a little early, is in it. */
Groove funkOnTheAnds (double bpm, double fs)
{
    auto g = vn::test::grooveOf (bpm, 4.0, 60.0, 3.0);
    g.sampleRate = fs;
    g.leadIn = 0.05;
    const auto every = [] (double step, double from) { return vn::test::eighths::every (step, from, 4.0); };
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.5 }, {} });
    g.voices.push_back ({ Groove::snare, 0.8f, { 1.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::hat, 0.25f, every (0.25, 0.0), {} });
    g.voices.push_back ({ Groove::bass, 1.0f, every (1.0, 0.5), { 82.41, 164.81, 82.41, 123.47 } });
    g.voices.push_back ({ Groove::chord, 0.6f, every (1.0, 0.5), { 329.63 } });
    g.voices.push_back ({ Groove::chord, 0.15f, every (1.0, 0.0), { 329.63 } });
    return g;
}

/** Drum-and-bass: the kick and a sub bass on 1 and the "and" of 3, the
    snare on 2 and 4, hats on the eighths. */
Groove drumAndBass (double bpm, double fs)
{
    auto g = vn::test::grooveOf (bpm, 4.0, 60.0, 3.0);
    g.sampleRate = fs;
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.5 }, {} });
    g.voices.push_back ({ Groove::snare, 0.9f, { 1.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::hat, 0.3f, vn::test::eighths::every (0.5, 0.0, 4.0), {} });
    g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 2.5 }, { 55.0 } });
    return g;
}

/** Metal: the kick on 1 and 3, a loud snare on 2 and 4, an open hat on the
    beats and palm-muted low chords on every sixteenth. */
Groove metal (double bpm, double fs)
{
    auto g = vn::test::grooveOf (bpm, 4.0, 60.0, 3.0);
    g.sampleRate = fs;
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.0 }, {} });
    g.voices.push_back ({ Groove::snare, 1.0f, { 1.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::openHat, 0.3f, { 0.0, 1.0, 2.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::chord, 0.3f, vn::test::eighths::every (0.25, 0.0, 4.0), { 82.41 } });
    return g;
}

/** A one-drop reggae groove: a round kick and a low bass note together on
    3 only, a rim shot on 1 and 3, hats on the eighths, a higher bass note
    on 1, a chord on every beat. */
Groove oneDrop (double bpm, double fs)
{
    auto g = vn::test::grooveOf (bpm, 4.0, 60.0, 4.0);
    g.sampleRate = fs;
    g.voices.push_back ({ Groove::roundKick, 1.0f, { 2.0 }, {} });
    g.voices.push_back ({ Groove::crossStick, 0.8f, { 0.0, 2.0 }, {} });
    g.voices.push_back ({ Groove::hat, 0.3f, vn::test::eighths::every (0.5, 0.0, 4.0), {} });
    g.voices.push_back ({ Groove::bass, 0.5f, { 0.0, 2.0 }, { 110.0, 55.0 } });
    g.voices.push_back ({ Groove::chord, 0.4f, vn::test::eighths::every (1.0, 0.0, 4.0), { 220.0 } });
    return g;
}

/** A rock groove that opens with a note 0.4 beats before a snare on the
    last beat of a bar: the kick on 1 and 3 (with the bass), the snare on 2
    and 4, hats on the eighths, the kick and the bass from the bar after the
    snare on. */
Groove rockAfterAPickUp (double bpm, double fs)
{
    auto g = vn::test::grooveOf (bpm, 4.0, 40.0, 3.0);
    g.sampleRate = fs;
    g.voices.push_back ({ Groove::pluck, 0.6f, { 2.6 }, { 440.0 }, 0.0, 3.0 });
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.0 }, {}, 4.0 });
    g.voices.push_back ({ Groove::bass, 0.7f, { 0.0, 2.0 }, { 55.0, 73.42 }, 4.0 });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0, 3.0 }, {}, 3.0 });
    g.voices.push_back ({ Groove::hat, 0.25f, vn::test::eighths::every (0.5, 0.0, 4.0), {}, 3.0 });
    return g;
}

/** Bebop played loose with a hard swing, over four bars: a walking bass
    on every beat, the ride on the beats and on the swung "and"s of 2 and 4
    (two thirds of a beat), quieter on the beats than the sax, whose head
    runs in swung eighths accented on the "and"s (a rest in the fourth bar);
    a feathered kick on every beat, the hi-hat foot on 2 and 4, snare and
    piano comping and two bass-drum "bombs" on swung "and"s. */
Groove looseHardSwing (double bpm, double fs, float bassLevel = 0.8f, float saxAndsLevel = 0.8f)
{
    constexpr double swing = 0.67;
    auto g = vn::test::grooveOf (bpm, 16.0, 60.0, 10.0);
    g.sampleRate = fs;
    std::vector<double> beats, rideAnds, footHat, sax, saxAnds;
    for (int bar = 0; bar < 4; ++bar)
    {
        const double b = 4.0 * bar;
        for (double k : { 0.0, 1.0, 2.0, 3.0 })
        {
            beats.push_back (b + k);
            if (bar != 3)
            {
                sax.push_back (b + k);
                saxAnds.push_back (b + k + swing);
            }
        }
        for (double k : { 1.0, 3.0 })
        {
            rideAnds.push_back (b + k + swing);
            footHat.push_back (b + k);
        }
    }
    g.voices.push_back ({ Groove::openHat, 0.2f, beats, {} });
    g.voices.push_back ({ Groove::openHat, 0.15f, rideAnds, {} });
    g.voices.push_back ({ Groove::hat, 0.2f, footHat, {} });
    g.voices.push_back ({ Groove::kick, 0.15f, beats, {} });
    g.voices.push_back ({ Groove::kick, 1.0f, { 2.0 + swing, 9.0 + swing }, {} });
    g.voices.push_back ({ Groove::snare, 0.3f, { swing, 2.0 + swing, 5.0 + swing, 7.0 + swing, 8.0 + swing,
                                                 11.0 + swing, 13.0 + swing, 14.0 + swing }, {} });
    g.voices.push_back ({ Groove::bass, bassLevel, beats, { 58.27, 73.42, 87.31, 98.0, 98.0, 123.47, 146.83, 87.31, 65.41,
                                                       77.78, 98.0, 110.0, 87.31, 110.0, 130.81, 55.0 } });
    g.voices.push_back ({ Groove::chord, 0.35f, { 1.0 + swing, 3.0, 4.0 + swing, 6.0 + swing, 9.0, 10.0 + swing,
                                                  13.0 + swing, 15.0 }, { 261.63, 196.0 } });
    g.voices.push_back ({ Groove::note, 0.4f, sax, { 466.16, 523.25, 587.33, 622.25, 698.46, 622.25 } });
    g.voices.push_back ({ Groove::note, saxAndsLevel, saxAnds, { 783.99, 698.46, 587.33, 523.25, 698.46 } });
    return g;
}

/** Every other beat, from the first: the beats a click at half the tempo
    falls on, 1 and 3 of each bar. */
std::vector<double> everyOther (const std::vector<double>& beats)
{
    std::vector<double> slow;
    for (size_t i = 0; i < beats.size(); i += 2)
        slow.push_back (beats[i]);
    return slow;
}
}

TEST (BeatPhase, FunkWithTheBassAndGuitarOnTheAndsKeepsItsBeatsOnTheDrums)
{
    // The slap bass and the guitar accents on the "and"s are louder there
    // in every envelope than the drums on the beats: the beats stay where
    // the music started, on the beat, where the drums keep playing, whether
    // the path follows the start (and the linear envelope, only somewhat
    // stronger halfway, does not take it away) or slides onto the "and"s
    // after it. House whose off-beat bass and hats take the path likewise
    // has its beats on the kicks it began with.
    struct Case
    {
        double bpm, fs;
    };
    const Case cases[] = { { 96.0, 44100.0 }, { 100.0, 44100.0 }, { 104.0, 44100.0 }, { 108.0, 44100.0 },
                           { 112.0, 44100.0 }, { 96.0, 48000.0 }, { 100.0, 48000.0 }, { 104.0, 48000.0 },
                           { 108.0, 48000.0 }, { 112.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.fs) + " Hz");
        const auto song = vn::test::synthesise (funkOnTheAnds (c.bpm, c.fs));
        const auto a = analyse (song.samples, c.fs);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 0.5);
        EXPECT_GT (shareOnTheBeat (a.grid.beats, song.beats), 0.95);
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (0.0)), song.beats.front(), 0.02);
    }
    for (double hatDb : { -6.0, -10.0 })
    {
        SCOPED_TRACE ("house, off-beat bass, hats " + juce::String (hatDb) + " dB");
        const auto song = vn::test::synthesise (vn::test::breakdownSong (124.0, hatDb, { 8, 4, 8 }, -8.0));
        const auto a = analyseThroughAFile (song, 44100.0);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, 124.0, 0.5);
        EXPECT_GT (shareOnTheBeat (a.grid.beats, song.beats), 0.95);
    }
}

TEST (BeatPhase, HardSwingWithTheSaxOnTheSwungAndsKeepsItsBeatsOnTheWalkingBass)
{
    // The sax accents the swung "and"s above the ride on the beats, and the
    // path slides onto them (two thirds of a beat after each beat); the
    // walking bass sounds on every beat, a third of a beat after the path's
    // beats (a sixth before halfway), and the beats go onto it. With the
    // bass louder, or the sax softer, the bass's attack is the strongest
    // hit of the linear envelope, not the path's: the path is on the "and"s
    // all the same.
    struct Case
    {
        double bpm, fs;
        float bass = 0.8f, saxOnTheAnds = 0.8f;
    };
    const Case cases[] = { { 196.0, 44100.0 }, { 201.0, 44100.0 }, { 210.0, 44100.0 },
                           { 190.0, 48000.0 }, { 201.0, 48000.0 }, { 210.0, 48000.0 },
                           { 201.0, 44100.0, 1.2f, 0.8f }, { 201.0, 44100.0, 0.8f, 0.6f },
                           { 196.0, 48000.0, 1.2f, 0.6f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.fs) + " Hz, bass " + juce::String (c.bass)
                      + ", sax on the \"and\"s " + juce::String (c.saxOnTheAnds));
        const auto song = vn::test::synthesise (looseHardSwing (c.bpm, c.fs, c.bass, c.saxOnTheAnds));
        const auto a = analyse (song.samples, c.fs);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 1.0);
        EXPECT_GT (shareOnTheBeat (a.grid.beats, song.beats), 0.9);
    }
}

TEST (BeatPhase, AGrooveReadAtHalfItsTempoHasItsBeatsOnTheKicks)
{
    // Drum-and-bass read at half its tempo: the snares on 2 and 4 are the
    // loudest hits, but a click at the slower tempo falls on 1 and 3, where
    // the kick plays (on 1; the second kick comes on the "and" of 3). Metal
    // read at its own tempo keeps its beats on every kick and snare, and a
    // bossa nova's drums, whose kick falls on every other place halfway
    // between the beats too (the "and"s of 2 and 4), keep theirs on the
    // beats. A bossa nova at 150, read at half, has its slow beats on the
    // kicks of 1 and 3, not on the anticipations a quarter of a slow beat
    // before them.
    struct Case
    {
        const char* name;
        Groove groove;
    };
    const Case cases[] = {
        { "drum-and-bass at 170, 44.1 kHz", drumAndBass (170.0, 44100.0) },
        { "drum-and-bass at 174, 44.1 kHz", drumAndBass (174.0, 44100.0) },
        { "drum-and-bass at 170, 48 kHz", drumAndBass (170.0, 48000.0) },
        { "drum-and-bass at 174, 48 kHz", drumAndBass (174.0, 48000.0) },
        { "metal at 160", metal (160.0, 44100.0) },
        { "metal at 200, 48 kHz", metal (200.0, 48000.0) },
        { "bossa nova drums at 120", vn::test::bossaNova (120.0, false) },
        { "bossa nova drums at 120, a loud cross-stick", vn::test::bossaNova (120.0, false, 0.1f, 1.5f) },
        { "bossa nova drums at 150", vn::test::bossaNova (150.0, false, 0.45f, 1.0f) },
        { "bossa nova band at 150", vn::test::bossaNova (150.0, true, 0.1f, 1.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = vn::test::synthesise (c.groove);
        const auto a = analyse (song.samples, c.groove.sampleRate);
        ASSERT_TRUE (a.grid.hasTempo());
        const bool half = std::abs (a.tempo - c.groove.bpm / 2.0) < 1.0;
        if (! half)
        {
            EXPECT_NEAR (a.tempo, c.groove.bpm, 1.0);
        }
        EXPECT_GT (shareOnTheBeat (a.grid.beats, half ? everyOther (song.beats) : song.beats), 0.95);
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (-0.05)), 0.0, 0.02);
    }
}

TEST (BeatPhase, WhereTheBeatsBelongFollowsTheEnvelopesAroundThem)
{
    // One row per outcome and per limit of the decision, with features as
    // the songs named give them.
    using Place = vn::detail::BeatPlace;
    const auto features = [] (double linear, double log)
    {
        vn::detail::BeatPhaseFeatures f;
        f.linearHalfway = linear;
        f.logHalfway = log;
        return f;
    };
    const auto lowHalfway = [&] (double low, double evenness, bool loudest = true, bool withAttack = true,
                                 double log = 0.7)
    {
        auto f = features (0.5, log);
        f.loudestOnTheBeats = loudest;
        f.lowHalfway = low;
        f.lowEvenness = evenness;
        f.lowWithTheAttack = withAttack;
        return f;
    };
    // What sounds between the beats strikes at `between` (beats from
    // halfway); the log envelope peaks at the beats.
    const auto swung = [&] (double between, double low, double evenness, bool loudest = true)
    {
        auto f = lowHalfway (low, evenness, loudest, true, 0.01);
        f.logOnTheBeats = true;
        f.strikesBetween = between;
        return f;
    };
    const auto kick = [&] (double offset, double linearGain, double lowGain)
    {
        auto f = features (0.5, 0.7);
        f.kickOffset = offset;
        f.kickOffsetLinearGain = linearGain;
        f.kickOffsetLowGain = lowGain;
        return f;
    };
    // A bossa nova read at half its tempo with its path on the kick's
    // anticipations: the kick halfway rises late in the anticipation's
    // ringing low end, and the kick the player counts follows the beats a
    // quarter of a beat later.
    const auto anticipations = [&] (double linear, double log, double quarterAfter, double quarterBefore)
    {
        auto f = lowHalfway (70.0, 0.98, true, false, log);
        f.linearHalfway = linear;
        f.lowAQuarterAfter = quarterAfter;
        f.lowAQuarterBefore = quarterBefore;
        return f;
    };
    struct Case
    {
        const char* name;
        vn::detail::BeatPhaseFeatures f;
        Place expected;
    };
    const Case cases[] = {
        { "a rock groove on its beats", features (0.3, 0.5), Place::onThePath },
        { "a bossa read at half on its anticipations", anticipations (0.25, 0.6, 1.2, 0.0), Place::aQuarterBeatOver },
        { "a bossa's band read at half on its anticipations", anticipations (0.2, 0.45, 0.5, 0.05), Place::aQuarterBeatOver },
        { "the kick leading the beats, not following", anticipations (0.25, 0.6, 0.05, 0.5), Place::onThePath },
        { "no kick in the linear envelope halfway (a meter of three)", anticipations (0.09, 0.6, 1.2, 0.0),
          Place::onThePath },
        { "the log envelope all but empty halfway", anticipations (0.25, 0.2, 1.2, 0.0), Place::onThePath },
        { "the log envelope as loud halfway as a bossa at its tempo", anticipations (0.25, 0.85, 1.2, 0.0),
          Place::onThePath },
        { "off-beat hats: the log envelope holds the path", features (1.2, 0.9), Place::onTheLinearEnvelope },
        { "loud drums under hats", features (12.0, 1.02), Place::onTheLinearEnvelope },
        { "a slap bass on the ands", features (1.7, 1.05), Place::onThePath },
        { "the linear envelope weaker halfway", features (0.9, 0.5), Place::onThePath },
        { "a skank", lowHalfway (5.0, 0.8), Place::onTheLowBand },
        { "a half-time reading on the snares", lowHalfway (5.0, 0.0), Place::halfABeatOver },
        { "a bossa nova's kick on the ands as loud as the beats", lowHalfway (5.0, 0.0, true, true, 0.9),
          Place::onThePath },
        { "nothing played halfway, the kick's low band ringing on", lowHalfway (5.0, 0.0, true, true, 0.05), Place::onThePath },
        { "low band halfway on neither every nor every other place", lowHalfway (5.0, 0.15), Place::onThePath },
        { "low band not three times stronger halfway", lowHalfway (2.5, 0.8), Place::onThePath },
        { "the beats not on the loudest onsets", lowHalfway (5.0, 0.8, false), Place::onThePath },
        { "a late kick sweep before the hit halfway", lowHalfway (5.0, 0.0, true, false), Place::onThePath },
        { "on a swing's \"and\"s, the walking bass the linear envelope's loudest hit", swung (-1.0 / 6.0, 9.0, 0.75, false),
          Place::onTheLowBand },
        { "on a swing's \"and\"s, a soft walking bass in a busy low band", swung (-1.0 / 6.0, 2.7, 0.88), Place::onTheLowBand },
        { "a shuffle on its beats, its \"and\"s after halfway", swung (1.0 / 6.0, 9.0, 0.75, false), Place::onThePath },
        { "a straight groove, the low band a little stronger on its \"and\"s", swung (0.0, 2.7, 0.9), Place::onThePath },
        { "low strings under a figure of two thirds of a bar", swung (-1.0 / 6.0, 1.1, 0.9), Place::onThePath },
        { "a kick sample cut short", kick (0.2, 3.0, 3.0), Place::onTheKicks },
        { "a kick offset without the low band", kick (0.2, 3.0, 1.5), Place::onThePath },
        { "a kick offset without the linear gain", kick (-0.2, 1.5, 3.0), Place::onThePath },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vn::detail::beatPlaceOf (c.f), c.expected) << c.name;
}

TEST (BeatPhase, APathTrackedAgainIsTakenOnlyWhereItHoldsTheBeats)
{
    // Envelopes at 100 frames a second: onsets every 50 frames (the beats)
    // in all three, a skank's half a beat later in the log and the low
    // band, a kick's a quarter of a beat after the beats (twice as strong
    // in the linear envelope) and a weaker hit at three quarters of a beat.
    const double fps = 100.0;
    const int frames = 3000;
    vn::OnsetEnvelopes env;
    env.logFlux.assign (frames, 0.0f);
    env.linearFlux.assign (frames, 0.0f);
    env.lowFlux.assign (frames, 0.0f);
    for (int f = 100; f < frames - 50; f += 50)
    {
        env.logFlux[(size_t) f] = env.linearFlux[(size_t) f] = env.lowFlux[(size_t) f] = 1.0f;
        env.logFlux[(size_t) f + 25] = env.lowFlux[(size_t) f + 25] = 1.0f;
        env.linearFlux[(size_t) f + 12] = 2.0f;
        env.linearFlux[(size_t) f + 37] = 0.5f;
    }
    const auto beatsAt = [&] (int shift)
    {
        std::vector<double> beats;
        for (int f = 100; f < frames - 50; f += 50)
            beats.push_back ((f + shift) / fps + vn::analysisFrameSeconds);
        return beats;
    };

    using Place = vn::detail::BeatPlace;
    vn::detail::BeatPhaseFeatures kickAtAnOffset;
    kickAtAnOffset.kickOffset = 0.24;
    kickAtAnOffset.kickOffsetLinearGain = kickAtAnOffset.kickOffsetLowGain = 3.0;
    struct Case
    {
        const char* name;
        Place place;
        vn::detail::BeatPhaseFeatures features;
        std::optional<int> lowPath, linearPath; // where a tracking again on each finds the beats (frames)
        int expected;                           // where the beats are after (frames from the beats)
    };
    const Case cases[] = {
        { "the low band's path half a beat away", Place::onTheLowBand, {}, 25, {}, 25 },
        { "the low band's path a third of a beat away (the path on swung \"and\"s)", Place::onTheLowBand, {}, 17, {}, 17 },
        { "the low band's path 0.3 of a beat away (the path on the \"and\"s of a hard swing at 0.7)", Place::onTheLowBand, {}, 15, {}, 15 },
        { "the low band's path half a beat away, its low ends 70 ms late", Place::onTheLowBand, {}, 32, {}, 25 },
        { "the low band's path a quarter of a beat away", Place::onTheLowBand, {}, 12, {}, 0 },
        { "the low band's path a quarter away, then the kick's", Place::onTheLowBand, kickAtAnOffset, 12, 12, 12 },
        { "the kick's path on stronger linear onsets", Place::onTheKicks, kickAtAnOffset, {}, 12, 12 },
        { "the kick's path on weaker linear onsets", Place::onTheKicks, kickAtAnOffset, {}, 37, 0 },
        { "the linear envelope's path", Place::onTheLinearEnvelope, {}, {}, 25, 25 },
        { "no path found again", Place::onTheLinearEnvelope, {}, {}, {}, 0 },
        { "half a beat over", Place::halfABeatOver, {}, {}, {}, 25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto retrack = [&] (const std::vector<float>& flux, bool, std::vector<double>& again)
        {
            const auto& path = &flux == &env.lowFlux ? c.lowPath : c.linearPath;
            if (! path.has_value())
                return false;
            again = beatsAt (*path);
            return true;
        };
        auto beats = beatsAt (0);
        ASSERT_TRUE (vn::detail::moveBeatsTo (c.place, c.features, env, fps, beats, retrack, nullptr));
        // Moved by half a beat, the grid may gain a beat before the first.
        const auto expected = beatsAt (c.expected);
        ASSERT_GE (beats.size(), expected.size());
        ASSERT_LE (beats.size(), expected.size() + 1);
        const size_t extra = beats.size() - expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (beats[i + extra], expected[i], 1.0e-6) << "beat " << i;
    }
}

TEST (BeatPhase, TheFirstBarBeginsOnTheBeatTheMusicBeginsOnOrOnTheFirstKick)
{
    // A one-drop groove has its kick and its low bass note, the strongest
    // onsets of the low band, on 3 only: the music begins on 1, and so does
    // bar 1. Where the music begins off the beat (a note before a snare on
    // the last beat of a bar), bar 1 begins on the first kick.
    {
        const auto g = rockAfterAPickUp (120.0, 44100.0);
        const auto song = vn::test::synthesise (g);
        const auto a = analyse (song.samples, 44100.0);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (song.beats[3] + 0.05)), song.beats[4], 0.02);
    }
    for (double fs : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (juce::String (fs) + " Hz");
        const auto g = oneDrop (76.0, fs);
        const auto song = vn::test::synthesise (g);
        const auto a = analyse (song.samples, fs);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, g.bpm, 0.5);
        EXPECT_GT (shareOnTheBeat (a.grid.beats, song.beats), 0.95);
        EXPECT_NEAR (a.grid.getBeatTime (a.grid.getNextBarStart (-0.05)), 0.0, 0.02);
    }
}

/** Metal whose sections alternate every 32 beats: a rock groove (the kick
    on 1 and 3, the snare on 2 and 4, eighth hats, bass and power chords in
    eighths), then a section with the kick and the bass on every beat and
    the snare, an open hat and the chords loud on every "and" above them.
    One tempo throughout, played a little loose. */
Groove metalWithSectionsOnTheAnds (double bpm, double fs, double seconds)
{
    auto g = vn::test::grooveOf (bpm, 64.0, seconds, 3.0);
    g.sampleRate = fs;
    std::vector<double> kick, snare, eighths, beats, ands;
    for (int k = 0; k < 32; ++k)
    {
        (k % 2 == 0 ? kick : snare).push_back (k);
        eighths.push_back (k);
        eighths.push_back (k + 0.5);
        beats.push_back (32 + k);
        ands.push_back (32 + k + 0.5);
    }
    g.voices.push_back ({ Groove::kick, 1.0f, kick, {} });
    g.voices.push_back ({ Groove::snare, 0.7f, snare, {} });
    g.voices.push_back ({ Groove::hat, 0.25f, eighths, {} });
    g.voices.push_back ({ Groove::bass, 0.6f, eighths, { 82.41 } });
    g.voices.push_back ({ Groove::chord, 0.3f, eighths, { 164.81 } });
    g.voices.push_back ({ Groove::kick, 1.0f, beats, {} });
    g.voices.push_back ({ Groove::bass, 0.7f, beats, { 82.41 } });
    g.voices.push_back ({ Groove::snare, 0.9f, ands, {} });
    g.voices.push_back ({ Groove::openHat, 0.8f, ands, {} });
    g.voices.push_back ({ Groove::chord, 0.6f, ands, { 164.81 } });
    return g;
}

TEST (BeatPhase, SectionsWithTheAccentsOnTheAndsKeepTheBeatsOnTheKicks)
{
    struct Case
    {
        double bpm, fs;
    };
    const Case cases[] = { { 135.0, 44100.0 }, { 140.0, 44100.0 }, { 150.0, 44100.0 }, { 120.0, 44100.0 },
                           { 135.0, 48000.0 }, { 150.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.fs) + " Hz");
        const auto song = vn::test::synthesise (metalWithSectionsOnTheAnds (c.bpm, c.fs, 120.0));
        const auto a = analyse (song.samples, c.fs);
        ASSERT_TRUE (a.grid.hasTempo());
        EXPECT_NEAR (a.tempo, c.bpm, 1.0);
        EXPECT_GT (shareOnTheBeat (a.grid.beats, song.beats), 0.9);
    }
}

TEST (BeatPhase, APathThatSlidesByHalfABeatGoesBackOnlyWhereTheMusicStayed)
{
    // Envelopes at 100 frames a second, a beat every 50 frames, in three
    // sections of 40 beats: a rock groove on the grid (the kick in every
    // envelope, softer hats halfway), then either a section whose loud
    // hits fall on every "and" above the kick and the bass on the beats,
    // or the whole groove moved by half a beat, then the rock groove
    // again. The path keeps the grid, slides over two beats onto the
    // "and"s at the second section and, where given, slides back at the
    // third.
    const double fps = 100.0;
    const int beatsPerSection = 40, first = 100, beat = 50;
    const int frames = first + 3 * beatsPerSection * beat + 100;
    struct Case
    {
        const char* name;
        bool moved;       // the second section's music is half a beat over
        bool slidesBack;  // the path slides back onto the grid at the third
        int expectedShift[3];  // where each section's beats belong (frames from the grid)
    };
    const Case cases[] = {
        { "accents on the \"and\"s, the path stays on them", false, false, { 0, 0, 0 } },
        { "accents on the \"and\"s, the path slides back", false, true, { 0, 0, 0 } },
        { "the music moved by half a beat", true, false, { 0, 25, 25 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::OnsetEnvelopes env;
        env.logFlux.assign (frames, 0.0f);
        env.linearFlux.assign (frames, 0.0f);
        env.lowFlux.assign (frames, 0.0f);
        const auto put = [&] (int f, float log, float linear, float low)
        {
            env.logFlux[(size_t) f] = log;
            env.linearFlux[(size_t) f] = linear;
            env.lowFlux[(size_t) f] = low;
        };
        for (int k = 0; k < 3 * beatsPerSection; ++k)
        {
            const int section = k / beatsPerSection;
            const int at = first + k * beat + (c.moved && section == 1 ? beat / 2 : 0);
            if (section == 1 && ! c.moved)
            {
                put (at, 0.3f, 0.3f, 1.0f);
                put (at + beat / 2, 1.0f, 1.0f, 0.0f);
            }
            else
            {
                put (at, 1.0f, 1.0f, 1.0f);
                put (at + beat / 2, 0.5f, 0.2f, 0.0f);
            }
        }
        // The path, sliding over two beats (a third and two thirds of the way).
        std::vector<double> beats;
        for (int k = 0; k < 3 * beatsPerSection; ++k)
        {
            const int section = k / beatsPerSection, inSection = k % beatsPerSection;
            int shift = 0;
            if (section == 1 || (section == 2 && ! c.slidesBack))
                shift = section == 1 && inSection < 2 ? (inSection + 1) * beat / 6 : beat / 2;
            else if (section == 2 && inSection < 2)
                shift = beat / 2 - (inSection + 1) * beat / 6;
            beats.push_back ((first + k * beat + shift) / fps + vn::analysisFrameSeconds);
        }
        const auto retrack = [] (const std::vector<float>&, bool, std::vector<double>&) { return false; };
        ASSERT_TRUE (vn::detail::putBeatsOnTheBeat (env, fps, beats, retrack, nullptr));
        vn::detail::keepOnePhaseAcrossSlips (env, fps, beats);

        // Every beat of each section (away from the slides) where it belongs.
        for (int section = 0; section < 3; ++section)
            for (int k = section * beatsPerSection + 3; k < (section + 1) * beatsPerSection - 1; ++k)
            {
                const double expected = (first + k * beat + c.expectedShift[section]) / fps + vn::analysisFrameSeconds;
                const auto it = std::lower_bound (beats.begin(), beats.end(), expected - 0.1);
                ASSERT_NE (it, beats.end());
                EXPECT_NEAR (*it, expected, 0.011) << "section " << section << ", beat " << k;
            }
        // One beat per beat: the slides spaced evenly, none lost or added.
        for (size_t i = 0; i + 1 < beats.size(); ++i)
            EXPECT_NEAR (beats[i + 1] - beats[i], beat / fps, 0.26 * beat / fps) << "after beat " << i;
    }
}

TEST (BeatPhase, APathThatComesBackOnTheBeatAfterABreakdownStaysThere)
{
    // House whose off-beat hats and bass hold the path half a beat off
    // before a breakdown: after it the path comes back on the kicks. It is
    // not moved back onto the off-beats to match the bars before, whatever
    // the tempo it is read at: the kicks there are stronger in the linear
    // envelope than the off-beats the bars before would put it on.
    const auto p = vn::test::breakdownSong (128.0, -10.0, { 16, 4, 16 }, -8.0, -6.0);
    const auto song = vn::test::synthesise (p);
    ASSERT_FALSE (song.breakdowns.empty());
    const auto a = analyseThroughAFile (song, p.sampleRate);
    ASSERT_TRUE (a.grid.hasTempo());
    const double back = song.breakdowns.front().second + 60.0 / p.bpm;
    std::vector<double> after;
    for (double b : a.grid.beats)
        if (b > back)
            after.push_back (b);
    ASSERT_GT (after.size(), 16u);
    EXPECT_GT (shareOnTheBeat (after, song.beats), 0.95);
}

TEST (BeatPhase, AFirstBeatReadAFrameOrTwoEarlyStillLeadsTheBarsOntoItsBeat)
{
    // Onsets at 100 frames a second, one frame wide, from 1 s on: the
    // beats of 120 BPM and louder hits on every "and". The path begins on
    // the first beat, read 20 ms early as the music's first onset rising
    // from silence can be, runs slow for a beat and then follows the
    // "and"s. The bars keep striking the first beat's phase 20 ms after
    // where the first beat reads, and the beats from the "and"s on go half
    // a beat, onto them. A first beat a sixteenth and a little more before
    // the bars' beats, whose phase the bars strike only 20 ms later (the
    // sixteenths of busy music), is a note before the beat: the first
    // beats go onto the bars' grid.
    const double fps = 100.0, q = 0.5, readEarly = 0.02;
    struct Case
    {
        const char* name;
        double line;          // where the bars' beats lie (beats after 1 s)
        double expectedFirst; // s
    };
    const Case cases[] = { { "half a beat", 0.5, 1.0 }, { "a quarter of a beat", 0.25, 1.125 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> envelope ((size_t) (40.0 * fps), 0.0f);
        const auto put = [&] (double t, float v) { envelope[(size_t) std::lround ((t - vn::analysisFrameSeconds) * fps)] = v; };
        for (int k = 0; k < 70; ++k)
        {
            put (1.0 + k * q, 0.6f);
            put (1.0 + (k + c.line) * q, 1.0f);
        }
        std::vector<double> beats { 1.0 - readEarly, 1.3 };
        for (int k = 1; k < 68; ++k)
            beats.push_back (1.0 + (k + c.line) * q);

        vn::detail::alignFirstBeatsWithTheBars (beats, { envelope, envelope }, fps);
        ASSERT_GT (beats.size(), 60u);
        EXPECT_NEAR (beats.front(), c.expectedFirst, 0.025);
        const double grid = c.line == 0.5 ? 1.0 : 1.0 + c.line * q;
        for (size_t i = 1; i < beats.size(); ++i)
            EXPECT_NEAR (beats[i], grid + (double) i * q, 0.005) << "beat " << i;
    }
}
