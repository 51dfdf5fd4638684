#pragma once

#include <cmath>

/*  One second-order filter section, for every filter of the program that
    needs one: the amp's filters (in float, on the audio thread), the
    loudness meter's K-weighting and the beat analysis's drum bands (in
    double).

    Transposed direct form II; coefficients are divided by a0. The designs
    compute in double precision and store the coefficients in the section's
    own precision; designing new coefficients keeps the state. A plain value
    type that never allocates or locks.

    It lives with the song's analysis, the lowest layer that filters sound,
    as a header alone: the amp, above it, uses it without linking the song
    library, and so does the amp's VST3 build, which compiles the amp's
    sources on their own.
*/
namespace vn
{
template <typename Sample>
struct Biquad
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample s1 = 0, s2 = 0;

    Sample process (Sample x) noexcept
    {
        const Sample y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Coefficients already divided by a0. */
    void setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = (Sample) nb0;
        b1 = (Sample) nb1;
        b2 = (Sample) nb2;
        a1 = (Sample) na1;
        a2 = (Sample) na2;
    }

    /** Passes the signal unchanged (state kept). */
    void setUnity() noexcept { setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0); }
    void reset() noexcept { s1 = s2 = 0; }

    //==============================================================================
    // The cookbook designs, for the frequency as given (a caller that must
    // stay clear of Nyquist limits it first). A q of std::sqrt (0.5) gives
    // Butterworth sections.

    void setHighPass (double rate, double freq, double q) noexcept
    {
        const double w = twoPi * freq / rate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        setCoefficients ((1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0,
                         -2.0 * cw / a0, (1.0 - alpha) / a0);
    }

    void setLowPass (double rate, double freq, double q) noexcept
    {
        const double w = twoPi * freq / rate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
        setCoefficients ((1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0,
                         -2.0 * cw / a0, (1.0 - alpha) / a0);
    }

    void setPeak (double rate, double freq, double q, double gainDb) noexcept
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double w = twoPi * freq / rate;
        const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha / A;
        setCoefficients ((1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0,
                         -2.0 * cw / a0, (1.0 - alpha / A) / a0);
    }

    /** Low shelf with slope 1. */
    void setLowShelf (double rate, double freq, double gainDb) noexcept
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double w = twoPi * freq / rate;
        const double cw = std::cos (w), beta = std::sin (w) * std::sqrt (2.0) * std::sqrt (A);
        const double P = A + 1.0, M = A - 1.0;
        const double a0 = P + M * cw + beta;
        setCoefficients (A * (P - M * cw + beta) / a0, 2.0 * A * (M - P * cw) / a0, A * (P - M * cw - beta) / a0,
                         -2.0 * (M + P * cw) / a0, (P + M * cw - beta) / a0);
    }

    /** High shelf with slope 1. */
    void setHighShelf (double rate, double freq, double gainDb) noexcept
    {
        const double A = std::pow (10.0, gainDb / 40.0);
        const double w = twoPi * freq / rate;
        const double cw = std::cos (w), beta = std::sin (w) * std::sqrt (2.0) * std::sqrt (A);
        const double P = A + 1.0, M = A - 1.0;
        const double a0 = P - M * cw + beta;
        setCoefficients (A * (P + M * cw + beta) / a0, -2.0 * A * (M + P * cw) / a0, A * (P + M * cw - beta) / a0,
                         2.0 * (M - P * cw) / a0, (P - M * cw - beta) / a0);
    }

private:
    static constexpr double twoPi = 6.283185307179586476925286766559;
};
}
