#include "ui/Look.h"

#include "resources/Resources.h"

#include <cstdlib>

namespace vn
{
//==============================================================================
juce::Colour atAlpha (juce::uint32 argb, int alpha) noexcept
{
    return juce::Colour ((argb & 0x00ffffffu) | ((juce::uint32) juce::jlimit (0, 255, alpha) << 24));
}

juce::Colour atFactor (juce::uint32 argb, float factor) noexcept
{
    const auto a = (float) (argb >> 24);
    return atAlpha (argb, juce::roundToInt (a * factor));
}

juce::Font makeFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
}

//==============================================================================
namespace
{
    // Created on first use (thread-safe statics), filled by the first Look,
    // never cleared: they outlive every Look.
    juce::Typeface::Ptr& regularHolder()
    {
        static juce::Typeface::Ptr holder;
        return holder;
    }

    juce::Typeface::Ptr& boldHolder()
    {
        static juce::Typeface::Ptr holder;
        return holder;
    }

    juce::Typeface::Ptr loadTypefaceFile (const juce::String& path)
    {
        juce::MemoryBlock bytes;

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            juce::File (path).loadFileAsData (bytes);

        if (bytes.getSize() == 0)
            return {};

        return juce::Typeface::createSystemTypefaceFor (bytes.getData(), bytes.getSize());
    }

    juce::Typeface::Ptr embeddedTypeface (const char* name)
    {
        int size = 0;
        if (auto* data = getNamedResource (name, size); data != nullptr && size > 0)
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        return {};
    }

    void setTypefaces (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
    {
        regularHolder() = std::move (regular);
        boldHolder()    = std::move (bold);
    }
}

void Look::loadTypefaces()
{
    if (regularHolder() != nullptr)
        return;

    const char* env = std::getenv ("VANTRELO_FONTS");
    const juce::String text (juce::CharPointer_UTF8 (env != nullptr ? env : ""));

    // Every ";" separates, empty tokens included; empty text has no tokens.
    juce::StringArray tokens;
    if (text.isNotEmpty())
        tokens.addTokens (text, ";", {});

    if (tokens.size() == 2)
        setTypefaces (loadTypefaceFile (tokens[0]), loadTypefaceFile (tokens[1]));
    else
        setTypefaces (embeddedTypeface ("LatoRegular_ttf"), embeddedTypeface ("LatoBold_ttf"));
}

juce::Typeface::Ptr Look::getRegularTypeface() { return regularHolder(); }
juce::Typeface::Ptr Look::getBoldTypeface()    { return boldHolder(); }

//==============================================================================
Look::Look()
{
    loadTypefaces();
    writeColourTable();
}

Look::~Look() = default;

void Look::writeColourTable()
{
    using namespace palette;
    const juce::Colour transparent (0x00000000);

    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId,     juce::Colour (window) },
        { juce::Label::textColourId,                     juce::Colour (ink) },
        { juce::TextButton::textColourOffId,             juce::Colour (cream) },
        { juce::TextButton::textColourOnId,              juce::Colour (cream) },
        { juce::ToggleButton::textColourId,              juce::Colour (ink) },
        { juce::TextEditor::textColourId,                juce::Colour (ink) },
        { juce::TextEditor::backgroundColourId,          juce::Colour (0xfffffaf0) },
        { juce::TextEditor::highlightColourId,           atAlpha (amber, 0x4c) },
        { juce::TextEditor::highlightedTextColourId,     juce::Colour (ink) },
        { juce::TextEditor::outlineColourId,             juce::Colour (stone) },
        { juce::TextEditor::focusedOutlineColourId,      juce::Colour (amber) },
        { juce::CaretComponent::caretColourId,           juce::Colour (ink) },
        { juce::ComboBox::backgroundColourId,            juce::Colour (cream) },
        { juce::ComboBox::textColourId,                  juce::Colour (ink) },
        { juce::ComboBox::arrowColourId,                 juce::Colour (taupe) },
        { juce::ComboBox::outlineColourId,               juce::Colour (stone) },
        { juce::PopupMenu::backgroundColourId,           juce::Colour (dark) },
        { juce::PopupMenu::textColourId,                 juce::Colour (cream) },
        { juce::PopupMenu::headerTextColourId,           juce::Colour (dust) },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (orange) },
        { juce::PopupMenu::highlightedTextColourId,      juce::Colour (cream) },
        { juce::ListBox::backgroundColourId,             juce::Colour (cream) },
        { juce::ListBox::outlineColourId,                juce::Colour (stone) },
        { juce::ListBox::textColourId,                   juce::Colour (ink) },
        { juce::ScrollBar::thumbColourId,                atAlpha (taupe, 0x99) },
        { juce::Slider::thumbColourId,                   juce::Colour (cream) },
        { juce::Slider::trackColourId,                   juce::Colour (teal) },
        { juce::Slider::backgroundColourId,              juce::Colour (umber) },
        { juce::Slider::textBoxTextColourId,             juce::Colour (ink) },
        { juce::Slider::textBoxOutlineColourId,          transparent },
        { juce::Slider::textBoxBackgroundColourId,       transparent },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

