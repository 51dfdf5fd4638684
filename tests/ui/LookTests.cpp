/*
 * Tests vn::Look. The first group covers which typefaces it takes from the VANTRELO_FONTS
 * variable, running each case in a child process of this binary. The rest cover its rule for bold
 * styles, its fonts and colours, the contrast of JUCE's own file chooser drawn in its colours,
 * where popup menus open, its path-drawn glyphs, and how much of a long text it lays out. The
 * child, LookProbe, prints regular= and bold= lines that valueOf reads back. The layout test
 * counts characters through a look whose typefaces are wrapped in counting ones.
 */
#include "ui/Look.h"
#include "ui/Icons.h"
#include "UiTestSupport.h"
#include "TestSupport.h"
#include "SpecialFiles.h"
#include "app/SafeText.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <typeinfo>

namespace
{
// The typeface rows load the fonts at these system paths. As the expectations show, they name
// themselves DejaVu Sans Mono and DejaVu Serif, style Book.
const juce::String dejaVuMono  = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const juce::String dejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Shows a typeface as name/style, for example Lato/Bold, or as none for a null pointer.
juce::String describe (const juce::Typeface::Ptr& t)
{
    return t == nullptr ? juce::String ("none") : t->getName() + "/" + t->getStyle();
}

juce::String describeLook (vn::Look& look, const juce::String& prefix)
{
    // Asks the look for the typefaces of a 12-point regular font and a bold one from makeFont,
    // giving one key=value line each.
    return prefix + "regular=" + describe (look.getTypefaceForFont (vn::makeFont (12.0f, false))) + "\n"
         + prefix + "bold="    + describe (look.getTypefaceForFont (vn::makeFont (12.0f, true))) + "\n";
}

// Returns everything after the first = on the first line that starts with key=, or <missing> if
// there is none. Because the line must start with the key, regular does not match a second-regular
// line.
juce::String valueOf (const juce::String& output, const juce::String& key)
{
    for (auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return "<missing>";
}
}

// Runs only as a child of the typeface tests: which typefaces are loaded is
// fixed once per process, so each environment gets a process of its own.
VN_TEST_CHILD (LookProbe)
{
   #if ! defined (__SANITIZE_ADDRESS__)
    // A reader without bound (of /dev/zero, say) fails here instead of
    // taking the machine's memory.
    rlimit limit { 4LL << 30, 4LL << 30 };
    ::setrlimit (RLIMIT_AS, &limit);
   #endif

    // Bytes a String can't carry come in hex.
    if (const char* hex = std::getenv ("VN_LOOK_PROBE_FONTS_HEX"))
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (hex);
        ::setenv ("VANTRELO_FONTS", std::string ((const char*) bytes.getData(), bytes.getSize()).c_str(), 1);
    }

    // Building a Look loads the typefaces, and what it then resolves is printed for the parent to
    // read.
    vn::Look first;
    std::printf ("%s", describeLook (first, "").toRawUTF8());

    // A second Look, built after the variable changes, shows whether the first choice sticks.
    if (const char* second = std::getenv ("VN_LOOK_PROBE_SECOND"))
    {
        ::setenv ("VANTRELO_FONTS", second, 1);
        vn::Look another;
        std::printf ("%s", describeLook (another, "second-").toRawUTF8());
    }
    // Flushed so the output reaches the parent before the child ends.
    std::fflush (stdout);
}

