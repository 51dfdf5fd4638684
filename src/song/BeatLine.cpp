#include "song/BeatLine.h"

#include <algorithm>

namespace vn
{
LineFit fitLine (const BeatLineSums& s) noexcept
{
    if (! (s.n > 0.0))
        return {};
    const double sxx = s.xx - s.x * s.x / s.n;
    const double sxy = s.xy - s.x * s.y / s.n;
    const double syy = s.yy - s.y * s.y / s.n;
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    return { slope, (s.y - slope * s.x) / s.n, std::max (0.0, syy - slope * sxy) };
}

BeatLine fitBeatLine (const std::vector<double>& beats, size_t first, size_t end) noexcept
{
    // Indices and times from the run's first beat keep the sums small on a
    // long song, and exact enough.
    BeatLineSums sums;
    for (size_t i = first; i < end; ++i)
        sums.add ((double) (i - first), beats[i] - beats[first]);
    const auto fit = fitLine (sums);
    return { beats[first] + fit.intercept - fit.slope * (double) first, fit.slope, fit.residual };
}
}
