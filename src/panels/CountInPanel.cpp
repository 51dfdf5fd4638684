/*
 * Shows a two-tab settings card for count-in and click. Tab 0 holds the count-in length, the three
 * mid-song start options with their bar diagrams, the loop restart choice and, only without a
 * tempo grid, the pre-roll choice; tab 1 holds where the click starts, its beats, its accent and a
 * help text, and the level slider shows on both. Every control stores its value straight into an
 * atomic field of the SongTransport and then calls changed(). refresh reads those fields back into
 * the controls, and showTab sets visibility and layout for the current tab.
 */
#include "panels/CountInPanel.h"

#include "panels/PracticePanelCommon.h"

namespace vn
{
using namespace practice;

namespace
{
// Opacity of the count-in controls while count-in is off, about 0.45.
constexpr float dimmedAlpha = 115.0f / 255.0f;
}

//==============================================================================
void drawMidSongDiagram (juce::Graphics& g, float x, float y, float w, float h, int index)
{
    // Width of each of the three bars: the diagram keeps 6 px on the left and 8 px on the right,
    // so with w = 206 each bar is 64 px wide and the bars end at x + 198.
    const float b = (w - 14.0f) / 3.0f;
    const float x0 = x + 6.0f, top = y + 4.0f, bottom = y + h - 12.0f, mid = (top + bottom) / 2.0f;

    g.setFont (font (8.0f, false));
    // Draws four bar lines; the fourth only closes the last bar, so it breaks before a label or
    // beat ticks are drawn.
    for (int i = 0; i <= 3; ++i)
    {
        g.setColour (juce::Colour (taupe));
        g.fillRect (x0 + (float) i * b, top, 1.2f, bottom - top);
        if (i == 3)
            break;
        // The bar numbers are fixed at 36, 37 and 38; the diagram stands for any mid-song start.
        drawTextWithGlyphs (g, juce::String (36 + i), { x0 + (float) i * b + 2.0f, bottom, 20.0f, 10.0f },
                            juce::Justification::centredLeft);
        g.setColour (juce::Colour (umber));
        for (int j = 1; j <= 3; ++j)
            g.fillRect (x0 + (float) i * b + (float) j * b / 4.0f, mid - 5.0f, 1.0f, 10.0f);
    }

    // The start point sits in the middle bar, 1.5 beats in, between its second and third beat
    // ticks; with b = 64 that is x0 + 88.
    const float m = x0 + b + 1.5f * b / 4.0f;
    juce::Path marker;
    marker.startNewSubPath (m, top - 2.0f);
    marker.lineTo (m, bottom + 2.0f);
    juce::Path dashed;
    const float dashes[] = { 2.0f, 2.0f };
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, marker, dashes, 2);
    g.setColour (juce::Colour (sand));
    g.fillPath (dashed);

    // Options 0 and 1 draw four count-in dots on the beats of bar `index`, the first in sand for
    // the 1; option 2 has no count-in and draws none.
    if (index == 0 || index == 1)
        for (int k = 0; k <= 3; ++k)
        {
            g.setColour (juce::Colour (k == 0 ? sand : value));
            g.fillEllipse (x0 + (float) index * b + (float) k * b / 4.0f + 1.0f, mid - 3.2f, 6.4f, 6.4f);
        }

    // Where playback goes on, drawn up to the diagram's end: option 0 from the start of the middle
    // bar, option 1 from the start of the last bar, option 2 from the start point itself.
    const float s = index == 0 ? x0 + b : index == 1 ? x0 + 2.0f * b : m;
    g.setColour (juce::Colour (teal));
    g.fillRoundedRectangle (s, mid - 2.0f, x0 + 3.0f * b - s, 4.0f, 2.0f);
}

