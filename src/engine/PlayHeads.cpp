/*
 * Builds the position reports of both play heads: each works out a time in seconds, takes tempo,
 * bar length and ppq from a beat grid or falls back to 120 BPM in 4/4 with ppq = 2 x seconds, and
 * hands them to makePositionInfo. The live head reads the transport's published rate and chunk
 * start and asks for the grid through a try-lock; while that lock is busy it carries on from the
 * last good reading it keeps in its own fields.
 */
#include "engine/PlayHeads.h"

#include "engine/AudioEngine.h"

#include <cmath>

namespace vn
{
juce::AudioPlayHead::PositionInfo makePositionInfo (double t, double sampleRate, double tempo,
                                                    int beatsPerBar, double ppq, bool playing) noexcept
{
    juce::AudioPlayHead::PositionInfo info;
    // Six beats per bar is reported as 6/8; any other count gets a quarter-note denominator, so 3
    // gives 3/4.
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { beatsPerBar, beatsPerBar == 6 ? 8 : 4 });
    info.setTimeInSeconds (t);
    info.setTimeInSamples ((juce::int64) std::llrint (sampleRate * t));
    info.setPpqPosition (ppq);
    // The bar start is ppq rounded down to a multiple of beatsPerBar: ppq 9.5 with 4 beats per bar
    // gives 8.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / beatsPerBar) * beatsPerBar);
    info.setBpm (tempo);
    info.setIsPlaying (playing);
    return info;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TakePlayHead::getPosition() const
{
    // The render's sample count turns into song time: 96000 samples at 48000 Hz from a startTime
    // of 10 s gives t = 12 s.
    const double t = (double) samplePosition / sampleRate + startTime;

    // Without a usable grid, 120 BPM is two beats a second, so ppq is twice the time.
    double tempo = 120.0, ppq = 2.0 * t;
    int beatsPerBar = 4;
    if (grid != nullptr && grid->beats.size() >= 2)
    {
        beatsPerBar = grid->beatsPerBar;
        ppq = grid->getBeatPosition (t) - (double) grid->barOffset;
        tempo = grid->getTempoAt (t);
    }
    return makePositionInfo (t, sampleRate, tempo, beatsPerBar, ppq, true);
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> AudioEngine::PlayHead::getPosition() const
{
    const double rate = transport.publishedSampleRate.load();
    const double t = (double) transport.chunkStartPosition.load() / rate;

    SongTransport::BeatInfo beat;
    const auto query = transport.getBeatInfo (t, beat);

    if (query == SongTransport::BeatQuery::ok && beat.tempo > 0.0)
    {
        lastTime = t;
        lastTempo = beat.tempo;
        lastBeatsPerBar = beat.beatsPerBar;
        lastPpq = beat.ppq;
        hasLast = true;
    }
    else if (query == SongTransport::BeatQuery::busy && hasLast.load())
    {
        // The message thread is swapping the song or grid: carry on from the
        // last values read from the grid rather than jumping to 120 BPM.
        beat.tempo = lastTempo;
        beat.beatsPerBar = lastBeatsPerBar;
        // The position runs on at the last tempo: 0.5 s after the last reading at 90 BPM adds 0.75
        // beats to the last ppq.
        beat.ppq = lastPpq + (t - lastTime) * lastTempo / 60.0;
    }
    else
    {
        if (query != SongTransport::BeatQuery::busy)
            hasLast = false;   // no grid (or no tempo) now: nothing to carry on from
        beat.tempo = 120.0;
        beat.beatsPerBar = 4;
        beat.ppq = 2.0 * t;
    }

    return makePositionInfo (t, rate, beat.tempo, beat.beatsPerBar, beat.ppq, transport.isPlaying.load());
}
}
