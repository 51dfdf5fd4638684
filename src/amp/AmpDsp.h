#pragma once

#include "amp/AmpCompressor.h"
#include "amp/AmpStage.h"
#include "amp/PlateReverb.h"

/*  The built-in amp's complete signal chain: mono in, left and right out.

        bass compressor -> 2x up -> amp stage (bass: band above the split only)
        -> 2x down -> cabinet -> guitar plate reverb -> volume and model fade

    Owned by value by AmprivaProcessor. prepare() allocates (the reverb's
    lines) and runs on the message thread; setParameters() and process() run
    on the audio thread and are serialised by the owner. Every setting
    glides over 30 ms; a model or instrument change fades out over 8 ms,
    swaps while silent and fades back in.
*/

/** One snapshot of the active instrument's controls. */
struct AmpSettings
{
    int instrument = 0;           ///< 0 guitar, 1 bass
    int model = 0;                ///< index into that instrument's models
    float gain = 0.0f;            ///< 0..1
    float tone = 0.0f;            ///< 0..1
    float volumeDb = 0.0f;        ///< -24..12
    float reverbOrComp = 0.0f;    ///< 0..1: guitar reverb or bass compressor amount
    bool cab = true;
};

class AmpDsp
{
public:
    /** Sets the rate everywhere and sizes the reverb. The owner then calls
        setParameters (settings, true). */
    void prepare (double newRate);

    /** Takes the latest settings: with force (or before the first
        preparation) applies them at once and clears all state, otherwise
        ramps them or starts a model swap. [audio thread] */
    void setParameters (const AmpSettings& s, bool force) noexcept;

    void applyModel (const AmpSettings& s) noexcept;
    void applyGainToneLevel (const AmpSettings& s) noexcept;

    /** Clears the signal state; ramps, flags and settings stay. */
    void reset() noexcept;

    /** Processes count (at most 32) samples in place: left holds the mono
        input and receives the left output; right, when not null, receives
        the right output. [audio thread] */
    void process (float* left, float* right, int count) noexcept;

    double rate = 48000.0;
    bool initialised = false;
    bool swapPending = false;
    bool splitActive = false;
    bool reverbIdle = true;
    AmpSettings current, pending;
    AmpStage stage;
    Oversampler2x oversampler;
    Biquad crossover[4];            ///< two low-passes, then two high-passes, at twice the rate
    PlateReverb reverb;
    Biquad cabinet[7];
    AmpCompressor compressor;
    LinearRamp gainRamp, toneRamp, levelRamp, volumeRamp, cabRamp, fade;
    float reverbPeak = 0.0f;        ///< largest |scaled left reverb| of the last chunk

private:
    void setCabinetSections (const ModelSpec& spec) noexcept;
};