//==============================================================================
CountInPanel::Option::Option (int i, const juce::String& t, const juce::String& s)
    : index (i), title (t), subtitle (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Acts on mouse-up; the panel sets onClick.
void CountInPanel::Option::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void CountInPanel::Option::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> box (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    if (selected)
    {
        g.setColour (juce::Colour (teal).withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (juce::Colour (teal));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
    }

    // Top of the 14 px radio circle, so that it sits centred in the row's height.
    const float c = h / 2.0f - 7.0f;
    g.setColour (juce::Colour (selected ? value : caption));
    g.drawEllipse (10.75f, c + 0.75f, 12.5f, 12.5f, 1.5f);
    if (selected)
    {
        g.setColour (juce::Colour (value));
        g.fillEllipse (14.0f, c + 4.0f, 6.0f, 6.0f);
    }

    text (g, title, { 32.0f, 4.0f, 160.0f, 18.0f }, value, font (12.5f, false));
    text (g, subtitle, { 32.0f, 21.0f, 160.0f, 16.0f }, caption, font (10.5f, false));
    // The diagram fills the rightmost 214 px, to the right of the 160 px text column that starts
    // at 32.
    drawMidSongDiagram (g, w - 214.0f, 2.0f, 206.0f, h - 4.0f, index);
}

//==============================================================================
CountInPanel::Switch::Switch() : juce::Button ("on")
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CountInPanel::Switch::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool on = getToggleState();
    auto colour = juce::Colour (on ? teal : slate);
    if (highlighted)
    {
        // Moves each channel about a tenth of the way towards white: 0 becomes 24 and 255 stays
        // 255. The alpha is kept.
        auto lift = [] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) / 1.1)); };
        colour = juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
    }

    const juce::Rectangle<float> track (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    g.setColour (colour);
    g.fillRoundedRectangle (track, (h - 2.0f) / 2.0f);
    if (! on)
    {
        g.setColour (juce::Colour (umber));
        g.drawRoundedRectangle (track, (h - 2.0f) / 2.0f, 1.0f);
    }

    const float d = h - 6.0f;
    g.setColour (juce::Colour (value));
    // The knob is a circle 6 px smaller than the height, 3 px from the left edge when off and 3 px
    // from the right edge when on.
    g.fillEllipse (on ? w - h + 3.0f : 3.0f, 3.0f, d, d);
}

//==============================================================================
CountInPanel::CountInPanel (SongTransport* t, int startTab)
    : loopSelector ({ "Straight on", "Count in", "Pause 2 s" }, false, nullptr),
      transport (t)
{
    // The level is stored in transport->clickLevel as a value from 0 to 1.
    levelSlider.setRange (0.0, 1.0);

    tabs.onChange = [this] (int i) { showTab (i); };
    addAndMakeVisible (tabs);

    addChildComponent (startsAtSelector);
    addChildComponent (beatsSelector);
    addChildComponent (accentSwitch);
    clickHelp.setFont (makeFont (11.0f, false));
    clickHelp.setColour (juce::Label::textColourId, juce::Colour (caption));
    clickHelp.setJustificationType (juce::Justification::topLeft);
    clickHelp.setBorderSize ({});
    addChildComponent (clickHelp);

    addAndMakeVisible (lengthSelector);
    addAndMakeVisible (levelSlider);
    addAndMakeVisible (loopSelector);
    addChildComponent (withoutTempoSelector);

    // The row order is the value stored in transport->midSong; refresh selects the Option whose
    // index equals it.
    const char* const rows[3][2] = { { "Back to the bar start", "count in, replay the bar" },
                                     { "On to the next 1", "count in, skip the rest" },
                                     { "No count-in", "just play on" } };
    for (int i = 0; i < 3; ++i)
    {
        auto* option = midSongOptions.add (new Option (i, rows[i][0], rows[i][1]));
        option->onClick = [this, i]
        {
            transport->midSong.store (i);
            refresh();
            changed();
        };
        addAndMakeVisible (option);
    }

    // Selector index 0 or 1 stands for 1 or 2 bars; refresh clamps the stored value to 1..2 before
    // it maps it back.
    lengthSelector.onChange = [this] (int i) { transport->countInBars.store (i + 1); changed(); };
    loopSelector.onChange = [this] (int i) { transport->loopRestart.store (i); changed(); };
    // Index 0, 1 or 2 stores a pre-roll of 0, 2 or 4 seconds.
    withoutTempoSelector.onChange = [this] (int i) { transport->preRoll.store (2.0f * (float) i); changed(); };
    // The level goes to the transport on every move, while changed() is called only once the drag
    // ends.
    levelSlider.onValueChange = [this] { transport->clickLevel.store ((float) levelSlider.getValue()); };
    levelSlider.onDragEnd = [this] { changed(); };
    // refresh follows because the help text depends on whether the click starts from the song
    // start.
    startsAtSelector.onChange = [this] (int i)
    {
        transport->clickFromSongStart.store (i == 1);
        refresh();
        changed();
    };
    beatsSelector.onChange = [this] (int i) { transport->clickOnlyOne.store (i == 1); changed(); };
    accentSwitch.onClick = [this] { transport->clickAccent.store (accentSwitch.getToggleState()); changed(); };

    // showTab also runs refresh and resized, so the controls show the transport's values from the
    // start.
    showTab (startTab);
}