//==============================================================================
juce::Typeface::Ptr Look::getTypefaceForFont (const juce::Font& font)
{
    auto regular = regularHolder();

    if (regular != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto style = font.getTypefaceStyle().toLowerCase();

        if (style.contains ("bold") || style.contains ("semi"))
            if (auto bold = boldHolder(); bold != nullptr)
                return bold;

        return regular;
    }

    return LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font Look::getTextButtonFont (juce::TextButton&, int)  { return makeFont (12.0f, true); }
juce::Font Look::getComboBoxFont (juce::ComboBox&)           { return makeFont (13.0f, false); }
juce::Font Look::getPopupMenuFont()                          { return makeFont (13.5f, false); }
juce::Font Look::getLabelFont (juce::Label& label)           { return label.getFont(); }

void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (palette::dark));
    g.setColour (juce::Colour (0xff3f3933));
    g.drawRect (0, 0, width, height, 1);
}

juce::Component* Look::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;

    // Menus open inside the top-level content, so they scale with the window.
    if (auto* target = options.getTargetComponent())
        return target->getTopLevelComponent();

    return nullptr;
}

//==============================================================================
bool isPathGlyph (juce::juce_wchar c) noexcept
{
    return c == 0x25c0 || c == 0x25b6 || c == 0x25be || c == 0x25b8;
}

namespace
{
    // Box width of a path glyph relative to the font height.
    float pathGlyphWidth (const juce::Font& font) noexcept { return font.getHeight() * 0.62f; }

    template <typename Fn>
    void forEachRun (const juce::String& text, Fn&& fn)
    {
        auto start = text.getCharPointer();
        auto p = start;
        int runStart = 0, index = 0;

        for (; ! p.isEmpty(); ++p, ++index)
        {
            if (isPathGlyph (*p))
            {
                if (index > runStart)
                    fn (text.substring (runStart, index), (juce::juce_wchar) 0);
                fn (juce::String(), *p);
                runStart = index + 1;
            }
        }

        if (index > runStart)
            fn (text.substring (runStart, index), (juce::juce_wchar) 0);
    }
}

float glyphTextWidth (const juce::Font& font, const juce::String& text)
{
    float width = 0.0f;
    forEachRun (text, [&] (const juce::String& run, juce::juce_wchar glyph)
    {
        width += glyph != 0 ? pathGlyphWidth (font) : font.getStringWidthFloat (run);
    });
    return width;
}

void drawGlyphPath (juce::Graphics& g, juce::juce_wchar glyph, juce::Rectangle<float> box)
{
    // Small triangles (▾ ▸) are drawn at two thirds of the large ones (◀ ▶).
    const bool small = glyph == 0x25be || glyph == 0x25b8;
    const float size = juce::jmin (box.getWidth(), box.getHeight()) * (small ? 0.62f : 0.8f);
    const auto c = box.getCentre();
    const float h = size * 0.5f;

    juce::Path p;
    switch (glyph)
    {
        case 0x25c0: p.addTriangle (c.x + h, c.y - h, c.x + h, c.y + h, c.x - h, c.y); break;   // ◀
        case 0x25b6: p.addTriangle (c.x - h, c.y - h, c.x - h, c.y + h, c.x + h, c.y); break;   // ▶
        case 0x25b8: p.addTriangle (c.x - h, c.y - h, c.x - h, c.y + h, c.x + h, c.y); break;   // ▸
        case 0x25be: p.addTriangle (c.x - h, c.y - h * 0.6f, c.x + h, c.y - h * 0.6f, c.x, c.y + h * 0.6f); break; // ▾
        default: return;
    }
    g.fillPath (p);
}

void drawTextWithGlyphs (juce::Graphics& g, const juce::String& text,
                         juce::Rectangle<float> area, juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    const float total = glyphTextWidth (font, text);

    float x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getCentreX() - total * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - total;

    float y = area.getY();
    if (justification.testFlags (juce::Justification::verticallyCentred))
        y = area.getCentreY() - font.getHeight() * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        y = area.getBottom() - font.getHeight();

    forEachRun (text, [&] (const juce::String& run, juce::juce_wchar glyph)
    {
        if (glyph != 0)
        {
            const float w = pathGlyphWidth (font);
            drawGlyphPath (g, glyph, { x, y, w, font.getHeight() });
            x += w;
        }
        else
        {
            const float w = font.getStringWidthFloat (run);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, run, x, y + font.getAscent());
            glyphs.draw (g);
            x += w;
        }
    });
}
}
