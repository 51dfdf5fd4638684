#include "song/BeatAnalysis.h"
#include "song/AnalysisParameters.h"
#include "song/BeatLine.h"
#include "song/BeatPhase.h"
#include "song/BeatRepair.h"
#include "song/Cancel.h"
#include "song/ChipTempo.h"
#include "song/FirstBeats.h"
#include "song/GridThroughStretches.h"

#include "song/OnsetEnvelopes.h"
#include "song/Song.h"
#include "song/SongStart.h"
#include "song/TempoChoice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace vn
{
namespace
{
/** Distance of two tempos in octaves of e: |ln (a / b)|. */
double logDistance (double a, double b) { return std::abs (std::log (a / b)); }

int roundInt (double x) { return (int) std::lround (x); }

struct Window
{
    int first = 0, end = 0, centre = 0;
    double estimate = 0.0;  // the window's own tempo estimate
    double tempo = 0.0;     // folded
    double strength = 0.0;
    double corrected = 0.0; // 0: none
    bool bad = false, valid = false;
};

/** What one tracking run follows: the envelope the path is scored on, and
    the frame periods and tightness from the tempo curve. */
struct TrackingInput
{
    const std::vector<float>& flux;
    const std::vector<float>& linear;
    const std::vector<float>& period;
    const std::vector<float>& tightness;
    int start = 0;
    const std::atomic<bool>* cancel = nullptr;

    /** The log envelope, which shows soft onsets that the linear one all but
        hides; null when flux is the log envelope or none is given. */
    const std::vector<float>* logFlux = nullptr;
    /** A tracking again on another envelope (the phase decision's): a
        fresh path, which after a quiet stretch is found again on the grid
        before it (rephaseAfterQuietStretches). The first tracking keeps
        the phase it comes out of a stretch on. */
    bool again = false;
};

/** The share of a step's least cost that the bound on its score takes
    without its log, a ratio: a millionth under 1, far more than the
    roundings of the bound and of the log, so that the bound never falls
    under the score it stands for. Not a tuned value: any share under 1 by
    more than those roundings gives the same path (it only skips fewer
    logs), a share over 1 could skip the best step. */
constexpr double boundSlack = 0.999999;

/** The dynamic-programming beat path: each beat follows the best earlier
    beat about one period back. The path passes through every anchor (the
    start of the music first; ascending), each of which scores as much as a
    whole song of onsets. Fills the path's frames, ascending; false when
    cancelled. */
bool findBeatPath (const TrackingInput& in, double rms, const std::vector<int>& anchors, std::vector<int>& path)
{
    const auto& flux = in.flux;
    const int frames = (int) flux.size(), start = in.start;
    std::vector<double> cum ((size_t) frames, 0.0);
    std::vector<int> back ((size_t) frames, -1);
    // The log of each step back as a share of the period, by its frames:
    // where the tempo holds, every frame has the same period and the same
    // steps, so they are kept for as long as it holds. Where the period
    // changes from frame to frame (a tempo curve between two windows),
    // each frame works out its own.
    std::vector<double> stepLog;
    int shortest = 0;
    float stepsOf = 0.0f;
    size_t nextAnchor = 0;
    const double shortestStep = analysisParameters().tracking.shortestStep, longestStep = analysisParameters().tracking.longestStep;
    for (int c = start; c < frames; ++c)
    {
        if ((c & 1023) == 0 && isCancelled (in.cancel))
            return false;

        const double p = in.period[(size_t) c];
        const double tight = in.tightness[(size_t) c];
        const int lo = std::max (start, c - roundInt (longestStep * p));
        const int hi = std::min (c - roundInt (shortestStep * p), c - 1);
        const float period = in.period[(size_t) c];
        if (period != stepsOf && c + 1 < frames && in.period[(size_t) c + 1] == period)
        {
            stepsOf = period;
            shortest = std::max (roundInt (shortestStep * p), 1);
            stepLog.resize ((size_t) std::max (roundInt (longestStep * p) + 1, 0));
            for (int d = shortest; d < (int) stepLog.size(); ++d)
                stepLog[(size_t) d] = std::log (d / p);
        }
        const int longest = period == stepsOf ? (int) stepLog.size() : 0;
        const auto stepScore = [&] (int q)
        {
            const int d = c - q;
            const double l = d >= shortest && d < longest ? stepLog[(size_t) d] : std::log (d / p);
            return cum[(size_t) q] - tight * l * l;
        };

        // The step of one period scores `oneBeat`; an earlier beat whose
        // path scores less than that cannot be the best, as its step only
        // takes from it: it is passed over without working out its log.
        double oneBeat = -HUGE_VAL;
        if (lo <= hi && tight >= 0.0)
            oneBeat = stepScore (std::clamp (c - roundInt (p), lo, hi));

        // Where the log is not kept, a step's score is first bounded from
        // above without it: |ln x| is at least |x - 1| / max (x, 1), so the
        // step takes at least boundSlack of tight times its square. A beat
        // whose bound stays under oneBeat, or not above the best so far,
        // cannot be the one chosen.
        const auto beyondReach = [&] (int q, double best, bool found)
        {
            const int d = c - q;
            if (! (tight >= 0.0) || (d >= shortest && d < longest))
                return false;
            const double x = d / p, least = x >= 1.0 ? (x - 1.0) / x : 1.0 - x;
            const double bound = cum[(size_t) q] - boundSlack * (tight * least * least);
            return bound < oneBeat || (found && bound <= best);
        };

        double v = -1.0e9;
        int bestP = -1;
        for (int q = lo; q <= hi; ++q)
        {
            if (cum[(size_t) q] < oneBeat || beyondReach (q, v, bestP >= 0))
                continue;
            const double score = stepScore (q);
            if (score > v || bestP < 0)
            {
                v = score;
                bestP = q;
            }
        }

        const bool anchor = nextAnchor < anchors.size() && anchors[nextAnchor] == c;
        nextAnchor += anchor ? 1 : 0;
        const double local = flux[(size_t) c] / rms + (anchor ? analysisParameters().tracking.anchorScore : 0.0);
        if (bestP < 0)
        {
            cum[(size_t) c] = local;
            back[(size_t) c] = -1;
        }
        else
        {
            cum[(size_t) c] = std::max (v, 0.0) + local;
            back[(size_t) c] = v > 0.0 ? bestP : -1;
        }
    }

    int endFrame = std::clamp (frames - roundInt (in.period[(size_t) frames - 1]), start, frames - 1);
    for (int f = endFrame + 1; f < frames; ++f)
        if (cum[(size_t) f] > cum[(size_t) endFrame])
            endFrame = f;

    path.clear();
    for (int f = endFrame; f >= 0; f = back[(size_t) f])
        path.push_back (f);
    std::reverse (path.begin(), path.end());
    return true;
}

/** Frames [first, end) in which no onset arrives. */
struct QuietStretch
{
    int first = 0, end = 0;
    double meanShare = 0.0; ///< the envelope's mean over it, as a share of a typical onset
};

/** A typical onset of an envelope: the median of its loudest frame between
    each two beats of the path. */
double typicalOnset (const std::vector<float>& envelope, const std::vector<int>& path)
{
    std::vector<double> loudest;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        loudest.push_back (*std::max_element (envelope.begin() + path[i], envelope.begin() + path[i + 1]));
    return median (std::move (loudest));
}

/** Stretches of at least four beats whose envelope stays under a tenth of
    a typical onset: a breakdown, a held chord, a pause. */
std::vector<QuietStretch> findQuietStretches (const TrackingInput& in, const std::vector<int>& path)
{
    const double typical = typicalOnset (in.flux, path), quiet = analysisParameters().tracking.quietShare * typical;

    std::vector<QuietStretch> stretches;
    const int frames = (int) in.flux.size();
    for (int f = in.start; f < frames;)
    {
        if (in.flux[(size_t) f] >= quiet)
        {
            ++f;
            continue;
        }
        int end = f + 1;
        while (end < frames && in.flux[(size_t) end] < quiet)
            ++end;
        if (end - f >= analysisParameters().tracking.quietBeats * in.period[(size_t) f])
        {
            double sum = 0.0;
            for (int i = f; i < end; ++i)
                sum += in.flux[(size_t) i];
            stretches.push_back ({ f, end, sum / (end - f) / typical });
        }
        f = end;
    }
    return stretches;
}

/** The envelope summed over beats, at each offset from -half to +half frames. */
std::vector<double> beatProfile (const std::vector<float>& flux, const std::vector<int>& beats, int shift, int half)
{
    std::vector<double> profile ((size_t) (2 * half + 1), 0.0);
    for (int b : beats)
        for (int o = -half; o <= half; ++o)
            if (const int f = b + shift + o; f >= 0 && f < (int) flux.size())
                profile[(size_t) (o + half)] += flux[(size_t) f];
    return profile;
}

/** While no onsets hold it, a path tracked again on another envelope is
    free to drift, and once the music is back the tightness keeps whatever
    phase it came out on: off-beat hats, close to the kick in the linear
    envelope, can take it there. After each quiet stretch, the beat's
    period on both sides says where the beat comes back if nothing moved
    it. When the path came back more than an eighth of a beat from there,
    the next beats (up to 16, before the next quiet stretch) are moved to
    where, within a tenth of a beat of that place, the envelope around
    them best matches the one around the beats before the stretch. The
    path is then found again through an anchor at the first of them,
    unless the linear envelope says they would sit on clearly weaker hits
    there (under three quarters), which is the mark of a path that was off
    before the stretch and came back right. A path that came back where it
    belongs is left exactly as it is. */
bool rephaseAfterQuietStretches (const TrackingInput& in, double rms, std::vector<int>& anchors,
                                 std::vector<int>& path)
{
    const auto stretches = findQuietStretches (in, path);
    for (size_t k = 0; k < stretches.size(); ++k)
    {
        const auto& gap = stretches[k];
        if (gap.first <= anchors.back())
            continue;
        const auto into = std::lower_bound (path.begin(), path.end(), gap.first);
        const auto after = std::lower_bound (into, path.end(), gap.end);
        if (into == path.begin() || after == path.end())
            continue;
        const int before = *(into - 1), back = *after;

        // The beats the path takes after the stretch, up to the next one,
        // and those before it, back to the last anchor or quiet stretch.
        const int nextQuiet = k + 1 < stretches.size() ? stretches[k + 1].first : (int) in.flux.size();
        const int lastQuiet = k > 0 ? stretches[k - 1].end : 0;
        std::vector<int> next, previous;
        for (auto it = after; it != path.end() && *it < nextQuiet && next.size() < analysisParameters().tracking.rephaseBeats; ++it)
            next.push_back (*it);
        for (auto it = into; it != path.begin() && *(it - 1) >= std::max (lastQuiet, anchors.back()) && previous.size() < analysisParameters().tracking.rephaseBeats; --it)
            previous.push_back (*(it - 1));
        // Two beats at least on each side: each side's period is read from them.
        const size_t fewest = std::max<size_t> (analysisParameters().tracking.fewestRephaseBeats, 2);
        if (next.size() < fewest || previous.size() < fewest)
            continue;

        // The beat's own period on both sides: the tempo curve can be far
        // off inside a long stretch, whose windows hold no pulse.
        const double p = 0.5 * ((previous.front() - previous.back()) / (double) (previous.size() - 1)
                                + (next.back() - next.front()) / (double) (next.size() - 1));
        const double beatsAcross = (back - before) / p;
        const double slip = detail::offGrid (beatsAcross);
        if (detail::onTheGrid (slip))
            continue;

        const int half = roundInt (p / 2.0);
        const auto pattern = beatProfile (in.flux, previous, 0, half);
        const auto match = [&] (int shift)
        {
            const auto profile = beatProfile (in.flux, next, shift, half);
            double sum = 0.0;
            for (size_t i = 0; i < profile.size(); ++i)
                sum += pattern[i] * profile[i];
            return sum;
        };
        const int expected = roundInt (-slip * p), reach = std::max (1, roundInt (analysisParameters().tracking.rephaseReach * p));
        int bestShift = 0;
        double best = match (0);
        for (int shift = expected - reach; shift <= expected + reach; ++shift)
        {
            if (back + shift <= anchors.back() || next.back() + shift >= (int) in.flux.size())
                continue;
            if (const double m = match (shift); m > best)
            {
                best = m;
                bestShift = shift;
            }
        }
        if (bestShift == 0)
            continue;
        double hitsThere = 0.0, hitsOnPath = 0.0;
        for (int f : next)
        {
            hitsThere += in.linear[(size_t) (f + bestShift)];
            hitsOnPath += in.linear[(size_t) f];
        }
        if (hitsThere < analysisParameters().tracking.weakerHitsThere * hitsOnPath)
            continue;

        anchors.push_back (back + bestShift);
        if (! findBeatPath (in, rms, anchors, path))
            return false;
    }
    return true;
}

/** Inside a quiet stretch that is all but empty (its envelope averaging
    under an eightieth of a typical onset: a breakdown of a held pad, a
    pause) nothing holds the path: it keeps a period near the tempo curve's,
    which in windows without a pulse can be far from the music's, and it may
    slide by half a beat before the music comes back. Quiet passages of
    music with soft onsets of their own keep the path they hold.
    The music's own grid continues through the stretch, so the beats inside
    it are spaced evenly between the last beat before it and the first
    after it that keep the spacing of the beats on their side, as many as
    the beat period on both sides gives. A path that kept the grid through
    the stretch is left exactly as it is, and so is one where the two sides
    do not agree on the grid. beats are the times of the path's
    frames (the same order and count).
    A stretch is spaced evenly only when the
    log envelope, which shows soft notes that the tracked envelope may all
    but hide, carries nothing inside it either (away from its first and
    last beat, where the music around it rings out or comes in: nothing
    over a thirtieth of a typical onset), and when the music on both sides
    keeps one tempo (within 4 %): soft playing keeps the beats it holds,
    and a pause between two tempos is no place for a third. */
void evenBeatsInQuietStretches (const TrackingInput& in, double fps, const std::vector<int>& path,
                                std::vector<double>& beats)
{
    const auto stretches = findQuietStretches (in, path);
    if (stretches.empty())
        return;

    const auto& onsets = in.logFlux != nullptr ? *in.logFlux : in.flux;
    const double typical = typicalOnset (onsets, path);
    const auto somethingPlays = [&] (const QuietStretch& gap)
    {
        const int beat = roundInt (in.period[(size_t) gap.first]);
        for (int f = gap.first + beat; f < gap.end - beat; ++f)
            if (onsets[(size_t) f] >= analysisParameters().tracking.softNoteShare * typical)
                return true;
        return false;
    };

    std::vector<double> out;
    size_t copied = 0; // beats [0, copied) are settled
    for (size_t k = 0; k < stretches.size(); ++k)
    {
        const auto& gap = stretches[k];
        const auto into = (size_t) (std::lower_bound (path.begin(), path.end(), gap.first) - path.begin());
        const auto after = (size_t) (std::lower_bound (path.begin(), path.end(), gap.end) - path.begin());
        if (into == 0 || into <= copied || after >= path.size() || gap.meanShare >= analysisParameters().tracking.emptyStretchShare
            || somethingPlays (gap))
            continue;

        // The beats of the music on each side, as far as the stretches
        // before and after (up to sideIntervals), and their spacing.
        const int nextQuiet = k + 1 < stretches.size() ? stretches[k + 1].first : (int) in.flux.size();
        const int lastQuiet = k > 0 ? stretches[k - 1].end : in.start;
        size_t from = into - 1, to = after;
        const size_t side = analysisParameters().tracking.sideIntervals, fewest = analysisParameters().tracking.fewestSideIntervals;
        while (from > copied && path[from - 1] >= lastQuiet && into - from < side + 1)
            --from;
        while (to + 1 < path.size() && path[to + 1] < nextQuiet && to - after < side)
            ++to;
        if (into - 1 - from < fewest || to - after < fewest)
            continue;
        const double pBefore = detail::medianInterval (beats, from, into), pAfter = detail::medianInterval (beats, after, to + 1);
        if (logDistance (pBefore, pAfter) >= std::log (analysisParameters().tracking.sameTempoAcrossStretch))
            continue;

        // The last beat before and the first after that are in step with
        // their side; beats that were still finding their way back belong
        // to the stretch.
        const auto inStep = [] (double interval, double p)
        { return std::abs (interval - p) < analysisParameters().repair.steadyInterval * p; };
        size_t last = into - 1, first = after;
        while (last > from + 1 && ! inStep (beats[last] - beats[last - 1], pBefore))
            --last;
        while (first + 1 < to && ! inStep (beats[first + 1] - beats[first], pAfter))
            ++first;

        // Where the two sides disagree on the grid, no even spacing
        // continues both, and the path is left.
        const double span = beats[first] - beats[last], p = 0.5 * (pBefore + pAfter);
        const int intervals = roundInt (span / p);
        if (intervals < 1 || ! detail::onTheGrid (detail::offGrid (span / p)))
            continue;

        // A path that already kept the grid, to within half a frame, stays as it is.
        bool onGrid = (int) (first - last) == intervals;
        for (size_t i = last + 1; onGrid && i < first; ++i)
            onGrid = std::abs (beats[i] - (beats[last] + span * (double) (i - last) / intervals)) < 0.5 / fps;
        if (onGrid)
            continue;
        out.insert (out.end(), beats.begin() + (long) copied, beats.begin() + (long) last + 1);
        detail::spaceEvenly (out, beats[last], beats[first], intervals);
        copied = first;
    }
    if (copied == 0)
        return;
    out.insert (out.end(), beats.begin() + (long) copied, beats.end());
    beats = std::move (out);
}

/** The beat tracker over an onset envelope. Fills beats (ascending, s);
    false when cancelled or when the envelope is empty from start on. */
bool trackBeats (const TrackingInput& in, double fps, std::vector<double>& beats)
{
    const auto& flux = in.flux;
    const int frames = (int) flux.size();
    double sumSquares = 0.0;
    for (int f = in.start; f < frames; ++f)
        sumSquares += (double) flux[(size_t) f] * flux[(size_t) f];
    const double rms = std::sqrt (sumSquares / (frames - in.start < 2 ? 1 : frames - in.start));
    if (! (rms > 0.0))
        return false;

    std::vector<int> anchors { in.start }, path;
    if (! findBeatPath (in, rms, anchors, path))
        return false;
    if (in.again && analysisParameters().steps.rephaseAfterQuietStretches
        && ! rephaseAfterQuietStretches (in, rms, anchors, path))
        return false;

    beats.clear();
    for (int f : path)
        beats.push_back (detail::onsetTime (flux, f, fps));
    if (analysisParameters().steps.evenBeatsInQuietStretches)
        evenBeatsInQuietStretches (in, fps, path, beats);
    std::sort (beats.begin(), beats.end());
    return true;
}
}

std::optional<AnalysisSamples> analysisSamplesOf (const juce::AudioBuffer<float>& samples, double fs,
                                                  const std::atomic<bool>* cancel)
{
    if (samples.getNumChannels() <= 0 || samples.getNumSamples() <= 0)
        return AnalysisSamples {};

    // As a load makes them, a block at a time, on this thread: a set
    // cancel flag is seen before each block.
    const int channels = samples.getNumChannels(), n = samples.getNumSamples();
    AnalysisSamplesMaker maker (fs, channels, n);
    constexpr int block = 1 << 16;
    std::vector<const float*> from ((size_t) channels);
    for (int done = 0; done < n; done += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            from[(size_t) ch] = samples.getReadPointer (ch, done);
        if (! maker.add (from.data(), std::min (block, n - done), cancel))
            return std::nullopt;
    }
    return maker.finish (0.0, cancel);
}

BeatAnalysis analyseSong (const Song& song, juce::AudioFormatManager& formats, const std::atomic<bool>* cancel)
{
    if (std::abs (song.sampleRate - analysisSampleRate) < 0.5)
        return analyseBeats (song.samples, analysisSampleRate, 4, cancel);

    if (const auto kept = song.analysisSamples.get())
        return analyseBeats (*kept, cancel);

    // That much of the file again, at the analysis rate: the reading every
    // other page makes of it. Where it can no longer be read, the song's
    // own samples, converted: a reading rather than none.
    if (const auto again = loadAnalysisSamples (song.path, formats, song.gainDb, cancel))
        return analyseBeats (*again, cancel);
    if (isCancelled (cancel))
        return {};
    return analyseBeats (song.samples, song.sampleRate, 4, cancel);
}

namespace
{
/** samples: one or two channels at the analysis rate (the analysis reads
    their mean); songStart: findSongStart of the channels at that rate. */
BeatAnalysis analyseAtTheAnalysisRate (const juce::AudioBuffer<float>& samples, double songStart,
                                       const std::atomic<bool>* cancel, const OnsetEnvelopes* made = nullptr)
{
    constexpr double fs = analysisSampleRate;
    BeatAnalysis result;

    result.songStart = songStart;
    if ((double) samples.getNumSamples() < std::trunc (analysisParameters().windows.shortestSongSeconds * fs) || samples.getNumChannels() <= 0)
        return result;

    OnsetEnvelopes computed;
    if (made == nullptr && ! computeOnsetEnvelopes (samples, fs, computed, cancel))
        return result;
    const OnsetEnvelopes& env = made != nullptr ? *made : computed;

    const double fps = env.framesPerSecond;
    const int frames = env.numFrames;
    if (frames <= 0)
        return result;
    const int start = std::clamp ((int) (fps * result.songStart), 0, frames - 1);

    // Tempo of each 12 s window, 3 s apart.
    const int windowLength = (int) (analysisParameters().windows.windowSeconds * fps), windowHop = std::max (1, (int) (analysisParameters().windows.windowHopSeconds * fps));
    std::vector<Window> windows;
    if (frames - start <= windowLength)
        windows.push_back ({ start, frames, (start + frames) / 2 });
    else
        for (int s = start; s + windowLength <= frames; s += windowHop)
            windows.push_back ({ s, s + windowLength, s + windowLength / 2 });

    // The tempo room for the song: each window's reading, then the song's
    // choice among the tempos they share beats with.
    std::vector<TempoWindow> readings;
    for (const auto& w : windows)
        readings.push_back ({ w.first, w.end });
    const auto song = chooseSongTempo (env, readings, cancel);
    if (song.cancelled)
        return result;
    for (size_t i = 0; i < windows.size(); ++i)
    {
        windows[i].estimate = readings[i].estimate;
        windows[i].tempo = readings[i].tempo;
        windows[i].strength = readings[i].strength;
        result.windowStrengths.push_back (readings[i].strength);
    }
    if (song.counted.empty())
        return result;
    const auto& counted = song.counted;
    result.tempo = song.tempo;

    // The trace of the folds, filled in as far as the analysis goes.
    TempoChoice::FoldTrace* folds = nullptr;
    if (auto* traces = TempoChoiceTraces::current())
    {
        folds = &traces->folds.emplace_back();
        folds->songTempo = result.tempo;
        for (size_t i = 0, c = 0; i < windows.size(); ++i)
            folds->windows.push_back ({ windows[i].estimate, windows[i].tempo, windows[i].tempo > 0.0 ? counted[c++] : 0.0 });
    }
    for (const auto& w : windows)
        result.windowTempos.push_back (w.tempo);

    int pairs = 0;
    result.stability = stabilityOfTheWindows (readings, pairs, analysisParameters().windows.pulsingStrength);
    result.strength = median (result.windowStrengths);

    // Only a steady, clear pulse gets a grid. How clear it is counts where
    // the music pulses at all: a march is as clear with a drum-less trio in
    // the middle as without it, but most of the song must pulse.
    std::vector<double> pulsing;
    for (const auto& w : windows)
        if (w.strength >= analysisParameters().windows.pulsingStrength)
            pulsing.push_back (w.strength);
    if (pairs == 0 || result.stability < analysisParameters().windows.minimumStability
        || (double) pulsing.size() < analysisParameters().windows.minimumPulsingShare * (double) windows.size()
        || median (pulsing) < analysisParameters().windows.minimumStrength)
        return result;

    const double tempo = result.tempo;
    for (auto& w : windows)
    {
        if (w.tempo <= 0.0 || w.strength < analysisParameters().windows.pulsingStrength)
        {
            w.bad = true;
        }
        else if (const double same = nearestRelation (w.tempo, tempo, { TempoChoice::Kind::same }, analysisParameters().windows.sameTempoTolerance); same > 0.0)
        {
            w.corrected = same;
        }
        else
        {
            w.bad = true;
            w.corrected = nearestRelation (w.tempo, tempo, { TempoChoice::Kind::related }, analysisParameters().choice.relatedWindowTolerance);
        }
        w.valid = w.corrected > 0.0 && w.strength >= analysisParameters().windows.curveStrength;
    }

    // A tempo curve over the windows, following the valid ones.
    const int numWindows = (int) windows.size();
    std::vector<double> curve ((size_t) numWindows, tempo);
    for (int h = 0; h < numWindows; ++h)
    {
        std::vector<double> near;
        for (int i = std::max (0, h - analysisParameters().windows.curveNeighbours); i <= std::min (numWindows - 1, h + analysisParameters().windows.curveNeighbours); ++i)
            if (windows[(size_t) i].valid)
                near.push_back (windows[(size_t) i].corrected);
        const double local = near.empty() ? tempo : median (near);

        auto& w = windows[(size_t) h];
        if (w.valid)
        {
            curve[(size_t) h] = logDistance (w.corrected, local) < std::log (analysisParameters().windows.curveTolerance) ? w.corrected : local;
            continue;
        }

        w.bad = true;
        int k = h - 1, j = h + 1;
        while (k >= 0 && ! windows[(size_t) k].valid)
            --k;
        while (j < numWindows && ! windows[(size_t) j].valid)
            ++j;
        const bool hasK = k >= 0, hasJ = j < numWindows;
        if (hasK && hasJ)
        {
            const double ck = windows[(size_t) k].corrected, cj = windows[(size_t) j].corrected;
            curve[(size_t) h] = ck + (cj - ck) * (h - k) / (double) (j - k);
        }
        else if (hasK)
            curve[(size_t) h] = windows[(size_t) k].corrected;
        else if (hasJ)
            curve[(size_t) h] = windows[(size_t) j].corrected;
        else
            curve[(size_t) h] = local;
    }

    // Windows that were not valid follow their neighbours' tempos where those
    // agree with the curve after a metric change.
    std::vector<double> snapped ((size_t) numWindows, 0.0);
    for (int h = 0; h < numWindows; ++h)
    {
        const auto& w = windows[(size_t) h];
        if (w.valid || w.tempo <= 0.0)
            continue;
        snapped[(size_t) h] = nearestRelation (w.tempo, curve[(size_t) h],
                                               { TempoChoice::Kind::same, TempoChoice::Kind::octave, TempoChoice::Kind::related },
                                               analysisParameters().windows.snapTolerance);
    }
    auto snappedCurve = curve;
    for (int h = 0; h < numWindows; ++h)
    {
        if (windows[(size_t) h].valid)
            continue;
        std::vector<double> values;
        for (int i = std::max (0, h - analysisParameters().windows.snapNeighbours); i <= std::min (numWindows - 1, h + analysisParameters().windows.snapNeighbours); ++i)
            if (snapped[(size_t) i] > 0.0)
                values.push_back (snapped[(size_t) i]);
        if (values.size() >= analysisParameters().windows.snapAgreeing)
            snappedCurve[(size_t) h] = median (values);
    }
    curve = std::move (snappedCurve);
    if (folds != nullptr)
    {
        folds->gridGate = true;
        for (size_t i = 0; i < windows.size(); ++i)
        {
            auto& row = folds->windows[i];
            row.corrected = windows[i].corrected;
            row.valid = windows[i].valid;
            row.snapped = snapped[i];
            row.curve = curve[i];
        }
    }

    // Period and tightness of every frame, from the nearest windows.
    std::vector<float> period ((size_t) frames), tightness ((size_t) frames);
    {
        int next = 0;
        for (int f = 0; f < frames; ++f)
        {
            while (next < numWindows && windows[(size_t) next].centre < f)
                ++next;
            int nearest = std::min (next, numWindows - 1);
            if (nearest > 0 && std::abs (f - windows[(size_t) nearest - 1].centre) < std::abs (windows[(size_t) nearest].centre - f))
                --nearest;
            tightness[(size_t) f] = (float) (windows[(size_t) nearest].bad ? analysisParameters().tracking.badWindowTightness
                                                                           : analysisParameters().tracking.steadyTightness);

            double t;
            if (f <= windows.front().centre)
                t = curve.front();
            else if (f >= windows.back().centre)
                t = curve.back();
            else
            {
                const int j = next, i = next - 1; // centre[i] < f <= centre[j]
                const double ci = windows[(size_t) i].centre, cj = windows[(size_t) j].centre;
                t = curve[(size_t) i] + (curve[(size_t) j] - curve[(size_t) i]) * (f - ci) / (cj - ci);
            }
            period[(size_t) f] = (float) (fps * 60.0 / t);
        }
    }

    std::vector<double> beats;
    if (! trackBeats ({ env.logFlux, env.linearFlux, period, tightness, start, cancel, &env.logFlux }, fps, beats))
        return result;

    // The tracker follows the strongest onsets, which are not always the
    // beat: the beats are put where they belong, tracked again on another
    // envelope with the same tempo curve where need be. A path tracked
    // again is a fresh one, which nothing holds through a breakdown: it is
    // found again after quiet stretches (see BeatRepair.h).
    const auto retrack = [&] (const std::vector<float>& flux, bool withLog, std::vector<double>& again)
    {
        return trackBeats ({ flux, env.linearFlux, period, tightness, start, cancel,
                             withLog ? &env.logFlux : nullptr, true },
                           fps, again);
    };
    if (! detail::putBeatsOnTheBeat (env, fps, beats, retrack, cancel))
        return result;

    // The stretches that left the grid around them are put back on it
    // before the slips are judged: the slide out of such a stretch is no
    // slip of the music (see BeatRepair.h for the order).
    detail::keepGridThroughStretches (beats, samples, fs);
    detail::keepOnePhaseAcrossSlips (env, fps, beats);
    detail::bringAnOffBeatStartOntoTheBeat (beats);
    detail::alignFirstBeatsWithTheBars (beats, { env.logFlux, env.linearFlux }, fps);

    // Two at least: bar 1 is read from the first two.
    if (beats.size() < std::max<size_t> (analysisParameters().tracking.fewestGridBeats, 2))
        return result;

    BeatGrid grid;
    grid.beats = std::move (beats);
    grid.beatsPerBar = 4;
    grid.detected = true;
    grid.barShift = 0;
    double firstTempo = curve.front();
    for (const auto& w : windows)
    {
        if (w.valid)
        {
            firstTempo = w.corrected;
            break;
        }
    }
    grid.startPeriod = 60.0 / firstTempo;
    grid.updateDerived();

    // Bar 1: at the start of the music, or on the strongest bass onsets.
    const double t0 = grid.beats[0], t1 = grid.beats[1];
    if (std::abs (t0 - result.songStart) < analysisParameters().tracking.barOneNearTheStartShare * (t1 - t0)
                                              + analysisParameters().tracking.barOneNearTheStartSlack)
    {
        grid.barOffset = 0;
    }
    else
    {
        double bestSum = -1.0;
        for (int k = 0; k < 4; ++k)
        {
            double sum = 0.0;
            for (size_t i = (size_t) k; i < grid.beats.size(); i += 4)
                sum += sampleEnvelope (env.lowFlux, (grid.beats[i] - analysisFrameSeconds) * fps);
            if (sum > bestSum)
            {
                bestSum = sum;
                grid.barOffset = k;
            }
        }
    }

    // The tempo sections, cut while what the music says of its pulse is
    // at hand.
    ChipTempo::cutWithPulse (grid, OnsetPulse (env.logFlux, fps));

    result.grid = std::move (grid);
    return result;
}
}

BeatAnalysis analyseBeats (const juce::AudioBuffer<float>& samples, double fs, juce::int32,
                           const std::atomic<bool>* cancel)
{
    if (! (fs > 0.0 && std::isfinite (fs)))
        return {};
    if (std::abs (fs - analysisSampleRate) < 0.5)
        return analyseAtTheAnalysisRate (samples, findSongStart (samples, fs), cancel);
    const auto made = analysisSamplesOf (samples, fs, cancel);
    if (! made.has_value())
        return {};
    return analyseBeats (*made, cancel);
}

BeatAnalysis analyseBeats (const AnalysisSamples& samples, const std::atomic<bool>* cancel)
{
    return analyseAtTheAnalysisRate (samples.mono, samples.songStart, cancel);
}

BeatAnalysis analyseBeats (const AnalysisSamples& samples, const AnalysisParameters& parameters,
                           const std::atomic<bool>* cancel)
{
    const AnalysisParametersScope scope (parameters);
    return analyseAtTheAnalysisRate (samples.mono, samples.songStart, cancel);
}

BeatAnalysis analyseBeatsFromEnvelopes (const juce::AudioBuffer<float>& samples, double songStart,
                                        const OnsetEnvelopes& envelopes, const AnalysisParameters& parameters,
                                        const std::atomic<bool>* cancel)
{
    const AnalysisParametersScope scope (parameters);
    return analyseAtTheAnalysisRate (samples, songStart, cancel, &envelopes);
}
}
