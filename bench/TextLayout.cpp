// Cost of the look's text drawing against the text's length: one line with
// an ellipsis, fitted text (a message of up to 8 lines, a button's one line),
// a width measurement and a one-line tooltip, for texts of 1,000 to 800,000
// characters, plain and with path glyphs (▶) among the letters. Linear code
// shows a time per character that stays flat as the text grows.
#include "ui/Look.h"
#include "ui/Tooltip.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
juce::String makeText (int length, bool withGlyphs)
{
    const auto word = withGlyphs ? juce::String::fromUTF8 ("song\xe2\x96\xb6 ") : juce::String ("songs ");
    juce::String text;
    while (text.length() + word.length() <= length)
        text += word;
    return text + juce::String::repeatedString ("x", length - text.length());
}

double millisecondsOf (const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    vn::Look look;
    juce::Image image (juce::Image::ARGB, 600, 200, true);
    {
        // The first text loads the typefaces' glyphs: not part of any figure.
        juce::Graphics g (image);
        g.setFont (vn::makeFont (13.0f, false));
        vn::drawTextWithGlyphs (g, "Warm-up", { 0.0f, 0.0f, 100.0f, 20.0f }, juce::Justification::centredLeft);
    }

    for (bool withGlyphs : { false, true })
    {
        for (int length : { 1000, 10000, 100000, 800000 })
        {
            // Made from repeats of a short text: appending word by word
            // would itself take long for the largest sizes.
            const auto unit = makeText (1000, withGlyphs);
            const auto text = juce::String::repeatedString (unit, length / 1000);
            const auto name = juce::String (withGlyphs ? "glyphs " : "plain ") + juce::String (length);

            const double line = millisecondsOf ([&]
            {
                juce::Graphics g (image);
                g.setFont (vn::makeFont (13.0f, false));
                vn::drawTextWithGlyphs (g, text, { 10.0f, 10.0f, 500.0f, 20.0f }, juce::Justification::centredLeft);
            });
            const double message = millisecondsOf ([&]
            {
                juce::Graphics g (image);
                g.setFont (vn::makeFont (13.0f, false));
                vn::drawFittedTextWithGlyphs (g, text, { 10.0f, 40.0f, 500.0f, 150.0f }, juce::Justification::topLeft, 8, 1.0f);
            });
            const double button = millisecondsOf ([&]
            {
                juce::Graphics g (image);
                g.setFont (vn::makeFont (12.0f, true));
                vn::drawFittedTextWithGlyphs (g, text, { 10.0f, 40.0f, 120.0f, 24.0f }, juce::Justification::centred, 1, 0.8f);
            });
            const double width = millisecondsOf ([&] { (void) vn::glyphTextWidth (vn::makeFont (13.0f, false), text); });
            const double tooltip = millisecondsOf ([&]
            {
                const auto tip = text.replaceCharacter ('s', '[').replaceCharacter (' ', ']');
                const auto bounds = look.getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 });
                juce::Graphics g (image);
                look.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
            });

            std::printf ("%s line: %.2f ms\n", name.toRawUTF8(), line);
            std::printf ("%s message: %.2f ms\n", name.toRawUTF8(), message);
            std::printf ("%s button: %.2f ms\n", name.toRawUTF8(), button);
            std::printf ("%s width: %.2f ms\n", name.toRawUTF8(), width);
            std::printf ("%s tooltip: %.2f ms\n", name.toRawUTF8(), tooltip);
            std::fflush (stdout);
        }
    }
    return 0;
}
