#include "song/BeatGrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace vn
{
namespace
{
using int64 = juce::int64;

/** Non-negative remainder for a positive divisor. */
int64 floorMod (int64 a, int64 b) noexcept
{
    const int64 r = a % b;
    return r < 0 ? r + b : r;
}

/** A fractional index turned into an integer one. Positions from damaged
    grids or absurd times can be huge or NaN; converting those to int64 would
    be undefined, and no real song has anywhere near 10^15 beats. */
int64 toIndex (double x) noexcept
{
    constexpr double limit = 1.0e15;
    if (! (x == x))
        return 0;
    return (int64) std::clamp (x, -limit, limit);
}

int64 saturatingAdd (int64 a, int64 b) noexcept
{
    int64 r;
    if (__builtin_add_overflow (a, b, &r))
        return b > 0 ? std::numeric_limits<int64>::max() : std::numeric_limits<int64>::min();
    return r;
}

int64 saturatingMul (int64 a, int64 b) noexcept
{
    int64 r;
    if (__builtin_mul_overflow (a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64>::min() : std::numeric_limits<int64>::max();
    return r;
}

int64 barLength (const BeatGrid& g) noexcept
{
    return std::max<int64> (g.beatsPerBar, 1);
}

/** Where beat i lies in its bar, 0-based, without overflowing on any offset. */
int64 beatInBar (const BeatGrid& g, int64 i) noexcept
{
    const int64 b = barLength (g);
    return floorMod (floorMod (i, b) - floorMod (g.barOffset, b), b);
}
}

//==============================================================================
double BeatGrid::getBeatPosition (double t) const noexcept
{
    const size_t n = beats.size();
    if (n < 2 || std::isnan (t))
        return 0.0;

    if (t < beats.front())
        return (t - beats.front()) / periodBefore;

    if (t >= beats.back())
        return (double) (n - 1) + (t - beats.back()) / periodAfter;

    const size_t k = (size_t) (std::upper_bound (beats.begin(), beats.end(), t) - beats.begin());
    return (double) (k - 1) + (t - beats[k - 1]) / (beats[k] - beats[k - 1]);
}

double BeatGrid::getBeatTime (int64 index) const noexcept
{
    const auto n = (int64) beats.size();
    if (n == 0)
        return 0.0;
    if (index < 0)
        return beats.front() + (double) index * periodBefore;
    if (index < n)
        return beats[(size_t) index];
    return beats.back() + (double) (index - n + 1) * periodAfter;
}

double BeatGrid::getTempoAt (double t) const noexcept
{
    if (beats.size() < 2)
        return 0.0;

    const int64 a = toIndex (std::floor (getBeatPosition (t) + 1.0e-9));
    const double c = getBeatTime (a - 4);
    const double e = getBeatTime (a + 4);
    return c < e ? 480.0 / (e - c) : 0.0;
}

bool BeatGrid::isBarStart (int64 index) const noexcept
{
    return beatInBar (*this, index) == 0;
}

int64 BeatGrid::getNextBarStart (double t) const noexcept
{
    const int64 i = toIndex (std::ceil (getBeatPosition (t) - 1.0e-9));
    const int64 b = barLength (*this);
    return i + (b - beatInBar (*this, i)) % b;
}

int64 BeatGrid::getBarNumber (int64 barStartIndex, double songStart) const noexcept
{
    const int64 first = getNextBarStart (songStart - 0.08);
    const int64 b = barLength (*this);

    if (barStartIndex >= first)
        return (barStartIndex - first) / b + 1;

    return 1 - ((first - barStartIndex) + b - 1) / b;
}

double BeatGrid::getReadoutTime (double t) const noexcept
{
    // A hair of rounding on top of the frame: a first beat found on the
    // second frame lies exactly one frame after 0:00.
    constexpr double rounding = 1.0e-9;

    if (! hasTempo() || ! std::isfinite (t))
        return t;

    const double next = getBeatTime (toIndex (std::floor (getBeatPosition (t) + 1.0e-6)) + 1);
    return next > t && next - t <= analysisFrameSeconds + rounding ? next : t;
}

juce::int32 BeatGrid::getShiftInBeats() const noexcept
{
    const int64 b = barLength (*this);
    const int64 r = floorMod (barShift, b);
    return (juce::int32) (r > b / 2 ? r - b : r);
}

juce::String BeatGrid::describeStart (double songStart) const
{
    if (beats.size() < 2)
        return "no tempo yet";

    // Halves go to the even neighbour here (the default rounding mode).
    const int64 nearest = toIndex (std::nearbyint (getBeatPosition (songStart)));
    const int64 c = beatInBar (*this, nearest);

    if (c == 0)
        return "the song starts on the 1";

    return "pick-up: starts on beat " + juce::String (c + 1);
}

juce::String BeatGrid::describeShift() const
{
    const int c = getShiftInBeats();
    if (c == 0)
        return {};

    const int size = std::abs (c);
    return "moved " + juce::String (size) + (size == 1 ? " beat " : " beats ")
         + (c > 0 ? "later" : "earlier");
}

namespace
{
// to_chars, unlike printf, ignores the process locale: a plug-in or a
// library that switches to the user's locale must not turn the points into
// commas.
void appendBeatTime (std::string& text, double seconds)
{
    char piece[400]; // the longest finite double printed with four decimals fits
    const auto written = std::to_chars (piece, piece + sizeof (piece), seconds, std::chars_format::fixed, 4);
    text.append (piece, written.ptr);
}
}

juce::String formatBeatTime (double seconds)
{
    std::string text;
    appendBeatTime (text, seconds);
    return juce::String (text);
}

juce::String BeatGrid::beatTimesToString() const
{
    std::string text;
    text.reserve (beats.size() * 10);
    for (size_t i = 0; i < beats.size(); ++i)
    {
        if (i > 0)
            text += ' ';
        appendBeatTime (text, beats[i]);
    }
    return juce::String (text);
}

//==============================================================================
BeatGrid BeatGrid::fromTempo (double bpm, double phase, double length, juce::int32 beatsPerBarToUse)
{
    BeatGrid grid;
    grid.beatsPerBar = beatsPerBarToUse;

    // A tempo from a damaged document must not make zero-length periods or
    // billions of beats.
    if (std::isnan (bpm))
        bpm = 20.0;
    bpm = std::clamp (bpm, 20.0, 1000.0);

    if (! std::isfinite (phase))
        phase = 0.0;
    phase = std::clamp (phase, -1.0e7, 1.0e7);

    if (! std::isfinite (length) || length < 0.0)
        length = 0.0;

    const double period = 60.0 / bpm;
    const auto d = (int64) std::floor (phase / period);

    for (int64 k = 0; grid.beats.size() < maxBeats; ++k)
    {
        const double t = phase + (double) (k - d) * period;
        if (t > length + period)
            break;
        grid.beats.push_back (t);
    }

    grid.barOffset = d;
    grid.updateDerived();
    return grid;
}

namespace
{
std::shared_ptr<const BeatGrid::HalvedFrom> scaledHalving (const std::shared_ptr<const BeatGrid::HalvedFrom>& from,
                                                           double factor)
{
    if (from == nullptr)
        return {};
    auto scaled = std::make_shared<BeatGrid::HalvedFrom> (*from);
    for (auto& t : scaled->beats)
        t *= factor;
    scaled->earlier = scaledHalving (from->earlier, factor);
    return scaled;
}
}

BeatGrid BeatGrid::scaled (double factor) const
{
    BeatGrid grid (*this);
    if (! (factor > 0.0 && std::isfinite (factor)))
        return grid;

    for (auto& t : grid.beats)
        t *= factor;
    if (grid.startPeriod > 0.0)
        grid.startPeriod *= factor;

    // A speed change between halving and doubling scales what halving left
    // out the same way, so doubling still finds its beats.
    grid.halvedFrom = scaledHalving (halvedFrom, factor);

    grid.updateDerived();
    return grid;
}

BeatGrid BeatGrid::shiftedBy (int64 numBeats) const
{
    BeatGrid grid (*this);
    grid.barOffset = saturatingAdd (barOffset, numBeats);
    grid.barShift = saturatingAdd (barShift, numBeats);
    return grid;
}

BeatGrid BeatGrid::withHalfTempo() const
{
    BeatGrid grid (*this);
    const int64 p = floorMod (barOffset, 2);

    grid.beats.clear();
    for (size_t i = (size_t) p; i < beats.size(); i += 2)
        grid.beats.push_back (beats[i]);

    grid.barOffset = (barOffset - p) / 2;
    grid.barShift = barShift / 2;
    grid.startPeriod = startPeriod * 2.0;
    grid.halvedFrom = std::make_shared<HalvedFrom> (HalvedFrom { beats, p, barShift - 2 * grid.barShift, halvedFrom });
    grid.detected = false;
    grid.updateDerived();
    return grid;
}

BeatGrid BeatGrid::withDoubleTempo() const
{
    // Undoing a halving: the beats it left out come back as they were, as
    // long as the kept ones are still the ones it kept.
    if (halvedFrom != nullptr && isHalvingOf (*halvedFrom))
    {
        BeatGrid grid (*this);
        grid.beats = halvedFrom->beats;
        grid.barOffset = saturatingAdd (saturatingMul (barOffset, 2), halvedFrom->firstKept);
        grid.barShift = saturatingAdd (saturatingMul (barShift, 2), halvedFrom->shiftRemainder);
        grid.startPeriod = startPeriod * 0.5;
        grid.detected = false;
        grid.halvedFrom = halvedFrom->earlier;
        grid.updateDerived();
        return grid;
    }

    // Doubling again and again would grow the list without end.
    if (beats.size() * 2 > maxBeats)
        return *this;

    BeatGrid grid (*this);
    grid.halvedFrom.reset();
    grid.beats.clear();
    grid.beats.reserve (beats.size() * 2);

    for (size_t i = 0; i < beats.size(); ++i)
    {
        grid.beats.push_back (beats[i]);
        if (i + 1 < beats.size())
            grid.beats.push_back (0.5 * (beats[i] + beats[i + 1]));
    }

    grid.barOffset = saturatingMul (barOffset, 2);
    grid.barShift = saturatingMul (barShift, 2);
    grid.startPeriod = startPeriod * 0.5;
    grid.detected = false;
    grid.updateDerived();
    return grid;
}

bool BeatGrid::isHalvingOf (const HalvedFrom& before) const noexcept
{
    const auto first = (size_t) before.firstKept;
    const size_t kept = before.beats.size() > first ? (before.beats.size() - first + 1) / 2 : 0;
    if (kept != beats.size())
        return false;
    for (size_t j = 0; j < kept; ++j)
        if (beats[j] != before.beats[first + 2 * j])
            return false;
    return true;
}

void BeatGrid::updateDerived()
{
    beatsPerBar = std::clamp (beatsPerBar, 2, 12);

    // The queries bisect and divide by beat distances: the list must be
    // finite and strictly ascending whatever a document said.
    beats.erase (std::remove_if (beats.begin(), beats.end(), [] (double t) { return ! std::isfinite (t); }),
                 beats.end());
    if (std::adjacent_find (beats.begin(), beats.end(), std::greater_equal<double>()) != beats.end())
    {
        std::sort (beats.begin(), beats.end());
        beats.erase (std::unique (beats.begin(), beats.end()), beats.end());
    }

    if (! (std::isfinite (startPeriod) && startPeriod > 0.0))
        startPeriod = 0.0;

    const size_t n = beats.size();
    if (n < 2)
    {
        minBpm = maxBpm = 0.0;
        return;
    }

    const size_t c = std::min<size_t> (n - 1, 8);
    periodBefore = startPeriod > 0.0 ? startPeriod : (beats[c] - beats[0]) / (double) c;
    periodAfter = (beats[n - 1] - beats[n - 1 - c]) / (double) c;

    const size_t step = std::max<size_t> (c / 2, 1);
    minBpm = 1.0e9;
    maxBpm = 0.0;
    for (size_t s = 0; s + c < n; s += step)
    {
        const double local = 60.0 * (double) c / (beats[s + c] - beats[s]);
        minBpm = std::min (minBpm, local);
        maxBpm = std::max (maxBpm, local);
    }
}

//==============================================================================
BarPosition getBarPosition (const BeatGrid& grid, double t, double songStart) noexcept
{
    const double p = grid.getBeatPosition (t);
    const int64 f = toIndex (std::floor (p + 1.0e-6));
    const int64 k = beatInBar (grid, f);

    BarPosition result;
    result.bar = grid.getBarNumber (f - k, songStart);
    result.beat = (juce::int32) k + 1;
    const double fraction = p - (double) f;
    result.fraction = fraction > 0.0 ? fraction : 0.0;
    return result;
}

BarPosition getReadoutBarPosition (const BeatGrid& grid, double t, double songStart) noexcept
{
    return getBarPosition (grid, grid.getReadoutTime (t), songStart);
}

PlayStart planPlayStart (const BeatGrid* grid, double s, double songStart, bool forceBarStart,
                         bool countInOn, juce::int32 countInBars, juce::int32 midSong,
                         double preRoll) noexcept
{
    PlayStart plan;
    plan.startTime = plan.countInStartTime = plan.downbeatTime = s;

    if (! countInOn)
        return plan;

    if (grid == nullptr || ! grid->hasTempo())
    {
        plan.countInStartTime = s - (std::isfinite (preRoll) ? std::max (preRoll, 0.0) : 0.0);
        return plan;
    }

    int64 d = 0;
    if (s <= songStart + 0.05 || forceBarStart)
    {
        d = grid->getNextBarStart (s - 0.08);
    }
    else if (midSong == 2)
    {
        return plan;
    }
    else if (midSong == 1)
    {
        d = grid->getNextBarStart (s - 0.08);
        plan.startTime = grid->getBeatTime (d);
    }
    else
    {
        d = toIndex (std::floor (grid->getBeatPosition (s + 0.08) + 1.0e-9));
        d -= beatInBar (*grid, d);
        plan.startTime = grid->getBeatTime (d);
    }

    plan.downbeatIndex = d;
    plan.downbeatTime = grid->getBeatTime (d);
    plan.countInStartTime = grid->getBeatTime (d - std::clamp (countInBars, 1, 4) * barLength (*grid));
    plan.hasCountIn = true;
    return plan;
}

namespace
{
/*  A number at the start of [p, end) as juce::String::getDoubleValue reads
    it (leading white space and a plus sign allowed; no number gives 0), but
    locale-free and without undefined behaviour on huge exponents: a value
    beyond a double's range gives nothing. */
std::optional<double> readLeadingNumber (const char* p, const char* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-' && p[1] != '+')
        ++p;

    double value = 0.0;
    const auto [next, ec] = std::from_chars (p, end, value, std::chars_format::general);
    juce::ignoreUnused (next);

    if (ec == std::errc::invalid_argument)
        return 0.0;
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    return value;
}
}

std::vector<double> parseBeatTimes (const juce::String& text)
{
    // Bytes, bounded by the text's length: a cut multi-byte character at the
    // end must not make the reader step past it.
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    std::vector<double> times;

    while (p < end && times.size() < BeatGrid::maxBeats)
    {
        if (*p == ' ')
        {
            ++p;
            continue;
        }

        const char* pieceEnd = p;
        while (pieceEnd < end && *pieceEnd != ' ')
            ++pieceEnd;

        // A beat time can be neither "nan", "inf" nor beyond a double's range.
        const auto value = readLeadingNumber (p, pieceEnd);
        if (value.has_value() && std::isfinite (*value))
            times.push_back (*value);
        p = pieceEnd;
    }

    return times;
}
}
