#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Seven small custom widgets that draw themselves completely (none asks the
    look-and-feel): IconButton, TabSwitch, ChipSwitch, TakeButton,
    SpeedKeyChip, Meter and Knob. Their owners (the main component, panels,
    set view) set their state and callbacks; every callback is called on the
    message thread, and everything here runs on the message thread only.
    paintButton is public on the buttons so that snapshots can draw a hover or
    press state without a real mouse.
*/
namespace vn
{
//==============================================================================
/** A button showing a unit-square icon (see Icons.h) and an optional label,
    plain (filled slate / teal) or boxed (the TUNER button). */
class IconButton : public juce::Button
{
public:
    /** Takes the icon over; the label, possibly empty, is also the name. */
    IconButton (juce::Path icon, const juce::String& label, bool stroked);

    /** Replaces the icon and repaints. */
    void setIcon (juce::Path newIcon);
    const juce::Path& getIcon() const noexcept { return icon; }

    /** Switches to the boxed look for good and repaints. */
    void setBoxed();

    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Path icon;
    juce::String label;
    bool stroked;
    bool boxed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

//==============================================================================
/** A row of text tabs (SONG / SET ...), tab 0 selected, one optional dot. */
class TabSwitch : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit TabSwitch (const juce::StringArray& labels);

    /** Called with the index of a tab the user chose; only for a click on a
        tab other than the selected one, after it was selected. */
    std::function<void (int index)> onChange;

    /** Selects a tab without calling back; repaints only when it changed. */
    void setSelected (int index);
    int getSelected() const noexcept { return selected; }

    /** Marks one tab (-1 for none) with a small dot of the colour and repaints. */
    void setDot (int index, juce::Colour colour);
    int getDotIndex() const noexcept { return dotIndex; }
    juce::Colour getDotColour() const noexcept { return dotColour; }

    /** Where tab i lies; empty for an index outside the tabs. */
    juce::Rectangle<int> getTabBounds (int index) const;

    /** The width that shows all tabs. */
    int getIdealWidth() const;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void mouseMove (const juce::MouseEvent&) override;
    /** @internal */
    void mouseExit (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;

private:
    int tabWidth (int index) const;

    const juce::StringArray tabs;
    int selected = 0;
    int hover = -1;
    int dotIndex = -1;
    juce::Colour dotColour { 0x00000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabSwitch)
};

//==============================================================================
/** A small on/off switch; its toggle state is the switch state. Clicking
    behaves as the owner configures the button (usually clickingTogglesState). */
class ChipSwitch : public juce::Button
{
public:
    ChipSwitch();

    /** The fill of the on state; the owner may set another. */
    juce::uint32 onColour;

    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipSwitch)
};

//==============================================================================
/** The REC / TAKE button. The owner sets state and blinkOn and repaints. */
class TakeButton : public juce::Button
{
public:
    TakeButton();

    /** Called for a right-button press, which is otherwise ignored (no
        press, no click). */
    std::function<void()> onRightClick;

    int state = 0;          ///< 0 idle, 1 recording, 2 a take is ready
    bool blinkOn = true;    ///< blink phase of the recording dot

    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeButton)
};

//==============================================================================
/** The chip showing the playback speed and key shift ("SPEED 100 % · KEY 0"),
    or "PREPARING…" while a speed-and-key render is being made. */
class SpeedKeyChip : public juce::Button
{
public:
    SpeedKeyChip();

    /** Stores the values and repaints, unless speed and key shift each differ
        by less than 1e-6 and preparing is unchanged. */
    void setState (double speed, double keyShift, bool preparing);

    double getSpeed() const noexcept     { return speed; }
    double getKeyShift() const noexcept  { return keyShift; }
    bool isPreparing() const noexcept    { return preparing; }

    /** True at speed 1 and no key shift (within 1e-6). */
    bool isNeutral() const noexcept;

    /** The speed as a whole percentage, halves to even. */
    int getPercent() const noexcept;

    int getIdealWidth() const;

    /** @internal */
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    double speed = 1.0;
    double keyShift = 0.0;
    bool preparing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeedKeyChip)
};

//==============================================================================
/** A vertical peak meter over the top 60 dB, falling at 24 dB per second. */
class Meter : public juce::Component
{
public:
    Meter() = default;

    /** Feeds a peak (linear amplitude) and the seconds since the last call;
        a higher level shows at once, a lower one is fallen towards. */
    void setLevel (float peak, float seconds);

    float getLevelDb() const noexcept { return levelDb; }

    /** @internal */
    void paint (juce::Graphics&) override;

private:
    float levelDb = -90.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Meter)
};

//==============================================================================
/** A rotary knob from -135 to +135 degrees: bipolar (-1..1, snapping near 0)
    or unipolar (0..1), with or without a scale. Dragged vertically (Shift for
    fine steps), wheel, double-click for the default. */
class Knob : public juce::Component
{
public:
    Knob (bool bipolar, bool showScale);

    /** Called with each new value a gesture or a notifying setValue makes. */
    std::function<void (float)> onValueChange;

    /** Called with true when a user gesture starts, false when it ends. */
    std::function<void (bool)> onGesture;

    /** The value a double-click restores; owners may set it. */
    float defaultValue = 0.0f;

    /** Clamps to the knob's range; nothing happens when that equals the
        current value; otherwise stores, repaints and, with notify, calls
        onValueChange. */
    void setValue (float newValue, bool notify);
    float getValue() const noexcept { return value; }

    bool isBipolar() const noexcept { return bipolar; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** @internal */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void gesture (bool starting);
    float snapped (float v) const noexcept;

    const bool bipolar, showScale;
    float value = 0.0f;
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
}
