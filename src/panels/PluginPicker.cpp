/*
 * Shows the plug-in picker: a panel with a search box, a list of plug-in descriptions grouped
 * under headers, and a rescan button. updateRows turns the descriptions and the shared PickerLists
 * into a flat vector of rows, either header rows or plug-in rows that point into the descriptions
 * by index. The ListBox model methods read only that vector to paint and handle clicks. The
 * selection is kept as an identifier plus its section and set again after every rebuild, and
 * settingSelection stops the list's own callback from overwriting it. Edits to the lists rebuild
 * the rows and call onListsChanged. A choice goes out through onChoose, and Escape or a press
 * beside the panel calls onClose.
 */
#include "panels/PluginPicker.h"

#include "app/Log.h"
#include "plugins/PluginCatalog.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
    namespace colours
    {
        constexpr juce::uint32 panel       = 0xff26231f;
        constexpr juce::uint32 outline     = 0xff3f3933;
        constexpr juce::uint32 dust        = 0xffa59c8c;
        constexpr juce::uint32 cream       = 0xfff3ecdb;
        constexpr juce::uint32 selected    = 0xffb5652a;
        constexpr juce::uint32 gold        = 0xffe7c08a;
        constexpr juce::uint32 dimmed      = 0xff8b8172;
        constexpr juce::uint32 hoverStar   = 0xff6b6156;
        constexpr juce::uint32 searchFill  = 0xff3a352f;
        constexpr juce::uint32 searchLine  = 0xff5a5148;
    }

    // A vendor with this name gets no "Hide all from" menu entry, just like an empty vendor name.
    const juce::String builtInVendor ("Feldmoor");
    // This is the group identifier of the hidden section's header. It sits in the same open list
    // as vendor names.
    const juce::String hiddenGroup ("#hidden");

    juce::Colour hoverFill() { return juce::Colour (colours::cream).withAlpha (0.06f); }

    // The search text as words: trimmed, lower case, split at every space;
    // empty words (from repeated spaces) stay and match everything.
    juce::StringArray searchWords (const juce::String& text)
    {
        // For example, "  Reverb  Hall " becomes "reverb  hall", which splits into "reverb", ""
        // and "hall". The empty word matches anything.
        const auto t = text.trim().toLowerCase();
        juce::StringArray words;
        if (t.isEmpty())
            return words;

        int start = 0;
        for (;;)
        {
            // This searches from start, so each pass takes the text up to the next space and then
            // steps past that space.
            const int space = t.indexOfChar (start, ' ');
            if (space < 0)
            {
                words.add (t.substring (start));
                break;
            }
            words.add (t.substring (start, space));
            start = space + 1;
        }
        return words;
    }

    bool matches (const juce::PluginDescription& d, const juce::StringArray& words)
    {
        // Words are compared in any order as lower-case substrings. For example, "comp acme"
        // matches a plug-in named "Compressor" from vendor "Acme". A word holds no space, so it
        // never matches across the joining space.
        const auto hay = (d.name + " " + d.manufacturerName).toLowerCase();
        for (auto& w : words)
            if (w.isNotEmpty() && ! hay.contains (w))
                return false;
        return true;
    }

    // A header with an empty groupId cannot be toggled, gets no triangle or count, and is ignored
    // by toggleGroup.
    PickerRow header (const juce::String& title, const juce::String& groupId = {}, int count = 0)
    {
        PickerRow r;
        r.isGroup = true;
        r.title = title;
        r.groupId = groupId;
        r.count = count;
        return r;
    }
}

