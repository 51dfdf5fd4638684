#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/*  One of the four plug-in slot cards of the main window: empty (dashed,
    "+ Add plugin"), loading, working (name, maker line, badge, program menu
    button, OPEN, bypass) or failed (not installed / couldn't load, with an
    explanation). It holds no plug-in: the owner describes the slot with a
    SlotInfo through setInfo and handles the callbacks; cards are reordered by
    dragging one onto another ("slot:<index>" drag descriptions). Message
    thread only; every callback is called on the message thread.
*/
namespace vn
{
/** What a slot card shows; a plain copyable record. */
struct SlotInfo
{
    bool empty = true;          ///< the slot holds no plug-in
    bool loading = false;       ///< the plug-in is being loaded
    bool notInstalled = false;  ///< the saved plug-in is not installed here
    bool bypassed = false;
    juce::String name;          ///< plug-in name
    juce::String maker;         ///< the line under the name (maker and format)
    juce::String details;       ///< badge text, empty for no badge
    juce::String error;         ///< load error, empty when none
    bool hasPrograms = false;
    juce::String programName;   ///< current program name
};

class SlotCard : public juce::Component,
                 public juce::DragAndDropTarget,
                 public juce::TooltipClient
{
public:
    /** A card for slot slotIndex (0..3), showing an empty slot. */
    explicit SlotCard (int slotIndex);
    ~SlotCard() override;

    //==============================================================================
    std::function<void()> onAdd;            ///< an empty card was clicked
    std::function<void()> onOpen;           ///< OPEN was clicked
    std::function<void()> onRemove;         ///< the remove cross was clicked
    std::function<void()> onMenu;           ///< right-button press on a filled card
    std::function<void()> onProgramMenu;    ///< the program button was clicked
    std::function<void()> onReplace;        ///< the name was clicked
    std::function<void (bool bypass)> onBypass;           ///< the bypass button asks for this state
    std::function<void (int from, int to)> onMoveSlot;    ///< card from was dropped on card to

    //==============================================================================
    /** Shows a slot's state: which buttons are visible, their texts, the cursor. */
    void setInfo (const SlotInfo& info);
    const SlotInfo& getInfo() const noexcept { return info; }

    /** Tooltips on or off (set by the owner); no repaint needed. */
    bool showTips = true;

    int getSlotIndex() const noexcept { return slotIndex; }
    bool isDragOver() const noexcept  { return dragOver; }
    bool isDragging() const noexcept  { return dragging; }

    /** Shows a plug-in that works: not empty, loading, missing or failed. */
    bool isWorking() const noexcept;

    /** Where the name sits (empty for an empty card): its click replaces the plug-in. */
    juce::Rectangle<float> getNameArea() const;
    juce::Rectangle<int> getRemoveBox() const noexcept { return removeBox; }

    /** The tooltip for a mouse at point (card coordinates); empty for none. */
    juce::String getTooltipAt (juce::Point<float> point) const;

    juce::TextButton& getOpenButton() noexcept    { return openButton; }
    juce::TextButton& getProgramButton() noexcept { return programButton; }
    juce::Button& getBypassButton() noexcept;

    /** Paints the card as seen with the mouse at mouse (card coordinates), or
        with the mouse away when there is none; paint() passes the real mouse. */
    void paintWithMouse (juce::Graphics&, std::optional<juce::Point<float>> mouse);

    //==============================================================================
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;
    /** @internal */
    void mouseEnter (const juce::MouseEvent&) override;
    /** @internal */
    void mouseExit (const juce::MouseEvent&) override;
    /** @internal */
    void mouseMove (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDrag (const juce::MouseEvent&) override;
    /** @internal */
    void mouseUp (const juce::MouseEvent&) override;
    /** @internal */
    juce::String getTooltip() override;
    /** @internal */
    bool isInterestedInDragSource (const SourceDetails&) override;
    /** @internal */
    void itemDragEnter (const SourceDetails&) override;
    /** @internal */
    void itemDragExit (const SourceDetails&) override;
    /** @internal */
    void itemDropped (const SourceDetails&) override;

    /** The bypass button: a lamp and "ON" / "BYPASSED"; its toggle state is
        the shown bypass, which clicks don't change themselves. */
    class BypassButton : public juce::Button
    {
    public:
        BypassButton();
        /** @internal */
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

private:
    bool nameFitsOneLine() const;
    bool isInNameZone (juce::Point<float>) const;
    void paintEmpty (juce::Graphics&, bool hovered);
    void paintFilled (juce::Graphics&, bool hovered, std::optional<juce::Point<float>> mouse);

    const int slotIndex;
    SlotInfo info;
    bool dragOver = false;
    bool dragging = false;

    juce::TextButton openButton { "OPEN" };
    juce::TextButton programButton;
    BypassButton bypassButton;
    juce::Rectangle<int> removeBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotCard)
};
}