TEST (LookTypefaces, EnvironmentChoosesTheTypefaces)
{
    const juce::String lato = "Lato/Regular", latoBold = "Lato/Bold";
    const juce::String mono = "DejaVu Sans Mono/Book", serif = "DejaVu Serif/Book";

    vn::test::TempFolder temp;
    // Three paths that are not readable font files of bounded size: a FIFO, a folder, and a file
    // grown sparse.
    const auto fifo = temp / "font.fifo", folder = temp / "fonts", sparse = temp / "huge.ttf";
    ASSERT_TRUE (vn::test::makeFifo (fifo));
    folder.createDirectory();
    ASSERT_TRUE (sparse.create().wasOk());
    // truncate extends the empty file to 2 GiB (2 << 30 bytes) without writing any data.
    ASSERT_EQ (::truncate (sparse.getFullPathName().toRawUTF8(), 2LL << 30), 0);
    const std::string serifPath = dejaVuSerif.toStdString();

    // Only a regular file of bounded size is read; anything else stands
    // there, the built-in typefaces are used. A value that is not UTF-8
    // counts as unset, even where JUCE would decode it into a path that works.
    struct Case
    {
        // The three constructors let a row's value be given as a juce::String, a literal or raw
        // bytes. A juce::String goes through UTF-8, so the last rows can splice in bytes that are
        // not strict UTF-8.
        Case (const char* n, const juce::String& e, juce::String r, juce::String b) : Case (n, e.toStdString(), r, b) {}
        Case (const char* n, const char* e, juce::String r, juce::String b) : Case (n, std::string (e), r, b) {}
        Case (const char* n, std::string e, juce::String r, juce::String b) : name (n), env (std::move (e)), regular (r), bold (b) {}
        const char* name;
        std::string env;
        juce::String regular, bold;
    };
    // Exactly two paths give the regular and the bold face, and an empty or missing second path
    // falls back to the first for both. One path, three paths, or any unreadable entry leave Lato
    // for both.
    const Case cases[] = {
        { "unset",       "<unset>",                                      lato, latoBold },
        { "empty",       "",                                             lato, latoBold },
        { "one path",    dejaVuMono,                                     lato, latoBold },
        { "three paths", dejaVuMono + ";" + dejaVuSerif + ";" + dejaVuMono, lato, latoBold },
        { "A;B",         dejaVuMono + ";" + dejaVuSerif,                 mono, serif },
        { "A;",          dejaVuMono + ";",                               mono, mono },
        { "missing B",   dejaVuMono + ";/no/such/font.ttf",              mono, mono },
        { "B a FIFO",    dejaVuMono + ";" + fifo.getFullPathName(),      lato, latoBold },
        { "B /dev/zero", dejaVuMono + ";/dev/zero",                      lato, latoBold },
        { "A a folder",  folder.getFullPathName() + ";" + dejaVuSerif,   lato, latoBold },
        { "B 2 GB",      dejaVuMono + ";" + sparse.getFullPathName(),    lato, latoBold },
        { "a lone 0x80", (dejaVuMono + ";" + dejaVuSerif).toStdString() + "\x80", lato, latoBold },
        { "overlong /",  (dejaVuMono + ";").toStdString() + "\xc0\xaf" + serifPath.substr (1), lato, latoBold },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringPairArray env;
        env.set ("VN_LOOK_PROBE", "1");
        // Strict UTF-8 values are passed as they are. Any other value goes through the hex
        // variable, which the child decodes back into the same bytes.
        if (vn::isStrictUtf8 (c.env.data(), c.env.size()))
            env.set ("VANTRELO_FONTS", juce::String::fromUTF8 (c.env.data(), (int) c.env.size()));
        else
            env.set ("VN_LOOK_PROBE_FONTS_HEX", juce::String::toHexString (c.env.data(), (int) c.env.size(), 0));

        // A child stuck opening the FIFO gets a writer: it then fails the
        // row instead of hanging the test. (A read without bound ends at
        // the child's memory limit.)
        vn::test::FifoRelease release (fifo);
        // Runs the LookProbe child with this environment and collects what it printed.
        const auto out = vn::test::runSelf ({ vn::test::childArgument ("LookProbe") }, env);
        EXPECT_FALSE (release.hadToRelease()) << "the child waited in opening the FIFO";
        EXPECT_EQ (valueOf (out, "regular"), c.regular) << out;
        EXPECT_EQ (valueOf (out, "bold"), c.bold) << out;
    }
}

