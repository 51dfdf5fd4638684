#pragma once

#include "song/BeatGrid.h"

#include <memory>
#include <utility>
#include <vector>

namespace vn
{
class OnsetPulse;

/** The song's tempo sections: the number the tempo chip, and every other
    display of the song's tempo, shows along a beat grid. The grid's beats are
    cut into stretches where the music keeps one tempo (or moves steadily
    from one tempo to another), and the chip shows the tempo of the stretch
    under the play position, rounded. Beats wander around the music: the
    analysis puts them on its frames, a drummer plays a few milliseconds
    early or late, a band pushes and drags by a percent or two for some
    bars. None of that is a change of tempo, so a song that keeps its tempo
    reads one number from start to end, whatever the player seeks to.

    A stretch is cut only where the music changes tempo: where two straight
    lines (beat time against beat index) fit the beats on either side best,
    each side holds at least eight bars of 4/4 (four at the song's start or
    end), and their tempos differ by more than the beats' own scatter
    explains: by more than minimumChange (minimumSectionChange when a side
    is shorter than eight bars), and by more than scatterFactor times the
    spread of the two-bar tempos around each side's line. A section at
    another tempo that ends where it began (a faster chorus) is found with
    eight bars on either side of each beat and must differ by
    minimumSectionChange. For a step of tempo the lines meet at the step,
    so the new number shows from there. A stretch of sixteen bars or more
    whose tempo moves steadily by more than minimumRamp (a song that speeds
    up), and that a curve fits better than any step, reads along that curve.

    At the song's start and end a section at another tempo may be shorter
    (a rubato intro, a final slowing): the steady beats next to it are found
    as a run that stays within a tolerance of one line, and at least two
    beats in a row that leave that line begin a stretch of their own,
    however short, when its tempo differs from the stretch beside it by more
    than the beats wander there; so the steady stretch holds only steady
    beats. The tolerance is endTolerance, or endScatterFactor times the
    scatter of single beats when they scatter more (a loose drummer). A grid
    too short for the cuts above (under eight bars) is cut the same way
    around its first steady run.

    Where the beat analysis hands over what it heard (OnsetPulse), a
    stretch at another tempo than its neighbours stays a section of its own
    only where the music plays at that tempo: beats that wander over music
    without a pulse (pads, swells, a drum-less bridge), or that follow
    another figure over music that repeats at the neighbours' tempo, read
    the number around them. So do the first or last few beats of a song
    where they sound on nothing (a soft intro, silence) or no better than
    the steady beats beside them would, continued: beats the analysis
    placed before it found the music's tempo. Stretches that only such a
    stretch kept apart, at tempos closer than minimumChange, read one
    number. A document keeps a grid's sections beside its beats (storedText,
    keepStored), so a grid read back shows what it showed when written; a
    grid read from a document without them (an older one, or one whose
    sections are damaged) has no such evidence and is cut by its beats
    alone.

    Every display of "the tempo" reads these sections (the chip, the speed
    and key panel's original tempo, the set card, the save dialog's
    summary, the tempo panel), so that a steady song shows one number
    everywhere. A value, cut once per grid (ChipTempo::of keeps it with the
    grid); its queries are const and may run on any thread but the audio
    thread. */
class ChipTempo
{
public:
    /** A run of beats of one tempo, or of a tempo that moves steadily: beat
        indices first..last (inclusive) and its mean tempo. */
    struct Stretch
    {
        juce::int64 first = 0, last = 0;
        double bpm = 0.0;
        /** In a stretch whose tempo moves: the beat period (s) at its middle
            beat position, and its change per beat; 0 in a steady stretch. */
        double period = 0.0, periodSlope = 0.0;
    };

    ChipTempo() = default;

    /** Cuts a grid's beats (ascending, as updateDerived leaves them). pulse
        (may be null) is what the music says of its pulse along them. */
    explicit ChipTempo (const std::vector<double>& beats, const OnsetPulse* pulse = nullptr);

    /** The sections of a grid: those kept with it (cut by the beat analysis,
        or by an earlier reader), else cut now by the beats alone and kept
        with it. Null for a grid without tempo. */
    static std::shared_ptr<const ChipTempo> of (const BeatGrid& grid);

