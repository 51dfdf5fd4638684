// The amp editor's preset menu, the previous and next buttons and the save,
// delete and show-folder actions. Message thread only.
#include "amp/AmprivaEditor.h"

#include "amp/AmprivaProcessor.h"
#include "app/SystemOpen.h"

namespace
{
// Item IDs of the preset box. Factory programs take their index plus one, user presets take
// firstPresetId plus their index in presetFiles, and actions take the 3000s. presetChosen tells
// them apart by range alone, so the ranges stay apart only while there are fewer than 999 programs
// and at most 2001 preset files. ID 0 is the box's "nothing selected".
enum MenuIds
{
    // The disabled placeholder under "My Presets" when the folder holds no preset; it falls
    // outside every range that presetChosen acts on.
    noPresetsId = 999,
    firstPresetId = 1000,
    saveId = 3001,
    deleteId = 3002,
    showFolderId = 3003
};

// Must be the extension the processor writes, since presetFileFor rebuilds the processor's file
// name from a preset name.
const char* const presetExtension = ".ampreset";

// The label is the bare file name, which is also what the processor stores in presetNames after
// loading, so the two can be compared directly.
juce::String labelOf (const juce::File& file) { return file.getFileNameWithoutExtension(); }

/** The file a preset name stands for. Only a name that cleaning leaves as
    it is: a name from saved state such as "../x" would point elsewhere. */
juce::File presetFileFor (const juce::File& folder, const juce::String& name)
{
    // For example, cleaning "../x" strips the "/" and gives "..x", which differs from the name, so
    // no file is returned. An empty File means "no file", and callers compare against juce::File()
    // to detect it.
    if (name.isEmpty() || sanitisePresetName (name) != name)
        return {};
    // By hand, as the processor saves it: getChildFile would read ".." or "~".
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + name + presetExtension);
}
}

//==============================================================================
void PresetComboBox::showPopup()
{
    // A copy of the box's menu, so ticking items here leaves the box's own items untouched.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();

    // The second argument walks submenus too. Every item with an ID is ticked or unticked, so only
    // the selected one ends up ticked; headings and separators (ID 0) are skipped.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        if (item.itemID != 0)
            item.isTicked = item.itemID == selected;
    }

    // The copy is drawn with the box's look, as the box's own popup would be.
    menu.setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (selected)
                             .withInitiallySelectedItem (selected)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (getHeight());

    // The menu answers after it closes, by which time the editor may be gone; the SafePointer is
    // null then.
    menu.showMenuAsync (options, [box = juce::Component::SafePointer<PresetComboBox> (this)] (int result)
    {
        if (box == nullptr)
            return;

        // Clears the box's active-popup state so that a later click opens the menu again.
        if (box->isPopupActive())
            box->hidePopup();

        // 0 means the menu was dismissed without a choice.
        if (result == 0)
            return;

        // Choosing the selected item again applies it again.
        if (result != box->getSelectedId())
            box->setSelectedId (result, juce::sendNotificationAsync);
        else if (box->onChange)
            box->onChange();
    });
}

//==============================================================================
int AmprivaEditor::presetIndexNamed (const juce::String& label) const
{
    // Counts down from the end; returns -1 when no file carries that label.
    for (int j = presetFiles.size(); --j >= 0;)
        if (labelOf (presetFiles.getReference (j)) == label)
            return j;
    return -1;
}