TEST (LookTypefaces, EmptyFirstPathFallsBackToTheSystemTypeface)
{
    juce::StringPairArray env;
    env.set ("VN_LOOK_PROBE", "1");
    // An empty first path in front of a valid second one.
    env.set ("VANTRELO_FONTS", ";" + dejaVuSerif);
    const auto out = vn::test::runSelf ({ vn::test::childArgument ("LookProbe") }, env);

    // The regular face must exist, but it must be neither the built-in Lato nor the second path's
    // serif.
    const auto regular = valueOf (out, "regular");
    EXPECT_NE (regular, "<missing>") << out;
    EXPECT_FALSE (regular.startsWith ("Lato")) << out;
    EXPECT_FALSE (regular.startsWith ("DejaVu Serif")) << out;
    // No bold typeface is used either: bold text takes the framework's own face.
    EXPECT_FALSE (valueOf (out, "bold").startsWith ("DejaVu Serif")) << out;
}

TEST (LookTypefaces, SecondLookKeepsTheFirstTypefaces)
{
    juce::StringPairArray env;
    env.set ("VN_LOOK_PROBE", "1");
    env.set ("VANTRELO_FONTS", dejaVuMono + ";" + dejaVuSerif);
    // Empty, so the second Look sees VANTRELO_FONTS with an empty value, which on its own would
    // mean Lato. The DejaVu faces chosen for the first Look are expected instead.
    env.set ("VN_LOOK_PROBE_SECOND", "");
    const auto out = vn::test::runSelf ({ vn::test::childArgument ("LookProbe") }, env);

    EXPECT_EQ (valueOf (out, "second-regular"), "DejaVu Sans Mono/Book") << out;
    EXPECT_EQ (valueOf (out, "second-bold"), "DejaVu Serif/Book") << out;
}

TEST (LookTypefaces, StyleRuleAndNamedTypefaces)
{
    vn::Look look;
    // The static getters return the regular and bold typefaces the look hands out.
    auto regular = vn::Look::getRegularTypeface();
    auto bold = vn::Look::getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    const auto sans = juce::Font::getDefaultSansSerifFontName();
    struct Case { const char* style; bool isBold; };
    // Any style naming bold, in either capitalisation, maps to the bold face. Italic alone, or
    // light, maps to the regular face.
    const Case cases[] = {
        { "Bold", true }, { "SemiBold Italic", true }, { "Semibold", true }, { "Bold Italic", true },
        { "Regular", false }, { "Italic", false }, { "Light", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        auto face = look.getTypefaceForFont (juce::Font (sans, c.style, 12.0f));
        // Compared as pointers, so the look must return the very same typeface objects.
        EXPECT_EQ (face, c.isBold ? bold : regular);
    }

    // A font that names its own typeface is left to the framework.
    auto named = look.getTypefaceForFont (juce::Font ("DejaVu Serif", "Book", 12.0f));
    EXPECT_NE (named, regular);
    EXPECT_NE (named, bold);
}

TEST (Look, FontsAndColourTable)
{
    vn::Look look;
    juce::TextButton button;
    juce::ComboBox combo;
    juce::Label label;
    label.setFont (juce::Font (20.0f));

    // A text button's font is 12-point bold whatever button height (40) is passed, while a label
    // keeps the 20-point font set on it.
    EXPECT_EQ (look.getTextButtonFont (button, 40).getHeight(), 12.0f);
    EXPECT_EQ (look.getTextButtonFont (button, 40).getTypefaceStyle(), "Bold");
    EXPECT_EQ (look.getComboBoxFont (combo).getHeight(), 13.0f);
    EXPECT_EQ (look.getPopupMenuFont().getHeight(), 13.5f);
    EXPECT_EQ (look.getLabelFont (label).getHeight(), 20.0f);

    // Spot checks of the colour table, compared as ARGB words. A zero outline colour is fully
    // transparent.
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff2b2824u);
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x4c8a7a3au);
    EXPECT_EQ (look.findColour (juce::ScrollBar::thumbColourId).getARGB(), 0x996b6156u);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xffb5652au);
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0u);

    // atFactor sets alpha to 0.5 · 255, which rounds to 0x80, while atAlpha sets the alpha byte
    // directly.
    EXPECT_EQ (vn::atFactor (vn::palette::black, 0.5f).getARGB(), 0x80000000u);
    EXPECT_EQ (vn::atAlpha (vn::palette::cream, 0x10).getARGB(), 0x10f3ecdbu);
}

