/*
 * Exercises vn::PluginPicker through the Opened fixture. Opened builds the picker over a catalog
 * of the built-in entry, the installed zam VST3 descriptions and some made-up ones, places it in a
 * 920x552 parent, and counts every callback. Most tests compare the describeRows text or the
 * selected row with a table of PickerLists and inputs. The tables cover vendor grouping,
 * favorites, recent, hidden, search, keeping the selection while rows change, layout, mouse
 * presses, keys and the context menu. The fixture owns the PickerLists and passes the picker a
 * pointer to it, so tests read back whatever the picker wrote there.
 */
#include "PickerTestSupport.h"
#include "app/Log.h"

using vn::test::catalog;
using vn::test::describeRows;
using vn::test::madeUp;

namespace
{
// The picker as the main component opens it for slot 0 at the design size.
struct Opened
{
    // The slot card rectangle starts at x = 74 + 152 * slot, so slot 2 gives x 378. A null current
    // means the picker adds to the slot rather than replacing a plug-in.
    explicit Opened (std::vector<juce::PluginDescription> all, PickerLists l = {},
                     const juce::PluginDescription* current = nullptr, int slot = 0)
        : lists (std::move (l))
    {
        // picker is declared after lists and parent, so it is destroyed before both and never
        // outlives the lists it points to.
        picker = std::make_unique<vn::PluginPicker> (std::move (all), slot,
                                                     juce::Rectangle<int> (74 + 152 * slot, 276, 132, 186),
                                                     &lists, current);
        // The callbacks only record what happened, so tests assert on chosen names and on call
        // counts.
        picker->onChoose = [this] (const juce::PluginDescription& d) { chosen.add (d.name); };
        picker->onClose = [this] { ++closes; };
        picker->onListsChanged = [this] { ++changes; };
        picker->onRescan = [this] { ++rescans; };
        // The parent has the design size, and the picker fills it, as the layout test expects with
        // bounds 0,0,920,552.
        parent.setSize (920, 552);
        parent.addAndMakeVisible (*picker);
    }

    // Looks the id up in the picker's own descriptions, which can differ from the starting catalog
    // after setDescriptions.
    juce::String id (const juce::String& name) const { return vn::test::idOf (picker->getDescriptions(), name); }

    void search (const juce::String& text) { vn::test::typeInto (picker->getSearchBox(), text); }

    // Returns the first row with this title, so for a plug-in listed both in a list group and in
    // its vendor group it finds the upper row. It returns -1 when no row has the title. Header
    // titles are matched as the picker writes them, in upper case.
    int rowOf (const juce::String& title) const
    {
        const auto& rows = picker->getRows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].title == title)
                return (int) r;
        return -1;
    }

    juce::String selectedTitle() const
    {
        const int r = picker->getList().getSelectedRow();
        // "-" stands for no selection, as the case tables write it.
        return r < 0 ? juce::String ("-") : picker->getRows()[(size_t) r].title;
    }

    /** The row of a plug-in under a header, for plug-ins listed twice. */
    int rowIn (const juce::String& header, const juce::String& title) const
    {
        const auto& rows = picker->getRows();
        // inside records whether the most recent header had the wanted title. Every header resets
        // it, so only rows directly under that header count.
        bool inside = false;
        for (size_t r = 0; r < rows.size(); ++r)
        {
            if (rows[r].isGroup)
                inside = rows[r].title == header;
            else if (inside && rows[r].title == title)
                return (int) r;
        }
        ADD_FAILURE() << "no " << title << " under " << header;
        return -1;
    }

    /** "HEADER/Name" for a selected plug-in, "[HEADER]" for a selected
        header, "-" for none. */
    juce::String selectedPlace() const
    {
        const auto& rows = picker->getRows();
        const int r = picker->getList().getSelectedRow();
        if (r < 0)
            return "-";
        if (rows[(size_t) r].isGroup)
            return "[" + rows[(size_t) r].title + "]";
        // Walks upward to the nearest header. A plug-in row with no header above it gives "/Name".
        for (int h = r; --h >= 0;)
            if (rows[(size_t) h].isGroup)
                return rows[(size_t) h].title + "/" + rows[(size_t) r].title;
        return "/" + rows[(size_t) r].title;
    }

    /** A press and release on the list's own row component, as the mouse
        gives them: the list box selects the row, then reports the click.
        x is in the list's coordinates. */
    void pressRow (int row, float x, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto& list = picker->getList();
        // Scrolls first, because only rows on screen have row components for getComponentAt to
        // find.
        list.scrollToEnsureRowIsOnscreen (row);
        // The point is the row's vertical centre in list coordinates, at the x the caller chose.
        const auto at = list.getRowPosition (row, true).toFloat().getCentre().withX (x);
        auto* target = list.getComponentAt (at.roundToInt());
        // Makes sure the hit is a row component, one of rowHeight, rather than the list itself or
        // its scroll bar.
        ASSERT_TRUE (target != nullptr && target != &list && target->getHeight() == vn::PluginPicker::rowHeight)
            << "no row component at row " << row;
        const auto local = target->getLocalPoint (&list, at);
        // Press and release happen at the same point, so the list sees a click, not a drag.
        vn::test::clickOrDrag (*target, local, local, mods);
    }

    PickerLists lists;
    juce::Component parent;
    std::unique_ptr<vn::PluginPicker> picker;
    juce::StringArray chosen;
    int closes = 0, changes = 0, rescans = 0;
};

