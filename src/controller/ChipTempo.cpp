#include "controller/ChipTempo.h"

#include <cmath>
#include <optional>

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
                const double x = (double) i, y = beats[i] - t0 - x * period;
                s[i + 1] = { s[i].x + x, s[i].xx + x * x, s[i].y + y, s[i].xy + x * y, s[i].yy + y * y };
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
            const auto& lo = s[a];
            const auto& hi = s[b + 1];
            const double n = (double) (b - a + 1);
            const double x = hi.x - lo.x, y = hi.y - lo.y;
            const double sxx = (hi.xx - lo.xx) - x * x / n;
            const double sxy = (hi.xy - lo.xy) - x * y / n;
            const double syy = (hi.yy - lo.yy) - y * y / n;
            const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
            return { period + slope, std::max (0.0, syy - slope * sxy) };
        }

        struct Sum { double x = 0, xx = 0, y = 0, xy = 0, yy = 0; };
        double t0, period;
        std::vector<Sum> s;
    };

    double bpmOf (double period) noexcept { return period > 0.0 ? 60.0 / period : 0.0; }

    /** Beats a..b as one stretch, at their mean tempo. */
    ChipTempo::Stretch stretchOf (const std::vector<double>& beats, size_t a, size_t b) noexcept
    {
        const double span = beats[b] - beats[a];
        return { (juce::int64) a, (juce::int64) b, span > 0.0 ? 60.0 * (double) (b - a) / span : 0.0 };
    }

    /** Cuts beats a..b where two lines fit them best, when their tempos
        differ enough; then each side again. Stretches come out in order. */
    void cut (const BeatSums& sums, const std::vector<double>& beats, size_t a, size_t b,
              std::vector<ChipTempo::Stretch>& out)
    {
        const size_t least = (size_t) ChipTempo::minimumBeats;
        if (b - a >= 2 * least)
        {
            size_t best = 0;
            double bestResidual = 0.0;
            for (size_t k = a + least; k + least <= b; ++k)
            {
                const double r = sums.fit (a, k).residual + sums.fit (k, b).residual;
                if (best == 0 || r < bestResidual)
                {
                    best = k;
                    bestResidual = r;
                }
            }

            const double change = bpmOf (sums.fit (a, best).period) - bpmOf (sums.fit (best, b).period);
            if (std::abs (change) >= ChipTempo::minimumChange)
            {
                cut (sums, beats, a, best, out);
                cut (sums, beats, best, b, out);
                return;
            }
        }

        // A section at another tempo that ends where it began (a faster
        // chorus) hides from the one cut above, whose sides are mostly the
        // tempo around it: eight bars on either side of each beat find it.
        const size_t near = (size_t) ChipTempo::sectionBeats;
        if (b - a >= 2 * near)
        {
            size_t best = 0;
            double bestChange = 0.0;
            for (size_t k = a + near; k + near <= b; ++k)
            {
                const double change = std::abs (bpmOf (sums.fit (k - near, k).period) - bpmOf (sums.fit (k, k + near).period));
                if (change > bestChange)
                {
                    best = k;
                    bestChange = change;
                }
            }
            if (bestChange >= ChipTempo::sectionChange)
            {
                cut (sums, beats, a, best, out);
                cut (sums, beats, best, b, out);
                return;
            }
        }

        out.push_back (stretchOf (beats, a, b));
    }

    /** The least-squares line through beats a..b (b > a): beat i at
        at + period * (i - a). */
    struct Line
    {
        size_t origin = 0;
        double at = 0.0, period = 0.0;

        double offset (const std::vector<double>& beats, size_t i) const noexcept
        {
            return std::abs (beats[i] - (at + period * ((double) i - (double) origin)));
        }
    };

    Line lineThrough (const std::vector<double>& beats, size_t a, size_t b) noexcept
    {
        const double n = (double) (b - a + 1);
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (size_t i = a; i <= b; ++i)
        {
            const double x = (double) (i - a), y = beats[i] - beats[a];
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return { a, beats[a] + (sy - period * sx) / n, period };
    }

    struct Run
    {
        size_t first = 0, last = 0;
    };

    /** The steady run of beats nearest one end of a..b: the first window of
        `width` intervals, starting at most minimumBeats beats in from that
        end, whose beats all lie within endTolerance of their line; then
        widened by every beat towards that end that stays on the line, and
        also inwards when `widenInwards`. None when no window is steady. */
    std::optional<Run> steadyRunAtEnd (const std::vector<double>& beats, size_t a, size_t b, size_t width,
                                       bool atStart, bool widenInwards)
    {
        const auto onLine = [&] (const Line& line, size_t i) { return line.offset (beats, i) <= ChipTempo::endTolerance; };
        const size_t most = (size_t) ChipTempo::minimumBeats;
        for (size_t step = 0; step <= most && width + step <= b - a; ++step)
        {
            const size_t first = atStart ? a + step : b - step - width, last = first + width;
            const auto line = lineThrough (beats, first, last);
            bool steady = true;
            for (size_t i = first; i <= last && steady; ++i)
                steady = onLine (line, i);
            if (! steady)
                continue;

            Run run { first, last };
            if (atStart || widenInwards)
                while (run.first > a && onLine (line, run.first - 1))
                    --run.first;
            if (! atStart || widenInwards)
                while (run.last < b && onLine (line, run.last + 1))
                    ++run.last;
            return run;
        }
        return std::nullopt;
    }
}

ChipTempo::ChipTempo (std::shared_ptr<const BeatGrid> g)
    : grid (std::move (g))
{
    if (grid == nullptr || ! grid->hasTempo())
        return;

    // The steady beats between a section at another tempo at either end
    // (none when no such section is there): those ends form stretches of
    // their own, and only the steady beats are cut by their tempo.
    const auto& beats = grid->beats;
    const size_t end = beats.size() - 1, least = (size_t) minimumBeats;
    size_t first = 0, last = end;
    const bool cuttable = end >= 2 * least;
    if (cuttable)
    {
        if (const auto run = steadyRunAtEnd (beats, 0, end, least, true, false))
            first = run->first;
        if (const auto run = steadyRunAtEnd (beats, first, end, least, false, false))
            last = run->last;
    }
    else if (end >= 4)
    {
        // Too short for the cuts by tempo: its first steady run, and what
        // lies on either side of it.
        if (const auto run = steadyRunAtEnd (beats, 0, end, end / 2, true, true))
        {
            first = run->first;
            last = run->last;
        }
    }

    if (first > 0)
        stretches.push_back (stretchOf (beats, 0, first));
    if (cuttable)
        cut (BeatSums (beats), beats, first, last, stretches);
    else
        stretches.push_back (stretchOf (beats, first, last));
    if (last < end)
        stretches.push_back (stretchOf (beats, last, end));
}

double ChipTempo::tempoAt (double t) const noexcept
{
    if (stretches.empty())
        return 0.0;

    // The stretch whose beats hold the position; a shared boundary beat
    // belongs to the stretch after it.
    const double position = grid->getBeatPosition (t);
    for (const auto& s : stretches)
        if (position < (double) s.last)
            return s.bpm;
    return stretches.back().bpm;
}

int ChipTempo::wholeTempo (double bpm) noexcept
{
    const double half = std::floor (bpm) + 0.5;
    return (int) std::nearbyint (std::abs (bpm - half) < 1.0e-6 ? half : bpm);
}
}
