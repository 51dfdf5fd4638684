#include "song/TempoChoice.h"
#include "song/AnalysisParameters.h"
#include "song/Cancel.h"
#include "song/Median.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

namespace vn
{
namespace
{
using C = TempoChoice;

thread_local TempoChoiceTraces* currentTraces = nullptr;

/** The linear envelope's comb at period q in [a, b), at its strongest
    half-frame phase (the first one on a tie): how much the beats carry. */
double onBeatScore (const OnsetEnvelopes& env, double q, int a, int b, double* bestPhase)
{
    std::vector<double> scores;
    combOfEveryPhase (env.linearFlux, q, 0.5, a, b, scores);
    double on = -1.0;
    for (size_t j = 0; j < scores.size(); ++j)
        if (scores[j] > on)
        {
            on = scores[j];
            *bestPhase = 0.5 * (double) j;
        }
    return on;
}

/** The strongest comb of period q over [a, b) among half-frame phases. */
double bestComb (const std::vector<float>& e, double q, int a, int b, double* bestPhase = nullptr)
{
    std::vector<double> scores;
    combOfEveryPhase (e, q, 0.5, a, b, scores);
    double best = 0.0;
    for (size_t j = 0; j < scores.size(); ++j)
        if (scores[j] > best)
        {
            best = scores[j];
            if (bestPhase != nullptr)
                *bestPhase = 0.5 * (double) j;
        }
    return best;
}

/** How much energy lies halfway between the beats of tempo T, relative to
    the beats themselves; small when nothing happens off the beat. */
double offBeatRatio (const OnsetEnvelopes& env, double tempo, int a, int b)
{
    const double q = env.framesPerSecond * 60.0 / tempo;
    if (! (q > 0.0))
        return 1.0;

    double bestPhase = 0.0;
    const double on = onBeatScore (env, q, a, b, &bestPhase);
    if (! (on > 0.0))
        return 1.0;

    return combScore (env.linearFlux, q, a + bestPhase + q / 2.0, b) / on;
}

/** Where the beats of period q alternate between a kick and a backbeat:
    the beats where the linear envelope is strongest; of every two, the one
    with more in the low band holds the kick, the other the backbeat. Each
    comb takes its best phase near its place: the low band's onset comes
    later than the click of the kick, and a played groove is loose. */
struct Backbeat
{
    double overOffBeats = 0.0; ///< the backbeat's comb against what sounds off the beats (linear envelope)
    double kickOverIt = 0.0;   ///< the low band on the kick's beats against on the backbeat's
    double overTheKick = 0.0;  ///< the backbeat's comb against the kick's beats' (linear envelope; where asked)
    bool kickMeasured = false; ///< whether overTheKick was asked for
};

Backbeat backbeatOf (const OnsetEnvelopes& env, double q, int a, int b, bool againstTheKick = false)
{
    const auto near = [&] (const std::vector<float>& e, double period, double at, double reach)
    {
        double most = 0.0;
        for (double d = -reach; d <= reach; d += 0.5)
            most = std::max (most, combScore (e, period, a + at + d, b));
        return most;
    };
    double phase = 0.0;
    onBeatScore (env, q, a, b, &phase);
    const double kickReach = q * analysisParameters().choice.kickReach;
    const double lowHere = near (env.lowFlux, 2.0 * q, phase, kickReach), lowNext = near (env.lowFlux, 2.0 * q, phase + q, kickReach);
    const bool kickFirst = lowHere >= lowNext;
    const double backbeat = near (env.linearFlux, 2.0 * q, kickFirst ? phase + q : phase, q * analysisParameters().choice.hitReach);
    const double offBeats = near (env.linearFlux, q, phase + q / 2.0, q * analysisParameters().choice.hitReach);
    const auto ratio = [] (double x, double y) { return y > 0.0 ? x / y : (x > 0.0 ? 1.0e9 : 0.0); };
    const double kick = againstTheKick ? near (env.linearFlux, 2.0 * q, kickFirst ? phase : phase + q, q * analysisParameters().choice.hitReach) : 0.0;
    return { ratio (backbeat, offBeats), ratio (std::max (lowHere, lowNext), std::min (lowHere, lowNext)),
             ratio (backbeat, kick), againstTheKick };
}

/** The low band's "and" beside the kick, as a share of the kick: over
    two beats of period q, the low band's comb at its strongest phase (the
    kick, or the anticipation before it) and half a beat either side of it,
    each taking its best phase near its place (a played groove is loose).
    A bossa nova's kick on 1 and 3 is anticipated on the "and" of 4 and of
    2, as loud as the kick itself; a kick once a bar under a click on
    every beat has nothing beside it. */
double anticipationOf (const OnsetEnvelopes& env, double q, int a, int b)
{
    double phase = 0.0;
    const double kick = bestComb (env.lowFlux, 2.0 * q, a, b, &phase);
    if (! (kick > 0.0))
        return 0.0;
    double beside = 0.0;
    const double reach = q * analysisParameters().choice.anticipationReach;
    for (double at : { phase - q / 2.0, phase + q / 2.0 })
        for (double d = -reach; d <= reach; d += 0.5)
            beside = std::max (beside, combScore (env.lowFlux, 2.0 * q, a + std::fmod (at + d + 2.0 * q, 2.0 * q), b));
    return beside / kick;
}

C::CompoundTrace compoundFeatures (const OnsetEnvelopes& env, double pulse, int a, int b);

/** Every feature of one candidate, for the trace. */
C::Candidate measured (const OnsetEnvelopes& env, double bpm, std::string relation, int a, int b)
{
    C::Candidate c;
    c.bpm = bpm;
    c.relation = std::move (relation);
    c.preference = tempoPreference (bpm);
    const double q = env.framesPerSecond * 60.0 / bpm;
    double phase = 0.0;
    c.onBeats = onBeatScore (env, q, a, b, &phase);
    c.offBeats = offBeatRatio (env, bpm, a, b);
    c.lowOnBeats = 0.0;
    for (double p = 0.0; p < q; p += 0.5)
        c.lowOnBeats = std::max (c.lowOnBeats, combScore (env.lowFlux, q, a + p, b));
    for (int k = 0; k < 4; ++k)
        c.repeats[k] = selfSimilarity (env.lowFlux, a, b, (double) (1 << k) * q);
    c.threeRepeats[0] = selfSimilarity (env.lowFlux, a, b, 1.5 * q);
    c.threeRepeats[1] = selfSimilarity (env.lowFlux, a, b, 3.0 * q);
    c.grouping[0] = selfSimilarity (env.logFlux, a, b, q);
    c.grouping[1] = selfSimilarity (env.logFlux, a, b, 1.5 * q);
    const auto backbeat = backbeatOf (env, q, a, b, true);
    c.backbeat = backbeat.overOffBeats;
    c.kickOverBackbeat = backbeat.kickOverIt;
    c.backbeatOverKick = backbeat.overTheKick;
    const auto threes = compoundFeatures (env, bpm, a, b);
    c.inThrees = std::min (threes.kickAccent, threes.backbeatAccent);
    return c;
}

/** In one window [a, b): the weaker of the combs on the even and on the
    odd beats of period q (at the phase where the beats are strongest) as a
    share of the stronger; negative where nothing sounds on the beats. */
double evennessIn (const OnsetEnvelopes& env, double q, int a, int b)
{
    double phase = 0.0;
    if (! (bestComb (env.linearFlux, q, a, b, &phase) > 0.0))
        return -1.0;
    const double even = combScore (env.linearFlux, 2.0 * q, a + phase, b);
    const double odd = combScore (env.linearFlux, 2.0 * q, a + phase + q, b);
    return std::max (even, odd) > 0.0 ? std::min (even, odd) / std::max (even, odd) : 0.0;
}

/** How evenly a tempo's beats carry hits in the linear envelope: per
    window, the weaker of the combs on the even and on the odd beats (at
    the phase where the beats are strongest) as a share of the stronger;
    the median over the windows. Near 0 when every other beat falls where
    only a soft hat or nothing sounds. */
double evenness (const OnsetEnvelopes& env, const std::vector<TempoWindow>& windows, double bpm)
{
    const double q = env.framesPerSecond * 60.0 / bpm;
    std::vector<double> shares;
    for (const auto& w : windows)
        if (const double share = evennessIn (env, q, w.first, w.end); share >= 0.0)
            shares.push_back (share);
    return median (std::move (shares));
}

void note (C::Trace* trace, const char* step, double from, double to)
{
    if (trace == nullptr)
        return;
    char text[160];
    std::snprintf (text, sizeof (text), "%s: %.2f -> %.2f", step, from, to);
    trace->steps.emplace_back (text);
}

/** What says whether a pulse is the eighth notes of a compound metre, in
    one window: see the compound beat's rule in TempoChoice::weigh. */
C::CompoundTrace compoundFeatures (const OnsetEnvelopes& env, double pulse, int a, int b)
{
    C::CompoundTrace f;
    f.pulse = pulse;
    f.offBeats = offBeatRatio (env, pulse, a, b);
    const double q = env.framesPerSecond * 60.0 / pulse;
    double phase = 0.0;
    onBeatScore (env, q, a, b, &phase);
    // The pulses in their three places of every third one: the beat falls
    // on the loudest, the other two are the eighths between the beats.
    std::array<double, 3> places {};
    for (size_t r = 0; r < 3; ++r)
        places[r] = combScore (env.linearFlux, 3.0 * q, a + phase + (double) r * q, b);
    const auto beat = (size_t) (std::max_element (places.begin(), places.end()) - places.begin());
    const double between = 0.5 * (places[(beat + 1) % 3] + places[(beat + 2) % 3]);
    const double first = a + phase + (double) beat * q;

    // Every other beat, and the beats between them: of the two, the one
    // with more in the low band holds the kick. Each comb takes its best
    // phase near its place: the low band's onset comes later than the
    // click of the kick, and a played groove is loose.
    const auto near = [&] (const std::vector<float>& e, double at, double reach)
    {
        double most = 0.0;
        for (double d = -reach; d <= reach; d += 0.5)
            most = std::max (most, combScore (e, 6.0 * q, at + d, b));
        return most;
    };
    const double kickReach = q * analysisParameters().choice.compoundKickReach, hitReach = q * analysisParameters().choice.compoundHitReach;
    const double lowHere = near (env.lowFlux, first, kickReach), lowNext = near (env.lowFlux, first + 3.0 * q, kickReach);
    const double hitsHere = near (env.linearFlux, first, hitReach), hitsNext = near (env.linearFlux, first + 3.0 * q, hitReach);
    const bool kickFirst = lowHere >= lowNext;
    const auto ratio = [] (double x, double y) { return y > 0.0 ? x / y : (x > 0.0 ? 1.0e9 : 0.0); };
    f.kickAccent = ratio (kickFirst ? hitsHere : hitsNext, between);
    f.backbeatAccent = ratio (kickFirst ? hitsNext : hitsHere, between);
    f.kickOverBackbeat = ratio (std::max (lowHere, lowNext), std::min (lowHere, lowNext));
    f.beatRepeat = selfSimilarity (env.lowFlux, a, b, 3.0 * q);
    f.twoBeatRepeat = selfSimilarity (env.lowFlux, a, b, 6.0 * q);
    return f;
}

/** One clause of a rule as a margin: how far the feature lies past its
    limit, in shares of the limit (in the feature's own unit where the
    limit is 0), positive where the clause holds and negative where it
    fails. Never 0: a feature on its limit still says on which side the
    clause puts it. */
double clause (bool holds, double feature, double limit)
{
    double d = std::abs (feature - limit) / (limit != 0.0 ? std::abs (limit) : 1.0);
    if (! (d >= 1.0e-12))
        d = 1.0e-12;
    return holds ? d : -d;
}

/** A clause that is a fact, not a measure (the tempo within the range). */
double fact (bool holds) { return holds ? HUGE_VAL : -HUGE_VAL; }

/** The clauses of a rule, taken in order while they hold: the rule's
    margin is the narrowest, and the first that fails names why. */
struct Rule
{
    double margin = HUGE_VAL;
    const char* because = "";