// The favorites header title as the picker shows it, built from its UTF-8 bytes.
const juce::String star = juce::String::fromUTF8 ("\xe2\x98\x85 FAVORITES");
}

using PluginPickerTest = vn::test::WithLook;

TEST_F (PluginPickerTest, TheZamCatalogIsThere)
{
    // This checks the environment the other tests rely on: at least ten entries, the built-in
    // entry first, and every other entry from the one zam vendor. A failure here points at the
    // installed plug-ins rather than the picker.
    const auto all = catalog();
    ASSERT_GE (all.size(), 10u) << "zam-plugins not installed in /usr/lib/vst3";
    EXPECT_TRUE (vn::PluginCatalog::isBuiltInPlugin (all.front()));
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ (all[i].manufacturerName, all[1].manufacturerName) << all[i].name;
}

TEST_F (PluginPickerTest, GroupedRowsFollowTheLists)
{
    // Acme has three plug-ins, so hiding one shows a count of 2. Loose has an empty vendor and
    // goes under UNKNOWN.
    const auto acme = std::vector<juce::PluginDescription> { madeUp ("Anvil", "Acme"), madeUp ("Bolt", "Acme"),
                                                             madeUp ("Crate", "Acme"), madeUp ("Loose", "") };
    const auto all = catalog (acme);
    const auto zamVendor = vn::test::zamVendor();
    const auto ZAM = zamVendor.toUpperCase();
    const int zamCount = (int) vn::test::zamDescriptions().size();
    auto id = [&all] (const char* name) { return vn::test::idOf (all, name); };

    struct Case { const char* name; PickerLists lists; juce::String rows; };
    std::vector<Case> cases;
    auto add = [&cases] (const char* name, PickerLists l, juce::String rows) { cases.push_back ({ name, std::move (l), rows }); };

    PickerLists l;
    // With nothing remembered, only BUILT-IN is open and its row shows the vendor column. The
    // vendor groups are closed and show counts. No FAVORITES, RECENT or HIDDEN header appears.
    add ("nothing remembered", l,
         "[BUILT-IN] Ampriva^ [UNKNOWN 1] [ACME 3] [" + ZAM + " " + juce::String (zamCount) + "]");

    l = {};
    l.open = { "Acme", "Unknown" };
    // "VST3-Gone-1-2" matches no description and is skipped. Bolt is both a favourite and hidden;
    // hiding wins, so it is in neither FAVORITES nor ACME, and Acme's count drops to 2. The HIDDEN
    // header appears because something is hidden, closed by default.
    l.favorites = { id ("Bolt"), id ("ZamEQ2"), "VST3-Gone-1-2" };
    l.hidden = { id ("Bolt") };
    add ("a favourite that is also hidden, a vendor with one of three hidden", l,
         "[BUILT-IN] Ampriva^ [" + star + "] ZamEQ2^ [UNKNOWN 1] Loose [ACME 2] Anvil Crate "
         "[" + ZAM + " " + juce::String (zamCount) + "] [HIDDEN 1]");

    // "#hidden" in open names the hidden group. Its rows are marked hidden (~) and show the vendor
    // column (^).
    l.open.add ("#hidden");
    add ("the hidden group open", l,
         "[BUILT-IN] Ampriva^ [" + star + "] ZamEQ2^ [UNKNOWN 1] Loose [ACME 2] Anvil Crate "
         "[" + ZAM + " " + juce::String (zamCount) + "] [HIDDEN 1] Bolt~^");

    l = {};
    // Recent rows keep their stored order, including the duplicate ZamGate. The unknown id and the
    // hidden Crate are left out. The built-in entry can appear in recent. The RECENT header is
    // clearable (+) and has no count.
    l.recent = { "VST3-Gone-1-2", id ("ZamGate"), id ("Ampriva"), id ("Crate"), id ("ZamGate") };
    l.hidden = { id ("Crate") };
    add ("recent: missing, hidden and duplicate ids, built-in counts", l,
         "[BUILT-IN] Ampriva^ [RECENT]+ ZamGate^ Ampriva^ ZamGate^ [UNKNOWN 1] [ACME 2] "
         "[" + ZAM + " " + juce::String (zamCount) + "] [HIDDEN 1]");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Opened opened (all, c.lists);
        EXPECT_EQ (describeRows (*opened.picker), c.rows);
    }

    // An open zam group lists every zam plug-in without the vendor column.
    l = {};
    // open stores the vendor name as written, not the upper-case title, and the header's groupId
    // holds that same name.
    l.open = { zamVendor };
    Opened open (all, l);
    const auto& rows = open.picker->getRows();
    const int header = open.rowOf (ZAM);
    ASSERT_GE (header, 0);
    EXPECT_EQ (rows[(size_t) header].groupId, zamVendor);
    // The row count proves that the zam group comes last with exactly zamCount rows under it and
    // no HIDDEN header after it. Rows inside their own vendor group do not show the vendor column.
    EXPECT_EQ ((int) rows.size(), header + 1 + zamCount);
    EXPECT_FALSE (rows.back().showVendor);
}