void AmprivaEditor::rebuildPresetMenu()
{
    // The folder is reread on every rebuild, so the IDs firstPresetId + j match presetFiles
    // exactly as presetChosen later indexes it.
    presetFiles = ampProcessor.getPresetFiles();
    presetBox.clear (juce::dontSendNotification);

    for (int i = 0; i < ampProcessor.getNumPrograms(); ++i)
    {
        // A heading goes in wherever the instrument changes from one program to the next. For
        // instruments 0, 0, 1, 1, headings come before IDs 1 and 3, so the programs must be
        // grouped by instrument.
        if (i == 0 || factoryPrograms[i].instrument != factoryPrograms[i - 1].instrument)
            presetBox.addSectionHeading (factoryPrograms[i].instrument == 1 ? "Bass" : "Guitar");

        const auto name = ampProcessor.getProgramName (i);
        // A program with an empty name gets no item, but its ID stays reserved.
        if (name.isNotEmpty())
            presetBox.addItem (name, i + 1);
    }

    presetBox.addSectionHeading ("My Presets");
    if (presetFiles.isEmpty())
    {
        presetBox.addItem ("(none yet)", noPresetsId);
        presetBox.setItemEnabled (noPresetsId, false);
    }

    // An empty label (a file named only by the extension) gets no item; the ID is still derived
    // from j, so the other IDs stay aligned with presetFiles.
    for (int j = 0; j < presetFiles.size(); ++j)
        if (const auto label = labelOf (presetFiles.getReference (j)); label.isNotEmpty())
            presetBox.addItem (label, firstPresetId + j);

    presetBox.addSeparator();
    presetBox.addItem (juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"), saveId);
    presetBox.addItem ("Delete preset", deleteId);
    presetBox.addItem ("Show preset folder", showFolderId);

    // clear left nothing selected; this selects the processor's program again.
    syncPresetSelection();
}

void AmprivaEditor::syncPresetSelection()
{
    const int inst = currentInstrument();
    shownProgram = ampProcessor.programs[inst];
    shownPresetName = ampProcessor.presetNames[inst];
    const bool userPreset = ampProcessor.isUserPresetActive();

    int id = 0;
    // With ID 0 the box shows its "nothing selected" text: the held name (for example a preset
    // file removed from outside) or "(custom)" when no name is held.
    if (shownProgram >= 0)
        id = shownProgram + 1;
    else if (userPreset)
        if (const int j = presetIndexNamed (shownPresetName); j >= 0)
            id = firstPresetId + j;

    presetBox.setTextWhenNothingSelected (shownPresetName.isNotEmpty() ? shownPresetName : "(custom)");
    presetBox.setSelectedId (id, juce::dontSendNotification);

    // Delete is offered only for an active user preset whose name maps to a file; a name restored
    // from state such as "../x" leaves it disabled.
    const bool deletable = userPreset && presetFileFor (ampProcessor.getUserPresetFolder(), shownPresetName) != juce::File();
    presetBox.changeItemText (deleteId, deletable ? "Delete \"" + shownPresetName + "\"" : juce::String ("Delete preset"));
    presetBox.setItemEnabled (deleteId, deletable);
}

void AmprivaEditor::presetChosen()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;

    // IDs 1 to getNumPrograms() are factory programs, and each stands for its index plus one.
    if (id <= ampProcessor.getNumPrograms())
    {
        ampProcessor.setCurrentProgram (id - 1);
        ampProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
        // The rebuild reselects the box, then the refresh moves the pages and the switch to the
        // new values.
        rebuildPresetMenu();
        refreshFromProcessor();
        return;
    }

    // Checked against presetFiles as the menu was built from it; any other ID falls through to the
    // actions below.
    if (id >= firstPresetId && id < firstPresetId + presetFiles.size())
    {
        if (! ampProcessor.loadPreset (presetFiles[id - firstPresetId]))
            presetDialog.showMessage ("PRESET", "This preset could not be loaded.");
        rebuildPresetMenu();
        refreshFromProcessor();
        return;
    }

    // An action: the box goes back to what the processor has first.
    syncPresetSelection();

    if (id == saveId)
    {
        startSavePreset();
    }
    else if (id == deleteId)
    {
        // The name is read again from the processor rather than from the menu text, and the checks
        // of syncPresetSelection are repeated before anything is deleted.
        const auto name = ampProcessor.presetNames[currentInstrument()];
        const auto file = presetFileFor (ampProcessor.getUserPresetFolder(), name);
        if (! ampProcessor.isUserPresetActive() || file == juce::File())
            return;

        presetDialog.showConfirm ("DELETE PRESET",
                                  "Delete \"" + name + "\"?\nThe current sound stays as it is.",
                                  "Delete",
                                  [this, file]
                                  {
                                      // deletePreset refuses any file that is not a preset file of
                                      // the folder.
                                      ampProcessor.deletePreset (file);
                                      rebuildPresetMenu();
                                  });
    }
    else if (id == showFolderId)
    {
        // xdg-open cannot select an item: the preset folder itself is opened.
        const auto folder = ampProcessor.getUserPresetFolder();
        // Created on first use so that the system has a folder to open.
        folder.createDirectory();
        vn::openWithSystemHandler (folder.getFullPathName());
    }
}

void AmprivaEditor::stepPreset (int direction)
{
    // Reread so that stepping sees files added or removed since the last rebuild.
    presetFiles = ampProcessor.getPresetFiles();

    const int p = ampProcessor.getNumPrograms();
    const int total = p + presetFiles.size();
    if (total == 0)
        return;

    const int inst = currentInstrument();
    int cur = ampProcessor.programs[inst];
    if (cur < 0 && ampProcessor.isUserPresetActive())
        if (const int j = presetIndexNamed (ampProcessor.presetNames[inst]); j >= 0)
            cur = p + j;

    // Adding total keeps a step of -1 from 0 non-negative. With 10 programs and 3 files (total
    // 13), +1 from program 9 gives (9+13+1)%13 = 10, the first file; +1 from the last file (12)
    // gives 0; -1 from 0 gives 12. With no known current item, -1 goes to the last item and +1 to
    // the first.
    const int next = cur >= 0 ? (cur + total + direction) % total
                              : (direction <= 0 ? total - 1 : 0);

    // Positions below p are programs; the others are presetFiles[next - p].
    if (next < p)
    {
        ampProcessor.setCurrentProgram (next);
        ampProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }
    else if (! ampProcessor.loadPreset (presetFiles[next - p]))
    {
        presetDialog.showMessage ("PRESET", "This preset could not be loaded.");
    }

    rebuildPresetMenu();
    refreshFromProcessor();
}

void AmprivaEditor::startSavePreset()
{
    juce::StringArray names;
    for (auto& f : presetFiles)
        names.add (labelOf (f));

    // The active preset's name is offered for overwriting; a factory program or a custom sound
    // starts from an empty name.
    const auto initial = ampProcessor.isUserPresetActive() ? ampProcessor.presetNames[currentInstrument()] : juce::String();
    // The existing labels go to the dialog along with the name.
    presetDialog.showNameEntry (initial, names, [this] (const juce::String& name) { savePresetAs (name); });
}

void AmprivaEditor::savePresetAs (const juce::String& name)
{
    // savePreset returns an empty File when the cleaned name is empty, the folder can't be
    // created, or the write fails; the menu is rebuilt in every case.
    if (ampProcessor.savePreset (name) == juce::File())
        presetDialog.showMessage ("SAVE PRESET",
                                  "The preset could not be saved to\n" + ampProcessor.getUserPresetFolder().getFullPathName());
    rebuildPresetMenu();
}
