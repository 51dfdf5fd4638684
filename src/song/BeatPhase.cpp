#include "song/BeatPhase.h"
#include "song/AnalysisParameters.h"
#include "song/BeatGrid.h"
#include "song/BeatRepair.h"
#include "song/Cancel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vn::detail
{
namespace
{

int roundInt (double x) { return (int) std::lround (x); }

int frameOf (double t, double fps) { return roundInt ((t - analysisFrameSeconds) * fps); }

/** An envelope summed over the times at each whole-frame offset from them,
    from -half to +half frames. */
std::vector<double> onsetProfile (const std::vector<float>& envelope, const std::vector<double>& at, double fps, int half)
{
    std::vector<double> profile ((size_t) (2 * half + 1), 0.0);
    for (double b : at)
    {
        const int f = frameOf (b, fps);
        for (int o = -half; o <= half; ++o)
            if (f + o >= 0 && f + o < (int) envelope.size())
                profile[(size_t) (o + half)] += envelope[(size_t) (f + o)];
    }
    return profile;
}

/** The highest value of a profile over the offsets [from, to] (clamped). */
double highestBetween (const std::vector<double>& profile, int half, int from, int to)
{
    from = std::max (from, -half);
    to = std::min (to, half);
    double highest = 0.0;
    for (int o = from; o <= to; ++o)
        highest = std::max (highest, profile[(size_t) (o + half)]);
    return highest;
}

/** The places halfway between the beats. */
std::vector<double> halfwayOf (const std::vector<double>& beats)
{
    std::vector<double> halfway;
    for (size_t i = 0; i + 1 < beats.size(); ++i)
        halfway.push_back (0.5 * (beats[i] + beats[i + 1]));
    return halfway;
}

/** The features of a skank or a half-time reading: the log and the linear
    envelope peak at the beats (within an eighth of a beat), the low band
    peaks halfway, as it does with a hit there or soon after its attack. */
void readTheLowBand (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps, BeatPhaseFeatures& f)
{
    if (beats.size() < analysisParameters().phase.fewestBeats)
        return;
    const double p = medianInterval (beats, 0, beats.size()) * fps;
    const int eighth = roundInt (analysisParameters().phase.nearTheBeats * p);
    if (eighth < analysisParameters().phase.fewestNearFrames)
        return;
    const auto halfway = halfwayOf (beats);

    // Each envelope summed over the beats and over the places halfway,
    // within an eighth of a beat of them, and where it peaks there.
    const auto peakNear = [&] (const std::vector<float>& e, const std::vector<double>& at, int* offset = nullptr)
    {
        const auto profile = onsetProfile (e, at, fps, eighth);
        const auto peak = std::max_element (profile.begin(), profile.end());
        if (offset != nullptr)
            *offset = (int) (peak - profile.begin()) - eighth;
        return *peak / (double) at.size();
    };
    int lowOffset = 0, attackOffset = 0;
    f.logOnTheBeats = peakNear (env.logFlux, beats) > peakNear (env.logFlux, halfway, &attackOffset);
    f.loudestOnTheBeats = f.logOnTheBeats
                       && peakNear (env.linearFlux, beats) > peakNear (env.linearFlux, halfway);
    const double lowHalfway = peakNear (env.lowFlux, halfway, &lowOffset);
    // At the beats, the low band at the same delay (a kick's low band may
    // come a little after its attack) within lowDelayFrames.
    const auto lowAtBeats = onsetProfile (env.lowFlux, beats, fps, eighth);
    const double lowOnBeats = highestBetween (lowAtBeats, eighth, lowOffset - analysisParameters().phase.lowDelayFrames,
                                              lowOffset + analysisParameters().phase.lowDelayFrames) / (double) beats.size();
    f.lowHalfway = lowOnBeats > 0.0 ? lowHalfway / lowOnBeats : (lowHalfway > 0.0 ? 1.0e9 : 0.0);
    // Where between the beats the music strikes, read over the band in
    // which a low path between them is taken: a straight groove's "and"s
    // at halfway; the beats of a swing under a path on its swung "and"s a
    // sixth of a beat before it.
    {
        const int before = roundInt (analysisParameters().phase.lowPathBeforeHalfway * p), after = roundInt (analysisParameters().phase.lowPathAfterHalfway * p);
        const auto wide = onsetProfile (env.logFlux, halfway, fps, std::max (before, after));
        int at = 0;
        for (int o = -before; o <= after; ++o)
            if (wide[(size_t) (o + std::max (before, after))] > wide[(size_t) (at + std::max (before, after))])
                at = o;
        f.strikesBetween = at / p;
    }
    // A kick whose sub sweeps down late (a synthesised kick at a fast
    // tempo) can reach the low band near halfway, but before the hit that
    // sounds there: a low onset belongs to a hit halfway only when it comes
    // with that hit's attack or after it.
    f.lowWithTheAttack = lowOffset >= attackOffset - analysisParameters().phase.lowBeforeAttackFrames
                      && lowOffset <= attackOffset + roundInt (analysisParameters().phase.lowAfterAttack * fps);

    // The low band at every place halfway, in turn, in two alternate sets.
    const auto alternateSums = [&] (const std::vector<double>& at)
    {
        std::array<double, 2> sums { 0.0, 0.0 };
        for (size_t i = 0; i < at.size(); ++i)
        {
            const int frame = frameOf (at[i], fps) + lowOffset;
            float highest = 0.0f;
            for (int o = std::max (0, frame - analysisParameters().phase.lowDelayFrames);
                 o <= frame + analysisParameters().phase.lowDelayFrames && o < (int) env.lowFlux.size(); ++o)
                highest = std::max (highest, env.lowFlux[(size_t) o]);
            sums[i % 2] += highest;
        }
        return sums;
    };
    const auto sums = alternateSums (halfway);
    const double stronger = std::max (sums[0], sums[1]);
    if (stronger > 0.0)
        f.lowEvenness = std::min (sums[0], sums[1]) / stronger;
    else
        f.lowHalfway = 0.0;
}

/** The features of a kick at a fixed offset from the beats: where the
    linear envelope, summed over the beats, peaks, and how much stronger it
    and the low band are there than at the beats. */
void readTheKickOffset (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps, BeatPhaseFeatures& f)
{
    if (beats.size() < analysisParameters().phase.fewestBeats)
        return;
    const double p = medianInterval (beats, 0, beats.size()) * fps;
    const int half = roundInt (p / 2.0), eighth = std::max (analysisParameters().phase.fewestNearFrames, roundInt (analysisParameters().phase.kickOffFromTheBeats * p));
    if (half <= eighth)
        return;
    const auto linear = onsetProfile (env.linearFlux, beats, fps, half);
    const auto low = onsetProfile (env.lowFlux, beats, fps, half);
    // The low band a quarter of a beat either side: a kick that follows
    // the beats at that distance, or leads them.
    {
        const int quarter = roundInt (p / 4.0);
        const double atBeats = highestBetween (low, half, -analysisParameters().phase.lowDelayFrames, analysisParameters().phase.lowDelayFrames);
        if (atBeats > 0.0)
        {
            f.lowAQuarterAfter = highestBetween (low, half, quarter - analysisParameters().phase.lowDelayFrames, quarter + analysisParameters().phase.lowDelayFrames) / atBeats;
            f.lowAQuarterBefore = highestBetween (low, half, -quarter - analysisParameters().phase.lowDelayFrames, -quarter + analysisParameters().phase.lowDelayFrames) / atBeats;
        }
    }
    const int peak = (int) (std::max_element (linear.begin(), linear.end()) - linear.begin()) - half;
    if (std::abs (peak) < eighth)
        return;
    const auto gain = [&] (double there, const std::vector<double>& profile)
    {
        const double atBeats = highestBetween (profile, half, -analysisParameters().phase.onTheBeatFrames, analysisParameters().phase.onTheBeatFrames);
        return atBeats > 0.0 ? there / atBeats : (there > 0.0 ? 1.0e9 : 0.0);
    };
    f.kickOffset = peak / p;
    f.kickOffsetLinearGain = gain (linear[(size_t) (peak + half)], linear);
    f.kickOffsetLowGain = gain (highestBetween (low, half, peak - eighth, peak + eighth), low);
}

/** Whether most beats of a path (at least half) lie between the beats of
    another, near the places halfway (see lowPathBeforeHalfway). */
bool betweenTheBeatsOf (const std::vector<double>& path, const std::vector<double>& other)
{
    if (path.empty() || other.size() < 2)
        return false;
    size_t near = 0;
    for (double t : path)
    {
        const auto it = std::upper_bound (other.begin(), other.end(), t);
        if (it == other.begin() || it == other.end())
            continue;
        const double x = (t - *(it - 1)) / (*it - *(it - 1));
        near += x - 0.5 > -analysisParameters().phase.lowPathBeforeHalfway && x - 0.5 < analysisParameters().phase.lowPathAfterHalfway ? 1 : 0;
    }
    return (double) near >= analysisParameters().phase.lowPathShare * (double) path.size();
}

/** A time moved onto the strongest onset of the log envelope from before
    frames before it to after frames after it, where there is one. */
double ontoTheLogOnset (double t, const std::vector<float>& logFlux, double fps,
                        int before = analysisParameters().phase.onsetReachFrames, int after = analysisParameters().phase.onsetReachFrames)
{
    const int at = frameOf (t, fps), frames = (int) logFlux.size();
    int best = -1;
    for (int f = std::max (0, at - before); f <= std::min (at + after, frames - 1); ++f)
        if (logFlux[(size_t) f] > 0.0f && (best < 0 || logFlux[(size_t) f] > logFlux[(size_t) best]))
            best = f;
    return best >= 0 ? onsetTime (logFlux, best, fps) : t;
}

/** Beats tracked on the low band sit where a kick's or a bass note's low
    end rises, which may be a little after the hit begins. Each beat is
    moved to the strongest onset of the log envelope from 40 ms (or the
    share of a beat a bass note's low end may lag) before it to a frame
    after it: the attack of the hit it belongs to. */
void moveToTheirAttacks (std::vector<double>& beats, const std::vector<float>& logFlux, double fps)
{
    const double beat = beats.size() >= 2 ? medianInterval (beats, 0, beats.size()) * fps : 0.0;
    const int reach = std::max (1, roundInt (std::max (analysisParameters().phase.lowAfterAttack * fps, analysisParameters().phase.lowBandLag * beat)));
    for (auto& b : beats)
        b = ontoTheLogOnset (b, logFlux, fps, reach, analysisParameters().phase.attackAfterFrames);
    std::sort (beats.begin(), beats.end());
}

/** The beat period around beats[i] (see localPeriodBeats). */
double periodAround (const std::vector<double>& beats, size_t i)
{
    const size_t reach = analysisParameters().phase.localPeriodBeats;
    return medianInterval (beats, i > reach ? i - reach : 0, std::min (beats.size(), i + reach + 1));
}

/** The beats moved by a share of a beat (half a beat, a quarter): each by
    that share of the beat period around it (the median of up to 8
    intervals on either side), onto the strongest onset of the log envelope
    within two frames where there is one; the path's first beats, which may
    run at another period until they meet the grid, are replaced by that
    grid continued back to within a beat before where the path's first beat
    moves (the song's start at the earliest). */
void moveByAShareOfABeat (std::vector<double>& beats, double share, const std::vector<float>& logFlux, double fps)
{
    const size_t n = beats.size();
    std::vector<double> moved;
    for (size_t i = 0; i < n; ++i)
        moved.push_back (beats[i] + share * periodAround (beats, i));
    // The first moved beat from which four intervals in a row keep the
    // song's beat period (within a sixteenth of a beat), and the grid back
    // from it as far as half a beat before the path's first beat.
    const double period = medianInterval (beats, 0, n);
    const auto inStep = [&] (size_t i)
    {
        for (size_t k = i; k < i + analysisParameters().phase.inStepIntervals; ++k)
            if (k + 1 >= moved.size() || std::abs (moved[k + 1] - moved[k] - period) >= analysisParameters().phase.inStepTolerance * period)
                return false;
        return true;
    };
    size_t first = 0;
    while (first < moved.size() && ! inStep (first))
        ++first;
    if (first == moved.size())
        return;
    auto result = gridBack (moved[first], period, beats.front() - (1.0 - share) * period);
    result.insert (result.end(), moved.begin() + (long) first, moved.end());

    for (auto& b : result)
        b = std::max (ontoTheLogOnset (b, logFlux, fps), 0.0);
    std::sort (result.begin(), result.end());
    beats = std::move (result);
}

/** A place where the path slides by half a beat in steady music: the
    beats before first keep one grid, those from end on another, half a
    beat (halfABeat) from the first one continued. */
struct Slip
{
    size_t first = 0, end = 0;
    double by = 0.0; ///< the second grid's offset from the first, beats (about +-0.5)
};

/** The half-beat slips of a path, in order: between two steady runs of
    slipRunBeats beats or more whose grids lie half a beat apart, with a
    slide of at most slipAcross intervals between them: as many beats
    between the runs and one more, where the slide keeps a line of its own
    up to the first beat on the new grid. */
std::vector<Slip> halfBeatSlips (const std::vector<double>& beats)
{
    const auto runs = steadyRuns (beats);
    std::vector<Slip> slips;
    for (size_t k = 0; k < runs.size(); ++k)
    {
        if (runs[k].size() < analysisParameters().phase.slipRunBeats)
            continue;
        for (size_t j = k + 1; j < runs.size() && runs[j].first - runs[k].end <= analysisParameters().phase.slipAcross + 1; ++j)
        {
            if (runs[j].size() < analysisParameters().phase.slipRunBeats)
                continue;
            if (const auto across = gridAcross (beats, runs[k], runs[j]); across.relation == GridAcross::halfABeatApart)
            {
                slips.push_back ({ runs[k].end, runs[j].first, across.by });
                k = j - 1;
            }
            break;
        }
    }
    return slips;
}

/** The mean of the linear envelope at the beats. */
double linearStrengthAt (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps)
{
    double sum = 0.0;
    for (double t : beats)
        sum += sampleEnvelope (env.linearFlux, (t - analysisFrameSeconds) * fps);
    return beats.empty() ? 0.0 : sum / (double) beats.size();
}

bool kickAtAnOffset (const BeatPhaseFeatures& f)
{
    return f.kickOffset != 0.0 && f.kickOffsetLinearGain > analysisParameters().phase.kickOffsetGain
        && f.kickOffsetLowGain > analysisParameters().phase.kickOffsetGain;
}
}

double onsetTime (const std::vector<float>& e, int f, double fps)
{
    double pos = f;
    if (f > 0 && f < (int) e.size() - 1)
    {
        const double a = e[(size_t) f - 1], b = e[(size_t) f], d = e[(size_t) f + 1];
        const double den = a - 2.0 * b + d;
        if (den < 0.0 && b >= a && b >= d)
            pos += std::clamp (0.5 * (a - d) / den, -0.5, 0.5);
    }
    return pos / fps + analysisFrameSeconds;
}

BeatPhaseFeatures beatPhaseFeatures (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps)
{
    BeatPhaseFeatures f;
    if (beats.size() < 2)
        return f;
    double onBeats = 0.0, between = 0.0, logOnBeats = 0.0, logBetween = 0.0;
    for (size_t i = 0; i + 1 < beats.size(); ++i)
    {
        const double at = (beats[i] - analysisFrameSeconds) * fps;
        const double halfway = (0.5 * (beats[i] + beats[i + 1]) - analysisFrameSeconds) * fps;
        onBeats += sampleEnvelope (env.linearFlux, at);
        between += sampleEnvelope (env.linearFlux, halfway);
        logOnBeats += sampleEnvelope (env.logFlux, at);
        logBetween += sampleEnvelope (env.logFlux, halfway);
    }
    f.linearHalfway = onBeats > 0.0 ? between / onBeats : (between > 0.0 ? 1.0e9 : 0.0);
    f.logHalfway = logOnBeats > 0.0 ? logBetween / logOnBeats : (logBetween > 0.0 ? 1.0e9 : 0.0);
    readTheLowBand (env, beats, fps, f);
    readTheKickOffset (env, beats, fps, f);
    return f;
}

BeatPlace beatPlaceOf (const BeatPhaseFeatures& f)
{
    // logFlux counts every bin's rise however quiet, so short broadband
    // hats on the off-beats can outweigh the kick and the snare, and the
    // path settles half a beat off. In linearFlux the loud drums dominate:
    // where it is stronger halfway and the log envelope holds the beats
    // found clearly above the places halfway (hats mislead it), or where
    // the linear one is far stronger halfway (loud drums), the beats belong
    // on it. Where the log envelope sounds as much on both and the linear
    // one is only somewhat stronger halfway (steady sixteenths, a slap bass
    // and guitar accents on the "and"s), the path's phase came from the
    // start of the music, which begins on a beat, and stays.
    if (f.linearHalfway > analysisParameters().phase.linearStrongerHalfway && (f.logHalfway < analysisParameters().phase.hatsInTheLogEnvelope || f.linearHalfway > analysisParameters().phase.loudDrumsHalfway))
        return BeatPlace::onTheLinearEnvelope;

    // Beats on the loudest onsets of both envelopes, with the kick and the
    // bass halfway between them: a skank (a clean guitar chopping every
    // off-beat with an open hat) where they sound on every place halfway,
    // the snares of a groove read at half its tempo (drum-and-bass) where
    // the kick sounds on every other place only, sounds in the log envelope
    // too, and the snares on the beats are clearly the louder hits: its slow
    // beats belong on the kicks, 1 and 3. A bossa nova read at its tempo has
    // its kick on every other place halfway as well (the "and"s of 2 and
    // 4), but as loud as the beats.
    if (f.loudestOnTheBeats && f.lowHalfway > analysisParameters().phase.lowBandHalfway && f.lowWithTheAttack)
    {
        if (f.lowEvenness >= analysisParameters().phase.lowOnEveryPlace)
            return BeatPlace::onTheLowBand;
        if (f.lowEvenness < analysisParameters().phase.lowOnEveryOtherPlace && f.logHalfway >= analysisParameters().phase.halfTimeKicksInTheLog
            && f.logHalfway < analysisParameters().phase.halfTimeSnaresInTheLog)
            return BeatPlace::halfABeatOver;
    }

    // A bossa nova read at half its tempo, whose path took the kick's
    // anticipations (the "and"s of 2 and 4, each after a beat and a half
    // of quiet low band, so its rise is the strongest) for the slow beats:
    // the kick on 1 and 3 follows each beat a quarter of a slow beat later,
    // and the one of the other half of the bar sounds halfway, so late in
    // the anticipation's ringing low end that its rise never shows with its
    // own attack there. The linear envelope carries that kick halfway, the
    // log envelope sounds there as a half-time reading's does, and the low
    // band follows the beats a quarter of a beat later rather than leading
    // them: the beats belong on the kicks a player counts the bossa in two
    // by.
    if (f.loudestOnTheBeats && f.lowHalfway > analysisParameters().phase.lowBandHalfway && ! f.lowWithTheAttack
        && f.lowEvenness >= analysisParameters().phase.lowOnEveryPlace && f.linearHalfway >= analysisParameters().phase.kickSoundsHalfway
        && f.logHalfway >= analysisParameters().phase.halfTimeKicksInTheLog && f.logHalfway < analysisParameters().phase.halfTimeSnaresInTheLog
        && f.lowAQuarterAfter > f.lowAQuarterBefore)
        return BeatPlace::aQuarterBeatOver;

    // The log envelope weighs a short broadband sound (the click where a
    // kick sample is cut off, a hat) above the kick's low sweep, and the
    // path can settle on it at any fixed offset from the kick, not only
    // halfway. The kick is the strongest onset of each beat in the linear
    // envelope and shows in the low one too.
    // A path on the swung "and"s of a swing (the sax's accents, the ride's
    // skip note) has the walking bass a third of a beat after each of its
    // beats: what sounds between them strikes before halfway, with the low
    // band rising there, on every place. The bass may be the loudest hit
    // of the linear envelope, and a soft bass in a busy low band less than
    // three times stronger there than at the path's beats; that it strikes
    // a sixth of a beat early, not halfway as a straight groove's "and"s
    // do, says the path is on the "and"s, and the low band's path is taken
    // only where it lies between the path's beats. On the beats of a
    // shuffle, what sounds between them comes after halfway instead.
    if (f.logOnTheBeats && f.strikesBetween < -analysisParameters().phase.swungAndsBeforeHalfway && f.lowWithTheAttack
        && f.lowEvenness >= analysisParameters().phase.lowOnEveryPlace && f.lowHalfway > analysisParameters().phase.lowUnderSwungAnds)
        return BeatPlace::onTheLowBand;

    if (kickAtAnOffset (f))
        return BeatPlace::onTheKicks;
    return BeatPlace::onThePath;
}

bool putBeatsOnTheBeat (const OnsetEnvelopes& env, double fps, std::vector<double>& beats, const Retrack& retrack,
                        const std::atomic<bool>* cancel)
{
    if (! analysisParameters().steps.phaseDecision)
        return true;
    const auto features = beatPhaseFeatures (env, beats, fps);
    return moveBeatsTo (beatPlaceOf (features), features, env, fps, beats, retrack, cancel);
}

/** Where the path slides by half a beat in steady music, the beats after
    it until it slides back are judged by the phase decision on their first
    slipJudgeBeats beats: a path that left the kicks and the bass for
    louder hits on the "and"s (the skank rule), or hats (the linear
    envelope far stronger halfway), or the snares of a half-time reading,
    is moved back onto the grid it kept before, each beat onto the
    strongest onset of the log envelope within two frames; where they say
    the path is where it belongs, the music moved and its beats stay. The
    beats of the slide itself, between the two grids, are spaced evenly
    wherever the grids on both sides become one. */
void keepOnePhaseAcrossSlips (const OnsetEnvelopes& env, double fps, std::vector<double>& beats)
{
    if (! analysisParameters().steps.onePhaseAcrossSlips)
        return;
    const auto slips = halfBeatSlips (beats);
    if (slips.empty())
        return;
    // Beats spaced evenly from the last one kept to next (not included).
    std::vector<double> out (beats.begin(), beats.begin() + (long) slips.front().first);
    const auto evenUpTo = [&] (double next)
    {
        const double p = periodAround (out, out.size() - 1);
        const double last = out.back();
        spaceEvenly (out, last, next, std::max (1, roundInt ((next - last) / p)));
    };
    bool moved = false;
    for (size_t k = 0; k < slips.size(); ++k)
    {
        const auto& slip = slips[k];
        const size_t end = k + 1 < slips.size() ? slips[k + 1].first : beats.size();
        std::vector<double> segment (beats.begin() + (long) slip.end, beats.begin() + (long) end);
        if (moved)
        {
            // It slid back onto the grid the beats before were moved to.
            moved = false;
            evenUpTo (segment.front());
            out.insert (out.end(), segment.begin(), segment.end());
            continue;
        }
        const std::vector<double> judged (segment.begin(),
                                          segment.begin() + (long) std::min (segment.size(), analysisParameters().phase.slipJudgeBeats));
        const auto place = beatPlaceOf (beatPhaseFeatures (env, judged, fps));
        if (place == BeatPlace::onTheLowBand || place == BeatPlace::onTheLinearEnvelope || place == BeatPlace::halfABeatOver)
        {
            moved = true;
            std::vector<double> back;
            for (size_t i = 0; i < segment.size(); ++i)
                back.push_back (ontoTheLogOnset (segment[i] - slip.by * periodAround (segment, i), env.logFlux, fps));
            std::sort (back.begin(), back.end());
            evenUpTo (back.front());
            out.insert (out.end(), back.begin(), back.end());
        }
        else
        {
            out.insert (out.end(), beats.begin() + (long) slip.first, beats.begin() + (long) end);
        }
    }
    beats = std::move (out);
}


bool moveBeatsTo (BeatPlace place, const BeatPhaseFeatures& features, const OnsetEnvelopes& env, double fps,
                  std::vector<double>& beats, const Retrack& retrack, const std::atomic<bool>* cancel)
{
    std::vector<double> again;
    switch (place)
    {
        case BeatPlace::onThePath:
            return true;
        case BeatPlace::onTheLinearEnvelope:
            if (retrack (env.linearFlux, true, again))
                beats = std::move (again);
            return ! isCancelled (cancel);
        case BeatPlace::halfABeatOver:
            moveByAShareOfABeat (beats, 0.5, env.logFlux, fps);
            return true;
        case BeatPlace::aQuarterBeatOver:
            moveByAShareOfABeat (beats, 0.25, env.logFlux, fps);
            return true;
        case BeatPlace::onTheLowBand:
            // Kept only where it lies between the path's beats, and put on
            // the attacks of its hits.
            if (retrack (env.lowFlux, true, again) && betweenTheBeatsOf (again, beats))
            {
                moveToTheirAttacks (again, env.logFlux, fps);
                beats = std::move (again);
                return true;
            }
            if (isCancelled (cancel) || ! kickAtAnOffset (features))
                return ! isCancelled (cancel);
            [[fallthrough]];
        case BeatPlace::onTheKicks:
            // Kept where they sit on stronger onsets of the linear envelope.
            if (retrack (env.linearFlux, false, again)
                && linearStrengthAt (env, again, fps) > linearStrengthAt (env, beats, fps))
                beats = std::move (again);
            return ! isCancelled (cancel);
    }
    return true;
}
}
