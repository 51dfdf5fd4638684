/*
 * Drives TunerPanel against a real AudioEngine. TunerRig prepares the engine and pushes
 * synthesized sine or sawtooth blocks through its device callback. A later panel tick turns what
 * the engine queued into the panel's Reading. Table cases check the note, octave, cents and
 * frequency read at three sample rates, and the pure update rule nextReading with its clarity
 * threshold, smoothing and 700 ms hold. Further tests cover needle angles, the A4 range and
 * buttons, the mute flag, the discard of input queued before the panel opened, and rendered
 * images. Every rig is declared before its panel, so the panel is destroyed first while the engine
 * it points at still exists.
 */
#include "PanelsTestSupport.h"

#include "panels/TunerPanel.h"

#include <cmath>

namespace vn
{
namespace
{
/** An engine prepared at a rate, with the tuner mode on, and a way to feed
    its device callback with a known input. */
struct TunerRig
{
    // The engine is prepared for 512-sample blocks, the same fixed block size that feed() always
    // passes to the callback.
    explicit TunerRig (double r) : rate (r) { engine.prepare (rate, 512); }

    /** Runs seconds of a tone through the device callback: a sine, or a
        band-limited sawtooth (harmonics up to 5 kHz). */
    void feed (double hz, double seconds, bool saw = false, float level = 0.3f)
    {
        // The loop runs whole blocks, so the sample count is rounded up: 0.15 s at 48000 Hz is
        // 7200 samples, fed as 15 blocks or 7680 samples; at 44100 Hz, 6615 samples become 13
        // blocks.
        const int total = (int) (seconds * rate);
        std::vector<float> in (512), left (512), right (512);
        for (int done = 0; done < total; done += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                // phase counts samples over all calls, so a second feed() continues the waveform
                // from where the last one stopped instead of restarting it at zero.
                const double t = (double) (phase + i) / rate;
                double v = 0.0;
                // The sawtooth sums harmonic k at amplitude 0.5/k while k*hz stays under 5000: at
                // 110 Hz, k runs from 1 to 45, because 45*110 = 4950 and 46*110 = 5060.
                if (saw)
                    for (int k = 1; k * hz < 5000.0; ++k)
                        v += std::sin (juce::MathConstants<double>::twoPi * k * hz * t) / k * 0.5;
                else
                    v = std::sin (juce::MathConstants<double>::twoPi * hz * t);
                // With level 0 (or hz 0) every sample is zero, which is how the tests feed
                // silence.
                in[(size_t) i] = level * (float) v;
            }
            phase += 512;
            const float* ins[] = { in.data() };
            float* outs[] = { left.data(), right.data() };
            // One input channel and two output channels of 512 frames each, with a default
            // context; the outputs are filled by the engine and ignored here.
            engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, 512, {});
        }
    }

    double rate;
    // Sample position carried between feed() calls; it only grows.
    juce::int64 phase = 0;
    AudioEngine engine;
};
}

class TunerPanelTest : public test::WithLook {};

TEST_F (TunerPanelTest, ReadsTonesFromTheEngineQueue)
{
    // note and octave are the expected names; cents is checked within 0.5; info is the exact
    // expected info text, or nullptr to skip that check.
    struct Case { const char* name; double hz; double a4; bool saw; const char* note; int octave; double cents; const char* info; };
    const Case cases[] = {
        { "A2 at 440",         110.0,  440.0, false, "A",  2,   0.0,  nullptr },
        { "A2 saw at 440",     110.0,  440.0, true,  "A",  2,   0.0,  nullptr },
        { "A4 at 441",         441.0,  441.0, false, "A",  4,   0.0,  nullptr },
        { "445 Hz at 440",     445.0,  440.0, false, "A",  4,  19.56, "445.0 Hz \xc2\xb7 +20 cent \xc2\xb7 tune down \xe2\x86\x93" },
        { "435 Hz saw at 440", 435.0,  440.0, true,  "A",  4, -19.78, "435.0 Hz \xc2\xb7 -20 cent \xc2\xb7 tune up \xe2\x86\x91" },
        { "F#3 saw",           184.997, 440.0, true, "F#", 3,   0.0,  nullptr },
        { "C4",                261.626, 440.0, false, "C", 4,   0.0,  nullptr },
        { "B3 saw",            246.942, 440.0, true,  "B", 3,   0.0,  nullptr },
    };

    // Every case is repeated at each rate, so the pitch reading may not depend on the sample rate.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            // A fresh rig per case and rate leaves no earlier tone in the engine's queue.
            TunerRig rig (rate);
            TunerPanel panel (&rig.engine, c.a4, false);
            rig.engine.tunerOn = true;
            rig.feed (c.hz, 0.15, c.saw);
            // One tick after 150 ms of tone; the time passed is far past the start-up wait checked
            // in a later test.
            panel.tick (1000.0);

            const auto& r = panel.getReading();
            ASSERT_TRUE (r.valid);
            EXPECT_EQ (getNoteName (r.note), c.note);
            EXPECT_EQ (getOctave (r.note), c.octave);
            // 445 Hz against 440 gives 1200*log2(445/440) = 19.56 cents, and 435 Hz gives -19.78,
            // the values in the table.
            EXPECT_NEAR (r.cents, c.cents, 0.5);
            // The tolerance scales with pitch: at 440 Hz it is 0.132 Hz, about half a cent.
            EXPECT_NEAR (r.frequency, c.hz, c.hz * 0.0003);
            // The in-tune window is plus or minus 2 cents, so the cases at 0 count as in tune and
            // the ones near 20 cents do not.
            EXPECT_EQ (r.isInTune(), std::abs (c.cents) <= 2.0);
            EXPECT_EQ (TunerPanel::getInfoText (r).endsWith ("in tune"), r.isInTune());
            if (c.info != nullptr)
            {
                // The info text shows the frequency with one decimal and rounds cents to whole
                // numbers: 19.56 shows as +20. Sharp readings say to tune down and flat ones to
                // tune up.
                EXPECT_EQ (TunerPanel::getInfoText (r), juce::String::fromUTF8 (c.info));
            }
        }
}

