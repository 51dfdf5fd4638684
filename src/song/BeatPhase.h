#pragma once

#include "song/OnsetEnvelopes.h"

#include <functional>
#include <vector>

/*  Where the beats of a tracked path belong: on the path, or half a beat or
    a fixed offset from it. The tracker follows the strongest onsets of the
    log envelope, and those are not always the beat: hats on the off-beats,
    a skank, the snares of a groove read at half its tempo, the click at the
    end of a kick sample. One decision, from named features of the three
    envelopes around the path's beats and the places halfway between them,
    says which; every threshold is in the table below, with the music it is
    for. Runs on the analysis job's thread.
*/
namespace vn::detail
{
/** The time of an onset at frame f of an envelope: the frame, moved to the
    top of a parabola through it and its neighbours where f is a peak (by at
    most half a frame), plus the analysis frame's offset. */
double onsetTime (const std::vector<float>& e, int f, double fps);

/* The phase decision's thresholds are the phase group of AnalysisParameters. */

/** What the phase decision reads of the envelopes around a path's beats. */
struct BeatPhaseFeatures
{
    /** Envelopes halfway between the beats over their value at the beats. */
    double linearHalfway = 0.0, logHalfway = 0.0;
    /** The log and linear envelopes peak at the beats above the places
        halfway (the beats are on the loudest onsets of both). */
    bool loudestOnTheBeats = false;
    /** The log envelope alone peaks at the beats above the places halfway. */
    bool logOnTheBeats = false;
    /** The low band halfway over its value at the beats, and whether it
        rises with the attack of the hit halfway or soon after it. */
    double lowHalfway = 0.0;
    bool lowWithTheAttack = false;
    /** Where the log envelope peaks between the beats, in beats from
        halfway (negative: before it), within the band a low path between
        them is taken in (lowPathBeforeHalfway, lowPathAfterHalfway). */
    double strikesBetween = 0.0;
    /** The weaker alternate set of places halfway over the stronger, in
        the low band (1: every place alike; 0: every other place only). */
    double lowEvenness = 0.0;
    /** The low band a quarter of a beat after the beats and a quarter of
        a beat before them, over its value at the beats (at the delay of
        lowDelayFrames either way). */
    double lowAQuarterAfter = 0.0, lowAQuarterBefore = 0.0;
    /** Offset (beats) of the linear envelope's peak around the beats, its
        gain there over the beats, and the low band's near it. */
    double kickOffset = 0.0, kickOffsetLinearGain = 0.0, kickOffsetLowGain = 0.0;
};

BeatPhaseFeatures beatPhaseFeatures (const OnsetEnvelopes& env, const std::vector<double>& beats, double fps);

/** Where the beats belong. */
enum class BeatPlace
{
    onThePath,           ///< where the tracker put them
    onTheLinearEnvelope, ///< tracked again on the linear envelope: the path is on off-beat hats
    onTheLowBand,        ///< tracked again on the low band: the path is on a skank
    halfABeatOver,       ///< half a beat over, on the kicks: the path is on the snares of a half-time reading
    onTheKicks,          ///< tracked again on the linear envelope: the path is at an offset from the kicks
    aQuarterBeatOver,    ///< a quarter of a beat over, on the kicks: the path is on a bossa's anticipations, read at half
};

BeatPlace beatPlaceOf (const BeatPhaseFeatures& f);

/** Tracks the beats again on an envelope (one of env's); withLog: the log
    envelope backs the quiet stretches. False when cancelled or when it
    found none. */
using Retrack = std::function<bool (const std::vector<float>& flux, bool withLog, std::vector<double>& beats)>;

/** Puts the tracked beats (s, ascending) where they belong, all of them
    by one decision. False when cancelled. */
bool putBeatsOnTheBeat (const OnsetEnvelopes& env, double fps, std::vector<double>& beats, const Retrack& retrack,
                        const std::atomic<bool>* cancel);

/** Where the path slid by half a beat in steady music, the beats after
    the slide are judged by a decision of their own (see slipRunBeats) and
    moved back where it says the path left the beat. */
void keepOnePhaseAcrossSlips (const OnsetEnvelopes& env, double fps, std::vector<double>& beats);

/** Moves the beats to the place chosen from the features: a path tracked
    again is taken only where it holds them (the low band's between the
    path's beats; the kicks' on stronger onsets of the linear envelope). False when
    cancelled. */
bool moveBeatsTo (BeatPlace place, const BeatPhaseFeatures& features, const OnsetEnvelopes& env, double fps,
                  std::vector<double>& beats, const Retrack& retrack, const std::atomic<bool>* cancel);
}
