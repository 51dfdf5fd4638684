// Draws every widget in each of its states into PNG sheets under
// <build>/tests/ui/widgets/, with JUCE's software renderer and no display,
// for checking by eye. What a broken drawing would change is checked on the
// pixels without a stored image: no glyph drawn on a sheet is the typeface's
// missing-glyph box, each styled button shows its palette colour and its
// text, tooltips and icons draw inside their bounds, and states that should
// look different do. Also checks that every fixed text the widgets draw has
// a real glyph in the embedded typefaces (or is one of the path glyphs).

#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/SlotCard.h"
#include "ui/Style.h"
#include "ui/Widgets.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Every sheet and rendered cell is drawn at twice its logical size. A 96x26 button becomes a
// 192x52 image, and its centre is pixel (96, 26).
constexpr float scale = 2.0f;

/** A sheet of captioned cells, one row per call to row(), saved as a PNG. */
class Sheet
{
public:
    using Draw = std::function<void (juce::Graphics&)>;

    // Starts a new row; every later cell() goes into it until the next call.
    void row (const juce::String& title) { rows.push_back ({ title, {} }); }

    // Adds to the last row, creating an untitled one if none exists yet. The draw function is only
    // stored here and runs later, in save().
    void cell (const juce::String& caption, int w, int h, juce::uint32 background, Draw draw)
    {
        if (rows.empty())
            row ({});
        rows.back().cells.push_back ({ caption, w, h, background, std::move (draw) });
    }

    // Holds the written PNG and the missing-glyph boxes noted while drawing it.
    struct Saved { juce::File file; juce::StringArray boxGlyphs; };

    /** Draws the sheet, noting any missing-glyph box drawn on it, and writes it. */
    Saved save (const juce::String& name) const
    {
        // The first pass only measures. Each cell takes the wider of its own width and its
        // caption's width, plus a margin. Each row adds its title, a caption line, its tallest
        // cell and a margin. For example, two 96-wide cells with short captions give x = 12 + 108
        // + 108 = 228, and the row adds 20 + 14 + 26 + 12 = 72 to the height.
        int width = 0, height = margin;
        for (auto& r : rows)
        {
            // x starts at the left margin, so the final x of the widest row also covers the right
            // margin.
            int x = margin, tallest = 0;
            for (auto& c : r.cells)
            {
                x += juce::jmax (c.w, captionWidth (c.caption)) + margin;
                tallest = juce::jmax (tallest, c.h);
            }
            width = juce::jmax (width, x);
            height += titleHeight + captionHeight + tallest + margin;
        }

        // The image is sized in pixels at the sheet's scale and starts cleared. All drawing below
        // uses logical units through the scale transform.
        juce::Image image (juce::Image::ARGB, (int) ((float) width * scale), (int) ((float) height * scale), true);
        // Drawing goes through the watcher rather than straight onto the image, so that its boxes
        // list can be returned with the file.
        vn::test::BoxGlyphWatcher watcher (image);
        {
            // The Graphics lives in an inner scope, so it is gone before the image is handed to
            // writeTestPng.
            juce::Graphics g (watcher);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (juce::Colour (0xff1b1916));

            // This second pass repeats the measuring arithmetic exactly. If the two passes drift
            // apart, cells land outside the image or leave unused space.
            int y = margin;
            for (auto& r : rows)
            {
                g.setColour (juce::Colours::white);
                g.setFont (vn::makeFont (13.0f, true));
                g.drawText (r.title, margin, y, width - 2 * margin, titleHeight, juce::Justification::centredLeft);
                y += titleHeight;

                int x = margin, tallest = 0;
                for (auto& c : r.cells)
                {
                    g.setColour (juce::Colour (0xffa0a0a0));
                    g.setFont (vn::makeFont (10.0f, false));
                    // The caption gets the same width the first pass reserved for the cell, so a
                    // caption wider than its cell is not cut short.
                    g.drawText (c.caption, x, y, juce::jmax (c.w, captionWidth (c.caption)), captionHeight,
                                juce::Justification::centredLeft);

                    // The saved state restores origin and clip at the end of each iteration.
                    // Without it, the next caption would be drawn relative to the previous cell
                    // and inside its clip.
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (x, y + captionHeight);
                    // Clipping to the cell means a widget that paints beyond its bounds is cut off
                    // on the sheet. The separate pixel checks see overflow only as far as render's
                    // image extends.
                    g.reduceClipRegion (0, 0, c.w, c.h);
                    g.fillAll (juce::Colour (c.background));
                    // The stored draw function runs only here, at save time. Everything it
                    // captured by reference must still exist when save is called.
                    c.draw (g);

                    x += juce::jmax (c.w, captionWidth (c.caption)) + margin;
                    tallest = juce::jmax (tallest, c.h);
                }
                y += captionHeight + tallest + margin;
            }
        }

        // Only the boxes seen while drawing this sheet are returned; expectSaved turns any of them
        // into a failure.
        return { vn::test::writeTestPng (image, "widgets", name), watcher.boxes };
    }

