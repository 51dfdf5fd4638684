/*
 * Tests AmpDsp by feeding it a sine in 32-sample chunks and reading back its public state. The
 * tests cover ramp lengths at 48 kHz, the cabinet bypass, the reverb going idle after its level
 * ramp ends, the fade around a model swap, the bass split, empty and one-channel calls, and a
 * chain used without prepare. The prepare helper sets the rate first and then applies the settings
 * with the flag true. Later changes pass false, which leaves ramps or a pending swap for the next
 * process calls to carry out.
 */
#include "amp/AmpDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Instrument 0 is guitar here. The cab switch defaults to on, so only tests that pass false build
// a chain without a cabinet.
AmpSettings guitar (int model, float gain, float tone, float reverb, bool cab = true)
{
    AmpSettings s;
    s.instrument = 0;
    s.model = model;
    s.gain = gain;
    s.tone = tone;
    s.reverbOrComp = reverb;
    s.cab = cab;
    return s;
}

// The rate is set before the settings are applied, and the ramp lengths read in
// RampLengthsFollowTheRate depend on that rate.
void prepare (AmpDsp& dsp, const AmpSettings& s, double rate = 48000.0)
{
    dsp.prepare (rate);
    dsp.setParameters (s, true);
}

/** Processes a 220 Hz sine from sample start on, in chunks of 32. */
void run (AmpDsp& dsp, int start, int count, std::vector<float>& left, std::vector<float>& right,
          float amplitude = 0.3f)
{
    // The sine is a function of the absolute index start + i, so consecutive run calls continue
    // one waveform without a phase jump. The right vector is only resized, and its new elements
    // start at zero.
    left.resize ((size_t) count);
    right.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        left[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * 220.0 * (start + i) / dsp.rate);
    // The last chunk takes the remainder. For example, 1408 samples are exactly 44 chunks and 4800
    // are exactly 150.
    for (int i = 0; i < count; i += 32)
        dsp.process (left.data() + i, right.data() + i, std::min (32, count - i));
}
}

// At 48 kHz, 1440 samples are 30 ms, 384 are 8 ms and 2400 are 50 ms, and the stage runs at twice
// the host rate.
TEST (AmpDsp, RampLengthsFollowTheRate)
{
    AmpDsp dsp;
    prepare (dsp, guitar (0, 0.5f, 0.5f, 0.2f));
    for (auto* r : { &dsp.gainRamp, &dsp.toneRamp, &dsp.levelRamp, &dsp.volumeRamp, &dsp.cabRamp })
        EXPECT_EQ (r->length, 1440);
    EXPECT_EQ (dsp.fade.length, 384);
    EXPECT_EQ (dsp.compressor.amount.length, 2400);
    EXPECT_EQ (dsp.stage.rate, 96000.0);
}

// Once the cab is switched off, the chain must match one that never had a cabinet, bit for bit,
// from sample 1440 of the new block on, which is where the 1440-sample cab ramp ends. Because run
// resizes and overwrites its vectors, l1 and l2 hold only the second 4800 samples.
TEST (AmpDsp, CabinetOffBypassesTheSectionsExactlyOnceTheRampEnds)
{
    AmpDsp switched, reference;
    prepare (switched, guitar (0, 0.5f, 0.5f, 0.0f, true));
    prepare (reference, guitar (0, 0.5f, 0.5f, 0.0f, false));

    std::vector<float> l1, r1, l2, r2;
    run (switched, 0, 4800, l1, r1);
    run (reference, 0, 4800, l2, r2);

    switched.setParameters (guitar (0, 0.5f, 0.5f, 0.0f, false), false);
    run (switched, 4800, 4800, l1, r1);
    run (reference, 4800, 4800, l2, r2);

    // Index 100 of the new block is still inside the ramp, so the two outputs must still differ
    // there.
    EXPECT_NE (l1[100], l2[100]);   // still ramping
    for (size_t i = 1440; i < l1.size(); ++i)
        ASSERT_EQ (l1[i], l2[i]) << i;
}

