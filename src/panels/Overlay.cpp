#include "panels/Overlay.h"

#include "ui/Look.h"

namespace vn
{
//==============================================================================
Overlay::Overlay (std::unique_ptr<juce::Component> p, bool shouldDim, bool closeOnClickOutside)
    : panel (std::move (p)), dim (shouldDim), clickOutsideCloses (closeOnClickOutside)
{
    jassert (panel != nullptr);
    addAndMakeVisible (*panel);
    panel->toFront (false);
    setWantsKeyboardFocus (true);
}

Overlay::~Overlay()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener (this);

    // The panel goes first, while the callback still exists but is not called.
    panel.reset();
}

void Overlay::mouseDown (const juce::MouseEvent& e)
{
    if (! clickOutsideCloses)
        return;

    // A press on the panel's children arrives there, not here; what lands on
    // the overlay itself is a press beside the panel (or on the panel's own
    // background when it lets clicks through). It never reaches the controls
    // beneath the overlay.
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const auto b = panel->getBounds();
    if (pos.x >= b.getX() && pos.y >= b.getY() && pos.x < b.getRight() && pos.y < b.getBottom())
        return;

    if (onClose)
        onClose();
}

void Overlay::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (watchedParent.getComponent() != parent)
    {
        if (watchedParent != nullptr)
            watchedParent->removeComponentListener (this);
        watchedParent = parent;
        if (parent != nullptr)
            parent->addComponentListener (this);
    }
    coverParent();
}

void Overlay::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        coverParent();
}

void Overlay::coverParent()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void Overlay::paint (juce::Graphics& g)
{
    if (dim)
        g.fillAll (juce::Colour (dialogColours::dimLayer));
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && onClose)
    {
        onClose();
        return true;
    }
    return false;
}

//==============================================================================
DialogPanel::DialogPanel (const juce::String& t) : title (t) {}

juce::Path DialogPanel::makeTitleBandPath (float width, float height)
{
    const float band = juce::jmin (height, 40.0f);
    juce::Path p;
    if (width <= 0.0f || band <= 0.0f)
        return p;

    // Corner radii shrink with a small panel: at most half its width and
    // half the band; each rounded corner is one cubic with control points at
    // 0.45 of the radius from the corner, as the card's own corners are.
    const float rx = juce::jmin (10.0f, width * 0.5f);
    const float ry = juce::jmin (10.0f, band * 0.5f);
    const float kx = rx * 0.45f, ky = ry * 0.45f;

    p.startNewSubPath (0.0f, band);
    p.lineTo (0.0f, ry);
    p.cubicTo (0.0f, ky, kx, 0.0f, rx, 0.0f);
    p.lineTo (width - rx, 0.0f);
    p.cubicTo (width - kx, 0.0f, width, ky, width, ry);
    p.lineTo (width, band);
    p.closeSubPath();
    return p;
}

juce::Rectangle<float> DialogPanel::getTitleArea (float width, float height)
{
    return { 18.0f, 0.0f, juce::jmax (0.0f, width - 36.0f), juce::jmin (height, 40.0f) };
}

void DialogPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (dialogColours::card));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);

    g.setColour (juce::Colour (dialogColours::titleBand));
    g.fillPath (makeTitleBandPath (w, h));

    g.setColour (juce::Colour (dialogColours::titleText));
    g.setFont (makeFont (13.0f, true).withExtraKerningFactor (0.14f));
    drawTextWithGlyphs (g, title, getTitleArea (w, h), juce::Justification::centredLeft, true);
}

//==============================================================================
void styleLabel (juce::Label& label, float fontSize, juce::Colour textColour, bool bold, float extraKerning)
{
    label.setFont (makeFont (fontSize, bold).withExtraKerningFactor (extraKerning));
    label.setColour (juce::Label::textColourId, textColour);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize (juce::BorderSize<int> (0));
}
}