    /** One cell drawn alone at the sheet's scale, for checking its pixels. */
    static juce::Image render (int w, int h, juce::uint32 background, const Draw& draw)
    {
        // The image is the same scale and background as on the sheet, but with no caption, clip or
        // glyph watcher. Pixel checks therefore see only the cell, at pixel coordinates twice the
        // logical ones.
        juce::Image image (juce::Image::ARGB, (int) ((float) w * scale), (int) ((float) h * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colour (background));
        draw (g);
        return image;
    }

private:
    // This is the caption's width in the 10 px regular font, rounded up, plus 4. Both layout
    // passes use it, so it must give the same answer each time.
    static int captionWidth (const juce::String& text)
    {
        return (int) std::ceil (vn::makeFont (10.0f, false).getStringWidthFloat (text)) + 4;
    }

    struct Cell { juce::String caption; int w, h; juce::uint32 background; Draw draw; };
    // A row's cells are laid out left to right; rows are stacked top to bottom in the order row()
    // was called.
    struct Row { juce::String title; std::vector<Cell> cells; };
    std::vector<Row> rows;

    // These are logical units; they are multiplied by the scale in the image.
    static constexpr int margin = 12, titleHeight = 20, captionHeight = 14;
};

/** Paints a component and its children as JUCE would, without a window. */
Sheet::Draw snapshot (juce::Component& c)
{
    // The component is captured by reference, so it must outlive every save or render that runs
    // this function.
    return [&c] (juce::Graphics& g) { c.paintEntireComponent (g, false); };
}

// highlighted means hovered and down means pressed. The disabled entry keeps both false so that
// only the enabled flag differs from normal.
struct States { const char* name; bool highlighted, down, enabled; };
const States buttonStates[] = {
    { "normal", false, false, true }, { "hover", true, false, true },
    { "down", false, true, true },    { "disabled", false, false, false },
};

class WidgetGallery : public ::testing::Test
{
protected:
    // Making the fixture's Look the default means components built without an explicit look and
    // feel, such as the editor, combo box, slider and knobs, paint with it. TearDown clears it
    // before the member it points to is destroyed.
    void SetUp() override    { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // The PNG must exist and no missing-glyph box may have been drawn anywhere on the sheet.
    static void expectSaved (const Sheet::Saved& saved)
    {
        EXPECT_TRUE (saved.file.existsAsFile()) << saved.file.getFullPathName();
        EXPECT_TRUE (saved.boxGlyphs.isEmpty()) << "missing-glyph boxes drawn: " << saved.boxGlyphs.joinIntoString (", ");
    }

    /** Each named image differs from every other one. */
    static void expectAllDifferent (const std::vector<std::pair<juce::String, juce::Image>>& images)
    {
        // Every pair is compared once, so four images give six checks. Each failure names the two
        // look-alike images.
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                EXPECT_GT (countDifferences (images[i].second, images[j].second), 0)
                    << images[i].first << " looks the same as " << images[j].first;
    }

    // Images of different bounds count as one difference, so they always pass as different.
    // Otherwise the result is the number of pixels whose colour distance is over 8, which ignores
    // antialiasing noise.
    static int countDifferences (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return 1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += vn::test::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 8 ? 1 : 0;
        return n;
    }

    // This Look both draws the cells directly and serves as the default look and feel during each
    // test.
    vn::Look look;
};
}

TEST_F (WidgetGallery, StandardControls)
{
    using namespace vn::palette;
    Sheet sheet;

    // What each style shows when not hovered, pressed or disabled, from the
    // palette: the fill (0 for none, the cell's background shows) and the
    // text colour, off and on.
    struct Style
    {
        // style is the name passed to vn::setStyle. accent, size and bold go with it, and
        // background is the colour of the cell behind the button.
        const char* style; juce::uint32 accent; float size; bool bold; juce::uint32 background;
        // These are the expected resting colours. A fill of 0 is fully transparent, so the
        // background shows through.
        juce::uint32 fillOff, fillOn, textOff, textOn;
    };
    // The pick style's fill has alpha 0x33 over black, so it is see-through. That matters for the
    // pressed-state check below.
    const Style styles[] = {
        { "",         0,      12.0f, true,  window, slate,      teal,       cream, cream },
        { "accent",   orange, 12.0f, true,  card,   orange,     orange,     cream, cream },
        { "outline",  0,      11.5f, false, cream,  0,          0,          taupe, amber },
        { "pick",     0,      12.0f, true,  window, 0x33000000, 0x33000000, cream, cream },
        { "seg",      0,      12.0f, true,  window, 0,          teal,       cream, cream },
        { "segLight", 0,      12.0f, true,  card,   0,          amber,      ink,   cream },
        { "chip",     0,      12.0f, true,  window, slate,      teal,       cream, cream },
    };

    // Buttons live in unique_ptrs, so growing the vector never moves a button that an earlier draw
    // function holds by reference.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    for (auto& s : styles)
    {
        for (bool on : { false, true })
        {
            const auto name = juce::String ("text button \"") + s.style + "\"" + (on ? " on" : " off");
            sheet.row (name);
            const auto background = juce::Colour (s.background);
            // Overlaying a transparent 0 fill leaves the background unchanged. This is the colour
            // a resting button's centre should show.
            const auto normalFill = background.overlaidWith (juce::Colour (on ? s.fillOn : s.fillOff));
            const auto text = juce::Colour (on ? s.textOn : s.textOff);

            for (auto& st : buttonStates)
            {
                // The non-ASCII text goes through fromUTF8, so its bytes become one character. The
                // glyph test at the end checks that this character has a glyph or is a path glyph.
                auto& b = *buttons.emplace_back (std::make_unique<juce::TextButton> (on ? "Loop on" : "Preset \xe2\x96\xbe"));
                b.setButtonText (juce::String::fromUTF8 (on ? "LOOP" : "Preset \xe2\x96\xbe"));
                vn::setStyle (b, s.style, s.accent, s.size, s.bold);
                b.setToggleState (on, juce::dontSendNotification);
                b.setEnabled (st.enabled);
                b.setSize (96, 26);
                // Hover and pressed come from the state entry, while enabled and toggle state are
                // read from the button itself. That is why both are set on b before drawing.
                const Sheet::Draw drawBackground = [this, &b, st] (juce::Graphics& g) { look.drawButtonBackground (g, b, {}, st.highlighted, st.down); };
                const Sheet::Draw drawButton = [this, &b, st, drawBackground] (juce::Graphics& g) {
                    drawBackground (g);
                    look.drawButtonText (g, b, st.highlighted, st.down);
                };
                // The sheet cell draws background and text together; the fill check below uses the
                // background alone.
                sheet.cell (st.name, 96, 26, s.background, drawButton);

                // The fill at the centre of the button, drawn without its text.
                SCOPED_TRACE (name + " " + st.name);
                // Pixel (96, 26) is the centre of the 96x26 button at scale 2. Rendering without
                // text keeps a glyph from landing on the sampled pixel.
                const auto fill = Sheet::render (96, 26, s.background, drawBackground).getPixelAt (96, 26);
                const bool hasFill = (on ? s.fillOn : s.fillOff) != 0;
                // A disabled button with a fill must sit closer to the background than its resting
                // fill does. One without a fill must stay within 2 of the background.
                if (! st.enabled)
                {
                    if (hasFill)
                        EXPECT_LT (vn::test::colourDistance (fill, background), vn::test::colourDistance (normalFill, background)) << "disabled fades towards the background";
                    else
                        EXPECT_LE (vn::test::colourDistance (fill, background), 2);
                }
                else if (st.down || st.highlighted)
                {
                    // Pressed is darker, hover lighter; a button without a fill
                    // gets a tint of ink, never lighter than what is behind it.
                    const auto reference = hasFill ? normalFill : background;
                    // A positive change means brighter. The reference is the resting fill, or the
                    // background when there is none.
                    const float change = fill.getPerceivedBrightness() - reference.getPerceivedBrightness();
                    // (A see-through black fill cannot get darker.)
                    const bool opaque = juce::Colour (on ? s.fillOn : s.fillOff).isOpaque();
                    // There are three outcomes. A button with no fill, or a pressed see-through
                    // fill, must not get brighter by more than 0.004. A pressed opaque fill must
                    // darken by more than 0.02. A hovered fill, even a see-through one, must
                    // brighten by more than 0.01.
                    if (! hasFill || (st.down && ! opaque))
                        EXPECT_LE (change, 0.004f);
                    else if (st.down)
                        EXPECT_LT (change, -0.02f);
                    else
                        EXPECT_GT (change, 0.01f);
                }
                else
                {
                    // At rest, the centre must match the palette fill over the background within a
                    // distance of 2.
                    EXPECT_LE (vn::test::colourDistance (fill, normalFill), 2) << fill.toDisplayString (true) << " for " << normalFill.toDisplayString (true);
                }

                // The text shows in its colour (half strength when disabled)
                // somewhere inside the button.
                const auto shown = Sheet::render (96, 26, s.background, drawButton);
                // A disabled button's expected text colour is the text at half alpha over the fill
                // sampled above, not over the palette colour.
                const auto textColour = st.enabled ? text : fill.overlaidWith (text.withMultipliedAlpha (0.5f));
                // The pixel rectangle 12,8,168,36 is logical 6,4 to 90,22, inside the button. The
                // closest colour found there must be within 14 of the expected text colour.
                EXPECT_LE (vn::test::closestPixel (shown, { 12, 8, 168, 36 }, textColour), 14) << "no text in " << textColour.toDisplayString (true);
            }
        }
    }

    // These two cells only go on the sheet for checking by eye; no pixel checks are made on them.
    sheet.row ("text button: long text squeezed then shortened, padLeft 30");
    auto& longButton = *buttons.emplace_back (std::make_unique<juce::TextButton> ("Choose another plugin for this slot"));
    longButton.setSize (120, 26);
    sheet.cell ("long", 120, 26, window, [this, &longButton] (juce::Graphics& g) {
        look.drawButtonBackground (g, longButton, {}, false, false);
        look.drawButtonText (g, longButton, false, false);
    });
    auto& padded = *buttons.emplace_back (std::make_unique<juce::TextButton> ("Padded"));
    // The value is stored as a component property named padLeft, which the Look reads when drawing
    // the text.
    padded.getProperties().set ("padLeft", 30);
    padded.setSize (120, 26);
    sheet.cell ("padLeft 30", 120, 26, window, [this, &padded] (juce::Graphics& g) {
        look.drawButtonBackground (g, padded, {}, false, false);
        look.drawButtonText (g, padded, false, false);
    });

    sheet.row ("toggle buttons");
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    // Images are grouped by state name, so each state compares its off image against its on image.
    std::map<juce::String, std::vector<std::pair<juce::String, juce::Image>>> toggleImages;   // on and off by state
    for (bool on : { false, true })
    {
        for (auto& st : buttonStates)
        {
            // The pressed state is skipped because drawToggleButton is always called with down set
            // to false.
            if (st.down)
                continue;
            auto& t = *toggles.emplace_back (std::make_unique<juce::ToggleButton> ("Count in before play"));
            t.setToggleState (on, juce::dontSendNotification);
            t.setEnabled (st.enabled);
            t.setSize (170, 22);
            const Sheet::Draw draw = [this, &t, st] (juce::Graphics& g) { look.drawToggleButton (g, t, st.highlighted, false); };
            sheet.cell (juce::String (on ? "on " : "off ") + st.name, 170, 22, card, draw);
            toggleImages[st.name].push_back ({ juce::String (on ? "on " : "off ") + st.name, Sheet::render (170, 22, card, draw) });
        }
    }
    // For each of normal, hover and disabled, the off and on toggles must look different.
    for (auto& [state, images] : toggleImages)
        expectAllDifferent (images);
    auto& tall = *toggles.emplace_back (std::make_unique<juce::ToggleButton> ("Tall (40 px): box at y 3"));
    tall.setToggleState (true, juce::dontSendNotification);
    tall.setSize (180, 40);
    sheet.cell ("40 px high", 180, 40, card, [this, &tall] (juce::Graphics& g) { look.drawToggleButton (g, tall, false, false); });

    sheet.row ("text editor, combo box, slider");
    // The remaining controls are locals drawn by reference through snapshot. They stay alive until
    // the save at the end of the test.
    juce::TextEditor editor;
    editor.setText ("My practice set");
    editor.setSize (160, 26);
    sheet.cell ("editor", 160, 26, card, snapshot (editor));

    juce::ComboBox combo;
    combo.addItem ("ALSA: Scarlett 2i2", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    combo.setSize (180, 26);
    sheet.cell ("combo", 180, 26, card, snapshot (combo));

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.65, juce::dontSendNotification);
    slider.setSize (160, 24);
    sheet.cell ("slider 65 %", 160, 24, card, snapshot (slider));

    // This slider keeps the Slider's default range and value, which makes it the unfilled
    // counterpart to the 65 % one.
    juce::Slider zero (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    zero.setSize (160, 24);
    sheet.cell ("slider at 0", 160, 24, card, snapshot (zero));
    // The two sliders must differ in at least one pixel, so the value is actually drawn.
    expectAllDifferent ({ { "slider 65 %", Sheet::render (160, 24, card, snapshot (slider)) },
                          { "slider at 0", Sheet::render (160, 24, card, snapshot (zero)) } });

    sheet.row ("popup menu background");
    sheet.cell ("popup", 160, 60, window, [this] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 160, 60); });

