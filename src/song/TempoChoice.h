#pragma once

#include "song/OnsetEnvelopes.h"
#include "song/TempoEstimate.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace vn
{
class TempoEvidence;

/** The tempo a window of music is played at, chosen in one place among a
    coarse reading and the tempos that share beats with it: its half and
    double, and 2:3, 3:2, 3:4 and 4:3 of it; and, over the song's windows,
    the choice between the song's tempo and a related one. The
    autocorrelation finds how often the music repeats, not which of those
    repeats a player taps: a
    pattern of two bars at 180 BPM and the same pattern at 90 BPM in one
    bar are the same signal. So the choice weighs named features of the
    envelopes at each candidate (how closely the music repeats at 1, 2, 4
    and 8 of its beats and at a bar of three, what sounds halfway between its beats, a backbeat,
    the low band on its beats) and one stated preference for the tempo a
    player taps: a log-Gaussian over octaves centred on preferredBpm.

    Its constants are the estimate's and the choice's groups of
    AnalysisParameters.

    Runs on the analysis job's thread; a trace of each choice (candidates,
    features, the steps taken, the winner) is kept where a TempoChoiceTraces
    lives on that thread (the beat benchmark prints it). */
struct TempoChoice
{
    /** The tempos that share beats with a tempo, as ratios to it, in the
        one order every choice and every fold tries them: the tempo itself,
        its octaves (double and half) and the related tempos (3:2, 2:3, 4:3
        and 3:4). A reading of the music may land on any of them; the
        dotted quarter of a compound metre, a third of its eighths, is
        weighed on its own (chooseCompoundBeat). */
    enum class Kind { same, octave, related, compound, other };
    /** Each relation by name, so that a choice says which one it weighs
        rather than leaving it to be read back from a ratio. */
    enum class Which { asRead, twice, half, threeHalves, twoThirds, fourThirds, threeQuarters, aThird, other };
    struct Relation
    {
        Which which;
        double ratio;
        const char* name;
        Kind kind;
    };
    static constexpr Relation relations[] = {
        { Which::asRead, 1.0, "as read", Kind::same },
        { Which::twice, 2.0, "double", Kind::octave },
        { Which::half, 0.5, "half", Kind::octave },
        { Which::threeHalves, 1.5, "3:2", Kind::related },
        { Which::twoThirds, 2.0 / 3.0, "2:3", Kind::related },
        { Which::fourThirds, 4.0 / 3.0, "4:3", Kind::related },
        { Which::threeQuarters, 0.75, "3:4", Kind::related },
    };
    /** The dotted quarter of a compound metre, a third of its pulse, and
        a tempo in no fixed relation to the reading (the median of the
        windows of one octave). */
    static constexpr Relation aThird { Which::aThird, 1.0 / 3.0, "a third", Kind::compound };
    static constexpr Relation another { Which::other, 0.0, "other", Kind::other };
    /** The entry of `which` in relations (or aThird, another). */
    static const Relation& relation (Which which);

    /** What is chosen: at a window, the octave or 3:2 of its coarse
        reading (windowTempo); over the song's windows, a related tempo in
        the song tempo's place (relatedTempo), the dotted quarter of a
        compound metre in its pulse's (compoundBeat), the octave the
        windows chose (windowsOctave); and, for a window the song's choice
        left out, the relation of its reading that lands on the song's
        tempo (windowOnTheSong). */
    enum class Question { windowTempo, relatedTempo, compoundBeat, windowsOctave, windowOnTheSong };

    /** One candidate weighed against the reading it would take the place
        of. The score is the rule's verdict: above 0 the candidate takes
        the reading's place. A rule is clauses that must all hold, or one
        of several that must; the score is the narrowest margin of the
        clauses it took (each how far its feature lies past its limit, in
        shares of the limit), so that its size says how near the choice
        came to going the other way. The octave the windows chose is a
        vote: its score is the votes, and the preference (under one vote)
        among octaves with as many. */
    struct Weighed
    {
        Question question = Question::windowTempo;
        double reading = 0.0, bpm = 0.0;
        const char* relation = "";  ///< the relation weighed: "as read", "double", "half", "3:2", ..., "a third", "other"
        const char* rule = "";      ///< the rule that took it, or the clause that kept the reading
        double preference = 0.0;    ///< tempoPreference of the candidate
        double score = 0.0;
        bool taken() const { return score > 0.0; }
    };

    /** The one weighing of a candidate against the reading: every rule
        that takes a tempo in another's place, at a window and over the
        song's windows, reads its features here, from `music` (measured
        when a rule first reads them), and the one preference for the
        tempo a player taps (tempoPreference). See the definition for each
        rule and the music it is for. */
    static Weighed weigh (Question question, double reading, double candidate, const Relation& relation,
                          TempoEvidence& music);

    /** One tempo weighed, with the features it was weighed on (those not
        measured for the choice are measured for the trace only). */
    struct Candidate
    {
        double bpm = 0.0;
        std::string relation;       ///< to the coarse reading: "as read", "half", "double", "3:2", ...
        double preference = 0.0;    ///< the lean towards preferredBpm, 0..1
        double offBeats = 0.0;      ///< off-beat ratio in the linear envelope
        double onBeats = 0.0;       ///< the linear envelope's comb on its beats
        double lowOnBeats = 0.0;    ///< the low band's comb on its beats
        double repeats[4] {};       ///< the low band's repeat at 1, 2, 4 and 8 beats
        double threeRepeats[2] {};  ///< the low band's repeat at 1.5 and 3 beats (a bar of three)
        double grouping[2] {};      ///< the log envelope's repeat at 1 and 1.5 beats (halves in twos or threes)
        double backbeat = 0.0;      ///< every other beat against the off-beats (linear envelope)
        double kickOverBackbeat = 0.0; ///< the low band on the kick's beats against on the backbeat's
        double backbeatOverKick = 0.0; ///< the backbeat's hits against the kick's beats' (linear envelope)
        double inThrees = 0.0;      ///< every third beat's accent over the two after it, the lesser of two runs (linear envelope)
        double score = 0.0;         ///< the weighing against the coarse reading
        std::string rule;           ///< the rule that took it, or the clause that kept the reading
    };

    struct Trace
    {
        int first = 0, end = 0;     ///< the window's frames
        double coarse = 0.0;        ///< the coarse reading, BPM
        double chosen = 0.0;        ///< the tempo chosen, BPM (before the fine search)
        std::vector<Candidate> candidates;
        std::vector<std::string> steps; ///< each step taken, in order
        std::vector<Weighed> weighed;   ///< every weighing the choice made, in order
    };

    /** The song-level choice of the dotted quarter of a compound metre:
        the pulse read and its features (the off-beats' median over the
        windows at it, the others' over those of them with nothing between
        the pulses, as the choice weighs them; the low band on the kick's
        beats against the backbeat's is for the trace only, a bass under
        every beat blurs it). */
    struct CompoundTrace
    {
        double pulse = 0.0, offBeats = 0.0, kickAccent = 0.0, backbeatAccent = 0.0, kickOverBackbeat = 0.0;
        double beatRepeat = 0.0, twoBeatRepeat = 0.0;
        int windows = 0, emptyWindows = 0;
        bool taken = false;
        Weighed weighed;
    };

    /** The song-level choice between the song's tempo and a related one. */
    struct RelatedTrace
    {
        struct Row
        {
            double bpm = 0.0, repeats = 0.0, evenness = 0.0, beatRepeat = 0.0, lowOnBeats = 0.0;
            bool taken = false;
            Weighed weighed;
        };
        double songTempo = 0.0, songRepeats = 0.0, songBeatRepeat = 0.0, songLowOnBeats = 0.0, chosen = 0.0;
        int windowsChanged = 0;
        std::vector<Row> rows;
        /** Each window left out weighed for the relation that lands on the
            chosen tempo; then each octave the windows chose. */
        std::vector<Weighed> windows, octaves;
    };

    /** The song-level folds of the windows' readings (nearestRelation):
        the song's tempo and, per window, its own estimate, the tempo it
        was folded to, the tempo it counts at for the song's (a related
        window's vote), and, once the grid's gate is passed, its corrected
        tempo (0: none), whether it is valid, what the snap made of it (0:
        nothing) and the tempo curve there. */
    struct FoldTrace
    {
        struct Row
        {
            double estimate = 0.0, folded = 0.0, counted = 0.0, corrected = 0.0, snapped = 0.0, curve = 0.0;
            bool valid = false;
        };
        double songTempo = 0.0;
        bool gridGate = false;
        std::vector<Row> windows;
    };
};

/** The tempo of a window: the coarse reading (TempoEstimate.h), the
    choice among it and the tempos that share its beats (the windowTempo
    question of TempoChoice::weigh), and the fine search around the one
    chosen. Tempo in BPM of frames [startFrame, endFrame); 0 for windows under 4 s or
    without onsets. strength (may be null) receives how clearly it pulses. */
double estimateTempo (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame,
                      double* strength);

/** How far a tempo is from the octaves of another, in octaves (0 to 0.5). */
double octavesOff (double tempo, double of);

/** Of the tempos that share beats with `tempo` (TempoChoice::relations,
    of the kinds asked for), the one nearest `to` (the list's order on a
    tie), where it lies within `tolerance` (a ratio) of it; else 0. Every
    fold of a window's reading to the song's tempo or to the tempo curve
    goes through here. */
double nearestRelation (double tempo, double to, std::initializer_list<TempoChoice::Kind> kinds,
                        double tolerance = HUGE_VAL);

/** A window of the song as the choice between its tempo and a related one
    sees it: its frames, its own estimate, that estimate folded to the
    song's octave (0: none) and its strength. */
struct TempoWindow
{
    int first = 0, end = 0;
    double estimate = 0.0, tempo = 0.0, strength = 0.0;
};

/** The song's tempo from its windows' folded tempos (0 for none): their
    median where more than half of them lie within relatedWindowTolerance
    of it. Where fewer do, the median falls between readings: the mean of
    two middle readings of an even count that no window read, or one
    window's reading between two groups (a drum-less trio read at a tempo
    of its own between a march's sections read at its beat and at 4:3 of
    it). The song's tempo is then the median of the largest group of
    readings within that tolerance of one of them (the slower on a tie),
    where it is larger than the median's own. */
double songTempoOfTheWindows (std::vector<double> tempos);

/** The share of neighbouring windows whose folded tempos agree (within
    agreeingWindows), over the pairs (counted in pairs) where both have
    one (a window without one parts its neighbours); 0 without any.
    Windows of less than leastStrength are passed over: the windows on
    either side of them are neighbours, so a change of tempo across a
    stretch without a pulse still counts. */
float stabilityOfTheWindows (const std::vector<TempoWindow>& windows, int& pairs, double leastStrength = -1.0e9);

/** The song's tempo as its windows read it. */
struct SongTempo
{
    double tempo = 0.0;          ///< the median of counted, BPM (0: no window has a tempo)
    std::vector<double> counted; ///< each window with a tempo, at the tempo it counts at for the song's
    bool cancelled = false;
};

/** The one reading of the song's tempo from its windows (their frames in
    `windows`): each window's own estimate and strength (estimateTempo),
    folded to the octave of their median; the choice between the song's
    tempo and a related one (songTempoSteps::chooseRelatedTempo); the
    octave the windows chose, the windows folded to it; the dotted quarter
    of a compound metre in its pulse's place (chooseCompoundBeat); and the
    song's tempo, the median of the windows' tempos, each related one
    counted at the song's. `windows` receives each one's estimate, folded
    tempo and strength. A set cancel flag (may be null) ends it early. */
SongTempo chooseSongTempo (const OnsetEnvelopes& envelopes, std::vector<TempoWindow>& windows,
                           const std::atomic<bool>* cancel);

/** The steps of chooseSongTempo after the windows' own estimates, in its
    order; chooseSongTempo is their one caller in the program. */
namespace songTempoSteps
{
/** A window estimated again from a given coarse tempo in BPM (3:2 or 4:3
    of its own reading, where the song's tempo stands so to it): the
    octave steps, the strength and the fine search. */
double estimateTempoFrom (const OnsetEnvelopes& envelopes, juce::int32 startFrame, juce::int32 endFrame,
                          double coarse, double* strength);

/** Chooses between the song's tempo (the median of the windows' folded
    tempos) and a related one, 2:3, 3:2, 3:4 or 4:3 of it, and estimates
    again the windows that read the other one; see the definition. Returns
    the chosen tempo when a window changed, else 0; judgedAgainst (may be
    null) receives the song's tempo the related ones were judged against. */
double chooseRelatedTempo (const OnsetEnvelopes& envelopes, std::vector<TempoWindow>& windows, bool unsteady,
                           double* judgedAgainst = nullptr);

/** Where the song's tempo (the median of the windows' tempos) is the
    eighth notes of a compound metre, every window's estimate and tempo
    become a third of theirs: the dotted quarter a player taps; see the
    definition. Returns the new tempo, else 0. */
double chooseCompoundBeat (const OnsetEnvelopes& envelopes, std::vector<TempoWindow>& windows);
}

/** While one lives, every tempo choice made on its thread is traced into it. */
class TempoChoiceTraces
{
public:
    TempoChoiceTraces();
    ~TempoChoiceTraces();
    TempoChoiceTraces (const TempoChoiceTraces&) = delete;
    TempoChoiceTraces& operator= (const TempoChoiceTraces&) = delete;

    /** The one living on this thread, or null. */
    static TempoChoiceTraces* current();

    std::vector<TempoChoice::Trace> traces;
    std::vector<TempoChoice::RelatedTrace> related;
    std::vector<TempoChoice::CompoundTrace> compound;
    std::vector<TempoChoice::FoldTrace> folds;

private:
    TempoChoiceTraces* outer = nullptr;
};

/** The trace as lines of text: the window, each candidate with its
    features, the steps and the winner. */
std::string describe (const TempoChoice::Weighed& weighed);
std::string describe (const TempoChoice::Trace& trace, double framesPerSecond);
std::string describe (const TempoChoice::RelatedTrace& trace);
std::string describe (const TempoChoice::CompoundTrace& trace);
std::string describe (const TempoChoice::FoldTrace& trace);
}
