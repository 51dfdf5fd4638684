#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <optional>
#include <vector>

/*  Songs synthesised in memory for the beat-analysis tests and benchmark:
    drums (kick on the bar, accented clicks or snare on the beats, hi-hats),
    bass and chords, with a metre, pick-ups, silence or a quiet intro, swing
    and a slow tempo drift. Deterministic for a given seed.
*/
namespace vn::test
{
struct SynthSong
{
    double bpm = 120.0;
    int beatsPerBar = 4;
    double seconds = 30.0;      ///< length of the music
    double leadSilence = 0.0;   ///< silence before the music, s
    double quietIntro = 0.0;    ///< seconds of soft chords (no drums) before the first bar
    int pickUpBeats = 0;        ///< beats of drums before bar 1
    double swing = 0.0;         ///< 0..1: delay of the off-beat eighth hi-hats (0.33 = triplet feel)
    double driftBpm = 0.0;      ///< tempo change over the whole song, BPM (linear)
    bool bass = false;
    bool chords = false;
    bool hats = false;
    double sampleRate = 44100.0;
    unsigned seed = 1;

    /** Tempo jumps: at each of these times (s, from the first beat) the tempo
        becomes the paired value. */
    std::vector<std::pair<double, double>> jumps;
};

struct Synthesised
{
    juce::AudioBuffer<float> samples;
    std::vector<double> beats;  ///< true beat times, s
    std::vector<int> bar1Beats; ///< indices into beats that begin a bar
    std::vector<std::pair<double, double>> breakdowns; ///< [start, end) of stretches without drums, s
};

namespace synth
{
inline float noise (unsigned& state)
{
    state = state * 1664525u + 1013904223u;
    return (float) ((state >> 8) & 0xffff) / 32768.0f - 1.0f;
}

inline void addKick (juce::AudioBuffer<float>& b, double t, double fs, float gain)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (0.25 * fs);
    double phase = 0.0;
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        phase += 2.0 * M_PI * (50.0 + 90.0 * std::exp (-tt * 30.0)) / fs;
        const float v = gain * (float) (std::sin (phase) * std::exp (-tt * 14.0));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, v);
    }
}

inline void addBurst (juce::AudioBuffer<float>& b, double t, double fs, float gain, double decay,
                      double toneHz, unsigned& state)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (6.0 / decay * fs);
    float prev = 0.0f;
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        const float white = noise (state);
        const float bright = white - prev; // a crude high-pass
        prev = white;
        const float v = gain * (float) (std::exp (-tt * decay)
                                        * (0.6 * bright + 0.4 * std::sin (2.0 * M_PI * toneHz * tt)));
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, v);
    }
}

inline void addTone (juce::AudioBuffer<float>& b, double t, double length, double fs, double hz, float gain,
                     int harmonics)
{
    const int s0 = (int) std::lround (t * fs), n = (int) (length * fs);
    const int attack = (int) (0.01 * fs);
    for (int i = 0; i < n && s0 + i < b.getNumSamples(); ++i)
    {
        if (s0 + i < 0)
            continue;
        const double tt = i / fs;
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin (2.0 * M_PI * hz * k * tt) / k;
        const double env = std::min (1.0, (double) i / attack) * std::min (1.0, (double) (n - i) / attack)
                         * std::exp (-tt * 1.5);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, s0 + i, gain * (float) (v * env));
    }
}
}

/** Builds the song; beats[] are where the drums hit. */
inline Synthesised synthesise (const SynthSong& s)
{
    Synthesised out;
    const double fs = s.sampleRate;
    const double total = s.leadSilence + s.quietIntro + s.seconds;
    out.samples.setSize (2, (int) (total * fs));
    out.samples.clear();
    unsigned state = s.seed * 2654435761u + 7u;

    // Beat times: the tempo drifts linearly or jumps.
    const double first = s.leadSilence + s.quietIntro;
    double t = first, bpm = s.bpm;
    size_t nextJump = 0;
    while (t < total - 0.3)
    {
        out.beats.push_back (t);
        const double since = t - first;
        while (nextJump < s.jumps.size() && since >= s.jumps[nextJump].first)
            bpm = s.jumps[nextJump++].second;
        const double current = bpm + s.driftBpm * since / s.seconds;
        t += 60.0 / current;
    }

    static const double roots[] = { 55.0, 73.42, 61.74, 82.41 };
    for (size_t i = 0; i < out.beats.size(); ++i)
    {
        const int inBar = ((int) i - s.pickUpBeats) % s.beatsPerBar;
        const bool barStart = (int) i >= s.pickUpBeats && inBar == 0;
        const double bt = out.beats[i];
        const double period = i + 1 < out.beats.size() ? out.beats[i + 1] - bt : 60.0 / s.bpm;

        if (barStart)
            out.bar1Beats.push_back ((int) i);

        if (barStart || (s.beatsPerBar == 4 && inBar == 2 && s.bass))
            synth::addKick (out.samples, bt, fs, 0.8f);

        const bool backbeat = s.beatsPerBar % 2 == 0 ? (inBar % 2 == 1) : (inBar == s.beatsPerBar - 1);
        if (s.bass && backbeat)
            synth::addBurst (out.samples, bt, fs, 0.5f, 25.0, 190.0, state); // snare
        else
            synth::addBurst (out.samples, bt, fs, barStart ? 0.5f : 0.3f, 60.0, 2000.0, state); // click

        if (s.hats)
        {
            synth::addBurst (out.samples, bt, fs, 0.08f, 120.0, 7000.0, state);
            synth::addBurst (out.samples, bt + period * (0.5 + 0.5 * s.swing), fs, 0.06f, 120.0, 7000.0, state);
        }

        const int bar = ((int) i - s.pickUpBeats) / s.beatsPerBar;
        const double root = roots[(size_t) ((bar % 4) + 4) % 4];
        if (s.bass && (barStart || inBar == s.beatsPerBar / 2))
            synth::addTone (out.samples, bt, period * 1.8, fs, root, 0.3f, 3);
        if (s.chords && barStart)
            for (double ratio : { 4.0, 5.04, 5.99 })
                synth::addTone (out.samples, bt + 0.02, period * s.beatsPerBar, fs, root * ratio, 0.05f, 6);
    }

    // The quiet intro: soft sustained chords, a bar each, before the drums.
    if (s.quietIntro > 0.0)
        for (double it = s.leadSilence; it < first - 0.1; it += 2.0)
            for (double ratio : { 4.0, 5.04, 5.99 })
                synth::addTone (out.samples, it, 2.0, fs, 55.0 * ratio, 0.01f, 4);

    return out;
}

