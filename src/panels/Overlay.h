#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/*  The host of every panel and dialog that opens over the main window, the
    base of the modal dialogs, and the label styling they share.

    The main component owns at most one Overlay at a time and deletes it to
    close it; the overlay owns the one panel it shows. Neither the overlay nor
    a panel ever deletes itself: Escape and a click beside a popover only ask
    through onClose, and the owner closes later through a posted call.
    Message thread only.
*/
namespace vn
{
//==============================================================================
/** Covers its parent, optionally dims it, and hosts one panel. */
class Overlay : public juce::Component,
                private juce::ComponentListener
{
public:
    /** Takes the panel, makes it visible as the topmost child and wants the
        keyboard focus. The panel's bounds are left to the owner. */
    Overlay (std::unique_ptr<juce::Component> panel, bool dim, bool clickOutsideCloses);

    /** Deletes the panel first; calls none of its callbacks, nor onClose. */
    ~Overlay() override;

    /** Asked for on Escape and, with clickOutsideCloses, on a press beside
        the panel. Set by the owner; message thread. */
    std::function<void()> onClose;

    /** The hosted panel, never null; ownership stays with the overlay. */
    juce::Component* getPanel() const noexcept { return panel.get(); }

    bool isDimmed() const noexcept { return dim; }
    bool closesOnClickOutside() const noexcept { return clickOutsideCloses; }

    //==============================================================================
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void parentHierarchyChanged() override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    bool keyPressed (const juce::KeyPress&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void coverParent();

    std::unique_ptr<juce::Component> panel;
    bool dim = false;
    bool clickOutsideCloses = false;
    juce::Component::SafePointer<juce::Component> watchedParent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
};

//==============================================================================
/** The light card of the modal dialogs with its dark title band and title. */
class DialogPanel : public juce::Component
{
public:
    explicit DialogPanel (const juce::String& title);

    const juce::String& getTitle() const noexcept { return title; }

    /** The dark band along the top for a panel of that size: as high as the
        panel up to 40, its two top corners rounded by up to 10. */
    static juce::Path makeTitleBandPath (float width, float height);

    /** Where the title is drawn in a panel of that size; empty width when
        the panel is narrower than 36. */
    static juce::Rectangle<float> getTitleArea (float width, float height);

    /** @internal */
    void paint (juce::Graphics&) override;

private:
    const juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogPanel)
};

//==============================================================================
/** Gives a dialog's or panel's label its font (Bold or Regular of fontSize,
    with the extra kerning), its text colour, centred-left justification and
    no border. Callers wanting another justification set it afterwards. */
void styleLabel (juce::Label& label, float fontSize, juce::Colour textColour, bool bold, float extraKerning);

/** Colours shared by the dialogs, as ARGB. */
namespace dialogColours
{
    constexpr juce::uint32 dimLayer  = 0x9e141210;
    constexpr juce::uint32 card      = 0xffe8dfc8;
    constexpr juce::uint32 titleBand = 0xff26231f;
    constexpr juce::uint32 titleText = 0xfff3ecdb;
    constexpr juce::uint32 message   = 0xff2b2621;
    constexpr juce::uint32 caption   = 0xff6b6156;
    constexpr juce::uint32 confirm   = 0xff8a7a3a;
}
}
