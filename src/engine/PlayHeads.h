#pragma once

#include "song/BeatGrid.h"

#include <juce_audio_basics/juce_audio_basics.h>

/*  Play heads: what plug-ins are told about the musical position.

    The live one, AudioEngine::PlayHead (declared with the engine), reports the
    song transport's chunk start; TakePlayHead serves the offline chain of a
    take export and reports the position inside the rendered take. Both report
    tempo, time signature and a ppq position that counts the grid's beats from
    its bar offset (a bar spans beatsPerBar ppq units), or 120 BPM in 4/4 with
    ppq = 2 x seconds without a grid.
*/
namespace vn
{
/** Fills the fields both play heads report. */
juce::AudioPlayHead::PositionInfo makePositionInfo (double timeSeconds, double sampleRate, double tempo,
                                                    int beatsPerBar, double ppq, bool playing) noexcept;

/** The play head of a take export's offline chain; used by one job thread. */
class TakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    const BeatGrid* grid = nullptr;      ///< the export's grid, may be null; not owned
    double startTime = 0.0;              ///< song time at which the rendered take begins, s
    double sampleRate = 48000.0;
    juce::int64 samplePosition = 0;      ///< the render's current sample, advanced per block
};
}
