/*
 * Tests the widgets by calling their mouse handlers directly with events built by mouseAt, then
 * checking values, callbacks and layout. The painting tests render each widget into an image over
 * the window colour and compare pixels. Tests that measure text or paint construct a vn::Look
 * first, and each case builds a fresh widget so no state carries over. The meter test relies on
 * its calls in order, because each setLevel starts from the level the previous call left.
 */
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Widgets.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using vn::test::mouseAt;

TEST (Meter, RisesAtOnceAndFalls24DbPerSecond)
{
    vn::Meter meter;
    // A new meter starts at its -90 dB floor.
    EXPECT_EQ (meter.getLevelDb(), -90.0f);

    meter.setLevel (0.0f, 0.033f);
    // An amplitude of zero stays at the floor instead of going to minus infinity.
    EXPECT_EQ (meter.getLevelDb(), -90.0f);

    meter.setLevel (1.0f, 0.033f);
    // Amplitude 1.0 is 0 dB and is reached in a single 33 ms step, so the rise has no ballistics.
    EXPECT_FLOAT_EQ (meter.getLevelDb(), 0.0f);

    meter.setLevel (0.0f, 1.0f);
    // One second with no signal falls exactly 24 dB from 0 dB.
    EXPECT_FLOAT_EQ (meter.getLevelDb(), -24.0f);

    // A new peak above the falling level shows at once.
    meter.setLevel (0.5f, 0.033f);
    // 20*log10(0.5) is about -6.02 dB, which is above the falling -24 dB, so the meter jumps up to
    // it.
    EXPECT_NEAR (meter.getLevelDb(), -6.02f, 0.01f);

    // From full scale with no new peak: empty (-60 dB and below) after 2.5 s.
    meter.setLevel (1.0f, 0.0f);
    // The 25 steps of 0.1 s make 2.5 s; at 24 dB per second that is 60 dB down from 0 dB.
    for (int i = 0; i < 25; ++i)
        meter.setLevel (0.0f, 0.1f);
    EXPECT_NEAR (meter.getLevelDb(), -60.0f, 1e-3f);

    // The fall stops at the level being fed.
    meter.setLevel (0.1f, 10.0f);
    // Amplitude 0.1 is -20 dB. Ten seconds would fall 240 dB, but the fall stops at the fed level.
    EXPECT_NEAR (meter.getLevelDb(), -20.0f, 1e-3f);
}

TEST (Knob, DragAmountsFineStepsAndSnapping)
{
    // The expected values follow from the pixels per full span: 120 px of travel is 1.0 for
    // bipolar and 200 px is 1.0 for unipolar, and shift makes it four times as many. For example,
    // a bipolar knob moved 2 px up gives 2/120, about 0.017, which snaps to 0. The unipolar 2 px
    // case gives 2/200 = 0.01 and keeps it. From 0.3, a 38 px drag down lands near -0.017 and also
    // snaps to 0. A 99.6 px drag rounds to 100 px, giving 0.5.
    struct Case { const char* name; bool bipolar; float start; float dy; bool shift; float expected; };
    const Case cases[] = {
        { "bipolar 120 px up reaches 1",        true,  0.0f,  -120.0f, false, 1.0f },
        { "bipolar 60 px down",                 true,  0.0f,   60.0f,  false, -0.5f },
        { "bipolar clamps",                     true,  0.5f,  -300.0f, false, 1.0f },
        { "unipolar 200 px up reaches 1",       false, 0.0f,  -200.0f, false, 1.0f },
        { "unipolar 100 px",                    false, 0.0f,  -100.0f, false, 0.5f },
        { "unipolar clamps at 0",               false, 0.2f,   100.0f, false, 0.0f },
        { "shift: four times as many pixels",   true,  0.0f,  -120.0f, true,  0.25f },
        { "shift: 800 px for unipolar",         false, 0.0f,  -800.0f, true,  1.0f },
        { "bipolar snaps near 0",               true,  0.0f,  -2.0f,   false, 0.0f },
        { "bipolar snaps across 0",             true,  0.3f,   38.0f,  false, 0.0f },
        { "unipolar doesn't snap",              false, 0.0f,  -2.0f,   false, 0.01f },
        { "distance is rounded",                false, 0.0f,  -99.6f,  false, 0.5f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::Knob knob (c.bipolar, false);
        knob.setSize (40, 40);
        // Passing false does not notify, so the start value fires no callback.
        knob.setValue (c.start, false);

        std::vector<bool> gestures;
        knob.onGesture = [&] (bool starting) { gestures.push_back (starting); };

        // The drag starts at the centre of the 40x40 knob. Every event carries the same down
        // position, so the offset is measured from there.
        const juce::Point<float> down (20, 20);
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier
                                       | (c.shift ? juce::ModifierKeys::shiftModifier : 0));
        knob.mouseDown (mouseAt (knob, down, down, mods));
        // The drag passes through the halfway point before reaching its end, and each expected
        // value matches the total offset from the press.
        knob.mouseDrag (mouseAt (knob, down.translated (0, c.dy * 0.5f), down, mods));
        knob.mouseDrag (mouseAt (knob, down.translated (0, c.dy), down, mods));
        knob.mouseUp (mouseAt (knob, down.translated (0, c.dy), down, mods));

        EXPECT_NEAR (knob.getValue(), c.expected, 1e-5f);
        // Each drag is one gesture: it starts on mouseDown and ends on mouseUp, however many drag
        // events come between.
        EXPECT_EQ (gestures, (std::vector<bool> { true, false }));
    }
}

