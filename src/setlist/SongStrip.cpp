/*
 * Draws the set's songs as a horizontally scrolling row of cards, with a dashed card for adding
 * songs after the last one. It turns mouse input into the strip's requests: clicks on a card's
 * settings button, on its sound chip or on the add card, double-clicks to play, scrubbing on the
 * current card's progress line, and dragging cards into a new order. Every card's position comes
 * from its index and the scroll offset alone, so hit testing (getCardAt and the bounds getters)
 * and painting share one geometry and must be changed together. A drag runs from mouseDown through
 * mouseDrag to mouseUp, with a timer that scrolls near the edges. The strip never changes the set;
 * it only reports through its callbacks.
 */
#include "setlist/SongStrip.h"
#include "setlist/SetPageText.h"
#include "song/ChipTempo.h"
#include "panels/SaveDialog.h"
#include "ui/Icons.h"
#include "ui/Look.h"

#include <cmath>

namespace vn
{
namespace
{
    // Pixels the pointer must move from the press before a press on a card becomes a drag, so a
    // slightly shaky click still counts as a click.
    constexpr int dragThreshold = 6;
    constexpr float edgeZone = 40.0f;       // autoscroll zone at each end during a drag
    const juce::uint32 mutedInk = 0xff8b8172;

    // Shared by getSoundChipBounds and paintCard, so the chip's measured width is the width that
    // is drawn.
    juce::Font chipFont() { return setpage::kernedFont (8.5f, true, 0.08f); }
}

SongStrip::~SongStrip()
{
    // The autoscroll timer may still be running if the strip is destroyed in the middle of a drag.
    stopTimer();
}

//==============================================================================
int SongStrip::getSongCount() const noexcept
{
    return state.set != nullptr ? (int) state.set->songs.size() : 0;
}

int SongStrip::getCardX (int index) const
{
    // In double: a card's place in a set of a hundred thousand songs lies
    // past where a float counts single pixels. Far cards stay far, within
    // an int, and paint leaves them out.
    const double x = (double) index * cardPitch - (double) scroll;
    // Clamped so the cast to int cannot overflow.
    return (int) juce::jlimit (-2.0e9, 2.0e9, std::round (x));
}

bool SongStrip::isCardSeen (int x) const
{
    // A card that only partly overlaps the view still counts as seen.
    return x + cardWidth >= 0 && x <= getWidth();
}

juce::Rectangle<int> SongStrip::getCardBounds (int index) const
{
    return { getCardX (index), 0, cardWidth, cardHeight };
}

juce::Rectangle<int> SongStrip::getSettingsButtonBounds (int index) const
{
    // The gear's hit area. Its offset is fixed by hand and has to stay in line with where
    // paintCard draws the gear.
    return { getCardX (index) + 110, 2, 20, 18 };
}

juce::String SongStrip::getSoundChipText (const SetEntry& entry)
{
    return entry.sound.isEmpty() ? juce::String ("+ SOUND") : entry.sound.toUpperCase();
}

juce::Rectangle<int> SongStrip::getSoundChipBounds (int index) const
{
    // Out-of-range indices, the add card's included, get an empty rectangle, so contains() never
    // matches them.
    if (index < 0 || index >= getSongCount())
        return {};

    const auto r = getCardBounds (index);
    const auto text = getSoundChipText (state.set->songs[(size_t) index]);
    // Same width and lift as paintCard's layer 8. The text width plus 10 is kept within 36 to 62:
    // a 40 px text gives 50, a 70 px text is capped at 62, and a short one is raised to 36.
    const int c = juce::jlimit (36, 62, (int) std::ceil (glyphTextWidth (chipFont(), text)) + 10);
    const int lift = index == state.current ? 4 : 0;
    return { r.getRight() - c - 6, r.getBottom() - 19 - lift, c, 14 };
}

float SongStrip::getMaxScroll() const
{
    // The add card at index n is part of the scroll range: its right edge lies at n * cardPitch +
    // cardWidth. The result is 0 when everything fits.
    return (float) juce::jmax (0, getSongCount() * cardPitch + cardWidth - getWidth());
}

int SongStrip::getCardAt (juce::Point<int> p) const
{
    if (p.y < 0 || p.y >= cardHeight)
        return -1;

    // k is the slot whose pitch cell holds x. A point in the gap past cardWidth within a cell,
    // left of slot 0 or beyond the add card gives -1, and k equal to the song count means the add
    // card.
    const double x = (double) p.x + (double) scroll;
    const double k = std::floor (x / cardPitch);
    if (k < 0.0 || k > (double) getSongCount() || x - cardPitch * k > (double) cardWidth)
        return -1;
    return (int) k;
}

bool SongStrip::isOnProgressLine (int index, juce::Point<int> p) const
{
    const int cx = getCardX (index);
    // A 12 px tall zone from y 60 to 72 across most of the card, much taller than the 3 px bar
    // drawn, so the bar is easy to grab.
    return p.x >= cx + 4 && p.x < cx + 128 && p.y >= 60 && p.y < 72;
}

int SongStrip::getDropSlotAt (float x) const
{
    // The dragged card's left edge (pointer minus grabOffset) in content coordinates, divided by
    // the pitch and rounded to the nearest slot. It is clamped to the last song, so the add card's
    // slot is never a target, and it is 0 with no songs.
    const double slot = std::round (((double) x - grabOffset + (double) scroll) / cardPitch);
    return (int) juce::jlimit (0.0, (double) juce::jmax (getSongCount() - 1, 0), slot);
}

//==============================================================================
void SongStrip::setState (const SetViewState& s)
{
    // During a drag, records that keep the set and the current song cause no repaint, because the
    // drag repaints on every move and every timer tick.
    const bool changed = s.set != state.set || s.current != state.current || ! dragging;
    state = s;
    // A smaller set lowers the maximum scroll, so the offset is pulled back to leave no empty
    // space at the end.
    if (scroll > getMaxScroll())
        setScroll (getMaxScroll());
    if (changed)
        repaint();
}

void SongStrip::setScroll (float x)
{
    // Clamped to 0..max. Changes under 0.01 px are ignored, so repeated calls with the same target
    // do not repaint.
    const float target = x < 0.0f ? 0.0f : juce::jmin (x, getMaxScroll());
    if (std::abs (target - scroll) < 0.01f)
        return;
    scroll = target;
    repaint();
}

void SongStrip::scrollToSong (int index)
{
    const int cx = getCardX (index);
    // A card that is fully visible needs nothing. A card past the right edge scrolls just far
    // enough for its right edge to meet the view's: at width 600, a card at cx 550 adds 550 +
    // cardWidth - 600. A card past the left edge adds its negative cx, so its left edge lands at
    // 0.
    if (cx >= 0 && cx + cardWidth <= getWidth())
        return;
    setScroll (scroll + (float) (cx >= 0 ? cx + cardWidth - getWidth() : cx));
}

//==============================================================================
void SongStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int i = getCardAt (p);
    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }

    const int n = getSongCount();
    // A hand over the whole add card, but over a song card only on its active spots, and over the
    // progress line only on the current card.
    bool hand = i == n && i >= 0;
    if (i >= 0 && i < n)
        hand = getSettingsButtonBounds (i).contains (p) || getSoundChipBounds (i).contains (p)
            || (i == state.current && isOnProgressLine (i, p));
    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SongStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void SongStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Each press resets the drag state. pressedIndex is kept so that mouseUp can require the
    // release to fall on the same card.
    pressedIndex = getCardAt (p);
    dragging = false;
    dragFrom = -1;

    // A press on the current card's progress line seeks at once and starts scrubbing, and no drag
    // can start from it.
    if (pressedIndex >= 0 && pressedIndex == state.current && pressedIndex < getSongCount()
        && isOnProgressLine (pressedIndex, p))
    {
        scrubbing = true;
        seekAt ((float) p.x);
        return;
    }

    scrubbing = false;
    if (pressedIndex >= 0 && pressedIndex < getSongCount())
        grabOffset = (float) (p.x - getCardX (pressedIndex));
}

void SongStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (scrubbing)
    {
        seekAt ((float) e.x);
        return;
    }

    // A press on the add card, in a gap or outside the cards never starts a drag.
    if (pressedIndex < 0 || pressedIndex >= getSongCount())
        return;

    if (! dragging)
    {
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        dragging = true;
        dragFrom = pressedIndex;
        // Ticks about 30 times a second, so edge autoscroll continues while the pointer holds
        // still.
        startTimer (33);
    }

    dragX = (float) e.x;
    dropIndex = getDropSlotAt (dragX);
    repaint();
}

void SongStrip::mouseUp (const juce::MouseEvent& e)
{
    // Every release ends the autoscroll.
    stopTimer();

    if (scrubbing)
    {
        scrubbing = false;
        return;
    }

    if (dragging)
    {
        const int from = dragFrom, to = dropIndex;
        dragFrom = -1;
        dragging = false;
        repaint();
        // Dropping a card back on its own slot reports nothing. from and to are positions in the
        // set's order.
        if (from != to && onMoveSong)
            onMoveSong (from, to);
        return;
    }

    const auto p = e.getPosition();
    const int i = getCardAt (p);
    // A click counts only when released on the card it was pressed on; pressing on one card and
    // releasing on another does nothing.
    if (i < 0 || i != pressedIndex)
        return;

    const int n = getSongCount();
    // Elsewhere on a song card's body, a single click does nothing.
    if (i == n)
    {
        if (onAddSongs)
            onAddSongs();
    }
    else if (getSettingsButtonBounds (i).contains (p))
    {
        if (onOpenSong)
            onOpenSong (i, getCardBounds (i));
    }
    else if (getSoundChipBounds (i).contains (p))
    {
        if (onSoundMenu)
            onSoundMenu (i, getSoundChipBounds (i));
    }
}

void SongStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int i = getCardAt (p);
    // The add card and the settings button are left out, so a double-click on the gear does not
    // also play the song.
    if (i >= 0 && i < getSongCount() && ! getSettingsButtonBounds (i).contains (p) && onPlaySong)
        onPlaySong (i);
}

void SongStrip::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Whichever axis moved more wins, so both horizontal and vertical wheels scroll. Each unit of
    // delta moves 220 px, and the delta is subtracted from the offset.
    const float d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    setScroll (scroll - d * 220.0f);
}

void SongStrip::timerCallback()
{
    // The timer can still fire once after the drag has ended.
    if (! dragging)
    {
        stopTimer();
        return;
    }

    const float w = (float) getWidth();
    // Speed grows with how deep the pointer is in the edge zone: 10 px from the left edge scrolls
    // back (40 - 10) * 0.4 = 12 px per tick. setScroll stops it at either end.
    if (dragX < edgeZone)
        setScroll (scroll - (edgeZone - dragX) * 0.4f);
    else if (dragX > w - edgeZone)
        setScroll (scroll + (dragX - (w - edgeZone)) * 0.4f);

    // The content moved under a still pointer, so the drop slot is worked out again.
    dropIndex = getDropSlotAt (dragX);
    repaint();
}

void SongStrip::seekAt (float x)
{
    const int n = getSongCount();
    if (state.current < 0 || state.current >= n || ! onSeek)
        return;

    const float cx = (float) getCardX (state.current);
    // The fraction is measured from 8 px into the card across 116 px and clamped to 0..1. A
    // pointer at cx + 66 gives 58 / 116 = 0.5.
    onSeek (state.current, juce::jlimit (0.0, 1.0, (double) (x - (cx + 8.0f)) / 116.0));
}

