#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The application's one look-and-feel, its palette and its typefaces.

    The main component creates a vn::Look first and installs it as JUCE's
    default look-and-feel, so every standard widget of the main window, the
    dialogs and the panels draws through it. Message thread only. The two
    typefaces (embedded Lato, or the pair named by "VANTRELO_FONTS") are loaded
    by the first Look of the process and kept for the life of the process, so
    windows with a look-and-feel of their own still get them through JUCE's
    typeface lookup, which always asks the default look-and-feel.
*/
namespace vn
{
//==============================================================================
/** The named colours of the application, as ARGB. */
namespace palette
{
    constexpr juce::uint32 window    = 0xff2b2824;
    constexpr juce::uint32 ink       = 0xff2b2621;
    constexpr juce::uint32 dark      = 0xff26231f;
    constexpr juce::uint32 cream     = 0xfff3ecdb;
    constexpr juce::uint32 card      = 0xffe8dfc8;
    constexpr juce::uint32 parchment = 0xffd6cbb0;
    constexpr juce::uint32 stone     = 0xffc9bd9f;
    constexpr juce::uint32 sand      = 0xffb9ad92;
    constexpr juce::uint32 dust      = 0xffa59c8c;
    constexpr juce::uint32 taupe     = 0xff6b6156;
    constexpr juce::uint32 umber     = 0xff5a5148;
    constexpr juce::uint32 slate     = 0xff3a352f;
    constexpr juce::uint32 teal      = 0xff2f6e6a;
    constexpr juce::uint32 amber     = 0xff8a7a3a;
    constexpr juce::uint32 orange    = 0xffb5652a;
    constexpr juce::uint32 red       = 0xffc0412a;
    constexpr juce::uint32 black     = 0xff000000;
    constexpr juce::uint32 white     = 0xffffffff;
}

/** A palette colour with its alpha byte replaced by alpha (0x00..0xff). */
juce::Colour atAlpha (juce::uint32 argb, int alpha) noexcept;

/** A palette colour with its alpha byte multiplied by factor, rounded. */
juce::Colour atFactor (juce::uint32 argb, float factor) noexcept;

/** A font of the given height in the default sans-serif face, style "Bold"
    or "Regular"; through Look it renders in the application's typefaces. */
juce::Font makeFont (float height, bool bold);

//==============================================================================
class Look : public juce::LookAndFeel_V4
{
public:
    /** Loads the typefaces (first Look of the process only) and writes the
        colour table. Cannot fail: a typeface that can't be made stays empty. */
    Look();
    ~Look() override;

    /** The process-wide typefaces; empty until the first Look filled them or
        when they could not be made. */
    static juce::Typeface::Ptr getRegularTypeface();
    static juce::Typeface::Ptr getBoldTypeface();

    //==============================================================================
    /** @internal */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    /** @internal */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    /** @internal */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** @internal */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    /** @internal */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    /** @internal */
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** @internal */
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** @internal */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** @internal */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    /** @internal */
    juce::Font getPopupMenuFont() override;
    /** @internal */
    juce::Font getLabelFont (juce::Label&) override;
    /** @internal */
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** @internal */
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    /** @internal */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    /** One-line tooltips (no line feed) are laid out as text, key caps and a
        dimmed hint (see Tooltip.h); texts with a line feed keep JUCE's rule. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                           juce::Rectangle<int> parentArea) override;
    /** @internal */
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    static void loadTypefaces();
    void writeColourTable();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};

//==============================================================================
/** Lato has no arrows, triangles, star, sharp or option sign: these draw the
    glyphs ◀ ▶ ▾ ▸ ★ ♯ ⌥ as filled shapes in the text's colour, so no
    missing-glyph box ever shows.

    drawTextWithGlyphs draws one line like Graphics::drawText (shortened with
    an ellipsis when useEllipses is set and the text is too wide);
    drawFittedTextWithGlyphs behaves like Graphics::drawFittedText (squeezed
    down to minimumHorizontalScale, then wrapped up to maximumLines, then
    shortened). Both use the graphics context's current font and colour and
    take any text, with or without those characters. glyphTextWidth
    measures a line of such text in a font.

    They lay out only the shown part of a text (shownText): JUCE's fitted
    and curtailed layouts take far more than linear time on very long
    texts, and no widget has room for more than a few hundred characters. */
bool isPathGlyph (juce::juce_wchar c) noexcept;

/** The most characters of one text that the look hands on to a layout. */
constexpr int maxShownCharacters = 4096;

/** The part of a text that the look lays out and measures: the text itself
    when it has at most maxShownCharacters characters, else its first
    maxShownCharacters characters followed by "…". The caller's value
    stays whole; only what is drawn is cut. Takes time in proportion to the
    shown part only. */
juce::String shownText (const juce::String& text);

float glyphTextWidth (const juce::Font& font, const juce::String& text);
void drawTextWithGlyphs (juce::Graphics& g, const juce::String& text,
                         juce::Rectangle<float> area, juce::Justification justification,
                         bool useEllipses = true);
void drawFittedTextWithGlyphs (juce::Graphics& g, const juce::String& text,
                               juce::Rectangle<float> area, juce::Justification justification,
                               int maximumLines, float minimumHorizontalScale);
void drawGlyphPath (juce::Graphics& g, juce::juce_wchar glyph, juce::Rectangle<float> box);
}
