/*
 * Checks vn::Segmented, a row of toggle buttons built from labels, a light flag and a style name
 * or nullptr. In these tests, "chip" rows split their width equally with 4-pixel gaps and keep
 * their widths when texts change. Rows built with nullptr size segments by their texts, overlap
 * neighbours by one pixel and fill the row exactly. Selection is set with setSelected or by a
 * click, and only clicks call onChange.
 */
#include "PanelsTestSupport.h"
#include "panels/Segmented.h"
#include "ui/Style.h"

using SegmentedTest = vn::test::WithLook;

namespace
{
// Bounds of every segment, in order.
std::vector<juce::Rectangle<int>> boundsOf (const vn::Segmented& row)
{
    std::vector<juce::Rectangle<int>> out;
    for (int i = 0; i < row.getNumSegments(); ++i)
        out.push_back (row.getButton (i)->getBounds());
    return out;
}
}

// Equal widths: 3 segments in 236 leave 236 - 2 * 4 = 228 for the segments, so each is 76 wide.
// When the width does not divide, as 92 / 3 in a row of 100, widths differ by at most one (31, 30,
// 31) and the last still ends at the right edge.
TEST_F (SegmentedTest, EqualWidthsShareTheRowWithFourPixelGaps)
{
    using R = juce::Rectangle<int>;
    struct Case { int n, w; std::vector<R> expected; };
    const Case cases[] = {
        { 3, 236, { R (0, 0, 76, 28), R (80, 0, 76, 28), R (160, 0, 76, 28) } },
        { 2, 496, { R (0, 0, 246, 28), R (250, 0, 246, 28) } },
        { 3, 100, { R (0, 0, 31, 28), R (35, 0, 30, 28), R (69, 0, 31, 28) } },
        { 1,  50, { R (0, 0, 50, 28) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.n) + " in " + juce::String (c.w));
        juce::StringArray labels;
        for (int i = 0; i < c.n; ++i)
            labels.add (juce::String::repeatedString ("W", i * 5 + 1));    // texts don't matter
        vn::Segmented row (labels, false, "chip");
        row.setSize (c.w, 28);
        EXPECT_EQ (boundsOf (row), c.expected);

        const auto* b = row.getButton (0);
        // Chip segments are drawn bold at font size 11, set through component properties.
        EXPECT_EQ (vn::readStyle (*b), "chip");
        EXPECT_EQ ((float) b->getProperties()["fontSize"], 11.0f);
        EXPECT_TRUE ((bool) b->getProperties()["bold"]);
    }
}

TEST_F (SegmentedTest, ProportionalWidthsFollowTheTextsAndFillTheRow)
{
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        vn::Segmented row ({ "OFF", "1 BAR", "2 BARS", "A VERY LONG CHOICE" }, light, nullptr);
        // The light flag picks the "segLight" style over "seg", and these segments are not bold.
        EXPECT_EQ (vn::readStyle (*row.getButton (0)), light ? "segLight" : "seg");
        EXPECT_FALSE ((bool) row.getButton (0)->getProperties()["bold"]);

        for (int width : { 300, 401 })
        {
            row.setSize (width, 26);
            const auto b = boundsOf (row);
            EXPECT_EQ (b.front().getX(), 0);
            EXPECT_EQ (b.back().getRight(), width);
            for (size_t i = 0; i + 1 < b.size(); ++i)
                EXPECT_EQ (b[i].getRight(), b[i + 1].getX() + 1) << "segments overlap by one pixel at " << i;
            // The longest text gets more than twice the width of "OFF".
            EXPECT_GT (b[3].getWidth(), 2 * b[0].getWidth());
            EXPECT_EQ (b[0].getHeight(), 26);
        }

        // A new text takes its share at the next layout.
        const int before = row.getButton (0)->getWidth();
        row.getButton (0)->setButtonText ("SWITCHED OFF FOR NOW");
        row.resized();
        EXPECT_GT (row.getButton (0)->getWidth(), before);
        EXPECT_EQ (row.getButton (3)->getRight(), 401);
    }

    // Equal widths ignore texts.
    vn::Segmented equal ({ "A", "B" }, false, "chip");
    equal.setSize (200, 20);
    const auto before = boundsOf (equal);
    equal.getButton (0)->setButtonText ("A MUCH LONGER TEXT");
    equal.resized();
    EXPECT_EQ (boundsOf (equal), before);
}

TEST_F (SegmentedTest, SelectionShowsOneSegmentAndClicksReportEvenTheSelectedOne)
{
    vn::Segmented row ({ "A", "B", "C" }, false, nullptr);
    row.setSize (200, 24);
    std::vector<int> reported;
    row.onChange = [&] (int i) { reported.push_back (i); };

    // One digit per segment, "1" where the segment is toggled on.
    auto toggled = [&row]
    {
        juce::String s;
        for (int i = 0; i < row.getNumSegments(); ++i)
            s << (row.getButton (i)->getToggleState() ? "1" : "0");
        return s;
    };

    // A new row has nothing selected.
    EXPECT_EQ (row.getSelected(), -1);
    EXPECT_EQ (toggled(), "000");

    struct Case { int index; const char* shows; };
    // setSelected stores even out-of-range indices (-1 and 3 read back as given) but shows no
    // segment for them.
    for (auto c : { Case { 1, "010" }, Case { -1, "000" }, Case { 3, "000" }, Case { 2, "001" } })
    {
        row.setSelected (c.index);
        EXPECT_EQ (row.getSelected(), c.index);
        EXPECT_EQ (toggled(), c.shows) << c.index;
    }
    // Selecting from code never calls onChange.
    EXPECT_TRUE (reported.empty());

    vn::test::pressButton (*row.getButton (0));
    EXPECT_EQ (toggled(), "100");
    vn::test::pressButton (*row.getButton (0));
    // A click on the already selected segment is reported again.
    EXPECT_EQ (reported, (std::vector<int> { 0, 0 }));
    EXPECT_EQ (row.getSelected(), 0);

    // Without onChange a click still selects.
    row.onChange = nullptr;
    vn::test::pressButton (*row.getButton (2));
    EXPECT_EQ (toggled(), "001");
}

TEST_F (SegmentedTest, AnEmptyRowLaysOutNothing)
{
    // An empty row must tolerate layout and setSelected(0), and getButton returns nullptr for any
    // index.
    vn::Segmented row ({}, false, nullptr);
    row.setSize (200, 24);
    row.setSelected (0);
    EXPECT_EQ (row.getNumSegments(), 0);
    EXPECT_EQ (row.getNumChildComponents(), 0);
    EXPECT_EQ (row.getButton (0), nullptr);
}