//==============================================================================
juce::String SongStrip::getInfoText (const SetEntry& entry, const PathSet& analysing, bool* missing)
{
    const auto& s = entry.state;
    // Missing when there is no path or no file at it. The flag is written through the optional
    // pointer so paintCard can colour the line.
    const bool notFound = s.file.isEmpty() || ! s.getAudioFile().existsAsFile();
    if (missing != nullptr)
        *missing = notFound;

    if (notFound)
        return "FILE NOT FOUND";
    // A queued or running analysis is shown in place of any tempo.
    if (analysing.contains (s.file))
        return juce::String ("Finding the tempo") + juce::String::charToString ((juce::juce_wchar) 0x2026);

    const double tempo = s.getPlaybackTempo();
    // A tempo that is not positive or not finite shows "No tempo". Others are capped at 1e6 before
    // conversion.
    auto text = tempo > 0.0 && std::isfinite (tempo) ? juce::String (ChipTempo::wholeTempo (juce::jmin (tempo, 1.0e6))) + " BPM"
                                                    : juce::String ("No tempo");
    // The length is divided by the speed, so a song played at 0.5 shows twice its length. A speed
    // that is not positive counts as 1, which keeps the division finite.
    const double speed = s.speed > 0.0 ? s.speed : 1.0;
    text << juce::String::fromUTF8 (" \xc2\xb7 ") << formatDuration (setpage::shownSeconds (entry.length / speed));

    // The speed is shown as a whole percent only when it differs from 1 by more than a tiny
    // tolerance; 0.85 shows "85%".
    if (std::abs (s.speed - 1.0) > 0.000001)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << juce::roundToInt (s.speed * 100.0) << "%";
    if (std::abs (s.pitch) > 0.000001)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << formatKeyShift (s.pitch);
    return text;
}

juce::String SongStrip::getCountInText (const SetEntry& entry)
{
    const auto& s = entry.state;
    if (! s.countInOn)
        return "OFF";
    return juce::String (s.countInBars) + (s.countInBars == 1 ? " BAR" : " BARS");
}

//==============================================================================
void SongStrip::paint (juce::Graphics& g)
{
    // With no set, not even the add card is drawn.
    if (state.set == nullptr)
        return;

    const int n = getSongCount();
    const int width = getWidth();

    // Slots in set order; while dragging, the dragged song leaves its slot
    // and an empty placeholder marks where it would land. Only the slots
    // that can be seen are drawn: a set may hold a hundred thousand songs,
    // and a card drawn millions of pixels away passes the range of the
    // renderer's edge tables (at a window scale above 1 the sooner).
    const bool moving = dragging && dragFrom >= 0 && dragFrom < n;
    // Clamped into the song range, because dropIndex may be left over from an earlier, longer set.
    const int placeholder = moving ? juce::jlimit (0, n - 1, dropIndex) : -1;
    const auto songInSlot = [&] (int k)
    {
        if (! moving)
            return k;
        if (k == placeholder)
            return -1;
        // With five songs, song 1 dragged to slot 3: the slots show songs 0, 2, 3, the
        // placeholder, then 4.
        const int j = k < placeholder ? k : k - 1;      // index among the songs left in place
        return j < dragFrom ? j : j + 1;
    };

    // The first slot whose card could reach x 0 and the last whose left edge could come before the
    // view's right edge, both clamped to the songs; each is still checked with isCardSeen. With no
    // songs, lastSeen is -1 and the loop draws nothing.
    const int firstSeen = (int) juce::jlimit (0.0, (double) n, std::floor (((double) scroll - cardWidth) / cardPitch));
    const int lastSeen = (int) juce::jlimit (-1.0, (double) n - 1.0, std::ceil (((double) scroll + width) / cardPitch));
    for (int k = firstSeen; k <= lastSeen; ++k)
    {
        const int x = getCardX (k);
        if (! isCardSeen (x))
            continue;

        if (const int song = songInSlot (k); song < 0)
        {
            g.setColour (atAlpha (palette::sand, 0x99));
            g.drawRoundedRectangle ((float) x + 1.0f, 1.0f, 130.0f, 70.0f, 7.0f, 1.2f);
        }
        else
        {
            paintCard (g, song, { x, 0, cardWidth, cardHeight }, false);
        }
    }

    // The add card, dashed, when it can be seen.
    const int ax = getCardX (n);
    // The add card stays at slot n, where no drag shifts it.
    const bool addHovered = hoverIndex == n;
    if (isCardSeen (ax))
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle ((float) ax + 1.0f, 1.0f, 130.0f, 70.0f, 7.0f);
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.4f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (addHovered ? palette::taupe : palette::sand));
        g.fillPath (dashed);

        g.setColour (juce::Colour (addHovered ? palette::ink : mutedInk));
        g.setFont (makeFont (20.0f, false));
        // The plus ends well above the caption: Lato's tall line box would
        // otherwise put its foot on the caption's capitals.
        drawTextWithGlyphs (g, "+", { (float) ax, 0.0f, 132.0f, 44.0f }, juce::Justification::centredBottom);
        g.setFont (makeFont (11.0f, false));
        auto caption = juce::String ("Add songs");
        if (n == 0)
            caption += juce::String::charToString ((juce::juce_wchar) 0x2026);
        drawTextWithGlyphs (g, caption, { (float) ax, 40.0f, 132.0f, 16.0f }, juce::Justification::centred);
    }

    if (n == 0)
    {
        // With no songs the add card fills slot 0, so the hint starts 6 px into slot 1.
        const int x2 = juce::roundToInt ((float) cardPitch - scroll);
        g.setFont (makeFont (12.5f, false));
        g.setColour (juce::Colour (palette::taupe));
        drawTextWithGlyphs (g, "Build a set: click + or drop audio files here. Then drag the cards into order.",
                            { (float) x2 + 6.0f, 0.0f, (float) juce::jmax (width - x2 - 6, 0), 72.0f },
                            juce::Justification::centredLeft);
    }

    if (dragging && dragFrom >= 0 && dragFrom < n)
    {
        // The dragged card is drawn last, above every slot, at the pointer minus grabOffset. It
        // sits over a shadow and is raised 3 px. Passing lifted keeps the played veil and the NEXT
        // label off it.
        const int x = juce::roundToInt (dragX - grabOffset);
        g.setColour (atAlpha (palette::black, 0x40));
        g.fillRoundedRectangle ((float) x, 1.0f, 132.0f, 72.0f, 8.0f);
        paintCard (g, dragFrom, { x, -3, cardWidth, cardHeight }, true);
    }
}

