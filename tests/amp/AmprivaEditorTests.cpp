/*
 * Drives an AmprivaEditor built on a processor whose presets live in a temporary folder, calling
 * its timer callback by hand for each tick and its handlers directly instead of sending real
 * clicks. The preset box is checked as a flat list of lines. Factory programs take ids 1 to 10
 * under instrument headers, user files take ids from 1000 with 999 as a disabled placeholder, and
 * the actions take 3001 to 3003. Files and processor state set before open() are what the new
 * editor shows at once; later changes appear only after ticks. Other tests cover stepping, saving
 * and deleting through presetDialog, the header layout at several widths, following the processor
 * across threads, the meters, snapshot sheets, and opening the manual and the folder through a
 * fake desktop opener.
 */
#include "AmpEditorTestSupport.h"
#include "amp/AmpManual.h"
#include "amp/AmprivaEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** An editor on a processor whose presets live in a temporary folder. */
struct EditorFixture : amptest::AmpWithPresets
{
    // Builds a new editor, replacing any earlier one. ticks and choose dereference editor, so
    // open() must come first.
    AmprivaEditor& open()
    {
        // The editor takes the fixture's processor, so every change made through amp is what the
        // editor reads on its next tick.
        editor = std::make_unique<AmprivaEditor> (amp);
        return *editor;
    }

    // Each call stands for one timer tick. The folder test shows that sixty of them pass before a
    // rescan of the preset folder shows up.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    /** Picks an item as the popup does when the user chooses it. */
    void choose (int id)
    {
        // The id is set silently and presetChosen is then called directly, so the handler runs
        // exactly once and at once, with no message loop needed.
        editor->presetBox.setSelectedId (id, juce::dontSendNotification);
        editor->presetChosen();
    }

    // Stays null until open() is called.
    std::unique_ptr<AmprivaEditor> editor;
};

/** The menu as lines: "# header", "---", or the id, the text and " -" when disabled. */
juce::StringArray menuLines (juce::ComboBox& box)
{
    // Only the top level of the root menu is walked, because the iterator is not asked to search
    // submenus.
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.add ("# " + item.text);
        else if (item.isSeparator)
            lines.add ("---");
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " -"));
    }
    return lines;
}

/** What the box shows: the selected item's text, or the text for nothing selected. */
juce::String shownText (juce::ComboBox& box)
{
    // A selected id of 0 means nothing is selected, and getText could then still hold stale text.
    // The placeholder is read instead; the cases show it holding "(custom)" or the name of a
    // preset whose file is gone.
    return box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected();
}

juce::StringArray factoryLines()
{
    // Each factory id is the program index plus one, so programs 0 to 6 sit under Guitar and 7 to
    // 9 under Bass. The "My Presets" header appears even when the folder holds no files.
    return { "# Guitar", "1 British Crunch", "2 British Lead", "3 Clean Sparkle", "4 Clean Ambience", "5 Chime Jangle",
             "6 Modern Rhythm", "7 Modern Lead", "# Bass", "8 Vintage Bass", "9 Studio DI", "10 Growl Bass", "# My Presets" };
}

juce::StringArray actionLines (const juce::String& deleteLine)
{
    // The action items follow a separator. The delete line is passed in because its text and
    // enabled state depend on which preset is active.
    return { "---", juce::String::fromUTF8 ("3001 Save preset\xe2\x80\xa6"), deleteLine, "3003 Show preset folder" };
}
}

