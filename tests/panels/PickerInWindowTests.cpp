/*
 * Drives vn::PluginPicker inside a real TestWindow, so keys, clicks and a popup menu go through
 * the window's peer and its real focus. PickerInWindow places a button at the slot-3 position,
 * then adds a picker for slot 0 over the test catalog. It records chosen names, close requests and
 * card clicks. rowCentre and rowOf turn a row title into a point to click. Each test skips when
 * there is no display and fails unless the window really holds the focus, since every check
 * depends on where keys and presses land.
 */
#include "PickerTestSupport.h"

// Real window, real focus and a real popup menu: these run alone (see vn_add_test).
using PluginPickerInWindow = vn::test::WithLook;

namespace
{
struct PickerInWindow
{
    PickerInWindow (vn::test::TestWindow& window, PickerLists l = {})
        : lists (std::move (l))
    {
        // A stand-in slot card of slot 3, where a press beside the picker lands.
        card.onClick = [this] { ++cardClicks; };
        // 74 + 152 * 3 = 530, the fourth card position at a 152 px pitch, to the right of the
        // picker's slot-0 rectangle at x 74.
        card.setBounds (74 + 152 * 3, 276, 132, 186);
        window.addAndMakeVisible (card);

        picker = std::make_unique<vn::PluginPicker> (vn::test::catalog(), 0, juce::Rectangle<int> (74, 276, 132, 186),
                                                     &lists, nullptr);
        picker->onChoose = [this] (const juce::PluginDescription& d) { chosen.add (d.name); };
        picker->onClose = [this] { ++closes; };
        window.addAndMakeVisible (*picker);
        // A longer loop, so posted calls from showing the picker arrive before the test acts.
        vn::test::runMessageLoop (100);
    }

    juce::Point<float> rowCentre (int row) const
    {
        auto& list = picker->getList();
        // Offset from the list's top-left by 100 px across and half a 24 px row down; row 2, for
        // example, lands 60 px below the list's top.
        return list.getBounds().toFloat().getTopLeft() + juce::Point<float> (100.0f, (float) row * 24.0f + 12.0f);
    }

    int rowOf (const juce::String& title) const
    {
        for (size_t r = 0; r < picker->getRows().size(); ++r)
            if (picker->getRows()[r].title == title)
                return (int) r;
        // Returns -1 when no row has that title, as after its vendor is hidden.
        return -1;
    }

    PickerLists lists;
    juce::TextButton card { "slot 4" };
    std::unique_ptr<vn::PluginPicker> picker;
    juce::StringArray chosen;
    int closes = 0, cardClicks = 0;
};
}

TEST_F (PluginPickerInWindow, TheSearchBoxHasTheFocusSoTypingFiltersAtOnce)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());
    PickerInWindow shown (window);

    EXPECT_TRUE (shown.picker->getSearchBox().hasKeyboardFocus (false));
    // Typed through the peer, so the text arrives only if the search box holds the focus.
    window.type ("zamg");
    EXPECT_EQ (shown.picker->getSearchBox().getText(), "zamg");
    const auto& rows = shown.picker->getRows();
    ASSERT_GE (rows.size(), 3u);
    EXPECT_TRUE (vn::test::describeRows (*shown.picker).startsWith ("[" + vn::test::zamVendor().toUpperCase() + "] ZamG"));
    // The selection is expected on row 1, after the bracketed vendor row that describeRows lists
    // first.
    EXPECT_EQ (shown.picker->getList().getSelectedRow(), 1);

    // Down moves in the list, Return chooses, Escape asks to close.
    window.press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (shown.picker->getList().getSelectedRow(), 2);
    window.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (shown.chosen, juce::StringArray { rows[2].title });
    window.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (shown.closes, 1);

    // A star click keeps the keys in the search box.
    shown.picker->getSearchBox().setText ({});
    // The search box is cleared and row 0 is clicked; typing after the click must still reach the
    // search box.
    window.click (shown.rowCentre (0));
    window.type ("tube");
    EXPECT_EQ (shown.picker->getSearchBox().getText(), "tube");
}

TEST_F (PluginPickerInWindow, APressBesideThePanelClosesAndNeverReachesTheCardBeneath)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());
    PickerInWindow shown (window);

    // The card lies outside the picker's panel, so the press must count only as a close.
    window.click (shown.card.getBounds().getCentre().toFloat());
    EXPECT_EQ (shown.closes, 1);
    EXPECT_EQ (shown.cardClicks, 0);

    // Without the picker the same press does reach the card.
    window.removeChildComponent (shown.picker.get());
    window.click (shown.card.getBounds().getCentre().toFloat());
    EXPECT_EQ (shown.cardClicks, 1);
}