    bool operator() (double clauseMargin, const char* name)
    {
        if (clauseMargin < margin)
        {
            margin = clauseMargin;
            if (margin <= 0.0)
                because = name;
        }
        return margin > 0.0;
    }
};

/** Either of two clauses: the second is measured only where the first fails. */
template <typename Second>
double either (double first, Second&& second)
{
    return first > 0.0 ? first : std::max (first, second());
}

/** The verdict of the related choice's rule that takes 3:4 of the
    reading where the bass plays its beats (and not their double's). */
constexpr const char* bassOnTheRelatedBeats = "the bass falls on its beats";

}

/** What the weighing reads of the music: the features of one window, or
    of the song's windows, each measured when a rule first reads it (most
    choices end on their first clause). Song-level features are kept once
    measured: the related choice reads them for several candidates. */
class TempoEvidence
{
public:
    /** One window [first, end); `related`: whether 3:2 of a reading is
        weighed there (not where a window is estimated again from a tempo
        the song chose). */
    TempoEvidence (const OnsetEnvelopes& e, int first, int end, bool related) : env (&e), a (first), b (end), threeHalves (related) {}

    /** The song's windows, whose folded tempos' median is the song's tempo. */
    TempoEvidence (const OnsetEnvelopes& e, const std::vector<TempoWindow>& w) : env (&e), windows (&w)
    {
        std::vector<double> folded;
        for (const auto& x : w)
            if (x.tempo > 0.0)
                folded.push_back (x.tempo);
        songTempo = songTempoOfTheWindows (std::move (folded));
    }

    /** The windows' own estimates, for the octave they chose. */
    explicit TempoEvidence (const std::vector<double>& e) : estimates (&e) {}

    double framesPerBeat (double bpm) const { return env->framesPerSecond * 60.0 / bpm; }

    // A window's features.
    double offBeats (double bpm) const { return offBeatRatio (*env, bpm, a, b); }
    /** The off-beat ratio here, or over the song's windows (their mean);
        kept once measured, as the bar of three in the hits reads it for
        each candidate the related choice weighs. */
    double offBeatsHereOrOverTheWindows (double bpm) const
    {
        return remembered (offBeatsAt, bpm, [&]
        {
            if (windows == nullptr)
                return offBeats (bpm);
            return overTheWindows ([&] (const TempoWindow& w) { return offBeatRatio (*env, bpm, w.first, w.end); });
        });
    }
    double onBeats (double q, double* phase) const { return onBeatScore (*env, q, a, b, phase); }
    double lowOnBeats (double q) const { return bestComb (env->lowFlux, q, a, b); }
    /** Kept once measured: the accents and the bar of three read the same
        lags of a beat, at the halving and again at the doubling. */
    double lowRepeat (double lag) const
    {
        return remembered (repeatsAt, lag, [&]
        {
            if (windows == nullptr)
                return selfSimilarity (env->lowFlux, a, b, lag);
            return overTheWindows ([&] (const TempoWindow& w) { return selfSimilarity (env->lowFlux, w.first, w.end, lag); });
        });
    }
    /** The low band's bar of three beats of period q: how much more closely
        it repeats at three beats than at one, one and a half, two and four
        (`margin`), and the closest it repeats at one, two or four
        (`others`); here, or over the song's windows. */
    struct BarOfThree
    {
        double margin = 0.0, others = 0.0;
    };
    BarOfThree barOfThree (double q) const
    {
        const double others = std::max ({ lowRepeat (q), lowRepeat (2.0 * q), lowRepeat (4.0 * q) });
        return { lowRepeat (3.0 * q) - std::max (others, lowRepeat (1.5 * q)), others };
    }
    /** Kept once measured: the double's backbeat is read by the octave
        clauses of nothing between the beats and again by the two-step's. */
    Backbeat backbeat (double q, bool againstTheKick = false) const
    {
        if (const auto found = backbeatsAt.find (q); found != backbeatsAt.end() && (found->second.kickMeasured || ! againstTheKick))
            return found->second;
        return backbeatsAt[q] = backbeatOf (*env, q, a, b, againstTheKick);
    }
    double anticipation (double q) const { return anticipationOf (*env, q, a, b); }
    /** The log envelope's repeat at one beat of period q, a window's. */
    double beatRepeat (double q) const { return selfSimilarity (env->logFlux, a, b, q); }
    /** How much every third pulse of `pulse` is accented, on the kick's
        beats and on the backbeat's alike (the lesser of the two accents of
        compoundFeatures); here, or over the song's windows. */
    double pulsesInThrees (double pulse) const
    {
        // Kept once measured: the accents, the halving and the bar of
        // three in the hits read the same pulses.
        return remembered (inThreesAt, pulse, [&]
        {
            const auto threes = [&] (int first, int end)
            {
                const auto f = compoundFeatures (*env, pulse, first, end);
                return std::min (f.kickAccent, f.backbeatAccent);
            };
            if (windows == nullptr)
                return threes (a, b);
            return overTheWindows ([&] (const TempoWindow& w) { return threes (w.first, w.end); });
        });
    }
    /** How evenly a tempo's beats carry hits here (evennessIn; 0 where
        nothing sounds on them). */
    double beatEvenness (double bpm) const { return std::max (0.0, evennessIn (*env, framesPerBeat (bpm), a, b)); }

    /** What sounds halfway between the beats of period q (at the phase
        given) in its three places of every third off-beat: the loudest
        place's mean, the next's, and the comb on the beats. */
    struct Thirds
    {
        bool measured = false;
        double loudest = 0.0, next = 0.0, onBeats = 0.0;
    };
    Thirds thirds (double q, double phase) const
    {
        std::array<double, 3> sums {};
        std::array<int, 3> counts {};
        int k = 0;
        for (double pos = a + phase + q / 2.0; pos < b - 1.0; pos += q, ++k)
        {
            sums[(size_t) (k % 3)] += sampleEnvelope (env->linearFlux, pos);
            ++counts[(size_t) (k % 3)];
        }
        Thirds t;
        if (counts[2] == 0)
            return t;
        std::array<double, 3> means {};
        for (size_t r = 0; r < 3; ++r)
            means[r] = sums[r] / counts[r];
        std::sort (means.begin(), means.end());
        t.measured = true;
        t.loudest = means[2];
        t.next = means[1];
        t.onBeats = combScore (env->linearFlux, q, a + phase, b);
        return t;
    }

    // The song's features, over its windows.

    /** How much more closely the windows repeat at a tempo's four and
        eight beats than at their own tempo's, on average; the song's
        tempo's at least 0. */
    double repeatsGain (double bpm)
    {
        if (own.empty())
            for (const auto& w : *windows)
                own.push_back (w.tempo > 0.0 ? repeatsIn (w, w.tempo) : 0.0);
        return remembered (gains, bpm, [&]
        {
            double sum = 0.0;
            int counted = 0;
            for (size_t i = 0; i < windows->size(); ++i)
                if ((*windows)[i].tempo > 0.0)
                {
                    sum += repeatsIn ((*windows)[i], bpm) - own[i];
                    ++counted;
                }
            return counted > 0 ? sum / counted : 0.0;
        });
    }

    double songEvenness (double bpm)
    {
        return remembered (evennesses, bpm, [&] { return evenness (*env, *windows, bpm); });
    }

    /** The low band's comb on a tempo's beats (kick and bass), over the windows. */
    double songLowOnBeats (double bpm)
    {
        return remembered (lows, bpm, [&]
        {
            const auto& combs = lowCombs (bpm);
            double sum = 0.0;
            for (double c : combs)
                sum += c;
            return combs.empty() ? 0.0 : sum / (int) combs.size();
        });
    }

    /** The share of the windows with a tempo in which the low band's comb
        on the beats of `bpm` carries at least `times` what it carries on
        the beats of `reading`. */
    double songLowWindows (double bpm, double reading, double times)
    {
        const auto& on = lowCombs (bpm);
        const auto& against = lowCombs (reading);
        double sum = 0.0;
        for (size_t i = 0; i < on.size(); ++i)
            sum += on[i] >= times * against[i] ? 1.0 : 0.0;
        return on.empty() ? 0.0 : sum / (int) on.size();
    }

    /** The log envelope's repeat at one beat, over the windows (for the trace). */
    double songBeatRepeat (double bpm) const
    {
        const double q = framesPerBeat (bpm);
        return overTheWindows ([&] (const TempoWindow& w) { return selfSimilarity (env->logFlux, w.first, w.end, q); });
    }

    /** The features of a pulse as the eighth notes of a compound metre:
        the windows that read it (within relatedReadingTolerance) weighed
        together by the median of each feature, the off-beats over all of
        them, the others over those with nothing between the pulses. */
    const C::CompoundTrace& compound (double pulse)
    {
        if (compoundMeasured)
            return compoundFeaturesOfTheSong;
        compoundMeasured = true;
        auto& f = compoundFeaturesOfTheSong;
        std::vector<C::CompoundTrace> measured;
        std::vector<double> offBeats;
        for (const auto& w : *windows)
        {
            if (w.tempo <= 0.0 || std::abs (std::log (w.tempo / pulse)) >= std::log (analysisParameters().choice.relatedReadingTolerance))
                continue;
            // Nothing between the pulses first: most songs stop there.
            const double off = offBeatRatio (*env, w.tempo, w.first, w.end);
            offBeats.push_back (off);
            if (off < analysisParameters().choice.emptyOffBeats)
                measured.push_back (compoundFeatures (*env, w.tempo, w.first, w.end));
        }
        f.pulse = pulse;
        f.windows = (int) offBeats.size();
        f.emptyWindows = (int) measured.size();
        f.offBeats = offBeats.empty() ? 1.0 : median (offBeats);
        const auto medianOf = [&] (double C::CompoundTrace::*feature)
        {
            std::vector<double> values;
            for (const auto& m : measured)
                values.push_back (m.*feature);
            return values.empty() ? 0.0 : median (std::move (values));
        };
        f.kickAccent = medianOf (&C::CompoundTrace::kickAccent);
        f.backbeatAccent = medianOf (&C::CompoundTrace::backbeatAccent);
        f.kickOverBackbeat = medianOf (&C::CompoundTrace::kickOverBackbeat);
        f.beatRepeat = medianOf (&C::CompoundTrace::beatRepeat);
        f.twoBeatRepeat = medianOf (&C::CompoundTrace::twoBeatRepeat);
        return f;
    }

