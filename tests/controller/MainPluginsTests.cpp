#include "ControllerTestSupport.h"
#include "SongTestSupport.h"
#include "../engine/EngineTestSupport.h"

#include "panels/MessageDialog.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

/*  The four slots seen from the main component: real zam VST3 bundles
    created through the real format manager, the built-in amp, and probe
    processors with the program lists a test needs. */
namespace
{
using namespace vn;
using namespace vn::test;

juce::PluginDescription zam (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "/usr/lib/vst3/" + name + ".vst3");
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

juce::PluginDescription amp()
{
    return PluginCatalog::getBuiltInDescription().front();
}

/** Runs the message loop until no slot is loading (or 20 s have passed). */
bool waitForLoads (MainComponent& main)
{
    for (int i = 0; i < 2000; ++i)
    {
        bool loading = false;
        for (auto& s : main.engine.chain.slots)
            loading = loading || s.loading;
        if (! loading)
        {
            pumpMessages (20);
            return true;
        }
        pumpMessages (10);
    }
    return false;
}

/** A probe whose program names the test gives. */
struct ProgramProbe : ProbeProcessor
{
    explicit ProgramProbe (juce::StringArray programNames) : names (std::move (programNames)) {}
    int getNumPrograms() override { return names.size(); }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override { current = index; }
    const juce::String getProgramName (int index) override { return names[index]; }

    juce::StringArray names;
    int current = 0;
};

ProgramProbe* putProbe (MainComponent& main, int slot, juce::StringArray names)
{
    auto probe = std::make_unique<ProgramProbe> (std::move (names));
    auto* raw = probe.get();
    juce::PluginDescription d;
    d.name = "Probe";
    d.pluginFormatName = "VST3";
    main.engine.chain.setSlotPlugin (slot, std::move (probe), d, {});
    main.updateSlotCards();
    return raw;
}

juce::StringArray numberedNames (int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (i == 3 ? juce::String() : "P" + juce::String (i + 1));
    return names;
}

struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false;
    bool isSubMenu = false;
};

std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> result;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        result.push_back ({ item.text, item.itemID, item.isTicked, item.subMenu != nullptr });
    }
    return result;
}

const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

juce::String dash (int a, int b)
{
    return juce::String (a) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (b);
}

//==============================================================================
TEST (MainSlots, ALateCreationForAChangedSlotIsDroppedAndTheLatestLoadWins)
{
    MainFixture f;
    SongLog log;
    auto main = f.make();
    const auto comp = zam ("ZamComp"), gate = zam ("ZamGate");
    ASSERT_TRUE (comp.name.isNotEmpty() && gate.name.isNotEmpty());
    main->lastSessionSave = juce::Time::getMillisecondCounterHiRes();   // no autosave meanwhile

    // A, then B before A arrives: only B is installed.
    main->loadPluginIntoSlot (0, comp, {}, false);
    EXPECT_TRUE (main->engine.chain.slots[0].loading);
    EXPECT_TRUE (main->slotCards[0]->getInfo().loading);
    main->loadPluginIntoSlot (0, gate, {}, true);

    // Removal while the creation runs: the slot stays empty.
    main->loadPluginIntoSlot (1, comp, {}, false);
    main->removePlugin (1);

    ASSERT_TRUE (waitForLoads (*main));
    auto& s0 = main->engine.chain.slots[0];
    ASSERT_NE (s0.instance, nullptr);
    EXPECT_EQ (s0.description.name, "ZamGate");
    EXPECT_TRUE (s0.bypassed.load());
    EXPECT_EQ (main->engine.chain.slots[1].instance, nullptr);
    EXPECT_TRUE (main->slotCards[1]->getInfo().empty);

    EXPECT_EQ (log.count ("Plugin loaded: "), 1);
    EXPECT_TRUE (log.find ("Plugin loaded: ").startsWith ("Plugin loaded: ZamGate, latency "));
    EXPECT_TRUE (log.find ("Plugin loaded: ").endsWith (" samples"));
    EXPECT_EQ (log.find ("Slot 2: removed"), "Slot 2: removed ZamComp");

    const auto info = main->slotCards[0]->getInfo();
    EXPECT_EQ (info.name, "ZamGate");
    EXPECT_TRUE (info.details.startsWith ("VST3" + MainComponent::separator)) << info.details;
    EXPECT_TRUE (main->sessionDirty);
}