//==============================================================================
PluginPicker::PluginPicker (std::vector<juce::PluginDescription> descs, int slotIndex, juce::Rectangle<int> card,
                            PickerLists* pickerLists, const juce::PluginDescription* current)
    : descriptions (std::move (descs)), lists (pickerLists), slot (slotIndex), cardBounds (card)
{
    // Every method dereferences lists. The picker edits the lists through this pointer and does
    // not delete them.
    jassert (lists != nullptr);
    if (current != nullptr)
    {
        // currentId turns the header text into REPLACE and puts a gold dot on that plug-in's rows.
        currentId = current->createIdentifierString();
        currentName = current->name;
    }

    searchBox.setTextToShowWhenEmpty (juce::String::fromUTF8 ("Search\xe2\x80\xa6"), juce::Colour (colours::dimmed));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (colours::searchFill));
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (colours::cream));
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (colours::searchLine));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (colours::selected));
    searchBox.setColour (juce::CaretComponent::caretColourId, juce::Colour (colours::cream));
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (colours::cream));
    searchBox.setFont (makeFont (13.0f, false));
    searchBox.setIndents (8, 5);
    searchBox.addListener (this);
    // The key listener sends the arrows and Escape typed in the search box to handleKey.
    searchBox.addKeyListener (this);
    addAndMakeVisible (searchBox);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    list.getViewport()->setScrollBarThickness (8);
    // The list never takes the focus, so typing always stays in the search box. moveSelection
    // drives the list from there.
    list.setWantsKeyboardFocus (false);
    // The picker also gets the mouse events of the list and its children, which it uses for hover
    // tracking. mouseDown filters these events out again.
    list.addMouseListener (this, true);
    addAndMakeVisible (list);

    setStyle (rescanButton, "chip", 0, 11.5f, false);
    rescanButton.onClick = [this]
    {
        if (onRescan)
            onRescan();
    };
    addAndMakeVisible (rescanButton);

    updateRows (false);
    // The list has no size yet at this point, so resized scrolls to this selection again on the
    // first layout.
    selectRowOfId (currentId, true);

    setWantsKeyboardFocus (true);
}

PluginPicker::~PluginPicker()
{
    list.removeMouseListener (this);
    searchBox.removeKeyListener (this);
    searchBox.removeListener (this);
    // Detaching the model stops the list from calling back into the picker while its members are
    // destroyed.
    list.setModel (nullptr);
}

//==============================================================================
bool PluginPicker::isBuiltIn (const juce::PluginDescription& d) const
{
    return PluginCatalog::isBuiltInPlugin (d);
}

bool PluginPicker::isFavorite (const juce::String& id) const
{
    return lists->favorites.contains (id);
}

juce::String PluginPicker::getRowId (int row) const
{
    // A header or an out-of-range row gives an empty identifier. restoreSelection never searches
    // for an empty one.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isGroup)
        return {};
    return descriptions[(size_t) rows[(size_t) row].descIndex].createIdentifierString();
}

void PluginPicker::setStatusText (const juce::String& text)
{
    statusText = text;
    repaint();
}

void PluginPicker::setDescriptions (const std::vector<juce::PluginDescription>& newDescriptions)
{
    // This skips the copy when it is handed the picker's own vector. The first match is selected
    // only while a search is typed; otherwise the selection is restored.
    if (&newDescriptions != &descriptions)
        descriptions = newDescriptions;
    updateRows (searchBox.getText().isNotEmpty());
}

