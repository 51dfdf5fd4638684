/*
 * resized places every widget at fixed coordinates, sizing text buttons from their measured labels
 * and carrying a running left edge along the PLAYBACK header row so later widgets follow earlier
 * ones. paint draws the header, the three cards and their labels behind those widgets, reading
 * widget bounds (tunerButton, tempoChip, setNameButton) so that what it paints lines up with what
 * resized placed. The read-out is built as a "|"-separated string by getReadoutText and split
 * again by paintReadout, which draws digits in equal-width slots so a running time keeps its
 * place. formatGainDb, tabularTextWidth and drawTabularText are free helpers for that text.
 */
#include "controller/MainComponent.h"

#include "panels/SaveDialog.h"

#include <cmath>

/*  Where everything sits on the 920 x 552 design canvas, what the main
    component paints behind its widgets, and the read-out texts. */
namespace vn
{
namespace
{
    // Rounded up, so a width derived from a label never falls short of the drawn string by a
    // fraction of a pixel.
    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return (int) std::ceil (font.getStringWidthFloat (text));
    }

    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification)
    {
        drawTextWithGlyphs (g, text, area, justification, false);
    }

    juce::Font kerned (float height, bool bold, float kerning)
    {
        return makeFont (height, bold).withExtraKerningFactor (kerning);
    }

    // The small arrow between the stages of the INPUT card.
    juce::Path makeFlowArrow()
    {
        // Drawn in a unit square: a shaft along the middle and two arms meeting at its right end
        // (1, 0.5); drawIcon scales it to the box it is given.
        juce::Path p;
        p.startNewSubPath (0.0f, 0.5f);
        p.lineTo (1.0f, 0.5f);
        p.startNewSubPath (0.62f, 0.15f);
        p.lineTo (1.0f, 0.5f);
        p.lineTo (0.62f, 0.85f);
        return p;
    }

    constexpr juce::uint32 mutedInk = 0xff8b8172;
}