// Once the reverb amount goes to 0, the level ramp needs 1440 samples. The last 32-sample chunk of
// that ramp still runs the reverb, so its LFO phase moves, but it ends with reverbPeak at 0 and
// reverbIdle set. After that the phase stays frozen until a nonzero amount arrives.
TEST (AmpDsp, ReverbStopsOneChunkAfterItsLevelReachesZeroAndResumes)
{
    AmpDsp dsp;
    prepare (dsp, guitar (1, 0.3f, 0.5f, 0.5f));
    std::vector<float> l, r;
    run (dsp, 0, 4800, l, r);
    EXPECT_GT (dsp.reverbPeak, 0.0f);

    dsp.setParameters (guitar (1, 0.3f, 0.5f, 0.0f), false);
    // 1408 + 32 = 1440, which is the level ramp's length at 48 kHz, so one more chunk brings the
    // level to exactly 0.
    run (dsp, 4800, 1408, l, r);   // one chunk short of the end of the level ramp
    ASSERT_GT (dsp.levelRamp.current, 0.0f);
    const float phase = dsp.reverb.lfoPhase;
    run (dsp, 6208, 32, l, r);     // level 0: computed once more, scaled to nothing
    ASSERT_EQ (dsp.levelRamp.current, 0.0f);
    EXPECT_NE (dsp.reverb.lfoPhase, phase);
    EXPECT_EQ (dsp.reverbPeak, 0.0f);
    EXPECT_TRUE (dsp.reverbIdle);

    const float idlePhase = dsp.reverb.lfoPhase;
    // Ten more chunks leave the LFO phase unchanged, which shows the idle reverb is not computed
    // at all.
    run (dsp, 6240, 320, l, r);
    EXPECT_EQ (dsp.reverb.lfoPhase, idlePhase);

    // A nonzero amount brings the reverb back within a single chunk.
    dsp.setParameters (guitar (1, 0.3f, 0.5f, 0.3f), false);
    run (dsp, 6560, 32, l, r);
    EXPECT_NE (dsp.reverb.lfoPhase, idlePhase);
}

// The test first lets the old model settle over 9600 samples. It then switches model and gain
// together and checks four things: the swap stays pending until process runs, the new gain jumps
// with no ramp, the output reaches exact zero at sample 383, and no step in the first 1200 samples
// exceeds 1.25 times the larger steady step.
TEST (AmpDsp, ModelSwitchFadesOutAndInWithoutAClick)
{
    AmpDsp dsp;
    prepare (dsp, guitar (1, 0.4f, 0.5f, 0.0f));
    std::vector<float> l, r;
    run (dsp, 0, 9600, l, r);

    // This is the largest sample-to-sample step of the settled old model, taken over the second
    // half of the first block.
    float steadyStep = 0.0f;
    for (size_t i = 4800; i < l.size(); ++i)
        steadyStep = std::max (steadyStep, std::abs (l[i] - l[i - 1]));

    // Switch to Modern with a new gain in the same block.
    dsp.setParameters (guitar (3, 0.9f, 0.5f, 0.0f), false);
    EXPECT_TRUE (dsp.swapPending);
    EXPECT_EQ (dsp.current.model, 1);

    // Comparing the last sample before the switch with the first one after it also checks the seam
    // between the two run calls.
    const float lastBefore = l.back();
    run (dsp, 9600, 9600, l, r);
    EXPECT_FALSE (dsp.swapPending);
    EXPECT_EQ (dsp.current.model, 3);
    EXPECT_EQ (dsp.gainRamp.current, 0.9f);   // applied at once with the swap
    EXPECT_EQ (dsp.gainRamp.remaining, 0);

    // The fade reaches exact silence at the end of the 384-sample fade-out.
    EXPECT_EQ (l[383], 0.0f);

    // Around the swap no step is larger than the steady signal's own steps
    // (the new model is louder, so allow it its own steady step size).
    float newStep = 0.0f;
    // Here l holds the second block, so its second half is the new model in steady state.
    for (size_t i = 4800; i < l.size(); ++i)
        newStep = std::max (newStep, std::abs (l[i] - l[i - 1]));
    const float allowed = std::max (steadyStep, newStep) * 1.25f;
    EXPECT_LE (std::abs (l[0] - lastBefore), allowed);
    for (size_t i = 1; i < 1200; ++i)
        ASSERT_LE (std::abs (l[i] - l[i - 1]), allowed) << i;
}