//==============================================================================
void PluginPicker::updateRows (bool selectFirst)
{
    rows.clear();
    const auto words = searchWords (searchBox.getText());
    const int n = (int) descriptions.size();

    // Identifiers are built once per rebuild, because each section below compares them many times.
    std::vector<juce::String> ids;
    ids.reserve ((size_t) n);
    for (auto& d : descriptions)
        ids.push_back (d.createIdentifierString());

    auto pluginRow = [this, &ids] (int i, bool showVendor)
    {
        PickerRow r;
        r.title = descriptions[(size_t) i].name;
        r.descIndex = i;
        r.showVendor = showVendor;
        r.hidden = lists->hidden.contains (ids[(size_t) i]);
        return r;
    };

    // In search mode, matching plug-ins that are not hidden are listed in catalog order. A new
    // header starts whenever the key differs from the previous match's key. For example, matches
    // from Acme, Acme, Zed and Acme give ACME, ZED and ACME headers. These headers have no
    // groupId, so they never collapse. Hidden matches are gathered into one HIDDEN section at the
    // end.
    if (! words.isEmpty())
    {
        std::vector<int> hiddenMatches;
        bool first = true;
        juce::String previousKey;

        for (int i = 0; i < n; ++i)
        {
            const auto& d = descriptions[(size_t) i];
            if (! matches (d, words))
                continue;
            if (lists->hidden.contains (ids[(size_t) i]))
            {
                hiddenMatches.push_back (i);
                continue;
            }
            const auto key = isBuiltIn (d) ? juce::String ("Built-in") : d.manufacturerName;
            if (first || key != previousKey)
                rows.push_back (header (key.toUpperCase()));
            first = false;
            previousKey = key;
            rows.push_back (pluginRow (i, false));
        }

        if (! hiddenMatches.empty())
        {
            rows.push_back (header ("HIDDEN"));
            for (int i : hiddenMatches)
                rows.push_back (pluginRow (i, true));
        }
    }
    else
    {
        // BUILT-IN
        std::vector<int> picked;
        // Built-in plug-ins are listed here even when they are hidden, and this section cannot be
        // collapsed.
        for (int i = 0; i < n; ++i)
            if (isBuiltIn (descriptions[(size_t) i]))
                picked.push_back (i);
        if (! picked.empty())
        {
            rows.push_back (header ("BUILT-IN"));
            for (int i : picked)
                rows.push_back (pluginRow (i, true));
        }

        // Favourites, in catalog order
        picked.clear();
        // Favourites follow the catalog's order, not the order they were marked in.
        for (int i = 0; i < n; ++i)
            if (! isBuiltIn (descriptions[(size_t) i]) && ! lists->hidden.contains (ids[(size_t) i])
                && lists->favorites.contains (ids[(size_t) i]))
                picked.push_back (i);
        if (! picked.empty())
        {
            rows.push_back (header (juce::String::fromUTF8 ("\xe2\x98\x85 FAVORITES")));
            for (int i : picked)
                rows.push_back (pluginRow (i, true));
        }

        // Recent, newest first
        picked.clear();
        // Each recent identifier takes the first description with that identifier. Identifiers
        // that are not in the catalog, or that are hidden, are skipped. Built-in plug-ins may
        // appear here.
        for (auto& id : lists->recent)
        {
            for (int i = 0; i < n; ++i)
            {
                if (ids[(size_t) i] == id)
                {
                    if (! lists->hidden.contains (id))
                        picked.push_back (i);
                    break;
                }
            }
        }
        if (! picked.empty())
        {
            auto h = header ("RECENT");
            // A clearable header draws CLEAR at its right end, and a press in its last 60 pixels
            // empties the recent list.
            h.clearable = true;
            rows.push_back (h);
            for (int i : picked)
                rows.push_back (pluginRow (i, true));
        }

        // Vendors, in runs of the catalog's order
        for (int start = 0; start < n;)
        {
            // Runs are contiguous stretches with the same vendor. For example, a catalog of Acme,
            // Acme, Zed, Acme gives ACME (2), ZED (1) and ACME (1). Both ACME headers share one
            // groupId, so they open and close together.
            const auto vendor = descriptions[(size_t) start].manufacturerName;
            int end = start;
            picked.clear();
            while (end < n && descriptions[(size_t) end].manufacturerName == vendor)
            {
                if (! isBuiltIn (descriptions[(size_t) end]) && ! lists->hidden.contains (ids[(size_t) end]))
                    picked.push_back (end);
                ++end;
            }
            start = end;

            if (picked.empty())
                continue;
            // An empty vendor name falls under the group "Unknown", shown as UNKNOWN.
            const auto groupId = vendor.isEmpty() ? juce::String ("Unknown") : vendor;
            // The count covers only the listed members, which excludes built-in and hidden
            // plug-ins. The members appear only while the group is in the open list.
            rows.push_back (header (groupId.toUpperCase(), groupId, (int) picked.size()));
            if (lists->open.contains (groupId))
                for (int i : picked)
                    rows.push_back (pluginRow (i, false));
        }

        // Hidden
        picked.clear();
        // Hidden built-in plug-ins stay in the BUILT-IN section and are never listed here.
        for (int i = 0; i < n; ++i)
            if (! isBuiltIn (descriptions[(size_t) i]) && lists->hidden.contains (ids[(size_t) i]))
                picked.push_back (i);
        if (! picked.empty())
        {
            rows.push_back (header ("HIDDEN", hiddenGroup, (int) picked.size()));
            if (lists->open.contains (hiddenGroup))
                for (int i : picked)
                    rows.push_back (pluginRow (i, true));
        }
    }

    {
        // The list may trim its selection to the new row count and report
        // rows of the old layout: the selection is set again below.
        const juce::ScopedValueSetter<bool> own (settingSelection, true);
        list.updateContent();
    }
    list.repaint();

    if (selectFirst)
    {
        int first = -1;
        // The first row that is not a header gets the selection. With no plug-in row, first stays
        // -1 and the selection is cleared.
        for (int r = 0; r < (int) rows.size() && first < 0; ++r)
            if (! rows[(size_t) r].isGroup)
                first = r;
        selectListRow (first, true);
    }
    else
    {
        restoreSelection();
    }
}