//==============================================================================
TEST (AmprivaEditor, PresetMenuFollowsFilesProgramsAndPresets)
{
    // files are written before the editor opens, and setUp changes the processor before the editor
    // opens. presetLines is the expected user section; selected, text and deleteLine are what the
    // box should show afterwards.
    struct Case
    {
        const char* name;
        juce::StringArray files;
        std::function<void (EditorFixture&)> setUp;
        juce::StringArray presetLines;
        int selected;
        const char* text;
        const char* deleteLine;
    };
    // User files are numbered from 1000 in natural order, so "Lead 2" comes before "lead 10"
    // whatever the case. A loaded preset whose file has been deleted is no longer listed, yet its
    // name is still shown and it can still be deleted. A custom sound, with no program and no
    // name, shows "(custom)" and disables deleting.
    const Case cases[] = {
        { "no preset files", {}, nullptr, { "999 (none yet) -" }, 1, "British Crunch", "3002 Delete preset -" },
        { "three files, in natural order", { "Lead 2", "lead 10", "Clean" }, nullptr,
          { "1000 Clean", "1001 Lead 2", "1002 lead 10" }, 1, "British Crunch", "3002 Delete preset -" },
        { "a factory program", {}, [] (EditorFixture& f) { f.amp.setCurrentProgram (3); },
          { "999 (none yet) -" }, 4, "Clean Ambience", "3002 Delete preset -" },
        { "a user preset", { "Lead 2", "Clean" },
          [] (EditorFixture& f) { f.amp.loadPreset (f.folder().getChildFile ("Lead 2.ampreset")); },
          { "1000 Clean", "1001 Lead 2" }, 1001, "Lead 2", "3002 Delete \"Lead 2\"" },
        { "a user preset whose file is gone", { "Lead 2", "Clean" },
          [] (EditorFixture& f)
          {
              // The preset is loaded first and its file deleted afterwards, so the processor keeps
              // the name while the folder no longer holds the file.
              f.amp.loadPreset (f.folder().getChildFile ("Clean.ampreset"));
              f.folder().getChildFile ("Clean.ampreset").deleteFile();
          },
          { "1000 Lead 2" }, 0, "Clean", "3002 Delete \"Clean\"" },
        { "a custom sound", {}, [] (EditorFixture& f) { f.amp.programs[0] = -1; f.amp.presetNames[0] = {}; },
          { "999 (none yet) -" }, 0, "(custom)", "3002 Delete preset -" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh fixture for each case, so no files or processor state carry over from one case
        // to the next.
        EditorFixture f;
        for (auto& name : c.files)
            f.writePreset (name);
        if (c.setUp)
            c.setUp (f);
        auto& editor = f.open();

        // The expected menu is always factory lines, then the case's user lines, then the four
        // action lines.
        auto expected = factoryLines();
        expected.addArray (c.presetLines);
        expected.addArray (actionLines (c.deleteLine));
        EXPECT_EQ (menuLines (editor.presetBox), expected);
        EXPECT_EQ (editor.presetBox.getSelectedId(), c.selected);
        EXPECT_EQ (shownText (editor.presetBox), c.text);
    }
}

// Stepping walks the factory programs and then the files in listing order, wrapping at both ends,
// and it switches the instrument when a program of the other instrument is reached.
TEST (AmprivaEditor, StepsThroughProgramsAndPresets)
{
    {
        SCOPED_TRACE ("the last guitar program: next is the first bass one");
        EditorFixture f;
        // Program 6 is the last guitar program, so +1 lands on program 7. That program belongs to
        // the bass, so the bass page shows, the switch moves to 1 and the box selects id 8.
        f.amp.setCurrentProgram (6);
        auto& editor = f.open();
        EXPECT_TRUE (editor.guitarPage.isVisible());
        editor.stepPreset (+1);
        EXPECT_EQ (f.amp.programs[1], 7);
        EXPECT_TRUE (editor.bassPage.isVisible());
        EXPECT_FALSE (editor.guitarPage.isVisible());
        EXPECT_EQ (editor.instrumentSwitch.value, 1);
        EXPECT_EQ (editor.presetBox.getSelectedId(), 8);
    }

    // custom clears the guitar's program and name before the editor opens. The expectation is
    // either a file name in preset or, when preset is null, a factory program index.
    struct Case { const char* name; juce::StringArray files; bool custom; int direction; int program; const char* preset; };
    // Previous from program 0 wraps to the last file, or to program 9 when no files exist. From a
    // custom sound, previous goes to the last entry of the list and next goes to program 0.
    const Case cases[] = {
        { "previous from 0: the last file", { "Clean", "Lead 2" }, false, -1, -1, "Lead 2" },
        { "previous from 0, no files: 9", {}, false, -1, 9, nullptr },
        { "custom, previous: the last entry", { "Clean" }, true, -1, -1, "Clean" },
        { "custom, next: program 0", { "Clean" }, true, +1, 0, nullptr },
        { "custom, no files, previous: 9", {}, true, -1, 9, nullptr },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        for (auto& name : c.files)
            f.writePreset (name);
        if (c.custom)
        {
            f.amp.programs[0] = -1;
            f.amp.presetNames[0] = {};
        }
        auto& editor = f.open();
        editor.stepPreset (c.direction);

        // The instrument is read after the step, because stepping to program 9 moves the processor
        // to the bass.
        const int instrument = f.amp.getCurrentInstrument();
        if (c.preset != nullptr)
        {
            EXPECT_EQ (f.amp.programs[instrument], -1);
            EXPECT_EQ (f.amp.presetNames[instrument], c.preset);
            EXPECT_EQ (shownText (editor.presetBox), c.preset);
        }
        else
        {
            // Looking up the program's instrument picks the slot it was written to. Program 9, for
            // example, is checked in the bass slot and at box id 10.
            EXPECT_EQ (f.amp.programs[factoryPrograms[c.program].instrument], c.program);
            EXPECT_EQ (editor.presetBox.getSelectedId(), c.program + 1);
        }
    }

    {
        SCOPED_TRACE ("from a user preset, next goes on to the following file");
        EditorFixture f;
        f.writePreset ("A");
        f.writePreset ("B");
        // File A is made active, so +1 moves on to B, and +1 from the last file wraps around to
        // factory program 0.
        f.amp.loadPreset (f.folder().getChildFile ("A.ampreset"));
        auto& editor = f.open();
        editor.stepPreset (+1);
        EXPECT_EQ (f.amp.presetNames[0], "B");
        editor.stepPreset (+1);
        EXPECT_EQ (f.amp.programs[0], 0) << "wraps around to program 0";
    }
}

TEST (AmprivaEditor, ChoosingTheCurrentProgramAgainReappliesIt)
{
    EditorFixture f;
    f.amp.setCurrentProgram (1);   // British Lead, gain 8.5
    auto& editor = f.open();

    // One tick after a knob change, the box still shows the program rather than turning custom.
    f.amp.setParameterValue ("g_gain", 3.0f);
    f.ticks (1);
    EXPECT_EQ (editor.presetBox.getSelectedId(), 2) << "a knob change does not make the sound custom";

    // Choosing the id that is already selected still re-applies the program, so the gain returns
    // from 3 to 8.5.
    f.choose (2);
    EXPECT_FLOAT_EQ (f.raw ("g_gain"), 8.5f);
}

TEST (AmprivaEditor, SavesPresetsAndReportsAFolderThatCannotBeWritten)
{
    EditorFixture f;
    auto& editor = f.open();
    auto& dialog = editor.presetDialog;

    // The save action opens the dialog in name mode, and the box goes back to the program so that
    // the action item does not stay selected.
    f.choose (3001);
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.nameMode);
    EXPECT_EQ (dialog.nameEditor.getText(), "") << "a factory program offers no name";
    EXPECT_EQ (editor.presetBox.getSelectedId(), 1) << "the box is back on the program";

    dialog.nameEditor.setText ("My Lead", false);
    // Confirming saves into the fixture folder. That file is the only one there, so it takes id
    // 1000 and becomes the active preset.
    dialog.confirm();
    const auto file = f.folder().getChildFile ("My Lead.ampreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (editor.presetBox.getSelectedId(), 1000);
    EXPECT_EQ (shownText (editor.presetBox), "My Lead");

    // Saving again under the same name replaces the file.
    f.amp.setParameterValue ("g_gain", 9.0f);
    // With a user preset active, the dialog starts filled with its name. Because that file already
    // exists, a warning text is set, yet confirming still overwrites the same file.
    editor.startSavePreset();
    EXPECT_EQ (dialog.nameEditor.getText(), "My Lead");
    EXPECT_FALSE (dialog.nameWarning.isEmpty());
    dialog.confirm();
    EXPECT_EQ (f.amp.getPresetFiles().size(), 1);
    EXPECT_DOUBLE_EQ (juce::parseXML (file)->getDoubleAttribute ("gain"), 9.0);

    // A folder that cannot be made (its parent is a file).
    const auto blocker = f.temp / "not-a-folder";
    // The blocker is a plain file, so a Presets folder under it cannot be created. The failed save
    // is reported on the dialog's card, together with the full target path.
    blocker.replaceWithText ("x");
    f.amp.setUserPresetFolder (blocker.getChildFile ("Presets"));
    editor.savePresetAs ("Other");
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.cardTitle, "SAVE PRESET");
    EXPECT_EQ (dialog.cardMessage, "The preset could not be saved to\n" + blocker.getChildFile ("Presets").getFullPathName());
}