TEST (MainSlots, TheBuiltInAmpLoadsAtOnceWithItsState)
{
    MainFixture f;
    SongLog log;
    auto main = f.make();

    auto source = PluginCatalog::createBuiltInPlugin (amp());
    source->setCurrentProgram (3);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    main->loadPluginIntoSlot (2, amp(), state, false);
    auto& s = main->engine.chain.slots[2];
    ASSERT_NE (s.instance, nullptr);
    EXPECT_FALSE (s.loading);
    EXPECT_EQ (s.instance->getCurrentProgram(), 3);
    EXPECT_EQ (log.count ("Plugin loaded"), 0);

    EXPECT_TRUE (log.lines.contains ("Slot 3:"));

    const auto info = main->slotCards[2]->getInfo();
    EXPECT_TRUE (info.hasPrograms);
    EXPECT_EQ (info.programName, s.instance->getProgramName (3));
    EXPECT_TRUE (info.details.startsWith ("BUILT-IN" + MainComponent::separator));
}

TEST (MainSlots, AFailedCreationKeepsTheSoundAndShowsWhy)
{
    MainFixture f;
    SongLog log;
    auto main = f.make();

    auto missing = zam ("ZamComp");
    missing.fileOrIdentifier = "/nowhere/Gone.vst3";
    missing.name = "Gone";
    const juce::MemoryBlock state ("kept-state", 10);

    main->loadPluginIntoSlot (0, missing, state, true);
    ASSERT_TRUE (waitForLoads (*main));

    auto& s = main->engine.chain.slots[0];
    EXPECT_EQ (s.instance, nullptr);
    EXPECT_FALSE (s.notInstalled);
    EXPECT_TRUE (s.loadError.isNotEmpty());
    EXPECT_EQ (s.description.name, "Gone");
    EXPECT_TRUE (s.bypassed.load());
    EXPECT_EQ (main->engine.chain.getSlotState (0), state);
    EXPECT_TRUE (log.find ("Plugin failed: ").startsWith ("Plugin failed: Gone"));

    const auto info = main->slotCards[0]->getInfo();
    EXPECT_FALSE (info.empty);
    EXPECT_EQ (info.error, s.loadError);

    // Without an error text the card still says what happened.
    MainComponent::PendingPluginLoad pending { 0, main->slotLoadGenerations[0], missing, state };
    main->finishPluginLoad (pending, nullptr, {});
    EXPECT_EQ (s.loadError, "The plugin didn't start.");

    // Choosing it again retries it with its kept state and bypass, without
    // a dialog and without touching the recent list.
    main->pluginChosen (0, true, missing);
    EXPECT_TRUE (s.loading);
    EXPECT_EQ (main->overlay, nullptr);
    EXPECT_TRUE (main->pickerLists.recent.isEmpty());
    ASSERT_TRUE (waitForLoads (*main));
    EXPECT_EQ (main->engine.chain.getSlotState (0), state);
    EXPECT_TRUE (s.bypassed.load());
}

TEST (MainSlots, MovesAreIgnoredWhileAnySlotLoads)
{
    MainFixture f;
    auto main = f.make();
    main->loadPluginIntoSlot (0, amp(), {}, false);
    auto* first = main->engine.chain.slots[0].instance.get();

    main->loadPluginIntoSlot (3, zam ("ZamComp"), {}, false);
    main->moveSlot (0, 2);
    EXPECT_EQ (main->engine.chain.slots[0].instance.get(), first);

    ASSERT_TRUE (waitForLoads (*main));
    main->slotCards[0]->onMoveSlot (0, 2);
    EXPECT_EQ (main->engine.chain.slots[2].instance.get(), first);
    EXPECT_EQ (main->slotCards[2]->getInfo().name, amp().name);
}

