#pragma once

#include "song/BeatGrid.h"

#include <memory>
#include <vector>

namespace vn
{
/** The number the tempo chip shows along a beat grid. The grid's beats are
    cut into stretches of one tempo, and the chip shows the mean tempo of the
    stretch under the play position, rounded. Detected beats wander by a few
    milliseconds around the music (they sit on the analysis's frames), which
    moves the eight-beat tempo of a steady song by a BPM or two; a stretch's
    mean does not move, so a click track or a sequenced song reads one number
    from start to end, whatever the player seeks to.

    Inside the song a stretch ends where two straight lines (beat time
    against beat index) fit the beats on either side best and their tempos
    differ by a BPM or more, each fitted over at least four bars of 4/4, which
    no wander of single beats reaches; or where a section of eight bars or
    more runs at least 3 BPM apart from the eight bars before it. For a step
    of tempo the lines meet at the step, so the new number shows from there.

    At the song's start and end a section at another tempo may be shorter
    than that (a rubato intro, a final slowing): the steady beats next to it
    are found as a run that stays within endTolerance of one line, and the
    beats before or after it that leave that line form a stretch of their
    own, however few; so the steady stretch's mean holds only steady beats.
    A grid too short for the cuts above (under eight bars) is cut the same
    way around its first steady run.

    Built on the message thread when the chip meets a new grid and keeps that
    grid, so that it is read along the beats it was cut from; a value,
    queried there on every tick. */
class ChipTempo
{
public:
    /** A run of beats of one tempo: beat indices first..last (inclusive)
        and its mean tempo. */
    struct Stretch
    {
        juce::int64 first = 0, last = 0;
        double bpm = 0.0;
    };

    ChipTempo() = default;
    explicit ChipTempo (std::shared_ptr<const BeatGrid> grid);

    /** The grid this was cut from; null for a default one. */
    const std::shared_ptr<const BeatGrid>& getGrid() const noexcept { return grid; }

    /** The mean tempo of the stretch at time t (s), before rounding; 0 for
        no grid or a grid without tempo. Before the first beat and after the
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

    /** Fewest beat intervals on either side of a change of tempo. */
    static constexpr int minimumBeats = 16;
    /** Smallest difference, in BPM, between the fitted tempos on the two
        sides of a change. */
    static constexpr double minimumChange = 1.0;
    /** A section at another tempo inside a stretch is looked for over this
        many beats on either side of each beat, and taken when the two sides
        differ by sectionChange BPM: a change of 3 BPM with a quarter to
        spare, while the wobble of the detected beats of a sequenced song
        reaches about 2.2 BPM over eight bars. */
    static constexpr int sectionBeats = 32;
    static constexpr double sectionChange = 2.75;
    /** How far (s) a beat may lie from the line of the steady beats next to
        it and still count as one of them, at the song's ends and in a short
        grid: detected beats of steady music lie within about 10 ms of their
        line (a click track's first beat is 10 ms off); the first beat of a
        slowing from 120 to 96 BPM over two bars already lies 13 ms off it,
        the second 40 ms. */
    static constexpr double endTolerance = 0.025;

private:
    std::shared_ptr<const BeatGrid> grid;
    std::vector<Stretch> stretches;
};
}