juce::String PluginPicker::sectionOf (int row) const
{
    // The row is clamped to the last row, and the search walks up to the nearest header. The key
    // joins the title and groupId, so a plug-in listed under FAVORITES and again under its vendor
    // has two different sections. It is empty when no header lies above.
    for (int r = juce::jmin (row, (int) rows.size() - 1); r >= 0; --r)
        if (rows[(size_t) r].isGroup)
            return rows[(size_t) r].title + "\n" + rows[(size_t) r].groupId;
    return {};
}

void PluginPicker::selectListRow (int row, bool scroll)
{
    // Holding settingSelection makes selectedRowsChanged ignore the change made here. selectedId
    // and selectedSection are set directly below instead.
    const juce::ScopedValueSetter<bool> own (settingSelection, true);
    if (juce::isPositiveAndBelow (row, (int) rows.size()) && ! rows[(size_t) row].isGroup)
    {
        // The second argument means "don't scroll", so it is the inverse of scroll.
        list.selectRow (row, ! scroll);
        selectedId = getRowId (row);
        selectedSection = sectionOf (row);
    }
    else
    {
        list.deselectAllRows();
        selectedId = {};
        selectedSection = {};
    }
}

void PluginPicker::restoreSelection()
{
    // Under the same header where the plug-in is listed more than once, else
    // its first row; nothing once it is no longer listed.
    int found = -1;
    // For example, if a plug-in sits in FAVORITES at row 3 and under ACME at row 12 and was
    // selected under ACME, row 12 is chosen. Once ACME is collapsed, row 3 is chosen instead.
    if (selectedId.isNotEmpty())
    {
        for (int r = 0; r < (int) rows.size(); ++r)
        {
            if (rows[(size_t) r].isGroup || getRowId (r) != selectedId)
                continue;
            if (found < 0)
                found = r;
            if (sectionOf (r) == selectedSection)
            {
                found = r;
                break;
            }
        }
    }
    selectListRow (found, false);
}

void PluginPicker::selectRowOfId (const juce::String& id, bool scroll)
{
    // An empty identifier leaves the current selection as it was. The constructor relies on this
    // when no plug-in is in the slot.
    if (id.isEmpty())
        return;
    for (int r = 0; r < (int) rows.size(); ++r)
    {
        if (! rows[(size_t) r].isGroup && getRowId (r) == id)
        {
            selectListRow (r, scroll);
            return;
        }
    }
}

void PluginPicker::refreshKeepingScroll()
{
    // The scroll offset is read before the rebuild and set back afterwards, so the rows the user
    // sees do not jump. After that the owner is told to store the lists.
    const int y = list.getViewport()->getViewPositionY();
    updateRows (false);
    list.getViewport()->setViewPosition (0, y);
    if (onListsChanged)
        onListsChanged();
}

void PluginPicker::toggleGroup (const juce::String& g)
{
    if (g.isEmpty())
        return;

    auto headerRow = [this, &g]
    {
        for (int r = 0; r < (int) rows.size(); ++r)
            if (rows[(size_t) r].isGroup && rows[(size_t) r].groupId == g)
                return r;
        return -1;
    };

    const int before = headerRow();
    // onScreen is the header's height inside the viewport before the change. After the rebuild the
    // view is scrolled so the header keeps that position. If the header is not found, row 0 is
    // used for the offset.
    const int onScreen = juce::jmax (before, 0) * rowHeight - list.getViewport()->getViewPositionY();

    const bool nowOpen = ! lists->open.contains (g);
    if (nowOpen)
        lists->open.add (g);
    else
        lists->open.removeString (g);

    writeLogLine ("Plugin list: " + juce::String (nowOpen ? "open " : "close ") + g);

    // The selected plug-in stays selected where it is still listed.
    updateRows (false);

    const int after = headerRow();
    if (after >= 0)
        list.getViewport()->setViewPosition (0, juce::jmax (after * rowHeight - onScreen, 0));

    if (onListsChanged)
        onListsChanged();
}

void PluginPicker::choose (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isGroup)
        return;
    // This is a copy, so the value handed to onChoose stays valid whatever the callback does to
    // this picker.
    const auto chosen = descriptions[(size_t) rows[(size_t) row].descIndex];
    if (onChoose)
        onChoose (chosen);
}

