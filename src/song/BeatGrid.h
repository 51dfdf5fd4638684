#pragma once

#include "song/AnalysisFrame.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <vector>

/*  Where the beats of a song are and which of them begin a bar.

    A grid is a value: made by the beat analysis, built from a tempo, or read
    from a document. Once shared (std::shared_ptr<BeatGrid>) it is never
    changed; every edit returns a new grid. Queries are const, never allocate
    and may be called from any thread, including the audio thread, on a grid
    nobody writes to. A grid with fewer than 2 beats counts as no tempo.
*/
namespace vn
{
class ChipTempo;

/** Where a grid keeps its tempo sections (ChipTempo): set once, by the
    beat analysis, the document it was read from or the first reader, from
    any thread, and copied with the grid, so that every copy that keeps the
    beats (a scaled one, a moved bar 1, another metre) shares them. Never
    read on the audio thread: the shared pointer's atomic access may lock. */
class TempoSectionsSlot
{
public:
    TempoSectionsSlot() = default;
    TempoSectionsSlot (const TempoSectionsSlot& other) : held (std::atomic_load (&other.held)) {}
    TempoSectionsSlot& operator= (const TempoSectionsSlot& other)
    {
        std::atomic_store (&held, std::atomic_load (&other.held));
        return *this;
    }

    // A grid being moved belongs to the one moving it (a temporary, a
    // vector's element as it grows): nobody else reads it meanwhile, so the
    // sections move as a plain pointer, without the atomic access.
    TempoSectionsSlot (TempoSectionsSlot&& other) noexcept : held (std::move (other.held)) {}
    TempoSectionsSlot& operator= (TempoSectionsSlot&& other) noexcept
    {
        held = std::move (other.held);
        return *this;
    }

    std::shared_ptr<const ChipTempo> load() const noexcept { return std::atomic_load (&held); }

    /** Puts `wanted` in place of `expected`; when another thread was first,
        false, and `expected` then holds what it put there. */
    bool replace (std::shared_ptr<const ChipTempo>& expected, std::shared_ptr<const ChipTempo> wanted) const noexcept
    {
        return std::atomic_compare_exchange_strong (&held, &expected, std::move (wanted));
    }

private:
    mutable std::shared_ptr<const ChipTempo> held;
};

struct BeatGrid
{
    std::vector<double> beats;    ///< beat times in seconds, strictly ascending after updateDerived
    juce::int64 barOffset = 0;    ///< index of a beat that begins a bar
    juce::int64 barShift = 0;     ///< net beats by which the user moved bar 1 (display only)
    juce::int32 beatsPerBar = 4;  ///< 2..12 after updateDerived
    bool detected = false;        ///< made by the beat analysis and not halved or doubled since
    double startPeriod = 0.0;     ///< period before the first beat, s; 0 = derive from the beats
    double periodBefore = 0.5;    ///< derived: period extending the grid before the first beat
    double periodAfter = 0.5;     ///< derived: period extending the grid after the last beat
    double minBpm = 0.0;          ///< derived: slowest local tempo
    double maxBpm = 0.0;          ///< derived: fastest local tempo

    /** What the last halving left out, so that doubling gives those very
        beats back instead of guesses between the kept ones (a played grid's
        beats are not midpoints, and a guess can't bring back a first or last
        beat). Kept in memory only: documents store the beats as they are. */
    struct HalvedFrom
    {
        std::vector<double> beats;        ///< the beat list before halving
        juce::int64 firstKept = 0;        ///< index of the first kept beat, 0 or 1
        juce::int64 shiftRemainder = 0;   ///< what halving rounded off barShift
        std::shared_ptr<const HalvedFrom> earlier;   ///< the list before had itself been halved
    };
    std::shared_ptr<const HalvedFrom> halvedFrom;

    /** The song's tempo sections, cut from these beats (ChipTempo::of).
        Documents store them beside the beats when they fit them
        (ChipTempo::storedText). */
    TempoSectionsSlot sections;

    //==============================================================================
    /** True when the grid has at least 2 beats, i.e. it gives a tempo. */
    bool hasTempo() const noexcept { return beats.size() >= 2; }

    /** Fractional beat index at t; 0 with fewer than 2 beats. */
    double getBeatPosition (double t) const noexcept;

    /** Time of a beat index, extended before and after the list. */
    double getBeatTime (juce::int64 index) const noexcept;

    /** Local tempo at t over eight beats, BPM; 0 with fewer than 2 beats. */
    double getTempoAt (double t) const noexcept;

    bool isBarStart (juce::int64 index) const noexcept;

    /** Index of the first bar-start beat at or after t. */
    juce::int64 getNextBarStart (double t) const noexcept;