CountInPanel::~CountInPanel() = default;

// There is a grid only when the transport has one and it has a tempo; otherwise the click help
// asks for one and the pre-roll choice appears.
bool CountInPanel::hasGrid() const
{
    const auto& grid = transport->getBeatGrid();
    return grid != nullptr && grid->hasTempo();
}

// Without a grid only the hint to set a tempo is shown; with one, the middle sentence depends on
// where the click starts.
juce::String CountInPanel::getClickHelpText (bool grid, bool fromSongStart)
{
    if (! grid)
        return utf8 ("No tempo yet \xe2\x80\x93 tap it or let Vantrelo detect it in TEMPO first. "
                     "Then the click follows the bars.");
    return utf8 ("The click follows the bars Vantrelo found \xe2\x80\x93 like the count-in. ")
         + (fromSongStart ? "It clicks from the start of the song, also through an intro."
                          : "It starts at bar 1, so a free intro stays without click (set bar 1 in TEMPO).")
         + " Sounds off somewhere? Fix the tempo in TEMPO.";
}

void CountInPanel::showTab (int tab)
{
    // Any other value is clamped, so 0 is the count-in tab and 1 the click tab.
    currentTab = juce::jlimit (0, 1, tab);
    tabs.setSelected (currentTab);

    const bool countIn = currentTab == 0;
    lengthSelector.setVisible (countIn);
    loopSelector.setVisible (countIn);
    for (auto* o : midSongOptions)
        o->setVisible (countIn);
    for (juce::Component* c : { (juce::Component*) &startsAtSelector, (juce::Component*) &beatsSelector,
                                (juce::Component*) &accentSwitch, (juce::Component*) &clickHelp })
        c->setVisible (! countIn);

    refresh();
    // Layout is redone because the level slider sits in a different place on each tab.
    resized();
    repaint();
}

void CountInPanel::refresh()
{
    const bool on = transport->countInOn.load();
    const bool grid = hasGrid();
    // Only the count-in controls are dimmed; the click tab's selectors keep full opacity.
    const float alpha = on ? 1.0f : dimmedAlpha;

    lengthSelector.setSelected (juce::jlimit (1, 2, transport->countInBars.load()) - 1);
    levelSlider.setValue (transport->clickLevel.load(), juce::dontSendNotification);

    const int mid = transport->midSong.load();
    for (auto* o : midSongOptions)
    {
        o->selected = o->index == mid;
        o->setAlpha (alpha);
        o->repaint();
    }

    loopSelector.setSelected (juce::jlimit (0, 2, transport->loopRestart.load()));
    const float preRoll = transport->preRoll.load();
    // The stored seconds are mapped back with thresholds 1 and 3, so 2.0 selects index 1 and a
    // value of 3 or more selects index 2.
    withoutTempoSelector.setSelected (preRoll >= 3.0f ? 2 : preRoll >= 1.0f ? 1 : 0);
    // The pre-roll choice appears only on the count-in tab and only without a tempo grid; paint
    // shows its caption on the same condition.
    withoutTempoSelector.setVisible (currentTab == 0 && ! grid);

    lengthSelector.setAlpha (alpha);
    withoutTempoSelector.setAlpha (alpha);
    // The level slider is dimmed only on the count-in tab while count-in is off.
    levelSlider.setAlpha (currentTab == 1 || on ? 1.0f : dimmedAlpha);

    startsAtSelector.setSelected (transport->clickFromSongStart.load() ? 1 : 0);
    beatsSelector.setSelected (transport->clickOnlyOne.load() ? 1 : 0);
    accentSwitch.setToggleState (transport->clickAccent.load(), juce::dontSendNotification);

    clickHelp.setText (getClickHelpText (grid, transport->clickFromSongStart.load()), juce::dontSendNotification);
}