    /** The windows with a tempo, and of the windows' estimates the number
        that lie within relatedWindowTolerance of an octave of `tempo`,
        all of them and those in the octave of `bpm`. */
    int windowsWithATempo() const
    {
        int n = 0;
        for (const auto& w : *windows)
            n += w.tempo > 0.0 ? 1 : 0;
        return n;
    }
    int votes (double tempo, double bpm, int* all = nullptr) const
    {
        int in = 0, total = 0;
        for (const double e : *estimates)
            if (e > 0.0 && octavesOff (e, tempo) < std::log2 (analysisParameters().choice.relatedWindowTolerance))
            {
                ++total;
                in += std::lround (std::log2 (e / tempo)) == std::lround (std::log2 (bpm / tempo)) ? 1 : 0;
            }
        if (all != nullptr)
            *all = total;
        return in;
    }

    const OnsetEnvelopes* env = nullptr;
    int a = 0, b = 0;
    bool threeHalves = false;
    double songTempo = 0.0;

private:
    /** A measure's mean over the windows with a tempo (0 where none has). */
    template <typename Measure>
    double overTheWindows (Measure&& measure) const
    {
        double sum = 0.0;
        int counted = 0;
        for (const auto& w : *windows)
            if (w.tempo > 0.0)
            {
                sum += measure (w);
                ++counted;
            }
        return counted > 0 ? sum / counted : 0.0;
    }

    double repeatsIn (const TempoWindow& w, double bpm) const
    {
        const double q = framesPerBeat (bpm);
        return selfSimilarity (env->logFlux, w.first, w.end, 4.0 * q) + selfSimilarity (env->logFlux, w.first, w.end, 8.0 * q);
    }

    template <typename Measure>
    static double remembered (std::map<double, double>& kept, double bpm, Measure&& measure)
    {
        if (const auto found = kept.find (bpm); found != kept.end())
            return found->second;
        return kept[bpm] = measure();
    }

    /** The low band's comb on a tempo's beats in each window with a tempo,
        in their order, kept once measured: the bass's clauses read it
        over the song and window by window. */
    const std::vector<double>& lowCombs (double bpm)
    {
        const auto found = lowsPerWindow.find (bpm);
        if (found != lowsPerWindow.end())
            return found->second;
        auto& combs = lowsPerWindow[bpm];
        const double q = framesPerBeat (bpm);
        for (const auto& w : *windows)
            if (w.tempo > 0.0)
                combs.push_back (bestComb (env->lowFlux, q, w.first, w.end));
        return combs;
    }

