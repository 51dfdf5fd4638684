#pragma once

#include "engine/AudioEngine.h"
#include "song/Tuner.h"
#include "ui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The chromatic tuner popover. The main component creates it while it puts
    the engine into tuner mode, and the overlay owns it. Every 33 ms its timer
    takes the newest 100 ms of the engine's tuner queue, detects the pitch and
    shows note, octave and cents against A4 (430..450 Hz) with a needle.
    Message thread only; it shares with the audio thread only the tuner queue
    (reader side) and the tunerMute flag. */
namespace vn
{
class TunerPanel : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr double minA4 = 430.0, maxA4 = 450.0;

    /** The shown reading. A reading is held 700 ms after the last accepted
        estimate. */
    struct Reading
    {
        bool valid = false;
        int note = 0;            ///< MIDI note, 69 = A4
        double cents = 0.0;      ///< smoothed while the note stays the same
        double frequency = 0.0;  ///< Hz of the last accepted estimate
        double holdUntilMs = 0.0;

        bool isInTune() const noexcept { return valid && std::abs (cents) <= 2.0; }
    };

    /** One timer step of the reading: an estimate clearer than 0.8 becomes
        the reading (its cents smoothed with the previous reading of the same
        note); a reading with no accepted estimate for 700 ms lapses. Pass a
        frequency of 0 when there were too few samples. */
    static Reading nextReading (Reading previous, PitchEstimate estimate, double a4, double nowMs);

    /** The info line for a reading: "440.0 Hz · +3 cent · tune down ↓", or
        "Play a single string". */
    static juce::String getInfoText (const Reading&);

    /** The needle's angle in radians from straight up, clockwise positive:
        ±50 cents and beyond give ±0.9. */
    static double getNeedleAngle (double cents) noexcept;

    /** Takes the engine (not owned; it outlives the panel), A4 (limited to
        430..450) and the mute state, which it writes into tunerMute. Empties
        the tuner queue from the reading side, so it never races the audio
        thread that fills it. */
    TunerPanel (AudioEngine* engine, double a4, bool mute);
    ~TunerPanel() override;

    /** Called with the new A4 after every click on ◀ or ▶ (also at a limit). */
    std::function<void (double)> onA4Changed;
    /** Called with the new state after the MUTE switch toggled and tunerMute was written. */
    std::function<void (bool)> onMuteChanged;
    /** Called by the close button; the owner closes the overlay. */
    std::function<void()> onClose;

    /** Limits A4 to 430..450, stores it, calls onA4Changed and repaints. */
    void setA4 (double hz);
    double getA4() const noexcept { return a4; }

    const Reading& getReading() const noexcept { return reading; }

    /** What the timer does, with the time given (high-resolution ms). */
    void tick (double nowMs);

    //==============================================================================
    juce::Button& getMuteSwitch() noexcept { return muteSwitch; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::Button& getA4DownButton() noexcept { return a4DownButton; }
    juce::Button& getA4UpButton() noexcept { return a4UpButton; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void timerCallback() override;

    AudioEngine* engine;
    double a4;
    std::vector<float> samples;
    Reading reading;

    ChipSwitch muteSwitch;
    IconButton closeButton;
    juce::TextButton a4DownButton { juce::String::fromUTF8 ("\xe2\x97\x80") };
    juce::TextButton a4UpButton { juce::String::fromUTF8 ("\xe2\x96\xb6") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerPanel)
};
}