/** A plain drum pattern in 4/4, one bar repeated: a kick (a 0.18 s sine
    sweep from 160 to 45 Hz) on beats 1 and 3, a snare (0.14 s of noise
    high-passed at 900 Hz, 4 dB under the kick) on 2 and 4, a closed hi-hat
    (0.04 s of noise high-passed at 6 kHz) on every off-beat, over a quiet
    two-note tone. The first kick is at 0 s. The rock, house and techno
    shape whose off-beat hats a beat tracker can lock onto. */
struct DrumPattern
{
    double bpm = 92.5;
    double seconds = 60.0;
    double hatDb = -10.0;       ///< hat level against the kick, dB
    bool offBeatHats = true;
    bool hatsOnTheBeats = false; ///< a hat on every eighth: on the beats too
    bool fourOnTheFloor = false; ///< house and techno: the kick on every beat, the snare over it on 2 and 4
    bool drums = true;          ///< false: a click on every beat instead (a click track)
    double sampleRate = 44100.0;
    unsigned seed = 1;

    /** Dance-music parts, all off by default. */
    double kickFadeMs = 2.0;     ///< the fade at the kick's ends; a short one leaves a click where it stops
    bool snare = true;           ///< the snare on 2 and 4
    bool clap = false;           ///< a clap (three quick bursts around 1.5 kHz) on 2 and 4
    double clapDb = -6.0;        ///< its level against the kick, dB
    bool offBeatBass = false;    ///< a low-passed saw bass note on every off-beat
    double bassDb = -8.0;        ///< its level against the kick, dB
    bool stabs = false;          ///< a short chord on the off-beats of 2 and 4, 14 dB under the kick
    bool pad = false;            ///< a three-note pad throughout in place of the two-note tone
    double padDb = -30.0;        ///< the pad's level against full scale, dB

    /** Bars of groove and breakdown in turn, starting with groove: { 8, 4, 8 }
        is 8 bars, a 4-bar breakdown with only the pad or tone, 8 bars. Empty:
        groove for the whole length. Given, it sets the length. */
    std::vector<int> arrangement;

    /** How a dance track opens and ends: its first bars with the kick and
        hats alone, and one bar after the arrangement with a single hit on
        its first beat. */
    int plainBars = 0;
    bool finalHit = false;

    /** What plays in the breakdowns beside the pad or tone: closed hats, one
        on every off-beat and a quieter one (6 dB under it) on every eighth,
        so the off-beats are the loudest hits there; and a soft clap on 2
        and 4. Neither by default: a breakdown of the pad alone. */
    bool breakdownHats = false;
    double breakdownHatDb = -10.0; ///< the off-beat hat's level against the kick, dB
    bool breakdownClap = false;
    double breakdownClapDb = -16.0;
    bool breakdownOffBeatKicks = false; ///< a kick on every off-beat in the breakdowns: a groove of their own

    /** Soft plucked notes (a tone of three harmonics) on every beat of the
        breakdowns, peaking at breakdownNotesDbfs, played breakdownNotesLate
        seconds after the beat: a quiet passage that is not empty. */
    bool breakdownNotes = false;
    double breakdownNotesDbfs = -26.0;
    double breakdownNotesLate = 0.0;

    /** After the first breakdown the groove comes back this much later
        than the grid before it would have it (s), and at this tempo (0:
        the same): a real shift of the beat, a real change of tempo. */
    double shiftAfterBreakdown = 0.0;
    double bpmAfterBreakdown = 0.0;

    double stabDb = -14.0;       ///< the stabs' level against the kick, dB
    double leadSilence = 0.0;    ///< silence before the first kick, s
};

/** A four-on-the-floor dance pattern with a pad and the given arrangement of
    grooves and breakdowns; with bassDb an off-beat bass, with clapDb a house
    arrangement (clap on 2 and 4 and chord stabs) as well. */
inline DrumPattern breakdownSong (double bpm, double hatDb, std::vector<int> arrangement,
                                  std::optional<double> bassDb = {}, std::optional<double> clapDb = {})
{
    DrumPattern p;
    p.bpm = bpm;
    p.hatDb = hatDb;
    p.fourOnTheFloor = true;
    p.snare = false;
    p.pad = true;
    p.arrangement = std::move (arrangement);
    p.offBeatBass = bassDb.has_value();
    p.bassDb = bassDb.value_or (p.bassDb);
    p.clap = p.stabs = clapDb.has_value();
    p.clapDb = clapDb.value_or (p.clapDb);
    return p;
}

namespace synth
{
/** Runs x through the biquad b0 b1 b2 / 1 a1 a2, in place. */
inline void biquad (std::vector<float>& x, double b0, double b1, double b2, double a1, double a2)
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& v : x)
    {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = v; y2 = y1; y1 = y;
        v = (float) y;
    }
}

