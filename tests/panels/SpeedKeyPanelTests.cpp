/*
 * Tests for SpeedKeyPanel that call its button handlers, preset list, fine slider and mouse
 * handlers directly, with no real input events. Every report through onChange is recorded by
 * Reports, so each test checks how many reports arrived and the (speed, semitones) pair. They also
 * check which step buttons are enabled afterwards and what the static text helpers return. HeldAlt
 * writes JUCE's global modifier state, so it must be alive when the click it should affect is
 * made. Some cases also render the panel to PNG files.
 */
#include "PanelsTestSupport.h"

#include "panels/SpeedKeyPanel.h"
#include "ui/Icons.h"

namespace vn
{
namespace
{
/** Holds Alt (or not) in JUCE's current modifiers for one scope. */
struct HeldAlt
{
    // Writes the process-wide currentModifiers, so Alt stays held for any code that reads the
    // modifiers until this object is destroyed.
    explicit HeldAlt (bool alt)
    {
        juce::ModifierKeys::currentModifiers = alt ? juce::ModifierKeys (juce::ModifierKeys::altModifier)
                                                   : juce::ModifierKeys();
    }
    // Clears to no modifiers rather than restoring the earlier value, so nested HeldAlt objects do
    // not restore each other.
    ~HeldAlt() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

struct Reports
{
    // One entry per onChange call, in call order, as (speed, semitones).
    std::vector<std::pair<double, double>> calls;
    // Replaces any earlier onChange and captures this, so each later report from the panel is
    // appended here.
    void attach (SpeedKeyPanel& p) { p.onChange = [this] (double s, double st) { calls.push_back ({ s, st }); }; }
};
}

class SpeedKeyPanelTest : public test::WithLook {};

TEST_F (SpeedKeyPanelTest, StepSpeedTable)
{
    // Each case gives a start speed, Alt held or not, a direction, the single speed expected in
    // the report, and the enablement of both step buttons afterwards.
    struct Case { double from; bool alt; bool faster; double expected; bool slowerEnabled; bool fasterEnabled; };
    // From 0.83 a plain step reaches 0.80 or 0.85 and an Alt step reaches 0.82. From 0.80, which
    // already lies on a step, slower goes on to 0.75. Reaching 0.50 disables slower, and reaching
    // 1.50 disables faster.
    const Case cases[] = {
        { 0.83,  false, false, 0.80, true,  true },
        { 0.83,  false, true,  0.85, true,  true },
        { 0.83,  true,  false, 0.82, true,  true },
        { 0.80,  false, false, 0.75, true,  true },
        { 0.80,  false, true,  0.85, true,  true },
        { 0.52,  false, false, 0.50, false, true },
        { 1.495, true,  true,  1.50, true,  false },
        { 1.47,  false, true,  1.50, true,  false },
    };
    for (auto& c : cases)
    {
        // All cases share one loop, so the trace labels a failure with its start speed, Alt and
        // direction.
        SCOPED_TRACE (juce::String (c.from) + (c.alt ? " alt" : "") + (c.faster ? " faster" : " slower"));
        SpeedKeyPanel panel (c.from, 0.0, 0.0);
        Reports r;
        r.attach (panel);
        // Constructed after attach and just before the click; leaving the loop body clears Alt
        // before the next case.
        HeldAlt alt (c.alt);
        (c.faster ? panel.fasterButton : panel.slowerButton).onClick();
        ASSERT_EQ (r.calls.size(), 1u);
        EXPECT_NEAR (r.calls[0].first, c.expected, 1e-12);
        // A speed step must leave the semitones at the 0.0 given to the constructor.
        EXPECT_EQ (r.calls[0].second, 0.0);
        EXPECT_EQ (panel.slowerButton.isEnabled(), c.slowerEnabled);
        EXPECT_EQ (panel.fasterButton.isEnabled(), c.fasterEnabled);
    }

    // Enablement is also set at construction: a panel made at 0.5 disables slower without any
    // click.
    SpeedKeyPanel atHalf (0.5, 0.0, 0.0);
    EXPECT_FALSE (atHalf.slowerButton.isEnabled());
    EXPECT_TRUE (atHalf.fasterButton.isEnabled());
}

TEST_F (SpeedKeyPanelTest, PresetsSelectAndReport)
{
    // -1 means no preset is selected. 1.00001 still selects index 2 but 1.0002 does not, so a
    // speed must lie very close to a preset to select it.
    const std::pair<double, int> shown[] = { { 0.83, -1 }, { 1.00001, 2 }, { 1.0002, -1 }, { 0.5, 0 }, { 0.75, 1 }, { 1.25, 3 } };
    for (auto [speed, preset] : shown)
        EXPECT_EQ (SpeedKeyPanel (speed, 0.0, 0.0).presets.getSelected(), preset) << speed;

    SpeedKeyPanel panel (1.0, 2.3, 120.0);
    Reports r;
    r.attach (panel);
    // Calling the preset list's onChange with index 1 must report 0.75 and keep the semitones at
    // 2.3.
    panel.presets.onChange (1);
    ASSERT_EQ (r.calls.size(), 1u);
    EXPECT_EQ (r.calls[0], (std::pair { 0.75, 2.3 }));
    EXPECT_EQ (panel.presets.getSelected(), 1);
}

TEST_F (SpeedKeyPanelTest, KeyButtonsAndFineSlider)
{
    struct Case { const char* name; double from; int action; double expected; bool downEnabled; bool upEnabled; };
    // action: +1 key up, -1 key down, else the fine slider set to that many cents (as 100 + cents)
    const Case cases[] = {
        { "key up from 11.3 keeps the cents",    11.3,  1,  12.3, true,  false },
        { "key down from 11.3",                  11.3, -1,  10.3, true,  true },
        { "key down from 0",                      0.0, -1,  -1.0, true,  true },
        { "fine -20 on 3",                        3.0, 80,   2.8, true,  true },
        { "fine +50 on -2.1",                    -2.1, 150, -1.5, true,  true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpeedKeyPanel panel (1.0, c.from, 0.0);
        Reports r;
        r.attach (panel);
        // Positive 1 and -1 press the key buttons. Any other action is turned into cents by
        // subtracting 100, so 80 becomes -20 ct and 150 becomes +50 ct.
        if (c.action == 1)
            panel.keyUpButton.onClick();
        else if (c.action == -1)
            panel.keyDownButton.onClick();
        else
            panel.fineSlider.setValue (c.action - 100, juce::sendNotificationSync);
        ASSERT_EQ (r.calls.size(), 1u);
        // The cents stay with the key steps: 11.3 up gives 12.3, after which key up is disabled. A
        // fine value of -20 on 3.0 gives 2.8, and +50 on -2.1, whose whole semitone is -2, gives
        // -1.5.
        EXPECT_NEAR (r.calls[0].second, c.expected, 1e-9);
        EXPECT_EQ (r.calls[0].first, 1.0);
        EXPECT_EQ (panel.keyDownButton.isEnabled(), c.downEnabled);
        EXPECT_EQ (panel.keyUpButton.isEnabled(), c.upEnabled);
    }

    SpeedKeyPanel low (1.0, -11.7, 0.0);
    // -11.7 rounds to -12 whole with +0.3 left over. The fine slider shows that as 30, and key
    // down is disabled because the whole part is already at -12.
    EXPECT_FALSE (low.keyDownButton.isEnabled()) << "-11.7 is -12 whole and +30 cents";
    EXPECT_EQ (low.fineSlider.getValue(), 30.0);

    // Fine -20 on 3 reads +3, three semitones up and -20 ct.
    SpeedKeyPanel fine (1.0, 2.8, 0.0);
    EXPECT_EQ (fine.fineSlider.getValue(), -20.0);
    EXPECT_EQ (SpeedKeyPanel::getKeyWords (2.8), "3 semitones up");
    EXPECT_EQ (SpeedKeyPanel::getFineText (2.8), "-20 ct");
}

// A FINE drag held on past either end: the pointer keeps reporting the end
// value while the panel must neither re-round into the next semitone nor
// throw the thumb to the other end, and the whole semitone the panel shows
// must be the one the speed-and-key chip shows for the same value.
TEST_F (SpeedKeyPanelTest, FineDragPastTheEndStaysWithinHalfASemitone)
{
    // whole is the semitone every report must round to, and lowest and highest bound every
    // reported value during the drag.
    struct Case { double from; float towards; double whole, lowest, highest; };
    const Case cases[] = {
        { 2.0,    1.0f,   2.0,   2.0,   2.5 },
        { 2.0,   -1.0f,   2.0,   1.5,   2.0 },
        { 12.0,   1.0f,  12.0,  12.0,  12.5 },
        { -12.0, -1.0f, -12.0, -12.5, -12.0 },
        { 0.0,    1.0f,   0.0,   0.0,   0.5 },
        { 0.0,   -1.0f,   0.0,  -0.5,   0.0 },
        { 12.5,   1.0f,  12.0,  12.0,  12.5 },   // from a set file: shown as +13 -50 ct, kept within the range
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + (c.towards > 0 ? " dragged right" : " dragged left"));
        SpeedKeyPanel panel (1.0, c.from, 0.0);
        // The slider needs a real width, because the drag positions below are computed from
        // getWidth.
        panel.setSize (330, 300);
        Reports r;
        r.attach (panel);

        auto& s = panel.fineSlider;
        // The press lands at the slider's horizontal centre.
        const juce::Point<float> down ((float) s.getWidth() * 0.5f, 12.0f);
        s.mouseDown (test::mouseAt (s, down));
        // Fifteen drags, each 20 + i px beyond half the width from the centre, so every position
        // lies past the slider's end on the side given by towards.
        for (int i = 1; i <= 15; ++i)
            s.mouseDrag (test::mouseAt (s, { down.x + c.towards * (float) (s.getWidth() / 2 + 20 + i), 12.0f }, down));
        // The release lands a full width from the centre, further out still.
        s.mouseUp (test::mouseAt (s, { down.x + c.towards * (float) s.getWidth(), 12.0f }, down));

        ASSERT_FALSE (r.calls.empty());
        for (auto [speed, st] : r.calls)
        {
            EXPECT_GE (st, c.lowest - 1e-9);
            EXPECT_LE (st, c.highest + 1e-9);
            // For example, 2.0 dragged right must report values in [2.0, 2.5], each rounding to 2.
            EXPECT_EQ (std::round (st), c.whole) << st << ": the whole semitone moved";
        }
        const double last = panel.getSemitones();
        EXPECT_EQ (last, r.calls.back().second);
        EXPECT_GT (std::abs (last - c.whole), 0.45) << "the drag reaches (nearly) half a semitone";
        EXPECT_EQ (s.getValue() > 0.0, c.towards > 0.0f) << "the thumb stays at the end it was dragged to";
        // The thumb shows the cents relative to the whole semitone: a last value of 2.5 on whole
        // 2.0 gives 50.
        EXPECT_EQ (s.getValue(), std::round ((last - c.whole) * 100.0));
        EXPECT_TRUE (formatKeyShift (last).startsWith (formatKeyShift (c.whole))) << formatKeyShift (last);
        // Only this case writes an image, to keep a rendering of the thumb at its end.
        if (c.from == 2.0 && c.towards > 0.0f)
            EXPECT_TRUE (test::writeTestPng (test::renderComponent (panel), "png", "speed-key-fine-end").existsAsFile());
    }
}

TEST_F (SpeedKeyPanelTest, DoubleClickOnTheFineSliderGivesTheWholeSemitone)
{
    SpeedKeyPanel panel (1.0, 2.8, 0.0);
    panel.setSize (330, 300);
    Reports r;
    r.attach (panel);

    auto& s = panel.fineSlider;
    const juce::Point<float> at (20.0f, 12.0f);
    // A double-click drops the cents: 2.8 reports 3.0 and the slider returns to 0.
    s.mouseDoubleClick (test::mouseAt (s, at));
    ASSERT_FALSE (r.calls.empty());
    EXPECT_NEAR (r.calls.back().second, 3.0, 1e-9);
    EXPECT_EQ (s.getValue(), 0.0);
}

TEST_F (SpeedKeyPanelTest, TextsAndReset)
{
    // 0.4 still reads as the original key because it rounds to 0. A step of 2 is worded as a whole
    // tone, and 5.2 reads as 5 semitones.
    const std::pair<double, const char*> words[] = { { 0.0, "original key" }, { 0.4, "original key" }, { 1.0, "a semitone up" },
                                                     { -2.0, "a whole tone down" }, { 5.2, "5 semitones up" }, { -12.0, "12 semitones down" } };
    for (auto [st, text] : words)
        EXPECT_EQ (SpeedKeyPanel::getKeyWords (st), text) << st;

    EXPECT_EQ (SpeedKeyPanel::getFineText (3.0), "0 ct");
    EXPECT_EQ (SpeedKeyPanel::getFineText (3.25), "+25 ct");
    // A tempo of 0 gives the placeholder text. Otherwise the result is bpm times speed: 120 x 1.25
    // = 150 and 120 x 0.75 = 90.
    EXPECT_EQ (SpeedKeyPanel::getTempoText (0.0, 1.25), "no tempo yet");
    EXPECT_EQ (SpeedKeyPanel::getTempoText (120.0, 1.25), juce::String::fromUTF8 ("120 \xe2\x86\x92 150 BPM"));
    EXPECT_EQ (SpeedKeyPanel::getTempoText (120.0, 0.75), juce::String::fromUTF8 ("120 \xe2\x86\x92 90 BPM"));
    EXPECT_EQ (SpeedKeyPanel::getSpeedText (0.83), "83 %");

    SpeedKeyPanel panel (1.0, 0.0, 120.0);
    Reports r;
    r.attach (panel);
    // Reset reports (1.0, 0.0) even though the panel already holds those values.
    panel.resetButton.onClick();
    EXPECT_EQ (r.calls, (std::vector<std::pair<double, double>> { { 1.0, 0.0 } })) << "reports even when neutral";

    panel.setSize (330, 300);
    // With notify false the panel takes the values but onChange is not called, so the count stays
    // at the one reset report.
    panel.setValues (0.75, -2.3, false);
    EXPECT_EQ (r.calls.size(), 1u) << "setValues without notify reports nothing";
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (panel), "png", "speed-key").existsAsFile());
}
}