TEST (AmprivaEditor, DeletesOnlyAPresetFileOfTheFolder)
{
    {
        SCOPED_TRACE ("the current preset, after the question");
        EditorFixture f;
        // The preset is written with a guitar gain of 7, which lets the test show that deleting it
        // does not change the sound.
        const auto file = f.writePreset ("Lead 2", "Guitar", 7.0f);
        f.amp.loadPreset (file);
        auto& editor = f.open();

        // Choosing delete only asks the question; the file is removed only on confirm.
        f.choose (3002);
        auto& dialog = editor.presetDialog;
        ASSERT_TRUE (dialog.isVisible());
        EXPECT_EQ (dialog.cardTitle, "DELETE PRESET");
        EXPECT_EQ (dialog.cardMessage, "Delete \"Lead 2\"?\nThe current sound stays as it is.");
        EXPECT_EQ (dialog.okButton.getButtonText(), "Delete");
        EXPECT_TRUE (file.existsAsFile()) << "nothing before the answer";

        // After deleting, no user preset is active, so the box shows "(custom)" and the delete
        // item is disabled.
        dialog.confirm();
        EXPECT_FALSE (file.existsAsFile());
        EXPECT_EQ (editor.presetBox.getSelectedId(), 0);
        EXPECT_EQ (shownText (editor.presetBox), "(custom)");
        EXPECT_FLOAT_EQ (f.raw ("g_gain"), 7.0f) << "the sound stays";
        EXPECT_FALSE (editor.presetBox.isItemEnabled (3002));
    }
    {
        SCOPED_TRACE ("a preset name from saved state that points elsewhere");
        EditorFixture f;
        // The preset file is moved out of the folder to its parent, where the "../x" name written
        // into the state below would point.
        const auto outside = f.temp / "x.ampreset";
        f.writePreset ("x").moveFileTo (outside);

        juce::MemoryBlock state;
        f.amp.getStateInformation (state);
        // Saved state is turned into XML, edited so that the guitar slot has no program and a name
        // reaching outside the folder, then loaded back in. The processor still counts this as an
        // active user preset.
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        xml->setAttribute ("program0", -1);
        xml->setAttribute ("presetName0", "../x");
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        f.amp.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (f.amp.isUserPresetActive());

        auto& editor = f.open();
        EXPECT_EQ (shownText (editor.presetBox), "../x");
        // The name would resolve outside the folder, so the delete item is disabled. Choosing it
        // anyway shows no dialog, and the outside file survives.
        EXPECT_FALSE (editor.presetBox.isItemEnabled (3002));
        EXPECT_TRUE (menuLines (editor.presetBox).contains ("3002 Delete preset -"));
        f.choose (3002);
        EXPECT_FALSE (editor.presetDialog.isVisible()) << "no question about a file that would not be deleted";
        EXPECT_TRUE (outside.existsAsFile());
    }
    {
        SCOPED_TRACE ("a clean name whose file is gone is forgotten");
        // A name with no path parts still gets the question even though its file is gone, and
        // confirming it clears the name.
        EditorFixture f;
        const auto file = f.writePreset ("Clean");
        f.amp.loadPreset (file);
        file.deleteFile();
        auto& editor = f.open();

        f.choose (3002);
        ASSERT_TRUE (editor.presetDialog.isVisible());
        editor.presetDialog.confirm();
        EXPECT_TRUE (f.amp.presetNames[0].isEmpty());
        EXPECT_EQ (shownText (editor.presetBox), "(custom)");
    }
}