//==============================================================================
void MainComponent::resized()
{
    // Until the first slot card exists the layout is skipped, since the loop over slotCards below
    // dereferences each card.
    if (slotCards[0] == nullptr)
        return;

    // Top bar
    gearButton.setBounds (864, 12, 34, 28);
    // The top bar buttons run right to left from x 864 at a 40 px pitch, each 34 px wide.
    helpButton.setBounds (824, 12, 34, 28);
    tipsButton.setBounds (784, 12, 34, 28);

    // PLAYBACK card header
    const auto regular12 = makeFont (12.0f, false);
    // Label width plus 30 px padding, clamped to 150..360, right-aligned at x 886; a 100 px label
    // gives 130, clamped to 150, so x = 736.
    const int fileWidth = juce::jlimit (150, 360, textWidth (regular12, fileButton.getButtonText()) + 30);
    fileButton.setBounds (886 - fileWidth, 69, fileWidth, 22);

    // The tabs start 28 px past the measured width of the PLAYBACK title, which paint draws from x
    // 20, the card's left edge.
    const int tabsX = 20 + textWidth (kerned (13.0f, true, 0.14f), "PLAYBACK") + 28;
    pageTabs.setBounds (tabsX, 69, pageTabs.getIdealWidth(), 22);
    // e is the running left edge for the rest of the header row; each widget placed moves it on.
    int e = pageTabs.getRight() + 10;

    // The back button takes room only while visible; its width is the label plus 26 px, capped at
    // 220.
    if (setBackButton.isVisible())
    {
        const int w = juce::jmin (textWidth (makeFont (11.5f, false), setBackButton.getButtonText()) + 26, 220);
        setBackButton.setBounds (e, 69, w, 22);
        e = setBackButton.getRight() + 8;
    }

    speedKeyChip.setBounds (e, 69, speedKeyChip.getIdealWidth(), 22);
    const int chipEnd = speedKeyChip.getRight() + 10;
    // When the chip ends right of the file button's right-aligned left edge, the file button
    // starts just after the chip and ends at 886, so the two never overlap; its width can then
    // drop below the 150 minimum.
    if (fileButton.getX() < chipEnd)
        fileButton.setBounds (chipEnd, 69, 886 - chipEnd, 22);

    // Right-aligned at the same 886 edge as the file button, and not moved by the chip check
    // above.
    const int setNameWidth = juce::jlimit (150, 300, textWidth (regular12, setNameButton.getButtonText()) + 30);
    setNameButton.setBounds (886 - setNameWidth, 69, setNameWidth, 22);

    setView.setBounds (20, 96, 880, 118);
    waveform.setBounds (34, 104, 852, 70);

    // Transport row
    int x = 34;
    // Five buttons from x 34 at a 40 px pitch: 34, 74, 114, 154, 194; the take button follows at
    // 234.
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
    {
        b->setBounds (x, 180, 34, 28);
        x += 40;
    }
    takeButton.setBounds (234, 180, 64, 28);
    clearTakeButton.setBounds (302, 180, 28, 28);

    // The right-hand group runs right to left from 852 at a 38 px pitch; the tempo chip ends at
    // 770, 6 px left of the count-in button.
    countInSettingsButton.setBounds (852, 180, 34, 28);
    clickButton.setBounds (814, 180, 34, 28);
    countInButton.setBounds (776, 180, 34, 28);
    tempoChip.setBounds (658, 180, 112, 28);

    // INPUT card
    const int inputWidth = juce::jlimit (110, 220, textWidth (regular12, inputButton.getButtonText()) + 30);
    // Right-aligned at 682, 14 px inside the INPUT card's right edge (20 + 676); the tuner button
    // sits 8 px to its left.
    inputButton.setBounds (682 - inputWidth, 233, inputWidth, 22);
    tunerButton.setBounds (inputButton.getX() - 84, 233, 76, 22);
    inputMeter.setBounds (40, 286, 10, 170);
    // Cards are 132 px wide on a 152 px pitch, leaving 20 px gaps; paint's flow arrows at 60, 212,
    // 364 and 516 fall in these gaps, e.g. card 0 ends at 206, the arrow spans 212..222 and card 1
    // starts at 226.
    for (int i = 0; i < (int) slotCards.size(); ++i)
        slotCards[(size_t) i]->setBounds (74 + 152 * i, 276, 132, 186);

    // MIX card
    blendKnob.setBounds (740, 281, 130, 130);
    outputKnob.setBounds (740, 436, 44, 44);
    // Label plus 26 px, clamped to 70..120, right edge at 888.
    const int outputWidth = juce::jlimit (70, 120, textWidth (regular12, outputButton.getButtonText()) + 26);
    outputButton.setBounds (888 - outputWidth, 233, outputWidth, 22);
    outputMeterLeft.setBounds (842, 434, 10, 48);
    outputMeterRight.setBounds (856, 434, 10, 48);

    // Footer
    statusLabel.setBounds (598, 506, 300, 46);
    previousProjectButton.setBounds (84, 514, 30, 30);
    nextProjectButton.setBounds (116, 514, 30, 30);
    projectButton.setBounds (152, 514, 220, 30);
    saveButton.setBounds (378, 514, 64, 30);

    // Last, so the overlay and picker are stretched over the bounds just set.
    layoutOverlays();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::window));

    // Header
    g.setColour (juce::Colour (palette::dark));
    // The header band is 52 px tall, with a one-pixel line along its bottom row at y 51.
    g.fillRect (0, 0, 920, 52);
    g.setColour (juce::Colour (palette::black));
    g.fillRect (0, 51, 920, 1);
    g.setColour (juce::Colour (palette::cream));
    g.setFont (kerned (22.0f, true, 0.22f));
    drawText (g, "VANTRELO", { 22.0f, 0.0f, 220.0f, 52.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (palette::dust));
    g.setFont (kerned (11.0f, false, 0.14f));
    drawText (g, "FELDMOOR" + separator + "PRACTICE ROOM", { 236.0f, 0.0f, 300.0f, 52.0f },
              juce::Justification::centredLeft);

    // Cards
    juce::Rectangle<float> playback (20.0f, 64.0f, 880.0f, 150.0f);
    juce::Rectangle<float> input (20.0f, 228.0f, 676.0f, 262.0f);
    juce::Rectangle<float> mix (710.0f, 228.0f, 190.0f, 262.0f);
    drawPanelCard (g, playback, juce::Colour (palette::teal), "PLAYBACK");
    drawPanelCard (g, input, juce::Colour (palette::orange), "INPUT");
    drawPanelCard (g, mix, juce::Colour (palette::amber), "MIX");

    // The song tab paints the position read-out in the transport row; the set tab paints the set
    // summary in the header instead.
    if (! setTab)
    {
        const int left = getReadoutLeft();
        // From the take controls to 8 px before the tempo chip, on the transport row's y and
        // height.
        paintReadout (g, { left, 180, tempoChip.getX() - left - 8, 28 });
    }
    else
    {
        paintSetSummary (g);
    }

    // "PLAYING YOUR TAKE" while the take plays instead of the input
    if (takes.uiFlags[1])
    {
        const auto font = kerned (10.5f, true, 0.1f);
        const juce::String text ("PLAYING YOUR TAKE");
        // 24 px before the text hold the triangle and 10 px follow it.
        const int w = textWidth (font, text) + 34;
        // The pill ends 12 px left of the tuner button, at its y and 22 px height; the 11 px
        // radius makes fully round ends.
        const float bx = (float) (tunerButton.getX() - 12 - w), by = (float) tunerButton.getY();
        g.setColour (juce::Colour (0xff905021));
        g.fillRoundedRectangle (bx, by, (float) w, 22.0f, 11.0f);
        g.setColour (juce::Colour (palette::cream));
        juce::Path triangle;
        triangle.addTriangle (bx + 11.0f, by + 7.0f, bx + 11.0f, by + 15.0f, bx + 18.0f, by + 11.0f);
        g.fillPath (triangle);
        g.setFont (font);
        drawText (g, text, { bx + 24.0f, by, (float) juce::jmax (w - 24, 0), 22.0f },
                  juce::Justification::centredLeft);
    }

    // Signal flow of the INPUT card
    g.setColour (juce::Colour (palette::taupe));
    g.setFont (kerned (10.5f, true, 0.12f));
    drawText (g, "IN", { 28.0f, 266.0f, 34.0f, 16.0f }, juce::Justification::centred);
    // Static, so the path is built once and reused on every paint.
    static const juce::Path arrow = makeFlowArrow();
    for (float ax : { 60.0f, 212.0f, 364.0f, 516.0f })
        drawIcon (g, arrow, { ax, 365.0f, 10.0f, 8.0f }, juce::Colour (mutedInk), 1.3f);

    // MIX card labels
    g.setColour (juce::Colour (palette::taupe));
    g.setFont (kerned (10.5f, true, 0.12f));
    drawText (g, "BLEND", { 710.0f, 268.0f, 190.0f, 14.0f }, juce::Justification::centred);
    drawText (g, "INPUT", { 718.0f, 400.0f, 84.0f, 14.0f }, juce::Justification::centred);
    drawText (g, "PLAYBACK", { 808.0f, 400.0f, 84.0f, 14.0f }, juce::Justification::centred);
    drawText (g, "OUT", { 792.0f, 450.0f, 50.0f, 16.0f }, juce::Justification::centredLeft);

    // Blend read-out: shown while dragged, then held and faded out
    const double now = juce::Time::getMillisecondCounterHiRes();
    // While dragging the alpha is 1; afterwards it is the time left until blendShownUntil over 400
    // ms, clamped to 0..1, so 200 ms left gives 0.5 and the last 400 ms fade linearly.
    const float a = blendDragging ? 1.0f : (float) juce::jlimit (0.0, 1.0, (blendShownUntil - now) / 400.0);
    if (a > 0.0f)
    {
        const float blend = engine.blend.load();
        g.setColour (juce::Colour (palette::ink).withAlpha (a));
        g.setFont (makeFont (11.0f, false));
        // Both gains come from the one blend value, under the INPUT and PLAYBACK labels drawn
        // above.
        drawText (g, formatGainDb (getInstrumentGainForBlend (blend)), { 718.0f, 414.0f, 84.0f, 14.0f },
                  juce::Justification::centred);
        drawText (g, formatGainDb (getSongGainForBlend (blend)), { 808.0f, 414.0f, 84.0f, 14.0f },
                  juce::Justification::centred);
    }

    // Footer
    g.setColour (juce::Colour (palette::dark));
    g.fillRect (0, 506, 920, 46);
    g.setColour (juce::Colour (palette::dust));
    g.setFont (makeFont (12.0f, false));
    drawText (g, "PROJECT", { 22.0f, 506.0f, 60.0f, 46.0f }, juce::Justification::centredLeft);
}

