#pragma once

#include <juce_core/juce_core.h>

/*  Pitch detection and note maths for the tuner panel. Pure functions, run on
    the message thread on the newest samples of the TunerFifo.
*/
namespace vn
{
/** A detected frequency and how clearly the signal repeats at it. */
struct PitchEstimate
{
    double frequency = 0.0; ///< Hz; 0 means no pitch
    double clarity = 0.0;   ///< 0..1; 0 with no pitch
};

/** The nearest note to a frequency and the deviation from it. */
struct NoteReading
{
    bool valid = false;
    juce::int32 midiNote = 0;
    double cents = 0.0;     ///< -50..+50
    double frequency = 0.0; ///< Hz
};

/** YIN pitch detection between minHz and maxHz. Never reports a pitch outside
    that range: a period whose dip continues past the end of the searched lags
    belongs to a note outside it. */
PitchEstimate detectPitch (const float* samples, int numSamples, double sampleRate,
                           double minHz, double maxHz);

/** Nearest MIDI note to frequency against the given A4; invalid for
    frequencies or references that are not above 0. */
NoteReading noteFromFrequency (double frequency, double referenceA4);

/** "C", "C#", ... "B" for a MIDI note. */
juce::String getNoteName (juce::int32 midiNote);

/** Octave of a MIDI note: 60 is C4, 69 is A4. */
juce::int32 getOctave (juce::int32 midiNote);
}