/** A second-order high-pass (Butterworth, bilinear transform), in place. */
inline void highPass (std::vector<float>& x, double cutoff, double fs)
{
    const double w = 2.0 * M_PI * cutoff / fs, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double a0 = 1.0 + alpha;
    biquad (x, (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

/** A second-order low-pass (Butterworth, bilinear transform), in place. */
inline void lowPass (std::vector<float>& x, double cutoff, double fs)
{
    const double w = 2.0 * M_PI * cutoff / fs, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double a0 = 1.0 + alpha;
    biquad (x, (1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

inline void addSignal (juce::AudioBuffer<float>& b, double t, const std::vector<float>& sound, double fs)
{
    const int s0 = (int) std::lround (t * fs);
    for (int i = 0; i < (int) sound.size() && s0 + i < b.getNumSamples(); ++i)
        if (s0 + i >= 0)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.addSample (ch, s0 + i, sound[(size_t) i]);
}

/** A short fade at both ends, so that a cut adds no click of its own. */
inline void fadeEnds (std::vector<float>& x, double fs, double ms = 2.0)
{
    const int n = (int) x.size(), r = std::min (n / 2, (int) (ms / 1000.0 * fs));
    for (int i = 0; i < r; ++i)
    {
        const float g = (float) i / (float) r;
        x[(size_t) i] *= g;
        x[(size_t) (n - 1 - i)] *= g;
    }
}

inline std::vector<float> noiseBurst (double seconds, double cutoff, float gain, double fs, unsigned& state)
{
    std::vector<float> x ((size_t) (seconds * fs));
    for (auto& v : x)
        v = gain * noise (state);
    highPass (x, cutoff, fs);
    fadeEnds (x, fs);
    return x;
}

/** A quiet three-note pad (A, C, E with their octaves) from the given time
    (s) to the buffer's end, faded in over 0.5 s; gain is the level of one
    partial. */
inline void addPad (juce::AudioBuffer<float>& b, double fs, float gain, double from = 0.0)
{
    for (int i = std::max (0, (int) (from * fs)); i < b.getNumSamples(); ++i)
    {
        const double t = i / fs - from;
        double v = 0.0;
        for (double hz : { 220.0, 261.63, 329.63 })
            v += std::sin (2.0 * M_PI * hz * t) + 0.3 * std::sin (4.0 * M_PI * hz * t);
        const float fadeIn = (float) std::min (1.0, t / 0.5);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.addSample (ch, i, fadeIn * gain * (float) v);
    }
}
}

inline Synthesised synthesise (const DrumPattern& p)
{
    Synthesised out;
    const double fs = p.sampleRate, period = 60.0 / p.bpm;

    // Which bars are breakdowns, and the length the arrangement gives.
    std::vector<bool> breakdownBar;
    for (size_t k = 0; k < p.arrangement.size(); ++k)
        breakdownBar.insert (breakdownBar.end(), (size_t) p.arrangement[k], k % 2 == 1);
    const int hitBar = p.finalHit && ! breakdownBar.empty() ? (int) breakdownBar.size() : -1;
    if (hitBar >= 0)
        breakdownBar.push_back (false);
    // Where each beat falls: after the first breakdown the groove may come
    // back later than the grid before it, or at another tempo.
    int changeBeat = -1;
    for (size_t bar = 1; bar < breakdownBar.size() && changeBeat < 0; ++bar)
        if (breakdownBar[bar - 1] && ! breakdownBar[bar])
            changeBeat = 4 * (int) bar;
    const double periodAfter = p.bpmAfterBreakdown > 0.0 ? 60.0 / p.bpmAfterBreakdown : period;
    const double lead = p.leadSilence;
    const auto beatTime = [&] (int i)
    {
        if (changeBeat < 0 || i < changeBeat)
            return lead + i * period;
        return lead + changeBeat * period + p.shiftAfterBreakdown + (i - changeBeat) * periodAfter;
    };
    const auto periodAt = [&] (int i) { return changeBeat < 0 || i < changeBeat ? period : periodAfter; };

    const double seconds = breakdownBar.empty() ? lead + p.seconds : beatTime (4 * (int) breakdownBar.size()) + 0.5;
    for (size_t bar = 0; bar < breakdownBar.size(); ++bar)
        if (breakdownBar[bar] && (bar == 0 || ! breakdownBar[bar - 1]))
            out.breakdowns.push_back ({ beatTime (4 * (int) bar), 0.0 });
        else if (! breakdownBar[bar] && bar > 0 && breakdownBar[bar - 1])
            out.breakdowns.back().second = beatTime (4 * (int) bar);
    if (! out.breakdowns.empty() && out.breakdowns.back().second == 0.0)
        out.breakdowns.back().second = seconds;

    out.samples.setSize (2, (int) (seconds * fs));
    out.samples.clear();
    unsigned state = p.seed * 2654435761u + 11u;
    const auto fromDb = [] (double db) { return (float) std::pow (10.0, db / 20.0); };

    // Levels as sox makes them: its noise spans the full scale, its sine
    // peaks at about 0.7 of it. The kick: an exponential sweep from 160 to
    // 45 Hz over 0.18 s.
    const float fullScale = 0.5f, kickGain = 0.7f * fullScale;
    std::vector<float> kick ((size_t) (0.18 * fs));
    {
        double phase = 0.0;
        for (size_t i = 0; i < kick.size(); ++i)
        {
            const double u = (double) i / (double) kick.size();
            phase += 2.0 * M_PI * 160.0 * std::pow (45.0 / 160.0, u) / fs;
            kick[i] = kickGain * (float) std::sin (phase);
        }
        synth::fadeEnds (kick, fs, p.kickFadeMs);
    }

    // The house parts: a clap of three quick bursts, a saw bass note and a
    // chord stab (A minor, as the pad).
    auto clap = [&] (double db)
    {
        std::vector<float> x ((size_t) (0.16 * fs), 0.0f);
        for (double at : { 0.0, 0.011, 0.022 })
        {
            const bool last = at > 0.02;
            auto burst = synth::noiseBurst (last ? 0.14 : 0.012, 1200.0, fullScale * fromDb (db), fs, state);
            for (size_t k = 0; k < burst.size(); ++k)
                if ((size_t) (at * fs) + k < x.size())
                    x[(size_t) (at * fs) + k] += burst[k] * (last ? (float) std::exp (-(double) k / fs * 30.0) : 1.0f);
        }
        return x;
    };
    // A saw of eight harmonics, as a synth plays it.
    auto saw = [&] (double seconds, const std::vector<double>& hz, float gain, double attack)
    {
        std::vector<float> x ((size_t) (seconds * fs));
        for (size_t k = 0; k < x.size(); ++k)
        {
            const double t = (double) k / fs;
            double v = 0.0;
            for (double f : hz)
                for (int h = 1; h <= 8; ++h)
                    v += std::sin (2.0 * M_PI * f * h * t) / h;
            x[k] = gain * (float) (std::min (1.0, t / attack) * std::exp (-t * 8.0) * v / (double) hz.size());
        }
        synth::fadeEnds (x, fs);
        return x;
    };
    // The bass: a saw note low-passed at 250 Hz, as a synth's filter leaves
    // it, its attack softer than the kick's and its sound darker.
    auto bassNote = saw (0.2, { 55.0 }, fullScale * fromDb (p.bassDb), 0.02);
    synth::lowPass (bassNote, 250.0, fs);
    const auto stab = saw (0.12, { 220.0, 261.63, 329.63 }, fullScale * fromDb (p.stabDb), 0.01);

    // The soft note: G3 with two overtones, a 5 ms attack and a decay over
    // about half a second, scaled to its peak.
    std::vector<float> note ((size_t) (0.6 * fs));
    {
        float peak = 0.0f;
        for (size_t k = 0; k < note.size(); ++k)
        {
            const double u = (double) k / fs;
            double v = 0.0;
            for (int h = 1; h <= 3; ++h)
                v += std::sin (2.0 * M_PI * 196.0 * h * u) / h;
            note[k] = (float) (std::min (1.0, u / 0.005) * std::exp (-u * 6.0) * v);
            peak = std::max (peak, std::abs (note[k]));
        }
        for (auto& v : note)
            v *= fromDb (p.breakdownNotesDbfs) / peak;
        synth::fadeEnds (note, fs);
    }

    const auto hat = [&] (double db) { return synth::noiseBurst (0.04, 6000.0, fullScale * fromDb (db), fs, state); };
    for (int i = 0;; ++i)
    {
        const double t = beatTime (i), beatLength = periodAt (i);
        if (t > seconds - 0.3)
            break;
        out.beats.push_back (t);
        if (i % 4 == 0)
            out.bar1Beats.push_back (i);
        if ((size_t) i / 4 < breakdownBar.size() && breakdownBar[(size_t) i / 4])
        {
            if (p.breakdownHats)
            {
                synth::addSignal (out.samples, t, hat (p.breakdownHatDb - 6.0), fs);
                synth::addSignal (out.samples, t + beatLength / 2.0, hat (p.breakdownHatDb - 6.0), fs);
                synth::addSignal (out.samples, t + beatLength / 2.0, hat (p.breakdownHatDb), fs);
            }
            if (p.breakdownClap && i % 2 == 1)
                synth::addSignal (out.samples, t, clap (p.breakdownClapDb), fs);
            if (p.breakdownOffBeatKicks)
                synth::addSignal (out.samples, t + beatLength / 2.0, kick, fs);
            if (p.breakdownNotes)
                synth::addSignal (out.samples, t + p.breakdownNotesLate, note, fs);
            continue;
        }
        if (i / 4 == hitBar && i % 4 != 0)
            continue;
        const bool plain = i / 4 < p.plainBars, hit = i / 4 == hitBar;

        if (! p.drums)
        {
            // A click: 20 ms of a 1 kHz tone, louder on the one.
            std::vector<float> click ((size_t) (0.02 * fs));
            for (size_t k = 0; k < click.size(); ++k)
                click[k] = (i % 4 == 0 ? 1.0f : 0.6f) * fullScale * (float) (std::sin (2.0 * M_PI * 1000.0 * k / fs)
                                                                 * std::exp (-(double) k / fs * 150.0));
            synth::fadeEnds (click, fs);
            synth::addSignal (out.samples, t, click, fs);
            continue;
        }

        if (i % 2 == 0 || p.fourOnTheFloor)
            synth::addSignal (out.samples, t, kick, fs);
        if (i % 2 == 1 && p.snare)
            synth::addSignal (out.samples, t, synth::noiseBurst (0.14, 900.0, fullScale * fromDb (-4.0), fs, state), fs);
        if ((i % 2 == 1 || hit) && p.clap && ! plain)
            synth::addSignal (out.samples, t, clap (p.clapDb), fs);
        if (hit)
        {
            if (p.stabs)
                synth::addSignal (out.samples, t, stab, fs);
            continue;
        }
        if (p.offBeatHats)
            synth::addSignal (out.samples, t + beatLength / 2.0, hat (p.hatDb), fs);
        if (p.hatsOnTheBeats)
            synth::addSignal (out.samples, t, hat (p.hatDb), fs);
        if (p.offBeatBass && ! plain)
            synth::addSignal (out.samples, t + beatLength / 2.0, bassNote, fs);
        if (p.stabs && i % 2 == 1 && ! plain)
            synth::addSignal (out.samples, t + beatLength / 2.0, stab, fs);
    }

    if (p.pad)
        synth::addPad (out.samples, fs, fullScale * fromDb (p.padDb), lead);

    // The quiet two-note tone under everything (not for a click track).
    else if (p.drums)
        for (int i = (int) (lead * fs); i < out.samples.getNumSamples(); ++i)
        {
            const double t = i / fs;
            const float v = fullScale * fromDb (-30.0) * (float) (std::sin (2.0 * M_PI * 220.0 * t)
                                                                 + std::sin (2.0 * M_PI * 277.18 * t));
            for (int ch = 0; ch < out.samples.getNumChannels(); ++ch)
                out.samples.addSample (ch, i, v);
        }

    return out;
}

/** A kick on every beat and a hat on every off-beat, as a drum machine
    plays them: the kick a sine sweep f(t) = 45 + 115 e^(-25 t) Hz decaying
    as e^(-14 t), 1.0 on the one and 0.8 on the other beats, 0.6 s long or
    cut off sooner without a fade (a sample trimmed short, which ends in a
    click); the hat 40 ms of white noise differentiated twice, decaying as
    e^(-90 t), peaking at 0.3. The first kick is at 0 s. */
struct SweepKickPattern
{
    double bpm = 120.0;
    double seconds = 60.0;
    double kickSeconds = 0.6;   ///< where the kick sample ends
    bool hats = true;
    float hatLevel = 0.3f;      ///< the hat's peak
    bool pad = false;           ///< a quiet three-note pad throughout, 30 dB under full scale
    double sampleRate = 44100.0;
    unsigned seed = 1;
};

inline Synthesised synthesise (const SweepKickPattern& p)
{
    Synthesised out;
    const double fs = p.sampleRate, period = 60.0 / p.bpm;
    out.samples.setSize (2, (int) (p.seconds * fs));
    out.samples.clear();

    std::vector<float> kick ((size_t) (0.6 * fs));
    double phase = 0.0;
    for (size_t k = 0; k < kick.size(); ++k)
    {
        const double t = (double) k / fs;
        phase += 2.0 * M_PI * (45.0 + 115.0 * std::exp (-25.0 * t)) / fs;
        kick[k] = (float) (std::sin (phase) * std::exp (-14.0 * t));
    }
    // A cut sample ends on the crest of the wave nearest the cut, where
    // the jump to silence is the level of the wave there.
    if (p.kickSeconds < 0.6)
    {
        size_t end = (size_t) (p.kickSeconds * fs);
        const size_t halfCycle = (size_t) (fs / 90.0);
        for (size_t k = end > halfCycle ? end - halfCycle : 0; k < end + halfCycle && k < kick.size(); ++k)
            if (std::abs (kick[k]) * std::exp (14.0 * (double) k / fs) > std::abs (kick[end]) * std::exp (14.0 * (double) end / fs))
                end = k;
        kick.resize (end + 1);
    }

    unsigned state = p.seed * 2654435761u + 13u;
    auto hat = [&]
    {
        std::vector<float> x ((size_t) (0.04 * fs));
        float w1 = 0.0f, w2 = 0.0f, peak = 0.0f;
        for (size_t k = 0; k < x.size(); ++k)
        {
            const float w = synth::noise (state);
            x[k] = (w - 2.0f * w1 + w2) * (float) std::exp (-90.0 * (double) k / fs);
            w2 = w1;
            w1 = w;
            peak = std::max (peak, std::abs (x[k]));
        }
        for (auto& v : x)
            v *= p.hatLevel / peak;
        return x;
    };

    for (int i = 0;; ++i)
    {
        const double t = i * period;
        if (t > p.seconds - 0.3)
            break;
        out.beats.push_back (t);
        if (i % 4 == 0)
            out.bar1Beats.push_back (i);
        auto accented = kick;
        for (auto& v : accented)
            v *= i % 4 == 0 ? 1.0f : 0.8f;
        synth::addSignal (out.samples, t, accented, fs);
        if (p.hats)
            synth::addSignal (out.samples, t + period / 2.0, hat(), fs);
    }

    if (p.pad)
        synth::addPad (out.samples, fs, 0.0316f * 0.5f);
    return out;
}

/** A groove of several instruments, each hitting at fixed places of a
    cycle of beats that repeats for the whole song: the bossa nova, a 6/8
    groove counted in dotted quarters, a riff in triplets. Places are in
    beats of the tempo a player taps; beats[] of the result are those beats.
    The drums are synthesised: a kick (a sine sweep from 160 to 45 Hz over
    0.18 s), a snare, a cross-stick (a short knock of wood and a crack), a
    closed hi-hat and a shaker (noise with a soft attack); the pitched parts
    are a bass (a low-passed saw), guitar chords (a short saw triad), a
    plucked note (one saw, as a picked string or a piano key; a shorter one
    for a synth arpeggio) and a pad (a soft-attack saw triad of a bar). The
    open hi-hat rings for a quarter of a second. The round kick, as a sampled
    acoustic kick, has its low thump from its attack: its pitch falls from
    110 to 50 Hz within 30 ms and it rings for about 0.3 s. */
struct Groove
{
    enum Instrument { kick, snare, crossStick, hat, openHat, shaker, bass, chord, pluck, roundKick, note, pad };

    struct Voice
    {
        Instrument instrument = kick;
        float level = 1.0f;         ///< peak against the kick's 1
        std::vector<double> at;     ///< places in the cycle, beats
        std::vector<double> pitch;  ///< bass, chords, plucks: the root of each hit in turn, Hz (one pitch: all)
        double fromBeat = 0.0;      ///< the voice comes in at this beat (drums entering late)
        double untilBeat = 1.0e9;   ///< and stops before this one (an intro's figure)
    };

    double bpm = 120.0;
    double cycleBeats = 4.0;        ///< length of the cycle, beats
    std::vector<Voice> voices;
    double seconds = 60.0;
    double humaniseMs = 0.0;        ///< standard deviation of each hit's timing, ms
    double leadIn = 0.0;            ///< silence before the first beat, s (a hit played early stays in the song)
    double sampleRate = 44100.0;
    unsigned seed = 1;
};

namespace synth
{
/** A normally distributed number (mean 0, deviation 1). */
inline double gaussian (unsigned& state)
{
    const double u1 = 0.5 * (noise (state) + 1.0f) * 0.999 + 0.0005, u2 = 0.5 * (noise (state) + 1.0f);
    return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * M_PI * u2);
}

/** The sound of one hit of an instrument at full level (the kick peaks at
    fullScale). */
inline std::vector<float> grooveHit (Groove::Instrument instrument, double hz, double fs, unsigned& state)
{
    const float fullScale = 0.35f;
    std::vector<float> x;
    switch (instrument)
    {
        case Groove::kick:
        {
            x.resize ((size_t) (0.18 * fs));
            double phase = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                phase += 2.0 * M_PI * 160.0 * std::pow (45.0 / 160.0, (double) i / (double) x.size()) / fs;
                x[i] = fullScale * (float) std::sin (phase);
            }
            // The beater's click: a few milliseconds of bright noise.
            const auto click = noiseBurst (0.006, 1000.0, 0.4f * fullScale, fs, state);
            for (size_t i = 0; i < click.size(); ++i)
                x[i] += click[i];
            fadeEnds (x, fs);
            return x;
        }
        case Groove::roundKick:
        {
            x.resize ((size_t) (0.3 * fs));
            double phase = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / fs;
                phase += 2.0 * M_PI * (50.0 + 60.0 * std::exp (-t / 0.01)) / fs;
                x[i] = fullScale * (float) (std::sin (phase) * std::exp (-t * 12.0));
            }
            const auto click = noiseBurst (0.006, 1000.0, 0.4f * fullScale, fs, state);
            for (size_t i = 0; i < click.size(); ++i)
                x[i] += click[i];
            fadeEnds (x, fs);
            return x;
        }
        case Groove::snare:
            x = noiseBurst (0.14, 900.0, fullScale, fs, state);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] *= (float) std::exp (-(double) i / fs * 20.0);
            return x;
        case Groove::crossStick:
        {
            x = noiseBurst (0.05, 1500.0, 0.5f * fullScale, fs, state);
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / fs;
                x[i] = (float) ((x[i] + 0.5 * fullScale * (std::sin (2.0 * M_PI * 520.0 * t) + std::sin (2.0 * M_PI * 1850.0 * t)))
                                * std::exp (-t * 90.0));
            }
            fadeEnds (x, fs, 0.5);
            return x;
        }
        case Groove::hat:
            return noiseBurst (0.04, 6000.0, fullScale, fs, state);
        case Groove::openHat:
            x = noiseBurst (0.25, 5000.0, fullScale, fs, state);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] *= (float) std::exp (-(double) i / fs * 12.0);
            return x;
        case Groove::shaker:
        {
            x = noiseBurst (0.03, 4000.0, fullScale, fs, state);
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / fs;
                x[i] *= (float) (std::min (1.0, t / 0.004) * std::exp (-std::max (0.0, t - 0.004) * 150.0));
            }
            return x;
        }
        case Groove::bass:
        case Groove::chord:
        case Groove::pluck:
        case Groove::note:
        case Groove::pad:
        {
            const bool low = instrument == Groove::bass, triad = instrument == Groove::chord || instrument == Groove::pad;
            const std::vector<double> notes = triad ? std::vector<double> { hz, hz * 1.26, hz * 1.5 } : std::vector<double> { hz };
            const double length = low ? 0.35 : instrument == Groove::pad ? 2.0 : instrument == Groove::note ? 0.14 : 0.18;
            const double attack = instrument == Groove::pad ? 0.25 : 0.005;
            const double decay = low ? 5.0 : instrument == Groove::pad ? 1.0 : instrument == Groove::note ? 18.0 : 12.0;
            x.resize ((size_t) (length * fs));
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = (double) i / fs;
                double v = 0.0;
                for (double f : notes)
                    for (int h = 1; h <= 8 && f * h < 8000.0; ++h)
                        v += std::sin (2.0 * M_PI * f * h * t) / h;
                x[i] = fullScale * (float) (std::min (1.0, t / attack) * std::exp (-t * decay) * v / (double) notes.size());
            }
            if (low)
                lowPass (x, 300.0, fs);
            fadeEnds (x, fs);
            return x;
        }
    }
    return x;
}
}