    const std::vector<TempoWindow>* windows = nullptr;
    const std::vector<double>* estimates = nullptr;
    std::vector<double> own;
    std::map<double, double> gains, evennesses, lows;
    std::map<double, std::vector<double>> lowsPerWindow;
    mutable std::map<double, double> repeatsAt, offBeatsAt, inThreesAt;
    mutable std::map<double, Backbeat> backbeatsAt;
    C::CompoundTrace compoundFeaturesOfTheSong;
    bool compoundMeasured = false;
};

namespace
{
/** The beats of `tempo` as the beat a player taps, whatever the
    preference, as a margin (> 0: they are): its off-beats (`off`, their
    ratio) carry less than softerOffBeats of its beats, nothing at all
    sounds between the beats of its double (`finer`, their off-beat ratio,
    measured when first read), its beats carry alike (evenThumb) and the
    low band does not repeat the same hit on every one of them
    (movingBass): Travis picking at 92 and 100, the thumb on every beat
    moving between strings; a piano ballad at 84 whose left hand plays the
    eighths. Rock at 140 read at 70 has its kick on every beat of 70 (the
    low band repeats at 0.99) and keeps out. */
template <typename Finer>
double aMovingBeat (TempoEvidence& music, double tempo, double off, bool clearly, Finer&& finer)
{
    const double movingBass = analysisParameters().choice.movingBass / (clearly ? analysisParameters().choice.clearlyFactor : 1.0);
    // The cheapest measures first: most beats fail on one of them.
    Rule rule;
    rule (clause (off < analysisParameters().choice.softerOffBeats, off, analysisParameters().choice.softerOffBeats), "")
        && rule (
            [&]
            {
                const double same = music.lowRepeat (music.framesPerBeat (tempo));
                return clause (same < movingBass, same, movingBass);
            }(),
            "")
        && rule (clause (finer() < analysisParameters().choice.nothingAtAllFiner, finer(), analysisParameters().choice.nothingAtAllFiner), "")
        && rule (
            [&]
            {
                const double even = music.beatEvenness (tempo);
                return clause (even >= analysisParameters().choice.evenThumb, even, analysisParameters().choice.evenThumb);
            }(),
            "");
    return rule.margin;
}

/** The bass and kick on 1 and 3 of `slower` under finer notes, as a
    margin (> 0: a player taps `slower`, not its double): the preference is
    for it (tempoPreference), its off-beats (`off`, their ratio) carry less
    than softerOffBeats of its beats, the low band repeats at two of its
    beats more closely than at one (twoBeatRepeatMargin, grown by
    clearlyFactor where the coarse search read the double) and carries
    alternatingBass times as much on 1 and 3 as on 2 and 4, and something
    sounds between the double's beats (`finer`, their off-beat ratio, at
    least nothingFiner). A street march at 110: tuba and bass drum on 1
    and 3, the after-beats on 2 and 4, a snare cadence in eighths and
    sixteenths over it; at the double the bass would fall on every fourth
    beat, with sixteenths between the beats. A click track with a kick on
    each bar, read at half, has its kick on 1 and 3 of that half too, but
    nothing between the clicks: the clicks are the finest notes, and the
    beat. */
template <typename Finer>
double bassOnOneAndThree (TempoEvidence& music, double slower, double off, bool clearly, Finer&& finer)
{
    const double q = music.framesPerBeat (slower);
    const double faster = tempoPreference (2.0 * slower), own = tempoPreference (slower);
    const double margin = analysisParameters().choice.twoBeatRepeatMargin * (clearly ? analysisParameters().choice.clearlyFactor : 1.0);
    Rule rule;
    rule (clause (own > faster, own, faster), "")
        && rule (clause (off < analysisParameters().choice.softerOffBeats, off, analysisParameters().choice.softerOffBeats), "")
        && rule (
            [&]
            {
                const double gain = music.lowRepeat (2.0 * q) - music.lowRepeat (q);
                return clause (gain >= margin, gain, margin);
            }(),
            "")
        && rule (
            [&]
            {
                const double kick = music.backbeat (q).kickOverIt;
                return clause (kick >= analysisParameters().choice.alternatingBass, kick, analysisParameters().choice.alternatingBass);
            }(),
            "")
        && rule (clause (finer() >= analysisParameters().choice.nothingFiner, finer(), analysisParameters().choice.nothingFiner), "");
    return rule.margin;
}

/** The oom-pah of `tempo` as the beat a player taps, as a margin (> 0: it
    is): where the preference is for `tempo` over its double, the low band
    (bass and kick) plays on every one of its beats (its repeat at one beat
    at least bassOnEveryBeat) and leaves the off-beats to the others: on
    the beats of the double, the low band on the beats of `tempo` carries
    at least afterBeatWithoutBass times what it carries on the off-beats.
    A polka at 100, the tuba and the kick on the beats,
    the accordion and the snare on every "and" about as loud: the
    off-beats carry, but a player taps the bass and hears the chord answer
    it, and the chord's hits carry less than backbeatOverKick of the
    bass's. Where the low band plays the off-beats too (a double kick in
    eighths, a walking bass, the kick on every beat of a fast song read at
    half), or the off-beats are a backbeat louder than the kick (metal at
    200 with its kick on 1 and 3 and its snare on 2 and 4, read at half),
    the double is the beat; a kick once a bar under the eighths of a
    6/8 does not repeat at every beat; rock at 128 and 140 read at half
    has its kick on every slower beat alone, but its double is tapped more
    readily. */
double anOomPah (TempoEvidence& music, double tempo, double doublePreference)
{
    Rule rule;
    const double q = music.framesPerBeat (tempo);
    rule (clause (tempoPreference (tempo) > doublePreference, tempoPreference (tempo), doublePreference), "")
        && rule (
            [&]
            {
                const double same = music.lowRepeat (q);
                return clause (same >= analysisParameters().choice.bassOnEveryBeat, same, analysisParameters().choice.bassOnEveryBeat);
            }(),
            "")
        && rule (
            [&]
            {
                const double alone = music.backbeat (music.framesPerBeat (2.0 * tempo), true).kickOverIt;
                return clause (alone >= analysisParameters().choice.afterBeatWithoutBass, alone, analysisParameters().choice.afterBeatWithoutBass);
            }(),
            "")
        && rule (
            [&]
            {
                const double accent = music.backbeat (music.framesPerBeat (2.0 * tempo), true).overTheKick;
                return clause (accent < analysisParameters().choice.backbeatOverKick, accent, analysisParameters().choice.backbeatOverKick);
            }(),
            "");
    return rule.margin;
}

/** The kick on 1 and 3 of the beats of period q anticipated on the "and"s
    before them, in place of a backbeat, as a margin (> 0: it is): the low
    band shifted by a beat falls where no kick plays (its repeat at one
    beat under kickShiftedABeat, times `grown`, the factor the accents'
    margins grow by) and the "and" beside the kick carries
    anticipationShare of it (anticipationOf). A bossa nova at 110 to 150:
    its kick on 1, the "and" of 2, 3 and the "and" of 4 repeats at two
    beats and not at one, and what fills its off-beats is that kick, not
    a faster beat. A walking bass on every beat repeats at one beat, and a
    kick once a bar under a click on every beat has nothing beside it. A
    pop band at 128 whose kick plays 1, the "and" of 2 and the "and" of 3
    looks so at 64 (its kicks on the "and"s a beat of 128 apart), but its
    coarse reading is 128: halving it asks the limit grown by
    clearlyFactor, and its repeat at one beat of 64, -0.24 to -0.26, is
    not under it. */
double kickAndItsAnticipation (TempoEvidence& music, double q, double grown)
{
    Rule rule;
    const double shifted = music.lowRepeat (q), limit = analysisParameters().choice.kickShiftedABeat * grown;
    if (rule (clause (shifted < limit, shifted, limit), ""))
    {
        const double share = music.anticipation (q);
        rule (clause (share >= analysisParameters().choice.anticipationShare, share, analysisParameters().choice.anticipationShare), "");
    }
    return rule.margin;
}

/** A bar of three heard in the hits, not in the low band, as a margin
    (> 0: it is there): the double's pulses are the finest notes (nothing
    at all between them, nothingAtAllFiner), the beats carry an accent on
    every third of them (the first beat of each bar over the two after it,
    in both of two bars running, at least barOfThreeAccent times `grown`,
    linear envelope), and the double's pulses carry none on every third of
    theirs (compoundAccent: not a compound metre, not a fast 3/4 read at
    its quarter notes). A waltz played as a bass note on 1 and an
    arpeggio of even eighths, read at its eighths, where every pluck
    sounds in the low band too: the low band repeats at each beat as
    closely as at the bar, and only the bass note's accent, once in six
    eighths and never halfway, says the bar and its three beats. */
double aBarOfThreeInTheHits (TempoEvidence& music, double tempo, double grown)
{
    Rule rule;
    const double finer = music.offBeatsHereOrOverTheWindows (2.0 * tempo);
    if (! rule (clause (finer < analysisParameters().choice.nothingAtAllFiner, finer, analysisParameters().choice.nothingAtAllFiner), ""))
        return rule.margin;
    const double accent = music.pulsesInThrees (tempo), limit = analysisParameters().choice.barOfThreeAccent * grown;
    if (! rule (clause (accent >= limit, accent, limit), ""))
        return rule.margin;
    const double threes = music.pulsesInThrees (2.0 * tempo);
    rule (clause (threes < analysisParameters().choice.compoundAccent, threes, analysisParameters().choice.compoundAccent), "");
    return rule.margin;
}

/** The rule of accents that keep to the beats of `tempo` though its
    off-beats are filled, so that a player taps them and not their double,
    as a margin (> 0: they keep to them):
    - the low band (kick and bass) repeats more closely at four beats than
      at one and at two (a bass line or kick pattern that spans the bar;
      a 5/4 song at 160 read at half repeats at one of those beats about
      as closely as at four, two and a half making its bar), where the
      bar is four of these beats (it repeats little at two) or the double
      would count the eighths (little sounds between its beats). A song at
      160 to 210 whose pattern spans two bars, read at half, repeats at two
      of those beats and has its eighths between the beats of the double.
    - or it repeats at three beats (a bar of three) more closely than at
      one, one and a half, two and four, and little at one, two and four,
      where the double's pulses are not accented in threes: a waltz played
      as an arpeggio, read at its eighths, has its bass on the bar alone;
      a 6/8 read at its eighths and a fast waltz read at its quarter
      notes accent every third pulse. Where the low band follows every
      note, the bar of three may be heard in the hits instead
      (aBarOfThreeInTheHits).
    - or it repeats more closely at two beats than at one while the beats
      alternate between a kick and a backbeat clearly louder than what
      sounds off the beats (the kick on 1 and 3, the snare on 2 and 4,
      eighths between). A fast song read at half on its snares has a
      backbeat on every one of those beats and no kick between; one read
      at half on its kicks (its 1 and 3, the snare on the off-beats)
      repeats as closely at one beat as at two; a click track with a kick
      on each bar has the same click on and off those beats: all are still
      doubled. In place of the backbeat, the kick may be anticipated on
      the "and"s before its beats (kickAndItsAnticipation): a bossa nova at
      110, its off-beats full of those anticipations.
    Steady eighths or sixteenths over such a groove pass the off-beat test
    of the doubling step, yet a player taps the slower beat. Where the
    coarse tempo read twice this one already, the repeats must differ by
    clearlyFactor as much (`clearly`) to overturn it. And a beat a player
    taps less readily than its double asks clearer accents
    (lessReadilyThanItsDouble): a rock ballad at 72 repeats by its bar
    at 0.2 to 0.7 more than at one or two of its beats and keeps its beat;
    piano and bass at 180 whose windows read 2:3 of it, 120, repeat at four
    beats of 60 by 0.35 to 0.45 more, and 60 is not taken. */
Rule accentsKeep (TempoEvidence& music, double tempo, bool clearly)
{
    Rule rule;
    const double q = music.framesPerBeat (tempo);
    const double beat = music.lowRepeat (q), twoBeats = music.lowRepeat (2.0 * q), fourBeats = music.lowRepeat (4.0 * q);
    const double lessReadily = lessReadilyThanItsDouble (tempo);
    const double margin = (clearly ? analysisParameters().choice.clearlyFactor : 1.0) * lessReadily;
    const double bar = fourBeats - std::max (beat, twoBeats);
    if (bar >= analysisParameters().choice.barRepeatMargin * margin)
    {
        rule (clause (true, bar, analysisParameters().choice.barRepeatMargin * margin), "");
        rule (either (clause (twoBeats < analysisParameters().choice.halfBarRepeat, twoBeats, analysisParameters().choice.halfBarRepeat),
                      [&]
                      {
                          const double finer = music.offBeats (2.0 * tempo);
                          return clause (finer < analysisParameters().choice.softSixteenths, finer, analysisParameters().choice.softSixteenths);
                      }),
              "the bar's pattern spans two of it, with eighths between the double's beats");
        return rule;
    }
    // A bar of three: the low band repeats at three beats more closely
    // than at one, two and four, and than at one and a half (three beats
    // of the double: a waltz read at its quarter notes has its bar there),
    // and little at one, two and four. The coarse search weighs one and
    // two beats only, so its reading at twice the tempo says nothing
    // against a bar of three: no clearer margin is asked of it for that,
    // only for a beat tapped less readily than its double.
    const auto [barOfThree, others] = music.barOfThree (q);
    if (barOfThree >= analysisParameters().choice.barRepeatMargin * lessReadily)
    {
        rule (clause (true, barOfThree, analysisParameters().choice.barRepeatMargin * lessReadily), "");
        if (! rule (clause (others < analysisParameters().choice.barOfThreeAlone, others, analysisParameters().choice.barOfThreeAlone),
                    "a bar of three over a pattern of four"))
            return rule;
        // Six pulses of the double a bar, grouped in threes, are a
        // compound metre (its dotted quarter is weighed over the song's
        // windows) or a fast 3/4 read at its quarter notes; grouped in
        // twos they are the eighths of a 3/4 bar.
        const double threes = music.pulsesInThrees (2.0 * tempo);
        rule (clause (threes < analysisParameters().choice.compoundAccent, threes, analysisParameters().choice.compoundAccent), "the double's pulses fall in threes");
        return rule;
    }
    if (const double bar = aBarOfThreeInTheHits (music, tempo, lessReadily); bar > 0.0)
    {
        rule (bar, "");
        return rule;
    }
    const double twoBeatGain = twoBeats - beat;
    if (! rule (clause (twoBeatGain >= analysisParameters().choice.twoBeatRepeatMargin * margin, twoBeatGain, analysisParameters().choice.twoBeatRepeatMargin * margin),
                "repeats neither at its bar nor at two beats"))
        return rule;
    const auto backbeat = music.backbeat (q);
    Rule kickAndBackbeat;
    kickAndBackbeat (clause (backbeat.overOffBeats > analysisParameters().choice.backbeatOverOffBeats, backbeat.overOffBeats, analysisParameters().choice.backbeatOverOffBeats), "no backbeat")
        && kickAndBackbeat (clause (backbeat.kickOverIt >= analysisParameters().choice.kickOverBackbeat, backbeat.kickOverIt, analysisParameters().choice.kickOverBackbeat),
                            "no kick between the backbeats");
    rule (either (kickAndBackbeat.margin, [&] { return kickAndItsAnticipation (music, q, margin); }), kickAndBackbeat.because);
    return rule;
}

/** The rule of 3:2 of a window's reading `tempo`, as a margin (> 0: 3:2
    is the pulse). A pattern with an onset on every beat and a loud one on
    every off-beat (a hi-hat, or the click of a kick cut short) repeats
    every half beat in the log envelope, where the hat weighs as much as
    the kick: the autocorrelation is then as high at one and a half beats
    as at one, and the lean towards 120 BPM picks two thirds of a fast
    tempo. In the linear envelope the kick outweighs the hat: there the
    comb of the true tempo sits on every kick while the comb of two thirds
    of it alternates between kicks and hats. So 3:2 is taken
    - when its comb carries clearly more (threeHalvesMargin) than the
      combs of the reading and of its double (which the octave steps may
      still choose),
    - or where the low band on its beats carries threeHalvesLowShare of
      what it carries on the reading's and the linear comb at least as
      much: ska at 150 to 180 with a walking bass on every beat and hats
      and skank loudest on the off-beats, read at 2/3 of its tempo, every
      other beat of which falls on an off-beat without bass;
    and when something sounds halfway between its beats, so that the
    halving keeps it: otherwise its strength would come from 3:4 of the
    reading alone. On a song truly at the reading the teeth of 3:2 between
    its beats fall a third of a beat off the beats, where what sounds is
    seldom stronger than the beats themselves. And the reading stays where
    what sounds between the beats of 3:2 keeps to every third of them
    (thirdsAccent louder than the rest, and thirdsFloor of its beats), on
    the reading's own beats: a backbeat under a riff in quarter-note
    triplets, whose notes are the beats of 3:2. */
Rule threeHalvesCarry (TempoEvidence& music, double tempo, double faster)
{
    Rule rule;
    if (! rule (fact (music.threeHalves && faster <= analysisParameters().estimate.highestBpm), "3:2 not weighed here"))
        return rule;
    double phase = 0.0;
    const double on = music.onBeats (music.framesPerBeat (tempo), &phase);
    double here = on;
    if (2.0 * tempo <= analysisParameters().estimate.highestBpm)
        here = std::max (here, music.onBeats (music.framesPerBeat (2.0 * tempo), &phase));
    if (! rule (clause (here > 0.0, here, 0.0), "nothing on the beats"))
        return rule;
    const double q = music.framesPerBeat (faster);
    const double fasterOn = music.onBeats (q, &phase);
    const double carries = either (clause (fasterOn > analysisParameters().choice.threeHalvesMargin * here, fasterOn / here, analysisParameters().choice.threeHalvesMargin),
                                   [&]
                                   {
                                       Rule low;
                                       if (! low (clause (fasterOn >= on, fasterOn, on), ""))
                                           return low.margin;
                                       const double ownLow = music.lowOnBeats (music.framesPerBeat (tempo));
                                       if (! low (clause (ownLow > 0.0, ownLow, 0.0), ""))
                                           return low.margin;
                                       const double fasterLow = music.lowOnBeats (music.framesPerBeat (tempo) / C::relation (C::Which::threeHalves).ratio);
                                       low (clause (fasterLow >= analysisParameters().choice.threeHalvesLowShare * ownLow, fasterLow / ownLow,
                                                    analysisParameters().choice.threeHalvesLowShare),
                                            "");
                                       return low.margin;
                                   });
    if (! rule (carries, "3:2 carries no more on its beats"))
        return rule;
    const auto thirds = music.thirds (q, phase);
    if (thirds.measured)
    {
        Rule keep;
        keep (clause (thirds.loudest > analysisParameters().choice.thirdsAccent * thirds.next, thirds.loudest, analysisParameters().choice.thirdsAccent * thirds.next), "")
            && keep (clause (thirds.loudest > analysisParameters().choice.thirdsFloor * thirds.onBeats, thirds.loudest, analysisParameters().choice.thirdsFloor * thirds.onBeats), "");
        if (! rule (-keep.margin, "the off-beats of 3:2 keep to every third"))
            return rule;
    }
    rule (either (fact (faster / 2.0 < analysisParameters().estimate.lowestBpm),
                  [&]
                  {
                      const double off = music.offBeats (faster / 2.0);
                      return clause (off >= analysisParameters().choice.emptyOffBeats, off, analysisParameters().choice.emptyOffBeats);
                  }),
          "nothing between the beats of 3:2");
    return rule;
}

/** The kick on 1 and 3 of the double of `slower`, the snare on its 2 and
    4 and something finer between its beats, as a margin (> 0: they are
    there): rock at 128 to 140 whose hats sit 6 dB under, read at half,
    has its snare halfway between the slower beats, softer than the kick
    in the linear envelope (0.27 to 0.30 of it), and the hats between the
    double's beats. A kick on every beat of a slow song with a hat on
    every off-beat makes the same kick and backbeat at the double, but
    nothing at all between its beats. The clauses are the backbeat's of
    accentsKeep, with nothingAtAllFiner, and so is the kick anticipated on
    the "and"s before its beats in place of the backbeat: a bossa nova at
    120 to 150 read at half has nothing halfway between the slower beats,
    and its anticipations on the double's off-beats. */
double backbeatOfTheDouble (TempoEvidence& music, double slower)
{
    Rule rule;
    const double faster = 2.0 * slower, q = music.framesPerBeat (faster);
    const double finer = music.offBeats (faster);
    if (! rule (clause (finer >= analysisParameters().choice.nothingAtAllFiner, finer, analysisParameters().choice.nothingAtAllFiner), ""))
        return rule.margin;
    const double gain = music.lowRepeat (2.0 * q) - music.lowRepeat (q);
    if (! rule (clause (gain >= analysisParameters().choice.twoBeatRepeatMargin, gain, analysisParameters().choice.twoBeatRepeatMargin), ""))
        return rule.margin;
    const auto backbeat = music.backbeat (q);
    Rule kickAndBackbeat;
    kickAndBackbeat (clause (backbeat.overOffBeats > analysisParameters().choice.backbeatOverOffBeats, backbeat.overOffBeats, analysisParameters().choice.backbeatOverOffBeats), "")
        && kickAndBackbeat (clause (backbeat.kickOverIt >= analysisParameters().choice.kickOverBackbeat, backbeat.kickOverIt, analysisParameters().choice.kickOverBackbeat), "");
    rule (either (kickAndBackbeat.margin, [&] { return kickAndItsAnticipation (music, q, 1.0); }), "");
    return rule.margin;
}

/** The backbeat of the double of `slower` as its loudest hit, as a
    margin (> 0: it is): the low band repeats at the double's bar of four
    beats more closely than at one and two of them (barRepeatMargin) and
    little at two (halfBarRepeat), and its beats alternate a kick and a
    backbeat (backbeatOverOffBeats, kickOverBackbeat) whose hits carry at
    least backbeatOverKick of what the kick's beats carry. Drum and bass
    at 172 to 176, a two-step with its kick on 1 and the "and" of 3 and
    its snare on 2 and 4, read at half: the slower beats fall on the
    snare (or the kick) and the other between them, where no player taps,
    though the accents keep to them (a kick and a backbeat seem to
    alternate there too). A groove truly at the slower beat
    has its eighths (hats, guitar, the bass's pickups) on the double's 2
    and 4, under its kick and snare; a pop band at 80 to 88 whose kick
    plays the "and"s of 2 and 3 repeats at the slower beat's bar, eight
    beats of the double, not at four. The double must carry a pulse of its
    own (the log envelope's repeat at one of its beats, pulseOfTheDouble):
    kick and snares alone, struck by different drums on the fast beats,
    would be read at the fast beat with no window pulsing there, and so
    with no grid, where the slower beat keeps one. */
double aBackbeatBetween (TempoEvidence& music, double slower)
{
    Rule rule;
    const double q = music.framesPerBeat (2.0 * slower);
    const double twoBeats = music.lowRepeat (2.0 * q);
    const double bar = music.lowRepeat (4.0 * q) - std::max (music.lowRepeat (q), twoBeats);
    if (! rule (clause (bar >= analysisParameters().choice.barRepeatMargin, bar, analysisParameters().choice.barRepeatMargin), "")
        || ! rule (clause (twoBeats < analysisParameters().choice.halfBarRepeat, twoBeats, analysisParameters().choice.halfBarRepeat), ""))
        return rule.margin;
    const auto backbeat = music.backbeat (q, true);
    if (rule (clause (backbeat.overOffBeats > analysisParameters().choice.backbeatOverOffBeats, backbeat.overOffBeats, analysisParameters().choice.backbeatOverOffBeats), "")
        && rule (clause (backbeat.kickOverIt >= analysisParameters().choice.kickOverBackbeat, backbeat.kickOverIt, analysisParameters().choice.kickOverBackbeat), "")
        && rule (clause (backbeat.overTheKick >= analysisParameters().choice.backbeatOverKick, backbeat.overTheKick, analysisParameters().choice.backbeatOverKick), ""))
    {
        const double pulse = music.beatRepeat (q);
        rule (clause (pulse >= analysisParameters().choice.pulseOfTheDouble, pulse, analysisParameters().choice.pulseOfTheDouble), "");
    }
    return rule.margin;
}

/** Nothing between the beats of `slower` (what sounds halfway carries
    less than emptyOffBeats of the beats, linear envelope), as a margin
    (> 0: nothing), unless a player taps the double more readily
    (tempoPreference) and its beats carry what he taps (an arpeggio at 108
    over a soft kick, or a drum part at 107 whose low band follows its
    eighths, is tapped more readily at its beat than at 214 or 216):
    - the low band repeats at one beat of the double (kickOnEveryBeat):
      the same kick on every one of them, as in house at 120 to 132 whose
      hats sit far under the kick and whose clap on 2 and 4 makes every
      other kick the loudest, so that the linear envelope has little
      halfway between those loud kicks. A song truly at the slower tempo
      with nothing between its beats has nothing in the low band halfway
      either, and a low band with no kick at all (a trio of woodwinds)
      repeats at no beat;
    - or a kick and a backbeat alternate on them (backbeatOfTheDouble). */
double nothingBetween (TempoEvidence& music, double slower)
{
    Rule rule;
    const double off = music.offBeats (slower);
    if (rule (clause (off < analysisParameters().choice.emptyOffBeats, off, analysisParameters().choice.emptyOffBeats), "") && 2.0 * slower <= analysisParameters().estimate.highestBpm)
    {
        const double faster = 2.0 * slower;
        Rule carry;
        carry (clause (tempoPreference (faster) > tempoPreference (slower), tempoPreference (faster), tempoPreference (slower)), "")
            && carry (either (
                          [&]
                          {
                              const double kick = music.lowRepeat (music.framesPerBeat (faster));
                              return clause (kick >= analysisParameters().choice.kickOnEveryBeat, kick, analysisParameters().choice.kickOnEveryBeat);
                          }(),
                          [&] { return backbeatOfTheDouble (music, slower); }),
                      "");
        rule (-carry.margin, "");
    }
    return rule.margin;
}
}

const TempoChoice::Relation& TempoChoice::relation (Which which)
{
    for (const auto& r : relations)
        if (r.which == which)
            return r;
    return which == Which::aThird ? aThird : another;
}

/** Every rule that puts one tempo in another's place. Each names the
    features it reads and the music it is for; the preference for the
    tempo a player taps is tempoPreference, read by the doubling, by the
    accents that keep a slow beat against its double (the halving and the
    doubling, through lessReadilyThanItsDouble) and by the octave of the
    windows (and, through the lean of the coarse search, by every reading). */
TempoChoice::Weighed TempoChoice::weigh (Question question, double reading, double candidate, const Relation& relation,
                                         TempoEvidence& music)
{
    Weighed w;
    w.question = question;
    w.reading = reading;
    w.bpm = candidate;
    w.relation = relation.name;
    w.preference = tempoPreference (candidate);
    Rule rule;
    const auto verdict = [&] (const char* taken)
    {
        w.score = rule.margin;
        w.rule = w.taken() ? taken : rule.because;
        return w;
    };

    switch (question)
    {
        case Question::windowTempo:
        {
            if (relation.which == Which::threeHalves)
            {
                rule = threeHalvesCarry (music, reading, candidate);
                return verdict ("3:2 carries more on its beats");
            }
            if (relation.which == Which::half)
            {
                // Halving where nothing sounds between the slower beats, or
                // where the accents keep to them (a coarse reading of 152 to
                // 220 whose kick, bass and backbeat repeat at half of it),
                // or where they are a moving beat under the eighths.
                if (! rule (fact (candidate >= analysisParameters().estimate.lowestBpm), "under the range"))
                    return verdict ("");
                const double empty = nothingBetween (music, candidate);
                if (empty > 0.0)
                {
                    rule (empty, "");
                    return verdict ("halved: nothing between the slower beats");
                }
                const auto accents = accentsKeep (music, candidate, true);
                if (accents.margin > 0.0)
                {
                    rule (accents.margin, "");
                    return verdict ("halved: the accents keep to the slower beats");
                }
                // Or the slower beats are a moving beat with nothing at all
                // between the reading's (see aMovingBeat): the doubling
                // keeps them on the same clauses. The pulses' accents, the
                // dearest measure, come last.
                Rule slower;
                slower (aMovingBeat (music, candidate, music.offBeats (candidate), true, [&] { return music.offBeats (reading); }), "")
                    && slower (
                        [&]
                        {
                            const double threes = music.pulsesInThrees (reading);
                            return clause (threes < analysisParameters().choice.compoundAccent, threes, analysisParameters().choice.compoundAccent);
                        }(),
                        "");
                const double moving = slower.margin;
                // Or the bass keeps to the slower beats' 1 and 3 under finer
                // notes (bassOnOneAndThree), as the doubling keeps them.
                const double bass = moving > 0.0 ? -HUGE_VAL
                                                 : bassOnOneAndThree (music, candidate, music.offBeats (candidate), true,
                                                                      [&] { return music.offBeats (reading); });
                rule (std::max ({ empty, accents.margin, moving, bass }), accents.because);
                return verdict (bass > 0.0 ? "halved: the bass on 1 and 3 under finer notes" : "halved: a moving beat under the eighths");
            }
            if (relation.which == Which::twice)
            {
                // Doubling where the off-beats carry something, unless the
                // accents keep to the beats as they are, or the off-beats
                // are soft, the double would count the finest notes and the
                // preference is for the tempo as it is (from 85 BPM on): the
                // loud hits keep to the slower beats, as a player taps a
                // funk band at 104 whose slap bass and guitar play the
                // eighths and nothing faster. Where the beats are a moving
                // bass, alike, with softer off-beats and nothing at all
                // between the double's beats, the music says the beat
                // whatever the preference: a piano ballad at 84 whose left
                // hand plays the eighths. Soft off-beats alone do not: rock
                // at 140 read at 70 has its snare there, its kick on every
                // beat, and is doubled. Nor does the off-beats' weight where
                // they are the pah of an oom-pah (anOomPah): the bass on
                // every beat and none under the chords between, as a
                // player taps a polka at 100. None of these keeps a reading
                // whose double's beats alternate a kick and a louder
                // backbeat (aBackbeatBetween, measured once where one would).
                if (! rule (fact (candidate <= analysisParameters().estimate.highestBpm), "over the range"))
                    return verdict ("");
                const double off = music.offBeats (reading);
                double between = -HUGE_VAL;
                bool betweenMeasured = false;
                const auto backbeatBetween = [&]
                {
                    if (! betweenMeasured)
                        between = aBackbeatBetween (music, reading);
                    betweenMeasured = true;
                    return between;
                };
                if (! rule (either (-nothingBetween (music, reading), backbeatBetween), "nothing between the beats")
                    || ! rule (either (-accentsKeep (music, reading, false).margin, backbeatBetween),
                               "the accents keep to the beats"))
                    return verdict ("");
                // What sounds between the double's beats, measured once.
                double finer = -1.0;
                const auto finerNotes = [&]
                {
                    if (finer < 0.0)
                        finer = music.offBeats (candidate);
                    return finer;
                };
                Rule keep;
                keep (either (either (
                                  [&]
                                  {
                                      Rule soft;
                                      soft (clause (off < analysisParameters().choice.softOffBeats, off, analysisParameters().choice.softOffBeats), "")
                                          && soft (clause (tempoPreference (reading) > w.preference, tempoPreference (reading), w.preference), "");
                                      return soft.margin;
                                  }(),
                                  [&] { return aMovingBeat (music, reading, off, false, finerNotes); }),
                              [&] { return anOomPah (music, reading, w.preference); }),
                      "")
                    && keep (clause (finerNotes() < analysisParameters().choice.nothingFiner, finerNotes(), analysisParameters().choice.nothingFiner), "");
                // Or the bass keeps to the reading's 1 and 3 while finer
                // notes fill the double's beats (bassOnOneAndThree).
                const double bass = keep.margin > 0.0 ? -HUGE_VAL : bassOnOneAndThree (music, reading, off, false, finerNotes);
                rule (either (-std::max (keep.margin, bass), backbeatBetween),
                      bass > 0.0 ? "kept: the bass on 1 and 3 under finer notes" : "kept: soft off-beats or an oom-pah, and nothing finer");
                // Where a refusal gave way to the backbeat between the
                // slower beats, the trace names that, not the off-beats.
                return verdict (betweenMeasured && between > 0.0 ? "doubled: a backbeat between the slower beats"
                                                                 : "doubled: the off-beats carry");
            }
            rule (fact (relation.which == Which::asRead), "no rule weighs it at a window");
            return verdict ("as read");
        }

        case Question::relatedTempo:
        {
            // A related tempo takes the song tempo's place where the windows
            // repeat at its four and eight beats by relatedRepeatGain more
            // than at the reading's, its beats carry hits evenly
            // (relatedEvenness: 2:3 of the eighths of a 6/8 at 50 falls
            // halfway between eighths on every other beat), and either the
            // low band falls on its beats at least relatedLowShare as much
            // as on the song tempo's, or the gain reaches relatedClearGain
            // and its beats alternate (under relatedAlternation: a riff in
            // quarter-note triplets whose kick and bass follow the
            // triplets, under a backbeat on 2 and 4). A figure of
            // sixteenths that spans three beats over 4/4 repeats at 2:3 of
            // its tempo as closely but keeps its beat and its bass, and
            // 2:3's beats are alike.
            //
            // 2:3's four beats are six of the reading's: two bars of a 3/4
            // read at its quarter notes, one read at its eighths. Where the
            // reading (or its half) has a bar of three whose eighths fall in
            // twos, that bar is why the song repeats there, and 2:3 gains
            // nothing from it: a waltz would be shown at 2:3 of its beat. A
            // 6/8 read at three of its eighths has that bar too, but its
            // eighths fall in threes and 2:3 is its dotted quarter. The bar
            // is read in the low band, or in the hits where the low band
            // follows every note (aBarOfThreeInTheHits, over the windows):
            // a waltz whose every pluck thumps the low band, its bass and
            // arpeggio the same each two bars, repeats at two bars.
            const auto barOfThreeAt = [&] (double bpm)
            {
                const auto bar = music.barOfThree (music.framesPerBeat (bpm));
                return (bar.margin >= analysisParameters().choice.barRepeatMargin && bar.others < analysisParameters().choice.barOfThreeAlone
                        && music.pulsesInThrees (2.0 * bpm) < analysisParameters().choice.compoundAccent)
                       || aBarOfThreeInTheHits (music, bpm, 1.0) > 0.0;
            };
            const bool twoThirds = relation.which == Which::twoThirds;
            const double gain = twoThirds && (barOfThreeAt (reading) || barOfThreeAt (reading / 2.0))
                                    ? 0.0
                                    : music.repeatsGain (candidate) - std::max (0.0, music.repeatsGain (reading));
            Rule bars;
            if (bars (clause (gain > analysisParameters().choice.relatedRepeatGain, gain, analysisParameters().choice.relatedRepeatGain), "repeats no more at its bars"))
            {
                const double even = music.songEvenness (candidate);
                if (bars (clause (even >= analysisParameters().choice.relatedEvenness, even, analysisParameters().choice.relatedEvenness), "every other beat empty"))
                {
                    Rule alternates;
                    alternates (clause (gain >= analysisParameters().choice.relatedClearGain, gain, analysisParameters().choice.relatedClearGain), "")
                        && alternates (clause (even < analysisParameters().choice.relatedAlternation, even, analysisParameters().choice.relatedAlternation), "");
                    bars (either (alternates.margin,
                                  [&]
                                  {
                                      const double low = music.songLowOnBeats (candidate),
                                                   songLow = music.songLowOnBeats (music.songTempo);
                                      return clause (low >= analysisParameters().choice.relatedLowShare * songLow, low, analysisParameters().choice.relatedLowShare * songLow);
                                  }),
                          "the low band keeps to the song's beats");
                }
            }
            if (bars.margin > 0.0)
            {
                rule (bars.margin, "");
                return verdict ("repeats more at its bars, its beats even");
            }
            // Or the bass plays the beats of 3:4 of the reading: the low
            // band carries relatedBassShare times as much on them as on the
            // reading's, relatedBassOverFigure times as much as on their
            // double's and relatedBassSpread of what it carries on every
            // third of them, and they carry hits evenly; the first in
            // relatedBassWindows of the windows too, not in one section
            // only. An arpeggio in groups of three sixteenths over 4/4 is
            // read at 4:3 of its beat, on which its bass plays. A riff in
            // quarter-note triplets whose kick and bass follow every
            // triplet carries as much on the double (the triplets), a kick
            // once a bar falls on every third beat of 3:4, and a section at
            // 3:2 of the tempo has its bass on 3:4 of it there alone.
            Rule bass;
            bass (fact (relation.which == Which::threeQuarters), "")
                && bass (
                    [&]
                    {
                        const double low = music.songLowOnBeats (candidate), readingLow = music.songLowOnBeats (reading);
                        return clause (low >= analysisParameters().choice.relatedBassShare * readingLow, low, analysisParameters().choice.relatedBassShare * readingLow);
                    }(),
                    "")
                && bass (
                    [&]
                    {
                        const double share = music.songLowWindows (candidate, reading, analysisParameters().choice.relatedBassShare);
                        return clause (share >= analysisParameters().choice.relatedBassWindows, share, analysisParameters().choice.relatedBassWindows);
                    }(),
                    "")
                && bass (
                    [&]
                    {
                        const double low = music.songLowOnBeats (candidate), figure = music.songLowOnBeats (2.0 * candidate);
                        return clause (low >= analysisParameters().choice.relatedBassOverFigure * figure, low, analysisParameters().choice.relatedBassOverFigure * figure);
                    }(),
                    "")
                && bass (
                    [&]
                    {
                        const double low = music.songLowOnBeats (candidate), bar = music.songLowOnBeats (candidate / 3.0);
                        return clause (low >= analysisParameters().choice.relatedBassSpread * bar, low, analysisParameters().choice.relatedBassSpread * bar);
                    }(),
                    "")
                && bass (
                    [&]
                    {
                        const double even = music.songEvenness (candidate);
                        return clause (even >= analysisParameters().choice.relatedEvenness, even, analysisParameters().choice.relatedEvenness);
                    }(),
                    "");
            rule (bass.margin > 0.0 ? bass.margin : bars.margin, bars.because);
            return verdict (bassOnTheRelatedBeats);
        }

        case Question::compoundBeat:
        {
            // A song in 12/8 or 6/8 whose windows read its eighth notes: the
            // pulse with nothing between its notes, whose every third note
            // carries an accent (the beat a player taps, the dotted
            // quarter), on the kick's beats and on the backbeat's alike
            // (compoundAccent), and whose low band repeats little at one of
            // those beats (compoundBeatRepeat) and more at two
            // (compoundKickRepeat: the kick on 1 and 3, the snare on 2 and
            // 4 of a 12/8 bar, a bass under every beat). Read so down to
            // lowestCompoundBpm. What each clause keeps out:
            // - something between the pulses: they are not the finest
            //   notes, as in a shuffle at 90 to 120 read at its beat with
            //   triplets between;
            // - no accent on every third pulse, or on one of the two beats
            //   only: eighth notes in 4/4 (their accents come every second
            //   or fourth), a waltz read at its eighths (its quarters fall
            //   every second);
            // - the low band repeating at every group of three: a waltz or
            //   a 3/4 band read at its quarter notes, its kick on every bar.
            if (! rule (clause (candidate >= analysisParameters().choice.lowestCompoundBpm, candidate, analysisParameters().choice.lowestCompoundBpm), "under the compound beat's range"))
                return verdict ("");
            const auto& f = music.compound (reading);
            const int withATempo = music.windowsWithATempo();
            const double fewest = analysisParameters().choice.compoundWindowsShare * withATempo;
            rule (clause (f.windows >= fewest, f.windows, fewest), "too few windows read the pulse")
                && rule (clause (f.offBeats < analysisParameters().choice.emptyOffBeats, f.offBeats, analysisParameters().choice.emptyOffBeats), "something between the pulses")
                && rule (clause (f.kickAccent >= analysisParameters().choice.compoundAccent, f.kickAccent, analysisParameters().choice.compoundAccent), "no accent on the kick's beats")
                && rule (clause (f.backbeatAccent >= analysisParameters().choice.compoundAccent, f.backbeatAccent, analysisParameters().choice.compoundAccent),
                         "no accent on the backbeat's beats")
                && rule (clause (f.beatRepeat < analysisParameters().choice.compoundBeatRepeat, f.beatRepeat, analysisParameters().choice.compoundBeatRepeat),
                         "the low band repeats at every beat")
                && rule (clause (f.twoBeatRepeat - f.beatRepeat >= analysisParameters().choice.compoundKickRepeat, f.twoBeatRepeat - f.beatRepeat,
                                 analysisParameters().choice.compoundKickRepeat),
                         "no kick every other beat");
            return verdict ("the pulse is the eighths of a compound metre");
        }

        case Question::windowsOctave:
        {
            // The windows' votes for the octave, and under one vote the
            // preference for the tempo a player taps, which decides between
            // octaves with as many votes.
            const int votes = music.votes (reading, candidate);
            w.score = votes > 0 ? votes + analysisParameters().choice.octaveVotePreference * w.preference : 0.0;
            w.rule = "the windows' votes";
            return w;
        }

        case Question::windowOnTheSong:
        {
            // A window's reading related to the song's tempo: the relation
            // of it that lies within relatedWindowTolerance of an octave of
            // the song's tempo.
            const double off = octavesOff (candidate, reading), limit = std::log2 (analysisParameters().choice.relatedWindowTolerance);
            rule (clause (off < limit, off, limit), "off every octave of the song's tempo");
            return verdict ("on an octave of the song's tempo");
        }
    }
    return w;
}

namespace
{
/** The tempo the music of frames [a, b) is played at, from a coarse
    reading (BPM, lowestBpm to highestBpm): among it, its octaves and,
    where `related`, 3:2 of it. trace (may be null) receives the
    candidates and the steps. */
double chooseTempo (const OnsetEnvelopes& env, int a, int b, double coarse, bool related, TempoChoice::Trace* trace = nullptr)
{
    TempoChoice::Trace local;
    auto* traces = TempoChoiceTraces::current();
    if (trace == nullptr && traces != nullptr)
        trace = &local;
    if (trace != nullptr)
    {
        trace->first = a;
        trace->end = b;
        trace->coarse = coarse;
    }

    TempoEvidence music (env, a, b, related);
    // The reading moves to the candidate of `which` where it is taken.
    const auto moved = [&] (double& reading, C::Which which)
    {
        const auto& relation = C::relation (which);
        const double candidate = reading * relation.ratio;
        const auto w = TempoChoice::weigh (TempoChoice::Question::windowTempo, reading, candidate, relation, music);
        if (trace != nullptr)
        {
            trace->weighed.push_back (w);
            if (w.taken() || std::string (w.rule).rfind ("kept", 0) == 0)
                note (trace, w.rule, reading, w.taken() ? candidate : reading);
        }
        if (w.taken())
            reading = candidate;
        return w.taken();
    };

    // 3:2 first; then the halving and the doubling (the readings are
    // within the range, so each is taken once at most).
    double best = coarse;
    moved (best, C::Which::threeHalves);
    while (moved (best, C::Which::half))
        ;
    while (moved (best, C::Which::twice))
        ;

    if (trace != nullptr)
    {
        trace->chosen = best;
        trace->candidates.clear();
        for (const auto& relation : C::relations)
            if (const double r = relation.ratio;
                coarse * r >= analysisParameters().estimate.lowestBpm - 1.0e-9 && coarse * r <= analysisParameters().estimate.highestBpm + 1.0e-9)
            {
                auto c = measured (env, coarse * r, relation.name, a, b);
                const auto w = TempoChoice::weigh (TempoChoice::Question::windowTempo, coarse, coarse * r, relation, music);
                c.score = w.score;
                c.rule = w.rule;
                trace->candidates.push_back (c);
            }
        if (std::none_of (trace->candidates.begin(), trace->candidates.end(),
                          [&] (const auto& c) { return std::abs (c.bpm - best) < 1.0e-6; }))
            trace->candidates.push_back (measured (env, best, "chosen", a, b));
        if (traces != nullptr)
            traces->traces.push_back (*trace);
    }
    return best;
}
}

double estimateTempo (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf))
        return 0.0;
    const double chosen = chooseTempo (env, a, b, coarseTempo (env, acf), true);
    if (strength != nullptr)
        *strength = pulseStrength (env, acf, chosen);
    return fineTempo (env, a, b, chosen);
}

