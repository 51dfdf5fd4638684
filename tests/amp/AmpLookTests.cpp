/*
 * Tests the amp's drawing helpers and AmprivaLookAndFeel. It covers the version and cabinet texts,
 * pointOnCircle geometry and fonts, the body that drawCard returns and the colours it paints, the
 * colour table and slider text box, which component a popup menu attaches to, how the knob arc
 * lights up with position, and whether every fixed text has real glyphs in both embedded Lato
 * faces. The drawing tests paint into in-memory ARGB images and read single pixels back, and the
 * knob test also saves a sheet for checking by eye.
 */
#include "AmpEditorTestSupport.h"
#include "amp/AmpLook.h"

#include <gtest/gtest.h>

TEST (AmpLook, TextsAndSmallHelpers)
{
    struct Case { const char* input; const char* expected; };
    // A version with exactly two dots that ends in 0 loses that final ".0". One dot, a last digit
    // other than 0, or three dots leave the text as given.
    const Case versions[] = {
        { "2.0", "2.0" },       // one dot: unchanged
        { "1.2.0", "1.2" },
        { "3.1.0", "3.1" },
        { "0.2.1", "0.2.1" },
        { "1.0.0.0", "1.0.0.0" },
    };
    for (auto& c : versions)
    {
        SCOPED_TRACE (c.input);
        EXPECT_EQ (versionText (c.input), c.expected);
    }

    EXPECT_EQ (ampVersionLabel, "v0.2.1");
    EXPECT_EQ (ampSeparator, juce::String::fromUTF8 ("  \xc2\xb7  "));

    // cabinetText takes the instrument first and the model second, the same order the glyph test
    // below uses.
    EXPECT_EQ (cabinetText (0, 0), juce::String::fromUTF8 ("4\xc3\x97" "12 closed"));
    EXPECT_EQ (cabinetText (1, 0), juce::String::fromUTF8 ("8\xc3\x97" "10"));
    EXPECT_EQ (modelColour (0, 3), juce::Colour (0xff8e3b34));

    // In screen coordinates angle 0 points up and angles turn clockwise. At radius 5 around (10,
    // 20), angle 0 gives (10, 15), pi/2 gives (15, 20) and pi gives (10, 25).
    const juce::Point<float> centre (10.0f, 20.0f);
    const float pi = juce::MathConstants<float>::pi;
    struct Point { float angle, x, y; };
    for (auto& p : { Point { 0.0f, 10.0f, 15.0f }, Point { pi / 2.0f, 15.0f, 20.0f }, Point { pi, 10.0f, 25.0f } })
    {
        const auto q = pointOnCircle (centre, 5.0f, p.angle);
        EXPECT_NEAR (q.x, p.x, 1.0e-5f);
        EXPECT_NEAR (q.y, p.y, 1.0e-5f);
    }

    // ampFont asks for the default sans-serif name together with a style, and that is the pair
    // LatoLook uses to pick its regular or bold face.
    const auto regular = ampFont (14.0f, false), bold = ampFont (9.5f, true);
    EXPECT_EQ (regular.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (bold.getHeight(), 9.5f);
}

// The header band takes 36 pixels off the top of the area, so a 120-pixel area at y 10 leaves a
// body at y 46 that is 84 high. drawCard also shrinks the area passed in to that body. A pixel in
// the band shows the given colour, and one in the body shows the fixed body colour.
TEST (AmpLook, CardReturnsItsBodyAndDrawsItsBand)
{
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (image);

    juce::Rectangle<float> area (20.0f, 10.0f, 200.0f, 120.0f);
    const auto body = drawCard (g, area, juce::Colour (0xff8e3b34), "AMP", "Guitar", false);
    EXPECT_EQ (body, juce::Rectangle<float> (20.0f, 46.0f, 200.0f, 84.0f));
    EXPECT_EQ (area, body) << "the caller's area shrinks too";
    EXPECT_EQ (image.getPixelAt (120, 40), juce::Colour (0xff8e3b34)) << "the header band";
    EXPECT_EQ (image.getPixelAt (120, 100), juce::Colour (0xffe8dfc8)) << "the body";

    // A 30-pixel area is shorter than the 36-pixel header, so the body comes back empty, sitting
    // at the area's bottom edge, 150 + 30 = 180.
    juce::Rectangle<float> low (0.0f, 150.0f, 100.0f, 30.0f);
    const auto none = drawCard (g, low, AmpColours::teal, "LOW", {}, true);
    EXPECT_TRUE (none.isEmpty());
    EXPECT_FLOAT_EQ (none.getY(), 180.0f);
}

// Each colour id is read back from a fresh look-and-feel. The slider, label and editor texts all
// share one dark colour, the text-box backgrounds and outlines are fully transparent, and the
// popup menu has its own dark background with cream text.
TEST (AmpLook, ColourTableAndSliderTextBox)
{
    AmprivaLookAndFeel look;
    const juce::Colour dark (0xff2b2621), clear (0x00000000), selection (0x4c2f6e6a);
    struct Case { int id; juce::Colour colour; };
    const Case cases[] = {
        { juce::Slider::textBoxTextColourId, dark },
        { juce::Slider::textBoxOutlineColourId, clear },
        { juce::Slider::textBoxBackgroundColourId, clear },
        { juce::Slider::textBoxHighlightColourId, selection },
        { juce::Label::textColourId, dark },
        { juce::Label::textWhenEditingColourId, dark },
        { juce::TextEditor::textColourId, dark },
        { juce::TextEditor::backgroundColourId, AmpColours::cream },
        { juce::TextEditor::highlightColourId, selection },
        { juce::TextEditor::highlightedTextColourId, dark },
        { juce::CaretComponent::caretColourId, dark },
        { juce::ComboBox::textColourId, AmpColours::cream },
        { juce::ComboBox::arrowColourId, AmpColours::cream },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff26231f) },
        { juce::PopupMenu::textColourId, AmpColours::cream },
        { juce::PopupMenu::headerTextColourId, juce::Colour (0xffa59c8c) },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffb8662c) },
        { juce::PopupMenu::highlightedTextColourId, AmpColours::cream },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.id));
        EXPECT_EQ (look.findColour (c.id), c.colour);
    }

    // The look creates the slider text box, and the unique_ptr here owns and deletes it. Its font
    // is 13-pixel regular, and its background and outline are transparent.
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 14.0f);

    juce::Slider slider;
    std::unique_ptr<juce::Label> box (look.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_EQ (box->getFont().getTypefaceStyle(), "Regular");
    EXPECT_EQ (box->findColour (juce::Label::textColourId), dark);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), clear);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), clear);
}