//==============================================================================
TEST (MainSlots, ProgramMenusFollowTheProgramNames)
{
    MainFixture f;
    auto main = f.make();

    // 41 programs: groups of 25 named with an en dash.
    auto* many = putProbe (*main, 0, numberedNames (41));
    many->current = 30;
    const auto menu = MainComponent::buildProgramMenu (*many);
    const auto top = entries (menu);
    ASSERT_EQ (top.size(), 2u);
    EXPECT_EQ (top[0].text, dash (1, 25));
    EXPECT_EQ (top[1].text, dash (26, 41));
    const auto second = entries (*subMenu (menu, dash (26, 41)));
    ASSERT_EQ (second.size(), 16u);
    EXPECT_EQ (second[5].id, 31);
    EXPECT_TRUE (second[5].ticked);
    EXPECT_EQ (entries (*subMenu (menu, dash (1, 25)))[3].text, "Preset 4");

    // Up to 40: one flat list.
    auto* flat = putProbe (*main, 1, numberedNames (40));
    const auto flatItems = entries (MainComponent::buildProgramMenu (*flat));
    ASSERT_EQ (flatItems.size(), 40u);
    EXPECT_EQ (flatItems[0].text, "P1");
    EXPECT_TRUE (flatItems[0].ticked);
    EXPECT_EQ (flatItems[3].text, "Preset 4");

    // Every name with a colon: groups by the text before it.
    auto* kits = putProbe (*main, 2, { "Drums: Kit 1", "Drums: Kit 2", "Bass: Deep" });
    const auto grouped = MainComponent::buildProgramMenu (*kits);
    const auto groups = entries (grouped);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].text, "Drums");
    EXPECT_EQ (groups[1].text, "Bass");
    const auto drums = entries (*subMenu (grouped, "Drums"));
    ASSERT_EQ (drums.size(), 2u);
    EXPECT_EQ (drums[1].text, "Kit 2");
    EXPECT_EQ (drums[1].id, 2);
    const auto bass = entries (*subMenu (grouped, "Bass"));
    ASSERT_EQ (bass.size(), 1u);
    EXPECT_EQ (bass[0].text, "Deep");
    EXPECT_EQ (bass[0].id, 3);

    // One program: no program button, and the check passes it by.
    putProbe (*main, 3, { "Only" });
    EXPECT_FALSE (main->slotCards[3]->getInfo().hasPrograms);
    main->sessionDirty = false;
    main->checkSlotPrograms();
    EXPECT_FALSE (main->sessionDirty);

    // A choice sets the program and the card shows it.
    main->handleProgramMenuResult (2, 3, main->getSlotTarget (2));
    EXPECT_EQ (kits->current, 2);
    EXPECT_EQ (main->slotCards[2]->getInfo().programName, "Bass: Deep");
}

TEST (MainSlots, AProgramChangedInsideThePlugInReachesTheCardWithinEightTicks)
{
    MainFixture f;
    auto main = f.make();
    auto* probe = putProbe (*main, 1, { "One", "Two", "Three" });
    main->sessionDirty = false;
    main->lastSessionSave = juce::Time::getMillisecondCounterHiRes();   // no autosave meanwhile

    probe->current = 2;
    for (int i = 0; i < 8; ++i)
        main->timerCallback();

    EXPECT_EQ (main->slotCards[1]->getInfo().programName, "Three");
    EXPECT_TRUE (main->sessionDirty);
}

TEST (MainSlots, AStaleMenuAnswerIsIgnored)
{
    MainFixture f;
    auto main = f.make();
    auto* old = putProbe (*main, 0, numberedNames (10));
    const auto target = main->getSlotTarget (0);

    // The sound changed while the menus were open.
    main->loadPluginIntoSlot (0, amp(), {}, false);
    auto* now = main->engine.chain.slots[0].instance.get();
    ASSERT_NE (now, old);

    for (int id : { 2, 6 })
        main->handleSlotMenuResult (0, id, target);
    main->handleProgramMenuResult (0, 5, target);
    EXPECT_EQ (main->engine.chain.slots[0].instance.get(), now);
    EXPECT_FALSE (main->engine.chain.slots[0].bypassed.load());
    EXPECT_EQ (now->getCurrentProgram(), 0);

    // A program index beyond the current plug-in's count does nothing.
    main->handleProgramMenuResult (0, now->getNumPrograms() + 1, main->getSlotTarget (0));
    EXPECT_EQ (now->getCurrentProgram(), 0);

    // The current menu's answers act.
    main->handleSlotMenuResult (0, 2, main->getSlotTarget (0));
    EXPECT_TRUE (main->engine.chain.slots[0].bypassed.load());
    main->handleSlotMenuResult (0, 6, main->getSlotTarget (0));
    EXPECT_TRUE (main->slotCards[0]->getInfo().empty);
}