double songTempoSteps::estimateTempoFrom (const OnsetEnvelopes& env, juce::int32 a, juce::int32 b, double coarse, double* strength)
{
    if (strength != nullptr)
        *strength = 0.0;
    a = std::max (a, 0);
    b = std::min (b, (juce::int32) env.logFlux.size());
    std::vector<double> acf;
    if (! windowAutocorrelation (env, a, b, acf) || ! (coarse > 0.0))
        return 0.0;
    const double chosen = chooseTempo (env, a, b, coarse, false);
    if (strength != nullptr)
        *strength = pulseStrength (env, acf, chosen);
    return fineTempo (env, a, b, chosen);
}

double nearestRelation (double tempo, double to, std::initializer_list<TempoChoice::Kind> kinds, double tolerance)
{
    double nearest = 0.0, distance = std::log (tolerance);
    for (const auto& [which, r, name, kind] : C::relations)
        if (std::find (kinds.begin(), kinds.end(), kind) != kinds.end())
            if (const double d = std::abs (std::log (tempo * r / to)); d < distance)
            {
                nearest = tempo * r;
                distance = d;
            }
    return nearest;
}

double songTempoOfTheWindows (std::vector<double> tempos)
{
    const size_t n = tempos.size();
    if (n == 0)
        return 0.0;
    std::sort (tempos.begin(), tempos.end());
    const double near = std::log (analysisParameters().choice.relatedWindowTolerance);
    const auto agreeing = [&] (double reading)
    {
        std::vector<double> group;
        for (double t : tempos)
            if (std::abs (std::log (t / reading)) < near)
                group.push_back (t);
        return group;
    };
    const double middle = median (tempos);
    auto around = agreeing (middle);
    if (2 * around.size() > n)
        return middle;
    // The median falls between readings: the tempo the most windows read
    // (the slower on a tie).
    std::vector<double> most;
    for (double t : tempos)
        if (auto group = agreeing (t); group.size() > most.size())
            most = std::move (group);
    return most.size() > around.size() ? median (std::move (most)) : middle;
}