TEST (AmprivaEditor, PresetFolderChangesShowAfterSixtyTicksButNotWhileThePopupIsOpen)
{
    EditorFixture f;
    f.writePreset ("Clean");
    auto& editor = f.open();
    // Collects the texts of items with ids from 1000 up to but not including 3000: the user files,
    // leaving out the 999 placeholder, the factory ids and the actions.
    const auto presets = [&editor]
    {
        juce::StringArray names;
        for (int i = 0; i < editor.presetBox.getNumItems(); ++i)
            if (const int id = editor.presetBox.getItemId (i); id >= 1000 && id < 3000)
                names.add (editor.presetBox.getItemText (i));
        return names;
    };

    f.writePreset ("Added");
    // After 59 ticks the added file is not listed yet; the sixtieth tick rescans the folder.
    f.ticks (59);
    EXPECT_EQ (presets(), juce::StringArray ("Clean"));
    f.ticks (1);
    EXPECT_EQ (presets(), juce::StringArray ("Added", "Clean"));

    // A rename that only changes case is another file on this file system.
    f.folder().getChildFile ("Clean.ampreset").moveFileTo (f.folder().getChildFile ("clean.ampreset"));
    f.writePreset ("Third");

    // A press on the box marks its popup active (the popup itself would open on a later message).
    editor.presetBox.mouseDown (vn::test::mouseAt (editor.presetBox, { 20.0f, 10.0f }));
    ASSERT_TRUE (editor.presetBox.isPopupActive());
    // While the popup is active, sixty ticks do not rebuild the list, so the items cannot change
    // under an open menu.
    f.ticks (60);
    EXPECT_EQ (presets(), juce::StringArray ("Added", "Clean"));

    // Once the popup is hidden, the next sixty ticks pick up both the case-only rename and the new
    // file.
    editor.presetBox.hidePopup();
    f.ticks (60);
    EXPECT_EQ (presets(), juce::StringArray ("Added", "clean", "Third"));
}

