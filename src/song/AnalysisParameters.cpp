/*
 * Keeps the parameter set that the analysis on each thread reads, and exposes every parameter of a
 * given set by a dotted name as a number. A thread-local pointer, installed and restored by
 * AnalysisParametersScope, picks the set that analysisParameters() returns; while no scope lives
 * on the thread it returns a default-built set. forEachAnalysisParameter walks the set's fields in
 * a fixed order: envelopes, estimate, choice, windows, tracking, repair, phase, firstBeats,
 * stretches, chip and steps. It hands each field's name to `visit` with a getter and setter that
 * accessTo builds to suit the field's type.
 */
#include "song/AnalysisParameters.h"

#include <type_traits>

namespace vn
{
namespace
{
// Built once from the in-class initialisers and never written, so every thread without a scope
// reads this same object.
const AnalysisParameters defaults;
// Each thread has its own pointer, so a scope on one job thread never changes what another thread
// reads. Null means no scope is living on this thread.
thread_local const AnalysisParameters* current = nullptr;

// Builds accessors for one field, choosing the conversion from the field's type at compile time.
// The lambdas hold a reference to the field, so the access is valid only while the set that holds
// the field lives.
template <typename T>
AnalysisParameterAccess accessTo (T& value)
{
    // get always widens to double, so a bool reads as 0 or 1 and a count reads as its whole value.
    AnalysisParameterAccess access;
    access.get = [&value] { return (double) value; };
    // The bool branch must come before the integral one, because std::is_integral_v<bool> is true;
    // without it a bool would go through the rounding cast.
    if constexpr (std::is_same_v<T, bool>)
        access.set = [&value] (double v) { value = v != 0.0; };
    else if constexpr (std::is_integral_v<T>)
        access.set = [&value] (double v) { value = (T) (v < 0.0 ? 0.0 : v + 0.5); };
    else
        access.set = [&value] (double v) { value = (T) v; };
    // Only bool fields (the repair steps) are steps. int and std::size_t fields are integers, and
    // floating fields are neither.
    access.isStep = std::is_same_v<T, bool>;
    access.isInteger = std::is_integral_v<T> && ! access.isStep;
    return access;
}
}

// Reads the innermost scope's set if one is living on this thread, else the shared defaults. The
// reference is only as long-lived as that scope's set.
const AnalysisParameters& analysisParameters() { return current != nullptr ? *current : defaults; }

// Remembers whichever set was current before (possibly null), so nested scopes stack.
AnalysisParametersScope::AnalysisParametersScope (const AnalysisParameters& parameters) : outer (current)
{
    // Only the address is stored. The caller's set must outlive this scope, and changes made to it
    // while the scope lives are seen by analysisParameters().
    current = &parameters;
}

// Puts back the set that was current when this scope was made. Nested scopes therefore have to end
// innermost first, as locals on one thread do; otherwise an outer set, or null, would come back
// too early.
AnalysisParametersScope::~AnalysisParametersScope() { current = outer; }

// Works on the caller's `p`, not on the current set, so a sweep can change a copy and then install
// it with a scope. `visit` is called once per listed field, in the order below.
void forEachAnalysisParameter (AnalysisParameters& p,
                               const std::function<void (const std::string&, const AnalysisParameterAccess&)>& visit)
{
    // The generic lambda deduces each field's own type, so accessTo<T> picks the bool, integer or
    // floating branch per field. The access it makes is a temporary: `visit` may copy it, but the
    // copy still points into `p`.
    const auto add = [&] (const char* name, auto& value) { visit (name, accessTo (value)); };
    // Each name is the group member and field joined by a dot, written out by hand. A field added
    // to the struct is reachable by name only once a line for it is added here.
    add ("envelopes.highestOnsetHz", p.envelopes.highestOnsetHz);
    add ("envelopes.lowBandTopHz", p.envelopes.lowBandTopHz);
    add ("envelopes.shortestWindowSeconds", p.envelopes.shortestWindowSeconds);
    add ("envelopes.autocorrelationReachBpm", p.envelopes.autocorrelationReachBpm);
    add ("envelopes.logCompression", p.envelopes.logCompression);
    add ("envelopes.onsetClarityFloor", p.envelopes.onsetClarityFloor);
    add ("envelopes.leastOnsetClarity", p.envelopes.leastOnsetClarity);
    add ("envelopes.clarityParts", p.envelopes.clarityParts);
    add ("envelopes.clarityHighFrames", p.envelopes.clarityHighFrames);
    add ("envelopes.whitenSeconds", p.envelopes.whitenSeconds);
    // Floating fields such as these take the value as given, with no range check, so a sweep can
    // set a tempo bound to zero or below.
    add ("estimate.lowestBpm", p.estimate.lowestBpm);
    add ("estimate.highestBpm", p.estimate.highestBpm);
    add ("estimate.coarseStepBpm", p.estimate.coarseStepBpm);
    add ("estimate.twoBeatLagWeight", p.estimate.twoBeatLagWeight);
    add ("estimate.fineSearchFrom", p.estimate.fineSearchFrom);
    add ("estimate.fineSearchTo", p.estimate.fineSearchTo);
    add ("estimate.fineStepBpm", p.estimate.fineStepBpm);
    add ("choice.preferredBpm", p.choice.preferredBpm);
    add ("choice.preferenceOctaves", p.choice.preferenceOctaves);
    add ("choice.emptyOffBeats", p.choice.emptyOffBeats);
    add ("choice.softOffBeats", p.choice.softOffBeats);
    add ("choice.nothingFiner", p.choice.nothingFiner);
    add ("choice.softerOffBeats", p.choice.softerOffBeats);
    add ("choice.nothingAtAllFiner", p.choice.nothingAtAllFiner);
    add ("choice.evenThumb", p.choice.evenThumb);
    add ("choice.movingBass", p.choice.movingBass);
    add ("choice.bassOnEveryBeat", p.choice.bassOnEveryBeat);
    add ("choice.afterBeatWithoutBass", p.choice.afterBeatWithoutBass);
    add ("choice.threeHalvesMargin", p.choice.threeHalvesMargin);
    add ("choice.threeHalvesLowShare", p.choice.threeHalvesLowShare);
    add ("choice.thirdsAccent", p.choice.thirdsAccent);
    add ("choice.thirdsFloor", p.choice.thirdsFloor);
    add ("choice.barRepeatMargin", p.choice.barRepeatMargin);
    add ("choice.halfBarRepeat", p.choice.halfBarRepeat);
    add ("choice.softSixteenths", p.choice.softSixteenths);
    add ("choice.barOfThreeAlone", p.choice.barOfThreeAlone);
    add ("choice.barOfThreeAccent", p.choice.barOfThreeAccent);
    add ("choice.twoBeatRepeatMargin", p.choice.twoBeatRepeatMargin);
    add ("choice.backbeatOverOffBeats", p.choice.backbeatOverOffBeats);
    add ("choice.kickOverBackbeat", p.choice.kickOverBackbeat);
    add ("choice.clearlyFactor", p.choice.clearlyFactor);
    add ("choice.kickOnEveryBeat", p.choice.kickOnEveryBeat);
    add ("choice.kickShiftedABeat", p.choice.kickShiftedABeat);
    add ("choice.anticipationShare", p.choice.anticipationShare);
    add ("choice.backbeatOverKick", p.choice.backbeatOverKick);
    add ("choice.hitReach", p.choice.hitReach);
    add ("choice.pulseOfTheDouble", p.choice.pulseOfTheDouble);
    add ("choice.alternatingBass", p.choice.alternatingBass);
    add ("choice.relatedRepeatGain", p.choice.relatedRepeatGain);
    add ("choice.relatedEvenness", p.choice.relatedEvenness);
    add ("choice.relatedClearGain", p.choice.relatedClearGain);
    add ("choice.relatedLowShare", p.choice.relatedLowShare);
    add ("choice.relatedAlternation", p.choice.relatedAlternation);
    add ("choice.relatedReadingTolerance", p.choice.relatedReadingTolerance);
    add ("choice.relatedBassShare", p.choice.relatedBassShare);
    add ("choice.relatedBassOverFigure", p.choice.relatedBassOverFigure);
    add ("choice.relatedBassSpread", p.choice.relatedBassSpread);
    add ("choice.relatedBassWindows", p.choice.relatedBassWindows);
    add ("choice.relatedWindowTolerance", p.choice.relatedWindowTolerance);
    add ("choice.octaveMajority", p.choice.octaveMajority);
    add ("choice.lowestCompoundBpm", p.choice.lowestCompoundBpm);
    add ("choice.compoundAccent", p.choice.compoundAccent);
    add ("choice.compoundBeatRepeat", p.choice.compoundBeatRepeat);
    add ("choice.compoundKickRepeat", p.choice.compoundKickRepeat);
    add ("choice.anticipationReach", p.choice.anticipationReach);
    add ("choice.kickReach", p.choice.kickReach);
    add ("choice.compoundKickReach", p.choice.compoundKickReach);
    add ("choice.compoundHitReach", p.choice.compoundHitReach);
    add ("choice.compoundWindowsShare", p.choice.compoundWindowsShare);
    add ("choice.octaveVotePreference", p.choice.octaveVotePreference);
    // windows.minimumStability is a float, so a double set through the accessor is rounded to
    // float precision. The same holds for envelopes.logCompression.
    add ("windows.windowSeconds", p.windows.windowSeconds);
    add ("windows.windowHopSeconds", p.windows.windowHopSeconds);
    add ("windows.shortestSongSeconds", p.windows.shortestSongSeconds);
    add ("windows.minimumStability", p.windows.minimumStability);
    add ("windows.minimumStrength", p.windows.minimumStrength);
    add ("windows.minimumPulsingShare", p.windows.minimumPulsingShare);
    add ("windows.pulsingStrength", p.windows.pulsingStrength);
    add ("windows.curveStrength", p.windows.curveStrength);
    // windows.snapAgreeing and the later std::size_t counts are integral, so they are set to floor
    // (v + 0.5). For example, 3.6 becomes 4 and 2.5 becomes 3, while any negative value becomes 0.
    add ("windows.agreeingWindows", p.windows.agreeingWindows);
    add ("windows.sameTempoTolerance", p.windows.sameTempoTolerance);
    add ("windows.curveTolerance", p.windows.curveTolerance);
    add ("windows.curveNeighbours", p.windows.curveNeighbours);
    add ("windows.snapTolerance", p.windows.snapTolerance);
    add ("windows.snapNeighbours", p.windows.snapNeighbours);
    add ("windows.snapAgreeing", p.windows.snapAgreeing);
    // Tracking's doubles take values as given. Its std::size_t counts (rephaseBeats, sideIntervals
    // and the like) round to the nearest whole number as above.
    add ("tracking.steadyTightness", p.tracking.steadyTightness);
    add ("tracking.shortestStep", p.tracking.shortestStep);
    add ("tracking.longestStep", p.tracking.longestStep);
    add ("tracking.badWindowTightness", p.tracking.badWindowTightness);
    add ("tracking.anchorScore", p.tracking.anchorScore);
    add ("tracking.quietShare", p.tracking.quietShare);
    add ("tracking.quietBeats", p.tracking.quietBeats);
    add ("tracking.rephaseReach", p.tracking.rephaseReach);
    add ("tracking.rephaseBeats", p.tracking.rephaseBeats);
    add ("tracking.fewestRephaseBeats", p.tracking.fewestRephaseBeats);
    add ("tracking.weakerHitsThere", p.tracking.weakerHitsThere);
    add ("tracking.emptyStretchShare", p.tracking.emptyStretchShare);
    add ("tracking.softNoteShare", p.tracking.softNoteShare);
    add ("tracking.sameTempoAcrossStretch", p.tracking.sameTempoAcrossStretch);
    add ("tracking.sideIntervals", p.tracking.sideIntervals);
    add ("tracking.fewestSideIntervals", p.tracking.fewestSideIntervals);
    add ("tracking.barOneNearTheStartShare", p.tracking.barOneNearTheStartShare);
    add ("tracking.barOneNearTheStartSlack", p.tracking.barOneNearTheStartSlack);
    add ("tracking.fewestGridBeats", p.tracking.fewestGridBeats);
    add ("repair.onTheGrid", p.repair.onTheGrid);
    add ("repair.halfABeat", p.repair.halfABeat);
    add ("repair.onTheLine", p.repair.onTheLine);
    add ("repair.steadyInterval", p.repair.steadyInterval);
    add ("repair.lineBeats", p.repair.lineBeats);
    add ("repair.gridBeats", p.repair.gridBeats);
    add ("repair.sameTempo", p.repair.sameTempo);
    // phase.fewestNearFrames, lowBeforeAttackFrames, lowDelayFrames, attackAfterFrames,
    // onTheBeatFrames and onsetReachFrames are int. A sweep point such as 0.9 of 1 frame gives 0.9
    // + 0.5 = 1.4, which truncates back to 1, so small counts often land on their default.
    add ("phase.fewestBeats", p.phase.fewestBeats);
    add ("phase.nearTheBeats", p.phase.nearTheBeats);
    add ("phase.fewestNearFrames", p.phase.fewestNearFrames);
    add ("phase.inStepIntervals", p.phase.inStepIntervals);
    add ("phase.inStepTolerance", p.phase.inStepTolerance);
    add ("phase.loudDrumsHalfway", p.phase.loudDrumsHalfway);
    add ("phase.linearStrongerHalfway", p.phase.linearStrongerHalfway);
    add ("phase.hatsInTheLogEnvelope", p.phase.hatsInTheLogEnvelope);
    add ("phase.lowBandHalfway", p.phase.lowBandHalfway);
    add ("phase.lowOnEveryPlace", p.phase.lowOnEveryPlace);
    add ("phase.lowOnEveryOtherPlace", p.phase.lowOnEveryOtherPlace);
    add ("phase.halfTimeKicksInTheLog", p.phase.halfTimeKicksInTheLog);
    add ("phase.halfTimeSnaresInTheLog", p.phase.halfTimeSnaresInTheLog);
    add ("phase.kickSoundsHalfway", p.phase.kickSoundsHalfway);
    add ("phase.lowPathBeforeHalfway", p.phase.lowPathBeforeHalfway);
    add ("phase.lowPathAfterHalfway", p.phase.lowPathAfterHalfway);
    add ("phase.swungAndsBeforeHalfway", p.phase.swungAndsBeforeHalfway);
    add ("phase.lowUnderSwungAnds", p.phase.lowUnderSwungAnds);
    add ("phase.lowBandLag", p.phase.lowBandLag);
    add ("phase.lowAfterAttack", p.phase.lowAfterAttack);
    add ("phase.lowBeforeAttackFrames", p.phase.lowBeforeAttackFrames);
    add ("phase.lowDelayFrames", p.phase.lowDelayFrames);
    add ("phase.attackAfterFrames", p.phase.attackAfterFrames);
    add ("phase.lowPathShare", p.phase.lowPathShare);
    add ("phase.kickOffsetGain", p.phase.kickOffsetGain);
    add ("phase.kickOffFromTheBeats", p.phase.kickOffFromTheBeats);
    add ("phase.onTheBeatFrames", p.phase.onTheBeatFrames);
    add ("phase.slipRunBeats", p.phase.slipRunBeats);
    add ("phase.slipAcross", p.phase.slipAcross);
    add ("phase.slipJudgeBeats", p.phase.slipJudgeBeats);
    add ("phase.localPeriodBeats", p.phase.localPeriodBeats);
    add ("phase.onsetReachFrames", p.phase.onsetReachFrames);
    add ("firstBeats.latestStart", p.firstBeats.latestStart);
    add ("firstBeats.shortestStretch", p.firstBeats.shortestStretch);
    add ("firstBeats.slideBeats", p.firstBeats.slideBeats);
    add ("firstBeats.strayBeats", p.firstBeats.strayBeats);
    add ("firstBeats.strayShare", p.firstBeats.strayShare);
    add ("firstBeats.keptStretches", p.firstBeats.keptStretches);
    add ("firstBeats.localPeriodBeats", p.firstBeats.localPeriodBeats);
    add ("firstBeats.firstTried", p.firstBeats.firstTried);
    add ("firstBeats.lastTried", p.firstBeats.lastTried);
    add ("firstBeats.barBeats", p.firstBeats.barBeats);
    add ("firstBeats.offTolerance", p.firstBeats.offTolerance);
    add ("firstBeats.secondPulse", p.firstBeats.secondPulse);
    add ("firstBeats.pulseReach", p.firstBeats.pulseReach);
    add ("firstBeats.lineOnsets", p.firstBeats.lineOnsets);
    // stretches.floorReaches is the only int in this group. The rest are doubles in seconds, hertz
    // or ratios and are set unrounded.
    add ("stretches.longestStretch", p.stretches.longestStretch);
    add ("stretches.kickBandTop", p.stretches.kickBandTop);
    add ("stretches.snareBandFrom", p.stretches.snareBandFrom);
    add ("stretches.snareBandTo", p.stretches.snareBandTo);
    add ("stretches.hitBlock", p.stretches.hitBlock);
    add ("stretches.hitReach", p.stretches.hitReach);
    add ("stretches.drumsHold", p.stretches.drumsHold);
    add ("stretches.drumsAround", p.stretches.drumsAround);
    add ("stretches.filterSettle", p.stretches.filterSettle);
    add ("stretches.beatsMargin", p.stretches.beatsMargin);
    add ("stretches.floorReaches", p.stretches.floorReaches);
    // Chip's counts are int and round like the others. Its shares and tolerances are doubles.
    add ("chip.minimumBeats", p.chip.minimumBeats);
    add ("chip.minimumBeatsAtEnds", p.chip.minimumBeatsAtEnds);
    add ("chip.minimumChange", p.chip.minimumChange);
    add ("chip.minimumSectionChange", p.chip.minimumSectionChange);
    add ("chip.scatterFactor", p.chip.scatterFactor);
    add ("chip.scatterBeats", p.chip.scatterBeats);
    add ("chip.minimumRamp", p.chip.minimumRamp);
    add ("chip.endTolerance", p.chip.endTolerance);
    add ("chip.endScatterFactor", p.chip.endScatterFactor);
    add ("chip.endRunReach", p.chip.endRunReach);
    add ("chip.shortestCut", p.chip.shortestCut);
    add ("chip.pulseBeats", p.chip.pulseBeats);
    add ("chip.shortestPulseWindow", p.chip.shortestPulseWindow);
    add ("chip.pulseFloor", p.chip.pulseFloor);
    add ("chip.pulseMargin", p.chip.pulseMargin);
    add ("chip.onsetFloor", p.chip.onsetFloor);
    add ("chip.onsetMargin", p.chip.onsetMargin);
    add ("chip.onsetReach", p.chip.onsetReach);
    // The steps are bool. Any value other than exactly 0.0 turns a step on (0.5 gives true), and
    // get reports 1 or 0.
    add ("steps.evenBeatsInQuietStretches", p.steps.evenBeatsInQuietStretches);
    add ("steps.phaseDecision", p.steps.phaseDecision);
    add ("steps.rephaseAfterQuietStretches", p.steps.rephaseAfterQuietStretches);
    add ("steps.gridThroughStretches", p.steps.gridThroughStretches);
    add ("steps.onePhaseAcrossSlips", p.steps.onePhaseAcrossSlips);
    add ("steps.offBeatStartOntoTheBeat", p.steps.offBeatStartOntoTheBeat);
    // Last name visited. After it `visit` has been called once per line above, and no call is made
    // again for any field.
    add ("steps.firstBeatsWithTheBars", p.steps.firstBeatsWithTheBars);
}
}
