#pragma once

#include "song/SynthSongs.h"

#include <random>

/*  Songs of one steady tempo for the tempo chip's tests and its benchmark:
    click tracks, and a drum pattern (kick on 1 and 3, snare on 2 and 4,
    off-beat hats) whose hits are each moved by up to a few milliseconds at
    random, as a drummer playing to a click would. */
namespace vn::test
{
/** A click track at bpm: 20 ms of 1 kHz on every beat, the one louder. */
inline Synthesised clickTrack (double bpm, double seconds, double rate = 44100.0)
{
    DrumPattern clicks;
    clicks.bpm = bpm;
    clicks.seconds = seconds;
    clicks.drums = false;
    clicks.sampleRate = rate;
    return synthesise (clicks);
}

/** Kick, snare and hats at bpm, each hit moved by a uniform random amount
    of up to ±jitterMs. beats[] are the unmoved beat times. */
inline Synthesised looseDrums (double bpm, double seconds, double jitterMs, unsigned seed = 7, double rate = 44100.0)
{
    Synthesised out;
    out.samples.setSize (2, (int) (seconds * rate));
    out.samples.clear();
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> moved (-jitterMs / 1000.0, jitterMs / 1000.0);
    unsigned noiseState = seed * 2654435761u + 3u;
    const double period = 60.0 / bpm;
    for (int i = 0; i * period < seconds - 0.5; ++i)
    {
        const double t = i * period;
        out.beats.push_back (t);
        if (i % 4 == 0)
            out.bar1Beats.push_back (i);
        if (i % 2 == 0)
            synth::addKick (out.samples, t + moved (random), rate, 0.6f);
        else
            synth::addBurst (out.samples, t + moved (random), rate, 0.35f, 30.0, 190.0, noiseState);
        synth::addBurst (out.samples, t + period / 2.0 + moved (random), rate, 0.08f, 90.0, 7000.0, noiseState);
    }
    return out;
}
}