TEST_F (TunerPanelTest, ReadingUpdateTable)
{
    using R = TunerPanel::Reading;
    const double a4 = 440.0;
    // Ten cents above A4: 440 * 2^(10/1200), about 442.55 Hz, still note 69.
    const double a4Plus10 = 440.0 * std::pow (2.0, 10.0 / 1200.0);
    // One semitone above A4, about 466.16 Hz, which reads as note 70 with 0 cents.
    const double bFlat = 440.0 * std::pow (2.0, 1.0 / 12.0);

    struct Case { const char* name; R before; PitchEstimate estimate; double now; bool valid; int note; double cents; double holdUntil; };
    const R none {};
    // Fields in order are valid, note, cents, frequency and holdUntilMs: a valid A4 reading 5
    // cents sharp, held until 1000 ms.
    const R a4At5 { true, 69, 5.0, 441.0, 1000.0 };
    // A clear estimate sets holdUntilMs to now + 700, for example 500 + 700 = 1200 and 900 + 700 =
    // 1600. On the same note as a still-valid reading, cents become 0.6 old + 0.4 new = 7.0. A
    // missing or unclear estimate keeps note and cents, and the reading lapses only once now is
    // past holdUntilMs.
    const Case cases[] = {
        { "clarity exactly 0.8 is ignored",        none,  { 440.0, 0.8 },   500.0, false, 0,  0.0,   0.0 },
        { "clarity above 0.8 is taken",            none,  { a4Plus10, 0.81 }, 500.0, true, 69, 10.0, 1200.0 },
        { "no pitch keeps the reading",            a4At5, { 0.0, 0.0 },     990.0, true, 69,  5.0, 1000.0 },
        { "held until exactly 700 ms",             a4At5, { 0.0, 0.0 },    1000.0, true, 69,  5.0, 1000.0 },
        { "lapses after 700 ms",                   a4At5, { 0.0, 0.0 },    1000.5, false, 69, 5.0, 1000.0 },
        { "same note is smoothed",                 a4At5, { a4Plus10, 0.9 }, 900.0, true, 69, 0.6 * 5 + 0.4 * 10, 1600.0 },
        { "a new note takes its raw cents",        a4At5, { bFlat, 0.9 },   900.0, true, 70,  0.0, 1600.0 },
        { "after a lapse the same note is raw",    R { false, 69, 5.0, 441.0, 100.0 }, { a4Plus10, 0.9 }, 900.0, true, 69, 10.0, 1600.0 },
        { "an unclear estimate lets it lapse",     a4At5, { a4Plus10, 0.5 }, 1001.0, false, 69, 5.0, 1000.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // nextReading is static and depends only on its arguments, so each case needs no engine or
        // panel.
        const auto r = TunerPanel::nextReading (c.before, c.estimate, a4, c.now);
        EXPECT_EQ (r.valid, c.valid);
        EXPECT_EQ (r.note, c.note);
        EXPECT_NEAR (r.cents, c.cents, 1e-6);
        EXPECT_EQ (r.holdUntilMs, c.holdUntil);
    }

    // In tune: 2 cents is, 2.01 is not, and neither counts without a reading.
    EXPECT_TRUE ((R { true, 69, 2.0 }).isInTune());
    EXPECT_TRUE ((R { true, 69, -2.0 }).isInTune());
    EXPECT_FALSE ((R { true, 69, 2.01 }).isInTune());
    EXPECT_FALSE ((R { false, 69, 0.0 }).isInTune());
    // A default Reading is invalid and gives the prompt text instead of a frequency.
    EXPECT_EQ (TunerPanel::getInfoText ({}), "Play a single string");
}

TEST_F (TunerPanelTest, NeedleAngles)
{
    // Cents are clamped to plus or minus 50 and scaled by 0.9/50 = 0.018: 2 gives 0.036, 2.01
    // gives 0.03618, and -60 stops at -0.9.
    const std::pair<double, double> cases[] = { { -60.0, -0.9 }, { -50.0, -0.9 }, { 0.0, 0.0 }, { 2.0, 0.036 },
                                                { 2.01, 0.03618 }, { 50.0, 0.9 }, { 60.0, 0.9 } };
    for (auto [cents, angle] : cases)
        EXPECT_NEAR (TunerPanel::getNeedleAngle (cents), angle, 1e-9) << cents;
}

TEST_F (TunerPanelTest, ReferencePitchLimitsAndCallbacks)
{
    AudioEngine engine;
    // The constructor clamps the reference pitch to 430..450 Hz.
    for (auto [given, kept] : { std::pair { 425.0, 430.0 }, { 455.0, 450.0 }, { 442.0, 442.0 } })
        EXPECT_EQ (TunerPanel (&engine, given, false).getA4(), kept);

    TunerPanel panel (&engine, 449.0, false);
    std::vector<double> reported;
    panel.onA4Changed = [&] (double hz) { reported.push_back (hz); };
    // From 449, the first click goes to 450. The second is clamped at 450 but is still reported,
    // and the down click returns to 449.
    panel.getA4UpButton().triggerClick();
    panel.getA4UpButton().triggerClick();
    panel.getA4DownButton().triggerClick();
    // The message loop is run so that any callbacks posted by the clicks are delivered before the
    // check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (reported, (std::vector<double> { 450.0, 450.0, 449.0 }));

    int closes = 0;
    panel.onClose = [&] { ++closes; };
    panel.getCloseButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (closes, 1);
}

TEST_F (TunerPanelTest, MuteIsStoredAtOnceAndOutlivesThePanel)
{
    AudioEngine engine;
    // Set to true first, so the constructor's write of its own false state can be seen.
    engine.tunerMute = true;
    std::vector<bool> reported;
    {
        TunerPanel panel (&engine, 440.0, false);
        EXPECT_FALSE (engine.tunerMute.load()) << "the panel writes its own state";
        panel.onMuteChanged = [&] (bool on)
        {
            EXPECT_EQ (engine.tunerMute.load(), on) << "written before the callback";
            reported.push_back (on);
        };
        // onClick is called directly; each call toggles the switch and stores the new state in the
        // engine.
        panel.getMuteSwitch().onClick();
        EXPECT_TRUE (engine.tunerMute.load());
        EXPECT_TRUE (panel.getMuteSwitch().getToggleState());
        panel.getMuteSwitch().onClick();
        panel.getMuteSwitch().onClick();
    }
    // Three toggles from off give on, off, on, each reported once.
    EXPECT_EQ (reported, (std::vector<bool> { true, false, true }));
    EXPECT_TRUE (engine.tunerMute.load()) << "closing the panel leaves the flag";
}

TEST_F (TunerPanelTest, OpeningDiscardsOldInputAndWaitsFor100ms)
{
    TunerRig rig (48000.0);
    rig.engine.tunerOn = true;
    rig.feed (440.0, 0.2);     // left over from an earlier tuner
    TunerPanel panel (&rig.engine, 440.0, false);
    // Building the panel drains the engine's tuner queue, so the 440 Hz tone fed before it can
    // never be read.
    EXPECT_EQ (rig.engine.tunerFifo.getNumReady(), 0);

    rig.feed (330.0, 0.05);    // only 50 ms since opening
    // After only 50 ms of new input, the tick at 100 gives no reading.
    panel.tick (100.0);
    EXPECT_FALSE (panel.getReading().valid);

    rig.feed (330.0, 0.06);
    // 110 ms have now been fed, and the 330 Hz tone reads as E.
    panel.tick (133.0);
    ASSERT_TRUE (panel.getReading().valid);
    EXPECT_EQ (getNoteName (panel.getReading().note), "E");

    rig.feed (0.0, 0.2, false, 0.0f);   // silence: held for 700 ms, then "-"
    panel.tick (800.0);
    EXPECT_TRUE (panel.getReading().valid);
    // The last valid reading was taken at 133, so it is held until 133 + 700 = 833; at 800 it
    // still shows, and at 834 it has lapsed.
    panel.tick (834.0);
    EXPECT_FALSE (panel.getReading().valid);
}

TEST_F (TunerPanelTest, ByEyeImages)
{
    struct Shot { const char* name; double hz; bool mute; };
    for (auto& s : { Shot { "tuner-no-reading", 0.0, false }, Shot { "tuner-in-tune", 110.0, false },
                     Shot { "tuner-sharp-note", 190.0, true } })
    {
        // Each image gets its own rig, so no tone carries over from the previous shot.
        TunerRig rig (48000.0);
        TunerPanel panel (&rig.engine, 440.0, s.mute);
        // A fixed size makes the rendered images comparable between runs.
        panel.setSize (440, 258);
        rig.engine.tunerOn = true;
        // A zero frequency feeds nothing, which gives the no-reading image.
        if (s.hz > 0.0)
            rig.feed (s.hz, 0.15, true);
        panel.tick (1000.0);
        EXPECT_EQ (panel.getReading().valid, s.hz > 0.0);
        EXPECT_TRUE (test::writeTestPng (test::renderComponent (panel), "png", s.name).existsAsFile());
    }
}
}