TEST (AmprivaEditor, HeaderLaysOutFromTheRight)
{
    EditorFixture f;
    auto& editor = f.open();
    // 760 by 438 is the editor's starting size.
    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 438);

    // The header controls sit at y 16 and are 32 high. The x positions are laid out leftwards from
    // the right edge.
    struct Case { int width; int switchX, previousX, boxX, nextX, manualX; };
    // At width 760, manual = 760 - 18 - 32 = 710, next = 710 - 8 - 32 = 670, box = 670 - 4 - 196 =
    // 470, previous = 470 - 4 - 32 = 434, and switch = 434 - 12 - 170 = 252. At width 500 every x
    // is 260 less, so the switch starts at -4, past the left edge.
    const Case cases[] = {
        { 760, 252, 434, 470, 670, 710 },
        { 500, -4, 174, 210, 410, 450 },
        { 300, -85, -13, 10, 210, 250 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        editor.setSize (c.width, 438);
        EXPECT_EQ (editor.instrumentSwitch.getBounds(), juce::Rectangle<int> (c.switchX, 16, 170, 32));
        EXPECT_EQ (editor.previousButton.getBounds(), juce::Rectangle<int> (c.previousX, 16, 32, 32));
        EXPECT_EQ (editor.presetBox.getBounds(), juce::Rectangle<int> (c.boxX, 16, 196, 32));
        EXPECT_EQ (editor.nextButton.getBounds(), juce::Rectangle<int> (c.nextX, 16, 32, 32));
        EXPECT_EQ (editor.manualButton.getBounds(), juce::Rectangle<int> (c.manualX, 16, 32, 32));
        // Pages fill everything below the 64-pixel header, while the dialog covers the whole
        // editor.
        EXPECT_EQ (editor.guitarPage.getBounds(), juce::Rectangle<int> (0, 64, c.width, 374));
        EXPECT_EQ (editor.presetDialog.getBounds(), juce::Rectangle<int> (0, 0, c.width, 438));
    }

    // When the editor is only 40 high, the buttons are centred in it at y 4, and the page gets a
    // height of 0.
    editor.setSize (760, 40);
    EXPECT_EQ (editor.manualButton.getBounds(), juce::Rectangle<int> (710, 4, 32, 32)) << "centred in a lower header";
    EXPECT_EQ (editor.bassPage.getBounds(), juce::Rectangle<int> (0, 64, 760, 0));
}