    expectSaved (sheet.save ("standard-controls"));
}

TEST_F (WidgetGallery, TooltipsIconsAndCards)
{
    using namespace vn::palette;
    Sheet sheet;

    // The tips cover keys in brackets, a middle dot, several bracket pairs, no keys at all, and an
    // unmatched bracket.
    const char* tips[] = {
        "Play / pause [Space]",
        "Loop on / off [L] \xc2\xb7 drag in the waveform to set it",
        "Tuner [T] \xc2\xb7 playback pauses, you hear your instrument clean",
        "jump [Left] [Right]",
        "A plain tip without keys",
        "Half open [bracket stays",
    };
    // Each tip: its own dark background at the left edge, and its text area
    // (from 10 pixels in) not blank.
    auto addTip = [&] (const juce::String& caption, const juce::String& text, bool ownBackground)
    {
        SCOPED_TRACE (text);
        // The 2000x2000 area leaves room for any size; only the width and height of the result are
        // used.
        const auto bounds = look.getTooltipBounds (text, {}, { 0, 0, 2000, 2000 });
        const Sheet::Draw draw = [this, text, bounds] (juce::Graphics& g) { look.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight()); };
        sheet.cell (caption, bounds.getWidth(), bounds.getHeight(), window, draw);

        const auto image = Sheet::render (bounds.getWidth(), bounds.getHeight(), window, draw);
        // The pixel is 4 logical px in from the left at mid-height, taken as the tip's background
        // colour.
        const auto edge = image.getPixelAt ((int) (4 * scale), image.getHeight() / 2);
        if (ownBackground)
            EXPECT_LE (vn::test::colourDistance (edge, juce::Colour (window).overlaidWith (vn::atAlpha (dark, 0xf7))), 2);
        // The text area leaves 10 logical px at each end, so the rounded edges are not counted.
        const juce::Rectangle<int> textArea ((int) (10 * scale), 0, image.getWidth() - (int) (20 * scale), image.getHeight());
        // At least half as many pixels as the area is wide must differ from the edge colour. A tip
        // with no text drawn fails this.
        EXPECT_GT (vn::test::countPixelsUnlike (image, textArea, edge), textArea.getWidth() / 2) << "no text drawn";
    };
    for (auto* tip : tips)
    {
        sheet.row ({});
        const auto text = juce::String::fromUTF8 (tip);
        // Only the caption is cut to 30 characters; the full text is drawn.
        addTip (text.substring (0, 30), text, true);
    }
    sheet.row ("tooltip with a line feed (framework's own)");
    // A tip containing a line feed skips the background check by passing false.
    addTip ("multi-line", "First line of a long tip\nsecond line", false);

    // The icon is stroked when the flag is set and filled otherwise; the drawing call passes 1.6
    // or 0 as the stroke width.
    struct Icon { const char* name; juce::Path path; bool stroked; };
    const Icon icons[] = {
        { "gear", vn::makeGearIcon(), false },            { "return", vn::makeReturnArrowIcon(), true },
        { "metronome", vn::makeMetronomeIcon(), true },   { "circle arrow", vn::makeCircleArrowIcon(), true },
        { "bubble", vn::makeSpeechBubbleIcon(), false },  { "fork", vn::makeTuningForkIcon(), true },
        { "down tri", vn::makeDownTriangleIcon(), false }, { "right arrow", vn::makeRightArrowIcon(), true },
        { "cross", vn::makeCrossIcon(), true },           { "skip", vn::makeSkipToStartIcon(), false },
        { "stop", vn::makeStopIcon(), false },            { "pause", vn::makePauseIcon(), false },
        { "play", vn::makePlayIcon(), false },
    };
    sheet.row ("icons at 24 px (stroke 1.6 where stroked)");
    for (auto& icon : icons)
    {
        // The icon is captured by reference into the icons array, which outlives the sheet's save.
        const Sheet::Draw draw = [&icon] (juce::Graphics& g) {
            vn::drawIcon (g, icon.path, { 8.0f, 8.0f, 24.0f, 24.0f }, juce::Colour (cream), icon.stroked ? 1.6f : 0.0f);
        };
        sheet.cell (icon.name, 40, 40, window, draw);

        // Drawn, and inside its box (give or take half the stroke).
        SCOPED_TRACE (icon.name);
        const auto image = Sheet::render (40, 40, window, draw);
        // The 24 px icon box at (8, 8) is grown by 2 for half the stroke, then scaled, giving
        // pixel rectangle 12,12,56,56.
        const auto box = juce::Rectangle<int> (8, 8, 24, 24).expanded (2) * (int) scale;
        // More than 40 pixels inside the box must differ from the window colour, so an empty path
        // fails.
        EXPECT_GT (vn::test::countPixelsUnlike (image, box, juce::Colour (window)), 40);
        // Equal counts mean every non-background pixel is inside the box.
        EXPECT_EQ (vn::test::countPixelsUnlike (image, image.getBounds(), juce::Colour (window)),
                   vn::test::countPixelsUnlike (image, box, juce::Colour (window))) << "drawn outside its box";
        // Some pixel in the box must be within 2 of cream, the colour the icon is drawn in.
        EXPECT_LE (vn::test::closestPixel (image, box, juce::Colour (cream)), 2);
    }
    // A non-square rectangle shows how the play icon fits a 20x10 box. It is only on the sheet,
    // with no pixel check.
    sheet.cell ("play 20x10", 40, 40, window, [] (juce::Graphics& g) {
        vn::drawIcon (g, vn::makePlayIcon(), { 10.0f, 15.0f, 20.0f, 10.0f }, juce::Colour (cream), 0.0f);
    });

    sheet.row ("panel cards");
    // header is the colour the card's top strip is expected to show.
    struct CardCase { const char* title; int w, h; juce::uint32 header; };
    const CardCase cards[] = {
        { "PLAYBACK", 220, 120, teal }, { "INPUT", 160, 120, orange }, { "MIX", 120, 28, umber },
        { "A TITLE FAR TOO LONG FOR ITS CARD", 120, 90, slate }, { "N", 16, 60, teal },
    };
    for (auto& c : cards)
    {
        const Sheet::Draw draw = [c] (juce::Graphics& g) {
            // The card is offset by (4, 2) inside a cell 8 px larger than the card, so its edges
            // are clear of the cell's border.
            juce::Rectangle<float> r (4.0f, 2.0f, (float) c.w, (float) c.h);
            vn::drawPanelCard (g, r, juce::Colour (c.header), c.title);
        };
        sheet.cell (juce::String (c.w) + "x" + juce::String (c.h), c.w + 8, c.h + 8, window, draw);

        // The header in its colour at the card's top, and a title on it.
        SCOPED_TRACE (c.title);
        const auto image = Sheet::render (c.w + 8, c.h + 8, window, draw);
        // The header check covers the card's top 32 logical px, or the whole card if it is
        // shorter. For the 120x28 MIX card this is pixel rectangle 8,4,240,56.
        const auto header = juce::Rectangle<int> (4, 2, c.w, juce::jmin (c.h, 32)) * (int) scale;
        EXPECT_LE (vn::test::closestPixel (image, header, juce::Colour (c.header)), 2);
        // Only cards wider than 20 px are checked for a title; the 16 px wide card is drawn but
        // not checked.
        if (c.w > 20)
            EXPECT_GT (vn::test::countPixelsUnlike (image, header.reduced (12), juce::Colour (c.header)), 20) << "no title";
    }

    expectSaved (sheet.save ("tooltips-icons-cards"));
}