inline Synthesised synthesise (const Groove& g)
{
    Synthesised out;
    const double fs = g.sampleRate, period = 60.0 / g.bpm;
    out.samples.setSize (2, (int) ((g.leadIn + g.seconds) * fs));
    out.samples.clear();
    unsigned state = g.seed * 2654435761u + 17u;

    for (int i = 0; i * period <= g.seconds - 0.3; ++i)
        out.beats.push_back (g.leadIn + i * period);
    for (int i = 0; i * g.cycleBeats < (double) out.beats.size(); ++i)
        out.bar1Beats.push_back ((int) std::lround (i * g.cycleBeats));

    for (const auto& voice : g.voices)
    {
        size_t hit = 0;
        for (int cycle = 0;; ++cycle)
        {
            const double cycleStart = cycle * g.cycleBeats * period;
            if (cycleStart > g.seconds - 0.3)
                break;
            for (double at : voice.at)
            {
                const double hz = voice.pitch.empty() ? 110.0 : voice.pitch[hit++ % voice.pitch.size()];
                auto sound = synth::grooveHit (voice.instrument, hz, fs, state);
                for (auto& v : sound)
                    v *= voice.level;
                const double t = g.leadIn + cycleStart + at * period
                               + (g.humaniseMs > 0.0 ? g.humaniseMs / 1000.0 * synth::gaussian (state) : 0.0);
                if (t >= 0.0 && t - g.leadIn <= g.seconds - 0.3 && cycle * g.cycleBeats + at >= voice.fromBeat
                    && cycle * g.cycleBeats + at < voice.untilBeat)
                    synth::addSignal (out.samples, t, sound, fs);
            }
        }
    }
    return out;
}

