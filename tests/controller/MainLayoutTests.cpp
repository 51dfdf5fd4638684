#include "ControllerTestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace vn;
using vn::test::MainFixture;

namespace
{
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
}

TEST (MainLayout, HeaderButtonsFollowTheirTexts)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;

    m.fileButton.setButtonText ("a.wav");
    m.resized();
    EXPECT_EQ (m.fileButton.getBounds(), juce::Rectangle<int> (736, 69, 150, 22));

    m.fileButton.setButtonText (juce::String::repeatedString ("A long file name ", 6) + ".wav");
    m.resized();
    EXPECT_EQ (m.fileButton.getWidth(), 360);
    EXPECT_EQ (m.fileButton.getRight(), 886);

    // Without the back button the chip follows the tabs; with it, it moves
    // right by the button's width and 8 px, and a long file button shrinks
    // so that it still ends at 886.
    const int chipX = m.speedKeyChip.getX();
    EXPECT_EQ (chipX, m.pageTabs.getRight() + 10);
    m.setBackButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x80 THE SET SONG WITH A LONG NAME"));
    m.setBackButton.setVisible (true);
    m.fileButton.setButtonText (juce::String::repeatedString ("A long file name ", 6));
    m.resized();
    EXPECT_EQ (m.setBackButton.getX(), chipX);
    EXPECT_EQ (m.speedKeyChip.getX(), chipX + m.setBackButton.getWidth() + 8);
    EXPECT_EQ (m.fileButton.getX(), m.speedKeyChip.getRight() + 10);
    EXPECT_EQ (m.fileButton.getRight(), 886);

    // Fixed places
    EXPECT_EQ (m.gearButton.getBounds(), juce::Rectangle<int> (864, 12, 34, 28));
    EXPECT_EQ (m.tempoChip.getBounds(), juce::Rectangle<int> (658, 180, 112, 28));
    EXPECT_EQ (m.slotCards[3]->getBounds(), juce::Rectangle<int> (530, 276, 132, 186));
    EXPECT_EQ (m.tunerButton.getRight(), m.inputButton.getX() - 8);
    EXPECT_EQ (m.saveButton.getBounds(), juce::Rectangle<int> (378, 514, 64, 30));
}

TEST (MainLayout, ReadoutStartsRightOfTheLastVisibleTakeButton)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;

    struct Case { const char* name; bool take, clear; int left; };
    const Case cases[] = {
        { "take and clear", true,  true,  342 },
        { "take alone",     true,  false, 310 },
        { "neither",        false, false, 240 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m.takeButton.setVisible (c.take);
        m.clearTakeButton.setVisible (c.clear);
        EXPECT_EQ (m.getReadoutLeft(), c.left);
    }
}

TEST (MainLayout, GainTexts)
{
    struct Case { float gain; juce::String text; };
    const Case cases[] = {
        { getInstrumentGainForBlend (0.0f), minus + "3.0 dB" },
        { getSongGainForBlend (0.0f),       minus + "3.0 dB" },
        { getInstrumentGainForBlend (-1.0f), "0.0 dB" },
        { getSongGainForBlend (-1.0f),      "off" },
        { 0.0004f,                          "off" },
        { 0.0005f,                          "off" },
        { 0.99999f,                         "0.0 dB" },     // rounds to -0.0: shown without a sign
        { 2.0f,                             "6.0 dB" },
        { std::nanf (""),                   "off" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (formatGainDb (c.gain), c.text);
    }
}

TEST (MainLayout, ReadoutTexts)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    EXPECT_EQ (m.getReadoutText(), "");

    test::loadSongAndGrid (m, 60.0, 0.0);
    EXPECT_EQ (m.getReadoutText(), "0:00|1:00");

    test::loadSongAndGrid (m, 60.0, 120.0);
    // Beats every 0.5 s from the phase on, bars of 4.
    struct Case { double songStart, position; const char* text; double phase = 0.0; };
    const Case cases[] = {
        { 0.0, 0.0,    "1.1|0:00|1:00" },
        { 4.0, 2.5,    "0.2|0:02|1:00" },   // the bar before bar 1 shows as 0
        { 4.0, 0.5,    "-|0:00|1:00" },     // earlier bars show "-"
        { 0.0, 30.0,   "16.1|0:30|1:00" },
        // Up to an analysis frame (10 ms) before a beat reads as that
        // beat: bar 1 drawn at 0:00 over a first beat at 0.01 s, and a
        // position put back on bar 12's line a hair early.
        { 0.0, 0.0,    "1.1|0:00|1:00",  0.01 },
        { 0.0, 21.995, "12.1|0:21|1:00" },
        { 0.0, 21.985, "11.4|0:21|1:00" },
        { 0.0, 22.995, "12.3|0:22|1:00" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        m.engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, c.phase, 60.0, 4)));
        m.engine.transport.songStart = c.songStart;
        m.engine.transport.seekTo (c.position);
        test::runEngine (m, 0.02);
        EXPECT_EQ (m.getReadoutText(), c.text);
    }
}

TEST (MainLayout, TabularDigitsTakeTheWidthOfZero)
{
    const auto font = makeFont (14.0f, true);
    EXPECT_FLOAT_EQ (tabularTextWidth (font, "111.1"), tabularTextWidth (font, "888.8"));
    EXPECT_FLOAT_EQ (tabularTextWidth (font, "111.1"), 4.0f * font.getStringWidthFloat ("0") + font.getStringWidthFloat ("."));
    EXPECT_FLOAT_EQ (tabularTextWidth (font, ""), 0.0f);
    EXPECT_FLOAT_EQ (tabularTextWidth (font, "BAR"), font.getStringWidthFloat ("BAR"));
    // Only '0' to '9' are digits: the minus sign keeps its own width.
    EXPECT_FLOAT_EQ (tabularTextWidth (font, minus + "12"),
                     2.0f * font.getStringWidthFloat ("0") + font.getStringWidthFloat (minus));
}

