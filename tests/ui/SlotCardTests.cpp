/*
 * Tests drive a SlotCard with mouse and drag events built by hand. The fixture hosts the card in a
 * component that is also a drag-and-drop container and records every callback as a short label in
 * calls; take() returns those labels and clears them. The cases check which buttons show in each
 * SlotInfo state and the fixed layout rectangles. They also check the threshold between a click
 * and a drag, which areas answer clicks, which drag descriptions the card accepts, and the
 * tooltips.
 */
#include "ui/Look.h"
#include "ui/SlotCard.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using vn::test::clickOrDrag;
using vn::test::mouseAt;

namespace
{
// Builds a filled slot with a name and a maker. programs sets hasPrograms, which decides whether
// the program button shows and whether the name area gets one line or two.
vn::SlotInfo workingInfo (bool programs = true)
{
    vn::SlotInfo info;
    info.empty = false;
    info.name = "ZamComp";
    info.maker = "Damien Zammit";
    info.hasPrograms = programs;
    return info;
}

/** A card inside a drag-and-drop container, recording its callbacks. */
struct CardFixture : public ::testing::Test
{
    // The card looks for a DragAndDropContainer among its parents, so Host must be one; a card
    // with no such parent never starts a drag (see ClickVersusDrag).
    struct Host : juce::Component, juce::DragAndDropContainer {};

    CardFixture()
    {
        host.setSize (700, 200);
        host.addAndMakeVisible (card);
        // The layout rectangles expected in the tests hold for these 150 by 186 bounds.
        card.setBounds (0, 0, 150, 186);
        // Each callback appends a label. bypass appends its bool as 0 or 1, and move appends both
        // indices, so a drop from card 3 reads "move 3 2".
        card.onAdd = [this] { calls.add ("add"); };
        card.onOpen = [this] { calls.add ("open"); };
        card.onRemove = [this] { calls.add ("remove"); };
        card.onMenu = [this] { calls.add ("menu"); };
        card.onProgramMenu = [this] { calls.add ("program"); };
        card.onReplace = [this] { calls.add ("replace"); };
        card.onBypass = [this] (bool b) { calls.add ("bypass " + juce::String ((int) b)); };
        card.onMoveSlot = [this] (int from, int to) { calls.add ("move " + juce::String (from) + " " + juce::String (to)); };
    }

    // Joins the labels with commas, e.g. "open,program,bypass 0", and clears them so the next
    // check starts from nothing; with no calls it returns "".
    juce::String take()
    {
        auto s = calls.joinIntoString (",");
        calls.clear();
        return s;
    }

    vn::Look look;
    Host host;
    // Index 2: descriptions naming slot 2 are refused as the card's own, and drops report 2 as the
    // target.
    vn::SlotCard card { 2 };
    juce::StringArray calls;
};
}

TEST_F (CardFixture, WhichPartsShowInWhichState)
{
    // open, bypass and program give the expected visibility of the three buttons. The toggle state
    // and the pointing-hand cursor are checked against the info itself, so only an empty slot gets
    // the pointing hand.
    struct Case { const char* name; vn::SlotInfo info; bool open, bypass, program; };
    // Starts from workingInfo() with programs on and applies one change. So "loading" is a filled
    // slot with programs that still hides all three buttons.
    auto with = [] (auto change) { auto i = workingInfo(); change (i); return i; };
    const Case cases[] = {
        { "empty",          vn::SlotInfo(),                                             false, false, false },
        { "loading",        with ([] (auto& i) { i.loading = true; }),                  false, false, false },
        { "not installed",  with ([] (auto& i) { i.notInstalled = true; }),             false, false, false },
        { "error",          with ([] (auto& i) { i.error = "x"; }),                     false, false, false },
        { "working",        workingInfo (false),                                        true,  true,  false },
        { "with programs",  workingInfo (true),                                         true,  true,  true },
        { "bypassed",       with ([] (auto& i) { i.bypassed = true; }),                 true,  true,  true },
    };

    // Every case reuses the same card, so each one also checks that no part of the previous state
    // is left over.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        card.setInfo (c.info);
        EXPECT_EQ (card.getOpenButton().isVisible(), c.open);
        EXPECT_EQ (card.getBypassButton().isVisible(), c.bypass);
        EXPECT_EQ (card.getProgramButton().isVisible(), c.program);
        EXPECT_EQ (card.getBypassButton().getToggleState(), c.info.bypassed);
        EXPECT_EQ (card.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), c.info.empty);
    }

    // The program button shows the program name, or "Preset" when none is set, followed by the
    // suffix in triangle.
    const auto triangle = juce::String::fromUTF8 (" \xe2\x96\xbe");
    auto info = workingInfo();
    card.setInfo (info);
    EXPECT_EQ (card.getProgramButton().getButtonText(), "Preset" + triangle);
    info.programName = "Clean";
    card.setInfo (info);
    EXPECT_EQ (card.getProgramButton().getButtonText(), "Clean" + triangle);

    // The open button sits 10 px in from each side of the 150 px card (10 + 130 = 140). The remove
    // box is a 24 px square 2 px from the top-right corner (124 + 24 = 148).
    EXPECT_EQ (card.getOpenButton().getBounds(), juce::Rectangle<int> (10, 120, 130, 26));
    EXPECT_EQ (card.getRemoveBox(), juce::Rectangle<int> (124, 2, 24, 24));
}

