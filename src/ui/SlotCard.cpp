/*
 * Draws one numbered slot of a plugin chain as a card and turns mouse input on it into callbacks.
 * setInfo stores a SlotInfo, shows or hides the program, open and bypass buttons, sets the cursor
 * and repaints. Painting then picks the empty layout (a dashed "Add plugin" target) or the filled
 * one (name, maker, badge, message) from that info and the pointer position. Clicks become onAdd,
 * onRemove, onReplace or onMenu, and a drag of more than 5 pixels starts a drag-and-drop with a
 * "slot:<index>" description. Other cards accept that description and report onMoveSlot(from, to).
 * The dragging and dragOver flags change how the card paints.
 */
#include "ui/SlotCard.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
    // Every drag this card starts is described as this prefix followed by its slot index.
    // isInterestedInDragSource accepts only descriptions that start with it.
    const juce::String dragPrefix = "slot:";
    constexpr juce::uint32 mutedInk = 0xff8b8172;

    juce::Font nameFont() { return makeFont (15.0f, true); }

    // The slot number a drag description names; 0 when there is no digit.
    int slotOfDescription (const juce::String& description)
    {
        // Takes the text after the first colon, so "slot:3" gives 3.
        return description.fromFirstOccurrenceOf (":", false, false).getIntValue();
    }
}

//==============================================================================
SlotCard::SlotCard (int index) : slotIndex (index)
{
    setStyle (openButton, "accent", palette::orange, 12.0f, true);
    setStyle (programButton, "outline", 0, 11.5f, false);
    bypassButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    openButton.onClick = [this] { if (onOpen) onOpen(); };
    programButton.onClick = [this] { if (onProgramMenu) onProgramMenu(); };
    // Asks for the opposite of the stored bypass state. The button's own toggle state changes only
    // when setInfo is called.
    bypassButton.onClick = [this] { if (onBypass) onBypass (! info.bypassed); };

    // Added hidden; setInfo decides which of them show.
    addChildComponent (programButton);
    addChildComponent (openButton);
    addChildComponent (bypassButton);

    // Sets the initial visibility, button text and cursor from a default SlotInfo.
    setInfo (SlotInfo());
}

SlotCard::~SlotCard() = default;

juce::Button& SlotCard::getBypassButton() noexcept { return bypassButton; }

bool SlotCard::isWorking() const noexcept
{
    // Only a working slot shows the open and bypass buttons.
    return ! info.empty && ! info.loading && ! info.notInstalled && info.error.isEmpty();
}