/** How far a tempo is from the octaves of another, in octaves (0 to 0.5). */
double octavesOff (double tempo, double of)
{
    const double octaves = std::log2 (tempo / of);
    return std::abs (octaves - std::round (octaves));
}

/** Chooses between the song's tempo and a related one (2/3, 3/2, 3/4,
    4/3), whose beats it shares in part: a window may settle on the wrong
    one (a bossa nova at 2/3, a 6/8 groove at 3/2 of its dotted quarter, a
    riff in quarter-note triplets at the triplets' pulse).
    - Each related tempo is weighed against the tempo chosen so far
      (TempoChoice::weigh), at the tempo the windows that read it found
      (their median, up to octaves, within relatedReadingTolerance): a
      tenth of a percent off is most of a frame at eight beats.
    - Where the song's tempo gave way, or the windows disagree too often
      for a grid, each window whose estimate lies off every octave of the
      chosen tempo is weighed for the relation of it that lands there, is
      estimated again from that coarse tempo and takes the result where
      it lands on the chosen tempo. Two relations land on octaves of it
      at once (a reading at 4:3 of it by 3:2 and by 3:4); the first in the
      relations' order is taken, unless the chosen tempo was taken because
      the bass plays its beats and not their double's: then the one that
      lands on it itself.
    Returns the chosen tempo when a window changed, else 0. */