juce::String MainComponent::getSetSummaryText() const
{
    const auto n = (int) setList.songs.size();
    // No songs gives an empty text, which paintSetSummary takes as nothing to draw.
    if (n == 0)
        return {};
    return juce::String (n) + (n == 1 ? " SONG" : " SONGS") + separator + formatDuration (setList.getTotalDuration());
}

void MainComponent::paintSetSummary (juce::Graphics& g)
{
    const auto text = getSetSummaryText();
    if (text.isEmpty())
        return;

    g.setColour (juce::Colour (palette::cream).withAlpha (0.8f));
    g.setFont (kerned (11.0f, true, 0.06f));
    // Right-aligned in a 220 px box that ends 10 px left of the set name button.
    drawFittedTextWithGlyphs (g, text, { (float) setNameButton.getX() - 230.0f, 64.0f, 220.0f, 32.0f },
                              juce::Justification::centredRight, 1, 0.7f);
}

//==============================================================================
juce::String MainComponent::getReadoutText() const
{
    const auto& transport = engine.transport;
    const auto& song = transport.getSong();
    if (song == nullptr)
        return {};

    const double t = transport.getPositionSeconds();
    // The result has three "|" fields (bar.beat, position, length) when the grid has a tempo and
    // two otherwise; paintReadout relies on that count.
    const auto times = formatMinutesSeconds (t) + "|" + formatMinutesSeconds (song->getLengthSeconds());

    const auto& grid = transport.getBeatGrid();
    if (grid == nullptr || ! grid->hasTempo())
        return times;

    const auto p = getReadoutBarPosition (*grid, t, transport.songStart.load());
    // A negative bar from getReadoutBarPosition shows as a lone dash instead of a bar.beat pair.
    const auto bar = p.bar < 0 ? juce::String ("-") : juce::String (p.bar) + "." + juce::String (p.beat);
    return bar + "|" + times;
}

