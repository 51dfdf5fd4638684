#pragma once

#include "engine/SongTransport.h"
#include "panels/Segmented.h"
#include "ui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The count-in and click popover. Its controls write the transport's
    settings directly (one atomic store each, which the audio thread picks up
    at its next chunk) and then report through onChange; it keeps no copy of
    them and reads them back on every refresh. Owned by the overlay; message
    thread only. */
namespace vn
{
/** Three bars (36, 37, 38) with the moment play is pressed in bar 37 and what
    follows for a mid-song choice (0 back to the bar start, 1 on to the next 1,
    2 no count-in), drawn into the area. */
void drawMidSongDiagram (juce::Graphics& g, float x, float y, float w, float h, int index);

class CountInPanel : public juce::Component
{
public:
    /** One illustrated row of the mid-song choice. */
    class Option : public juce::Component
    {
    public:
        Option (int index, const juce::String& title, const juce::String& subtitle);

        const int index;
        const juce::String title, subtitle;
        bool selected = false;
        /** Called for every mouse-up that ends a press on the row. */
        std::function<void()> onClick;

        /** @internal */
        void mouseUp (const juce::MouseEvent&) override;
        /** @internal */
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Option)
    };

    /** The on/off switch of ACCENT ON THE 1; a click toggles it. */
    class Switch : public juce::Button
    {
    public:
        Switch();
        /** @internal */
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Switch)
    };

    /** The transport is the engine's; it outlives the panel. startTab: 0
        COUNT-IN, 1 CLICK. Never reports during construction. */
    CountInPanel (SongTransport* transport, int startTab);
    ~CountInPanel() override;

    /** Called after a control wrote its setting; for the level only when a
        drag ends. Not for a tab switch. Set by the owner. */
    std::function<void()> onChange;

    /** Shows tab 0 or 1 (other values are limited to those) and refreshes. */
    void showTab (int tab);
    int getCurrentTab() const noexcept { return currentTab; }

    /** Reads every setting back from the transport and shows it. */
    void refresh();

    static juce::String getClickHelpText (bool hasGrid, bool fromSongStart);

    //==============================================================================
    Segmented lengthSelector { { "1 bar", "2 bars" }, false, nullptr };
    juce::Slider levelSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::OwnedArray<Option> midSongOptions;
    Segmented loopSelector;
    Segmented withoutTempoSelector { { "Play at once", "Wait 2 s", "Wait 4 s" }, false, nullptr };
    TabSwitch tabs { { "COUNT-IN", "CLICK" } };
    Segmented startsAtSelector { { "BAR 1", "SONG START" }, false, nullptr };
    Segmented beatsSelector { { "Every beat", "Only the 1" }, false, nullptr };
    Switch accentSwitch;
    juce::Label clickHelp;

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    bool hasGrid() const;
    void changed() { if (onChange) onChange(); }

    SongTransport* transport;
    int currentTab = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountInPanel)
};
}
