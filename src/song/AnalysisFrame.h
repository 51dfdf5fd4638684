#pragma once

namespace vn
{
/** One frame of the beat analysis, s. Beats are found on frame boundaries,
    so a beat can lie up to this far from where it sounds; the analysis and
    the read-outs that forgive that offset use this one figure. */
constexpr double analysisFrameSeconds = 0.01;
}