TEST_F (WidgetGallery, SmallWidgets)
{
    using namespace vn::palette;
    Sheet sheet;

    // The stroked, boxed and on flags, and the width w, are applied to each button before the four
    // states are drawn.
    struct IconCase { const char* name; std::function<juce::Path()> icon; const char* label; bool stroked; bool boxed; bool on; int w; };
    // The icon and label-only cases use an empty Path. The last case has neither icon nor label.
    const IconCase iconCases[] = {
        { "icon only", vn::makeGearIcon, "", false, false, false, 30 },
        { "icon only on", vn::makePlayIcon, "", false, false, true, 30 },
        { "stroked", vn::makeCircleArrowIcon, "", true, false, false, 30 },
        { "icon + label", vn::makeMetronomeIcon, "CLICK", true, false, false, 80 },
        { "label only", [] { return juce::Path(); }, "A-B", false, false, false, 40 },
        { "boxed", vn::makeTuningForkIcon, "TUNER", true, true, false, 84 },
        { "boxed on", vn::makeTuningForkIcon, "TUNER", true, true, true, 84 },
        { "empty", [] { return juce::Path(); }, "", false, false, false, 30 },
    };
    std::vector<std::unique_ptr<vn::IconButton>> iconButtons;
    for (auto& c : iconCases)
    {
        sheet.row (juce::String ("icon button: ") + c.name);
        for (auto& st : buttonStates)
        {
            // Every state gets its own IconButton, because the enabled state is set on the button
            // while hover and pressed are passed to paintButton.
            auto& b = *iconButtons.emplace_back (std::make_unique<vn::IconButton> (c.icon(), c.label, c.stroked));
            if (c.boxed)
                b.setBoxed();
            b.setToggleState (c.on, juce::dontSendNotification);
            b.setEnabled (st.enabled);
            b.setSize (c.w, 26);
            // paintButton is called directly, so the hover and pressed flags from the state entry
            // take effect without any real mouse.
            sheet.cell (st.name, c.w, 26, window, [&b, st] (juce::Graphics& g) { b.paintButton (g, st.highlighted, st.down); });
        }
    }

    sheet.row ("tab switch: SONG selected, SET hovered; with a red dot on TAKE; no tabs");
    vn::TabSwitch tabs ({ "SONG", "SET" });
    tabs.setSize (tabs.getIdealWidth(), 24);
    // A synthesized mouse move to the centre of tab 1's bounds comes before the snapshot, so the
    // hover it produces is drawn.
    tabs.mouseMove (vn::test::mouseAt (tabs, tabs.getTabBounds (1).getCentre().toFloat()));
    sheet.cell ("song / set", tabs.getWidth(), 24, window, snapshot (tabs));
    vn::TabSwitch dotted ({ "PROJECT", "TAKE", "SET" });
    // Tab 1 gets a dot while tab 2 is selected, so the dot is not on the selected tab.
    dotted.setDot (1, juce::Colour (red));
    dotted.setSelected (2);
    dotted.setSize (dotted.getIdealWidth(), 24);
    sheet.cell ("dot", dotted.getWidth(), 24, window, snapshot (dotted));
    // A switch with no tabs still gets its size from getIdealWidth and is drawn.
    vn::TabSwitch none (juce::StringArray {});
    none.setSize (none.getIdealWidth(), 24);
    sheet.cell ("none", none.getWidth(), 24, window, snapshot (none));

    sheet.row ("chip switch");
    std::vector<std::unique_ptr<vn::ChipSwitch>> chips;
    std::vector<std::pair<juce::String, juce::Image>> chipImages;
    // The off chips only try colour 0. That gives 2 off chips and 4 on chips: 6 images.
    for (bool on : { false, true })
        for (bool hl : { false, true })
            for (juce::uint32 colour : { 0u, 0xffa8442au })
            {
                if (colour != 0 && ! on)
                    continue;
                auto& c = *chips.emplace_back (std::make_unique<vn::ChipSwitch>());
                // onColour is replaced only for the nonzero case, so colour 0 keeps the chip's own
                // default.
                if (colour != 0)
                    c.onColour = colour;
                c.setToggleState (on, juce::dontSendNotification);
                c.setSize (34, 20);
                const auto name = juce::String (on ? "on" : "off") + (hl ? " hover" : "") + (colour ? " tuner" : "");
                const Sheet::Draw draw = [&c, hl] (juce::Graphics& g) { c.paintButton (g, hl, false); };
                sheet.cell (name, 34, 20, window, draw);
                const auto image = Sheet::render (34, 20, window, draw);
                chipImages.push_back ({ name, image });
                // A resting on chip must show its onColour within 2 somewhere, whether the default
                // or the set one.
                if (on && ! hl)
                    EXPECT_LE (vn::test::closestPixel (image, image.getBounds(), juce::Colour (c.onColour)), 2) << name;
            }
    // All six chips must differ in pairs, including hover from not hovered and the two on colours
    // from each other.
    expectAllDifferent (chipImages);

    sheet.row ("take button: idle, recording (blink on / off), take ready, hover, down");
    std::vector<std::unique_ptr<vn::TakeButton>> takes;
    std::vector<std::pair<juce::String, juce::Image>> takeImages;
    struct TakeCase { const char* name; int state; bool blink, hl, down; };
    const TakeCase takeCases[] = {
        { "idle", 0, true, false, false },     { "idle hover", 0, true, true, false },
        { "rec", 1, true, false, false },      { "rec dim", 1, false, false, false },
        { "take", 2, true, false, false },     { "take down", 2, true, false, true },
        { "disabled", 0, true, false, false },
    };
    for (auto& c : takeCases)
    {
        auto& t = *takes.emplace_back (std::make_unique<vn::TakeButton>());
        // state and blinkOn are set as plain fields. Both go into the image, and the two rec cases
        // differ only in blinkOn.
        t.state = c.state;
        t.blinkOn = c.blink;
        // The case named disabled is the only one disabled; otherwise it matches idle. The
        // comparison below then proves that disabling changes the look.
        t.setEnabled (juce::String (c.name) != "disabled");
        t.setSize (70, 26);
        const Sheet::Draw draw = [&t, c] (juce::Graphics& g) { t.paintButton (g, c.hl, c.down); };
        sheet.cell (c.name, 70, 26, window, draw);
        takeImages.push_back ({ c.name, Sheet::render (70, 26, window, draw) });
    }
    // Seven images must all differ in pairs.
    expectAllDifferent (takeImages);

    sheet.row ("speed-and-key chip");
    std::vector<std::unique_ptr<vn::SpeedKeyChip>> keyChips;
    std::vector<std::pair<juce::String, juce::Image>> keyChipImages;
    struct ChipCase { const char* name; double speed, key; bool preparing, hl, enabled; };
    const ChipCase chipCases[] = {
        { "neutral", 1.0, 0.0, false, false, true },  { "neutral hover", 1.0, 0.0, false, true, true },
        { "slower", 0.75, 0.0, false, false, true },  { "key -3", 1.0, -3.0, false, false, true },
        { "both", 1.125, 1.5, false, false, true },   { "preparing", 0.8, 2.0, true, false, true },
        { "disabled", 0.9, 0.25, false, false, false },
    };
    for (auto& c : chipCases)
    {
        auto& k = *keyChips.emplace_back (std::make_unique<vn::SpeedKeyChip>());
        // The chip's width comes from getIdealWidth after setState, so the cell width follows the
        // text the state produces.
        k.setState (c.speed, c.key, c.preparing);
        k.setEnabled (c.enabled);
        k.setSize (k.getIdealWidth(), 24);
        const Sheet::Draw draw = [&k, c] (juce::Graphics& g) { k.paintButton (g, c.hl, false); };
        sheet.cell (c.name, k.getWidth(), 24, window, draw);
        // The hover case is drawn on the sheet but not compared.
        if (! c.hl)
            keyChipImages.push_back ({ c.name, Sheet::render (k.getWidth(), 24, window, draw) });
    }
    expectAllDifferent (keyChipImages);

    sheet.row ("meters: -inf, -40, -18, -6, 0 dB");
    std::vector<std::unique_ptr<vn::Meter>> meters;
    std::vector<std::pair<juce::String, juce::Image>> meterImages;
    // As amplitudes, 0.01, 0.126 and 0.5 are about -40, -18 and -6 dB, and 1.0 is 0 dB.
    for (float peak : { 0.0f, 0.01f, 0.126f, 0.5f, 1.0f })
    {
        auto& m = *meters.emplace_back (std::make_unique<vn::Meter>());
        m.setLevel (peak, 0.033f);
        m.setSize (10, 80);
        const Sheet::Draw draw = [&m] (juce::Graphics& g) {
            // An origin of 7 centres the 10 px meter in its 24 px cell: (24 - 10) / 2 = 7.
            g.setOrigin (7, 0);
            m.paintEntireComponent (g, false);
        };
        sheet.cell (juce::String (peak, 3), 24, 80, window, draw);
        meterImages.push_back ({ juce::String (peak, 3), Sheet::render (24, 80, window, draw) });
    }
    // Each meter must differ from the silent one in more pixels than the previous meter did. The
    // first step needs more than 0, the silent meter compared with itself.
    for (size_t i = 1; i < meterImages.size(); ++i)
        EXPECT_GT (countDifferences (meterImages[i].second, meterImages[0].second),
                   countDifferences (meterImages[i - 1].second, meterImages[0].second))
            << meterImages[i].first << " lights no more than " << meterImages[i - 1].first;

    sheet.row ("knobs: bipolar with scale at -1, -0.4, 0, 0.7, 1; unipolar plain at 0, 0.5, 1");
    std::vector<std::unique_ptr<vn::Knob>> knobs;
    std::vector<std::pair<juce::String, juce::Image>> knobImages;
    for (float v : { -1.0f, -0.4f, 0.0f, 0.7f, 1.0f })
    {
        auto& k = *knobs.emplace_back (std::make_unique<vn::Knob> (true, true));
        // The test sets five values on the first knob type and three on the second, as the row
        // title lists.
        k.setValue (v, false);
        k.setSize (76, 76);
        sheet.cell (juce::String (v), 76, 76, card, snapshot (k));
        knobImages.push_back ({ juce::String (v), Sheet::render (76, 76, card, snapshot (k)) });
    }
    // Only the five knobs of the first kind are compared; the three at 44 px are for checking by
    // eye.
    expectAllDifferent (knobImages);
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        auto& k = *knobs.emplace_back (std::make_unique<vn::Knob> (false, false));
        k.setValue (v, false);
        k.setSize (44, 44);
        sheet.cell (juce::String (v), 44, 44, card, snapshot (k));
    }

    expectSaved (sheet.save ("small-widgets"));
}

