#include "song/ChipTempo.h"
#include "song/AnalysisParameters.h"
#include "song/OnsetEnvelopes.h"

#include "song/BeatLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace vn
{
namespace
{
    /** Running sums of the beats, for the straight line through any run of
        them (beat time against beat index) in constant time. Times are kept
        as their distance from a steady grid through the first and last beat,
        so that the sums stay small and exact enough on a 30-minute song. */
    struct BeatSums
    {
        explicit BeatSums (const std::vector<double>& beats)
            : t0 (beats.front()),
              period ((beats.back() - beats.front()) / (double) (beats.size() - 1))
        {
            const size_t n = beats.size();
            s.resize (n + 1);
            for (size_t i = 0; i < n; ++i)
            {
                s[i + 1] = s[i];
                s[i + 1].add ((double) i, beats[i] - t0 - (double) i * period);
            }
        }

        struct Fit
        {
            double period = 0.0;   ///< seconds per beat of the fitted line
            double residual = 0.0; ///< sum of squared distances from it
        };

        /** The line through beats a..b (inclusive, b > a). */
        Fit fit (size_t a, size_t b) const noexcept
        {
            const auto line = fitLine (s[b + 1] - s[a]);
            return { period + line.slope, line.residual };
        }

        struct Split
        {
            size_t at = 0;         ///< the shared beat; 0 where no split fits
            double residual = 0.0; ///< summed residual of the two lines
        };

        /** Where beats a..b split best into two lines, a..k and k..b, each
            side at least `leftLeast` and `rightLeast` intervals long: the
            split whose two lines leave the least summed residual. */
        Split bestSplit (size_t a, size_t b, size_t leftLeast, size_t rightLeast) const noexcept
        {
            Split best;
            for (size_t k = a + leftLeast; k + rightLeast <= b; ++k)
            {
                const double r = fit (a, k).residual + fit (k, b).residual;
                if (best.at == 0 || r < best.residual)
                    best = { k, r };
            }
            return best;
        }

        double t0, period;
        std::vector<BeatLineSums> s;
    };

    using Stretches = std::vector<ChipTempo::Stretch>;

    double bpmOf (double period) noexcept { return period > 0.0 ? 60.0 / period : 0.0; }

    /** Beats a..b as one stretch, at their mean tempo. */
    ChipTempo::Stretch stretchOf (const std::vector<double>& beats, size_t a, size_t b) noexcept
    {
        const double span = beats[b] - beats[a];
        return { (juce::int64) a, (juce::int64) b, span > 0.0 ? 60.0 * (double) (b - a) / span : 0.0 };
    }

    /** How far beat i lies from a line. */
    double offsetFrom (const BeatLine& line, const std::vector<double>& beats, size_t i) noexcept
    {
        return std::abs (beats[i] - line.timeAt ((double) i));
    }

    struct Run
    {
        size_t first = 0, last = 0;
    };

    /** How the steady run at an end is found. */
    struct EndRule
    {
        double tolerance = analysisParameters().chip.endTolerance;   ///< s from the line
        size_t furthestIn = (size_t) analysisParameters().chip.endRunReach;   ///< how far in from the end the steady window may start
        /** A single beat off the line with the next one on it again counts
            as one of the run (a beat played late), so only two beats in a
            row off the line end it. */
        bool passSingleBeats = false;
    };

    /** The steady run of beats nearest one end of a..b: the first window of
        `width` intervals, starting at most rule.furthestIn beats in from
        that end, whose beats all lie within rule.tolerance of their line;
        then widened by every beat towards that end that stays on the line,
        and also inwards when `widenInwards`. None when no window is steady. */
    std::optional<Run> steadyRunAtEnd (const std::vector<double>& beats, size_t a, size_t b, size_t width,
                                       bool atStart, bool widenInwards, const EndRule& rule)
    {
        for (size_t step = 0; step <= rule.furthestIn && width + step <= b - a; ++step)
        {
            const size_t first = atStart ? a + step : b - step - width, last = first + width;
            const auto line = fitBeatLine (beats, first, last + 1);
            const auto onLine = [&] (size_t i) { return offsetFrom (line, beats, i) <= rule.tolerance; };
            bool steady = true;
            for (size_t i = first; i <= last && steady; ++i)
                steady = onLine (i);
            if (! steady)
                continue;

            // The next beat outwards belongs to the run when it is on the
            // line, or (when single beats pass) when it is the last one
            // there or the one after it is on the line again.
            const auto takes = [&] (size_t next, bool hasAfter, size_t after)
            {
                return onLine (next) || (rule.passSingleBeats && (! hasAfter || onLine (after)));
            };
            Run run { first, last };
            if (atStart || widenInwards)
                while (run.first > a && takes (run.first - 1, run.first - 1 > a, run.first - 2))
                    --run.first;
            if (! atStart || widenInwards)
                while (run.last < b && takes (run.last + 1, run.last + 1 < b, run.last + 2))
                    ++run.last;
            return run;
        }
        return std::nullopt;
    }

    /** Cuts the grid into its end sections (when the music there leaves the
        steady line) and what lies between them, which `cutMiddle` cuts by
        tempo when it is long enough for that. `ends` tells whether the first
        and the last stretch are such end sections. */
    template <typename CutMiddle>
    Stretches cutAtEnds (const std::vector<double>& beats, size_t least, size_t width, const EndRule& rule,
                         CutMiddle&& cutMiddle, std::pair<bool, bool>* ends = nullptr)
    {
        const size_t end = beats.size() - 1;
        size_t first = 0, last = end;
        const bool cuttable = end >= 2 * least;
        if (cuttable)
        {
            if (const auto run = steadyRunAtEnd (beats, 0, end, width, true, false, rule))
                first = run->first;
            if (const auto run = steadyRunAtEnd (beats, first, end, width, false, false, rule))
                last = run->last;
        }
        else if (end >= (size_t) analysisParameters().chip.shortestCut)
        {
            // Too short for the cuts by tempo: its first steady run, and what
            // lies on either side of it.
            if (const auto run = steadyRunAtEnd (beats, 0, end, end / 2, true, true, rule))
            {
                first = run->first;
                last = run->last;
            }
        }

        Stretches out;
        if (first > 0)
            out.push_back (stretchOf (beats, 0, first));
        if (cuttable)
            cutMiddle (first, last, out);
        else
            out.push_back (stretchOf (beats, first, last));
        if (last < end)
            out.push_back (stretchOf (beats, last, end));
        if (ends != nullptr)
            *ends = { first > 0, last < end };
        return out;
    }

    //==========================================================================
    /** How far single beats scatter around the music (s): from the second
        differences of the beat times, which a steady tempo, a slow drift and
        all but one beat of a step of tempo leave at 0, and which beats moved
        by N(0, s) spread by N(0, s * sqrt 6). Their median keeps the few
        beats at a change of tempo out of it. */
    double scatterOfBeats (const std::vector<double>& beats)
    {
        if (beats.size() < 3)
            return 0.0;
        std::vector<double> d;
        d.reserve (beats.size() - 2);
        for (size_t i = 1; i + 1 < beats.size(); ++i)
            d.push_back (std::abs (beats[i + 1] - 2.0 * beats[i] + beats[i - 1]));
        const auto middle = d.begin() + (std::ptrdiff_t) (d.size() / 2);
        std::nth_element (d.begin(), middle, d.end());
        return 1.4826 * *middle / std::sqrt (6.0);
    }

    /** A stretch whose beat period changes steadily: beat i at
        at + period * u + bend * u * u, u = i - middle. */
    struct Curve
    {
        double middle = 0.0, period = 0.0, bend = 0.0;
        double residual = 0.0;   ///< sum of squared distances from it

        double periodAt (double i) const noexcept { return period + 2.0 * bend * (i - middle); }
    };

    Curve curveThrough (const std::vector<double>& beats, size_t a, size_t b)
    {
        // Beat times less the steady grid through the ends, against an index
        // centred on the stretch, keep the sums small; the odd powers of u
        // then sum to 0 and the fit splits into the slope and the rest.
        Curve c;
        c.middle = 0.5 * (double) (a + b);
        const double base = (beats[b] - beats[a]) / (double) (b - a);
        const auto yOf = [&] (size_t i) { return beats[i] - beats[a] - base * (double) (i - a); };
        double n = 0, uu = 0, u4 = 0, y = 0, uy = 0, uuy = 0;
        for (size_t i = a; i <= b; ++i)
        {
            const double u = (double) i - c.middle, v = yOf (i);
            n += 1.0;
            uu += u * u;
            u4 += u * u * u * u;
            y += v;
            uy += u * v;
            uuy += u * u * v;
        }
        const double slope = uu > 0.0 ? uy / uu : 0.0;
        const double det = n * u4 - uu * uu;
        const double bend = det > 0.0 ? (n * uuy - uu * y) / det : 0.0;
        const double at = (y - bend * uu) / n;
        for (size_t i = a; i <= b; ++i)
        {
            const double u = (double) i - c.middle, r = yOf (i) - (at + slope * u + bend * u * u);
            c.residual += r * r;
        }
        c.period = base + slope;
        c.bend = bend;
        return c;
    }

    /** Sums the squared relative differences between the tempo of each two
        bars of beats a..b and the tempo `periodAt` gives there. */
    template <typename PeriodAt>
    void addScatter (const std::vector<double>& beats, size_t a, size_t b, PeriodAt&& periodAt, double& squares,
                     int& count)
    {
        const size_t w = (size_t) analysisParameters().chip.scatterBeats;
        for (size_t j = a; j + w <= b; j += w)
        {
            const double local = (beats[j + w] - beats[j]) / (double) w;
            const double d = local / periodAt (0.5 * (double) (2 * j + w)) - 1.0;
            squares += d * d;
            ++count;
        }
    }

    double relativeChange (double p, double q) noexcept { return std::abs (p - q) / (0.5 * (p + q)); }

    /** The beat period of a stretch at beat position i. */
    double periodOf (const ChipTempo::Stretch& s, double i) noexcept
    {
        return s.periodSlope != 0.0 ? s.period + s.periodSlope * (i - 0.5 * (double) (s.first + s.last)) : 60.0 / s.bpm;
    }

    /** Whether the end section `end` is at a tempo of its own beside the
        stretch `next` to it: its mean tempo differs from that stretch's by
        more than minimumSectionChange, than scatterFactor times the spread
        of that stretch's two-bar tempos (a band that pushes and drags moves
        its beats tens of milliseconds off a line without changing its
        tempo), and than endScatterFactor times what the scatter of single
        beats does to the mean of a few beats. */
    bool endSectionDiffers (const std::vector<double>& beats, const ChipTempo::Stretch& end,
                            const ChipTempo::Stretch& next, double beatScatter)
    {
        const size_t a = (size_t) end.first, b = (size_t) end.last;
        const double boundary = (double) (end.first == next.last ? a : b);
        const double period = periodOf (next, boundary), intervals = (double) (b - a);
        double squares = 0.0;
        int count = 0;
        addScatter (beats, (size_t) next.first, (size_t) next.last, [&next] (double i) { return periodOf (next, i); },
                    squares, count);
        const double spread = count > 0 ? std::sqrt (squares / count) : 0.0;
        const double byBeats = std::sqrt (2.0) * beatScatter / (intervals * period);
        return relativeChange ((beats[b] - beats[a]) / intervals, period)
               > std::max ({ analysisParameters().chip.minimumSectionChange, analysisParameters().chip.scatterFactor * spread,
                             analysisParameters().chip.endScatterFactor * byBeats });
    }

    class ScatterCuts
    {
    public:
        ScatterCuts (const std::vector<double>& b, size_t songFirst, size_t songLast)
            : beats (b), sums (b), first (songFirst), last (songLast) {}

        void cut (size_t a, size_t b, Stretches& out) const
        {
            // The best place for a step, when both sides are long enough.
            const size_t inner = (size_t) analysisParameters().chip.minimumBeats, outer = (size_t) analysisParameters().chip.minimumBeatsAtEnds;
            const size_t leftLeast = a == first ? outer : inner, rightLeast = b == last ? outer : inner;
            size_t best = sums.bestSplit (a, b, leftLeast, rightLeast).at;
            const bool step = best > 0 && changes (a, best, b, false);

            // A tempo that moves steadily across a long stretch reads along
            // its curve, when that fits the beats better than any step
            // between two runs of two bars or more.
            if (b - a >= 2 * inner)
            {
                const auto curve = curveThrough (beats, a, b);
                if (moves (curve, a, b) && curve.residual <= bestStep (a, b, (size_t) analysisParameters().chip.scatterBeats))
                {
                    auto s = stretchOf (beats, a, b);
                    s.period = curve.periodAt (curve.middle);
                    s.periodSlope = 2.0 * curve.bend;
                    out.push_back (s);
                    return;
                }
            }
            if (step)
            {
                cut (a, best, out);
                cut (best, b, out);
                return;
            }

            // A section at another tempo that ends where it began (a faster
            // chorus) hides from the one step above, whose sides are mostly
            // the tempo around it: eight bars on either side of each beat
            // find it.
            best = 0;
            double bestChange = 0.0;
            for (size_t k = a + inner; k + inner <= b; ++k)
            {
                const double change = relativeChange (sums.fit (k - inner, k).period, sums.fit (k, k + inner).period);
                if (change > bestChange)
                {
                    best = k;
                    bestChange = change;
                }
            }
            if (best > 0 && changes (best - inner, best, best + inner, true))
            {
                cut (a, best, out);
                cut (best, b, out);
                return;
            }

            out.push_back (stretchOf (beats, a, b));
        }

    private:
        /** The least summed residual of two lines through beats a..k and
            k..b, each side at least `least` intervals. */
        double bestStep (size_t a, size_t b, size_t least) const noexcept
        {
            const auto split = sums.bestSplit (a, b, least, least);
            return split.at == 0 ? sums.fit (a, b).residual : split.residual;
        }

        /** Whether beats a..k and k..b are at tempos further apart than the
            scatter of their two-bar tempos around their lines explains. */
        bool changes (size_t a, size_t k, size_t b, bool scanned) const
        {
            const double left = sums.fit (a, k).period, right = sums.fit (k, b).period;
            double squares = 0.0;
            int count = 0;
            addScatter (beats, a, k, [left] (double) { return left; }, squares, count);
            addScatter (beats, k, b, [right] (double) { return right; }, squares, count);
            const double spread = count > 0 ? std::sqrt (squares / count) : 0.0;
            const bool long_ = k - a >= (size_t) analysisParameters().chip.minimumBeats && b - k >= (size_t) analysisParameters().chip.minimumBeats;
            return relativeChange (left, right) > std::max (long_ && ! scanned ? analysisParameters().chip.minimumChange : analysisParameters().chip.minimumSectionChange,
                                                            analysisParameters().chip.scatterFactor * spread);
        }

        /** Whether the tempo along the curve moves across a..b by more than
            minimumRamp and than the two-bar tempos' scatter around it. */
        bool moves (const Curve& curve, size_t a, size_t b) const
        {
            const double change = relativeChange (curve.periodAt ((double) a), curve.periodAt ((double) b));
            if (change <= analysisParameters().chip.minimumRamp)
                return false;
            double squares = 0.0;
            int count = 0;
            addScatter (beats, a, b, [&curve] (double i) { return curve.periodAt (i); }, squares, count);
            const double spread = count > 0 ? std::sqrt (squares / count) : 0.0;
            return change > analysisParameters().chip.scatterFactor * spread;
        }

        const std::vector<double>& beats;
        const BeatSums sums;
        const size_t first, last;
    };

    Stretches cutByScatter (const std::vector<double>& beats)
    {
        const size_t end = beats.size() - 1;
        const double scatter = scatterOfBeats (beats);
        EndRule rule;
        rule.tolerance = std::max (analysisParameters().chip.endTolerance, analysisParameters().chip.endScatterFactor * scatter);
        rule.passSingleBeats = true;
        const size_t least = (size_t) analysisParameters().chip.minimumBeatsAtEnds;
        // The steady line at an end is fitted over eight bars where there are
        // that many, so that a scattered beat moves it little.
        const size_t width = std::min ((size_t) analysisParameters().chip.minimumBeats, end / 2);
        std::pair<bool, bool> ends;
        auto out = cutAtEnds (beats, least, width, rule, [&] (size_t first, size_t last, Stretches& middle)
                              { ScatterCuts (beats, first, last).cut (first, last, middle); }, &ends);

        // An end section that left the line only as far as the beats wander
        // anyway goes back into the stretch beside it.
        const auto joined = [&] (const ChipTempo::Stretch& s, size_t first, size_t last)
        {
            auto j = s;
            j.first = (juce::int64) first;
            j.last = (juce::int64) last;
            j.bpm = stretchOf (beats, first, last).bpm;
            return j;
        };
        if (ends.first && out.size() >= 2 && ! endSectionDiffers (beats, out[0], out[1], scatter))
        {
            out[1] = joined (out[1], 0, (size_t) out[1].last);
            out.erase (out.begin());
        }
        if (ends.second && out.size() >= 2 && ! endSectionDiffers (beats, out.back(), out[out.size() - 2], scatter))
        {
            out[out.size() - 2] = joined (out[out.size() - 2], (size_t) out[out.size() - 2].first, end);
            out.pop_back();
        }
        return out;
    }

    //==========================================================================
    /** How clearly the music over a stretch repeats at a beat period, in
        windows of pulseBeats beats: at `period` when it is above 0, else at
        the stretch's own. A steady stretch takes the windows' mean, weighed
        by their beats. A stretch whose tempo moves claims another tempo in
        every window, so it takes the weakest: beats that speed up over
        pads after a groove do not make the groove speed up. */
    double repeatOver (const std::vector<double>& beats, const ChipTempo::Stretch& s, const OnsetPulse& pulse,
                       double period = 0.0)
    {
        const size_t w = (size_t) analysisParameters().chip.pulseBeats, last = (size_t) s.last;
        const bool weakest = period <= 0.0 && s.periodSlope != 0.0;
        double sum = 0.0, weight = 0.0, least = 1.0;
        for (size_t a = (size_t) s.first; a < last;)
        {
            // The last window takes what is left, or joins the one before
            // when that would be short.
            size_t b = std::min (a + w, last);
            if ((double) (last - b) < analysisParameters().chip.shortestPulseWindow * (double) w)
                b = last;
            const double p = period > 0.0 ? period : periodOf (s, 0.5 * (double) (a + b));
            const double r = pulse.repeatAt (beats[a], beats[b], p);
            sum += (double) (b - a) * r;
            weight += (double) (b - a);
            least = std::min (least, r);
            a = b;
        }
        if (weight <= 0.0)
            return 0.0;
        return weakest ? least : sum / weight;
    }

    /** How the music sounds on the beats of a section `end` at the song's
        start or end (its shared beat left out), where the steady beats of
        the stretch `next` beside it, continued over it, would lie, and on
        as many of those steady beats, nearest first: each the sum of the
        strongest onsets near them, with the count of beats summed. */
    struct EndOnsets
    {
        double onItsBeats = 0.0, onTheLine = 0.0, onTheSteadyBeats = 0.0;
        size_t count = 0, steady = 0;

        /** On average under onsetFloor of what the steady beats sound on:
            beats over silence, a ring-out, soft chords. */
        bool onNothing() const noexcept
        {
            return onItsBeats / (double) count < analysisParameters().chip.onsetFloor * onTheSteadyBeats / (double) std::max (steady, (size_t) 1);
        }
    };

    EndOnsets endOnsets (const std::vector<double>& beats, const ChipTempo::Stretch& end, const ChipTempo::Stretch& next,
                         const OnsetPulse& pulse)
    {
        const bool atStart = end.last == next.first;
        const auto nextFirst = (size_t) next.first, nextLast = (size_t) next.last;
        const size_t span = std::min (nextLast - nextFirst, (size_t) analysisParameters().chip.minimumBeats);
        const auto line = atStart ? fitBeatLine (beats, nextFirst, nextFirst + span + 1)
                                  : fitBeatLine (beats, nextLast - span, nextLast + 1);
        const double reach = analysisParameters().chip.onsetReach;

        EndOnsets o;
        o.count = (size_t) (end.last - end.first);
        for (size_t k = 1; k <= o.count; ++k)
        {
            const size_t i = atStart ? (size_t) end.last - k : (size_t) end.first + k;
            o.onItsBeats += pulse.onsetAt (beats[i], reach);
            o.onTheLine += pulse.onsetAt (line.timeAt ((double) i), reach);
        }
        for (size_t k = 1; k <= o.count && k <= nextLast - nextFirst; ++k, ++o.steady)
            o.onTheSteadyBeats += pulse.onsetAt (beats[atStart ? nextFirst + k : nextLast - k], reach);
        return o;
    }

    /** Whether the music sounds on the beats of the short section `end` at
        the song's start or end rather than where the steady beats of the
        stretch `next` beside it, continued over it, would lie: see
        onsetFloor and onsetMargin. */
    bool soundsOnItsBeats (const std::vector<double>& beats, const ChipTempo::Stretch& end,
                           const ChipTempo::Stretch& next, const OnsetPulse& pulse)
    {
        const auto o = endOnsets (beats, end, next, pulse);
        return ! o.onNothing() && o.onItsBeats > (1.0 + analysisParameters().chip.onsetMargin) * o.onTheLine;
    }

    /** Gives each stretch at another tempo than its neighbours, over which
        the music carries no pulse of that tempo, the number around it: a
        stretch of pulseBeats or more keeps its own tempo only where the
        music repeats at its beat period by pulseFloor or more and not by
        pulseMargin less than at a neighbour's. Such a stretch takes the
        tempo of the neighbour whose period the music repeats at clearly
        better, else of the stretch before it (the number the player saw
        coming in), else of the one after; a neighbour without a pulse of
        its own passes on what it took. A stretch at the song's start or
        end too short for its repeat to be judged keeps its own tempo only
        where the music sounds on its beats (soundsOnItsBeats), else takes
        the one beside it. Steady stretches of their own that only such
        stretches kept apart take one tempo when theirs lie within
        minimumChange. Stretches that take one tempo join into one. With
        no stretch that has a pulse of its own (music without any), the cut
        stays as the beats made it, but for a stretch at the song's start
        or end whose beats sound on nothing (silence, a ring-out), which
        takes the tempo beside it. */
    Stretches heedPulse (const std::vector<double>& beats, Stretches cut, const OnsetPulse& pulse)
    {
        const size_t n = cut.size();
        if (n < 2)
            return cut;

        // Own: whether a stretch plays at its own tempo; towards: which
        // neighbour's tempo the music over it plays instead (-1 before, +1
        // after, 0 neither).
        std::vector<bool> own (n, true);
        std::vector<int> towards (n, 0);
        bool anyOwn = false;
        for (size_t i = 0; i < n; ++i)
        {
            const auto& s = cut[i];
            if (s.last - s.first >= analysisParameters().chip.pulseBeats)
            {
                const double mine = repeatOver (beats, s, pulse);
                double best = mine + analysisParameters().chip.pulseMargin;
                if (i > 0)
                    if (const double r = repeatOver (beats, s, pulse, periodOf (cut[i - 1], (double) cut[i - 1].last)); r > best)
                    {
                        best = r;
                        towards[i] = -1;
                    }
                if (i + 1 < n)
                    if (const double r = repeatOver (beats, s, pulse, periodOf (cut[i + 1], (double) cut[i + 1].first)); r > best)
                    {
                        best = r;
                        towards[i] = 1;
                    }
                own[i] = mine >= analysisParameters().chip.pulseFloor && towards[i] == 0;
            }
            else if (i == 0 || i + 1 == n)
            {
                // Too short at an end for its repeat to say much.
                const size_t beside = i == 0 ? 1 : n - 2;
                own[i] = soundsOnItsBeats (beats, s, cut[beside], pulse);
                towards[i] = own[i] ? 0 : (i == 0 ? 1 : -1);
            }
            anyOwn = anyOwn || own[i];
        }
        if (! anyOwn)
        {
            // Music without a pulse of the beats' tempo anywhere (pads,
            // legato woodwinds, beats read at twice the tempo): the cut
            // stays as the beats made it, but for beats at the song's
            // start or end that sound on nothing (silence, a ring-out),
            // which read the number beside them.
            std::fill (own.begin(), own.end(), true);
            std::fill (towards.begin(), towards.end(), 0);
            for (const size_t i : { (size_t) 0, n - 1 })
                if (endOnsets (beats, cut[i], cut[i == 0 ? 1 : n - 2], pulse).onNothing())
                {
                    own[i] = false;
                    towards[i] = i == 0 ? 1 : -1;
                    anyOwn = true;
                }
            if (! anyOwn || std::count (own.begin(), own.end(), true) == 0)
                return cut;
        }

        // The stretch whose tempo each one takes.
        std::vector<size_t> source (n);
        const auto nearestOwn = [&] (size_t i, int step) -> std::optional<size_t>
        {
            for (auto j = (std::ptrdiff_t) i + step; j >= 0 && j < (std::ptrdiff_t) n; j += step)
                if (own[(size_t) j])
                    return (size_t) j;
            return std::nullopt;
        };
        for (size_t i = 0; i < n; ++i)
        {
            if (own[i])
                source[i] = i;
            else if (const auto j = towards[i] != 0 ? nearestOwn (i, towards[i]) : std::nullopt)
                source[i] = *j;
            else if (const auto before = nearestOwn (i, -1))
                source[i] = *before;
            else
                source[i] = *nearestOwn (i, 1);
        }

        // Steady stretches of their own that only stretches without one
        // kept apart, at tempos closer than a change inside the song needs
        // (minimumChange), play one tempo: the beats between them followed
        // something else. They take one tempo together, the mean of all
        // their beats. group: the first stretch of each one's group.
        std::vector<size_t> group (n);
        std::vector<double> groupBeats (n, 0.0), groupSeconds (n, 0.0);
        std::optional<size_t> lastOwn;
        for (size_t i = 0; i < n; ++i)
        {
            group[i] = i;
            if (! own[i])
                continue;
            if (lastOwn && *lastOwn + 1 < i && cut[*lastOwn].periodSlope == 0.0 && cut[i].periodSlope == 0.0)
            {
                const size_t g = group[*lastOwn];
                if (relativeChange (groupSeconds[g] / groupBeats[g], 60.0 / cut[i].bpm) <= analysisParameters().chip.minimumChange)
                    group[i] = g;
            }
            groupBeats[group[i]] += (double) (cut[i].last - cut[i].first);
            groupSeconds[group[i]] += beats[(size_t) cut[i].last] - beats[(size_t) cut[i].first];
            lastOwn = i;
        }
        const auto groupOf = [&] (size_t i) { return group[source[i]]; };

        Stretches out;
        for (size_t i = 0; i < n; ++i)
        {
            auto s = cut[i];
            const size_t g = groupOf (i);
            if (groupBeats[g] > (double) (cut[g].last - cut[g].first))
            {
                s.bpm = 60.0 * groupBeats[g] / groupSeconds[g];
                s.period = s.periodSlope = 0.0;
            }
            else if (source[i] != i)
            {
                // The tempo of the source where it meets this stretch.
                const auto& from = cut[source[i]];
                s.bpm = bpmOf (periodOf (from, (double) (source[i] < i ? from.last : from.first)));
                s.period = s.periodSlope = 0.0;
            }
            if (! out.empty() && out.back().periodSlope == 0.0 && s.periodSlope == 0.0
                && (source[i] == source[i - 1] || groupOf (i) == groupOf (i - 1) || out.back().bpm == s.bpm))
            {
                // One tempo: one stretch, at the tempo of the one that has it.
                out.back().last = s.last;
                if (own[i] && ! own[i - 1])
                    out.back().bpm = s.bpm;
                continue;
            }
            out.push_back (s);
        }
        return out;
    }
}

double OnsetPulse::repeatAt (double from, double to, double period) const noexcept
{
    const double lag = period * fps;
    const auto frame = [this] (double t) { return (t - analysisFrameSeconds) * fps; };
    const int a = std::max (0, (int) std::ceil (frame (from)));
    const int end = std::min ((int) envelope.size(), (int) std::floor (frame (to)) + 1);
    if (! (lag > 0.0) || end - a < 2.0 * lag)
        return 0.0;
    return selfSimilarity (envelope, a, end, lag, RepeatReach::withinTheStretch);
}

double OnsetPulse::onsetAt (double t, double reach) const noexcept
{
    const double frame = (t - analysisFrameSeconds) * fps, frames = reach * fps;
    const auto a = (long) std::max (0.0, std::ceil (frame - frames));
    const auto b = (long) std::min ((double) envelope.size() - 1.0, std::floor (frame + frames));
    double most = 0.0;
    for (long f = a; f <= b; ++f)
        most = std::max (most, (double) envelope[(size_t) f]);
    return most;
}

ChipTempo::ChipTempo (const std::vector<double>& beats, const OnsetPulse* pulse)
{
    if (beats.size() < 2)
        return;
    stretches = cutByScatter (beats);
    if (pulse != nullptr)
        stretches = heedPulse (beats, std::move (stretches), *pulse);
    beatCount = beats.size();
    firstBeat = beats.front();
    lastBeat = beats.back();
    middleBeat = beats[beats.size() / 2];
}

std::shared_ptr<const ChipTempo> ChipTempo::of (const BeatGrid& grid)
{
    if (! grid.hasTempo())
        return {};
    auto kept = grid.sections.load();
    while (kept == nullptr || ! kept->fits (grid))
    {
        // None yet, or those of the beats this grid was copied from before
        // they changed (halving, doubling): cut these beats once.
        auto fresh = std::make_shared<const ChipTempo> (grid.beats);
        if (grid.sections.replace (kept, fresh))
            return fresh;
    }
    return kept;
}

void ChipTempo::cutWithPulse (BeatGrid& grid, const OnsetPulse& pulse)
{
    if (grid.hasTempo())
        keep (grid, std::make_shared<const ChipTempo> (grid.beats, &pulse));
}

void ChipTempo::keep (BeatGrid& grid, std::shared_ptr<const ChipTempo> sections)
{
    auto kept = grid.sections.load();
    while (! grid.sections.replace (kept, sections))
        ;
}

namespace
{
    // to_chars, unlike printf, ignores the process locale; without a
    // precision it writes the shortest text that reads back as the same
    // double.
    template <typename Number>
    void appendNumber (std::string& text, Number value)
    {
        char piece[64];
        const auto written = std::to_chars (piece, piece + sizeof (piece), value);
        text.append (piece, written.ptr);
    }

    /** Reads the number filling [p, end) exactly; nothing for anything
        else (a sign or point where an index goes, junk, a value beyond the
        type's range). */
    template <typename Number>
    std::optional<Number> numberFilling (const char* p, const char* end)
    {
        Number value {};
        const auto read = std::from_chars (p, end, value);
        if (read.ec != std::errc() || read.ptr != end || p == end)
            return std::nullopt;
        return value;
    }
}

juce::String ChipTempo::storedText (const BeatGrid& grid)
{
    const auto kept = grid.sections.load();
    if (kept == nullptr || kept->stretches.empty() || ! kept->fits (grid))
        return {};

    const double scale = kept->scaleOf (grid);
    std::string text;
    text.reserve (kept->stretches.size() * 48);
    for (const auto& s : kept->stretches)
    {
        if (! text.empty())
            text += ';';
        appendNumber (text, s.first);
        text += ' ';
        appendNumber (text, s.last);
        text += ' ';
        appendNumber (text, s.bpm / scale);
        text += ' ';
        appendNumber (text, s.period * scale);
        text += ' ';
        appendNumber (text, s.periodSlope * scale);
    }
    return juce::String (text);
}

bool ChipTempo::keepStored (BeatGrid& grid, const juce::String& text)
{
    if (! grid.hasTempo())
        return false;

    const auto beatCount = (juce::int64) grid.beats.size();
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    std::vector<Stretch> stretches;
    while (p < end)
    {
        // A stretch can't be shorter than one interval, so there are fewer
        // stretches than beats.
        if ((juce::int64) stretches.size() >= beatCount - 1)
            return false;

        // Five fields apart by single spaces; an empty one reads as none.
        const char* const stretchEnd = std::find (p, end, ';');
        std::pair<const char*, const char*> fields[5];
        int count = 0;
        for (const char* f = p;; f = fields[count - 1].second + 1)
        {
            if (count == 5)
                return false;
            fields[count++] = { f, std::find (f, stretchEnd, ' ') };
            if (fields[count - 1].second == stretchEnd)
                break;
        }
        if (count != 5)
            return false;
        const auto first = numberFilling<juce::int64> (fields[0].first, fields[0].second);
        const auto last = numberFilling<juce::int64> (fields[1].first, fields[1].second);
        const auto bpm = numberFilling<double> (fields[2].first, fields[2].second);
        const auto period = numberFilling<double> (fields[3].first, fields[3].second);
        const auto slope = numberFilling<double> (fields[4].first, fields[4].second);
        if (! (first && last && bpm && period && slope))
            return false;

        const Stretch s { *first, *last, *bpm, *period, *slope };
        const juce::int64 joined = stretches.empty() ? 0 : stretches.back().last;
        const auto finitePositive = [] (double x) { return std::isfinite (x) && x > 0.0; };
        if (s.first != joined || s.last <= s.first || s.last >= beatCount || ! finitePositive (s.bpm)
            || ! std::isfinite (s.period) || s.period < 0.0 || ! std::isfinite (s.periodSlope))
            return false;
        if (s.periodSlope != 0.0
            && ! (finitePositive (periodOf (s, (double) s.first)) && finitePositive (periodOf (s, (double) s.last))))
            return false;
        stretches.push_back (s);

        if (stretchEnd == end)
            break;
        p = stretchEnd + 1;
        if (p == end)   // a separator with no stretch after it
            return false;
    }
    if (stretches.empty() || stretches.back().last != beatCount - 1)
        return false;

    auto sections = std::make_shared<ChipTempo>();
    sections->stretches = std::move (stretches);
    sections->beatCount = grid.beats.size();
    sections->firstBeat = grid.beats.front();
    sections->lastBeat = grid.beats.back();
    sections->middleBeat = grid.beats[grid.beats.size() / 2];
    keep (grid, std::move (sections));
    return true;
}

double ChipTempo::tempoOf (const BeatGrid& grid, double t)
{
    const auto sections = of (grid);
    return sections != nullptr ? sections->tempoAt (grid, t) : 0.0;
}

bool ChipTempo::fits (const BeatGrid& grid) const noexcept
{
    if (grid.beats.size() != beatCount || beatCount < 2)
        return false;
    const double scale = scaleOf (grid);
    const auto near = [scale] (double mine, double theirs)
    { return std::abs (mine * scale - theirs) <= 1.0e-9 * std::max (1.0, std::abs (theirs)); };
    return scale > 0.0 && near (firstBeat, grid.beats.front()) && near (middleBeat, grid.beats[beatCount / 2]);
}

double ChipTempo::scaleOf (const BeatGrid& grid) const noexcept
{
    const double span = lastBeat - firstBeat;
    return grid.beats.size() >= 2 && span > 0.0 ? (grid.beats.back() - grid.beats.front()) / span : 1.0;
}

std::pair<double, double> ChipTempo::rangeOf (const BeatGrid& grid) const noexcept
{
    if (stretches.empty())
        return { 0.0, 0.0 };
    double lo = 1.0e9, hi = 0.0;
    for (const auto& s : stretches)
        for (double i : { (double) s.first, (double) s.last })
        {
            const double bpm = s.periodSlope != 0.0 ? bpmOf (periodOf (s, i)) : s.bpm;
            lo = std::min (lo, bpm);
            hi = std::max (hi, bpm);
        }
    const double scale = scaleOf (grid);
    return { lo / scale, hi / scale };
}

double ChipTempo::tempoAt (const BeatGrid& grid, double t) const noexcept
{
    if (stretches.empty() || ! grid.hasTempo())
        return 0.0;

    // The stretch whose beats hold the position; a shared boundary beat
    // belongs to the stretch after it.
    const double position = grid.getBeatPosition (t);
    const double scale = scaleOf (grid);
    const Stretch* s = &stretches.back();
    for (const auto& candidate : stretches)
        if (position < (double) candidate.last)
        {
            s = &candidate;
            break;
        }
    if (s->periodSlope == 0.0)
        return s->bpm / scale;
    const double at = std::clamp (position, (double) s->first, (double) s->last);
    return bpmOf (s->period + s->periodSlope * (at - 0.5 * (double) (s->first + s->last))) / scale;
}

int ChipTempo::wholeTempo (double bpm) noexcept
{
    const double half = std::floor (bpm) + 0.5;
    return (int) std::nearbyint (std::abs (bpm - half) < 1.0e-6 ? half : bpm);
}
}
