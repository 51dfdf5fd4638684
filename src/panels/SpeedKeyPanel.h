#pragma once

#include "panels/Segmented.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The speed and key popover: the wanted playback speed (50..150 %) and key
    shift (whole semitones -12..+12 plus -50..+50 cents). It only reports the
    values through onChange; the owner renders the song at them after a
    moment. Owned by the overlay; message thread only. */
namespace vn
{
class SpeedKeyPanel : public juce::Component
{
public:
    /** Shows the values without reporting them. originalBpm is the song's own
        tempo, 0 when unknown. */
    SpeedKeyPanel (double speed, double semitones, double originalBpm);
    ~SpeedKeyPanel() override;

    /** Called after every change the user makes (RESET included), with the
        panel's new speed and semitones. Set by the owner. */
    std::function<void (double speed, double semitones)> onChange;

    /** Shows the values (preset, fine slider, enablement) and, when notify
        is set, reports them. */
    void setValues (double newSpeed, double newSemitones, bool notify);

    /** The speed one step away in direction (-1 or +1): the next 5 % mark
        strictly beyond, or 1 % with Alt held; whole percent, 0.5..1.5. */
    double stepSpeed (int direction) const;
    static double stepSpeed (double speed, int direction, bool alt);

    double getSpeed() const noexcept { return speed; }
    double getSemitones() const noexcept { return semitones; }
    double getOriginalBpm() const noexcept { return originalBpm; }

    /** The texts the panel paints. */
    static juce::String getSpeedText (double speed);
    static juce::String getTempoText (double originalBpm, double speed);
    static juce::String getKeyWords (double semitones);
    static juce::String getFineText (double semitones);

    //==============================================================================
    juce::TextButton slowerButton, fasterButton, keyDownButton, keyUpButton, resetButton { "RESET" };
    Segmented presets { { "50 %", "75 %", "100 %", "125 %" }, false, nullptr };
    juce::Slider fineSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    double speed, semitones;
    const double originalBpm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeedKeyPanel)
};
}