TEST_F (CardFixture, ButtonsReportThroughTheCallbacks)
{
    auto info = workingInfo();
    info.bypassed = true;
    card.setInfo (info);

    // The buttons' onClick handlers are called directly, so only their wiring to the card's
    // callbacks is tested.
    card.getOpenButton().onClick();
    card.getProgramButton().onClick();
    card.getBypassButton().onClick();
    // With bypassed true, the bypass callback reports 0: it passes the requested state, the
    // inverse of info.bypassed.
    EXPECT_EQ (take(), "open,program,bypass 0");
    EXPECT_TRUE (card.getBypassButton().getToggleState());   // only setInfo changes it
}

TEST_F (CardFixture, ClickVersusDrag)
{
    const juce::Point<float> middle (75, 100);

    // Empty: a click within 4 px adds, 5 px is no click, and no drag starts.
    card.setInfo (vn::SlotInfo());
    clickOrDrag (card, middle, middle.translated (4, 0));
    EXPECT_EQ (take(), "add");
    clickOrDrag (card, middle, middle.translated (5, 0));
    EXPECT_EQ (take(), "");
    card.mouseDown (mouseAt (card, middle));
    // downAt stays at middle, so the card measures the 30 px from the press position.
    card.mouseDrag (mouseAt (card, middle.translated (0, 30), middle));
    EXPECT_FALSE (card.isDragging());

    // Filled: 6 px starts a drag, whose release calls nothing.
    card.setInfo (workingInfo());
    card.mouseDown (mouseAt (card, middle));
    card.mouseDrag (mouseAt (card, middle.translated (5, 0), middle));
    EXPECT_FALSE (card.isDragging());
    card.mouseDrag (mouseAt (card, middle.translated (6, 0), middle));
    EXPECT_TRUE (card.isDragging());
    card.mouseUp (mouseAt (card, middle.translated (6, 0), middle));
    EXPECT_FALSE (card.isDragging());
    EXPECT_EQ (take(), "");

    // Without a drag-and-drop container nothing starts.
    vn::SlotCard loose (0);
    loose.setBounds (0, 0, 150, 186);
    loose.setInfo (workingInfo());
    loose.mouseDown (mouseAt (loose, middle));
    loose.mouseDrag (mouseAt (loose, middle.translated (0, 40), middle));
    EXPECT_FALSE (loose.isDragging());

    // A loading card can't be dragged; its name can't be clicked, its cross can.
    auto loading = workingInfo();
    loading.loading = true;
    card.setInfo (loading);
    card.mouseDown (mouseAt (card, middle));
    card.mouseDrag (mouseAt (card, middle.translated (0, 40), middle));
    EXPECT_FALSE (card.isDragging());
    // Releases the refused drag so the next press starts fresh.
    card.mouseUp (mouseAt (card, middle.translated (0, 40), middle));
    // (40, 35) lies in the name area and (136, 14) in the remove box; on a loading card only the
    // second calls back.
    clickOrDrag (card, { 40, 35 }, { 40, 35 });
    clickOrDrag (card, { 136, 14 }, { 136, 14 });
    EXPECT_EQ (take(), "remove");
}

