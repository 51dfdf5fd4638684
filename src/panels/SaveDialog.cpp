#include "panels/SaveDialog.h"

#include <cmath>

namespace vn
{
juce::String formatDuration (double seconds)
{
    constexpr double limit = 100.0 * 3600.0;
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    const auto s = (juce::int64) std::round (juce::jmin (seconds, limit));
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}
}