int MainComponent::getReadoutLeft() const
{
    // The read-out starts 12 px right of the first visible of the clear-take and take buttons, in
    // that order, else of the return button.
    for (auto* b : { static_cast<const juce::Component*> (&clearTakeButton),
                     static_cast<const juce::Component*> (&takeButton) })
        if (b->isVisible())
            return b->getRight() + 12;
    return returnButton.getRight() + 12;
}

void MainComponent::paintReadout (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto text = getReadoutText();
    const auto parts = juce::StringArray::fromTokens (text, "|", {});
    if (text.isEmpty() || parts.isEmpty())
        return;

    const auto regular = makeFont (13.0f, false);
    const auto bold = makeFont (14.0f, true);
    auto x = (float) area.getX();
    const auto y = (float) area.getY(), h = (float) area.getHeight();
    g.setColour (juce::Colour (palette::ink));

    if (parts.size() >= 3)
    {
        // The bar field is right-aligned at the width of "888.8" in bold, so any bar.beat of up to
        // three bar digits shares one right edge; an 18 px slot for the separator follows.
        const float right = x + tabularTextWidth (bold, "888.8");
        drawTabularText (g, parts[0], bold, right, y, h);
        g.setColour (juce::Colour (mutedInk));
        g.setFont (regular);
        drawText (g, juce::String::fromUTF8 ("\xc2\xb7"), { right, y, 18.0f, h }, juce::Justification::centred);
        x = right + 18.0f;
        g.setColour (juce::Colour (palette::ink));
    }

    // Fewer than two fields leaves only what is already drawn.
    if (parts.size() < 2)
        return;

    const auto position = parts[parts.size() - 2];
    const auto length = parts[parts.size() - 1];
    auto lengthShape = length;
    for (auto c : juce::String ("123456789"))
        lengthShape = lengthShape.replaceCharacter (c, '0');
    const float f = tabularTextWidth (regular, lengthShape);
    // The position is right-aligned at the width of the length's shape, so its right edge stays
    // put while it counts; a length with four digits and a colon gives 4 zero-widths plus the
    // colon's width.
    drawTabularText (g, position, regular, x + f, y, h);

    const auto tail = " / " + length;
    g.setFont (regular);
    // The length is drawn as ordinary text from that edge, with 4 px slack past its measured
    // width.
    drawText (g, tail, { x + f, y, regular.getStringWidthFloat (tail) + 4.0f, h }, juce::Justification::centredLeft);
}