void PluginPicker::moveSelection (int step)
{
    const int n = (int) rows.size();
    if (n == 0)
    {
        selectListRow (-1, false);
        return;
    }

    // With no selection, r starts just past the end when moving up and just before the start when
    // moving down. The first step therefore lands on the last or first row. Headers are skipped,
    // and at either edge the selection stays where it is.
    int r = list.getSelectedRow();
    if (r < 0)
        r = step < 0 ? n : -1;

    for (r += step; r >= 0 && r < n; r += step)
    {
        if (! rows[(size_t) r].isGroup)
        {
            selectListRow (r, true);
            return;
        }
    }
}

//==============================================================================
juce::PopupMenu PluginPicker::makeContextMenu (int row) const
{
    // Item numbers 1 to 4 are read by applyMenuResult. Headers and built-in plug-ins get an empty
    // menu, which showContextMenu does not open.
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].isGroup)
        return menu;

    const auto& d = descriptions[(size_t) rows[(size_t) row].descIndex];
    if (isBuiltIn (d))
        return menu;

    const auto id = d.createIdentifierString();
    const auto vendor = d.manufacturerName;
    // A hidden row offers only the item that shows it again.
    if (rows[(size_t) row].hidden)
    {
        menu.addItem (1, "Show this plugin again");
        return menu;
    }
    menu.addItem (2, isFavorite (id) ? "Remove from favorites" : "Add to favorites");
    menu.addItem (3, "Hide this plugin");
    if (vendor.isNotEmpty() && vendor != builtInVendor)
        menu.addItem (4, "Hide all from " + vendor);
    return menu;
}

void PluginPicker::applyMenuResult (int result, const juce::String& id, const juce::String& vendor)
{
    // Hiding a plug-in also removes it from the favourites, and the hidden list never gets
    // duplicates.
    auto hide = [this] (const juce::String& pluginId)
    {
        lists->hidden.addIfNotAlreadyThere (pluginId);
        lists->favorites.removeString (pluginId);
    };

    switch (result)
    {
        case 1: lists->hidden.removeString (id); break;
        case 2:
            if (isFavorite (id))
                lists->favorites.removeString (id);
            else
                lists->favorites.add (id);
            break;
        case 3: hide (id); break;
        case 4:
            // Every description whose vendor matches exactly is hidden, including vendor runs that
            // are not adjacent.
            for (auto& d : descriptions)
                if (d.manufacturerName == vendor)
                    hide (d.createIdentifierString());
            break;
        // Any other result changes nothing and sends no notification.
        default: return;
    }
    refreshKeepingScroll();
}

void PluginPicker::showContextMenu (int row)
{
    auto menu = makeContextMenu (row);
    if (menu.getNumItems() == 0)
        return;

    const auto& d = descriptions[(size_t) rows[(size_t) row].descIndex];
    // The identifier and vendor are captured by value. The SafePointer leaves a picker deleted
    // while the menu is open untouched, and a result of 0 means the menu was dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (getParentComponent()).withMousePosition(),
                        [weak = juce::Component::SafePointer<PluginPicker> (this),
                         id = d.createIdentifierString(), vendor = d.manufacturerName] (int result)
                        {
                            if (weak != nullptr && result != 0)
                                weak->applyMenuResult (result, id, vendor);
                        });
}

//==============================================================================
int PluginPicker::getNumRows()
{
    return (int) rows.size();
}

void PluginPicker::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;

    const auto& r = rows[(size_t) row];
    const bool onHeader = r.isGroup;   // r goes with the rows when they are rebuilt
    const float x = e.getEventRelativeTo (&list).position.x;
    const float visibleWidth = (float) list.getVisibleRowWidth();

    if (e.mods.isRightButtonDown())
    {
        if (! r.isGroup)
            showContextMenu (row);
    }
    else if (r.isGroup)
    {
        // The 60-pixel zone covers the CLEAR text, which is drawn from 56 pixels before the right
        // edge.
        if (r.clearable && x >= visibleWidth - 60.0f)
        {
            lists->recent.clear();
            refreshKeepingScroll();
        }
        else
        {
            toggleGroup (r.groupId);
        }
    }
    else
    {
        const auto& d = descriptions[(size_t) r.descIndex];
        // The last 24 pixels hold the star. On built-in plug-ins, which have no star, a press
        // there chooses the plug-in instead.
        if (x >= visibleWidth - 24.0f && ! isBuiltIn (d))
        {
            const auto id = d.createIdentifierString();
            if (isFavorite (id))
                lists->favorites.removeString (id);
            else
                lists->favorites.add (id);
            refreshKeepingScroll();
        }
        else
        {
            choose (row);
        }
    }

    // The list selects any row it is pressed on, headers too: a header keeps
    // the plug-in that was selected (where it is still listed) instead.
    if (onHeader)
        restoreSelection();

    // A press on a row moves the keyboard focus to the picker; give it back
    // to the search box, so typing after a star or a group still filters.
    if (searchBox.isShowing())
        searchBox.grabKeyboardFocus();
}