TEST (Knob, ValueChangesNotifyOnlyWhenAskedAndChanged)
{
    vn::Knob knob (true, true);
    std::vector<float> values;
    std::vector<bool> gestures;
    knob.onValueChange = [&] (float v) { values.push_back (v); };
    knob.onGesture = [&] (bool starting) { gestures.push_back (starting); };

    knob.setValue (0.5f, false);
    knob.setValue (0.5f, true);         // unchanged: nothing
    // The value 3.0 is clamped to the bipolar maximum of 1, and because it changed, the callback
    // fires with 1.0.
    knob.setValue (3.0f, true);         // clamped to 1
    EXPECT_EQ (values, (std::vector<float> { 1.0f }));

    knob.defaultValue = -0.25f;
    // A double-click resets the knob to defaultValue and notifies, as one gesture.
    knob.mouseDoubleClick (mouseAt (knob, { 5, 5 }));
    EXPECT_EQ (knob.getValue(), -0.25f);

    juce::MouseWheelDetails wheel {};
    // For a bipolar knob, a wheel delta of 0.1 moves the value by 0.025.
    wheel.deltaY = 0.1f;                // -0.25 + 0.025 = -0.225
    knob.mouseWheelMove (mouseAt (knob, { 5, 5 }), wheel);
    EXPECT_NEAR (knob.getValue(), -0.225f, 1e-6f);
    wheel.deltaY = 0.9f;                // -0.225 + 0.225 snaps to 0
    knob.mouseWheelMove (mouseAt (knob, { 5, 5 }), wheel);
    EXPECT_EQ (knob.getValue(), 0.0f);

    // This knob has no callbacks set, so its wheel move adds nothing to values or gestures.
    vn::Knob level (false, false);
    wheel.deltaY = 0.5f;
    level.mouseWheelMove (mouseAt (level, { 5, 5 }), wheel);
    // For a unipolar knob, a wheel delta of 0.5 moves the value by 0.06.
    EXPECT_FLOAT_EQ (level.getValue(), 0.06f);

    // The four notified values are 1.0, -0.25, -0.225 and 0.0.
    EXPECT_EQ (values.size(), 4u);
    // The double-click and the two wheel moves each count as one gesture pair.
    EXPECT_EQ (gestures, (std::vector<bool> { true, false, true, false, true, false }));
}