//==============================================================================
juce::String formatGainDb (float gain)
{
    // NaN falls here too: no text should ever read "nan dB".
    if (! (gain > 0.0005f))
        return "off";

    // 20·log10 of the amplitude, floored at -100; gain 0.5 gives -6.02, shown "-6.0", and gain 1
    // gives "0.0".
    const double d = juce::jmax (-100.0, 20.0 * std::log10 ((double) gain));
    auto text = juce::String (d, 1);
    // A gain just under 1 (0.9999 gives -0.0009) rounds to "-0.0", shown as plain "0.0".
    if (text == "-0.0")
        text = "0.0";
    // Every hyphen is swapped for the UTF-8 character in the escape before " dB" is appended.
    return text.replace ("-", juce::String::fromUTF8 ("\xe2\x88\x92")) + " dB";
}

namespace
{
    bool isDecimalDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }
}

// Each ASCII digit counts as the width of "0"; the other characters are measured together as one
// string, so "12.3" gives 3 zero-widths plus the width of ".".
float tabularTextWidth (const juce::Font& font, const juce::String& text)
{
    const float w0 = font.getStringWidthFloat ("0");
    int digits = 0;
    juce::String rest;
    for (auto c : text)
    {
        if (isDecimalDigit (c))
            ++digits;
        else
            rest += juce::String::charToString (c);
    }
    return w0 * (float) digits + (rest.isEmpty() ? 0.0f : font.getStringWidthFloat (rest));
}

void drawTabularText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      float right, float y, float height)
{
    g.setFont (font);
    const float w0 = font.getStringWidthFloat ("0");

    // Drawn from the last character leftwards, so the text ends at right; each digit gets a slot
    // of the width of "0" and is centred in it.
    for (int i = text.length(); --i >= 0;)
    {
        const auto c = text[i];
        const auto s = juce::String::charToString (c);
        float w = w0;
        if (! isDecimalDigit (c))
        {
            juce::GlyphArrangement glyphs;
            // The very large width keeps the single glyph from wrapping; its bounding box gives
            // the slot width.
            glyphs.addJustifiedText (font, s, 0.0f, 0.0f, 1.0e10f, juce::Justification::left);
            w = glyphs.getBoundingBox (0, -1, true).getWidth();
        }
        right -= w;
        drawText (g, s, { right, y, w, height }, juce::Justification::centred);
    }
}
}