namespace
{
double relativeLuminance (juce::Colour c)
{
    // Each 8-bit channel is linearised: values up to 0.03928 are divided by 12.92, and the rest
    // follow the 2.4 power curve. Red, green and blue are then weighted 0.2126, 0.7152 and 0.0722,
    // and alpha plays no part.
    const auto channel = [] (juce::uint8 v)
    {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    // The lighter luminance over the darker, each plus 0.05. This runs from 1 for equal colours to
    // 21 for white on black, (1 + 0.05) / (0 + 0.05).
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

/** The contrast between the commonest colour of an area (its background)
    and the pixel that stands out most from it (the text). */
double textContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    // Clipped to the image so no pixel outside it is read. An area that misses the image entirely
    // yields 0, which fails every threshold.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    if (counts.empty())
        return 0.0;
    // The most frequent exact ARGB value counts as the background. A tie goes to the lowest value,
    // since the map is ordered and max_element keeps the first maximum.
    const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                            [] (auto& a, auto& b) { return a.second < b.second; })->first);
    // Starts at 1, the ratio of a colour with itself, so an area of one colour scores 1.
    double best = 1.0;
    for (auto& [argb, n] : counts)
        best = juce::jmax (best, contrastRatio (juce::Colour (argb), background));
    return best;
}
}

TEST (Look, JuceOwnFileChooserIsReadableInOurColours)
{
    // Without a desktop chooser helper JUCE shows its own chooser window,
    // drawn by our look: every text in it must stand out from what lies
    // behind it.
    vn::test::TempFolder temp;
    const auto folder = temp / "music";
    folder.getChildFile ("Songs").createDirectory();
    folder.getChildFile ("Take one.wav").replaceWithText ("x");

    vn::Look look;
    // Installed as the default so every component built in the block below draws with it. The
    // block ends them all before the default is reset at the end.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        juce::WildcardFileFilter filter ("*.wav", "*", "Audio files");
        juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode
                                                | juce::FileBrowserComponent::canSelectFiles,
                                            folder, &filter, nullptr);
        juce::Component parent;
        juce::FileChooserDialogBox box ("Load an audio file", {}, browser, false,
                                        browser.findColour (juce::AlertWindow::backgroundColourId), &parent);
        box.setSize (600, 400);
        browser.setFileName ("Take one.wav");

        juce::ListBox* list = nullptr;
        std::vector<juce::Component*> texts;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            // Hidden and disabled controls are no text to read.
            if (! c.isVisible() || ! c.isEnabled())
                return;
            // The file list is kept so the test can wait for its rows and measure them.
            if (auto* l = dynamic_cast<juce::ListBox*> (&c))
                list = l;
            if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
                texts.push_back (label);
            if (dynamic_cast<juce::TextButton*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr
                || dynamic_cast<juce::TextEditor*> (&c) != nullptr)
                texts.push_back (&c);
            // Children of a label are not visited, but the label itself is measured.
            for (auto* child : c.getChildren())
                if (dynamic_cast<juce::Label*> (&c) == nullptr)
                    walk (*child);
        };
        walk (box);
        ASSERT_NE (list, nullptr);
        // The rows arrive while the message loop runs, so the loop runs for up to 250 × 20 ms = 5
        // s until both entries, Songs and Take one.wav, are listed.
        for (int i = 0; i < 250 && list->getModel()->getNumRows() < 2; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_EQ (list->getModel()->getNumRows(), 2);
        // Refreshes the list so the snapshot shows both rows.
        list->updateContent();

        const auto shot = box.createComponentSnapshot (box.getLocalBounds());
        vn::test::writeTestPng (shot, "look", "file-chooser");

        for (int row = 0; row < 2; ++row)
        {
            // The row's text, right of its icon.
            const auto area = box.getLocalArea (list, list->getRowPosition (row, true)).withTrimmedLeft (34);
            // Each row's text must reach a ratio of at least 4.5 against the colour behind it.
            EXPECT_GE (textContrast (shot, area), 4.5) << "row " << row << " at " << area.toString();
        }
        ASSERT_GE (texts.size(), 5u) << "the file label, path and name boxes and the two buttons";
        for (auto* c : texts)
        {
            // Each control's bounds are given in its parent's coordinates, so they are converted
            // into the box's coordinates, where the snapshot lies.
            const auto area = box.getLocalArea (c->getParentComponent(), c->getBounds());
            auto* label = dynamic_cast<juce::Label*> (c);
            EXPECT_GE (textContrast (shot, area), 4.5)
                << typeid (*c).name() << " " << (label != nullptr ? label->getText() : c->getName()) << " at " << area.toString();
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (Look, PopupMenusOpenInsideTheTopLevelContent)
{
    vn::Look look;
    juce::Component top, middle, button;
    top.addAndMakeVisible (middle);
    middle.addAndMakeVisible (button);

    // With only a target, the menu opens in the target's top-level component. An explicit parent
    // takes precedence, and with neither there is no parent at all.
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&button)), &top);
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options()
                   .withTargetComponent (&button).withParentComponent (&middle)), &middle);
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);

    // A scaled page inside the window: its menus open in the page and scale with it.
    middle.setTransform (juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&button)), &middle);
}

