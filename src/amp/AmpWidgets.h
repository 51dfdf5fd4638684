#pragma once

#include "amp/AmpLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class AmprivaProcessor;

/*  The amp editor's widgets: one page of controls per instrument, the
    GUITAR / BASS switch and the header's icon buttons. Distinct from the
    application's widgets. The controls follow the processor's parameters
    through parameter attachments; the meters and the model-dependent colours
    are brought up to date by the page's tick, which the editor's timer calls.
    Message thread only.
*/

//==============================================================================
/** The model tiles of one instrument; a click on another tile selects it
    as one complete gesture. */
class ModelTiles : public juce::Component
{
public:
    ModelTiles (juce::RangedAudioParameter& modelParameter, int instrument);
    ~ModelTiles() override;

    /** Tile i of the row: n = 4 (guitar) or 3 (bass), each (width - 8 (n - 1)) / n wide. */
    juce::Rectangle<float> getTileBounds (int i) const;

    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;

    int instrument;
    int selected = 0;   ///< the parameter's value, rounded
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    int numTiles() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModelTiles)
};

//==============================================================================
/** A labelled rotary knob bound to one parameter; a double-click (or an
    Alt-click) returns it to the parameter's default. */
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& label);
    ~Knob() override;

    /** The colour of the value arc. */
    void setArcColour (juce::Colour);

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

    juce::Slider slider;
    juce::String label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;   ///< empty for an unknown parameter

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

//==============================================================================
/** The cabinet on/off switch with the cabinet's text; only the track and the
    word CAB react to a click. */
class CabSwitch : public juce::Component
{
public:
    explicit CabSwitch (juce::RangedAudioParameter& cabParameter);
    ~CabSwitch() override;

    /** The colour of the switch when on and the cabinet text; repaints only on a change. */
    void setState (juce::Colour colour, const juce::String& text);

    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;

    bool on = true;
    juce::Colour colour { 0x00000000 };
    juce::String text;
    std::unique_ptr<juce::ParameterAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabSwitch)
};

//==============================================================================
/** The bass compressor's gain reduction, 0 dB at the right to 12 dB at the left. */
class GrMeter : public juce::Component
{
public:
    GrMeter() = default;

    /** Rises at once, falls by min (4 dt, 1) of the distance; repaints only
        for a change above 0.01 dB. gainReductionDb is <= 0. */
    void setGainReduction (float gainReductionDb, float dt);

    /** @internal */
    void paint (juce::Graphics&) override;

    float reduction = 0.0f;   ///< dB shown, as a positive number

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrMeter)
};

//==============================================================================
/** The guitar room's reflections: how far they reach follows the reverb
    amount, how bright they are the reverb's level. */
class ReverbView : public juce::Component
{
public:
    ReverbView() = default;

    /** amount 0..1; reverbLevel is the reverb's peak, shown eight times
        larger and smoothed (fast up, slow down). */
    void setValues (float amount, float reverbLevel, float dt);

    /** @internal */
    void paint (juce::Graphics&) override;

    float amount = 0.0f;
    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbView)
};

//==============================================================================
/** GUITAR / BASS. A click on the other half reports its index through
    onChange; the owner sets the value. */
class InstrumentSwitch : public juce::Component
{
public:
    InstrumentSwitch() = default;

    /** Stores and repaints only when something changed. */
    void setState (int value, juce::Colour accent);

    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void paint (juce::Graphics&) override;

    std::function<void (int index)> onChange;   ///< message thread, set by the owner
    int value = 0;                              ///< 0 guitar, 1 bass
    juce::Colour accent { 0xffb8662c };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentSwitch)
};

//==============================================================================
/** A square button of the editor's header: 0 previous, 1 next, 2 manual. */
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, int icon);

    /** @internal */
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    int icon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

//==============================================================================
/** The controls of one instrument: model tiles, GAIN, TONE, VOLUME and the
    effect knob (REVERB or COMP), the cabinet switch and the instrument's
    meter, on two cards. */
class InstrumentPage : public juce::Component
{
public:
    /** processor must outlive the page. instrument: 0 guitar, 1 bass. */
    InstrumentPage (AmprivaProcessor& processor, int instrument);
    ~InstrumentPage() override;

    /** Follows a model change (colours, cabinet text) and moves the meter;
        dt in seconds. The editor calls it for the visible page. */
    void tick (float dt);

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

    AmprivaProcessor& processor;
    const int instrument;
    ModelTiles tiles;
    Knob gainKnob, toneKnob, volumeKnob, effectKnob;
    CabSwitch cabSwitch;
    ReverbView reverbView;   ///< a child on the guitar page only
    GrMeter grMeter;         ///< a child on the bass page only
    int currentModel = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPage)
};