TEST (MainLayout, TabularTextEndsAtTheGivenRightEdge)
{
    // Draws in black on white and finds the ink: it must end at the right
    // edge, and a text without digits must start where its own glyphs put it.
    auto inkSpan = [] (const juce::String& text, float right)
    {
        juce::Image image (juce::Image::RGB, 300, 40, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::white);
            g.setColour (juce::Colours::black);
            drawTabularText (g, text, makeFont (20.0f, false), right, 0.0f, 40.0f);
        }
        int lo = 300, hi = -1;
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt (x, y).getBrightness() < 0.5f)
                {
                    lo = juce::jmin (lo, x);
                    hi = juce::jmax (hi, x);
                }
        return std::make_pair (lo, hi);
    };

    const auto digits = inkSpan ("888.8", 200.0f);
    EXPECT_LE (digits.second, 200);
    EXPECT_GT (digits.second, 190);
    EXPECT_GE (digits.first, (int) (200.0f - tabularTextWidth (makeFont (20.0f, false), "888.8")) - 1);

    const auto empty = inkSpan ("", 200.0f);
    EXPECT_EQ (empty.second, -1);

    // Wide characters that are not digits get their own cells, and one above
    // 255 (U+2212, U+2014) is never taken for a digit.
    const auto dashes = inkSpan (juce::String::fromUTF8 ("\xe2\x80\x94\xe2\x80\x94") + minus, 200.0f);
    EXPECT_LE (dashes.second, 200);
    EXPECT_LT (dashes.first, 200 - 3 * (int) makeFont (20.0f, false).getStringWidthFloat ("0"));
}

TEST (MainLayout, SetSummaryCountsSongsAndTime)
{
    MainFixture f;
    auto main = f.make();
    EXPECT_EQ (main->getSetSummaryText(), "");

    SetEntry entry;
    entry.length = 185.0;
    main->setList.songs.push_back (entry);
    EXPECT_EQ (main->getSetSummaryText(), juce::String::fromUTF8 ("1 SONG \xc2\xb7 3:05"));

    // Painting the set page with it draws without trouble (and without a box glyph).
    main->setTab = true;
    juce::Image image (juce::Image::ARGB, 920, 552, true);
    juce::Graphics g (image);
    main->paintEntireComponent (g, true);
}

TEST (MainLayout, MainPagePaintsItsCardsAndTexts)
{
    // Written for a look by eye; the checks below fail when the page stops
    // drawing its header, cards or footer, or a fixed text loses a glyph.
    MainFixture f;
    auto main = f.make();
    test::loadSongAndGrid (*main, 185.0, 120.0);
    main->engine.transport.seekTo (30.0);
    test::runEngine (*main, 0.02);
    main->takes.uiFlags[1] = true;                 // the take badge
    main->blendDragging = true;                  // the blend read-out
    main->timerCallback();
    main->takes.uiFlags[1] = true;

    juce::Image image (juce::Image::ARGB, 920, 552, true);
    {
        juce::Graphics g (image);
        main->paintEntireComponent (g, true);
    }
    test::writeTestPng (image, "pictures", "main-page");

    struct Probe { const char* name; int x, y; juce::uint32 colour; };
    const Probe probes[] = {
        { "header",          5,   5, palette::dark },
        { "PLAYBACK header", 25,  80, palette::teal },
        { "INPUT header",    25, 244, palette::orange },
        { "MIX header",      715, 244, palette::amber },
        { "footer",          5, 540, palette::dark },
        { "window",          5, 220, palette::window },
    };
    for (auto& p : probes)
    {
        SCOPED_TRACE (p.name);
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), p.colour);
    }

    for (auto* typeface : { Look::getRegularTypeface().get(), Look::getBoldTypeface().get() })
    {
        ASSERT_NE (typeface, nullptr);
        for (auto text : { juce::String ("VANTRELO PLAYING YOUR TAKE BLEND INPUT OUT PROJECT 0123456789:./-"),
                           MainComponent::separator, formatGainDb (0.5f) })
            for (auto c : text)
                EXPECT_TRUE (test::hasRealGlyph (*typeface, c)) << (int) c;
    }
}

// The chip's text changes with every speed and key the panel reports; the
// header makes room for it each time, so the text is never cut.
TEST (MainLayout, SpeedKeyChipMakesRoomForEveryValue)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    test::loadSongAndGrid (m, 60.0, 120.0);
    m.updateControls();

    const std::pair<double, double> values[] = { { 1.0, 6.5 }, { 1.0, 0.0 }, { 0.5, -12.49 }, { 1.5, 12.49 },
                                                 { 1.23, -11.5 }, { 1.0, 7.35 }, { 0.87, 12.5 } };
    for (auto [speed, key] : values)
    {
        SCOPED_TRACE (juce::String (speed) + " " + juce::String (key));
        m.setSpeedKey (speed, key);
        m.speedKeyPending = false;
        m.updateControls();
        EXPECT_GE (m.speedKeyChip.getWidth(), m.speedKeyChip.getIdealWidth());
        EXPECT_GE (m.fileButton.getX(), m.speedKeyChip.getRight() + 10);
    }
}