TEST (Look, PathGlyphsReplaceWhatLatoLacks)
{
    vn::Look look;
    const auto font = vn::makeFont (14.0f, false);

    EXPECT_FALSE (vn::isPathGlyph ('A'));
    EXPECT_FALSE (vn::isPathGlyph (0x2606));    // the hollow star is not one of ours

    // Each glyph is measured like a character and drawn as ink to the right
    // of the word, in the area its advance takes.
    for (juce::juce_wchar glyph : { 0x25c0, 0x25b6, 0x25be, 0x25b8, 0x2605, 0x266f, 0x2325 })
    {
        SCOPED_TRACE ("U+" + juce::String::toHexString ((int) glyph));
        const auto text = "PRACTISE " + juce::String::charToString (glyph);

        EXPECT_TRUE (vn::isPathGlyph (glyph));
        // The glyph must widen the text by more than 3 pixels beyond the word and its space.
        const float width = vn::glyphTextWidth (font, text);
        EXPECT_GT (width, font.getStringWidthFloat ("PRACTISE ") + 3.0f);

        juce::Image image (juce::Image::ARGB, 200, 30, true);
        {
            juce::Graphics g (image);
            g.setFont (font);
            g.setColour (juce::Colours::white);
            vn::drawTextWithGlyphs (g, text, { 0.0f, 0.0f, 200.0f, 30.0f }, juce::Justification::centredLeft);
        }
        // Ink is looked for from the end of the word onwards, where only the glyph is drawn.
        const int wordEnd = (int) std::ceil (font.getStringWidthFloat ("PRACTISE "));
        int inked = 0, rightmost = 0;
        for (int x = wordEnd; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                {
                    ++inked;
                    rightmost = x;
                }
        EXPECT_GT (inked, 6);
        // The rightmost inked column must lie within the measured width plus one pixel.
        EXPECT_LE (rightmost, (int) std::ceil (width) + 1);
    }

    // For the eye: the seven at two sizes beside real text.
    juce::Image sheet (juce::Image::ARGB, 360, 90, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (vn::palette::dark));
        g.setColour (juce::Colour (vn::palette::cream));
        const auto all = juce::String::fromUTF8 ("A \xe2\x97\x80 \xe2\x96\xb6 \xe2\x96\xbe \xe2\x96\xb8 "
                                                 "\xe2\x98\x85 \xe2\x99\xaf \xe2\x8c\xa5 Z");
        g.setFont (vn::makeFont (14.0f, false));
        vn::drawTextWithGlyphs (g, all, { 10.0f, 5.0f, 340.0f, 30.0f }, juce::Justification::centredLeft);
        g.setFont (vn::makeFont (28.0f, true));
        vn::drawTextWithGlyphs (g, all, { 10.0f, 40.0f, 340.0f, 45.0f }, juce::Justification::centredLeft);
    }
    EXPECT_TRUE (vn::test::writeTestPng (sheet, "look", "path-glyphs").existsAsFile());
}