/** A groove of no voices yet: its tempo, cycle (beats), length (s) and
    timing spread (ms), the fields every recipe below sets. */
inline Groove grooveOf (double bpm, double cycleBeats, double seconds, double humaniseMs)
{
    Groove g;
    g.bpm = bpm;
    g.cycleBeats = cycleBeats;
    g.seconds = seconds;
    g.humaniseMs = humaniseMs;
    return g;
}

/** Bossa nova over two bars of 4/4: the kick on 1, the and of 2, 3 and the
    and of 4; a cross-stick clave on 1, the and of 2 and 4, then 2 and the
    and of 3; a shaker on every eighth (levels against the kick). A band adds a
    root-fifth bass with the kick and syncopated guitar chords, and plays
    a little loose. */
inline Groove bossaNova (double bpm, bool band, float shaker = 0.6f, float crossStick = 0.7f, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 0.0);
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 1.5, 2.0, 3.5, 4.0, 5.5, 6.0, 7.5 }, {} });
    g.voices.push_back ({ Groove::crossStick, crossStick, { 0.0, 1.5, 3.0, 5.0, 6.5 }, {} });
    std::vector<double> eighths;
    for (int k = 0; k < 16; ++k)
        eighths.push_back (0.5 * k);
    g.voices.push_back ({ Groove::shaker, shaker, eighths, {} });
    if (band)
    {
        // Root on 1 and 3 (and their anticipations), fifth between: A then D.
        g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 1.5, 2.0, 3.5, 4.0, 5.5, 6.0, 7.5 },
                              { 55.0, 82.41, 82.41, 55.0, 73.42, 110.0, 110.0, 73.42 } });
        g.voices.push_back ({ Groove::chord, 0.35f, { 0.0, 1.5, 3.0, 4.5, 5.0, 6.5 },
                              { 220.0, 220.0, 220.0, 146.83, 146.83, 146.83 } });
        g.humaniseMs = 6.0;
    }
    return g;
}