TEST_F (PluginPickerTest, SearchWordsMatchNameAndVendorTogether)
{
    // ZamCompX2 is hidden and ZamComp is a favourite, so the cases show how search treats both
    // lists.
    const auto all = catalog ({ madeUp ("Comp One", "Acme"), madeUp ("Loose Comp", "") });
    const auto zamVendor = vn::test::zamVendor();
    PickerLists l;
    l.hidden = { vn::test::idOf (all, "ZamCompX2") };
    l.favorites = { vn::test::idOf (all, "ZamComp") };

    struct Case { const char* text; juce::String rows; const char* selected; };
    // Search text is trimmed and matched case-insensitively. It is split into words, and every
    // word must occur in the name or the vendor, in any order. Results are grouped by vendor
    // headers without counts. A hidden match still appears under HIDDEN, and a favourite appears
    // only in its vendor group. The first match is selected, and an empty vendor gives the header
    // "[]".
    const Case cases[] = {
        { "  zamcomp  ", "[" + zamVendor.toUpperCase() + "] ZamComp [HIDDEN] ZamCompX2~^", "ZamComp" },
        { "ZAMCOMP", "[" + zamVendor.toUpperCase() + "] ZamComp [HIDDEN] ZamCompX2~^", "ZamComp" },
        { "comp acme", "[ACME] Comp One", "Comp One" },
        { "acme  comp", "[ACME] Comp One", "Comp One" },                   // an empty word matches all
        { "loose", "[] Loose Comp", "Loose Comp" },
        { "amp", "[BUILT-IN] Ampriva [" + zamVendor.toUpperCase() + "] ZamPhono", "Ampriva" },
        { "nothing at all", "", "-" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Opened opened (all, l);
        opened.search (c.text);
        EXPECT_EQ (describeRows (*opened.picker), c.rows);
        EXPECT_EQ (opened.selectedTitle(), c.selected);

        // Return chooses the selected plug-in, or nothing.
        opened.picker->textEditorReturnKeyPressed (opened.picker->getSearchBox());
        EXPECT_EQ (opened.chosen.joinIntoString (","), juce::String (c.selected) == "-" ? "" : c.selected);
    }
}

TEST_F (PluginPickerTest, NewDescriptionsKeepOrMoveTheSelection)
{
    auto all = catalog ({ madeUp ("Anvil", "Acme") });
    PickerLists l;
    l.open = { vn::test::zamVendor() };
    Opened opened (all, l);
    // Selects ZamDelay's row in the open zam group.
    opened.picker->getList().selectRow (opened.rowOf ("ZamDelay"));
    const int row = opened.picker->getList().getSelectedRow();

    // Without search text the selected plug-in stays selected, though a
    // plug-in above it has gone; once it is gone itself nothing is selected.
    auto fewer = all;
    // Removing one description above the selection shifts the rows below it up by one. The same
    // plug-in must stay selected, one row higher.
    fewer.erase (fewer.begin() + 1);
    ASSERT_NE (fewer[0].name, "ZamDelay");
    opened.picker->setDescriptions (fewer);
    EXPECT_EQ (opened.selectedTitle(), "ZamDelay");
    EXPECT_EQ (opened.picker->getList().getSelectedRow(), row - 1);
    EXPECT_EQ (opened.picker->getDescriptions().size(), fewer.size());

    auto withoutDelay = fewer;
    withoutDelay.erase (std::find_if (withoutDelay.begin(), withoutDelay.end(),
                                      [] (auto& d) { return d.name == "ZamDelay"; }));
    // Once the selected plug-in is gone the selection is cleared, and it is not restored when the
    // plug-in comes back.
    opened.picker->setDescriptions (withoutDelay);
    EXPECT_EQ (opened.selectedTitle(), "-");
    opened.picker->setDescriptions (fewer);
    EXPECT_EQ (opened.selectedTitle(), "-");

    // With search text the first match is selected.
    opened.search ("zam");
    // With search text, a new set of descriptions resets the selection to the first match, row 1
    // under the first header, whatever row was selected before.
    opened.picker->getList().selectRow (4);
    opened.picker->setDescriptions (all);
    EXPECT_EQ (opened.picker->getList().getSelectedRow(), 1);
}

TEST_F (PluginPickerTest, StatusLineHeaderAndTheCurrentPlugin)
{
    // Slot 0 appears as "SLOT 1" because the header numbers slots from one.
    Opened empty ({});
    EXPECT_EQ (empty.picker->getNumRows(), 0);
    EXPECT_EQ (empty.picker->getHeaderText(), "ADD TO SLOT 1");
    const auto scanning = juce::String::fromUTF8 ("Scanning ZamVerb\xe2\x80\xa6");
    empty.picker->setStatusText (scanning);
    EXPECT_EQ (empty.picker->getStatusText(), scanning);

    // The status line shows the count when no text is given.
    auto ink = [] (vn::PluginPicker& p)
    {
        // Counts bright pixels (red above 0x70) to the right of the rescan button, which shows
        // that the count text is actually drawn and not only returned.
        auto image = vn::test::renderComponent (p);
        const auto b = p.getRescanButton().getBounds();
        int n = 0;
        for (int x = b.getRight() + 8; x < p.getPanelBounds().getRight() - 10; ++x)
            for (int y = b.getY(); y < b.getBottom(); ++y)
                n += image.getPixelAt (x, y).getRed() > 0x70 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (empty.picker->getStatusLine(), scanning);
    empty.picker->setStatusText ({});
    // With the status text cleared, the status line falls back to the number of effects.
    EXPECT_EQ (empty.picker->getStatusLine(), "0 effects");
    EXPECT_GT (ink (*empty.picker), 20);

    // The count reads as a count: one effect, not "1 effects".
    const auto all = catalog();
    struct CountCase { size_t count; const char* expect; };
    // A null expect stands for the plural form with the full catalog count.
    const CountCase counts[] = { { 1, "1 effect" }, { 2, "2 effects" }, { all.size(), nullptr } };
    for (auto& c : counts)
    {
        SCOPED_TRACE ((int) c.count);
        // Each picker is given the first count entries of the catalog.
        Opened some ({ all.begin(), all.begin() + (long) c.count });
        EXPECT_EQ (some.picker->getStatusLine(),
                   c.expect != nullptr ? juce::String (c.expect) : juce::String ((int) c.count) + " effects");
    }

    // The current plug-in in a closed vendor group: nothing selected.
    const auto current = all[3];
    // With a current plug-in, slot 2 reads "REPLACE SLOT 3". The current plug-in's vendor group is
    // closed, so it has no row to select.
    Opened closed (all, {}, &current, 2);
    EXPECT_EQ (closed.picker->getHeaderText(), "REPLACE SLOT 3");
    EXPECT_EQ (closed.picker->getList().getSelectedRow(), -1);

    // Open, its row is selected and scrolled into view, even far down.
    PickerLists l;
    l.open = { current.manufacturerName };
    Opened open (all, l, &current, 2);
    EXPECT_EQ (open.selectedTitle(), current.name);

    const auto last = all.back();
    Opened far (all, l, &last, 2);
    const int row = far.picker->getList().getSelectedRow();
    ASSERT_EQ (far.selectedTitle(), last.name);
    const auto view = far.picker->getList().getViewport()->getViewArea();
    // Rows are 24 pixels high and the list is 312 high, so this shows the row starts below the
    // first screenful and the view must have scrolled to reach it.
    EXPECT_GT (row * 24, 312);
    EXPECT_TRUE (view.contains (juce::Rectangle<int> (0, row * 24, 10, 24))) << view.toString();
}

TEST_F (PluginPickerTest, PanelSitsBesideTheSlotCardWithinTheParent)
{
    using R = juce::Rectangle<int>;
    for (int slot = 0; slot < 4; ++slot)
    {
        Opened opened (catalog(), {}, nullptr, slot);
        const auto p = opened.picker->getPanelBounds();
        // The 300x420 panel sits 10 pixels left of the slot card's x. For slot 3 that is 520, so
        // the panel spans 520 to 820 and stays inside 920.
        EXPECT_EQ (p, R (64 + 152 * slot, 124, 300, 420)) << slot;
        EXPECT_EQ (opened.picker->getBounds(), R (0, 0, 920, 552));
        // The search box, the list and the rescan button are all inset 10 pixels from the panel's
        // left edge.
        EXPECT_EQ (opened.picker->getSearchBox().getBounds(), R (p.getX() + 10, 154, 280, 28));
        EXPECT_EQ (opened.picker->getList().getBounds(), R (p.getX() + 10, 188, 280, 312));
        EXPECT_EQ (opened.picker->getRescanButton().getBounds(), R (p.getX() + 10, 509, 118, 24));
    }

    Opened small (catalog(), {}, nullptr, 3);
    // The expectations show x held to the parent width less the panel less 12 (600 gives 288), but
    // never below 12 (320 would give 8). y stays at 8 even when the panel runs past the bottom.
    small.parent.setSize (320, 430);
    small.picker->setBounds (small.parent.getLocalBounds());
    EXPECT_EQ (small.picker->getPanelBounds(), R (12, 8, 300, 420));
    small.parent.setSize (600, 300);
    small.picker->setBounds (small.parent.getLocalBounds());
    EXPECT_EQ (small.picker->getPanelBounds().getPosition(), juce::Point<int> (288, 8));
}

TEST_F (PluginPickerTest, ClicksOnStarsClearAndRows)
{
    const auto all = catalog();
    PickerLists l;
    l.recent = { vn::test::idOf (all, "ZamGate") };
    l.open = { vn::test::zamVendor() };
    Opened opened (all, l);
    auto& list = opened.picker->getList();
    // Visible width leaves out the scroll bar. The star column sits at the row's right edge, so x
    // is measured back from V.
    const float V = (float) list.getVisibleRowWidth();
    auto clickRow = [&] (int row, float x, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        // Calls listBoxItemClicked directly, with the event at the row's vertical centre, skipping
        // the list's own selection step.
        opened.picker->listBoxItemClicked (row, vn::test::mouseAt (list, { x, (float) row * 24.0f + 12.0f }, mods));
    };

    const int zamEq = opened.rowOf ("ZamEQ2");
    const auto eqId = opened.id ("ZamEQ2");

    // The star column toggles the favourite, nothing is chosen.
    clickRow (zamEq, V - 10.0f);
    EXPECT_EQ (opened.lists.favorites, juce::StringArray { eqId });
    EXPECT_EQ (opened.changes, 1);
    EXPECT_TRUE (opened.chosen.isEmpty());
    EXPECT_EQ (describeRows (*opened.picker).upToFirstOccurrenceOf ("[RECENT]", false, false),
               "[BUILT-IN] Ampriva^ [" + star + "] ZamEQ2^ ");
    // ZamEQ2 is now also listed under FAVORITES above, and rowOf finds that row first. Its star
    // removes the favourite.
    clickRow (opened.rowOf ("ZamEQ2") + 0, V - 10.0f);         // the favourite's own row, star again
    EXPECT_TRUE (opened.lists.favorites.isEmpty());

    // Left of the star column the row is chosen; the built-in row everywhere.
    clickRow (opened.rowOf ("ZamEQ2"), V - 30.0f);
    // The built-in row chooses even at V - 5, because it has no star column.
    clickRow (opened.rowOf ("Ampriva"), V - 5.0f);
    EXPECT_EQ (opened.chosen, (juce::StringArray { "ZamEQ2", "Ampriva" }));
    EXPECT_TRUE (opened.lists.favorites.isEmpty());

    // CLEAR: only the rightmost 60 pixels of the RECENT header.
    const int recent = opened.rowOf ("RECENT");
    // V - 70 is outside the 60-pixel CLEAR area and changes nothing. V - 50 is inside and clears
    // recent, after which the RECENT header disappears.
    clickRow (recent, V - 70.0f);
    EXPECT_EQ (opened.lists.recent.size(), 1);
    clickRow (recent, V - 50.0f);
    EXPECT_TRUE (opened.lists.recent.isEmpty());
    EXPECT_EQ (opened.rowOf ("RECENT"), -1);

    // A right click on a header does nothing.
    const int changes = opened.changes;
    // Row 0 is the BUILT-IN header. A right click must not toggle it or count as a change.
    clickRow (0, 20.0f, vn::test::rightButton);
    EXPECT_EQ (opened.changes, changes);
}

TEST_F (PluginPickerTest, ThePressedPluginStaysSelectedWhileTheRowsMove)
{
    const auto all = catalog ({ madeUp ("Anvil", "Acme"), madeUp ("Bolt", "Acme"), madeUp ("Crate", "Acme") });
    const auto zam = vn::test::zamVendor();
    const auto ZAM = zam.toUpperCase();
    auto id = [&all] (const char* name) { return vn::test::idOf (all, name); };
    // 280 (list width) less 8 (scroll bar) less 10 gives x 262, inside the star column. bodyX 100
    // falls on the name.
    const float starX = 280.0f - 8.0f - 10.0f, bodyX = 100.0f;   // visible width: the list less its scroll bar

    struct Case
    {
        const char* name;
        PickerLists lists;
        juce::String search;
        std::function<void (Opened&)> presses;
        juce::String selected;   // as selectedPlace gives it
    };
    PickerLists zamOpen;
    zamOpen.open = { zam };
    auto with = [&zamOpen] (std::function<void (PickerLists&)> change)
    {
        auto l = zamOpen;
        change (l);
        return l;
    };

    // The presses go through pressRow, so the list selects the row on mouse-down before the picker
    // handles the click. When a star is pressed, the selection follows the plug-in to its
    // vendor-group row. A header that opens above shifts the rows but keeps the selection. Closing
    // the selected plug-in's group moves the selection to its FAVORITES row, or clears it if it is
    // listed nowhere else.
    const Case cases[] = {
        { "a star in a vendor group, FAVORITES appears above", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamEQ2"), starX); },
          ZAM + "/ZamEQ2" },
        { "a star in FAVORITES, the group shrinks", with ([&] (auto& l) { l.favorites = { id ("ZamComp"), id ("ZamEQ2") }; }), {},
          [&] (Opened& o) { o.pressRow (o.rowIn (star, "ZamComp"), starX); },
          ZAM + "/ZamComp" },
        { "the last favourite's star, its header goes too", with ([&] (auto& l) { l.favorites = { id ("ZamTube") }; }), {},
          [&] (Opened& o) { o.pressRow (o.rowIn (star, "ZamTube"), starX); },
          ZAM + "/ZamTube" },
        { "a group above opens", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX); o.pressRow (o.rowOf ("ACME"), bodyX); },
          ZAM + "/ZamTube" },
        { "a header that opens nothing", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX); o.pressRow (o.rowOf ("BUILT-IN"), bodyX); },
          ZAM + "/ZamTube" },
        { "a right click on a header", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX); o.pressRow (o.rowOf ("BUILT-IN"), bodyX, vn::test::rightButton); },
          ZAM + "/ZamTube" },
        { "its group closes, it is still a favourite", with ([&] (auto& l) { l.favorites = { id ("ZamTube") }; }), {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX); o.pressRow (o.rowOf (ZAM), bodyX); },
          star + "/ZamTube" },
        { "its group closes, it is listed nowhere else", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX); o.pressRow (o.rowOf (ZAM), bodyX); },
          "-" },
        { "a header with nothing selected", zamOpen, {},
          [&] (Opened& o) { o.pressRow (o.rowOf ("ACME"), bodyX); },
          "-" },
        { "CLEAR takes its recent row away", with ([&] (auto& l) { l.recent = { id ("ZamGate") }; }), {},
          [&] (Opened& o) { o.pressRow (o.rowIn ("RECENT", "ZamGate"), bodyX); o.pressRow (o.rowOf ("RECENT"), starX); },
          ZAM + "/ZamGate" },
        { "searching, a plug-in above is hidden from the menu", {}, "zam",
          [&] (Opened& o)
          {
              o.pressRow (o.rowIn (ZAM, "ZamTube"), bodyX);
              // Result 3 hides ZamComp, which is above ZamTube, while searching. ZamTube must stay
              // selected.
              o.picker->applyMenuResult (3, o.id ("ZamComp"), zam);
          },
          ZAM + "/ZamTube" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Opened opened (all, c.lists);
        if (c.search.isNotEmpty())
            opened.search (c.search);
        c.presses (opened);
        EXPECT_EQ (opened.selectedPlace(), c.selected);

        // Return in the search box loads what is highlighted, or nothing.
        opened.chosen.clear();
        // Sends Return through the search box's own keyPressed. The message loop then runs so
        // anything the key press posted is delivered before checking.
        opened.picker->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        vn::test::runMessageLoop();
        // The chosen name should be the plug-in part of selectedPlace, after the last "/".
        EXPECT_EQ (opened.chosen.joinIntoString (","), c.selected == "-" ? "" : c.selected.fromLastOccurrenceOf ("/", false, false));
    }
}