void SlotCard::setInfo (const SlotInfo& newInfo)
{
    info = newInfo;
    const bool working = isWorking();

    openButton.setVisible (working);
    bypassButton.setVisible (working);
    bypassButton.setToggleState (info.bypassed, juce::dontSendNotification);

    programButton.setVisible (working && info.hasPrograms);
    // Falls back to "Preset" when there is no program name. The appended down-triangle is one of
    // the characters the look draws as a shape.
    programButton.setButtonText ((info.programName.isEmpty() ? juce::String ("Preset") : info.programName)
                                 + juce::String::fromUTF8 (" \xe2\x96\xbe"));     // " ▾"

    // A click anywhere on an empty card adds a plugin. A filled card's cursor is chosen in
    // mouseMove.
    setMouseCursor (info.empty ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SlotCard::resized()
{
    const int w = getWidth();
    // Fixed vertical layout. removeBox is the 24-pixel square in the top-right corner that
    // paintFilled draws the cross in and mouseUp hit-tests.
    programButton.setBounds (10, 50, w - 20, 22);
    openButton.setBounds (10, 120, w - 20, 26);
    bypassButton.setBounds (10, 152, w - 20, 24);
    removeBox = { w - 26, 2, 24, 24 };
}

//==============================================================================
bool SlotCard::nameFitsOneLine() const
{
    // Allows for the 0.6 squeeze of the one-line layout by comparing against the room divided by
    // 0.75. On a 180-pixel card the limit is 160 / 0.75 ≈ 213, so a 213-pixel name stays on one
    // line and a 214-pixel one wraps to two.
    return std::ceil (nameFont().getStringWidthFloat (info.name)) <= (float) (getWidth() - 20) / 0.75f;
}

juce::Rectangle<float> SlotCard::getNameArea() const
{
    if (info.empty)
        return {};

    const auto w = (float) getWidth();
    // Always one line while the program button shows, because the button occupies y 50 to 72,
    // where a second line would go.
    const bool oneLine = programButton.isVisible() || nameFitsOneLine();
    return { 5.0f, 24.0f, w - 10.0f, oneLine ? 24.0f : 48.0f };
}

bool SlotCard::isInNameZone (juce::Point<float> p) const
{
    const bool oneLine = programButton.isVisible() || nameFitsOneLine();
    // A slightly looser version of getNameArea's rectangle that needs no info.empty check. It is
    // used for the cursor and the tooltip.
    return p.x > 4.0f && p.y > 23.0f && p.x < (float) getWidth() - 5.0f && p.y < (oneLine ? 48.0f : 72.0f);
}

juce::String SlotCard::getTooltipAt (juce::Point<float> point) const
{
    // Returns no tip when showTips is off or the slot is empty.
    if (! showTips || info.empty)
        return {};

    if (isInNameZone (point))
        return "Click to choose another plugin";

    return juce::String::fromUTF8 ("Right-click for more \xc2\xb7 open, bypass, replace, move, remove");
}

juce::String SlotCard::getTooltip()
{
    // Uses the current pointer position, so the tip changes with the part of the card under the
    // mouse.
    return getTooltipAt (getMouseXYRelative().toFloat());
}

//==============================================================================
void SlotCard::paint (juce::Graphics& g)
{
    // A position is given only while the pointer is over the card or one of its buttons.
    std::optional<juce::Point<float>> mouse;
    if (isMouseOver (true))
        mouse = getMouseXYRelative().toFloat();

    paintWithMouse (g, mouse);
}

void SlotCard::paintWithMouse (juce::Graphics& g, std::optional<juce::Point<float>> mouse)
{
    if (info.empty)
        paintEmpty (g, mouse.has_value());
    else
        paintFilled (g, mouse.has_value(), mouse);
}

void SlotCard::paintEmpty (juce::Graphics& g, bool hovered)
{
    using namespace palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Lit when hovered, or when another card is being dragged over this one.
    const bool lit = hovered || dragOver;
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));

    if (lit)
    {
        g.setColour (atAlpha (orange, 0x0f));
        g.fillRoundedRectangle (r, 8.0f);
    }

    juce::Path outline, dashed;
    outline.addRoundedRectangle (r, 8.0f);
    const float dashes[] = { 6.0f, 4.0f };
    // Turns the outline into 6-pixel dashes with 4-pixel gaps, then fills them as a path.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (lit ? orange : sand));
    g.fillPath (dashed);

    g.setColour (juce::Colour (lit ? orange : mutedInk));
    g.setFont (makeFont (34.0f, false));
    drawTextWithGlyphs (g, "+", { 0.0f, h * 0.5f - 34.0f, w, 40.0f }, juce::Justification::centred, true);
    g.setFont (makeFont (13.0f, false));
    drawTextWithGlyphs (g, "Add plugin", { 0.0f, h * 0.5f + 6.0f, w, 20.0f }, juce::Justification::centredTop, true);
}