TEST_F (WidgetGallery, SlotCards)
{
    using namespace vn::palette;
    Sheet sheet;

    // The later cases each start from this filled-in slot and change one thing.
    vn::SlotInfo working;
    working.empty = false;
    working.name = "ZamComp";
    working.maker = juce::String::fromUTF8 ("Damien Zammit \xc2\xb7 VST3");
    working.details = "MONO";
    working.hasPrograms = true;

    struct CardCase { const char* name; vn::SlotInfo info; std::optional<juce::Point<float>> mouse; bool dragOver, dragging; };
    // with copies working, applies the change to the copy and returns it, so working itself stays
    // the same for later cases.
    auto with = [&] (auto change) { auto i = working; change (i); return i; };
    // Mouse points are in card coordinates, for a card sized 150x186 below.
    const CardCase cases[] = {
        { "empty", vn::SlotInfo(), std::nullopt, false, false },
        { "empty hover", vn::SlotInfo(), juce::Point<float> (60, 60), false, false },
        { "empty drag over", vn::SlotInfo(), std::nullopt, true, false },
        { "loading", with ([] (auto& i) { i.loading = true; i.name = "ZamTube"; }), std::nullopt, false, false },
        { "working", working, std::nullopt, false, false },
        { "hover name", working, juce::Point<float> (40, 35), false, false },
        { "hover remove", working, juce::Point<float> (136, 12), false, false },
        { "program name", with ([] (auto& i) { i.programName = "Crunchy Lead Tone For Solos"; }), std::nullopt, false, false },
        { "bypassed", with ([] (auto& i) { i.bypassed = true; }), std::nullopt, false, false },
        { "no programs long", with ([] (auto& i) { i.hasPrograms = false; i.name = "Very Long Plugin Name Reverb Deluxe Edition"; }), std::nullopt, false, false },
        { "programs long", with ([] (auto& i) { i.name = "Very Long Plugin Name Reverb Deluxe Edition"; }), std::nullopt, false, false },
        { "not installed", with ([] (auto& i) { i.notInstalled = true; i.error = "ignored"; }), std::nullopt, false, false },
        { "couldn't load", with ([] (auto& i) { i.error = "The plugin crashed while it was being created."; }), std::nullopt, false, false },
        { "drag over", working, std::nullopt, true, false },
        { "dragging", working, std::nullopt, false, true },
    };

    // This gives the card a parent that is a drag-and-drop container.
    struct DragHost : juce::Component, juce::DragAndDropContainer {};
    std::vector<std::unique_ptr<DragHost>> hosts;
    std::vector<std::unique_ptr<vn::SlotCard>> slotCards;
    std::vector<std::pair<juce::String, juce::Image>> cardImages;
    int n = 0;
    for (auto& c : cases)
    {
        // A new row starts before cases 0, 5 and 10, so there are five cards to a row.
        if (n++ % 5 == 0)
            sheet.row ({});
        // The constructor gets (n - 1) % 4, which cycles 0 to 3 across the cases.
        auto& card = *slotCards.emplace_back (std::make_unique<vn::SlotCard> ((n - 1) % 4));
        card.setSize (150, 186);
        card.setInfo (c.info);
        if (c.dragOver)
            card.itemDragEnter ({ "slot:9", nullptr, {} });
        if (c.dragging)
        {
            // A drag needs a drag-and-drop container among the parents.
            auto& host = *hosts.emplace_back (std::make_unique<DragHost>());
            host.addAndMakeVisible (card);
            // A press at (70, 100) then a drag to (70, 120) must put the card into its dragging
            // state.
            card.mouseDown (vn::test::mouseAt (card, { 70, 100 }));
            card.mouseDrag (vn::test::mouseAt (card, { 70, 120 }, { 70, 100 }));
            EXPECT_TRUE (card.isDragging());
        }
        const auto mouse = c.mouse;
        // The card is painted with the case's mouse point. Then each visible child is painted at
        // its own position, as the component tree would.
        const Sheet::Draw draw = [&card, mouse] (juce::Graphics& g) {
            card.paintWithMouse (g, mouse);
            for (auto* child : card.getChildren())
            {
                if (child->isVisible())
                {
                    juce::Graphics::ScopedSaveState s (g);
                    g.setOrigin (child->getPosition());
                    child->paintEntireComponent (g, false);
                }
            }
        };
        sheet.cell (c.name, 150, 186, window, draw);
        // A drag over an empty slot lights it as hovering does.
        if (! (c.dragOver && c.info.empty))
            cardImages.push_back ({ c.name, Sheet::render (150, 186, window, draw) });
    }
    // Every pair of card images must differ, except the empty drag-over case, which is left out.
    expectAllDifferent (cardImages);

    sheet.row ("bypass button: on, on hover, bypassed");
    std::vector<std::unique_ptr<vn::SlotCard::BypassButton>> bypass;
    // Only three combinations are drawn, so there is no hovered bypassed case.
    for (auto [on, hl] : { std::pair { false, false }, { false, true }, { true, false } })
    {
        auto& b = *bypass.emplace_back (std::make_unique<vn::SlotCard::BypassButton>());
        b.setToggleState (on, juce::dontSendNotification);
        b.setSize (130, 24);
        // A toggle state of on means bypassed, matching the row title.
        sheet.cell (on ? "bypassed" : (hl ? "on hover" : "on"), 130, 24, cream, [&b, hl] (juce::Graphics& g) { b.paintButton (g, hl, false); });
    }

    expectSaved (sheet.save ("slot-cards"));
}

