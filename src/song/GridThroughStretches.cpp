#include "song/GridThroughStretches.h"
#include "song/AnalysisParameters.h"
#include "song/BeatGrid.h"
#include "song/Biquad.h"

#include "song/BeatLine.h"
#include "song/BeatRepair.h"

#include <algorithm>
#include <cmath>

namespace vn::detail
{
namespace
{
/** A Butterworth section (the bilinear transform's) in double precision,
    whose output the next stage of a cascade reads rounded to float. */
Biquad<double> butterworth (bool highPass, double cutoff, double fs)
{
    Biquad<double> f;
    if (highPass)
        f.setHighPass (fs, cutoff, std::sqrt (0.5));
    else
        f.setLowPass (fs, cutoff, std::sqrt (0.5));
    return f;
}

float stage (Biquad<double>& f, float x)
{
    return (float) f.process (x);
}

/** How hard the drums hit at given times within a span of the song, in
    two bands: the kick's (below 120 Hz) and the snare's and clap's body
    (150 Hz to 2.5 kHz), under the hi-hats, whose energy lies above. A hit
    is the rise of the band's level (RMS over 5 ms blocks) within 20 ms of
    the time over its lowest level in the 40 ms before that. */
class DrumHits
{
public:
    enum Band { kick, snare };

    DrumHits (const juce::AudioBuffer<float>& samples, double fs, double from, double to)
        : rate (fs), block (std::max (1, (int) std::lround (analysisParameters().stretches.hitBlock * fs)))
    {
        const int total = samples.getNumSamples(), channels = samples.getNumChannels();
        const double settle = analysisParameters().stretches.filterSettle;
        first = std::clamp ((int) ((from - settle) * fs), 0, total);
        const int end = std::clamp ((int) ((to + settle) * fs), first, total);
        std::vector<float> mono ((size_t) (end - first), 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = samples.getReadPointer (ch, first);
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] += src[i] / (float) channels;
        }

        // Both bands' cascades in one pass: each stage still sees the whole
        // signal of the stage before it, sample by sample, but the stages'
        // recursions overlap instead of each waiting on its own.
        std::vector<float> low (mono.size()), mid (mono.size());
        auto low1 = butterworth (false, analysisParameters().stretches.kickBandTop, fs), low2 = low1;
        auto mid1 = butterworth (true, analysisParameters().stretches.snareBandFrom, fs), mid2 = mid1;
        auto mid3 = butterworth (false, analysisParameters().stretches.snareBandTo, fs), mid4 = mid3;
        for (size_t i = 0; i < mono.size(); ++i)
        {
            low[i] = stage (low2, stage (low1, mono[i]));
            mid[i] = stage (mid4, stage (mid3, stage (mid2, stage (mid1, mono[i]))));
        }
        levels[kick] = blockLevels (low);
        levels[snare] = blockLevels (mid);
    }

    /** The hit in a band at time t (s, of the song). */
    double at (Band band, double t) const
    {
        const auto& level = levels[band];
        const int centre = (int) std::floor ((t * rate - first) / block), reach = std::max (1, (int) std::lround (analysisParameters().stretches.hitReach * rate / block));
        double peak = 0.0, floor = 1.0e30;
        for (int b = centre - reach; b <= centre + reach; ++b)
            if (b >= 0 && b < (int) level.size())
                peak = std::max (peak, (double) level[(size_t) b]);
        for (int b = centre - analysisParameters().stretches.floorReaches * reach; b < centre - reach; ++b)
            if (b >= 0 && b < (int) level.size())
                floor = std::min (floor, (double) level[(size_t) b]);
        return floor < 1.0e30 ? std::max (0.0, peak - floor) : 0.0;
    }

private:
    std::vector<float> blockLevels (const std::vector<float>& x) const
    {
        std::vector<float> out (x.size() / (size_t) block);
        for (size_t b = 0; b < out.size(); ++b)
        {
            double sum = 0.0;
            for (size_t i = b * (size_t) block; i < (b + 1) * (size_t) block; ++i)
                sum += (double) x[i] * x[i];
            out[b] = (float) std::sqrt (sum / block);
        }
        return out;
    }