// The parent is chosen in this order: an explicit parent wins, else the target's top-level
// component, which is the target itself when it has no parent, else null, meaning the desktop. The
// free function and the look-and-feel override must agree in every case.
TEST (AmpLook, MenusOpenInTheWindowOfWhoeverOpenedThem)
{
    juce::Component window, panel, button, explicitParent;
    window.addChildComponent (panel);
    panel.addChildComponent (button);

    AmprivaLookAndFeel look;
    struct Case { const char* name; juce::PopupMenu::Options options; juce::Component* expected; };
    const Case cases[] = {
        { "a parent wins", juce::PopupMenu::Options().withParentComponent (&explicitParent).withTargetComponent (&button), &explicitParent },
        { "a target: its top-level component", juce::PopupMenu::Options().withTargetComponent (&button), &window },
        { "a target with no parent: itself", juce::PopupMenu::Options().withTargetComponent (&window), &window },
        { "neither: on the desktop", juce::PopupMenu::Options(), nullptr },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (menuParentComponentFor (c.options), c.expected);
        EXPECT_EQ (look.getParentComponentForMenuOptions (c.options), c.expected);
    }
}

TEST (AmpLook, KnobArcFollowsThePosition)
{
    amptest::UseLato lato;
    AmprivaLookAndFeel look;
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff8e3b34));

    // The arc runs from 1.25 pi to 2.75 pi, a sweep of 1.5 pi. The sheet has three 130-pixel
    // cells, and each knob is drawn 5 pixels into its cell.
    const float pi = juce::MathConstants<float>::pi, start = 1.25f * pi, end = 2.75f * pi;
    juce::Image sheet (juce::Image::ARGB, 3 * 130, 130, true);
    juce::Graphics sheetG (sheet);
    sheetG.fillAll (juce::Colour (0xffe8dfc8));

    // The arc (radius 0.43 of 120) just after the start, on the left below
    // the middle, and just before the end, on the right.
    const auto nearStart = pointOnCircle ({ 60.0f, 60.0f }, 0.43f * 120.0f, start + 0.15f);
    const auto nearEnd = pointOnCircle ({ 60.0f, 60.0f }, 0.43f * 120.0f, end - 0.15f);

    struct Case { float position; bool startLit, endLit; };
    const Case cases[] = { { 0.0f, false, false }, { 0.5f, true, false }, { 1.0f, true, true } };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (cases[i].position);
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 120, 120, cases[i].position, start, end, slider);

        // A pixel counts as lit when its red channel is below 0xc0, and the fill colour's red is
        // 0x8e. Position 0 lights neither point, 0.5 lights only the one near the start, and 1
        // lights both.
        const auto lit = [&] (juce::Point<float> p) { return image.getPixelAt ((int) p.x, (int) p.y).getRed() < 0xc0; };
        EXPECT_EQ (lit (nearStart), cases[i].startLit);
        EXPECT_EQ (lit (nearEnd), cases[i].endLit);
        sheetG.drawImageAt (image, 130 * i + 5, 5);
    }
    amptest::writeTestPng (sheet, "knobs-start-middle-end");
}