TEST_F (CardFixture, ClicksOnTheNameTheCrossAndTheRightButton)
{
    card.setInfo (workingInfo());
    clickOrDrag (card, { 40, 35 }, { 40, 35 });
    clickOrDrag (card, { 136, 14 }, { 136, 14 });
    clickOrDrag (card, { 75, 100 }, { 75, 100 });       // the face outside both: nothing
    // A right press on the name calls onMenu instead of onReplace.
    clickOrDrag (card, { 40, 35 }, { 40, 35 }, vn::test::rightButton);
    EXPECT_EQ (take(), "replace,remove,menu");

    card.setInfo (vn::SlotInfo());
    // A right press on an empty card calls nothing; the press alone is enough to show it.
    card.mouseDown (mouseAt (card, { 40, 35 }, vn::test::rightButton));
    EXPECT_EQ (take(), "");

    // A long name without programs takes two lines, and so does its click area.
    auto longName = workingInfo (false);
    longName.name = "Very Long Plugin Name Reverb Deluxe Edition Extended";
    card.setInfo (longName);
    // 5 px margins leave 140 px of width. Without programs the height is two 24 px lines, so y 65
    // falls in the second line (48 to 72); with programs the height drops to one line.
    EXPECT_EQ (card.getNameArea(), juce::Rectangle<float> (5, 24, 140, 48));
    clickOrDrag (card, { 40, 65 }, { 40, 65 });
    EXPECT_EQ (take(), "replace");
    longName.hasPrograms = true;
    card.setInfo (longName);
    EXPECT_EQ (card.getNameArea(), juce::Rectangle<float> (5, 24, 140, 24));
}

TEST_F (CardFixture, AcceptsOnlyOtherCardsDrags)
{
    struct Case { juce::var description; bool accepted; };
    // Only "slot:" in lower case followed by another card's index is accepted. A bare "slot",
    // other prefixes, a number and the card's own index 2 are refused.
    const Case cases[] = {
        { "slot:0", true }, { "slot:1", true }, { "slot:3", true }, { "slot:2", false },
        { "slot", false }, { "file:/tmp/a.wav", false }, { 2, false }, { "SLOT:1", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description.toString());
        // The sources carry no component, so the card decides from the description alone.
        EXPECT_EQ (card.isInterestedInDragSource ({ c.description, nullptr, {} }), c.accepted);
    }

    card.setInfo (workingInfo());
    // Entering sets isDragOver and exiting clears it. A drop clears it too and reports the source
    // index and then this card's index.
    card.itemDragEnter ({ "slot:0", nullptr, {} });
    EXPECT_TRUE (card.isDragOver());
    card.itemDragExit ({ "slot:0", nullptr, {} });
    EXPECT_FALSE (card.isDragOver());

    card.itemDragEnter ({ "slot:3", nullptr, {} });
    card.itemDropped ({ "slot:3", nullptr, {} });
    EXPECT_FALSE (card.isDragOver());
    EXPECT_EQ (take(), "move 3 2");
}

TEST_F (CardFixture, Tooltips)
{
    // name lies in the name area; face lies on the card outside it.
    const juce::Point<float> name (40, 35), face (75, 150);

    // An empty card has no tooltip. A filled one has one text for the name area and another for
    // the rest of the face.
    EXPECT_EQ (card.getTooltipAt (name), "");      // empty card
    card.setInfo (workingInfo());
    EXPECT_EQ (card.getTooltipAt (name), "Click to choose another plugin");
    EXPECT_EQ (card.getTooltipAt (face),
               juce::String::fromUTF8 ("Right-click for more \xc2\xb7 open, bypass, replace, move, remove"));

    // With showTips off, every point gives "".
    card.showTips = false;
    EXPECT_EQ (card.getTooltipAt (name), "");
    EXPECT_EQ (card.getTooltipAt (face), "");
}