TEST (MainSlots, SlotMenuItems)
{
    MainFixture f;
    auto main = f.make();
    main->loadPluginIntoSlot (3, amp(), {}, true);

    const auto items = entries (main->buildSlotMenu (3));
    ASSERT_EQ (items.size(), 8u);   // six items and two separators
    EXPECT_EQ (items[0].text, "Open");
    EXPECT_TRUE (items[1].ticked);
    EXPECT_EQ (items[2].text, "Replace" + MainComponent::ellipsis);
    EXPECT_EQ (items[7].text, "Remove");

    const auto enabled = [&] (int slot)
    {
        std::map<int, bool> result;
        const auto menu = main->buildSlotMenu (slot);
        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
            result[i.getItem().itemID] = i.getItem().isEnabled;
        return result;
    };
    auto full = enabled (3), empty = enabled (0);
    EXPECT_TRUE (full[4]);
    EXPECT_FALSE (full[5]);
    EXPECT_FALSE (empty[1]);
    EXPECT_FALSE (empty[2]);
    EXPECT_FALSE (empty[4]);
}

//==============================================================================
TEST (MainPicker, ChoicesForOccupiedAndEmptySlots)
{
    MainFixture f;
    SongLog log;
    auto main = f.make();

    // Empty slot: first in the recent list and stored, then loaded.
    main->showPluginPicker (0);
    EXPECT_TRUE (log.find ("Opening plugin list for slot 1: ").endsWith (" hidden, open: none"));
    EXPECT_EQ (log.count ("Plugin list shown"), 1);
    ASSERT_NE (main->pluginPicker, nullptr);
    EXPECT_EQ (main->pluginPicker->getBounds(), main->getLocalBounds());

    main->pluginPicker->onChoose (amp());
    pumpMessages (50);
    EXPECT_EQ (main->pluginPicker, nullptr);
    auto* first = main->engine.chain.slots[0].instance.get();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (main->pickerLists.recent[0], amp().createIdentifierString());
    EXPECT_TRUE (main->getSettings().getValue ("pluginList").contains (amp().createIdentifierString()));

    // The same plug-in again: nothing changes, no dialog.
    main->pluginChosen (0, true, amp());
    EXPECT_EQ (main->engine.chain.slots[0].instance.get(), first);
    EXPECT_EQ (main->overlay, nullptr);

    // Another plug-in: asked first; CANCEL and Escape leave everything.
    const auto comp = zam ("ZamComp");
    main->pickerLists.recent.clear();
    for (int way = 0; way < 2; ++way)
    {
        main->pluginChosen (0, true, comp);
        ASSERT_NE (main->overlay, nullptr);
        auto* dialog = dynamic_cast<MessageDialog*> (main->overlay->getChildComponent (0));
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (230, 150, 460, 200));
        if (way == 0)
            dialog->onButton (0);
        else
            main->overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        pumpMessages (50);
        EXPECT_EQ (main->overlay, nullptr);
        EXPECT_EQ (main->engine.chain.slots[0].instance.get(), first);
        EXPECT_TRUE (main->pickerLists.recent.isEmpty());
    }

    // REPLACE loads it.
    main->pluginChosen (0, true, comp);
    dynamic_cast<MessageDialog*> (main->overlay->getChildComponent (0))->onButton (1);
    pumpMessages (50);
    ASSERT_TRUE (waitForLoads (*main));
    EXPECT_EQ (main->engine.chain.slots[0].description.name, "ZamComp");
    EXPECT_EQ (main->pickerLists.recent[0], comp.createIdentifierString());
}

TEST (MainPicker, ACloseRequestFromAReplacedPickerIsIgnored)
{
    MainFixture f;
    auto main = f.make();
    main->showPluginPicker (0);
    auto oldClose = main->pluginPicker->onClose;
    main->showPluginPicker (2);
    auto* second = main->pluginPicker.get();

    oldClose();
    pumpMessages (50);
    EXPECT_EQ (main->pluginPicker.get(), second);
    EXPECT_TRUE (second->isVisible());

    // closeOverlay takes the picker too.
    main->closeOverlay();
    EXPECT_EQ (main->pluginPicker, nullptr);
}
}