TEST (AmprivaEditor, FollowsTheProcessorWithinOneTick)
{
    EditorFixture f;
    auto& editor = f.open();
    ASSERT_TRUE (editor.guitarPage.isVisible());
    ASSERT_FALSE (editor.bassPage.isVisible());
    // The guitar page starts with the guitar cabinet label.
    EXPECT_EQ (editor.guitarPage.cabSwitch.text, juce::String::fromUTF8 ("4\xc3\x97" "12 closed"));

    // The host moves the instrument from its own thread.
    std::thread host ([&f] { f.amp.parameters.getParameter ("instrument")->setValueNotifyingHost (1.0f); });
    host.join();
    f.ticks (1);
    EXPECT_TRUE (editor.bassPage.isVisible());
    EXPECT_FALSE (editor.guitarPage.isVisible());
    EXPECT_EQ (editor.instrumentSwitch.value, 1);
    EXPECT_EQ (editor.instrumentSwitch.accent, modelColour (1, 0));
    // Switching to the bass selects the bass slot's program, program 7, which is id 8.
    EXPECT_EQ (editor.presetBox.getSelectedId(), 8) << "the bass program";

    // A model change recolours the switch, GAIN, TONE, VOLUME and the cabinet, not COMP.
    f.amp.setParameterValue ("b_model", 2.0f);
    f.ticks (1);
    const auto growl = juce::Colour (0xff8e3b34);
    const auto arc = [] (Knob& k) { return k.slider.findColour (juce::Slider::rotarySliderFillColourId); };
    auto& page = editor.bassPage;
    EXPECT_EQ (editor.instrumentSwitch.accent, growl);
    EXPECT_EQ (arc (page.gainKnob), growl);
    EXPECT_EQ (arc (page.toneKnob), growl);
    EXPECT_EQ (arc (page.volumeKnob), growl);
    EXPECT_EQ (arc (page.effectKnob), juce::Colour (0xff8a7f3c));
    EXPECT_EQ (page.cabSwitch.colour, growl);
    EXPECT_EQ (page.cabSwitch.text, juce::String::fromUTF8 ("4\xc3\x97" "10"));
    EXPECT_EQ (arc (editor.guitarPage.effectKnob), AmpColours::teal);

    // The switch sends the user's choice to the processor.
    editor.instrumentSwitch.onChange (0);
    EXPECT_EQ (f.amp.getCurrentInstrument(), 0);
    EXPECT_TRUE (editor.guitarPage.isVisible());
}

TEST (AmprivaEditor, MetersFollowTheAudioThread)
{
    for (int instrument : { 1, 0 })
    {
        SCOPED_TRACE (instrument == 1 ? "bass: gain reduction" : "guitar: reverb");
        EditorFixture f;
        // Program 9 is a bass program and program 3 a guitar program, so each run opens on the
        // page whose meter it watches.
        f.amp.setCurrentProgram (instrument == 1 ? 9 : 3);
        f.amp.setParameterValue (instrument == 1 ? "b_comp" : "g_reverb", 10.0f);
        // The processor is prepared before the audio thread starts calling processBlock.
        f.amp.prepareToPlay (48000.0, 256);
        auto& editor = f.open();
        auto& page = instrument == 1 ? editor.bassPage : editor.guitarPage;

        std::atomic<bool> stop { false };
        // The audio thread feeds 256-frame stereo blocks until stop is set, sleeping briefly
        // between blocks so that the editor's ticks can interleave.
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int block = 0; ! stop; ++block)
            {
                for (int i = 0; i < 256; ++i)
                {
                    // A 0.8 sine runs for 20 blocks, then 20 blocks are silent, and the pattern
                    // repeats. The phase advances by 0.05 per sample across blocks, so the tone
                    // has no jumps at block edges.
                    const float v = (block % 40 < 20) ? 0.8f * (float) std::sin (0.05 * (block * 256 + i)) : 0.0f;
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                f.amp.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        bool moved = false;
        // Up to 200 ticks with 10 ms sleeps, stopping early once the gain reduction passes 1 dB or
        // the reverb level passes 0.05.
        for (int tick = 0; tick < 200 && ! moved; ++tick)
        {
            f.ticks (1);
            moved = instrument == 1 ? page.grMeter.reduction > 1.0f : page.reverbView.level > 0.05f;
            juce::Thread::sleep (10);
        }
        // The thread is stopped and joined before the assertions, so it never touches the fixture
        // after the fixture goes away.
        stop = true;
        audio.join();
        EXPECT_TRUE (moved);
        // The room view's amount follows the guitar reverb knob: 1 with the knob at 10, and 0 on
        // the bass page.
        EXPECT_FLOAT_EQ (page.reverbView.amount, instrument == 1 ? 0.0f : 1.0f);
    }
}

//==============================================================================
TEST (AmprivaEditor, PagesAndHeaderByEye)
{
    amptest::UseLato lato;
    EditorFixture f;
    auto& editor = f.open();

    // A sheet of two columns by five rows of editor-size cells. snap fills the cells left to
    // right, then top to bottom.
    juce::Image sheet (juce::Image::ARGB, 2 * 760, 5 * 438, true);
    juce::Graphics g (sheet);
    int cell = 0;
    // Each snapshot ticks first, so the editor has caught up with the processor changes made just
    // before it.
    const auto snap = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        f.ticks (1);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        g.drawImageAt (image, (cell % 2) * 760, (cell / 2) * 438);
        ++cell;
        return image;
    };

    for (int instrument = 0; instrument < 2; ++instrument)
    {
        f.amp.setInstrument (instrument);
        for (int model = 0; model < (instrument == 1 ? numBassModels : numGuitarModels); ++model)
        {
            f.amp.setParameterValue (instrument == 1 ? "b_model" : "g_model", (float) model);
            const auto image = snap ("page");
            // The amp card's header band and the selected tile take the model's colour.
            EXPECT_EQ (image.getPixelAt (200, 64 + 30), modelColour (instrument, model));
            // Tiles are 111 wide for the guitar and 150 for the bass, start at x 32 and have
            // 8-pixel gaps. The probe is each tile's middle, so guitar model 2 is probed at 32 +
            // 119 × 2 + 55 = 325.
            const int tw = instrument == 1 ? 150 : 111;
            EXPECT_EQ (image.getPixelAt (32 + (tw + 8) * model + tw / 2, 64 + 66 + 4), modelColour (instrument, model));
        }
    }

    // Cabinet off and the meters moving.
    f.amp.setParameterValue ("b_cab", 0.0f);
    // The meter value is written directly, and after one tick the displayed reduction exceeds 7
    // dB.
    f.amp.gainReductionDb = -7.5f;
    snap ("bass, cabinet off, 7.5 dB of gain reduction");
    EXPECT_GT (editor.bassPage.grMeter.reduction, 7.0f);
    f.amp.setInstrument (0);
    f.amp.setParameterValue ("g_reverb", 8.0f);
    f.amp.reverbLevel = 0.08f;
    for (int i = 0; i < 10; ++i)
        f.ticks (1);
    snap ("guitar room");

    // The sheet is only written out for viewing; the pixel checks above are the test's assertions.
    amptest::writeTestPng (sheet, "editor-pages");

    // The header at full size and narrower.
    juce::Image headers (juce::Image::ARGB, 760, 3 * 64, true);
    juce::Graphics hg (headers);
    int row = 0;
    for (int width : { 760, 560, 360 })
    {
        editor.setSize (width, 438);
        hg.drawImageAt (editor.createComponentSnapshot ({ 0, 0, width, 64 }), 0, 64 * row++);
    }
    amptest::writeTestPng (headers, "editor-header-760-560-360");
}

