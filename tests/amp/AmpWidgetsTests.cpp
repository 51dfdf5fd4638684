/*
 * Tests the amp widgets against a live AmprivaProcessor. It covers the gain-reduction meter's
 * attack and release, the reverb view's smoothing, ModelTiles geometry and clicks, the hit areas
 * of CabSwitch and InstrumentSwitch, and a Knob's range, drag scale and double-click reset. Mouse
 * events built by mouseAt go straight to each widget's handlers. GestureCounter confirms that each
 * accepted click changes its parameter inside one begin and end gesture.
 */
#include "AmpEditorTestSupport.h"
#include "amp/AmpWidgets.h"

#include <gtest/gtest.h>

using vn::test::mouseAt;

TEST (AmpWidgets, GainReductionRisesAtOnceAndFallsSmoothly)
{
    // The input dB is negated and limited to 0 to 12, and a larger value shows at once. A smaller
    // value falls by dt × 4 of the gap: at 1/30 s that is 2/15, so 6 becomes 5.2, and a dt of 0.5
    // lands right on the target. In the 0.05 case the step would be 0.05 × 4/30, about 0.0067,
    // which is within 0.01, so the shown value stays put.
    struct Case { const char* name; float shown, input, dt, expected; };
    const Case cases[] = {
        { "rises at once",                 0.0f, -6.0f,  1.0f / 30.0f, 6.0f },
        { "falls 2/15 of the way a tick",  6.0f,  0.0f,  1.0f / 30.0f, 6.0f - 6.0f * 4.0f / 30.0f },
        { "a long step falls all the way", 6.0f,  0.0f,  0.5f,         0.0f },
        { "0.01 dB or less: kept",         0.05f, 0.0f,  1.0f / 30.0f, 0.05f },
        { "above 12 dB: 12",               3.0f, -20.0f, 1.0f / 30.0f, 12.0f },
        { "a positive input is no reduction", 0.0f, 3.0f, 1.0f / 30.0f, 0.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GrMeter meter;
        meter.reduction = c.shown;
        meter.setGainReduction (c.input, c.dt);
        EXPECT_NEAR (meter.reduction, c.expected, 1.0e-5f);
    }
}

TEST (AmpWidgets, ReverbViewRisesFastFallsSlowlyAndFollowsTheAmount)
{
    // The target is input × 8, limited to 1. A higher target is approached by two thirds of the
    // gap, so 0.05 gives 0.4 × 2/3, and a lower one by 4/30 of the gap. A fall of 0.003 or less is
    // skipped: 0.02 would drop only about 0.0027, unless the amount changes in the same call. The
    // amount always takes the new value.
    struct Case { const char* name; float amount, level, newAmount, input, expectedLevel; };
    const Case cases[] = {
        { "rises two thirds of the way",   0.2f, 0.0f, 0.2f, 0.05f, 0.4f * 2.0f / 3.0f },
        { "falls 2/15 of the way",         0.2f, 0.5f, 0.2f, 0.0f,  0.5f - 0.5f * 4.0f / 30.0f },
        { "input limited to 1 (x8)",       0.2f, 0.0f, 0.2f, 1.0f,  2.0f / 3.0f },
        { "0.003 or less: kept",           0.2f, 0.02f, 0.2f, 0.0f, 0.02f },
        { "an amount change takes the new level too", 0.2f, 0.02f, 0.9f, 0.0f, 0.02f - 0.02f * 4.0f / 30.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbView view;
        view.amount = c.amount;
        view.level = c.level;
        view.setValues (c.newAmount, c.input, 1.0f / 30.0f);
        EXPECT_NEAR (view.level, c.expectedLevel, 1.0e-6f);
        EXPECT_EQ (view.amount, c.newAmount);
    }
}

TEST (AmpWidgets, ModelTilesGeometryAndClicks)
{
    AmprivaProcessor amp;
    auto& guitarModel = *amp.parameters.getParameter ("g_model");
    auto& bassModel = *amp.parameters.getParameter ("b_model");
    ModelTiles guitar (guitarModel, 0), bass (bassModel, 1);
    guitar.setSize (468, 58);
    bass.setSize (468, 58);

    // At 468 pixels with 8-pixel gaps, four guitar tiles are (468 − 24) / 4 = 111 wide, so tile 3
    // starts at 3 × 119 = 357. Three bass tiles are (468 − 16) / 3 = 452/3 wide.
    EXPECT_EQ (guitar.getTileBounds (0), juce::Rectangle<float> (0.0f, 0.0f, 111.0f, 58.0f));
    EXPECT_EQ (guitar.getTileBounds (3), juce::Rectangle<float> (357.0f, 0.0f, 111.0f, 58.0f));
    const float tw = 452.0f / 3.0f;
    EXPECT_FLOAT_EQ (bass.getTileBounds (2).getX(), 2.0f * (tw + 8.0f));
    EXPECT_FLOAT_EQ (bass.getTileBounds (2).getWidth(), tw);

    amptest::GestureCounter gestures (guitarModel);
    // x 130 falls in tile 1, which spans 119 to 230. The click sets g_model inside one gesture,
    // and the selection then comes back through the attachment.
    guitar.mouseDown (mouseAt (guitar, { 130.0f, 20.0f }));   // tile 1
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (amp.parameters.getRawParameterValue ("g_model")->load(), 1.0f);
    EXPECT_EQ (guitar.selected, 1) << "the value came back through the attachment";

    // x 150 is in the tile that is already selected, and x 114 lies in the gap from 111 to 119.
    // Neither click starts a gesture or changes the value.
    guitar.mouseDown (mouseAt (guitar, { 150.0f, 20.0f }));   // the selected tile
    guitar.mouseDown (mouseAt (guitar, { 114.0f, 20.0f }));   // the gap between tiles
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.changes, 1);

    // A host's change reaches the tiles through the attachment.
    amp.setParameterValue ("b_model", 2.0f);
    EXPECT_EQ (bass.selected, 2);
}

TEST (AmpWidgets, SwitchesReactOnlyWhereTheyShould)
{
    AmprivaProcessor amp;
    // The cab switch starts on. x 100 lands on the cabinet text and does nothing, while x 75 (the
    // word CAB) and x 5 (the track) each toggle it and write the new state to g_cab.
    CabSwitch cab (*amp.parameters.getParameter ("g_cab"));
    cab.setSize (468, 26);
    ASSERT_TRUE (cab.on);

    cab.mouseDown (mouseAt (cab, { 100.0f, 13.0f }));   // the cabinet's text
    EXPECT_TRUE (cab.on);
    cab.mouseDown (mouseAt (cab, { 75.0f, 13.0f }));    // the word CAB
    EXPECT_FALSE (cab.on);
    EXPECT_EQ (amp.parameters.getRawParameterValue ("g_cab")->load(), 0.0f);
    cab.mouseDown (mouseAt (cab, { 5.0f, 13.0f }));     // the track
    EXPECT_TRUE (cab.on);

    // The 170-pixel switch splits at 85, so x 84 is GUITAR, which is already shown and gives no
    // call. onChange only reports the index asked for; value changes only through setState.
    InstrumentSwitch instrument;
    instrument.setSize (170, 32);
    std::vector<int> calls;
    instrument.onChange = [&calls] (int i) { calls.push_back (i); };

    instrument.mouseDown (mouseAt (instrument, { 84.0f, 10.0f }));   // GUITAR, shown already
    instrument.mouseDown (mouseAt (instrument, { 85.0f, 10.0f }));   // BASS
    EXPECT_EQ (calls, std::vector<int> ({ 1 }));
    EXPECT_EQ (instrument.value, 0) << "the owner sets the value";

    // After setState to bass, a click on BASS at x 160 does nothing, and a click at x 0 asks for
    // guitar.
    instrument.setState (1, juce::Colour (0xff8e3b34));
    instrument.mouseDown (mouseAt (instrument, { 160.0f, 10.0f }));
    instrument.mouseDown (mouseAt (instrument, { 0.0f, 10.0f }));
    EXPECT_EQ (calls, std::vector<int> ({ 1, 0 }));
}

TEST (AmpWidgets, KnobRangeDragAndDoubleClick)
{
    AmprivaProcessor amp;
    // An unknown parameter id leaves the knob without an attachment.
    Knob gain (amp.parameters, "g_gain", "GAIN"), volume (amp.parameters, "g_volume", "VOLUME"), none (amp.parameters, "nope", "X");
    gain.setSize (130, 146);

    EXPECT_EQ (gain.slider.getRange(), juce::Range<double> (0.0, 10.0));
    EXPECT_EQ (volume.slider.getRange(), juce::Range<double> (-24.0, 12.0));
    EXPECT_EQ (gain.slider.getName(), "Guitar Gain");
    EXPECT_EQ (gain.slider.getTextFromValue (5.5), "5.5");
    EXPECT_TRUE (gain.slider.isTextBoxEditable() == false);
    EXPECT_EQ (none.attachment, nullptr);
    EXPECT_DOUBLE_EQ (gain.slider.getValue(), 5.5);

    // 220 pixels of vertical drag cover the whole range: 44 up is +2.
    auto& parameter = *amp.parameters.getParameter ("g_gain");
    amptest::GestureCounter gestures (parameter);
    auto& s = gain.slider;
    const juce::Point<float> at (65.0f, 60.0f);
    // The second point passed to mouseAt is where the drag began. 44 pixels up is 44/220 of the 0
    // to 10 range, so 5.5 + 2 = 7.5.
    s.mouseDown (mouseAt (s, at));
    s.mouseDrag (mouseAt (s, at.translated (0.0f, -44.0f), at));
    s.mouseUp (mouseAt (s, at.translated (0.0f, -44.0f), at, juce::ModifierKeys()));
    EXPECT_NEAR (amp.parameters.getRawParameterValue ("g_gain")->load(), 7.5f, 1.0e-4f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // A double-click, given a click count of 2, returns the value to 5.5, the value the parameter
    // started at.
    s.mouseDoubleClick (mouseAt (s, at, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    EXPECT_FLOAT_EQ (amp.parameters.getRawParameterValue ("g_gain")->load(), 5.5f);
}
