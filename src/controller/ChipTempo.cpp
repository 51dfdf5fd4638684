#include "controller/ChipTempo.h"

#include <cmath>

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

        const double span = beats[b] - beats[a];
        out.push_back ({ (juce::int64) a, (juce::int64) b, span > 0.0 ? 60.0 * (double) (b - a) / span : 0.0 });
    }
}

ChipTempo::ChipTempo (const BeatGrid& grid)
{
    if (! grid.hasTempo())
        return;
    const BeatSums sums (grid.beats);
    cut (sums, grid.beats, 0, grid.beats.size() - 1, stretches);
}

double ChipTempo::tempoAt (const BeatGrid& grid, double t) const noexcept
{
    if (stretches.empty() || ! grid.hasTempo())
        return 0.0;

    // The stretch whose beats hold the position; a shared boundary beat
    // belongs to the stretch after it.
    const double position = grid.getBeatPosition (t);
    for (const auto& s : stretches)
        if (position < (double) s.last)
            return s.bpm;
    return stretches.back().bpm;
}
}
