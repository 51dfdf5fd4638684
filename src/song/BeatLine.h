#pragma once

#include <cstddef>
#include <vector>

/*  The least-squares straight line through a run of beats, beat time
    against beat index: how the tempo sections, the grid carried through a
    stretch and any other reader of a run of beats take its tempo. Plain
    arithmetic on values; any thread.
*/
namespace vn
{
/** Sums over points (x, y) for the straight line through them. A caller
    that needs the line through many runs of one list keeps running sums
    and takes the difference of two (the run between them). */
struct BeatLineSums
{
    double n = 0.0, x = 0.0, xx = 0.0, y = 0.0, xy = 0.0, yy = 0.0;

    void add (double px, double py) noexcept
    {
        n += 1.0;
        x += px;
        xx += px * px;
        y += py;
        xy += px * py;
        yy += py * py;
    }

    BeatLineSums operator- (const BeatLineSums& o) const noexcept
    {
        return { n - o.n, x - o.x, xx - o.xx, y - o.y, xy - o.xy, yy - o.yy };
    }
};

/** The line y = intercept + slope * x that fits the points best, and the
    sum of their squared distances from it. */
struct LineFit
{
    double slope = 0.0, intercept = 0.0, residual = 0.0;
};

/** The line through the points of the sums; slope 0 for fewer than two
    distinct x. */
LineFit fitLine (const BeatLineSums& sums) noexcept;

/** A straight line of beats: beat index i at timeAt (i). */
struct BeatLine
{
    double origin = 0.0;    ///< the line's time at index 0, s
    double period = 0.0;    ///< seconds per beat
    double residual = 0.0;  ///< sum of the beats' squared distances from it, s²

    double timeAt (double index) const noexcept { return origin + period * index; }
};

/** The line through beats [first, end) (at least two), their times
    against their indices. */
BeatLine fitBeatLine (const std::vector<double>& beats, size_t first, size_t end) noexcept;
}