    /** Number of the bar that begins at the bar-start index; bar 1 is the first
        bar starting at or after 80 ms before songStart, earlier bars 0, -1, ... */
    juce::int64 getBarNumber (juce::int64 barStartIndex, double songStart) const noexcept;

    /** The time a read-out names for t: the next beat when it lies after t
        by no more than one analysis frame, else t itself. Beats are found on
        frames, so a bar drawn at 0:00 may begin at 0.01 s, and a position
        put on a bar line may land a hair before its beat; read at this time
        both name the bar the player sees, not the last beat before it. The
        position read-out and the loop labels read through it alike. */
    double getReadoutTime (double t) const noexcept;

    /** barShift folded into one bar, for display (with 4 beats: 0, 1, 2, -1). */
    juce::int32 getShiftInBeats() const noexcept;

    juce::String describeStart (double songStart) const;
    juce::String describeShift() const;

    /** The BEATS text: four decimals per time, single spaces between. */
    juce::String beatTimesToString() const;

    //==============================================================================
    /** A steady grid whose beat at the phase time begins a bar. Tempos below 20
        BPM are taken as 20 and above 1000 as 1000. */
    static BeatGrid fromTempo (double bpm, double phase, double length, juce::int32 beatsPerBar);

    /** All times multiplied by factor (a positive, finite factor; any other
        leaves the times as they are). */
    BeatGrid scaled (double factor) const;

    /** Bar 1 moved by a number of beats. */
    BeatGrid shiftedBy (juce::int64 numBeats) const;

    /** Every other beat, keeping every bar start; remembers what it left out. */
    BeatGrid withHalfTempo() const;

    /** A beat between each two; a grid that halving made gets back exactly
        the beats it had before, the first and last included. */
    BeatGrid withDoubleTempo() const;

    /** Recomputes the derived fields in place. Also puts the beat list in
        order: drops times that are not finite, sorts, and drops repeats, so a
        damaged document can never make the queries divide by zero. */
    void updateDerived();

    /** True when the beats are those that halving `before` kept. */
    bool isHalvingOf (const HalvedFrom& before) const noexcept;

    /** The most beats that building from a tempo, doubling or reading a
        BEATS text will make (a 30-minute song at 1000 BPM has 30000). */
    static constexpr size_t maxBeats = size_t (1) << 20;
};

// Grids live in vectors and optionals that move them as they grow: a move
// that could throw would make those copy instead.
static_assert (std::is_nothrow_move_constructible_v<BeatGrid> && std::is_nothrow_move_assignable_v<BeatGrid>);

/** Where a time lies in the bars of a grid. */
struct BarPosition
{
    juce::int64 bar = 0;     ///< bar 1 is the first bar at or after the song start
    juce::int32 beat = 1;    ///< 1-based beat within the bar
    double fraction = 0.0;   ///< position within the beat, 0 to below 1
};

/** The plan of one play request. */
struct PlayStart
{
    double startTime = 0.0;         ///< where the song itself starts playing, s
    double countInStartTime = 0.0;  ///< where the count-in or pre-roll begins, s
    double downbeatTime = 0.0;      ///< the bar start the count-in leads to, s
    juce::int64 downbeatIndex = 0;  ///< its beat index; 0 without count-in
    bool hasCountIn = false;        ///< a count-in over the grid is planned
};

BarPosition getBarPosition (const BeatGrid& grid, double t, double songStart) noexcept;

/** Where t lies in the bars as the read-outs give it (the position read-out
    and the play marker's text): getBarPosition at grid.getReadoutTime (t). */
BarPosition getReadoutBarPosition (const BeatGrid& grid, double t, double songStart) noexcept;

/** Plans a play request.
    @param grid          may be null; fewer than 2 beats counts as no grid
    @param midSong       away from the song start: 0 count in to the bar
                         before, 1 to the next bar, 2 no count-in
    @param preRoll       silent lead-in, s, used when there is no grid */
PlayStart planPlayStart (const BeatGrid* grid, double startTime, double songStart,
                         bool forceBarStart, bool countInOn, juce::int32 countInBars,
                         juce::int32 midSong, double preRoll) noexcept;

/** One time as the BEATS text writes it: four decimals, a point whatever
    the locale. Times stored beside the beats use it too, so that a time that
    lies on a beat reads back on that same beat. */
juce::String formatBeatTime (double seconds);

/** Reads a BEATS text: pieces between spaces, each read as a decimal number
    (a piece that does not begin with one reads as 0). Stops after
    BeatGrid::maxBeats numbers: the text comes from a document, and no grid
    holds more. */
std::vector<double> parseBeatTimes (const juce::String& text);
}