/** A 6/8 groove counted in dotted quarters (bpm is the dotted quarter):
    the kick on 1, the snare on 4, a closed hi-hat on every eighth; a band
    adds a bass on 1 and 4 and a chord on 1, and plays a little loose. */
inline Groove sixEight (double bpm, bool band, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 2.0, seconds, 0.0);
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0 }, {} });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0 }, {} });
    g.voices.push_back ({ Groove::hat, 0.5f, { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0, 4.0 / 3.0, 5.0 / 3.0 }, {} });
    if (band)
    {
        g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 1.0 }, { 55.0, 82.41, 73.42, 110.0 } });
        g.voices.push_back ({ Groove::chord, 0.35f, { 0.0, 2.0 / 3.0, 1.0, 5.0 / 3.0 }, { 220.0, 220.0, 146.83, 146.83 } });
        g.humaniseMs = 6.0;
    }
    return g;
}

/** A riff in quarter-note triplets over a soft backbeat: the kick and a
    bass note every 2/3 of a beat, the snare on 2 and 4 at 0.3 against the
    kick's 0.8. */
inline Groove tripletRiff (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 4.0, seconds, 0.0);
    const std::vector<double> triplets { 0.0, 2.0 / 3.0, 4.0 / 3.0, 2.0, 8.0 / 3.0, 10.0 / 3.0 };
    g.voices.push_back ({ Groove::kick, 1.0f, triplets, {} });
    g.voices.push_back ({ Groove::bass, 0.8f, triplets, { 55.0, 55.0, 65.41, 73.42, 73.42, 65.41 } });
    g.voices.push_back ({ Groove::snare, 0.375f, { 1.0, 3.0 }, {} });
    return g;
}

/** A blues in 12/8 (bpm is the dotted quarter, four to the bar, three
    eighth notes each): a closed hi-hat and piano chords on every eighth,
    louder on the beats; the kick on 1 and 3, the snare on 2 and 4; a bass
    on each beat with a shuffle note on its third eighth; an organ chord
    held through the bar; played a little loose. At 40 to 60 it is a slow
    blues; the same groove at 90 to 120 is a shuffle with triplet hats. */
inline Groove twelveEight (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 6.0);
    std::vector<double> onTheBeats, between;
    for (int k = 0; k < 24; ++k)
        (k % 3 == 0 ? onTheBeats : between).push_back (k / 3.0);
    g.voices.push_back ({ Groove::hat, 0.5f, onTheBeats, {} });
    g.voices.push_back ({ Groove::hat, 0.3f, between, {} });
    g.voices.push_back ({ Groove::chord, 0.3f, onTheBeats, { 220.0, 220.0, 220.0, 220.0, 293.66, 293.66, 293.66, 293.66 } });
    g.voices.push_back ({ Groove::chord, 0.18f, between, { 220.0, 220.0, 220.0, 220.0, 220.0, 220.0, 220.0, 220.0,
                                                           293.66, 293.66, 293.66, 293.66, 293.66, 293.66, 293.66, 293.66 } });
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.0, 4.0, 6.0 }, {} });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0, 3.0, 5.0, 7.0 }, {} });
    std::vector<double> bassAt;
    for (int k = 0; k < 8; ++k)
        for (double at : { 0.0, 2.0 / 3.0 })
            bassAt.push_back (k + at);
    g.voices.push_back ({ Groove::bass, 0.8f, bassAt, { 55.0, 55.0, 69.3, 69.3, 82.41, 82.41, 92.5, 92.5,
                                                       73.42, 73.42, 92.5, 92.5, 110.0, 110.0, 123.47, 123.47 } });
    g.voices.push_back ({ Groove::pad, 0.3f, { 0.0, 4.0 }, { 110.0, 146.83 } });
    return g;
}

/** A waltz in plain quarter notes, nothing between them: the kick and a
    bass note on 1, a chord on 2 and 3. */
inline Groove waltz (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 6.0, seconds, 4.0);
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 3.0 }, { 55.0, 82.41 } });
    g.voices.push_back ({ Groove::chord, 0.4f, { 1.0, 2.0, 4.0, 5.0 }, { 220.0, 220.0, 246.94, 246.94 } });
    return g;
}