namespace
{
using namespace vn;
using namespace vn::test;

TEST (MainSlots, TheCatalogFindingAMissingPlugInLoadsItWithItsSoundAndRefreshesThePicker)
{
    // The real scan of Debian's zam bundles, examined by the program itself
    // in its scan mode, as at a first start with an empty catalog.
    MainFixture f;
    auto options = withoutAudio();
    options.scanSetup.folders = { "/usr/lib/vst3" };
    options.scanSetup.childExecutable = juce::File (VN_PROGRAM);
    options.scanSetup.tempFolder = f.temp / "scan";
    options.scanSetup.tempFolder.createDirectory();
    auto main = std::make_unique<MainComponent> (f.settingsFolder(), options);

    // A project named ZamComp (with a setting changed) before the list had
    // it; a failed slot beside it is not retried.
    const auto comp = zam ("ZamComp");
    ASSERT_TRUE (comp.name.isNotEmpty());
    juce::String error;
    auto source = main->pluginFormats.createPluginInstance (comp, 48000.0, 512, error);
    ASSERT_NE (source, nullptr) << error;
    const auto attackOf = [] (juce::AudioProcessor& p) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName (100) == "Attack")
                return parameter;
        return nullptr;
    };
    auto* parameter = attackOf (*source);
    ASSERT_NE (parameter, nullptr);
    const float setting = parameter->getValue() < 0.5f ? 0.75f : 0.25f;
    parameter->setValueNotifyingHost (setting);
    // A VST3 processor takes a change with the next block it processes.
    source->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (juce::jmax (source->getTotalNumInputChannels(), source->getTotalNumOutputChannels()), 512);
    block.clear();
    juce::MidiBuffer midi;
    source->processBlock (block, midi);
    source->releaseResources();
    juce::MemoryBlock state;
    source->getStateInformation (state);
    source.reset();

    main->engine.chain.setSlotMissing (1, comp, state);
    main->engine.chain.slots[1].bypassed = true;
    main->engine.chain.setSlotMissing (2, comp, state);
    main->engine.chain.slots[2].notInstalled = false;
    main->engine.chain.slots[2].loadError = "broken";
    main->showPluginPicker (0);
    ASSERT_NE (main->pluginPicker, nullptr);

    auto& s = main->engine.chain.slots[1];
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while ((s.notInstalled || s.loading) && juce::Time::getMillisecondCounter() < end)
        pumpMessages (20);
    ASSERT_TRUE (waitForLoads (*main));

    ASSERT_NE (s.instance, nullptr) << "the scan found " << main->catalog->getScannedTypes().size() << " types";
    EXPECT_EQ (s.description.name, "ZamComp");
    EXPECT_TRUE (s.bypassed.load());
    ASSERT_NE (attackOf (*s.instance), nullptr);
    EXPECT_NEAR (attackOf (*s.instance)->getValue(), setting, 0.01f);
    EXPECT_EQ (main->engine.chain.slots[2].instance, nullptr);
    EXPECT_EQ (main->engine.chain.slots[2].loadError, "broken");

    // The open picker shows what the scan found: the amp and every zam type.
    EXPECT_GE (main->catalog->getVisibleList().size(), 18u);
    ASSERT_NE (main->pluginPicker, nullptr);
    EXPECT_EQ (main->pluginPicker->getDescriptions().size(), main->catalog->getVisibleList().size());
}