double songTempoSteps::chooseRelatedTempo (const OnsetEnvelopes& env, std::vector<TempoWindow>& windows, bool unsteady, double* judgedAgainst)
{
    TempoEvidence music (env, windows);
    const double songTempo = music.songTempo;
    if (judgedAgainst != nullptr)
        *judgedAgainst = songTempo;

    const auto asRead = [&] (double bpm)
    {
        std::vector<double> reading;
        for (const auto& w : windows)
            for (const auto& [which, octave, name, kind] : C::relations)
                if (kind != C::Kind::related && w.tempo > 0.0
                    && std::abs (std::log (w.tempo * octave / bpm)) < std::log (analysisParameters().choice.relatedReadingTolerance))
                    reading.push_back (w.tempo * octave);
        return reading.empty() ? bpm : median (std::move (reading));
    };
    C::RelatedTrace* trace = nullptr;
    if (auto* traces = TempoChoiceTraces::current())
    {
        traces->related.emplace_back();
        trace = &traces->related.back();
        trace->songTempo = songTempo;
        trace->songRepeats = std::max (0.0, music.repeatsGain (songTempo));
    }
    double best = songTempo;
    bool itsBass = false;  // best taken because the bass plays its beats, not their double's
    bool moved = false;    // best is a related tempo taken in the song tempo's place
    for (const auto& relation : C::relations)
    {
        if (relation.kind != C::Kind::related)
            continue;
        const double candidate = asRead (songTempo * relation.ratio);
        // Each candidate is weighed against the tempo chosen so far; once a
        // related tempo took the song tempo's place, the next ones stand
        // in a product of two relations to it, none of the list's.
        const auto w = TempoChoice::weigh (TempoChoice::Question::relatedTempo, best, candidate, moved ? C::another : relation, music);
        if (trace != nullptr)
        {
            C::RelatedTrace::Row row;
            row.bpm = candidate;
            row.repeats = music.repeatsGain (candidate);
            row.evenness = music.songEvenness (candidate);
            row.beatRepeat = music.songBeatRepeat (candidate);
            row.lowOnBeats = music.songLowOnBeats (candidate);
            row.taken = w.taken();
            row.weighed = w;
            trace->rows.push_back (row);
        }
        if (w.taken())
        {
            best = candidate;
            moved = true;
            itsBass = std::string_view (w.rule) == bassOnTheRelatedBeats;
        }
    }
    if (trace != nullptr)
    {
        trace->songBeatRepeat = music.songBeatRepeat (songTempo);
        trace->songLowOnBeats = music.songLowOnBeats (songTempo);
        trace->chosen = best;
    }

    if (! moved && ! unsteady)
        return 0.0;

    bool changed = false;
    for (auto& w : windows)
    {
        if (w.estimate <= 0.0)
            continue;
        // A reading related to the chosen tempo lands on an octave of it by
        // two relations at once (4:3 of it by 3:2 and by 3:4, 3:4 of it by
        // 2:3 and by 4:3); the first in the relations' order carries it.
        // Where the chosen tempo was taken because the bass plays its beats
        // and not their double's, that octave is the music's: the relation
        // that lands on the chosen tempo itself carries the window there,
        // and the window's own octave steps weigh the double from it.
        // Carried to the double instead, the window starts from a reading
        // no window made, and its halving asks what a coarse reading at the
        // double must show (an arpeggio of sixteenths read at 4:3 of its
        // beat, whose bass plays 1 and 3 with the pad between).
        double coarse = 0.0, nearest = HUGE_VAL;
        for (const auto& relation : C::relations)
        {
            if (relation.kind == C::Kind::octave)
                continue;
            const double r = relation.ratio;
            const auto landing = TempoChoice::weigh (TempoChoice::Question::windowOnTheSong, best, w.estimate * r, relation, music);
            if (trace != nullptr)
                trace->windows.push_back (landing);
            if (! landing.taken())
                continue;
            if (relation.kind == C::Kind::same)
                break;
            if (const double d = std::abs (std::log (w.estimate * r / best)); d < nearest)
            {
                coarse = w.estimate * r;
                nearest = d;
            }
            if (! itsBass)
                break;
        }
        if (coarse <= 0.0)
            continue;
        while (coarse > analysisParameters().estimate.highestBpm)
            coarse /= 2.0;
        while (coarse < analysisParameters().estimate.lowestBpm)
            coarse *= 2.0;
        double strength = 0.0;
        const double again = estimateTempoFrom (env, w.first, w.end, coarse, &strength);
        if (again > 0.0 && octavesOff (again, best) < std::log2 (analysisParameters().choice.relatedWindowTolerance))
        {
            w.estimate = again;
            w.strength = strength;
            changed = true;
            if (trace != nullptr)
                ++trace->windowsChanged;
        }
    }
    return changed ? best : 0.0;
}