//==============================================================================
namespace
{
/** Lato as the look gives it, counting every character that a layout or a
    measurement hands to the typeface: the work of JUCE's text layouts. */
class CountingTypeface : public juce::Typeface
{
public:
    // Keeps the wrapped typeface's name and style, so it still reports itself as, for example,
    // Lato. The counter is shared with the look that made it.
    CountingTypeface (juce::Typeface::Ptr typeface, std::shared_ptr<juce::int64> counter)
        : Typeface (typeface->getName(), typeface->getStyle()), inner (std::move (typeface)), characters (std::move (counter)) {}

    // Metrics and outlines pass straight through and are not counted.
    float getAscent() const override                { return inner->getAscent(); }
    float getDescent() const override               { return inner->getDescent(); }
    float getHeightToPointsFactor() const override  { return inner->getHeightToPointsFactor(); }
    bool isHinted() const override                 { return inner->isHinted(); }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override { return inner->getOutlineForGlyph (glyph, path); }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float height) override
    {
        return inner->getEdgeTableForGlyph (glyph, t, height);
    }

    // Each measuring or layout call adds the length of the text it was given.
    float getStringWidth (const juce::String& text) override
    {
        *characters += text.length();
        return inner->getStringWidth (text);
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        *characters += text.length();
        inner->getGlyphPositions (text, glyphs, xOffsets);
    }

    // Public so the look can find the wrapper that belongs to a given typeface.
    const juce::Typeface::Ptr inner;

private:
    std::shared_ptr<juce::int64> characters;
};

/** The look with its typefaces wrapped in counting ones; installed as the
    default look-and-feel while it lives, with JUCE's process-wide typeface
    cache emptied on the way in, so every font made in between counts. On
    the way out the cache gets the look's own typefaces again, as the tests
    that follow expect of it. */
class CountingLook : public vn::Look
{
public:
    CountingLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (this);
        // Emptying the cache makes every font made from here on ask this look for its typeface, so
        // no text escapes the count.
        juce::Typeface::clearTypefaceCache();
    }

    ~CountingLook() override
    {
        // Counting stops first. That way the fonts made below put the look's own typefaces, not
        // wrappers, back into the cache while this look is still the default.
        counting = false;
        juce::Typeface::clearTypefaceCache();
        for (bool bold : { false, true })
            (void) vn::makeFont (12.0f, bold).getTypefacePtr();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        // The wrapper for a typeface is made once and returned again afterwards, so each typeface
        // stays a single object. wrapped holds a reference to each wrapper.
        auto typeface = vn::Look::getTypefaceForFont (font);
        if (! counting)
            return typeface;
        for (auto* w : wrapped)
            if (w->inner == typeface)
                return w;
        return wrapped.add (new CountingTypeface (typeface, characters));
    }

    // The test resets this before each drawing and reads it afterwards.
    std::shared_ptr<juce::int64> characters = std::make_shared<juce::int64> (0);

private:
    bool counting = true;
    juce::ReferenceCountedArray<CountingTypeface> wrapped;
};

juce::String repeatedTo (const juce::String& unit, int length)
{
    // Repeats the unit enough times and cuts the result to exactly length characters. For example,
    // the unit "abc " with length 10 gives "abc abc ab".
    return juce::String::repeatedString (unit, length / unit.length() + 1).substring (0, length);
}
}

