#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Shared by the UI-level tests: the by-eye image writer, the missing-glyph
    check, and mouse events made by hand, so widgets' handlers can be driven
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