void SlotCard::paintFilled (juce::Graphics& g, bool hovered, std::optional<juce::Point<float>> mouse)
{
    using namespace palette;
    const auto w = (float) getWidth(), h = (float) getHeight();

    // A shadow one pixel lower than the face, made fainter while this card is being dragged.
    g.setColour (atAlpha (black, dragging ? 13 : 38));
    g.fillRoundedRectangle (0.0f, 1.0f, w, h, 8.0f);

    const juce::Rectangle<float> face (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (atAlpha (cream, dragging ? 128 : 255));
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (juce::Colour (dragOver ? orange : stone));
    g.drawRoundedRectangle (face, 8.0f, dragOver ? 2.0f : 1.0f);

    g.setColour (juce::Colour (orange));
    g.setFont (makeFont (11.0f, true).withExtraKerningFactor (0.1f));
    // Slot numbers are shown counting from 1.
    drawTextWithGlyphs (g, juce::String (slotIndex + 1), { 10.0f, 6.0f, 30.0f, 16.0f },
                        juce::Justification::centredLeft, true);

    const auto removeArea = removeBox.toFloat();
    // The cross darkens only while the pointer is inside removeBox.
    const bool overRemove = hovered && mouse.has_value() && removeArea.contains (*mouse);
    drawIcon (g, makeCrossIcon(), juce::Rectangle<float> (8.0f, 8.0f).withCentre (removeArea.getCentre()),
              juce::Colour (overRemove ? ink : mutedInk), 1.4f);

    // Bypassed, missing or failed plugins draw their name and maker fainter.
    const bool dim = info.bypassed || info.notInstalled || info.error.isNotEmpty();
    const auto nameArea = getNameArea();

    // No hover highlight while loading, because mouseUp ignores name clicks then.
    if (! info.loading && hovered && mouse.has_value() && nameArea.contains (*mouse))
    {
        g.setColour (atAlpha (ink, 0x14));
        g.fillRoundedRectangle (nameArea, 4.0f);
    }

    g.setColour (atAlpha (ink, dim ? 115 : 255));
    g.setFont (nameFont());
    // Either one 20-pixel line squeezed down to 60%, or two top-aligned lines squeezed down to
    // 85%.
    if (programButton.isVisible() || nameFitsOneLine())
        drawFittedTextWithGlyphs (g, info.name, { 10.0f, 26.0f, w - 20.0f, 20.0f },
                                  juce::Justification::centredLeft, 1, 0.6f);
    else
        drawFittedTextWithGlyphs (g, info.name, { 10.0f, 27.0f, w - 20.0f, 44.0f },
                                  juce::Justification::topLeft, 2, 0.85f);

    g.setColour (atAlpha (taupe, dim ? 153 : 255));
    g.setFont (makeFont (11.5f, false));
    drawFittedTextWithGlyphs (g, info.loading ? juce::String::fromUTF8 ("Loading\xe2\x80\xa6") : info.maker,
                              { 10.0f, 76.0f, w - 20.0f, 16.0f }, juce::Justification::centredLeft, 1, 0.9f);

    // The badge shows the details unless the plugin is not installed or has an error. The
    // not-installed check wins when both apply.
    juce::String badge = info.details;
    juce::uint32 badgeColour = taupe;
    if (info.notInstalled)
    {
        badge = "NOT INSTALLED";
        badgeColour = orange;
    }
    else if (info.error.isNotEmpty())
    {
        badge = "COULDN'T LOAD";
        badgeColour = orange;
    }

    if (badge.isNotEmpty() && ! info.loading)
    {
        const auto font = makeFont (10.0f, false);
        // The box is the measured text plus 5 pixels on each side.
        const juce::Rectangle<float> box (10.0f, 97.0f, std::ceil (glyphTextWidth (font, badge)) + 10.0f, 15.0f);
        g.setColour (atAlpha (badgeColour, 0xb2));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        g.setColour (juce::Colour (badgeColour));
        g.setFont (font);
        drawTextWithGlyphs (g, badge, box, juce::Justification::centred, true);
    }

    if (info.notInstalled || info.error.isNotEmpty())
    {
        g.setColour (juce::Colour (taupe));
        g.setFont (makeFont (11.0f, false));
        drawFittedTextWithGlyphs (g, info.notInstalled ? juce::String ("Settings are kept. Install the plugin or remove the slot.")
                                                       : info.error,
                                  { 10.0f, 118.0f, w - 20.0f, 60.0f }, juce::Justification::topLeft, 4, 0.9f);
    }
}

//==============================================================================
void SlotCard::mouseEnter (const juce::MouseEvent&) { repaint(); }
void SlotCard::mouseExit (const juce::MouseEvent&)  { repaint(); }

void SlotCard::mouseMove (const juce::MouseEvent& e)
{
    // The pointing hand shows on an empty card, and over the name zone of a card that is not
    // loading.
    const bool pointing = info.empty || (! info.loading && isInNameZone (e.position));
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SlotCard::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on every press so a finished drag cannot block the next one.
    dragging = false;

    if (e.mods.isPopupMenu() && ! info.empty && onMenu)
        onMenu();
}

void SlotCard::mouseDrag (const juce::MouseEvent& e)
{
    if (info.empty || info.loading || e.mods.isPopupMenu() || dragging)
        return;

    // Only movement of more than 5 pixels counts as a drag.
    if (e.getDistanceFromDragStart() <= 5)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;

    // Set before the snapshot, because createComponentSnapshot paints synchronously: the image
    // shows the faded shadow and half-transparent face, and the 0.8 factor then fades it further.
    dragging = true;
    repaint();

    auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    image.multiplyAllAlphas (0.8f);
    // The image stays where the card was grabbed.
    const auto offset = -e.getMouseDownPosition();
    container->startDragging (dragPrefix + juce::String (slotIndex), this,
                              juce::ScaledImage (image, 1.0), false, &offset, &e.source);
}

void SlotCard::mouseUp (const juce::MouseEvent& e)
{
    // Read before clearing, because the release that ends a drag must not also count as a click.
    const bool wasDragging = dragging;
    dragging = false;
    repaint();

    // Popup-menu clicks and presses that moved more than 4 pixels are not clicks either.
    if (wasDragging || e.mods.isPopupMenu() || e.getDistanceFromDragStart() > 4)
        return;

    if (info.empty)
    {
        if (onAdd)
            onAdd();
    }
    else if (removeBox.toFloat().contains (e.position))
    {
        if (onRemove)
            onRemove();
    }
    else if (! info.loading && getNameArea().contains (e.position))
    {
        if (onReplace)
            onReplace();
    }
}

//==============================================================================
bool SlotCard::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    // Refuses drags from this same card, so a card cannot be dropped on itself.
    return description.startsWith (dragPrefix) && slotOfDescription (description) != slotIndex;
}

