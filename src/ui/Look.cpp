#include "ui/Look.h"

#include "amp/AmpLook.h"
#include "app/Log.h"
#include "app/RegularFileInput.h"
#include "app/UserFolders.h"
#include "resources/Resources.h"

#include <cstdlib>
#include <iterator>
#include <vector>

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

    // Far above any font a user would name (Lato is 0.6 MB, a CJK
    // collection some 20 MB), far below what would exhaust memory.
    constexpr juce::int64 maxTypefaceFileBytes = 64 * 1024 * 1024;

    /** The typeface in the file at path: none for a missing, unreadable or
        empty file. Only a regular file of bounded size is read: a device
        (/dev/zero) would be read without end and a FIFO would wait for a
        writer. Such a file sets refused to why, for the log. */
    juce::Typeface::Ptr loadTypefaceFile (const juce::String& path, juce::String& refused)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return {};

        juce::String why;
        const auto bytes = readRegularFile (juce::File (path), maxTypefaceFileBytes, why);
        if (! bytes)
        {
            if (why == "not a regular file" || why.startsWith ("larger than"))
                refused = path + ": " + why;
            return {};
        }

        if (bytes->getSize() == 0)
            return {};

        return juce::Typeface::createSystemTypefaceFor (bytes->getData(), bytes->getSize());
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

    // A value that is not UTF-8 reads as unset (app/UserFolders.h).
    const auto text = environmentText ("VANTRELO_FONTS");

    // Every ";" separates, empty tokens included; empty text has no tokens.
    juce::StringArray tokens;
    if (text.isNotEmpty())
        tokens.addTokens (text, ";", {});

    if (tokens.size() == 2)
    {
        juce::String refused;
        auto regular = loadTypefaceFile (tokens[0], refused);
        auto bold = loadTypefaceFile (tokens[1], refused);
        if (refused.isEmpty())
        {
            setTypefaces (std::move (regular), std::move (bold));
            return;
        }
        writeLogLine ("VANTRELO_FONTS not used, the built-in typefaces instead: " + refused);
    }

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

        // JUCE's own file chooser (shown when the desktop offers no chooser
        // of its own) and its overwrite question: a card like our dialogs,
        // ink on cream, instead of the dark scheme's pale texts on our
        // cream list and our ink labels on its dark window.
        { juce::AlertWindow::backgroundColourId,         juce::Colour (card) },
        { juce::AlertWindow::textColourId,               juce::Colour (ink) },
        { juce::AlertWindow::outlineColourId,            juce::Colour (stone) },
        { juce::FileChooserDialogBox::titleTextColourId, juce::Colour (ink) },
        { juce::DirectoryContentsDisplayComponent::textColourId,            juce::Colour (ink) },
        { juce::DirectoryContentsDisplayComponent::highlightColourId,       atAlpha (amber, 0x4c) },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colour (ink) },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId,     juce::Colour (cream) },
        { juce::FileBrowserComponent::currentPathBoxTextColourId,           juce::Colour (ink) },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId,          juce::Colour (taupe) },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId,        juce::Colour (0xfffffaf0) },
        { juce::FileBrowserComponent::filenameBoxTextColourId,              juce::Colour (ink) },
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
    // The main window scales its page by a transform below the window
    // itself: a menu without a parent (a combo box's, say) opens inside the
    // outermost scaled component, so it scales with the page around it.
    if (options.getParentComponent() == nullptr)
    {
        juce::Component* scaled = nullptr;
        for (auto* c = options.getTargetComponent(); c != nullptr; c = c->getParentComponent())
            if (c->isTransformed())
                scaled = c;
        if (scaled != nullptr)
            return scaled;
    }

    // Otherwise the amp's look shares the rule: menus open inside the
    // top-level content, so they scale with the window.
    return menuParentComponentFor (options);
}

//==============================================================================
bool isPathGlyph (juce::juce_wchar c) noexcept
{
    return c == 0x25c0 || c == 0x25b6 || c == 0x25be || c == 0x25b8
        || c == 0x2605 || c == 0x266f || c == 0x2325;
}

juce::String shownText (const juce::String& text)
{
    auto end = text.getCharPointer();
    for (int n = 0; n < maxShownCharacters && ! end.isEmpty(); ++n)
        ++end;

    if (end.isEmpty())
        return text;

    return juce::String (text.getCharPointer(), end) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

namespace
{
    // The shown part of a text with the path glyphs replaced by a stand-in
    // character that Lato has, so JUCE's own layout (squeezing, wrapping,
    // ellipsis) places them; the stand-ins are then painted as paths. The
    // stand-in is a character the text doesn't already hold, so the k-th
    // stand-in in the layout is the k-th path glyph (layouts only ever cut
    // text at the end). One pass over the shown part, whatever the length.
    struct GlyphText
    {
        explicit GlyphText (const juce::String& original)
            : text (shownText (original))
        {
            std::vector<juce::juce_wchar> chars;
            bool held[4] = {};
            constexpr juce::juce_wchar candidates[] = { 0x00a4, 0x00a7, 0x00b6, 0x2021 };

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto c = *p;
                chars.push_back (c);
                for (size_t k = 0; k < std::size (candidates); ++k)
                    held[k] = held[k] || c == candidates[k];
                if (isPathGlyph (c))
                    glyphs.add (c);
            }

            if (glyphs.isEmpty())
                return;

            for (size_t k = 0; k < std::size (candidates); ++k)
            {
                if (! held[k])
                {
                    standIn = candidates[k];
                    break;
                }
            }

            for (auto& c : chars)
                if (isPathGlyph (c))
                    c = standIn;
            chars.push_back (0);
            text = juce::String (juce::CharPointer_UTF32 (chars.data()));
        }

        juce::String text;
        juce::juce_wchar standIn = 0x00a4;
        juce::Array<juce::juce_wchar> glyphs;
    };

    void drawArrangement (juce::Graphics& g, juce::GlyphArrangement& arrangement, const GlyphText& source,
                          const juce::Font& font)
    {
        if (source.glyphs.isEmpty())
        {
            arrangement.draw (g);
            return;
        }

        // The stand-ins become paths; the rest of the glyphs are drawn as
        // laid out.
        juce::GlyphArrangement letters;
        int next = 0;

        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        {
            const auto& glyph = arrangement.getGlyph (i);
            if (glyph.getCharacter() != source.standIn || next >= source.glyphs.size())
            {
                letters.addGlyph (glyph);
                continue;
            }

            // A square box around the middle of the capitals, as wide as
            // the stand-in's advance (which may have been squeezed).
            const auto h = font.getHeight();
            const auto side = h * 0.6f;
            const juce::Rectangle<float> box (glyph.getLeft() + (glyph.getRight() - glyph.getLeft() - side) * 0.5f,
                                              glyph.getBaselineY() - h * 0.3f - side * 0.5f,
                                              side, side);
            drawGlyphPath (g, source.glyphs[next++], box);
        }

        letters.draw (g);
    }
}

float glyphTextWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (GlyphText (text).text);
}

void drawGlyphPath (juce::Graphics& g, juce::juce_wchar glyph, juce::Rectangle<float> box)
{
    // Small triangles (▾ ▸) are drawn at about three quarters of the large ones (◀ ▶).
    const bool small = glyph == 0x25be || glyph == 0x25b8;
    const float size = juce::jmin (box.getWidth(), box.getHeight()) * (small ? 0.62f : 0.8f);
    const auto c = box.getCentre();
    const float h = size * 0.5f;

    // The sign-like glyphs are strokes, drawn as filled outlines of lines.
    auto addStroke = [] (juce::Path& target, juce::Line<float> line, float width)
    {
        juce::Path stroke;
        stroke.addLineSegment (line, width);
        target.addPath (stroke);
    };

    juce::Path p;
    switch (glyph)
    {
        case 0x25c0: p.addTriangle (c.x + h, c.y - h, c.x + h, c.y + h, c.x - h, c.y); break;   // ◀
        case 0x25b6: p.addTriangle (c.x - h, c.y - h, c.x - h, c.y + h, c.x + h, c.y); break;   // ▶
        case 0x25b8: p.addTriangle (c.x - h * 0.7f, c.y - h, c.x - h * 0.7f, c.y + h, c.x + h * 0.7f, c.y); break; // ▸
        case 0x25be: p.addTriangle (c.x - h, c.y - h * 0.7f, c.x + h, c.y - h * 0.7f, c.x, c.y + h * 0.7f); break; // ▾

        case 0x2605:    // ★, a little larger than the triangles, like a text star
            p.addStar (c, 5, h * 0.5f, h * 1.2f);
            break;

        case 0x266f:    // ♯: two uprights and two bars rising to the right
        {
            const float t = size * 0.13f;
            addStroke (p, { c.x - h * 0.35f, c.y - h * 1.05f, c.x - h * 0.35f, c.y + h * 1.15f }, t);
            addStroke (p, { c.x + h * 0.35f, c.y - h * 1.15f, c.x + h * 0.35f, c.y + h * 1.05f }, t);
            addStroke (p, { c.x - h * 0.8f, c.y - h * 0.2f, c.x + h * 0.8f, c.y - h * 0.5f }, t * 1.7f);
            addStroke (p, { c.x - h * 0.8f, c.y + h * 0.5f, c.x + h * 0.8f, c.y + h * 0.2f }, t * 1.7f);
            break;
        }

        case 0x2325:    // ⌥: a step from the top left down to the bottom right, and a bar at the top right
        {
            const float t = size * 0.17f;
            const float top = c.y - h * 0.6f, bottom = c.y + h * 0.6f;
            juce::Path step;
            step.startNewSubPath (c.x - h * 1.1f, top);
            step.lineTo (c.x - h * 0.35f, top);
            step.lineTo (c.x + h * 0.4f, bottom);
            step.lineTo (c.x + h * 1.1f, bottom);
            juce::PathStrokeType (t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath (p, step);
            addStroke (p, { c.x + h * 0.2f, top, c.x + h * 1.1f, top }, t);
            break;
        }

        default: return;
    }
    g.fillPath (p);
}

void drawTextWithGlyphs (juce::Graphics& g, const juce::String& text,
                         juce::Rectangle<float> area, juce::Justification justification,
                         bool useEllipses)
{
    if (text.isEmpty() || area.getWidth() <= 0.0f)
        return;

    const GlyphText source (text);
    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (g.getCurrentFont(), source.text, 0.0f, 0.0f, area.getWidth(), useEllipses);
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(),
                               area.getWidth(), area.getHeight(), justification);
    drawArrangement (g, arrangement, source, g.getCurrentFont());
}

void drawFittedTextWithGlyphs (juce::Graphics& g, const juce::String& text,
                               juce::Rectangle<float> area, juce::Justification justification,
                               int maximumLines, float minimumHorizontalScale)
{
    if (text.isEmpty() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const GlyphText source (text);
    juce::GlyphArrangement arrangement;
    arrangement.addFittedText (g.getCurrentFont(), source.text, area.getX(), area.getY(),
                               area.getWidth(), area.getHeight(), justification,
                               maximumLines, minimumHorizontalScale);
    drawArrangement (g, arrangement, source, g.getCurrentFont());
}
}