void PluginPicker::returnKeyPressed (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    if (rows[(size_t) row].isGroup)
        toggleGroup (rows[(size_t) row].groupId);
    else
        choose (row);
}

void PluginPicker::selectedRowsChanged (int row)
{
    // Changes that this picker makes itself are already recorded by selectListRow.
    if (settingSelection)
        return;

    // A press on a row, reported before listBoxItemClicked. A header's press
    // is undone there; a plug-in's becomes the selection to keep.
    if (juce::isPositiveAndBelow (row, (int) rows.size()))
    {
        if (! rows[(size_t) row].isGroup)
        {
            selectedId = getRowId (row);
            selectedSection = sectionOf (row);
        }
    }
    else
    {
        selectedId = {};
        selectedSection = {};
    }
}

//==============================================================================
void PluginPicker::textEditorTextChanged (juce::TextEditor&)       { updateRows (true); }
// Return chooses the selected row. With no selection the row is -1, and choose ignores it.
void PluginPicker::textEditorReturnKeyPressed (juce::TextEditor&)  { choose (list.getSelectedRow()); }

void PluginPicker::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (onClose)
        onClose();
}

bool PluginPicker::keyPressed (const juce::KeyPress& key)                    { return handleKey (key); }
bool PluginPicker::keyPressed (const juce::KeyPress& key, juce::Component*)  { return handleKey (key); }

bool PluginPicker::handleKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Keys with modifiers fall through to the text editor, so for example Shift with an arrow
    // still selects text.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        moveSelection (-1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        moveSelection (1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

//==============================================================================
void PluginPicker::mouseMove (const juce::MouseEvent& e)
{
    // Hover is measured in the list's own coordinates, because events arrive from the list's
    // children too.
    const auto p = e.getEventRelativeTo (&list).getPosition();
    int row = -1;
    if (list.getLocalBounds().contains (p))
        row = list.getRowContainingPosition (p.x, p.y);

    if (row != hoverRow)
    {
        hoverRow = row;
        list.repaint();
    }
}

void PluginPicker::mouseExit (const juce::MouseEvent& e)
{
    // Leaving one child of the list for another keeps the hover. It is cleared only when the
    // pointer is outside the list.
    if (e.eventComponent == this || hoverRow == -1)
        return;
    if (! list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()))
    {
        hoverRow = -1;
        list.repaint();
    }
}

void PluginPicker::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the list reach here too (the picker listens to it): only
    // presses on the picker itself count. One beside the panel asks to close
    // and never reaches the control beneath.
    if (e.eventComponent != this)
        return;
    // Before the first layout panelBounds is empty, so any press counts as being beside the panel.
    if (! panelBounds.contains (e.getPosition()) && onClose)
        onClose();
}

void PluginPicker::parentHierarchyChanged()
{
    if (auto* parent = getParentComponent())
    {
        // The picker covers its whole parent, which lets it catch presses beside the panel. The
        // focus is grabbed later, once the picker is showing, and the SafePointer skips a picker
        // that has been deleted by then.
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
        juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<PluginPicker> (this)]
        {
            if (weak != nullptr && weak->isShowing())
                weak->searchBox.grabKeyboardFocus();
        });
    }
}

void PluginPicker::resized()
{
    const int W = getWidth(), H = getHeight();
    // The 300 by 420 panel sits 10 pixels left of and 30 pixels above the card, clamped to stay 12
    // pixels inside the sides and 8 pixels inside the top and bottom. For example, with a width of
    // 800 and a card at x 700, the wanted x of 690 becomes 488. In a parent too small for the
    // panel, it stays at 12 and 8.
    const int px = juce::jlimit (12, juce::jmax (W - 312, 12), cardBounds.getX() - 10);
    const int py = juce::jlimit (8, juce::jmax (H - 428, 8), cardBounds.getY() - 30);
    const bool firstLayout = panelBounds.isEmpty();
    panelBounds = { px, py, 300, 420 };

    searchBox.setBounds (px + 10, py + 30, 280, 28);
    list.setBounds (px + 10, py + 64, 280, 312);
    rescanButton.setBounds (px + 10, py + 385, 118, 24);

    // The current plug-in was selected before the list had a size: show it.
    if (firstLayout && list.getSelectedRow() >= 0)
        list.scrollToEnsureRowIsOnscreen (list.getSelectedRow());
}