void SlotCard::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void SlotCard::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void SlotCard::itemDropped (const SourceDetails& details)
{
    dragOver = false;
    repaint();

    if (onMoveSlot)
        onMoveSlot (slotOfDescription (details.description.toString()), slotIndex);
}

//==============================================================================
SlotCard::BypassButton::BypassButton() : juce::Button ("bypass") {}

void SlotCard::BypassButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    using namespace palette;
    const float w = (float) juce::jmax (getWidth() - 1, 0), h = (float) juce::jmax (getHeight() - 1, 0);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    // cx and cy are the centre of the rounded rectangle.
    const float cx = w * 0.5f + 0.5f, cy = h * 0.5f + 0.5f;

    if (highlighted)
    {
        g.setColour (atAlpha (ink, 0x0d));
        g.fillRoundedRectangle (r, 5.0f);
    }
    g.setColour (juce::Colour (sand));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    const bool bypassed = getToggleState();
    const juce::String text (bypassed ? "BYPASSED" : "ON");
    const auto font = makeFont (11.5f, false).withExtraKerningFactor (0.06f);
    const float tw = std::ceil (font.getStringWidthFloat (text));
    // gx is the left edge of the 8-pixel dot. The dot, a 6-pixel gap and the text (tw + 14 in
    // total) are centred on cx.
    const float gx = cx - (tw + 14.0f) * 0.5f;

    if (! bypassed)
    {
        g.setColour (juce::Colour (0x59ff6a3a));
        // The halo starts 3 pixels left of the dot and is 14 wide, so both share the centre gx +
        // 4.
        g.fillEllipse (gx - 3.0f, cy - 7.0f, 14.0f, 14.0f);
        g.setColour (juce::Colour (0xffd64a2a));
    }
    else
    {
        g.setColour (juce::Colour (0xff8f877a));
    }
    g.fillEllipse (gx, cy - 4.0f, 8.0f, 8.0f);

    g.setColour (juce::Colour (taupe));
    g.setFont (font);
    // The text starts after the dot and the gap; the 4 extra pixels keep rounding from cutting it
    // short.
    drawTextWithGlyphs (g, text, { gx + 14.0f, 0.5f, tw + 4.0f, h }, juce::Justification::centredLeft, true);
}
}