TEST (TabSwitch, TabAreasAndClicks)
{
    vn::Look look;
    vn::TabSwitch tabs ({ "SONG", "SET" });
    tabs.setSize (200, 24);

    const auto font = vn::makeFont (10.5f, true).withExtraKerningFactor (0.12f);
    // Each tab's slot is its measured text width rounded up, plus 22 px of padding.
    const int song = (int) std::ceil (font.getStringWidthFloat ("SONG")) + 22;
    const int set = (int) std::ceil (font.getStringWidthFloat ("SET")) + 22;

    // Tabs start 2 px in from the left and top and are 20 px tall in the 24 px strip. Each one is
    // drawn 2 px narrower than its slot, which leaves a 2 px gap before the next tab.
    EXPECT_EQ (tabs.getTabBounds (0), juce::Rectangle<int> (2, 2, song - 2, 20));
    EXPECT_EQ (tabs.getTabBounds (1), juce::Rectangle<int> (2 + song, 2, set - 2, 20));
    // An index out of range on either side gives an empty rectangle instead of failing.
    EXPECT_TRUE (tabs.getTabBounds (2).isEmpty());
    EXPECT_TRUE (tabs.getTabBounds (-1).isEmpty());
    // The ideal width is the slots plus a 2 px margin on each side.
    EXPECT_EQ (tabs.getIdealWidth(), 4 + song + set);

    // The dot widens its tab by 13 and moves the tabs after it.
    tabs.setDot (0, juce::Colours::red);
    EXPECT_EQ (tabs.getTabBounds (0).getWidth(), song - 2 + 13);
    EXPECT_EQ (tabs.getTabBounds (1).getX(), 2 + song + 13);
    EXPECT_EQ (tabs.getIdealWidth(), 4 + song + set + 13);
    tabs.setDot (-1, {});

    std::vector<int> changes;
    tabs.onChange = [&] (int index) { changes.push_back (index); };

    // The tab's right edge plus 1 px falls inside the 2 px gap between the two tabs.
    const auto gap = juce::Point<float> ((float) tabs.getTabBounds (0).getRight() + 1.0f, 12.0f);
    tabs.mouseDown (mouseAt (tabs, gap));                                   // between tabs: nothing
    tabs.mouseDown (mouseAt (tabs, tabs.getTabBounds (0).getCentre().toFloat()));  // already selected
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (tabs.getSelected(), 0);

    tabs.mouseDown (mouseAt (tabs, tabs.getTabBounds (1).getCentre().toFloat()));
    EXPECT_EQ (changes, (std::vector<int> { 1 }));
    EXPECT_EQ (tabs.getSelected(), 1);

    tabs.setSelected (0);                                                   // programmatic: no callback
    EXPECT_EQ (changes.size(), 1u);
    EXPECT_EQ (tabs.getSelected(), 0);

    // With no tabs, only the two margins remain.
    vn::TabSwitch none { juce::StringArray() };
    EXPECT_EQ (none.getIdealWidth(), 4);
}

TEST (SpeedKeyChip, NeutralPercentAndChangeThreshold)
{
    struct Case { double speed, key; bool neutral; int percent; };
    // Speed 1.000001 still counts as neutral, but 0.996 does not, even though it shows as 100%. A
    // non-zero key alone also makes the chip non-neutral. For exact halves, 112.5 shows as 112 and
    // 87.5 shows as 88.
    const Case cases[] = {
        { 1.0, 0.0, true, 100 },       { 1.000001, 0.0, true, 100 },
        { 0.996, 0.0, false, 100 },    { 1.125, 0.0, false, 112 },
        { 0.875, 0.0, false, 88 },     { 1.0, -0.5, false, 100 },
        { 0.5, 0.0, false, 50 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        vn::SpeedKeyChip chip;
        chip.setState (c.speed, c.key, false);
        EXPECT_EQ (chip.isNeutral(), c.neutral);
        EXPECT_EQ (chip.getPercent(), c.percent);
    }

    vn::SpeedKeyChip chip;
    chip.setState (0.8, 2.0, false);
    // Both values moved by less than 1e-6, so the stored state is not replaced.
    chip.setState (0.8000004, 2.0000004, false);   // within 1e-6: kept
    EXPECT_EQ (chip.getSpeed(), 0.8);
    // The speed change here is just as small, but the preparing flag differs, so the whole new
    // state is stored.
    chip.setState (0.8000004, 2.0, true);          // preparing changed: all stored
    EXPECT_EQ (chip.getSpeed(), 0.8000004);
    EXPECT_TRUE (chip.isPreparing());

    // The ideal width grows with the texts it shows.
    vn::Look look;
    vn::SpeedKeyChip plain, shifted;
    shifted.setState (1.25, -1.5, false);
    EXPECT_GT (plain.getIdealWidth(), 22);
    EXPECT_GT (shifted.getIdealWidth(), plain.getIdealWidth());
}

// At its ideal width the chip holds its whole text: the columns just inside
// its outline show only the fill, for the widest speeds and keys there are.
TEST (SpeedKeyChip, IdealWidthHoldsTheWholeText)
{
    vn::Look look;
    // These pairs cover the widest speed and key texts the chip can show, including keys that
    // round to two-digit values.
    const std::pair<double, double> values[] = { { 1.0, 0.0 }, { 1.0, 6.5 }, { 1.0, -12.49 }, { 1.5, 12.49 },
                                                 { 0.5, -11.5 }, { 1.23, 12.5 }, { 1.0, -0.49 } };
    for (auto [speed, key] : values)
    {
        SCOPED_TRACE (juce::String (speed) + " " + juce::String (key));
        vn::SpeedKeyChip chip;
        chip.setState (speed, key, false);
        chip.setSize (chip.getIdealWidth(), 22);
        juce::Image image (juce::Image::ARGB, chip.getWidth(), 22, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (vn::palette::window));
            chip.paintEntireComponent (g, false);
        }
        // The reference fill is taken at the middle column, three rows down, just inside the
        // outline.
        const auto fill = image.getPixelAt (chip.getWidth() / 2, 3);
        const int w = chip.getWidth();
        // Two 4x14 strips, one near each end, must match the fill within a tolerance of 12. Any
        // text spilling past the ideal width would show up there.
        EXPECT_EQ (vn::test::countPixelsUnlike (image, { 2, 4, 4, 14 }, fill, 12), 0);
        EXPECT_EQ (vn::test::countPixelsUnlike (image, { w - 6, 4, 4, 14 }, fill, 12), 0);
    }
}

