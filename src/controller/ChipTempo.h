#pragma once

#include "song/BeatGrid.h"

#include <memory>
#include <vector>

namespace vn
{
/** The number the tempo chip shows along a beat grid. The grid's beats are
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

    Built on the message thread when the chip meets a new grid and keeps that
    grid, so that it is read along the beats it was cut from; a value,
    queried there on every tick. */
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

    /** How the grid is cut. The program uses byScatter; byFixedChange is
        the earlier rule (a cut at a difference of 1 BPM, ends split at a
        fixed 25 ms), kept so that the benchmark shows both side by side. */
    enum class Cuts { byScatter, byFixedChange };

    ChipTempo() = default;
    explicit ChipTempo (std::shared_ptr<const BeatGrid> grid, Cuts cuts = Cuts::byScatter);

    /** The grid this was cut from; null for a default one. */
    const std::shared_ptr<const BeatGrid>& getGrid() const noexcept { return grid; }

    /** The tempo of the stretch at time t (s), before rounding; 0 for no
        grid or a grid without tempo. Before the first beat and after the
        last the first and last stretch hold. */
    double tempoAt (double t) const noexcept;

    /** The number the chip shows at time t: wholeTempo (tempoAt (t)). */
    int numberAt (double t) const noexcept { return wholeTempo (tempoAt (t)); }

    /** A tempo as the chip shows it: the nearest whole number, halves to
        even. A tempo within 1e-6 of a half counts as that half, so a steady
        92.5 BPM grid, whose beat times give 92.5 give or take 1e-14, reads
        the same number all along. */
    static int wholeTempo (double bpm) noexcept;

    const std::vector<Stretch>& getStretches() const noexcept { return stretches; }

    /** Fewest beat intervals on either side of a change of tempo inside the
        song (eight bars), and on the side of it that reaches the song's
        start or end (four bars). */
    static constexpr int minimumBeats = 32;
    static constexpr int minimumBeatsAtEnds = 16;
    /** Smallest relative difference between the fitted tempos on the two
        sides of a change: 2 %, so that a step from 120 to 123 BPM still
        shows where the beats scatter little (a click track, a sequenced
        song). */
    static constexpr double minimumChange = 0.02;
    /** The same where a side is shorter than eight bars, for a section
        found among many places to look (eight bars on either side of each
        beat), and for a section at the song's start or end: 3 %, beyond
        what a band's push and drag over a few bars reaches. */
    static constexpr double minimumSectionChange = 0.03;
    /** A change must also exceed this many times the spread (rms, relative)
        of the two-bar tempos around the fitted lines: beats scattered by
        15 ms at 120 BPM spread the two-bar tempo by about 0.5 %, a band
        that pushes and drags by more. */
    static constexpr double scatterFactor = 4.0;
    /** Beats over which one local tempo of that spread is taken. */
    static constexpr int scatterBeats = 8;
    /** Smallest relative change of tempo across a stretch whose tempo moves
        steadily, for it to read along its curve rather than at its mean:
        a song that speeds up from 120 to 124 BPM over a minute reads along. */
    static constexpr double minimumRamp = 0.03;
    /** How far (s) a beat may at least lie from the line of the steady
        beats next to it and still count as one of them, at the song's ends
        and in a short grid: detected beats of steady music lie within about
        10 ms of their line (a click track's first beat is 10 ms off); the
        first beat of a slowing from 120 to 96 BPM over two bars already lies
        13 ms off it, the second 40 ms. Where single beats scatter more, the
        tolerance is endScatterFactor times their scatter. */
    static constexpr double endTolerance = 0.025;
    static constexpr double endScatterFactor = 4.0;

private:
    std::shared_ptr<const BeatGrid> grid;
    std::vector<Stretch> stretches;
};
}