void SongStrip::paintCard (juce::Graphics& g, int i, juce::Rectangle<int> bounds, bool lifted)
{
    using namespace palette;
    const auto& entry = state.set->songs[(size_t) i];
    const bool current = i == state.current;
    // Cards before the current one count as played and are faded to 0.55 throughout.
    const bool played = state.current >= 0 && i < state.current && ! lifted;
    const bool hovered = i == hoverIndex;
    const double t = played ? 0.55 : 1.0;

    const float x = (float) bounds.getX(), y = (float) bounds.getY();
    const float w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const auto primary = setpage::faded (juce::Colour (current ? cream : ink), t);
    const auto secondary = setpage::faded (current ? atAlpha (cream, 0xc7) : juce::Colour (taupe), t);
    const auto number = setpage::faded (juce::Colour (current ? cream : orange), t);

    // A card is drawn back to front, in the nine layers numbered below.
    // 1. Body, outline, and the veil over played cards.
    g.setColour (juce::Colour (current ? teal : cream));
    g.fillRoundedRectangle (x, y, w, h, 7.0f);
    g.setColour (juce::Colour (current ? teal : stone));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 7.0f, 1.0f);
    if (played)
    {
        g.setColour (atAlpha (card, 0x73));
        g.fillRoundedRectangle (x, y, w, h, 7.0f);
    }

    // 2. Number.
    g.setColour (number);
    g.setFont (makeFont (10.5f, true));
    drawTextWithGlyphs (g, juce::String (i + 1), { x + 8.0f, y + 4.0f, 30.0f, 13.0f }, juce::Justification::centredLeft);

    // 3. Settings button.
    const auto gearColour = hovered ? juce::Colour (current ? cream : ink) : setpage::faded (secondary, 0.7);
    drawIcon (g, makeGearIcon(), { x + w - 17.0f, y + 6.0f, 10.0f, 10.0f }, gearColour, 0.0f);

    // 4. NEXT on the card after the current one.
    if (state.current >= 0 && i == state.current + 1 && ! lifted)
    {
        g.setColour (juce::Colour (teal));
        g.setFont (setpage::kernedFont (8.5f, true, 0.1f));
        drawTextWithGlyphs (g, "NEXT", { x + w - 52.0f, y + 4.0f, 28.0f, 13.0f }, juce::Justification::centredRight);
    }

    // 5. Title.
    g.setColour (primary);
    g.setFont (makeFont (13.5f, true));
    drawTextWithGlyphs (g, setpage::songName (entry), { x + 8.0f, y + 16.0f, w - 16.0f, 18.0f }, juce::Justification::centredLeft);

    // 6. Info line.
    bool missing = false;
    const auto info = getInfoText (entry, state.analysing, &missing);
    g.setColour (missing ? juce::Colour (orange) : secondary);
    g.setFont (makeFont (11.0f, false));
    drawTextWithGlyphs (g, info, { x + 8.0f, y + 34.0f, w - 16.0f, 15.0f }, juce::Justification::centredLeft);

    // 7. Count-in line with its note sign.
    const float v = y + h - 13.0f - (current ? 9.0f : 5.0f);
    g.setColour (secondary);
    g.fillEllipse (x + 8.0f, v + 8.0f, 4.6f, 3.4f);
    g.fillRect (x + 11.6f, v + 2.0f, 1.0f, 8.0f);
    g.setFont (setpage::kernedFont (9.0f, true, 0.08f));
    drawTextWithGlyphs (g, getCountInText (entry), { x + 17.0f, v, 50.0f, 13.0f }, juce::Justification::centredLeft);

    // 8. Sound chip: outlined with a sound, dashed (hover only) without.
    const bool hasSound = entry.sound.isNotEmpty();
    if (hasSound || hovered)
    {
        const auto text = getSoundChipText (entry);
        const int c = juce::jlimit (36, 62, (int) std::ceil (glyphTextWidth (chipFont(), text)) + 10);
        // This rectangle has to match getSoundChipBounds, including the 4 px lift on the current
        // card, or clicks miss the chip that is drawn.
        const juce::Rectangle<float> chip (x + w - (float) c - 6.0f, y + h - 19.0f - (current ? 4.0f : 0.0f), (float) c, 14.0f);

        // Orange only when a named sound is listed as missing. Without a sound the chip is
        // hover-only and always faded to 0.55, played or not.
        auto colour = juce::Colour (state.missingSounds.contains (entry.sound) && hasSound ? orange : (current ? cream : teal));
        colour = setpage::faded (colour, hasSound ? t : 0.55);
        g.setColour (colour);

        juce::Path outline;
        outline.addRoundedRectangle (chip.getX() + 0.5f, chip.getY() + 0.5f, juce::jmax (chip.getWidth() - 1.0f, 0.0f),
                                     juce::jmax (chip.getHeight() - 1.0f, 0.0f), 3.0f);
        if (hasSound)
        {
            g.strokePath (outline, juce::PathStrokeType (1.0f));
        }
        else
        {
            juce::Path dashed;
            const float dashes[] = { 2.0f, 2.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.fillPath (dashed);
        }

        g.setFont (chipFont());
        drawTextWithGlyphs (g, text, { chip.getX() + 4.0f, chip.getY(), juce::jmax (chip.getWidth() - 8.0f, 0.0f), chip.getHeight() },
                            juce::Justification::centred);
    }

    // 9. Progress of the current song.
    if (current)
    {
        g.setColour (atAlpha (cream, 0x40));
        g.fillRoundedRectangle (x + 8.0f, y + h - 6.0f, w - 16.0f, 3.0f, 1.5f);
        g.setColour (juce::Colour (0xffe7c08a));
        // The filled width is the progress fraction of the inner width, never below zero.
        g.fillRoundedRectangle (x + 8.0f, y + h - 6.0f,
                                juce::jmax ((float) setpage::unitFraction (state.progress) * (w - 16.0f), 0.0f), 3.0f, 1.5f);
    }
}
}