TEST_F (PluginPickerInWindow, TheContextMenuOpensAtThePointerAndHidesAVendor)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());
    PickerLists lists;
    // The vendor is listed as open, so its plug-ins have rows and ZamEQ2 can be found.
    lists.open = { vn::test::zamVendor() };
    PickerInWindow shown (window, lists);
    int changes = 0;
    shown.picker->onListsChanged = [&changes] { ++changes; };

    const int row = shown.rowOf ("ZamEQ2");
    ASSERT_GE (row, 0);
    // Scrolled to the top, so the point computed from the row index is on screen.
    shown.picker->getList().scrollToEnsureRowIsOnscreen (0);
    const auto at = shown.rowCentre (row);
    ASSERT_TRUE (shown.picker->getList().getBounds().toFloat().contains (at));
    // The window system may be slow to settle on a loaded machine: a menu
    // that a lost focus dismissed at once is asked for again, up to 3 times.
    auto findMenu = [&]() -> juce::Component*
    {
        // Any child of the window other than the picker and the card is taken to be the menu.
        for (auto* c : window.getChildren())
            if (c != shown.picker.get() && c != &shown.card)
                return c;
        return nullptr;
    };

    juce::Component* menu = nullptr;
    // Up to three tries. Each polls 50 times at 20 ms for a menu, then waits 100 ms and looks
    // again in case the menu was dismissed.
    for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt)
    {
        window.click (at, vn::test::rightButton);
        for (int i = 0; i < 50 && (menu = findMenu()) == nullptr; ++i)
            vn::test::runMessageLoop (20);
        vn::test::runMessageLoop (100);
        menu = findMenu();
    }

    // The menu is a child of the window, beside the pointer.
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (window.getLocalBounds().contains (menu->getBounds()));
    EXPECT_LT (menu->getBounds().toFloat().getCentre().getDistanceFrom (at), 120.0f);

    // The third item is "Hide all from" the vendor.
    juce::Array<juce::Component*> items;
    for (auto* c : menu->getChildren())
        if (c->isVisible() && c->getHeight() > 10)
            items.add (c);
    ASSERT_EQ (items.size(), 3);
    const auto item = window.getLocalPoint (items[2], items[2]->getLocalBounds().getCentre().toFloat());
    juce::Component::SafePointer<juce::Component> menuAlive (menu);
    // Moves onto the item, presses and releases there, and repeats up to three times while the
    // menu still exists.
    for (int attempt = 0; attempt < 3 && menuAlive != nullptr; ++attempt)
    {
        window.mouse (item);
        vn::test::runMessageLoop (300);
        window.mouse (item, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        vn::test::runMessageLoop (50);
        window.mouse (item);
        vn::test::runMessageLoop (200);
    }

    // Every plug-in of the vendor is now hidden, with a single onListsChanged call for all of
    // them, and nothing is chosen.
    EXPECT_EQ (shown.lists.hidden.size(), (int) vn::test::zamDescriptions().size());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (shown.rowOf (vn::test::zamVendor().toUpperCase()), -1);
    EXPECT_TRUE (shown.chosen.isEmpty());
}

TEST_F (PluginPickerInWindow, ReturnAfterAStarLoadsTheStarredPluginNotItsNeighbour)
{
    VN_NEEDS_DISPLAY();
    vn::test::TestWindow window;
    ASSERT_TRUE (window.hasFocus());
    PickerLists lists;
    lists.open = { vn::test::zamVendor() };
    PickerInWindow shown (window, lists);

    // The star of ZamDelay: FAVORITES appears above it, two rows higher up.
    const int row = shown.rowOf ("ZamDelay");
    ASSERT_GE (row, 0);
    auto& list = shown.picker->getList();
    // The star is clicked 10 px in from the right end of the visible row width.
    const auto star = shown.rowCentre (row).withX ((float) list.getX() + (float) list.getVisibleRowWidth() - 10.0f);
    window.click (star);
    // A star click adds one favourite and chooses nothing.
    ASSERT_EQ (shown.lists.favorites.size(), 1);
    EXPECT_TRUE (shown.chosen.isEmpty());

    // The FAVORITES group has moved the rows down by two; Return must still pick ZamDelay, the
    // plug-in just starred.
    window.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (shown.chosen, juce::StringArray { "ZamDelay" });
}