TEST (MainPluginWindowsInWindow, OneWindowPerPlugInPlacedByTheMainWindowAndClosedWithIt)
{
    MainFixture f;
    auto main = f.make();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setTopLeftPosition (100, 30);
    main->setVisible (true);
    pumpMessages (200);

    main->loadPluginIntoSlot (0, zam ("ZamComp"), {}, false);
    ASSERT_TRUE (waitForLoads (*main));
    auto* instance = main->engine.chain.slots[0].instance.get();
    ASSERT_NE (instance, nullptr);

    main->openPluginWindow (0);
    main->slotCards[0]->onOpen();
    pumpMessages (300);
    ASSERT_EQ (main->pluginWindows.size(), 1u);
    auto* window = main->pluginWindows.begin()->second.get();
    EXPECT_EQ (window->getName(), "1" + MainComponent::separator + "ZamComp");
    EXPECT_TRUE (window->isOnDesktop());
    // Its frame's corner 40 right of and 60 below the main window's, so
    // the two client areas lie that far apart too, once the window manager
    // has framed it.
    const auto expected = main->getScreenPosition() + juce::Point<int> (40, 60);
    for (int i = 0; i < 100 && window->getScreenPosition() != expected; ++i)
        pumpMessages (20);
    EXPECT_EQ (window->getScreenPosition().toString(), expected.toString());

    // Moved, it stays open with its title.
    main->moveSlot (0, 1);
    EXPECT_EQ (main->pluginWindows.count (instance), 1u);
    EXPECT_EQ (window->getName(), "1" + MainComponent::separator + "ZamComp");

    // Its close button closes it; removing the plug-in closes a new one.
    window->closeButtonPressed();
    EXPECT_TRUE (main->pluginWindows.empty());
    main->openPluginWindow (1);
    EXPECT_EQ (main->pluginWindows.size(), 1u);
    main->removePlugin (1);
    EXPECT_TRUE (main->pluginWindows.empty());
    pumpMessages (100);
}
}

namespace
{
using namespace vn;
using namespace vn::test;

/** xdotool on the display this test program draws on. */
juce::String xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    return runCommand (command, {}, 10000);
}

/*  A key bound to an action, typed with real key events while a plug-in's own
    editor window is in front: once into the window's frame, once after a
    click into the plug-in's embedded editor, which then holds the X focus. */
TEST (MainPluginKeysInWindow, ABoundKeyTypedInAPlugInWindowReachesTheMainComponent)
{
    MainFixture f;
    auto main = f.make();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setTopLeftPosition (60, 40);
    main->setVisible (true);
    pumpMessages (200);

    main->keyBindings[KeyAction::countIn] = { 'K', 0, "K", false };

    main->loadPluginIntoSlot (0, zam ("ZamComp"), {}, false);
    ASSERT_TRUE (waitForLoads (*main));
    main->openPluginWindow (0);
    ASSERT_EQ (main->pluginWindows.size(), 1u);
    auto* window = main->pluginWindows.begin()->second.get();
    ASSERT_TRUE (pumpUntil ([&] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }))
        << "the plug-in window never got the focus";

    // JUCE's idea of the focus can run ahead of the X server's when earlier
    // tests on this display left windows behind: hand the X focus to the
    // plug-in window itself, so the real key events below go where a user's
    // would.
    const auto windowId = juce::String ((juce::pointer_sized_uint) window->getPeer()->getNativeHandle());
    xdotool ({ "windowactivate", "--sync", windowId });
    xdotool ({ "windowfocus", "--sync", windowId });
    // X hands a key to the window under the pointer when that window lies
    // inside the focused one: a pointer left resting over the plug-in's
    // embedded editor (by an earlier test, or a user) sends the first key to
    // the plug-in rather than to the frame. Typing into the frame means the
    // pointer rests elsewhere.
    const auto away = main->getScreenBounds().getBottomRight() - juce::Point<int> (20, 20);
    xdotool ({ "mousemove", juce::String (away.x), juce::String (away.y) });
    pumpMessages (200);

    const auto typeK = [&]
    {
        const bool before = main->engine.transport.countInOn.load();
        xdotool ({ "key", "k" });
        return pumpUntil ([&] { return main->engine.transport.countInOn.load() != before; });
    };

    EXPECT_TRUE (typeK()) << "typed into the plug-in window's frame";

    // A click into the editor hands the X focus to the plug-in's own window.
    auto* editor = window->getContentComponent();
    ASSERT_NE (editor, nullptr);
    const auto centre = editor->getScreenBounds().getCentre();
    xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" });
    pumpMessages (300);
    EXPECT_TRUE (typeK()) << "typed after a click into the plug-in's editor";
    EXPECT_TRUE (typeK()) << "typed again";

    main->closeAllPluginWindows();
    pumpMessages (100);
}
}