//==============================================================================
void CountInPanel::resized()
{
    const int w = getWidth();
    tabs.setBounds (14, 7, tabs.getIdealWidth(), 24);
    lengthSelector.setBounds (80, 40, 120, 26);
    // On the count-in tab the level slider shares its row with the length selector, after the
    // CLICK caption.
    if (currentTab == 0)
        levelSlider.setBounds (262, 40, w - 278, 26);
    else
        levelSlider.setBounds (136, 40, w - 152, 26);

    startsAtSelector.setBounds (136, 82, w - 152, 26);
    beatsSelector.setBounds (136, 118, w - 152, 26);
    accentSwitch.setBounds (136, 157, 38, 20);
    clickHelp.setBounds (16, 196, w - 32, 60);

    // The three options stack 46 px apart from y = 102, so they end at 236, above the divider at
    // 244.
    for (int i = 0; i < midSongOptions.size(); ++i)
        midSongOptions[i]->setBounds (12, 102 + 46 * i, w - 24, 42);

    loopSelector.setBounds (136, 270, 250, 26);
    withoutTempoSelector.setBounds (136, 304, 250, 26);
}

void CountInPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    paintCard (g, w, h);

    const auto rowCaption = font (10.5f, true, 0.12f);
    // The click tab draws only its own captions and one divider, then returns.
    if (currentTab == 1)
    {
        text (g, "LEVEL", { 16.0f, 40.0f, 118.0f, 26.0f }, caption, rowCaption);
        text (g, "STARTS AT", { 16.0f, 82.0f, 118.0f, 26.0f }, caption, rowCaption);
        text (g, "BEATS", { 16.0f, 118.0f, 118.0f, 26.0f }, caption, rowCaption);
        text (g, "ACCENT ON THE 1", { 16.0f, 154.0f, 118.0f, 26.0f }, caption, rowCaption);
        g.setColour (juce::Colour (line));
        g.fillRect (16.0f, 188.0f, w - 32.0f, 1.0f);
        return;
    }

    text (g, "LENGTH", { 16.0f, 40.0f, 60.0f, 26.0f }, caption, rowCaption);
    text (g, "CLICK", { 214.0f, 40.0f, 46.0f, 26.0f }, caption, rowCaption);
    g.setColour (juce::Colour (line));
    g.fillRect (16.0f, 78.0f, w - 32.0f, 1.0f);
    g.fillRect (16.0f, 244.0f, w - 32.0f, 1.0f);
    const auto section = font (10.0f, true, 0.14f);
    text (g, "STARTING MID-SONG", { 16.0f, 82.0f, 300.0f, 16.0f }, caption, section);
    text (g, "LOOP", { 16.0f, 248.0f, 200.0f, 16.0f }, caption, section);
    text (g, "BETWEEN LOOPS", { 16.0f, 270.0f, 118.0f, 26.0f }, caption, rowCaption);
    // This caption follows the selector's visibility, which refresh sets.
    if (withoutTempoSelector.isVisible())
        text (g, "WITHOUT TEMPO", { 16.0f, 304.0f, 118.0f, 26.0f }, caption, rowCaption);
}
}
