#pragma once

#include "song/BeatGrid.h"

#include <vector>

namespace vn
{
/** The number the tempo chip shows along a beat grid. The grid's beats are
    cut into stretches of one tempo, and the chip shows the mean tempo of the
    stretch under the play position, rounded. Detected beats wander by a few
    milliseconds around the music (they sit on the analysis's frames), which
    moves the eight-beat tempo of a steady song by a BPM or two; a stretch's
    mean does not move, so a click track or a sequenced song reads one number
    from start to end, whatever the player seeks to. A stretch ends only where
    the tempo over the beats on either side differs by a BPM or more, fitted
    over at least four bars of 4/4 on each side, which no wander of single
    beats reaches, or where a section of eight bars or more runs at least
    3 BPM apart from the eight bars before it; a real change shows where it
    happens.

    Built on the message thread when the chip meets a new grid; a value,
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
    explicit ChipTempo (const BeatGrid& grid);

    /** The mean tempo of the stretch at time t (s) of the grid this was
        built from, before rounding; 0 for a grid without tempo. Before the
        first beat and after the last the first and last stretch hold. */
    double tempoAt (const BeatGrid& grid, double t) const noexcept;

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

private:
    std::vector<Stretch> stretches;
};
}