// However long a text, the look lays out and measures no more than a bounded
// part of it: every drawing below hands as many characters to the typeface
// for a text of 100,000 characters as for one of 10,000.
TEST (LookText, LongTextsAreLaidOutOnlyAsFarAsTheyCanShow)
{
    CountingLook look;
    // Every case draws into this one image. Only the count matters, not the pixels.
    juce::Image image (juce::Image::ARGB, 400, 200, true);

    using Draw = std::function<void (juce::Graphics&, const juce::String&)>;
    struct Case { const char* name; Draw draw; };
    // Each case is one way the look draws or measures text.
    const Case cases[] = {
        { "one line", [] (juce::Graphics& g, const juce::String& t)
            {
                g.setFont (vn::makeFont (13.0f, false));
                vn::drawTextWithGlyphs (g, t, { 0.0f, 0.0f, 300.0f, 20.0f }, juce::Justification::centredLeft);
            } },
        { "one line, no ellipsis", [] (juce::Graphics& g, const juce::String& t)
            {
                g.setFont (vn::makeFont (12.5f, false));
                vn::drawTextWithGlyphs (g, t, { 0.0f, 0.0f, 300.0f, 20.0f }, juce::Justification::centredLeft, false);
            } },
        { "message of 8 lines", [] (juce::Graphics& g, const juce::String& t)
            {
                g.setFont (vn::makeFont (13.0f, false));
                vn::drawFittedTextWithGlyphs (g, t, { 0.0f, 0.0f, 300.0f, 150.0f }, juce::Justification::topLeft, 8, 1.0f);
            } },
        { "text button", [] (juce::Graphics& g, const juce::String& t)
            {
                juce::TextButton button (t);
                button.setSize (120, 26);
                button.paintEntireComponent (g, false);
            } },
        { "toggle button", [] (juce::Graphics& g, const juce::String& t)
            {
                juce::ToggleButton button (t);
                button.setSize (200, 22);
                button.paintEntireComponent (g, false);
            } },
        { "panel card title", [] (juce::Graphics& g, const juce::String& t)
            {
                juce::Rectangle<float> card (0.0f, 0.0f, 300.0f, 120.0f);
                vn::drawPanelCard (g, card, juce::Colour (vn::palette::teal), t);
            } },
        { "width", [] (juce::Graphics&, const juce::String& t)
            {
                (void) vn::glyphTextWidth (vn::makeFont (13.0f, true), t);
            } },
        { "tooltip", [&look] (juce::Graphics& g, const juce::String& t)
            {
                // The tooltip is sized for a 1920 by 1080 screen, then drawn at that size.
                const auto bounds = look.getTooltipBounds (t, {}, { 0, 0, 1920, 1080 });
                look.drawTooltip (g, t, bounds.getWidth(), bounds.getHeight());
            } },
    };

    // Three units, each repeated out to both lengths: plain words, path glyphs among multi-byte
    // characters, and line breaks.
    const std::pair<const char*, juce::String> texts[] = {
        { "words",       "Take 12 of the song [T] " },
        { "path glyphs", juce::String::fromUTF8 ("Next \xe2\x96\xb6 song \xe2\x98\x85 \xc2\xb7 ") },
        { "lines",       "A line of the message,\nand the next one " },
    };

    for (auto& [textName, unit] : texts)
    {
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + textName);
            // Draws a text of the given length and returns how many characters were handed to the
            // typefaces while drawing it.
            const auto work = [&] (int length)
            {
                const auto text = repeatedTo (unit, length);
                *look.characters = 0;
                juce::Graphics g (image);
                c.draw (g, text);
                return *look.characters;
            };

            const auto shorter = work (10000), longer = work (100000);
            EXPECT_GT (shorter, 0);
            // Equal counts mean the part that is laid out does not grow with the text beyond
            // 10,000 characters.
            EXPECT_EQ (longer, shorter);
        }
    }
}

TEST (LookText, ShownPartIsThePrefixWithAnEllipsis)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto accented = juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x96\xb6 ");

    // A plain unit and one with multi-byte characters, so the cut is checked in characters and not
    // in bytes.
    for (auto& unit : { juce::String ("abc "), accented })
    {
        SCOPED_TRACE (unit);
        // A text of exactly maxShownCharacters characters comes back unchanged.
        const auto whole = repeatedTo (unit, vn::maxShownCharacters);
        EXPECT_EQ (vn::shownText (whole), whole);

        const auto longer = repeatedTo (unit, vn::maxShownCharacters * 3 + 1);
        const auto shown = vn::shownText (longer);
        // A longer text is cut to its first maxShownCharacters characters, with one ellipsis
        // character added.
        EXPECT_EQ (shown.length(), vn::maxShownCharacters + 1);
        EXPECT_TRUE (shown.endsWith (ellipsis));
        EXPECT_EQ (shown.dropLastCharacters (1), longer.substring (0, vn::maxShownCharacters));
    }
}