//==============================================================================
TEST (AmprivaEditor, TheManualIsCopiedOnceIntoThePrivateFolderAndOpened)
{
    // The manual is searched for among five resource entries and must be over 1000 bytes and start
    // with the PDF signature.
    const auto manual = findEmbeddedManual ({ vn::getResourceInfo (0), vn::getResourceInfo (1), vn::getResourceInfo (2),
                                              vn::getResourceInfo (3), vn::getResourceInfo (4) });
    ASSERT_GT (manual.getSize(), 1000u);
    ASSERT_TRUE (manual.toString().startsWith ("%PDF"));

    EditorFixture f;
    vn::test::FakeOpener desktop (f.temp.folder);
    // The argument to use selects how the fake opener behaves; "hold" is used below for an opener
    // that stays open.
    const auto opening = desktop.use ("0");
    auto& editor = f.open();
    // The expected copy lies in a fixed subfolder of the fake runtime folder.
    const auto copy = desktop.runtime.getChildFile ("vantrelo").getChildFile ("Ampriva-v0.2.1-Manual.pdf");

    // The first open writes the embedded bytes to the copy and hands the copy's path to the
    // opener.
    editor.openManual();
    ASSERT_EQ (desktop.waitForCalls (1), juce::StringArray (copy.getFullPathName()));
    juce::MemoryBlock written;
    copy.loadFileAsData (written);
    EXPECT_EQ (written, manual);
    EXPECT_FALSE (editor.presetDialog.isVisible());

    // Opened again: the copy is not written again.
    const auto past = juce::Time (2020, 0, 1, 0, 0);
    // The copy is given an old modification time. Because that time is unchanged after a second
    // open, matching bytes are not written again.
    copy.setLastModificationTime (past);
    editor.openManual();
    EXPECT_EQ (desktop.waitForCalls (2).size(), 2);
    EXPECT_EQ (copy.getLastModificationTime(), past);

    // A copy of the same size with other bytes is not the manual.
    juce::MemoryBlock other (manual.getSize(), true);
    copy.replaceWithData (other.getData(), other.getSize());
    editor.openManual();
    written.reset();
    copy.loadFileAsData (written);
    EXPECT_EQ (written, manual);
    EXPECT_EQ (desktop.waitForCalls (3).size(), 3);
    // After messages have been pumped, no file chooser was created for these opens.
    amptest::pump (100);
    EXPECT_EQ (editor.manualChooser, nullptr);
}

