#pragma once

#include "panels/PickerLists.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The browser in which the user chooses the plug-in for one slot.

    A child of the main component that covers it, painting only its own panel
    of 300 by 420 beside the slot card. Without search words the list is
    grouped (BUILT-IN, favourites, RECENT, one group per vendor, HIDDEN); with
    them it shows the matching plug-ins. The picker keeps no state beyond the
    open panel: favourites, recent, hidden plug-ins and open groups live in
    the main component's PickerLists, edited in place. The main component
    creates and deletes it; it never deletes itself and calls nothing on
    deletion. Message thread only.
*/
namespace vn
{
/** One row of the picker's list: a group header or a plug-in. */
struct PickerRow
{
    bool isGroup = false;
    juce::String title;       ///< header text, or the plug-in's name
    juce::String groupId;     ///< a group that opens and closes (vendor, "Unknown", "#hidden"); else empty
    int count = 0;            ///< plug-ins in a group with a groupId
    int descIndex = -1;       ///< plug-in rows: index into the descriptions
    bool showVendor = false;  ///< plug-in rows: draw the vendor column
    bool hidden = false;      ///< plug-in rows: in the hidden list
    bool clearable = false;   ///< the RECENT header draws "CLEAR"
};

class PluginPicker : public juce::Component,
                     public juce::ListBoxModel,
                     public juce::TextEditor::Listener,
                     public juce::KeyListener
{
public:
    /** descriptions in the catalog's order; lists is not owned and outlives
        the picker; current is the slot's plug-in (read here only) or null. */
    PluginPicker (std::vector<juce::PluginDescription> descriptions, int slot, juce::Rectangle<int> cardBounds,
                  PickerLists* lists, const juce::PluginDescription* current);
    ~PluginPicker() override;

    //==============================================================================
    // Callbacks, all set by the main component and called on the message thread.

    /** A plug-in row was chosen; the picker does not close itself. */
    std::function<void (const juce::PluginDescription&)> onChoose;
    /** "Rescan plugins" was clicked. */
    std::function<void()> onRescan;
    /** Escape, or a press beside the panel: the picker asks to be closed. */
    std::function<void()> onClose;
    /** The picker changed the lists. */
    std::function<void()> onListsChanged;

    //==============================================================================
    /** Sets the status line (empty: the plug-in count) and repaints. */
    void setStatusText (const juce::String& text);

    /** Rebuilds the rows from the descriptions, the search words and the
        lists; with selectFirst the first plug-in row from the top is selected,
        else the selected plug-in stays selected while it is still listed
        (in the same group where it is listed twice), and nothing is selected
        once it is gone. */
    void updateRows (bool selectFirst);

    /** The catalog's new list; the first match is selected while searching. */
    void setDescriptions (const std::vector<juce::PluginDescription>& newDescriptions);

    /** Opens or closes a group, keeping its header where it is on screen. */
    void toggleGroup (const juce::String& groupId);

    /** Hands row's plug-in to onChoose; nothing for a header or a bad row. */
    void choose (int row);

    /** Steps the selection over plug-in rows, -1 up or +1 down. */
    void moveSelection (int step);

    /** The context menu for a plug-in row (result numbers 1 to 4); empty for
        a built-in plug-in or a header. */
    juce::PopupMenu makeContextMenu (int row) const;

    /** What a context-menu result does to the lists (0 does nothing). */
    void applyMenuResult (int result, const juce::String& id, const juce::String& vendor);

    //==============================================================================
    const std::vector<PickerRow>& getRows() const noexcept { return rows; }
    const std::vector<juce::PluginDescription>& getDescriptions() const noexcept { return descriptions; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    /** What the status line shows: the status text, else the plug-in count
        ("1 effect", "12 effects"). */
    juce::String getStatusLine() const;
    juce::String getHeaderText() const;
    int getHoverRow() const noexcept { return hoverRow; }

    /** The identifier of a row's plug-in; empty for a header. */
    juce::String getRowId (int row) const;

    static constexpr int rowHeight = 24;

    //==============================================================================
    /** @internal */
    void mouseMove (const juce::MouseEvent&) override;
    /** @internal */
    void mouseExit (const juce::MouseEvent&) override;
    /** @internal */
    void mouseDown (const juce::MouseEvent&) override;
    /** @internal */
    void parentHierarchyChanged() override;
    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    bool keyPressed (const juce::KeyPress&) override;
    /** @internal */
    void resized() override;

    /** @internal */
    int getNumRows() override;
    /** @internal */
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    /** @internal */
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    /** @internal */
    void returnKeyPressed (int lastRowSelected) override;
    /** @internal */
    void selectedRowsChanged (int lastRowSelected) override;

    /** @internal */
    void textEditorTextChanged (juce::TextEditor&) override;
    /** @internal */
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    /** @internal */
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    /** @internal */
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;

private:
    bool isBuiltIn (const juce::PluginDescription&) const;
    bool isFavorite (const juce::String& id) const;
    void refreshKeepingScroll();
    void showContextMenu (int row);
    void selectRowOfId (const juce::String& id, bool scroll);
    juce::String sectionOf (int row) const;
    void selectListRow (int row, bool scroll);
    void restoreSelection();
    bool handleKey (const juce::KeyPress&);

    std::vector<juce::PluginDescription> descriptions;
    std::vector<PickerRow> rows;
    PickerLists* lists;
    int slot;
    juce::String currentId, currentName;
    juce::Rectangle<int> cardBounds, panelBounds;
    juce::TextEditor searchBox;
    juce::ListBox list;
    juce::TextButton rescanButton { "Rescan plugins" };
    juce::String statusText;
    int hoverRow = -1;

    // The selected plug-in, by identifier and the header it sits under: rows
    // move whenever the lists change (FAVORITES grows, a group opens), so the
    // row number alone would soon point at a neighbour or a header.
    juce::String selectedId, selectedSection;
    bool settingSelection = false;   // our own changes to the list's selection

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPicker)
};
}