TEST (TakeButton, RightClickOnlyCallsItsOwnCallback)
{
    vn::TakeButton take;
    take.setSize (70, 26);
    int clicks = 0, rightClicks = 0;
    take.onClick = [&] { ++clicks; };

    // Without a right-click callback a right press does nothing at all.
    take.mouseDown (mouseAt (take, { 10, 10 }, vn::test::rightButton));
    take.mouseUp (mouseAt (take, { 10, 10 }, vn::test::rightButton));
    EXPECT_FALSE (take.isDown());

    take.onRightClick = [&] { ++rightClicks; };
    take.mouseDown (mouseAt (take, { 10, 10 }, vn::test::rightButton));
    // Even with onRightClick set, a right press does not push the button down.
    EXPECT_FALSE (take.isDown());
    take.mouseUp (mouseAt (take, { 10, 10 }, vn::test::rightButton));

    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
}

// With no song REC is disabled: it must look as dimmed as the transport
// buttons beside it (same fill), and its dot and text lose their brightness.
TEST (TakeButton, DisabledLooksLikeTheDisabledTransportButtons)
{
    vn::Look look;
    const juce::Colour window (vn::palette::window);
    // The lambda paints over the window colour, so translucent parts blend as they do on screen.
    auto render = [&] (juce::Button& b)
    {
        b.setSize (64, 28);
        juce::Image image (juce::Image::ARGB, 64, 28, true);
        juce::Graphics g (image);
        g.fillAll (window);
        b.paintEntireComponent (g, false);
        return image;
    };
    auto brightest = [] (const juce::Image& image)
    {
        float b = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                b = juce::jmax (b, image.getPixelAt (x, y).getPerceivedBrightness());
        return b;
    };

    // A disabled play button gives the reference dimmed fill.
    vn::IconButton play (vn::makePlayIcon(), "", false);
    play.setEnabled (false);
    const auto dimmedPlay = render (play);

    for (int state : { 0, 2 })
    {
        SCOPED_TRACE (state);
        vn::TakeButton take;
        take.state = state;
        const auto enabled = render (take);
        take.setEnabled (false);
        const auto disabled = render (take);

        // Only state 0 is compared with the play button's fill at (5, 14).
        if (state == 0)
            EXPECT_LE (vn::test::colourDistance (disabled.getPixelAt (5, 14), dimmedPlay.getPixelAt (5, 14)), 2)
                << "fill " << disabled.getPixelAt (5, 14).toDisplayString (true) << " vs "
                << dimmedPlay.getPixelAt (5, 14).toDisplayString (true);
        // Disabling must visibly change the fill: a colour distance of more than 8 at the same
        // pixel.
        EXPECT_GT (vn::test::colourDistance (enabled.getPixelAt (5, 14), disabled.getPixelAt (5, 14)), 8);
        // The brightest pixel, from the dot or the text, must drop below 80% of its enabled
        // brightness.
        EXPECT_LT (brightest (disabled), brightest (enabled) * 0.8f);
    }
}

TEST (IconButton, LabelIsTheNameAndChipHasItsOnColour)
{
    vn::IconButton button (vn::makeGearIcon(), "SETTINGS", false);
    // The label passed to the constructor becomes the component name.
    EXPECT_EQ (button.getName(), "SETTINGS");

    vn::ChipSwitch chip;
    EXPECT_EQ (chip.getName(), "switch");
    EXPECT_EQ (chip.onColour, 0xff1e4644u);   // teal darkened by 1/1.55
}
