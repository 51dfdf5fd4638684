#include "song/BeatRepair.h"

#include <cmath>

namespace vn::detail
{
double offGrid (double beatsAcross)
{
    return beatsAcross - std::round (beatsAcross);
}

double offGrid (double from, double to, double period)
{
    return offGrid ((to - from) / period);
}

bool onTheGrid (double offset, double tolerance)
{
    return std::abs (offset) < tolerance;
}

bool halfABeatOff (double offset, double tolerance)
{
    return std::abs (std::abs (offset) - 0.5) < tolerance;
}

void spaceEvenly (std::vector<double>& out, double from, double to, int intervals)
{
    for (int k = 1; k < intervals; ++k)
        out.push_back (from + (to - from) * k / intervals);
}
}