    /** Cuts a grid's beats heeding what the music says of its pulse, and
        keeps the sections with the grid: the beat analysis does this where
        it made the grid, before anyone shares it. */
    static void cutWithPulse (BeatGrid& grid, const OnsetPulse& pulse);

    /** The sections kept with `grid` as a document stores them beside its
        beats: "first last bpm period periodSlope" per stretch, stretches
        apart by ';', tempos and periods those of `grid`'s own beats (a
        scaled copy writes them scaled), each number with the digits that
        read back as the same double. Empty when the grid keeps none that
        were cut from its beats (none asked for yet, or those of beats it
        was copied from before they changed): nothing is cut here, so that
        a set of many songs saves fast, and its reader cuts the beats. */
    static juce::String storedText (const BeatGrid& grid);

    /** Keeps with `grid` (being read, not yet shared) the sections a
        document stored beside its beats (storedText), when the text holds
        them whole and they fit the beats: indices that begin at the first
        beat, end at the last and join one stretch to the next, each
        stretch at least one interval long; tempos finite and positive; a
        moving stretch's period positive at both its ends. Anything else is
        ignored (false): the grid is then cut by its beats when first asked
        for. */
    static bool keepStored (BeatGrid& grid, const juce::String& text);

    /** The tempo of the section at time t of a grid: what every display of
        the song's tempo shows (rounded with wholeTempo); 0 for a grid
        without tempo. */
    static double tempoOf (const BeatGrid& grid, double t);

    /** The tempo of the stretch at time t (s) of `grid`, before rounding; 0
        without stretches. `grid` is the one these were cut from, or a copy
        of it scaled to another speed (its tempos scale with it). Before the
        first beat and after the last the first and last stretch hold. */
    double tempoAt (const BeatGrid& grid, double t) const noexcept;

    /** The number the chip shows at time t: wholeTempo (tempoAt (grid, t)). */
    int numberAt (const BeatGrid& grid, double t) const noexcept { return wholeTempo (tempoAt (grid, t)); }

    /** The slowest and the fastest tempo of the sections of `grid` (the
        ends of a stretch whose tempo moves count); 0, 0 without stretches. */
    std::pair<double, double> rangeOf (const BeatGrid& grid) const noexcept;

    /** Whether these were cut from `grid`'s beats or from beats of which
        they are a scaled copy. */
    bool fits (const BeatGrid& grid) const noexcept;

    /** A tempo as the chip shows it: the nearest whole number, halves to
        even. A tempo within 1e-6 of a half counts as that half, so a steady
        92.5 BPM grid, whose beat times give 92.5 give or take 1e-14, reads
        the same number all along. */
    static int wholeTempo (double bpm) noexcept;

    /** The stretches, their tempos those of the beats they were cut from. */
    const std::vector<Stretch>& getStretches() const noexcept { return stretches; }

    /* Its thresholds are the chip group of AnalysisParameters. */

private:
    std::vector<Stretch> stretches;
    /** The beats these were cut from: their count, first and last time,
        and the time of the middle one (to tell a scaled copy). */
    size_t beatCount = 0;
    double firstBeat = 0.0, lastBeat = 0.0, middleBeat = 0.0;

    double scaleOf (const BeatGrid& grid) const noexcept;
    static void keep (BeatGrid& grid, std::shared_ptr<const ChipTempo> sections);
};

/** What the music says of its pulse: the song's onset envelope (one value
    per analysis frame, a beat at frame f lying at f / framesPerSecond +
    analysisFrameSeconds), as the beat analysis made it. Holds a reference:
    the envelope outlives it. */
class OnsetPulse
{
public:
    OnsetPulse (const std::vector<float>& envelope, double framesPerSecond) noexcept
        : envelope (envelope), fps (framesPerSecond) {}

    /** How closely the envelope between the times from and to repeats one
        period later: the product of the envelope (less its mean there) and
        itself a period later, as a share of the power of the louder of the
        two, both inside the span. 1 for an exact repeat, about 0 where
        nothing repeats, below 0 where the period falls between the hits;
        0 for a span under two periods. */
    double repeatAt (double from, double to, double period) const noexcept;

    /** The strongest onset within `reach` seconds of time t: the envelope's
        highest value there; 0 outside the envelope. */
    double onsetAt (double t, double reach) const noexcept;

private:
    const std::vector<float>& envelope;
    const double fps;
};
}