//==============================================================================
juce::String PluginPicker::getHeaderText() const
{
    // slot is zero-based, so slot 0 is shown as 1.
    return (currentId.isNotEmpty() ? "REPLACE SLOT " : "ADD TO SLOT ") + juce::String (slot + 1);
}

juce::String PluginPicker::getStatusLine() const
{
    if (statusText.isNotEmpty())
        return statusText;

    const auto count = (int) descriptions.size();
    return juce::String (count) + (count == 1 ? " effect" : " effects");
}

void PluginPicker::paint (juce::Graphics& g)
{
    const auto p = panelBounds.toFloat();
    if (p.isEmpty())
        return;

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow is the panel's shape widened by 2 pixels on each side and moved 4 pixels down.
    g.fillRoundedRectangle (p.getX() - 2.0f, p.getY() + 4.0f, p.getWidth() + 4.0f, p.getHeight() + 4.0f, 8.0f);

    g.setColour (juce::Colour (colours::panel));
    g.fillRoundedRectangle (p, 7.0f);
    g.setColour (juce::Colour (colours::outline));
    g.drawRoundedRectangle (p.getX() + 0.5f, p.getY() + 0.5f, p.getWidth() - 1.0f, p.getHeight() - 1.0f, 7.0f, 1.0f);

    // Header: ADD TO SLOT n, or REPLACE SLOT n · the current plug-in.
    const auto headerFont = makeFont (11.0f, true).withExtraKerningFactor (0.12f);
    const auto head = getHeaderText();
    g.setFont (headerFont);
    g.setColour (juce::Colour (colours::dust));
    drawTextWithGlyphs (g, head, { p.getX() + 14.0f, p.getY() + 8.0f, juce::jmax (p.getWidth() - 28.0f, 0.0f), 16.0f },
                        juce::Justification::centredLeft, true);
    if (currentName.isNotEmpty())
    {
        // The current plug-in's name starts 6 pixels after the measured width of the header text.
        const float hw = std::ceil (glyphTextWidth (headerFont, head));
        g.setFont (makeFont (11.5f, true));
        g.setColour (juce::Colour (colours::cream));
        drawTextWithGlyphs (g, juce::String::fromUTF8 ("\xc2\xb7 ") + currentName,
                            { p.getX() + 14.0f + hw + 6.0f, p.getY() + 8.0f,
                              juce::jmax (p.getWidth() - 28.0f - hw - 6.0f, 0.0f), 16.0f },
                            juce::Justification::centredLeft, true);
    }

    const auto button = rescanButton.getBounds().toFloat();
    g.setColour (juce::Colour (colours::outline));
    // The separator runs the full width of the panel, 5 pixels above the rescan button.
    g.fillRect (p.getX(), button.getY() - 5.0f, p.getWidth(), 1.0f);

    g.setFont (makeFont (11.0f, false));
    g.setColour (juce::Colour (colours::dust));
    const auto status = getStatusLine();
    const float left = button.getRight() + 8.0f;
    // The status text is right-aligned in the space between the button and the panel's right edge.
    drawTextWithGlyphs (g, status, { left, button.getY(), juce::jmax (p.getRight() - 10.0f - left, 0.0f), button.getHeight() },
                        juce::Justification::centredRight, true);
}

void PluginPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;

    const auto& r = rows[(size_t) row];
    const float w = (float) width, h = (float) height;
    const bool hovered = row == hoverRow;

    if (r.isGroup)
    {
        const bool hasGroup = r.groupId.isNotEmpty();
        // Only headers that can be toggled get a hover fill.
        if (hasGroup && hovered)
        {
            g.setColour (hoverFill());
            g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 2.0f, 4.0f);
        }

        float x = 6.0f;
        if (hasGroup)
        {
            juce::Path triangle;
            // The triangle points down when the group is open and right when it is closed.
            if (lists->open.contains (r.groupId))
                triangle.addTriangle (6.0f, 11.0f, 13.0f, 11.0f, 9.5f, 16.0f);
            else
                triangle.addTriangle (7.0f, 9.5f, 7.0f, 16.5f, 12.0f, 13.0f);
            g.setColour (juce::Colour (colours::dust));
            g.fillPath (triangle);
            x = 18.0f;
        }

        const auto titleFont = makeFont (10.5f, true).withExtraKerningFactor (0.12f);
        // A title that begins with the same symbol as the favourites header is drawn in gold.
        const auto colour = juce::Colour (r.title.startsWith (juce::String::fromUTF8 ("\xe2\x98\x85")) ? colours::gold
                                                                                                        : colours::dust);
        g.setFont (titleFont);
        g.setColour (colour);
        drawTextWithGlyphs (g, r.title, { x, 0.0f, w - x - 6.0f, h - 2.0f }, juce::Justification::bottomLeft, true);

        if (hasGroup)
        {
            const float tw = std::ceil (glyphTextWidth (titleFont, r.title));
            g.setFont (makeFont (10.5f, false));
            // The count is placed 5 pixels after the measured width of the title.
            drawTextWithGlyphs (g, "(" + juce::String (r.count) + ")", { x + tw + 5.0f, 0.0f, 60.0f, h - 2.0f },
                                juce::Justification::bottomLeft, true);
        }

        if (r.clearable)
        {
            g.setFont (makeFont (10.0f, true).withExtraKerningFactor (0.1f));
            g.setColour (juce::Colour (hovered ? colours::cream : colours::dust));
            drawTextWithGlyphs (g, "CLEAR", { w - 56.0f, 0.0f, 50.0f, h - 2.0f }, juce::Justification::bottomRight, true);
        }
        return;
    }

    const auto& d = descriptions[(size_t) r.descIndex];
    const auto id = d.createIdentifierString();
    const bool builtIn = isBuiltIn (d);

    if (selected || hovered)
    {
        g.setColour (selected ? juce::Colour (colours::selected) : hoverFill());
        g.fillRoundedRectangle (2.0f, 1.0f, w - 4.0f, h - 2.0f, 4.0f);
    }

    // A gold dot marks each row of the plug-in that is in the slot now.
    if (currentId.isNotEmpty() && currentId == id)
    {
        g.setColour (juce::Colour (colours::gold));
        g.fillEllipse (6.0f, h / 2.0f - 2.5f, 5.0f, 5.0f);
    }

    const auto nameFont = makeFont (13.5f, false);
    g.setFont (nameFont);
    g.setColour (juce::Colour (r.hidden && ! selected ? colours::dimmed : colours::cream));
    // The name's width is capped so that 74 pixels remain for the format column and the star.
    const float nw = juce::jmin (std::ceil (glyphTextWidth (nameFont, d.name)) + 2.0f, w - 74.0f);
    drawTextWithGlyphs (g, d.name, { 16.0f, 0.0f, nw, h }, juce::Justification::centredLeft, true);

    const auto small = makeFont (11.0f, false);
    // The vendor is drawn only while it still has room before the format column. Built-in plug-ins
    // show their descriptive name instead.
    if (r.showVendor && nw + 24.0f < w - 58.0f)
    {
        g.setFont (small);
        g.setColour (selected ? juce::Colour (colours::cream).withAlpha (0.8f) : juce::Colour (colours::dust));
        drawTextWithGlyphs (g, builtIn ? d.descriptiveName : d.manufacturerName,
                            { nw + 22.0f, 0.0f, w - 58.0f - nw - 22.0f, h }, juce::Justification::centredLeft, true);
    }

    g.setFont (small);
    g.setColour (juce::Colour (selected ? colours::cream : colours::dust));
    // Built-in plug-ins show their category here, and "AudioUnit" is shortened to "AU".
    const auto format = builtIn ? d.category.toUpperCase()
                                : (d.pluginFormatName == "AudioUnit" ? juce::String ("AU") : d.pluginFormatName);
    drawTextWithGlyphs (g, format, { w - 64.0f, 0.0f, 40.0f, h }, juce::Justification::centredRight, true);

    // The star is shown on favourites always and on other plug-ins only while hovered. Built-in
    // plug-ins never get one.
    if (! builtIn && (isFavorite (id) || hovered))
    {
        if (isFavorite (id))
            g.setColour (juce::Colour (colours::gold));
        else
            g.setColour (selected ? juce::Colour (colours::cream).withAlpha (0.6f) : juce::Colour (colours::hoverStar));
        g.setFont (makeFont (14.0f, false));
        drawTextWithGlyphs (g, juce::String::fromUTF8 ("\xe2\x98\x85"), { w - 24.0f, 0.0f, 24.0f, h },
                            juce::Justification::centred, false);
    }
}
}
