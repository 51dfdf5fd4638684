#include "panels/MessageDialog.h"

#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
MessageDialog::MessageDialog (const juce::String& title, const juce::String& text, const juce::StringArray& labels)
    : DialogPanel (title), message (text)
{
    for (int i = 0; i < labels.size(); ++i)
    {
        auto* b = buttons.add (std::make_unique<juce::TextButton> (labels[i]));
        if (i == labels.size() - 1)
            setStyle (*b, "accent", dialogColours::confirm, 12.0f, true);
        else
            setStyle (*b, "chip", 0, 12.0f, true);

        b->onClick = [this, i]
        {
            if (onButton)
                onButton (i);
        };
        addAndMakeVisible (b);
    }
}

MessageDialog::~MessageDialog()
{
    buttons.clear();
}

void MessageDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);

    // Lines are wrapped, never squeezed.
    // Text with line breaks is laid out without a line limit, so keep it
    // inside its area: it never runs over the buttons.
    const juce::Rectangle<float> area (22.0f, 56.0f, (float) getWidth() - 44.0f, (float) getHeight() - 120.0f);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setColour (juce::Colour (dialogColours::message));
    g.setFont (makeFont (13.0f, false));
    drawFittedTextWithGlyphs (g, message, area, juce::Justification::topLeft, 8, 1.0f);
}

void MessageDialog::resized()
{
    // Right to left from the confirming button, 22 in from the right edge.
    const auto font = makeFont (12.0f, true);
    int x = getWidth() - 22;
    for (int i = buttons.size(); --i >= 0;)
    {
        auto* b = buttons[i];
        const int width = juce::jmax (90, (int) std::ceil (glyphTextWidth (font, b->getButtonText())) + 30);
        b->setBounds (x - width, getHeight() - 48, width, 30);
        x -= width + 8;
    }
}
}