TEST_F (WidgetGallery, EveryFixedTextHasItsGlyphsOrIsDrawnAsAPath)
{
    auto regular = vn::Look::getRegularTypeface();
    auto bold = vn::Look::getBoldTypeface();
    // Both typefaces must load, or the glyph checks below would dereference null.
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    // The check itself finds what Lato lacks.
    EXPECT_FALSE (vn::test::hasRealGlyph (*regular, 0x25be));
    EXPECT_TRUE (vn::test::hasRealGlyph (*regular, 'A'));
    for (juce::juce_wchar c : { 0x2605, 0x266f, 0x2325 })
        EXPECT_FALSE (vn::test::hasRealGlyph (*regular, c)) << "U+" << juce::String::toHexString ((int) c);

    // The texts are UTF-8 byte strings and are decoded with fromUTF8 before checking. Adding a
    // fixed text to a widget without adding it here leaves it unchecked.
    const char* texts[] = {
        "OPEN", "Preset \xe2\x96\xbe", "+", "Add plugin", "Loading\xe2\x80\xa6", "NOT INSTALLED", "COULDN'T LOAD",
        "Settings are kept. Install the plugin or remove the slot.", "Click to choose another plugin",
        "Right-click for more \xc2\xb7 open, bypass, replace, move, remove", "BYPASSED", "ON", "REC", "TAKE",
        "PREPARING\xe2\x80\xa6", "SPEED ", "KEY ", "  \xc2\xb7  ", "0123456789 % ct +\xe2\x88\x92", "\xe2\x80\xa6",
        "\xe2\x97\x80 \xe2\x96\xb6 \xe2\x96\xb8",
        "\xe2\x98\x85 FAVORITES", "\xe2\x99\xaf", "\xe2\x8c\xa5 drag",
    };

    for (auto* text : texts)
    {
        const auto s = juce::String::fromUTF8 (text);
        // The loop steps through the decoded String's code points, not raw bytes, so a multi-byte
        // character is checked once.
        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        {
            // Path glyphs are drawn as shapes rather than from the typeface, so they are exempt
            // from the check.
            if (vn::isPathGlyph (*p))
                continue;
            SCOPED_TRACE (juce::String (text) + ": U+" + juce::String::toHexString ((int) *p));
            // Every other character must have a real glyph in both the regular and bold typefaces.
            EXPECT_TRUE (vn::test::hasRealGlyph (*regular, *p));
            EXPECT_TRUE (vn::test::hasRealGlyph (*bold, *p));
        }
    }
}
