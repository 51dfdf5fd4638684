#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

/*  Shared by the UI-level tests: the by-eye image writer, the missing-glyph
    check (on a typeface, or on everything a drawing draws), colour checks on
    rendered pixels, and mouse events made by hand, so widgets' handlers can be driven
    without a window or a real mouse. */
namespace vn::test
{
/** Writes an image for checking by eye to <test build folder>/<folder>/<name>.png. */
inline juce::File writeTestPng (const juce::Image& image, const juce::String& folderName, const juce::String& name)
{
    const auto folder = juce::File (VN_TEST_BUILD_DIR).getChildFile (folderName);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** False when the typeface draws c as its missing-glyph shape (the box);
    white space counts as present. */
inline bool hasRealGlyph (juce::Typeface& typeface, juce::juce_wchar c)
{
    if (juce::CharacterFunctions::isWhitespace (c))
        return true;

    juce::Path glyph, missing;
    typeface.getOutlineForGlyph ((int) c, glyph);
    typeface.getOutlineForGlyph (0xe000, missing);      // private use: never in Lato
    return ! glyph.isEmpty() && glyph.toString() != missing.toString();
}

/** A software renderer that notes every glyph it draws as its typeface's
    missing-glyph box, so a drawing can be checked for texts with characters
    the typeface lacks. Draw through juce::Graphics g (watcher). */
class BoxGlyphWatcher : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        // Our typefaces number their glyphs by character.
        if (auto typeface = getFont().getTypefacePtr())
            if (! hasRealGlyph (*typeface, (juce::juce_wchar) glyphNumber))
                boxes.addIfNotAlreadyThere ("U+" + juce::String::toHexString (glyphNumber) + " in " + typeface->getName());
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    /** "U+<hex> in <typeface>" for each box drawn so far. */
    juce::StringArray boxes;
};

/** A software renderer that refuses to draw far from what can be seen.
    JUCE's renderer turns the outline of every path and glyph into an edge
    table that holds x * 256 in an int, so a shape placed by an unbounded
    count (a card per song, a segment per song, a label at a time of a long
    song) passes that range once the count or the window scale is large
    enough, and the program crashes at its next paint. A painter that
    keeps to what can be seen never comes near it: here any path, glyph,
    line or image whose device bounds reach further than margin pixels
    past the clip is noted and not drawn. Rectangle fills are clipped by
    JUCE before they reach an edge table, so they are let through. Draw
    through juce::Graphics g (renderer). */
class BoundedDrawing : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit BoundedDrawing (const juce::Image& image, float margin = 4096.0f)
        : LowLevelGraphicsSoftwareRenderer (image), margin (margin)
    {
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        if (check ("path", path.getBoundsTransformed (deviceTransform (t))))
            LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const float h = getFont().getHeight();
        juce::Path box;
        box.addRectangle (0.0f, -h, h * 2.0f, h * 2.0f);
        if (check ("glyph " + juce::String (glyphNumber), box.getBoundsTransformed (deviceTransform (t))))
            LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    void drawLine (const juce::Line<float>& line) override
    {
        juce::Path p;
        p.startNewSubPath (line.getStart());
        p.lineTo (line.getEnd());
        if (check ("line", p.getBoundsTransformed (deviceTransform ({}))))
            LowLevelGraphicsSoftwareRenderer::drawLine (line);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        juce::Path p;
        p.addRectangle (image.getBounds().toFloat());
        if (check ("image", p.getBoundsTransformed (deviceTransform (t))))
            LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }

    /** What was refused: "<kind> at <device bounds>", the first few. */
    juce::StringArray farDraws;
    int numFarDraws = 0;
    int numDraws = 0;

private:
    juce::AffineTransform deviceTransform (const juce::AffineTransform& t) const
    {
        return t.followedBy (stack->transform.getTransform());
    }

    bool check (const juce::String& kind, juce::Rectangle<float> bounds)
    {
        ++numDraws;
        if (stack->clip == nullptr)
            return true;     // nothing can be seen: JUCE draws nothing
        const auto near = stack->clip->getClipBounds().toFloat().expanded (margin);
        const bool finite = std::isfinite (bounds.getX()) && std::isfinite (bounds.getRight())
                         && std::isfinite (bounds.getY()) && std::isfinite (bounds.getBottom());
        if (finite && near.contains (bounds))
            return true;
        if (++numFarDraws <= 8)
            farDraws.add (kind + " at " + bounds.toString());
        return false;
    }

    float margin;
};

/** What painting a component at a window scale through BoundedDrawing saw. */
struct BoundedPaint
{
    int numDraws = 0, numFarDraws = 0;
    std::string farDraws;   ///< the first few far draws, a line each
};

inline BoundedPaint paintBounded (juce::Component& c, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    BoundedDrawing renderer (image);
    {
        juce::Graphics g (renderer);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
    }
    return { renderer.numDraws, renderer.numFarDraws, renderer.farDraws.joinIntoString ("\n").toStdString() };
}

/** The largest difference of one colour channel (alpha ignored). */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

/** How many pixels of area differ from colour by more than tolerance. */
inline int countPixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourDistance (image.getPixelAt (x, y), colour) > tolerance ? 1 : 0;
    return n;
}

/** The distance of the pixel in area that comes closest to colour. */
inline int closestPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int best = 256;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmin (best, colourDistance (image.getPixelAt (x, y), colour));
    return best;
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::Point<float> downAt,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, clicks, position != downAt);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    return mouseAt (c, position, position, mods);
}

inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** Presses at from, drags to to (when they differ) and releases there. */
inline void clickOrDrag (juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                         juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    c.mouseDown (mouseAt (c, from, from, mods));
    if (to != from)
        c.mouseDrag (mouseAt (c, to, from, mods));
    c.mouseUp (mouseAt (c, to, from, mods));
}
}
