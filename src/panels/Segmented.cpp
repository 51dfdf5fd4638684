#include "panels/Segmented.h"

#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
Segmented::Segmented (const juce::StringArray& labels, bool light, const char* styleName)
    : equalWidths (styleName != nullptr)
{
    const juce::String style = styleName != nullptr ? juce::String (styleName)
                                                    : juce::String (light ? "segLight" : "seg");
    for (int i = 0; i < labels.size(); ++i)
    {
        auto* b = buttons.add (std::make_unique<juce::TextButton> (labels[i]));
        setStyle (*b, style, 0, equalWidths ? 11.0f : 12.0f, equalWidths);
        b->onClick = [this, i]
        {
            setSelected (i);
            if (onChange)
                onChange (i);
        };
        addAndMakeVisible (b);
    }
}

Segmented::~Segmented()
{
    // Buttons first, then the callback.
    buttons.clear();
}

void Segmented::setSelected (int index)
{
    selected = index;
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == index, juce::dontSendNotification);
}

void Segmented::resized()
{
    const int n = buttons.size();
    if (n == 0)
        return;

    const int w = getWidth(), h = getHeight();

    if (equalWidths)
    {
        // 4-pixel gaps; the first starts at 0 and the last ends at w.
        for (int i = 0; i < n; ++i)
        {
            const int left = juce::roundToInt (i * (w + 4) / (double) n);
            const int next = juce::roundToInt ((i + 1) * (w + 4) / (double) n);
            buttons[i]->setBounds (left, 0, next - left - 4, h);
        }
        return;
    }

    // Widths in proportion to the texts as they read now; neighbours overlap
    // by a pixel so their outlines coincide, and the row fills the width.
    const auto font = makeFont (12.0f, false);
    juce::Array<float> natural;
    float sum = 0.0f;
    for (auto* b : buttons)
    {
        const float width = std::ceil (glyphTextWidth (font, b->getButtonText())) + 18.0f;
        natural.add (width);
        sum += width;
    }

    float p = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const int left = juce::roundToInt (p);
        p += natural[i] / sum * (float) w;
        const int right = juce::roundToInt (p);
        buttons[i]->setBounds (left, 0, right - left + (i < n - 1 ? 1 : 0), h);
    }
}
}
