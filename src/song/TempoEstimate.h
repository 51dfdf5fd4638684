#pragma once

#include "song/OnsetEnvelopes.h"

#include <vector>

/*  The estimate of a window's tempo from its onset envelopes, before any
    choice among the tempos that share its beats: how often the log envelope
    repeats (its autocorrelation), the coarse search over those repeats
    leaning towards the tempo a player taps, how clearly the window pulses
    at a tempo, and the fine search around a tempo. The choice
    (TempoChoice.h) weighs the coarse reading against its relations between
    the coarse and the fine search. Its constants are the estimate group of
    AnalysisParameters, the preference's the choice group's. Runs on the
    analysis job's thread.
*/
namespace vn
{
/** The preference for a tempo a player taps, 0..1: 1 at preferredBpm,
    falling as a Gaussian over octaves. The one prior: the coarse search
    leans on it, and the choice weighs it. */
double tempoPreference (double bpm);

/** How much less readily a player taps a tempo than its double: the
    double's preference over its own, at least 1 (1 from about 85 BPM up,
    1.16 at 76, 1.27 at 72, 1.65 at 60). The accents that keep a slow beat
    against its double must be this much clearer. */
double lessReadilyThanItsDouble (double bpm);

/** The autocorrelation of the log envelope over frames [a, b) for lags 0
    to twice the beat period of autocorrelationReachBpm (plus 2), acf[0]
    being the energy; false for a window shorter than shortestWindowSeconds
    or without onsets. */
bool windowAutocorrelation (const OnsetEnvelopes& envelopes, int a, int b, std::vector<double>& acf);

/** The coarse reading of a window from its autocorrelation: the tempo of
    the coarse raster whose beat and two beats (twoBeatLagWeight) the
    window repeats at most, times tempoPreference; the slowest on a tie. */
double coarseTempo (const OnsetEnvelopes& envelopes, const std::vector<double>& acf);

/** How clearly the window pulses at `bpm`: its autocorrelation at the
    beat above the mean of the lags from highestBpm's beat on, as a share
    of the energy above that mean; 0 where the mean reaches the energy. */
double pulseStrength (const OnsetEnvelopes& envelopes, const std::vector<double>& acf, double bpm);

/** The fine search: the tempo from fineSearchFrom to fineSearchTo times
    `bpm`, on a raster of fineStepBpm from its start, whose comb over the
    log envelope of frames [a, b) scores most at any whole-frame phase;
    the first on a tie. */
double fineTempo (const OnsetEnvelopes& envelopes, int a, int b, double bpm);
}