TEST (AmprivaEditor, AManualMissingFromTheBuildOrUnwritableIsReported)
{
    EditorFixture f;
    vn::test::FakeOpener desktop (f.temp.folder);
    const auto opening = desktop.use ("0");
    auto& editor = f.open();

    // Only the typefaces and a PDF that is not the amp's.
    editor.embeddedResources = { vn::ResourceInfo { "LatoRegular_ttf", "Lato-Regular.ttf" },
                                 vn::ResourceInfo { "VantreloManualWindows_pdf", "Vantrelo-Manual-Windows.pdf" } };
    editor.openManual();
    EXPECT_TRUE (editor.presetDialog.isVisible());
    EXPECT_EQ (editor.presetDialog.cardTitle, "MANUAL");
    EXPECT_EQ (editor.presetDialog.cardMessage, "The manual is not included in this build.");
    EXPECT_TRUE (desktop.recordedCalls().isEmpty());
    editor.presetDialog.close();

    // The user's chosen place for it cannot be written.
    const auto blocker = f.temp / "file";
    blocker.replaceWithText ("x");
    const auto target = blocker.getChildFile ("Ampriva.pdf");
    // The target's parent is a plain file, so the write fails. The card names the full path, and
    // nothing is opened.
    editor.writeManualAndOpen (target, juce::MemoryBlock ("%PDF-1.4", 8));
    EXPECT_TRUE (editor.presetDialog.isVisible());
    EXPECT_EQ (editor.presetDialog.cardMessage, "The manual could not be saved to\n" + target.getFullPathName());
    EXPECT_TRUE (desktop.recordedCalls().isEmpty());

    // A place that can be written gets the bytes and is opened.
    editor.presetDialog.close();
    const auto good = f.temp / "Ampriva.pdf";
    // A writable target gets exactly the given bytes, and its path is opened.
    editor.writeManualAndOpen (good, juce::MemoryBlock ("%PDF-1.4", 8));
    EXPECT_FALSE (editor.presetDialog.isVisible());
    EXPECT_EQ (good.loadFileAsString(), "%PDF-1.4");
    EXPECT_EQ (desktop.waitForCalls (1), juce::StringArray (good.getFullPathName()));
}

TEST (AmprivaEditor, OpeningWithTheDesktopNeverWaitsForTheViewer)
{
    EditorFixture f;
    vn::test::FakeOpener desktop (f.temp.folder);
    const auto opening = desktop.use ("hold");   // the viewer keeps xdg-open until released
    auto& editor = f.open();

    struct Case { const char* name; std::function<void()> open; };
    const Case cases[] = {
        { "manual",        [&] { editor.openManual(); } },
        { "preset folder", [&] { f.choose (3003); } },
    };
    // Each open returns while the held opener is still running, and the call is recorded
    // afterwards.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = desktop.recordedCalls().size();
        c.open();
        EXPECT_EQ (desktop.handlerEnded(), 0) << "returned only once xdg-open had ended";
        EXPECT_EQ (desktop.waitForCalls (before + 1).size(), before + 1);
    }
    amptest::pump (100);
    EXPECT_EQ (editor.manualChooser, nullptr) << "a viewer still open is no failure";
    // Lets the held opener finish so that it does not outlive the test.
    desktop.release();
}

TEST (AmprivaEditor, ShowPresetFolderOpensTheFolderItself)
{
    EditorFixture f;
    vn::test::FakeOpener desktop (f.temp.folder);
    const auto opening = desktop.use ("0");
    auto& editor = f.open();
    // The folder does not exist until the action is chosen. The action creates it, opens it, and
    // then puts the box back on program id 1.
    ASSERT_FALSE (f.folder().exists());

    f.choose (3003);
    EXPECT_TRUE (f.folder().isDirectory());
    EXPECT_EQ (desktop.waitForCalls (1), juce::StringArray (f.folder().getFullPathName()));
    EXPECT_EQ (editor.presetBox.getSelectedId(), 1);
}