/** Songs at a moderate tempo over a steady eighth- or sixteenth-note part,
    whose accents (the kick and the bass, the chord changes, the snare's
    backbeat) keep to the beat a player taps: places are in those beats,
    two bars a cycle with a chord change each bar, played a little loose. */
namespace eighths
{
inline std::vector<double> every (double step, double from = 0.0, double cycle = 8.0)
{
    std::vector<double> at;
    for (double x = from; x < cycle - 1.0e-9; x += step)
        at.push_back (x);
    return at;
}

/** A pop band: sixteenth hats, the kick on 1, the and of 2 and the and of
    3, the snare on 2 and 4, a bass with the kick, electric-piano chords on
    1 and 3 and an eighth-note guitar arpeggio. */
inline Groove popBand (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 4.0);
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 1.5, 2.5, 4.0, 5.5, 6.5 }, {} });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0, 3.0, 5.0, 7.0 }, {} });
    g.voices.push_back ({ Groove::hat, 0.25f, every (0.25), {} });
    g.voices.push_back ({ Groove::bass, 0.7f, { 0.0, 1.5, 2.5, 4.0, 5.5, 6.5 }, { 55.0, 55.0, 55.0, 73.42, 73.42, 73.42 } });
    g.voices.push_back ({ Groove::chord, 0.35f, { 0.0, 2.0, 4.0, 6.0 }, { 220.0, 220.0, 146.83, 146.83 } });
    g.voices.push_back ({ Groove::pluck, 0.3f, every (0.5),
                          { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 220.0, 277.18,
                            146.83, 220.0, 293.66, 369.99, 293.66, 220.0, 146.83, 220.0 } });
    return g;
}

/** Piano and bass without drums: chords on every eighth, accented on 1
    and 3; the bass on 1, the and of 2, 3, 4 and the and of 4. */
inline Groove pianoAndBass (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 4.0);
    g.voices.push_back ({ Groove::chord, 0.5f, { 0.0, 2.0, 4.0, 6.0 }, { 220.0, 220.0, 146.83, 146.83 } });
    g.voices.push_back ({ Groove::chord, 0.25f, { 0.5, 1.0, 1.5, 2.5, 3.0, 3.5, 4.5, 5.0, 5.5, 6.5, 7.0, 7.5 },
                          { 220.0, 220.0, 220.0, 220.0, 220.0, 220.0, 146.83, 146.83, 146.83, 146.83, 146.83, 146.83 } });
    g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 1.5, 2.0, 3.0, 3.5, 4.0, 5.5, 6.0, 7.0, 7.5 },
                          { 55.0, 55.0, 82.41, 55.0, 55.0, 73.42, 73.42, 110.0, 73.42, 73.42 } });
    return g;
}

/** A polka: the tuba and the kick on the beats, the accordion and the
    snare on the off-beat eighths. */
inline Groove polka (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 4.0);
    g.voices.push_back ({ Groove::kick, 0.8f, every (1.0), {} });
    g.voices.push_back ({ Groove::bass, 0.8f, every (1.0), { 55.0, 82.41, 55.0, 82.41, 73.42, 110.0, 73.42, 110.0 } });
    g.voices.push_back ({ Groove::chord, 0.45f, every (1.0, 0.5), { 220.0, 220.0, 220.0, 220.0, 146.83, 146.83, 146.83, 146.83 } });
    g.voices.push_back ({ Groove::snare, 0.5f, every (1.0, 0.5), {} });
    return g;
}

/** Travis picking on a steel-string guitar: the thumb alternates bass
    notes on the beats, the fingers pick on every "and". */
inline Groove travisPicking (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 4.0);
    g.voices.push_back ({ Groove::pluck, 0.6f, every (1.0), { 82.41, 123.47, 82.41, 123.47, 110.0, 164.81, 110.0, 164.81 } });
    g.voices.push_back ({ Groove::pluck, 0.4f, every (1.0, 0.5), { 329.63, 392.0, 329.63, 392.0, 440.0, 523.25, 440.0, 523.25 } });
    return g;
}

/** A funk drum groove: sixteenth hats, the kick on 1, the a of 1 and the
    and of 3, the snare on 2 and 4 with ghost notes. */
inline Groove funkDrums (double bpm, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 4.0, seconds, 3.0);
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 0.75, 2.5 }, {} });
    g.voices.push_back ({ Groove::snare, 0.8f, { 1.0, 3.0 }, {} });
    g.voices.push_back ({ Groove::snare, 0.2f, { 1.75, 3.25 }, {} });
    g.voices.push_back ({ Groove::hat, 0.3f, every (0.25, 0.0, 4.0), {} });
    return g;
}

/** Funk whose muted guitar (sixteenths, accented on the "and"s) and slap
    bass (mostly off the beats) play alone for drumsFrom beats before the
    drums of funkDrums come in. */
inline Groove funkWithLateDrums (double bpm, double drumsFrom, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 4.0, seconds, 3.0);
    std::vector<double> soft, accents;
    for (int i = 0; i < 16; ++i)
        (i == 2 || i == 6 || i == 10 || i == 13 ? accents : soft).push_back (0.25 * i);
    g.voices.push_back ({ Groove::chord, 0.15f, soft, { 329.63 } });
    g.voices.push_back ({ Groove::chord, 0.4f, accents, { 329.63 } });
    g.voices.push_back ({ Groove::bass, 0.8f, { 0.0, 0.75, 1.5, 2.5, 3.25 }, { 82.41, 164.81, 82.41, 82.41, 164.81 } });
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 0.75, 2.5 }, {}, drumsFrom });
    g.voices.push_back ({ Groove::snare, 0.8f, { 1.0, 3.0 }, {}, drumsFrom });
    g.voices.push_back ({ Groove::snare, 0.2f, { 1.75, 3.25 }, {}, drumsFrom });
    g.voices.push_back ({ Groove::hat, 0.3f, every (0.25, 0.0, 4.0), {}, drumsFrom });
    return g;
}

/** Rock: bass and guitar in straight eighths, the drums (kick on 1 and 3,
    snare on 2 and 4, hats on the eighths) coming in after drumsFrom beats. */
inline Groove rockWithLateDrums (double bpm, double drumsFrom, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 4.0);
    std::vector<double> roots;
    for (int i = 0; i < 16; ++i)
        roots.push_back (i < 8 ? 82.41 : 110.0);
    g.voices.push_back ({ Groove::bass, 0.7f, every (0.5), roots });
    std::vector<double> power;
    for (double r : roots)
        power.push_back (2.0 * r);
    g.voices.push_back ({ Groove::chord, 0.3f, every (0.5), power });
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.0, 4.0, 6.0 }, {}, drumsFrom });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0, 3.0, 5.0, 7.0 }, {}, drumsFrom });
    g.voices.push_back ({ Groove::hat, 0.25f, every (0.5), {}, drumsFrom });
    return g;
}
}