// Bass model 2 turns the split on. The test checks that a 40 Hz tone, which sits below the split,
// picks up less than half the third-harmonic content that bass model 0, which has no split, adds
// to it.
TEST (AmpDsp, GrowlSendsOnlyTheBandAboveTheSplitThroughTheStage)
{
    AmpSettings growl;
    growl.instrument = 1;
    growl.model = 2;
    growl.gain = 1.0f;
    growl.tone = 0.5f;
    growl.reverbOrComp = 0.0f;

    AmpDsp dsp;
    prepare (dsp, growl);
    EXPECT_TRUE (dsp.splitActive);

    // A deep 40 Hz tone bypasses the high-gain stage: it comes out nearly
    // undistorted (little energy at its third harmonic), while Vintage,
    // without a split, distorts it.
    auto thirdHarmonicRatio = [] (AmpDsp& d)
    {
        // Renders one second of 40 Hz at amplitude 0.5. It then correlates the last 24000 samples
        // with complex exponentials at 40 and 120 Hz. Those 24000 samples hold exactly 20 and 60
        // whole cycles, so each sum is one clean DFT bin, and the magnitude ratio measures
        // third-harmonic distortion.
        std::vector<float> l (48000), r (48000);
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = 0.5f * (float) std::sin (2.0 * pi * 40.0 * (double) i / 48000.0);
        for (size_t i = 0; i < l.size(); i += 32)
            d.process (l.data() + i, r.data() + i, 32);
        std::complex<double> f1, f3;
        for (size_t i = 24000; i < l.size(); ++i)
        {
            const double t = (double) i / 48000.0;
            f1 += (double) l[i] * std::polar (1.0, -2.0 * pi * 40.0 * t);
            f3 += (double) l[i] * std::polar (1.0, -2.0 * pi * 120.0 * t);
        }
        return std::abs (f3) / std::abs (f1);
    };

    // Both chains run without the cabinet so that its filtering does not shape the harmonics being
    // compared. The dsp object is prepared again with the changed settings.
    growl.cab = false;
    prepare (dsp, growl);
    AmpSettings vintage = growl;
    vintage.model = 0;
    AmpDsp other;
    prepare (other, vintage);
    EXPECT_FALSE (other.splitActive);
    EXPECT_LT (thirdHarmonicRatio (dsp), 0.5 * thirdHarmonicRatio (other));
}

// An empty call with null pointers must leave the just-started gain ramp exactly where it was and
// report a reverb peak of 0.
TEST (AmpDsp, EmptyChunkAndMissingRightChannel)
{
    AmpDsp dsp;
    prepare (dsp, guitar (0, 0.5f, 0.5f, 0.4f));
    std::vector<float> l, r;
    run (dsp, 0, 960, l, r);
    dsp.setParameters (guitar (0, 0.8f, 0.5f, 0.4f), false);
    // The ramp is copied before the empty call so that both its remaining count and its current
    // value can be compared afterwards.
    const auto gain = dsp.gainRamp;
    dsp.process (nullptr, nullptr, 0);
    EXPECT_EQ (dsp.gainRamp.remaining, gain.remaining);
    EXPECT_EQ (dsp.gainRamp.current, gain.current);
    EXPECT_EQ (dsp.reverbPeak, 0.0f);

    // Without a right channel the left output is the same as with one.
    AmpDsp a, b;
    prepare (a, guitar (2, 0.5f, 0.5f, 0.6f));
    prepare (b, guitar (2, 0.5f, 0.5f, 0.6f));
    std::vector<float> la (3200), lb (3200), rb (3200);
    for (size_t i = 0; i < la.size(); ++i)
        la[i] = lb[i] = 0.2f * (float) std::sin (0.05 * (double) i);
    // Both chains get identical input in 100 chunks, and only chain b gets a right buffer.
    for (size_t i = 0; i < la.size(); i += 32)
    {
        a.process (la.data() + i, nullptr, 32);
        b.process (lb.data() + i, rb.data() + i, 32);
    }
    EXPECT_EQ (la, lb);
}

// Without prepare, setParameters still stores the settings and sets the gain ramp straight to its
// target. Processing then has to give finite samples, with the right channel equal to the left.
TEST (AmpDsp, UnpreparedChainAppliesItsFirstSettingsAndRunsDry)
{
    AmpDsp dsp;
    dsp.setParameters (guitar (0, 0.5f, 0.5f, 0.8f), false);
    EXPECT_EQ (dsp.current.reverbOrComp, 0.8f);
    EXPECT_EQ (dsp.gainRamp.current, 0.5f);
    std::vector<float> l, r;
    run (dsp, 0, 640, l, r);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && l[i] == r[i]) << i;
}