    double rate;
    int block, first = 0;
    std::vector<float> levels[2];
};

/** True when the music inside a stretch puts the beat where the path has
    it rather than on the grid around it: in the kick's or the snare's band
    the path's beats that are off the grid sit on hits more than twice as
    strong as those at the grid's beats that the path missed, plus a tenth
    of the hits on the beats around the stretch (so that the noise of an
    empty band decides nothing). Hi-hats, whose energy lies above both
    bands, do not hold the path; any other hit in them does, soft notes as
    well as a kick or a snare: where something clearly sounds, the path
    stays on it. */
bool drumsHoldThePath (const std::vector<double>& beats, size_t a, size_t c, const std::vector<double>& grid,
                       const juce::AudioBuffer<float>& samples, double fs, double period)
{
    const size_t gridBeats = analysisParameters().repair.gridBeats;
    std::vector<double> pathOff, gridMissed;
    const auto near = [&] (const std::vector<double>& among, double t)
    {
        const double reach = analysisParameters().repair.onTheGrid * period;
        const auto it = std::lower_bound (among.begin(), among.end(), t - reach);
        return it != among.end() && *it <= t + reach;
    };
    const std::vector<double> path (beats.begin() + (long) a, beats.begin() + (long) c + 1);
    for (size_t k = a + 1; k < c; ++k)
        if (! near (grid, beats[k]))
            pathOff.push_back (beats[k] - analysisFrameSeconds);
    for (double g : grid)
        if (! near (path, g))
            gridMissed.push_back (g - analysisFrameSeconds);
    if (pathOff.empty())
        return false;

    const size_t from = a + 1 >= gridBeats ? a + 1 - gridBeats : 0, to = std::min (beats.size(), c + gridBeats);
    const double margin = analysisParameters().stretches.beatsMargin;
    const DrumHits hits (samples, fs, beats[from] - margin, beats[to - 1] + margin);
    const auto mean = [&] (DrumHits::Band band, const std::vector<double>& times)
    {
        double sum = 0.0;
        for (double t : times)
            sum += hits.at (band, t);
        return times.empty() ? 0.0 : sum / (double) times.size();
    };
    std::vector<double> around;
    for (size_t k = from; k <= a; ++k)
        around.push_back (beats[k] - analysisFrameSeconds);
    for (size_t k = c; k < to; ++k)
        around.push_back (beats[k] - analysisFrameSeconds);

    for (auto band : { DrumHits::kick, DrumHits::snare })
        if (mean (band, pathOff) > analysisParameters().stretches.drumsHold * mean (band, gridMissed) + analysisParameters().stretches.drumsAround * mean (band, around))
            return true;
    return false;
}
}

/*  Where the kick stops (a breakdown of hats, a clap and a pad) the
    strongest onsets can be the off-beat hats, and the path follows them
    half a beat off until the kick is back. The beats are cut into runs
    that keep one grid; a stretch lies between a run of two bars or more
    and the next such run that keeps the same grid (tempo within 2 %, phase
    within an eighth of a beat carried across either way). Its beats are
    spaced evenly from the last beat of the one run to the first of the
    other, unless they keep that grid already (each within an eighth of a
    beat: a passage played a little behind is the music's own feel) or the
    music inside holds them where they are. A change of tempo or a shift of
    the beat across the stretch leaves no grid that continues both sides,
    and the path as it is. */
void keepGridThroughStretches (std::vector<double>& beats, const juce::AudioBuffer<float>& samples, double fs)
{
    if (! analysisParameters().steps.gridThroughStretches)
        return;
    const size_t gridBeats = analysisParameters().repair.gridBeats;
    const auto runs = steadyRuns (beats);
    std::vector<double> out;
    size_t copied = 0; // beats [0, copied) are settled
    for (size_t k = 0; k < runs.size(); ++k)
    {
        if (runs[k].size() < gridBeats)
            continue;
        const size_t a = runs[k].end - 1;
        const auto before = fitBeatLine (beats, runs[k].end - gridBeats, runs[k].end);

        // The first later run of two bars or more that keeps this grid:
        // the same tempo within 2 %, and each grid carried across the
        // stretch lands within an eighth of a beat of the other's first or
        // last beat. A run at another tempo ends the search: the music
        // changed its tempo there.
        for (size_t j = k + 1; j < runs.size(); ++j)
        {
            const size_t c = runs[j].first;
            if (beats[c] - beats[a] > analysisParameters().stretches.longestStretch * before.period)
                break;
            if (runs[j].size() < gridBeats)
                continue;
            const auto across = gridAcross (beats, runs[k], runs[j]);
            if (across.relation == GridAcross::anotherTempo)
                break;
            if (across.relation != GridAcross::sameGrid)
                continue;
            const double period = across.period;
            const int intervals = across.intervals;

            // Found: the beats between a and c go on the grid from a to c,
            // unless they keep it already or the drums inside hold them.
            std::vector<double> grid;
            spaceEvenly (grid, beats[a], beats[c], intervals);
            bool onGrid = (int) (c - a) == intervals;
            for (size_t i = a + 1; onGrid && i < c; ++i)
                onGrid = onTheGrid ((beats[i] - grid[i - a - 1]) / period);
            if (! onGrid && a + 1 > copied && ! drumsHoldThePath (beats, a, c, grid, samples, fs, period))
            {
                out.insert (out.end(), beats.begin() + (long) copied, beats.begin() + (long) a + 1);
                out.insert (out.end(), grid.begin(), grid.end());
                copied = c;
            }
            k = j - 1;
            break;
        }
    }
    if (copied == 0)
        return;
    out.insert (out.end(), beats.begin() + (long) copied, beats.end());
    beats = std::move (out);
}
}