namespace
{
/** The octave the song's windows chose for its tempo: of their own
    estimates (`estimates`), those within relatedWindowTolerance of an
    octave of `tempo`, by octave; the median of the octave with most of
    them where it has at least octaveMajority of them or another has as
    many (then the one a player taps more readily); else 0. Windows that
    read a tempo related to it (2:3 of it, a riff in dotted quarters) say
    nothing of its octave, though they may be half of them: folded to the
    median of every window, a song at 180 whose riff reads 120 is taken
    down to 90. */
double octaveTheWindowsChose (const std::vector<double>& estimates, double tempo)
{
    std::map<long, std::vector<double>> octaves;
    for (const double e : estimates)
        if (e > 0.0 && octavesOff (e, tempo) < std::log2 (analysisParameters().choice.relatedWindowTolerance))
            octaves[std::lround (std::log2 (e / tempo))].push_back (e);
    TempoEvidence music (estimates);
    C::RelatedTrace* trace = nullptr;
    if (auto* traces = TempoChoiceTraces::current(); traces != nullptr && ! traces->related.empty())
        trace = &traces->related.back();
    std::optional<C::Weighed> most;
    bool tied = false;
    for (const auto& [octave, inIt] : octaves)
    {
        const auto w = C::weigh (C::Question::windowsOctave, tempo, median (inIt), C::another, music);
        if (trace != nullptr)
            trace->octaves.push_back (w);
        if (most && std::floor (w.score) == std::floor (most->score))
            tied = true;
        else if (! most || w.score > most->score)
            tied = false;
        if (! most || w.score > most->score)
            most = w;
    }
    if (! most)
        return 0.0;
    int all = 0;
    const int votes = music.votes (tempo, most->bpm, &all);
    if (! tied && (double) votes < analysisParameters().choice.octaveMajority * (double) all)
        return 0.0;
    return most->bpm;
}

/** Fold every window's estimate to the octave of their median (or of the
    given tempo): of t, 2t and t / 2 the one nearest it (the earlier on a
    tie). */
void foldToTheMedianOctave (std::vector<TempoWindow>& windows, double octaveOf = 0.0)
{
    std::vector<double> estimates;
    for (const auto& w : windows)
        if (w.estimate > 0.0)
            estimates.push_back (w.estimate);
    const double m1 = octaveOf > 0.0 ? octaveOf : median (estimates);
    for (auto& w : windows)
    {
        w.tempo = 0.0;
        if (w.estimate <= 0.0)
            continue;
        w.tempo = nearestRelation (w.estimate, m1, { TempoChoice::Kind::same, TempoChoice::Kind::octave });
    }
}

/** The windows' folded tempos, each one that lies within
    relatedWindowTolerance of 2:3, 3:2, 3:4 or 4:3 of the
    song's tempo counted at that tempo (all as they are without one): the
    windows of a riff read at 2/3 of the tempo are as many votes for it as
    the band's, and a song whose windows split evenly has its tempo, not
    the mean of the two readings. */
std::vector<double> temposBroughtTo (const std::vector<TempoWindow>& windows, double songTempo)
{
    std::vector<double> tempos;
    for (const auto& w : windows)
    {
        if (w.tempo <= 0.0)
            continue;
        const double related = songTempo > 0.0 ? nearestRelation (w.tempo, songTempo, { TempoChoice::Kind::related },
                                                                   analysisParameters().choice.relatedWindowTolerance)
                                               : 0.0;
        tempos.push_back (related > 0.0 ? related : w.tempo);
    }
    return tempos;
}

}

float stabilityOfTheWindows (const std::vector<TempoWindow>& windows, int& pairs, double leastStrength)
{
    int agreeing = 0;
    pairs = 0;
    const TempoWindow* previous = nullptr;
    for (const auto& w : windows)
    {
        if (w.tempo <= 0.0)
        {
            previous = nullptr;
            continue;
        }
        if (w.strength < leastStrength)
            continue;
        if (previous != nullptr)
        {
            ++pairs;
            if (std::abs (std::log (previous->tempo / w.tempo)) < std::log (analysisParameters().windows.agreeingWindows))
                ++agreeing;
        }
        previous = &w;
    }
    return pairs > 0 ? (float) agreeing / (float) pairs : 0.0f;
}

SongTempo chooseSongTempo (const OnsetEnvelopes& env, std::vector<TempoWindow>& windows, const std::atomic<bool>* cancel)
{
    SongTempo song;
    for (auto& w : windows)
    {
        if (isCancelled (cancel))
        {
            song.cancelled = true;
            return song;
        }
        w.estimate = estimateTempo (env, w.first, w.end, &w.strength);
    }

    foldToTheMedianOctave (windows);
    if (std::none_of (windows.begin(), windows.end(), [] (const TempoWindow& w) { return w.tempo > 0.0; }))
        return song;

    double songTempo = 0.0;
    {
        std::vector<double> estimates;
        for (const auto& w : windows)
            if (w.estimate > 0.0)
                estimates.push_back (w.estimate);
        const double before = median (std::move (estimates));
        int pairs = 0;
        const bool unsteady = stabilityOfTheWindows (windows, pairs) < analysisParameters().windows.minimumStability;
        const double chosen = songTempoSteps::chooseRelatedTempo (env, windows, unsteady, &songTempo);
        std::vector<double> all;
        for (const auto& w : windows)
            all.push_back (w.estimate);
        songTempo = octaveTheWindowsChose (all, chosen > 0.0 ? chosen : songTempo);
        if (songTempo > 0.0)
            foldToTheMedianOctave (windows, songTempo);
        else if (chosen > 0.0)
            foldToTheMedianOctave (windows, octavesOff (chosen, before) < std::log2 (analysisParameters().choice.relatedWindowTolerance)
                                                ? before
                                                : 0.0);
    }

    // The eighth notes of a 12/8 or 6/8 read as the tempo give way to the
    // dotted quarter a player taps.
    songTempoSteps::chooseCompoundBeat (env, windows);

    song.counted = temposBroughtTo (windows, songTempo);
    song.tempo = median (song.counted);
    return song;
}

/** Where the song's tempo (the median of the windows' tempos) is the
    eighth notes of a compound metre (the rule is TempoChoice::weigh's),
    every window's estimate and tempo become a third of theirs. */
double songTempoSteps::chooseCompoundBeat (const OnsetEnvelopes& env, std::vector<TempoWindow>& windows)
{
    TempoEvidence music (env, windows);
    const double pulse = music.songTempo;
    if (music.windowsWithATempo() == 0)
        return 0.0;
    const auto w = C::weigh (C::Question::compoundBeat, pulse, pulse / 3.0, C::aThird, music);
    if (auto* traces = TempoChoiceTraces::current())
    {
        auto f = music.compound (pulse);
        f.taken = w.taken();
        f.weighed = w;
        traces->compound.push_back (f);
    }
    if (! w.taken())
        return 0.0;
    for (auto& x : windows)
    {
        x.estimate /= 3.0;
        x.tempo /= 3.0;
    }
    return pulse / 3.0;
}


std::string describe (const TempoChoice::Weighed& w)
{
    char line[300];
    std::snprintf (line, sizeof (line), "%s %.2f against %.2f: score %+.3g, pref %.2f (%s)\n", w.relation, w.bpm, w.reading,
                   w.score, w.preference, w.rule);
    return line;
}

std::string describe (const TempoChoice::CompoundTrace& t)
{
    char line[400];
    std::snprintf (line, sizeof (line),
                   "compound: pulse %.2f over %d windows: off-beats %.2f; over the %d with none: accents on the kick %.2f "
                   "and the backbeat %.2f, kick/backbeat low %.2f, low repeats at 1/2 beats %.2f %.2f: %s\n",
                   t.pulse, t.windows, t.offBeats, t.emptyWindows, t.kickAccent, t.backbeatAccent, t.kickOverBackbeat, t.beatRepeat,
                   t.twoBeatRepeat, t.taken ? "taken, a third of it" : "kept");
    return line + ("  weighed " + describe (t.weighed));
}

std::string describe (const TempoChoice::RelatedTrace& t)
{
    std::string out;
    char line[300];
    std::snprintf (line, sizeof (line),
                   "song: tempo %.2f (repeats at 4+8 beats %+.3f, beat repeat %.2f, low on beats %.3f), chosen %.2f, "
                   "%d windows estimated again\n",
                   t.songTempo, t.songRepeats, t.songBeatRepeat, t.songLowOnBeats, t.chosen, t.windowsChanged);
    out += line;
    for (const auto& r : t.rows)
    {
        std::snprintf (line, sizeof (line),
                       "  related %7.2f%s repeats gain %+.3f  evenness %.2f  beat repeat %.2f  low on beats %.3f  score %+.3g (%s)\n",
                       r.bpm, r.taken ? "*" : " ", r.repeats - t.songRepeats, r.evenness, r.beatRepeat, r.lowOnBeats,
                       r.weighed.score, r.weighed.rule);
        out += line;
    }
    for (const auto& w : t.windows)
        out += "  window's reading " + describe (w);
    for (const auto& w : t.octaves)
        out += "  octave " + describe (w);
    return out;
}

std::string describe (const TempoChoice::FoldTrace& t)
{
    char line[300];
    std::snprintf (line, sizeof (line), "folds: song tempo %.2f, %s\n", t.songTempo,
                   t.gridGate ? "through the grid's gate" : "no grid");
    std::string out = line;
    for (size_t i = 0; i < t.windows.size(); ++i)
    {
        const auto& w = t.windows[i];
        std::snprintf (line, sizeof (line),
                       "  window %2zu: estimate %7.2f  folded %7.2f  counted %7.2f  corrected %7.2f%s  snapped %7.2f  curve %7.2f\n",
                       i, w.estimate, w.folded, w.counted, w.corrected, w.valid ? " (valid)" : "        ", w.snapped, w.curve);
        out += line;
    }
    return out;
}

TempoChoiceTraces::TempoChoiceTraces() : outer (currentTraces) { currentTraces = this; }

TempoChoiceTraces::~TempoChoiceTraces() { currentTraces = outer; }

TempoChoiceTraces* TempoChoiceTraces::current() { return currentTraces; }

std::string describe (const TempoChoice::Trace& t, double fps)
{
    std::string out;
    char line[400];
    std::snprintf (line, sizeof (line), "window %.1f-%.1f s: coarse %.2f, chosen %.2f\n", t.first / fps, t.end / fps,
                   t.coarse, t.chosen);
    out += line;
    for (const auto& c : t.candidates)
    {
        std::snprintf (line, sizeof (line),
                       "  %-8s %7.2f%s pref %.2f  off-beats %.3f  on %.3f  low on %.3f  repeats 1/2/4/8 %.2f %.2f %.2f %.2f"
                       " 1.5/3 %.2f %.2f  log 1/1.5 %.2f %.2f  backbeat %.2f  kick/backbeat low %.2f  backbeat/kick %.2f  in threes %.2f  score %+.3g (%s)\n",
                       c.relation.c_str(), c.bpm, std::abs (c.bpm - t.chosen) < 1.0e-6 ? "*" : " ", c.preference,
                       c.offBeats, c.onBeats, c.lowOnBeats, c.repeats[0], c.repeats[1], c.repeats[2], c.repeats[3],
                       c.threeRepeats[0], c.threeRepeats[1], c.grouping[0], c.grouping[1], c.backbeat, c.kickOverBackbeat, c.backbeatOverKick, c.inThrees, c.score, c.rule.c_str());
        out += line;
    }
    for (const auto& w : t.weighed)
        out += "  weighed " + describe (w);
    for (const auto& s : t.steps)
        out += "  step " + s + "\n";
    return out;
}
}