// Each listed text is added to the list along with each model's title, upper-case name,
// description and cabinet text for both instruments and every factory program name. Every
// character of every entry must have a real glyph in both the regular and bold Lato faces.
TEST (AmpLook, EveryFixedTextHasItsGlyphsInLato)
{
    amptest::LatoLook lato;
    ASSERT_NE (lato.regular, nullptr);
    ASSERT_NE (lato.bold, nullptr);

    juce::StringArray texts {
        "AMPRIVA", "FELDMOOR" + ampSeparator + "AMP" + ampSeparator + ampVersionLabel, "GUITAR", "BASS", "?",
        "GAIN", "TONE", "VOLUME", "REVERB", "COMP", "CAB", "GR", "ROOM", "AMP", "0123456789 .+-dB",
        juce::String::fromUTF8 ("\xe2\x88\x92" "12"), juce::String::fromUTF8 ("Off \xe2\x80\x93 for your own cabinet or IR"),
        "Room reverb after the cabinet", "Squeeze before the amp", "(custom)", "(none yet)", "My Presets",
        juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"), "Delete preset", "Show preset folder", "Delete \"x\"?",
        "SAVE PRESET", "Name for your preset:", "A preset with this name exists and will be replaced.",
        "Save", "Cancel", "OK", "DELETE PRESET", "The current sound stays as it is.", "PRESET",
        "This preset could not be loaded.", "The preset could not be saved to", "MANUAL",
        "The manual is not included in this build.", "The manual could not be saved to",
        "Previous preset", "Next preset", "Open the Ampriva manual (PDF)",
    };
    for (int instrument = 0; instrument < 2; ++instrument)
    {
        // Bass (instrument 1) and guitar have different model counts, so the loop bound depends on
        // the instrument.
        for (int m = 0; m < (instrument == 1 ? numBassModels : numGuitarModels); ++m)
        {
            const auto& info = getModelInfo (instrument, m);
            texts.add (juce::String (instrument == 1 ? "Bass" : "Guitar") + juce::String::fromUTF8 (" \xc2\xb7 ") + info.name);
            texts.add (juce::String (info.name).toUpperCase());
            texts.add (info.description);
            texts.add (cabinetText (instrument, m));
        }
    }
    for (auto& p : factoryPrograms)
        texts.add (p.name);

    for (auto& text : texts)
    {
        // The loop steps through decoded characters, not bytes, so a multi-byte UTF-8 character is
        // checked as one code point.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            SCOPED_TRACE (text + ": U+" + juce::String::toHexString ((int) *p));
            EXPECT_TRUE (vn::test::hasRealGlyph (*lato.regular, *p));
            EXPECT_TRUE (vn::test::hasRealGlyph (*lato.bold, *p));
        }
    }
}