TEST_F (PluginPickerTest, KeysMoveTheSelectionOverPluginRowsAndClose)
{
    PickerLists l;
    const auto all = catalog();
    l.favorites = { vn::test::idOf (all, "ZamTube") };
    Opened opened (all, l);
    // Returns whether the picker consumed the key.
    auto key = [&] (int code, int mods = 0) { return opened.picker->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); };
    using K = juce::KeyPress;

    // Rows: [BUILT-IN] Ampriva [FAV] ZamTube [ZAM n]
    EXPECT_TRUE (key (K::upKey));                 // no selection: the last plug-in row
    EXPECT_EQ (opened.selectedTitle(), "ZamTube");
    EXPECT_TRUE (key (K::downKey));               // at the last: stays
    EXPECT_EQ (opened.selectedTitle(), "ZamTube");
    EXPECT_TRUE (key (K::upKey));                 // over the header
    EXPECT_EQ (opened.selectedTitle(), "Ampriva");
    EXPECT_TRUE (key (K::upKey));
    EXPECT_EQ (opened.selectedTitle(), "Ampriva");
    EXPECT_FALSE (key (K::upKey, juce::ModifierKeys::shiftModifier));   // for the search box
    EXPECT_EQ (opened.selectedTitle(), "Ampriva");

    opened.picker->getList().deselectAllRows();
    // Passing the search box as the originator, Down with nothing selected selects the first
    // plug-in row and skips the header.
    EXPECT_TRUE (opened.picker->keyPressed (K (K::downKey), &opened.picker->getSearchBox()));
    EXPECT_EQ (opened.selectedTitle(), "Ampriva");

    // Return in the search box and the list's own Return choose; the list's
    // Return on a header opens its group.
    opened.picker->textEditorReturnKeyPressed (opened.picker->getSearchBox());
    opened.picker->returnKeyPressed (opened.rowOf ("ZamTube"));
    EXPECT_EQ (opened.chosen, (juce::StringArray { "Ampriva", "ZamTube" }));
    // Return on a header row opens that group and records its vendor in lists.open.
    opened.picker->returnKeyPressed (opened.rowOf (vn::test::zamVendor().toUpperCase()));
    EXPECT_TRUE (opened.lists.open.contains (vn::test::zamVendor()));

    // Escape with Ctrl is not consumed and does not close. Plain Escape closes once.
    EXPECT_FALSE (key (K::escapeKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (opened.closes, 0);
    EXPECT_TRUE (key (K::escapeKey));
    EXPECT_EQ (opened.closes, 1);

    Opened none ({});
    // With no rows the key is still consumed, and nothing gets selected.
    EXPECT_TRUE (none.picker->keyPressed (K (K::downKey)));
    EXPECT_EQ (none.picker->getList().getSelectedRow(), -1);
}

TEST_F (PluginPickerTest, AGroupOpensInPlaceWithOneLogLine)
{
    vn::test::TempFolder logs;
    // Logs go to a temporary folder so the log text can be read back at the end.
    vn::startLog (logs.folder);

    std::vector<juce::PluginDescription> extra;
    for (int i = 0; i < 12; ++i)
        extra.push_back (madeUp ("Acme " + juce::String (i), "Acme"));
    const auto all = catalog (extra);
    PickerLists l;
    l.open = { "Acme" };
    Opened opened (all, l);
    auto& list = opened.picker->getList();
    auto* viewport = list.getViewport();

    const auto zam = vn::test::zamVendor();
    list.selectRow (opened.rowOf ("Acme 3"));
    // The view is scrolled to a partial row offset (127) to check that the header keeps its exact
    // on-screen y.
    viewport->setViewPosition (0, 5 * 24 + 7);
    const int header = opened.rowOf (zam.toUpperCase());
    // The header's y inside the viewport before the group opens.
    const int onScreen = header * 24 - viewport->getViewPositionY();

    // Opening the group below the view keeps the header at the same screen position and keeps Acme
    // 3 selected, and it counts as one change.
    opened.picker->toggleGroup (zam);
    EXPECT_TRUE (opened.lists.open.contains (zam));
    EXPECT_EQ (opened.rowOf (zam.toUpperCase()) * 24 - viewport->getViewPositionY(), onScreen);
    EXPECT_EQ (opened.selectedTitle(), "Acme 3");
    EXPECT_EQ (opened.changes, 1);

    opened.picker->toggleGroup (zam);
    EXPECT_FALSE (opened.lists.open.contains (zam));
    // An empty group id changes nothing, so the count stays at 2: one open and one close.
    opened.picker->toggleGroup ({});
    EXPECT_EQ (opened.changes, 2);

    vn::endLog();
    const auto text = logs.folder.findChildFiles (juce::File::findFiles, true, "*.log").getFirst().loadFileAsString();
    // The first and last positions are equal only when the open line is logged exactly once.
    EXPECT_EQ (text.indexOf ("Plugin list: open " + zam), text.lastIndexOf ("Plugin list: open " + zam));
    EXPECT_TRUE (text.contains ("Plugin list: open " + zam));
    EXPECT_TRUE (text.contains ("Plugin list: close " + zam));
}

TEST_F (PluginPickerTest, ContextMenuPerRowKindAndItsResults)
{
    const auto all = catalog ({ madeUp ("Loose", ""), madeUp ("Amp Twin", "Feldmoor") });
    const auto zam = vn::test::zamVendor();
    PickerLists l;
    l.open = { zam, "Unknown", "Feldmoor", "#hidden" };
    l.hidden = { vn::test::idOf (all, "ZamGate") };
    Opened opened (all, l);
    // Lists each menu item as its id and text, for the first row with the given title.
    auto items = [&] (const juce::String& name)
    {
        juce::StringArray out;
        const auto menu = opened.picker->makeContextMenu (opened.rowOf (name));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            out.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return out.joinIntoString ("|");
    };

    // The built-in row and header rows get an empty menu.
    EXPECT_EQ (items ("Ampriva"), "");
    EXPECT_EQ (items ("BUILT-IN"), "");
    EXPECT_EQ (items ("ZamEQ2"), "2 Add to favorites|3 Hide this plugin|4 Hide all from " + zam);
    // Item 4, hide all from a vendor, is offered neither for Loose, which has no vendor, nor for
    // Amp Twin, the only Feldmoor plug-in.
    EXPECT_EQ (items ("Loose"), "2 Add to favorites|3 Hide this plugin");
    EXPECT_EQ (items ("Amp Twin"), "2 Add to favorites|3 Hide this plugin");
    EXPECT_EQ (items ("ZamGate"), "1 Show this plugin again");

    const auto eq = opened.id ("ZamEQ2"), gate = opened.id ("ZamGate");
    // Result 2 toggles the favourite. Result 3 hides the plug-in and also drops it from favorites,
    // appending it to hidden. Result 1 shows it again. Result 0, a dismissed menu, changes
    // nothing, so only three changes are counted.
    opened.picker->applyMenuResult (2, eq, zam);
    EXPECT_EQ (opened.lists.favorites, juce::StringArray { eq });
    EXPECT_EQ (items ("ZamEQ2"), "2 Remove from favorites|3 Hide this plugin|4 Hide all from " + zam);
    opened.picker->applyMenuResult (3, eq, zam);
    EXPECT_TRUE (opened.lists.favorites.isEmpty());
    EXPECT_EQ (opened.lists.hidden, (juce::StringArray { gate, eq }));
    opened.picker->applyMenuResult (1, gate, zam);
    EXPECT_EQ (opened.lists.hidden, juce::StringArray { eq });
    opened.picker->applyMenuResult (0, eq, zam);
    EXPECT_EQ (opened.changes, 3);

    // Result 4 hides every zam plug-in, with eq kept once at index 0, and removes ZamTube's
    // favourite. The zam header disappears, and each of the two results counts as one change.
    opened.picker->applyMenuResult (2, opened.id ("ZamTube"), zam);
    opened.picker->applyMenuResult (4, opened.id ("ZamTube"), zam);
    EXPECT_TRUE (opened.lists.favorites.isEmpty());
    EXPECT_EQ (opened.lists.hidden.size(), (int) vn::test::zamDescriptions().size());
    EXPECT_EQ (opened.lists.hidden[0], eq);           // no second entry for one already hidden
    EXPECT_EQ (opened.rowOf (zam.toUpperCase()), -1);
    EXPECT_EQ (opened.changes, 5);
}

TEST_F (PluginPickerTest, APressBesideThePanelAsksToClose)
{
    Opened opened (catalog());
    auto& p = *opened.picker;
    // (30, 30) is left of and above the panel, which starts at (64, 124), so the press asks to
    // close. (80, 130) is inside the panel's top.
    p.mouseDown (vn::test::mouseAt (p, { 30, 30 }));
    EXPECT_EQ (opened.closes, 1);
    p.mouseDown (vn::test::mouseAt (p, { 80, 130 }));                // the panel's header
    EXPECT_EQ (opened.closes, 1);
    // A press on the list reaches the picker as a listener: not beside the panel.
    p.mouseDown (vn::test::mouseAt (p.getList(), { 5, 5 }));
    EXPECT_EQ (opened.closes, 1);

    vn::test::pressButton (p.getRescanButton());
    EXPECT_EQ (opened.rescans, 1);

    // Deleting calls none of the callbacks.
    opened.picker.reset();
    EXPECT_EQ (opened.closes, 1);
    EXPECT_EQ (opened.changes, 0);
    EXPECT_TRUE (opened.chosen.isEmpty());
}
