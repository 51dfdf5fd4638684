/*
 * Lays out and paints the set page: the song strip across the top, and a row below it with the
 * four transport buttons at the left, the practise button, auto-next button and switch and the set
 * bar packed in from the right, and the current song's title and time drawn in the gap between.
 * setState is the single way in for new records. It forwards each record to the strip and the bar,
 * enables the controls and picks what to repaint by comparing the new record with the one shown.
 * paintOverChildren draws the count-in or get-ready cover on top of the strip after the children
 * have painted.
 */
#include "setlist/SetView.h"
#include "setlist/SetPageText.h"
#include "panels/SaveDialog.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
    // The transport row sits just below the strip, which spans y 8 to 82. The row's controls and
    // the title area all use these two values, so they line up.
    constexpr int rowY = 87, rowHeight = 28;
    // Height of the cover drawn over the cards during a count-in or get-ready, measured from the
    // strip's top.
    constexpr float coverHeight = 72.0f;
}

SetView::SetView()
    : prevButton (makePreviousIcon(), {}, false),
      playButton (makePlayIcon(), {}, false),
      stopButton (makeStopIcon(), {}, false),
      nextButton (makeNextIcon(), {}, false),
      autoNextButton ("AUTO-NEXT"),
      practiseButton (juce::String::fromUTF8 ("PRACTISE \xe2\x96\xb8"))
{
    addAndMakeVisible (strip);
    addAndMakeVisible (bar);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (playButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (nextButton);

    setStyle (autoNextButton, "chip", 0, 11.5f, true);
    autoNextButton.getProperties().set ("padLeft", 30);   // its text starts right of the switch
    addAndMakeVisible (autoNextButton);
    // The switch is laid over the left end of autoNextButton (see resized), which is why that
    // button's text is padded.
    addAndMakeVisible (autoNextSwitch);

    setStyle (practiseButton, "chip", 0, 11.5f, true);
    addAndMakeVisible (practiseButton);

    bar.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // An empty record disables the buttons that need songs and shows the play icon from the start.
    // The view has no size yet, so the title area is empty and nothing is repainted.
    setState (SetViewState());
}

SetView::~SetView() = default;

//==============================================================================
const SetEntry* SetView::getCurrentEntry() const noexcept
{
    // Checked against the set's size, because a record may hold an index the set no longer has.
    if (state.set == nullptr || state.current < 0 || state.current >= (int) state.set->songs.size())
        return nullptr;
    return &state.set->songs[(size_t) state.current];
}

juce::Rectangle<int> SetView::getTitleArea() const
{
    const int left = juce::jmax (nextButton.getRight(), 0);
    const int right = juce::jmin (getWidth(), bar.getX());
    // A view shorter than the row's bottom cuts the height to what remains: a view 100 high gives
    // 100 - 87 = 13, and a view ending above the row gives no area.
    const int h = getHeight() < rowY + rowHeight ? getHeight() - rowY : rowHeight;
    if (right - left <= 0 || h <= 0)
        return {};
    return { left, rowY, right - left, h };
}

juce::Rectangle<int> SetView::getRepaintArea (const SetViewState& s) const
{
    // Only these fields change the cover over the strip or which song the title names. Progress or
    // elapsed moving alone changes only the time text, so only the title line is repainted. The
    // strip and the bar decide their own repaints.
    const bool whole = s.current != state.current || s.set != state.set
                    || s.countInRunning != state.countInRunning || s.countInBeat != state.countInBeat
                    || s.getReady != state.getReady || s.getReadyText != state.getReadyText
                    || s.pickUpPlaying != state.pickUpPlaying;
    return whole ? getLocalBounds() : getTitleArea();
}

void SetView::setState (const SetViewState& s)
{
    // Found before state is replaced, because getRepaintArea compares against the record still
    // shown.
    const auto area = getRepaintArea (s);
    state = s;

    strip.setState (s);
    bar.setState (s);

    // The auto-next controls are left enabled even with no songs.
    const bool hasSongs = s.set != nullptr && ! s.set->songs.empty();
    for (auto* b : { (juce::Component*) &prevButton, (juce::Component*) &playButton, (juce::Component*) &stopButton,
                     (juce::Component*) &nextButton, (juce::Component*) &practiseButton })
        b->setEnabled (hasSongs);

    playButton.setIcon (s.playing ? makePauseIcon() : makePlayIcon());
    playButton.setToggleState (s.playing, juce::dontSendNotification);

    if (! area.isEmpty())
        repaint (area);
}

void SetView::setAutoNext (bool on)
{
    autoNextSwitch.setToggleState (on, juce::dontSendNotification);
    autoNextButton.setToggleState (on, juce::dontSendNotification);
}

//==============================================================================
void SetView::resized()
{
    const int w = getWidth();
    strip.setBounds (14, 8, w - 28, 74);

    // The buttons are 34 wide at a 40 px pitch from x 14, so nextButton ends at 14 + 3 * 40 + 34 =
    // 168, where the title area begins.
    IconButton* transport[] = { &prevButton, &playButton, &stopButton, &nextButton };
    for (int i = 0; i < 4; ++i)
        transport[i]->setBounds (14 + 40 * i, rowY, 34, rowHeight);

    // Packed from the right edge inward: practise 14 px from the edge, auto-next 8 px left of it
    // and the bar 12 px left of auto-next. Whatever lies between x 168 and the bar's left edge is
    // the title's room.
    practiseButton.setBounds (w - 118, rowY, 104, rowHeight);
    autoNextButton.setBounds (practiseButton.getX() - 132, rowY, 124, rowHeight);
    autoNextSwitch.setBounds (autoNextButton.getX() + 6, rowY, 34, rowHeight);
    // The bar widens (into the title's room) as far as its clock needs.
    const int barWidth = SetBar::getIdealWidth();
    bar.setBounds (autoNextButton.getX() - 12 - barWidth, rowY, barWidth, rowHeight);
}

//==============================================================================
juce::String SetView::getTitleText() const
{
    if (auto* e = getCurrentEntry())
        return setpage::songName (*e);
    return {};
}

juce::String SetView::getTimeText() const
{
    auto* e = getCurrentEntry();
    if (e == nullptr)
        return {};

    // Elapsed time is the song's total scaled by progress, so a 240 s song at progress 0.25 shows
    // 60 s of 240 s.
    const double total = setpage::playedSeconds (*e);
    const double played = total * setpage::unitFraction (state.progress);
    return formatDuration (played) + " / " + formatDuration (total);
}

void SetView::paint (juce::Graphics& g)
{
    if (getCurrentEntry() == nullptr)
        return;

    const float left = (float) nextButton.getRight() + 12.0f;
    const float available = (float) bar.getX() - left - 10.0f;

    const auto timeText = getTimeText();
    const auto timeFont = makeFont (12.5f, false);
    // The time text is right-aligned and given its measured width plus 4. It is capped at the room
    // available, so on a narrow view the time takes all of it and the title gets none.
    const float tw = juce::jmin (available, std::ceil (glyphTextWidth (timeFont, timeText)) + 4.0f);
    g.setFont (timeFont);
    g.setColour (juce::Colour (palette::taupe));
    drawTextWithGlyphs (g, timeText, { left + available - tw, (float) rowY, juce::jmax (tw, 0.0f), (float) rowHeight },
                        juce::Justification::centredLeft);

    g.setFont (makeFont (13.0f, true));
    g.setColour (juce::Colour (palette::ink));
    // The title takes what the time leaves, minus an 8 px gap.
    drawTextWithGlyphs (g, getTitleText(), { left, (float) rowY, juce::jmax (available - tw - 8.0f, 0.0f), (float) rowHeight },
                        juce::Justification::centredLeft);
}

//==============================================================================
SetView::CountInCells SetView::getCountInCells() const
{
    const auto r = strip.getBounds().toFloat();
    // Between 2 and 12 cells, whatever the record's beats per bar. The cells share the strip's
    // width less 40 but are never wider than 74 px, and the row is centred. For example, a strip
    // 600 wide with 4 beats gives 560 / 4 = 140, capped to 74, so x0 = left + 300 - 148.
    const int n = juce::jlimit (2, 12, state.beatsPerBar);
    const float c = juce::jmin ((r.getWidth() - 40.0f) / (float) n, 74.0f);
    return { n, r.getX() + r.getWidth() / 2.0f - (float) n * c / 2.0f, c };
}

juce::String SetView::getCoverText() const
{
    // Text only while the cover shows and no beat numbers do: during get-ready, or during a
    // count-in before its first beat. When both hold, the get-ready text wins.
    if (! (state.countInRunning || state.getReady) || (state.countInRunning && state.countInBeat > 0))
        return {};
    return state.getReady ? state.getReadyText : juce::String ("GET READY");
}

void SetView::paintOverChildren (juce::Graphics& g)
{
    if (! (state.countInRunning || state.getReady))
        return;

    const auto r = strip.getBounds().toFloat();
    // At alpha 0xf5 the cover is nearly opaque, so the cards barely show through.
    g.setColour (atAlpha (palette::dark, 0xf5));
    g.fillRoundedRectangle (r.getX(), r.getY(), r.getWidth(), coverHeight, 7.0f);

    if (state.countInRunning && state.countInBeat > 0)
    {
        const auto cells = getCountInCells();
        g.setFont (makeFont (40.0f, true));
        for (int i = 1; i <= cells.count; ++i)
        {
            juce::uint32 colour = palette::taupe;
            // Beats already sounded are teal and later ones taupe. The beat sounding is cream, or
            // the warmer colour while the pick-up plays.
            if (i == state.countInBeat)
                colour = state.pickUpPlaying ? 0xffe7c08a : palette::cream;
            else if (i < state.countInBeat)
                colour = palette::teal;
            g.setColour (juce::Colour (colour));
            drawTextWithGlyphs (g, juce::String (i), { cells.x0 + (float) (i - 1) * cells.width, r.getY(), cells.width, coverHeight },
                                juce::Justification::centred);
        }

        const auto caption = state.pickUpPlaying ? juce::String ("PICK-UP PLAYING") : state.thenBarText;
        if (caption.isNotEmpty())
        {
            g.setFont (setpage::kernedFont (10.5f, true, 0.08f));
            g.setColour (juce::Colour (palette::dust));
            drawTextWithGlyphs (g, caption, { r.getX() + 14.0f, r.getY() + 6.0f, juce::jmax (r.getWidth() - 28.0f, 0.0f), 60.0f },
                                juce::Justification::bottomRight);
        }
        // Returns so the get-ready text is never drawn over the beat numbers.
        return;
    }

    g.setFont (setpage::kernedFont (18.0f, true, 0.2f));
    g.setColour (juce::Colour (palette::cream));
    drawTextWithGlyphs (g, getCoverText(), { r.getX(), r.getY(), r.getWidth(), coverHeight }, juce::Justification::centred);
}
}