/** Ska: the round kick on 1 and 3, the snare on 2 and 4, a walking bass on
    every beat, and on every off-beat a clean-guitar skank and an open
    hi-hat (levels against the kick's 0.8), which together outweigh the
    kick; played a little loose. */
inline Groove ska (double bpm, float skank, float openHat, double seconds = 60.0)
{
    auto g = grooveOf (bpm, 8.0, seconds, 3.0);
    std::vector<double> beats, offBeats;
    for (int k = 0; k < 8; ++k)
    {
        beats.push_back (k);
        offBeats.push_back (k + 0.5);
    }
    g.voices.push_back ({ Groove::roundKick, 0.8f, { 0.0, 2.0, 4.0, 6.0 }, {} });
    g.voices.push_back ({ Groove::snare, 0.6f, { 1.0, 3.0, 5.0, 7.0 }, {} });
    g.voices.push_back ({ Groove::bass, 0.6f, beats, { 55.0, 61.74, 65.41, 73.42, 82.41, 73.42, 65.41, 61.74 } });
    g.voices.push_back ({ Groove::chord, skank, offBeats, { 220.0, 220.0, 220.0, 220.0, 293.66, 293.66, 293.66, 293.66 } });
    g.voices.push_back ({ Groove::openHat, openHat, offBeats, {} });
    return g;
}

/** A song that opens with introBeats of chords pushed onto the "and"s (the
    first chord on beat 1, then louder ones on every "and", a soft bass on
    each 1), pauses for breakBeats and goes on with a band on the beat: the
    kick on 1 and 3, the snare on 2 and 4, eighth hats and a bass on every
    beat. One tempo throughout. */
inline Groove pushedIntro (double bpm, double introBeats, double breakBeats, double seconds)
{
    auto g = grooveOf (bpm, 4.0, seconds, 3.0);
    const double body = introBeats + breakBeats;
    g.voices.push_back ({ Groove::chord, 0.3f, { 0.0 }, { 220.0 }, 0.0, introBeats });
    g.voices.push_back ({ Groove::chord, 0.6f, { 0.5, 1.5, 2.5, 3.5 }, { 220.0, 246.94, 220.0, 196.0 }, 0.0, introBeats });
    g.voices.push_back ({ Groove::bass, 0.3f, { 0.0 }, { 55.0 }, 0.0, introBeats });
    g.voices.push_back ({ Groove::kick, 1.0f, { 0.0, 2.0 }, {}, body });
    g.voices.push_back ({ Groove::snare, 0.7f, { 1.0, 3.0 }, {}, body });
    g.voices.push_back ({ Groove::hat, 0.25f, eighths::every (0.5, 0.0, 4.0), {}, body });
    g.voices.push_back ({ Groove::bass, 0.7f, { 0.0, 1.0, 2.0, 3.0 }, { 55.0, 55.0, 73.42, 73.42 }, body });
    return g;
}

/** A drum-less synth track in 4/4 over a cycle of three bars: a
    sixteenth-note arpeggio (the twelve notes of `figure`, semitones over
    A3, over and over), the first note of every `accentEvery` accented and
    the others at `othersLevel`, a pad chord on every bar and a bass every
    `bassEvery` beats (at `bassLevel`, one root a bar). */
inline Groove arpeggioOverFourFour (double bpm, const std::vector<double>& figure, int accentEvery, float othersLevel,
                                    double bassEvery, float bassLevel, double seconds)
{
    auto g = grooveOf (bpm, 12.0, seconds, 1.0);
    std::vector<double> accented, others, accentedPitch, otherPitch;
    for (int i = 0; i < 48; ++i)
    {
        const double hz = 220.0 * std::pow (2.0, figure[(size_t) (i % 12)] / 12.0);
        (i % accentEvery == 0 ? accented : others).push_back (0.25 * i);
        (i % accentEvery == 0 ? accentedPitch : otherPitch).push_back (hz);
    }
    g.voices.push_back ({ Groove::note, 0.9f, accented, accentedPitch });
    g.voices.push_back ({ Groove::note, othersLevel, others, otherPitch });
    g.voices.push_back ({ Groove::pad, 0.5f, { 0.0, 4.0, 8.0 }, { 110.0, 87.31, 130.81 } });
    std::vector<double> bass, bassPitch;
    for (double x = 0.0; x < 12.0; x += bassEvery)
    {
        bass.push_back (x);
        bassPitch.push_back (x < 4.0 ? 55.0 : x < 8.0 ? 43.65 : 65.41);
    }
    g.voices.push_back ({ Groove::bass, bassLevel, bass, bassPitch });
    return g;
}

/** A steady synth track in 4/4 whose sixteenth-note arpeggio repeats
    every 3 beats (its first note accented), over a pad chord on every bar
    and a bass on 1 and 3: no drums. The figure meets the bar again only
    every 3 bars, so the envelope repeats closely at 2 beats of 3/2 of the
    tempo (or 4 of 2/3 of it); the bass says where the beat is. */
inline Groove threeBeatArpeggio (double bpm, double seconds = 60.0)
{
    return arpeggioOverFourFour (bpm, { 0, 7, 12, 16, 19, 16, 12, 7, 24, 19, 16, 12 }, 12, 0.55f, 2.0, 0.7f, seconds);
}

/** Sustained tones without an onset after their start: partials (Hz, level
    of each) from 0 s to the end, each with its harmonics at half and a
    quarter of its level, faded in over `fadeIn` s, their level swelling by
    `tremolo` (a share) at `tremoloHz`. Two channels, the second a little
    softer. */
inline juce::AudioBuffer<float> sustainedTones (const std::vector<double>& partials, float level, double seconds, double fs,
                                                double fadeIn, double tremolo = 0.0, double tremoloHz = 0.0)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * fs));
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = i / fs;
        double v = 0.0;
        for (double hz : partials)
            v += std::sin (2.0 * M_PI * hz * t) + 0.5 * std::sin (4.0 * M_PI * hz * t) + 0.25 * std::sin (6.0 * M_PI * hz * t);
        const double swell = 1.0 - tremolo * (0.5 + 0.5 * std::cos (2.0 * M_PI * tremoloHz * t));
        const double fade = fadeIn > 0.0 ? std::min (1.0, t / fadeIn) : std::min (1.0, t / 0.005);
        b.setSample (0, i, (float) (level * fade * swell * v));
        b.setSample (1, i, (float) (level * fade * swell * v * 0.9));
    }
    return b;
}

/** White noise of the given length. */
inline juce::AudioBuffer<float> whiteNoise (double seconds, double fs, unsigned seed)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * fs));
    unsigned state = seed;
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.3f * synth::noise (state));
    return b;
}
}
