/*
 * Tests for the main component: key handling by overlay and tuner state, the gear menu and status
 * readout, opening the embedded manual through xdg-open, where each panel opens and how it closes,
 * tooltip texts, and menu placement in a scaled window. Most tests build a fresh main component
 * from a MainFixture, load a song through test::loadSongAndGrid, change one piece of state, then
 * call one entry point and check the engine, the settings or the widgets. Tests that run the
 * engine or close overlays pump messages before checking, because seeks and closes finish on later
 * callbacks.
 */
#include "ControllerTestSupport.h"
#include "ui/UiTestSupport.h"
#include "panels/CountInPanel.h"
#include "panels/NameDialog.h"
#include "panels/TempoPanel.h"
#include "panels/TunerPanel.h"
#include "controller/KeyboardHooks.h"
#include "panels/MessageDialog.h"
#include "panels/SettingsDialog.h"
#include "resources/Resources.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vn;
using vn::test::MainFixture;

namespace
{
// Installs itself as the current JUCE logger for as long as it lives and keeps every logged
// message, so a test can count exactly what was logged.
struct LogCapture : juce::Logger
{
    LogCapture()  { juce::Logger::setCurrentLogger (this); }
    // Clears the global logger so nothing logs into a destroyed object once the capture goes out
    // of scope.
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

// Builds a KeyStroke with an empty caption; the field order, as used throughout, is key code,
// modifiers, caption, repeat flag.
KeyStroke stroke (int code, bool repeat = false, int modifiers = 0)
{
    // With the defaults, stroke (vk::space) is a first, unmodified press; passing true marks it as
    // an auto-repeat of a held key.
    return { code, modifiers, {}, repeat };
}

double positionSeconds (MainComponent& main)
{
    // Converts the transport's displayed position from samples to seconds at a fixed 48000 Hz, so
    // 960000 samples reads as 20.0 s.
    return (double) main.engine.transport.displayPosition.load() / 48000.0;
}

/** Sets the engine's song at 20 s, runs it briefly so the seek is done. */
void songAt20 (MainComponent& main)
{
    // Seeking from 20 s gives a midpoint where a 5 s back jump lands at 15 s and a forward jump at
    // 25 s, both inside the loaded song.
    test::loadSongAndGrid (main, 60.0, 120.0);
    main.engine.transport.postCommand (TransportCommand::seekTo, 20.0);
    // The seek is only posted as a command; the engine must run for a moment before
    // displayPosition shows the new place.
    test::runEngine (main, 0.05);
}
}

//==============================================================================
TEST (MainKeys, StrokesByStateGiveTheirResultAndEffect)
{
    // One row per stroke: a label for SCOPED_TRACE, state to set up, the stroke, whether
    // handleKeyStroke should report it handled, and a check of the effect.
    struct Case
    {
        const char* name;
        std::function<void (MainComponent&)> setup;
        KeyStroke key;
        bool handled;
        std::function<void (MainComponent&)> check;
    };

    // Makes a check that playRequested has the given value, since most rows only differ in whether
    // play was asked for.
    const auto playRequested = [] (bool expected)
    {
        return [expected] (MainComponent& m) { EXPECT_EQ (m.engine.transport.playRequested.load(), expected); };
    };

    // Rows that expect false for handled also expect play not to be requested, so a key passed on
    // must have no side effect either.
    const Case cases[] = {
        { "play with nothing open", [] (MainComponent&) {}, stroke (vk::space), true, playRequested (true) },
        { "no song: play still posts", [] (MainComponent& m) { m.engine.transport.setSong (nullptr); },
          stroke (vk::space), true, playRequested (true) },
        { "held Space toggles only once", [] (MainComponent&) {}, stroke (vk::space, true), true, playRequested (false) },
        { "Ctrl+Space with only Space bound passes on", [] (MainComponent&) {},
          stroke (vk::space, false, KeyStroke::ctrl), false, playRequested (false) },
        { "popover panel: play works", [] (MainComponent& m) { m.showCountInPanel(); }, stroke (vk::space), true,
          playRequested (true) },
        { "dimmed dialog: nothing works", [] (MainComponent& m) { m.showMessage ("T", "x"); }, stroke (vk::space),
          false, playRequested (false) },
        { "tuner open: other keys pass on", [] (MainComponent& m) { m.openTuner(); }, stroke (vk::space), false,
          playRequested (false) },
        { "tuner key closes the tuner", [] (MainComponent& m) { m.openTuner(); }, stroke ('T'), true,
          [] (MainComponent& m) { EXPECT_FALSE (m.tunerOpen); EXPECT_FALSE (m.engine.tunerOn.load()); } },
        { "held tuner key neither closes nor reopens", [] (MainComponent& m) { m.openTuner(); }, stroke ('T', true), true,
          [] (MainComponent& m) { EXPECT_TRUE (m.tunerOpen); } },
        { "tuner key opens the tuner", [] (MainComponent&) {}, stroke ('T'), true,
          [] (MainComponent& m) { EXPECT_TRUE (m.tunerOpen); EXPECT_TRUE (m.tunerButton.getToggleState()); } },
        { "unbound key passes on", [] (MainComponent&) {}, stroke ('Q'), false, playRequested (false) },
        { "count-in key flips count-in and marks the session", [] (MainComponent& m) { m.sessionDirty = false; },
          stroke ('C'), true,
          [] (MainComponent& m) { EXPECT_FALSE (m.engine.transport.countInOn.load()); EXPECT_TRUE (m.sessionDirty); } },
        { "click key flips click and stores it", [] (MainComponent&) {}, stroke ('K'), true,
          [] (MainComponent& m)
          {
              // clickOn starts false in the loop below, so true here proves the key flipped it,
              // and the settings value proves the flip was stored.
              EXPECT_TRUE (m.engine.transport.clickOn.load());
              EXPECT_TRUE (m.getSettings().getBoolValue ("clickOn"));
          } },
        { "loop key loops the whole song", [] (MainComponent&) {}, stroke ('L'), true,
          [] (MainComponent& m) { EXPECT_TRUE (m.engine.transport.loop.load()); } },
        { "held back key jumps on every repeat", [] (MainComponent&) {}, stroke (vk::left, true), true,
          [] (MainComponent& m)
          {
              // The back jump is posted like any seek, so the engine runs before the position is
              // read: 20 s minus jumpSeconds 5 gives 15 s.
              test::runEngine (m, 0.05);
              EXPECT_NEAR (positionSeconds (m), 15.0, 0.1);
          } },
        { "forward key jumps ahead", [] (MainComponent&) {}, stroke (vk::right), true,
          [] (MainComponent& m)
          {
              // Same as the back case in the other direction: 20 s plus 5 s gives 25 s.
              test::runEngine (m, 0.05);
              EXPECT_NEAR (positionSeconds (m), 25.0, 0.1);
          } },
    };

    // Each row gets its own fixture and main component, so no row's effect can leak into the next.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MainFixture f;
        auto main = f.make();
        songAt20 (*main);

        auto& keys = main->keyBindings;
        // Starts from an empty binding set so only the seven keys below are bound; any other key,
        // such as Q, should pass on.
        keys = KeyBindings();
        keys[KeyAction::playPause] = { vk::space, 0, "Space", false };
        // The back and forward captions are literal UTF-8 byte strings; only the key codes matter
        // for handling.
        keys[KeyAction::back] = { vk::left, 0, juce::String::fromUTF8 ("\xe2\x86\x90"), false };
        keys[KeyAction::forward] = { vk::right, 0, juce::String::fromUTF8 ("\xe2\x86\x92"), false };
        keys[KeyAction::loop] = { 'L', 0, "L", false };
        keys[KeyAction::countIn] = { 'C', 0, "C", false };
        keys[KeyAction::tuner] = { 'T', 0, "T", false };
        keys[KeyAction::click] = { 'K', 0, "K", false };
        keys.jumpSeconds = 5.0;
        // count-in starts on and click starts off, so the count-in row expects false and the click
        // row expects true after one flip each.
        main->engine.transport.countInOn = true;
        main->engine.transport.clickOn = false;

        // Setup runs after the bindings and the song are in place, so setups such as clearing the
        // song or opening a panel see the same starting state.
        c.setup (*main);
        EXPECT_EQ (main->handleKeyStroke (c.key), c.handled);
        c.check (*main);
    }
}

// While the settings dialog is learning a row, the next stroke becomes that row's binding, even
// Escape and keys bound to other actions.
TEST (MainKeys, ALearningRowTakesTheKeyIncludingEscapeAndSpace)
{
    MainFixture f;
    auto main = f.make();
    test::loadSongAndGrid (*main, 60.0, 120.0);
    auto& keys = main->keyBindings;
    keys = KeyBindings();
    // Only play is bound, so the loop row starts unbound and a learned Space must be taken away
    // from play.
    keys[KeyAction::playPause] = { vk::space, 0, "Space", false };

    // Opens the settings dialog on the keys page with the same KeyBindings object, so learned keys
    // land directly in main->keyBindings.
    auto dialog = std::make_unique<SettingsDialog> (&main->engine.deviceManager, &keys, false, 1);
    auto* shown = dialog.get();
    int keysChanged = 0;
    // Counts key changes; Escape should not fire it and the learned Space fires it once, giving 1
    // below.
    shown->onKeysChanged = [&] { ++keysChanged; };
    main->showOverlay (std::move (dialog), { 100, 40, 720, 472 }, true, false);
    // handleKeyStroke sends strokes to the learning row only through this pointer, so it is set by
    // hand after showOverlay.
    main->learningDialog = shown;

    // Escape ends learning without a change and without closing the dialog.
    shown->toggleLearning ((int) KeyAction::loop);
    // Escape is reported as handled, stops learning (row -1) and leaves the loop row unbound and
    // the overlay open.
    EXPECT_TRUE (main->handleKeyStroke ({ vk::escape, 0, "Esc", false }));
    EXPECT_EQ (shown->getLearningRow(), -1);
    EXPECT_FALSE (keys[KeyAction::loop].isBound());
    EXPECT_NE (main->overlay, nullptr);

    // Space, bound to play, becomes the loop key instead of playing.
    shown->toggleLearning ((int) KeyAction::loop);
    EXPECT_TRUE (main->handleKeyStroke ({ vk::space, 0, "Space", false }));
    EXPECT_EQ (keys[KeyAction::loop].keyCode, vk::space);
    // Learning Space for loop removes it from play, so one key never stays bound to two actions.
    EXPECT_FALSE (keys[KeyAction::playPause].isBound());
    // The stroke went to learning only: play was not asked for even though Space was bound to play
    // when it was pressed.
    EXPECT_FALSE (main->engine.transport.playRequested.load());
    EXPECT_EQ (keysChanged, 1);

    // Not learning, a dimmed dialog holds keys back.
    EXPECT_FALSE (main->handleKeyStroke ({ vk::space, 0, "Space", false }));
}

// A focused text field keeps Space for typing, so handleKeyStroke must pass it on and not start
// playback.
TEST (MainKeysInWindow, AFocusedTextFieldGetsItsSpace)
{
    // A real window and keyboard focus need an X display, checked through the DISPLAY variable.
    VN_NEEDS_PART (std::getenv ("DISPLAY") != nullptr) << "no display";
    MainFixture f;
    auto main = f.make();
    juce::TextEditor editor;
    main->addAndMakeVisible (editor);
    editor.setBounds (10, 10, 200, 24);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    main->toFront (true);
    // Gives the window system time to create and show the peer before focus is grabbed.
    test::pumpMessages (200);
    main->keyBindings[KeyAction::playPause] = { vk::space, 0, "Space", false };
    editor.setWantsKeyboardFocus (true);
    editor.grabKeyboardFocus();
    // Some window managers or headless servers never give the window focus; the check depends on
    // the editor really holding it.
    VN_NEEDS_PART (juce::Component::getCurrentlyFocusedComponent() == &editor) << "no window to hold the focus";
    EXPECT_FALSE (main->handleKeyStroke (stroke (vk::space)));
    EXPECT_FALSE (main->engine.transport.playRequested.load());
}

//==============================================================================
TEST (MainMenus, SizeItemsTickTheScaleAndChangeIt)
{
    // The expected numbers fit a scale of 1.25 times the menu's size: id 1100 is ticked at scale
    // 1.25, and id 1150 stores size 1.5 and gives scale 1.875.
    MainFixture f;
    auto main = f.make();
    main->setScale (1.25);

    std::map<int, bool> ticked;
    const auto menu = main->buildGearMenu();
    // Walks every item, submenus included, and records each id's tick so exactly one size can be
    // checked as ticked.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        ticked[it.getItem().itemID] = it.getItem().isTicked;
    EXPECT_TRUE (ticked[1100]);
    EXPECT_FALSE (ticked[1075] || ticked[1125] || ticked[1150]);

    double asked = 0.0;
    // The callback must get the same scale that setScale applied, so the window outside the
    // component can resize to match.
    main->onScaleChange = [&] (double s) { asked = s; };
    main->handleGearMenuResult (1150);
    EXPECT_DOUBLE_EQ (main->getScale(), 1.875);
    EXPECT_DOUBLE_EQ (asked, 1.875);
    EXPECT_DOUBLE_EQ (main->getSettings().getDoubleValue ("size"), 1.5);

    // A result of 0 is a dismissed menu and must leave the scale at 1.875.
    main->handleGearMenuResult (0);
    EXPECT_DOUBLE_EQ (main->getScale(), 1.875);
}

// Item 3 (rescan) is enabled only while a catalog exists; choosing it anyway with no catalog must
// do nothing.
TEST (MainMenus, RescanNeedsACatalog)
{
    MainFixture f;
    auto main = f.make();
    // Returns false both for a disabled item and for an id that is not in the menu at all.
    const auto enabledOf = [&] (int id)
    {
        const auto menu = main->buildGearMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_TRUE (enabledOf (3));
    main->catalog.reset();
    EXPECT_FALSE (enabledOf (3));
    main->handleGearMenuResult (3);   // nothing to rescan, nothing breaks
}

TEST (MainMenus, ShortVersionsDropOnlyATrailingZero)
{
    // Only a final ".0" part is dropped, once: 1.0.0 becomes 1.0, 2.0 becomes 2, while 2.0.1 and
    // 1.10.0's middle zero remain.
    const std::pair<const char*, const char*> cases[] = {
        { "1.0.0", "1.0" }, { "2.0.1", "2.0.1" }, { "2.0", "2" }, { "1.10.0", "1.10" }, { "3", "3" }
    };
    for (auto& [version, expected] : cases)
        EXPECT_EQ (getShortVersion (version), juce::String (expected)) << version;
}

TEST (MainMenus, LatencyReadoutAndItsBreakdown)
{
    // The expected figures match samples over 48000 Hz: in is 256+32 = 288 samples = 6.0 ms, out
    // is 256+48 = 304 = 6.3 ms, total 592 = 12.3 ms, and 12.3 ms at 34 cm per ms is 4.2 m.
    const auto r = makeLatencyReadout ("CPU 7 %", 48000.0, 256, 32, 48, 0.0, {}, "1.0");
    EXPECT_EQ (r.text, juce::String::fromUTF8 ("CPU 7 % \xc2\xb7 12.3 ms \xc2\xb7 v1.0"));
    // The tooltip is one line per part: total, interface in, plugins, interface out, then the
    // distance comparison.
    const auto lines = juce::StringArray::fromLines (r.tooltip);
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], "Instrument to output: 12.3 ms");
    EXPECT_EQ (lines[1], "Interface in (incl. buffer): 6.0 ms");
    EXPECT_EQ (lines[2], "Plugins: 0.0 ms");
    EXPECT_EQ (lines[3], "Interface out (incl. buffer): 6.3 ms");
    EXPECT_EQ (lines[4], "Like standing 4.2 m from your amp (sound travels 34 cm per ms)");
    EXPECT_FALSE (r.tooltip.endsWith ("\n"));

    // Plugin names are listed in brackets after "Plugins" and the given 2.0 ms is shown as it is.
    const auto named = makeLatencyReadout ("CPU 0 %", 48000.0, 256, 32, 48, 2.0, { "A", "B" }, "1.0");
    EXPECT_TRUE (named.tooltip.contains ("Plugins (A, B): 2.0 ms"));

    // A sample rate of 0 means no device: the text falls back to CPU and version and the tooltip
    // is empty, even with 5 ms of plugin latency given.
    const auto none = makeLatencyReadout ("CPU 0 %", 0.0, 0, 0, 0, 5.0, {}, "1.0");
    EXPECT_EQ (none.text, juce::String::fromUTF8 ("CPU 0 % \xc2\xb7 v1.0"));
    EXPECT_TRUE (none.tooltip.isEmpty());
}

namespace
{
// A processor that does nothing and only reports a fixed latency and name, so the engine's plugin
// latency sum can be checked.
struct LatentProcessor : juce::AudioProcessor
{
    // The latency is given in samples; 480 at 48000 Hz is 10 ms.
    LatentProcessor (const juce::String& n, int latency) : name (n) { setLatencySamples (latency); }
    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    juce::String name;
};
}

// With no audio device open, setting the engine's sample rate alone still gives the CPU and
// version text and an empty tooltip.
TEST (MainMenus, WithoutADeviceTheReadoutIsCpuAndVersionAndBypassedPluginsDontCount)
{
    MainFixture f;
    auto main = f.make();
    main->engine.sampleRate = 48000.0;
    // Slot 0 holds a 480-sample processor; while bypassed it adds 0 ms, and once active it adds
    // 480 / 48000 s = 10 ms.
    main->engine.chain.slots[0].instance = std::make_unique<LatentProcessor> ("Delay", 480);
    main->engine.chain.slots[0].bypassed = true;
    main->updateLatencyText();
    EXPECT_EQ (main->statusLabel.getText(), juce::String::fromUTF8 ("CPU 0 % \xc2\xb7 v1.0"));
    EXPECT_TRUE (main->statusLabel.getTooltip().isEmpty());
    EXPECT_DOUBLE_EQ (main->engine.getPluginLatencyMs(), 0.0);
    main->engine.chain.slots[0].bypassed = false;
    EXPECT_DOUBLE_EQ (main->engine.getPluginLatencyMs(), 10.0);
}

//==============================================================================
namespace
{
/** A stand-in xdg-open first on PATH that writes its arguments to a file and
    exits with the given status, and a private runtime folder of our own. */
struct ManualFixture : MainFixture
{
    // exitStatus becomes the script's exit code, so a nonzero value makes the opener report
    // failure to the code under test.
    explicit ManualFixture (int exitStatus = 0)
    {
        bin.createDirectory();
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        auto script = bin.getChildFile ("xdg-open");
        // The script appends each argument on its own line to argsFile, so one opening with one
        // argument adds exactly one line.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> '" + argsFile.getFullPathName()
                                + "'\nexit " + juce::String (exitStatus) + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        // Saves both variables before changing them so the destructor can put them back for later
        // tests in the same process.
        saved["PATH"] = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
        saved["XDG_RUNTIME_DIR"] = std::getenv ("XDG_RUNTIME_DIR") != nullptr ? std::getenv ("XDG_RUNTIME_DIR") : "";
        ::setenv ("PATH", (bin.getFullPathName() + ":" + juce::String (saved["PATH"])).toRawUTF8(), 1);
        ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    ~ManualFixture()
    {
        for (auto& [k, v] : saved)
            ::setenv (k.c_str(), v.c_str(), 1);
    }

    // The path the code under test is expected to write the manual to inside the runtime folder.
    juce::File manualFile() const { return runtime.getChildFile ("vantrelo/Vantrelo-v1.0-Manual.pdf"); }

    // All three paths live in the fixture's temp folder.
    juce::File bin = temp / "bin", runtime = temp / "run", argsFile = temp / "args.txt";
    std::map<std::string, std::string> saved;
};

// The manual bytes embedded in the program, for comparing with what was written to disk.
juce::MemoryBlock embeddedManual()
{
    int size = 0;
    const char* data = getNamedResource ("VantreloManualWindows_pdf", size);
    // A negative size from the lookup is clamped to 0 so the MemoryBlock gets a valid length.
    return { data, (size_t) juce::jmax (0, size) };
}

// Returns the text of an open MessageDialog, empty with no overlay and "?" for any other panel, so
// failures show what was on screen.
juce::String messageText (MainComponent& main)
{
    if (main.overlay == nullptr)
        return {};
    if (auto* dialog = dynamic_cast<MessageDialog*> (main.overlay->getPanel()))
        return dialog->getMessage();
    return "?";
}
}

// The manual is copied from the embedded resource into a private folder in the runtime directory
// and handed to xdg-open as a single argument.
TEST (MainMenus, TheManualIsWrittenOnceToOurFolderAndHandedOverAsOneArgument)
{
    ManualFixture f;
    auto main = f.make();
    // Counts openings as lines in the args file, one line per run of the opener.
    const auto openings = [&] { return juce::StringArray::fromLines (f.argsFile.loadFileAsString().trimEnd()).size(); };
    main->openManual();
    // The opener runs asynchronously, so the test waits for its output before checking anything.
    ASSERT_TRUE (vn::test::pumpUntil ([&] { return f.argsFile.existsAsFile(); }));
    vn::test::pumpMessages (50);
    // A message overlay here would mean opening failed; its text is printed to explain the
    // failure.
    EXPECT_EQ (main->overlay, nullptr) << messageText (*main);

    const auto file = f.manualFile();
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, embeddedManual());
    EXPECT_EQ (juce::StringArray::fromLines (f.argsFile.loadFileAsString().trimEnd()),
               juce::StringArray (file.getFullPathName()));
    struct stat st {};
    // lstat does not follow symbolic links, so a link in place of the folder would not count as a
    // directory with mode 0700 owned by this user.
    ASSERT_EQ (::lstat (file.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISDIR (st.st_mode));
    EXPECT_EQ (st.st_mode & 0777, 0700u);
    EXPECT_EQ (st.st_uid, ::getuid());

    // Reused as it is: not written again.
    const auto firstWrite = file.getLastModificationTime();
    // File times may only have one-second resolution; sleeping past a second makes a rewrite
    // visible as a changed modification time.
    juce::Thread::sleep (1100);
    main->openManual();
    EXPECT_EQ (file.getLastModificationTime(), firstWrite);
    ASSERT_TRUE (vn::test::pumpUntil ([&] { return openings() == 2; }));

    // An altered copy of the same size is replaced before it is opened.
    {
        juce::MemoryBlock altered (written);
        // Flips one byte so the copy has the right size but wrong content; the code must compare
        // the contents, not just the size, to notice it.
        static_cast<char*> (altered.getData())[100] ^= 0x55;
        file.replaceWithData (altered.getData(), altered.getSize());
    }
    main->openManual();
    written.reset();   // loadFileAsData appends
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, embeddedManual());
    // The third opening proves the replaced file was still handed over after being rewritten.
    EXPECT_TRUE (vn::test::pumpUntil ([&] { return openings() == 3; }));
}

TEST (MainMenus, AManualNothingOpensShowsAMessage)
{
    {
        // The opener exits with status 4, so the code must show a message naming the file it
        // couldn't open.
        ManualFixture f (4);
        auto main = f.make();
        main->openManual();
        EXPECT_TRUE (vn::test::pumpUntil ([&] { return main->overlay != nullptr; })) << "posted once the handler failed";
        EXPECT_TRUE (messageText (*main) == "The manual couldn't be opened: " + f.manualFile().getFullPathName())
            << messageText (*main);
    }
    {
        ManualFixture f;
        // Removes the script and narrows PATH to the empty bin folder, so no opener can be found
        // at all.
        f.bin.getChildFile ("xdg-open").deleteFile();
        ::setenv ("PATH", f.bin.getFullPathName().toRawUTF8(), 1);   // no xdg-open anywhere
        auto main = f.make();
        main->openManual();
        EXPECT_TRUE (vn::test::pumpUntil ([&] { return main->overlay != nullptr; }));
        // Only the start of the message is checked, since the reason after the path can differ
        // when no opener exists.
        EXPECT_TRUE (messageText (*main).startsWith ("The manual couldn't be opened: ")) << messageText (*main);
    }
}

//==============================================================================
// Every popover and dialog opens where it belongs and lies inside the page,
// clear of its edges, in each state it can open in.
TEST (MainPanels, PanelsOpenAtTheirBoundsInsideThePage)
{
    MainFixture f;
    auto main = f.make();
    // Panels that open by the count-in settings button are right-aligned to its right edge.
    const int right = main->countInSettingsButton.getRight();
    const auto panelBounds = [&] { return main->overlay != nullptr ? main->overlay->getPanel()->getBounds() : juce::Rectangle<int>(); };
    const auto page = main->getLocalBounds();
    // All expected rectangles below are worked out on this 920 by 552 page.
    ASSERT_EQ (page, juce::Rectangle<int> (0, 0, 920, 552));

    using Open = std::function<void (MainComponent&)>;
    struct Case { const char* name; Open open; juce::Rectangle<int> expected; };
    // withGrid loads a song with a beat grid; withoutGrid loads one and then removes its grid, so
    // the count-in panel takes its shorter or taller form.
    const auto withGrid = [] (MainComponent& m) { test::loadSongAndGrid (m, 60.0, 120.0); };
    const auto withoutGrid = [] (MainComponent& m) { test::loadSongAndGrid (m, 60.0, 0.0); m.engine.transport.setBeatGrid (nullptr); };
    // Worked examples: the tuner at (240, 147) centres 440 by 258 on the page; count-in without a
    // grid sits 6 px above the bottom at 552 - 6 - 352 = 194; the speed and key panel's x is
    // clamped to 8..582, and 582 + 330 = 912 leaves 8 px on the right.
    const Case cases[] = {
        { "tuner", [] (MainComponent& m) { m.openTuner(); }, { 240, 147, 440, 258 } },
        { "count-in, no song", [] (MainComponent& m) { m.showCountInPanel(); }, { right - 432, 552 - 6 - 352, 432, 352 } },
        { "count-in, no grid", [&] (MainComponent& m) { withoutGrid (m); m.showCountInPanel(); }, { right - 432, 552 - 6 - 352, 432, 352 } },
        { "count-in, grid", [&] (MainComponent& m) { withGrid (m); m.showCountInPanel(); }, { right - 432, 214, 432, 318 } },
        { "tempo, no grid", [&] (MainComponent& m) { withoutGrid (m); m.showTempoPanel(); }, { right - 420, 214, 420, 238 } },
        { "tempo, grid", [&] (MainComponent& m) { withGrid (m); m.showTempoPanel(); }, { right - 420, 214, 420, 238 } },
        { "speed and key", [&] (MainComponent& m) { withGrid (m); m.showSpeedKeyPanel(); },
          { juce::jlimit (8, 582, main->speedKeyChip.getX()), main->speedKeyChip.getBottom() + 6, 330, 300 } },
        { "message", [] (MainComponent& m) { m.showMessage ("TITLE", "text"); }, { 230, 150, 460, 200 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open (*main);
        EXPECT_EQ (panelBounds(), c.expected);
        // Every panel must lie at least 6 px inside each page edge.
        EXPECT_TRUE (page.reduced (6).contains (panelBounds())) << panelBounds().toString();
        if (juce::String (c.name) == "count-in, no grid")
        {
            // For a person: the page with the panel as it opens.
            juce::Image image (juce::Image::ARGB, 920, 552, true);
            juce::Graphics g (image);
            // Paints the whole page with the open panel into an image and writes it as a PNG to
            // look at by eye.
            main->paintEntireComponent (g, false);
            EXPECT_TRUE (test::writeTestPng (image, "png", "count-in-on-page").existsAsFile());
        }
        // Closing after each case lets one main component serve all cases without panels stacking.
        main->closeOverlay();
    }

    main->openTuner();
    main->showCountInPanel();
    // Opening any other panel while the tuner is open ends tuner mode.
    EXPECT_FALSE (main->tunerOpen);   // another panel ends tuner mode
    main->showTempoPanel();
    // The tempo panel lets keys through to the main component, unlike a dimmed dialog.
    EXPECT_TRUE (main->overlayPassesKeys);
}

// Opening the tuner stops playback and logs once; closing it does not resume playback; the A4
// pitch set in the tuner is saved and read back by a new main component.
TEST (MainPanels, TheTunerPausesLogsOnceAndKeepsItsSettings)
{
    MainFixture f;
    {
        auto main = f.make();
        test::loadSongAndGrid (*main, 60.0, 120.0);
        // Playback is started first so the test can see the tuner stop it.
        main->engine.transport.togglePlay();
        // Capture starts just before the tuner opens, so only the tuner's own log lines are
        // counted.
        LogCapture log;
        main->tunerButton.onClick();
        EXPECT_FALSE (main->engine.transport.playRequested.load());
        EXPECT_TRUE (main->engine.tunerOn.load());
        auto* tuner = dynamic_cast<TunerPanel*> (main->overlay->getPanel());
        ASSERT_NE (tuner, nullptr);
        tuner->getA4UpButton().triggerClick();
        // The A4 change reaches the main component asynchronously, so the test waits for 441
        // before reading the settings.
        test::pumpUntil ([&] { return main->tunerA4 == 441.0; });
        EXPECT_DOUBLE_EQ (main->getSettings().getDoubleValue ("tunerA4"), 441.0);

        main->tunerButton.onClick();
        EXPECT_FALSE (main->tunerOpen);
        EXPECT_FALSE (main->engine.tunerOn.load());
        EXPECT_FALSE (main->tunerButton.getToggleState());
        EXPECT_FALSE (main->engine.transport.playRequested.load());   // not resumed
        EXPECT_EQ (log.lines.indexOf ("Tuner opened"), 0);
        // Exactly one line: opening logs "Tuner opened" and closing logs nothing.
        EXPECT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("|");
    }
    // A second main component from the same fixture reads the saved settings, so 441 must come
    // back.
    auto again = f.make();
    EXPECT_DOUBLE_EQ (again->tunerA4, 441.0);
}

TEST (MainPanels, ClicksOutsideTheCountInPanelCloseIt)
{
    MainFixture f;
    auto main = f.make();
    main->showCountInPanel();
    auto* overlay = main->overlay.get();
    const auto inside = overlay->getPanel()->getBounds().getCentre().toFloat();
    // Sends a synthetic mouse-down straight to the overlay at a point in overlay coordinates, then
    // pumps messages so a posted close can run.
    const auto press = [&] (juce::Point<float> p)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  overlay, overlay, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        overlay->mouseDown (e);
        test::pumpMessages (50);
    };
    // A press on the panel's centre must keep the same overlay open.
    press (inside);
    EXPECT_EQ (main->overlay.get(), overlay);
    // A press at (5, 5), outside the panel, must close it.
    press ({ 5.0f, 5.0f });
    EXPECT_EQ (main->overlay, nullptr);
}

// The count-in panel's change callback marks the session dirty and writes all four click flags to
// the settings.
TEST (MainPanels, CountInChangesSaveTheClickFlags)
{
    MainFixture f;
    auto main = f.make();
    main->showCountInPanel();
    auto* panel = dynamic_cast<CountInPanel*> (main->overlay->getPanel());
    ASSERT_NE (panel, nullptr);
    main->sessionDirty = false;
    main->engine.transport.clickFromSongStart = true;
    main->engine.transport.clickOnlyOne = true;
    main->engine.transport.clickAccent = false;
    main->engine.transport.clickOn = true;
    panel->onChange();
    EXPECT_TRUE (main->sessionDirty);
    auto& s = main->getSettings();
    EXPECT_TRUE (s.getBoolValue ("clickOn"));
    EXPECT_TRUE (s.getBoolValue ("clickFromSongStart"));
    EXPECT_TRUE (s.getBoolValue ("clickOnlyOne"));
    // Uses true as the default so a missing key would fail; only a stored false passes.
    EXPECT_FALSE (s.getBoolValue ("clickAccent", true));
}

// Redetecting tempo drops the beat grid, restores the song's own start in place of the
// transport's, marks the session dirty and starts analysing.
TEST (MainPanels, RedetectClearsTheGridAndResetsTheStart)
{
    MainFixture f;
    auto main = f.make();
    test::loadSongAndGrid (*main, 60.0, 120.0);
    // The song's start (1.5) and the transport's (7.0) differ, so the test can tell which one
    // redetect restores.
    const_cast<Song&> (*main->engine.transport.getSong()).songStart = 1.5;
    main->engine.transport.songStart = 7.0;
    main->showTempoPanel();
    auto* panel = dynamic_cast<TempoPanel*> (main->overlay->getPanel());
    ASSERT_NE (panel, nullptr);
    main->sessionDirty = false;
    panel->onRedetect();
    EXPECT_DOUBLE_EQ (main->engine.transport.songStart.load(), 1.5);
    EXPECT_EQ (main->engine.transport.getBeatGrid(), nullptr);
    EXPECT_TRUE (main->sessionDirty);
    EXPECT_TRUE (main->songAnalysing);
}

// closeOverlay with no panel open still switches the tuner off and unticks its button, and leaves
// no overlay.
TEST (MainPanels, ClosingWithNothingOpenOnlyEndsTunerMode)
{
    MainFixture f;
    auto main = f.make();
    main->engine.tunerOn = true;
    main->tunerButton.setToggleState (true, juce::dontSendNotification);
    main->cpuText = "CPU 9 %";
    main->closeOverlay();
    EXPECT_FALSE (main->engine.tunerOn.load());
    EXPECT_FALSE (main->tunerButton.getToggleState());
    // The label must start with the CPU text set just before, so closing rebuilds the status
    // readout.
    EXPECT_TRUE (main->statusLabel.getText().startsWith ("CPU 9 %"));
    EXPECT_EQ (main->overlay, nullptr);
}

//==============================================================================
TEST (MainTooltips, TextsFollowTipsKeysTakeAndSong)
{
    MainFixture f;
    auto main = f.make();
    auto& keys = main->keyBindings;
    const auto left = juce::String::fromUTF8 ("\xe2\x86\x90"), right = juce::String::fromUTF8 ("\xe2\x86\x92");
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // Starting from an empty binding set, the play tooltip shows the key in brackets only while
    // play is bound.
    keys = KeyBindings();
    keys[KeyAction::playPause] = { vk::space, 0, "Space", false };
    main->updateTooltips();
    EXPECT_EQ (main->playButton.getTooltip(), "Play / pause [Space]");
    keys[KeyAction::playPause] = {};
    main->updateTooltips();
    EXPECT_EQ (main->playButton.getTooltip(), "Play / pause");

    // Each row gives which jump keys are bound, the jump length and the ending expected on the
    // to-start tooltip.
    struct JumpCase { bool back, forward; double seconds; juce::String ending; };
    // Worked cases: 5.0 is written as "5s" and 2.5 as "2.5s"; with only forward bound the text
    // keeps an extra space before the bracket; with neither bound there is no jump part.
    const JumpCase jumps[] = {
        { true, false, 5.0, dot + "[" + left + "] jump 5s" },
        { true, true, 2.5, dot + "[" + left + "] [" + right + "] jump 2.5s" },
        { false, true, 5.0, dot + " [" + right + "] jump 5s" },
        { false, false, 5.0, "To the start (loop start)" },
    };
    for (auto& j : jumps)
    {
        keys[KeyAction::back] = j.back ? KeyStroke { vk::left, 0, left, false } : KeyStroke();
        keys[KeyAction::forward] = j.forward ? KeyStroke { vk::right, 0, right, false } : KeyStroke();
        keys.jumpSeconds = j.seconds;
        main->updateTooltips();
        EXPECT_TRUE (main->toStartButton.getTooltip().endsWith (j.ending)) << main->toStartButton.getTooltip();
    }

    // Loudness and gain with a real minus sign and no plus sign.
    test::loadSongAndGrid (*main, 10.0, 0.0);
    auto& song = const_cast<Song&> (*main->engine.transport.getSong());
    song.loudness = -14.2;
    song.gainDb = -8.8;
    main->updateTooltips();
    // Expected: gain and loudness with a minus sign, and the song plays at -23 LUFS.
    EXPECT_EQ (main->fileButton.getTooltip(),
               juce::String::fromUTF8 ("Level \xe2\x88\x92" "8.8 dB \xc2\xb7 song \xe2\x88\x92" "14.2 LUFS, plays at \xe2\x88\x92" "23 LUFS"));
    song.gainDb = 3.0;
    main->updateTooltips();
    // A positive gain is written without a plus sign.
    EXPECT_TRUE (main->fileButton.getTooltip().startsWith ("Level 3.0 dB")) << main->fileButton.getTooltip();

    // The take text changes at the next tick after recording ends with a take.
    main->engine.recorder.mode = TakeRecorder::rec;
    // updateTakeState reads the recorder mode and sets the take tooltip for recording.
    main->updateTakeState();
    EXPECT_TRUE (main->takeButton.getTooltip().startsWith ("Recording your input"));
    main->engine.recorder.mode = TakeRecorder::playTake;
    // No direct update this time: the timer tick alone must notice the new mode and change the
    // tooltip.
    main->timerCallback();
    EXPECT_TRUE (main->takeButton.getTooltip().startsWith ("Your take plays instead of your input"));
}

// Turning tips off clears every tooltip and the slot cards' tips, stores the choice, and leaves
// the tips button with its own off text; turning them on restores the texts.
TEST (MainTooltips, TipsOffSilencesEverythingButTheSwitch)
{
    MainFixture f;
    auto main = f.make();
    ASSERT_TRUE (main->tipsOn);
    main->tipsButton.onClick();
    EXPECT_FALSE (main->tipsOn);
    // Uses true as the default so only a stored false passes.
    EXPECT_FALSE (main->getSettings().getBoolValue ("tips", true));
    EXPECT_EQ (main->tipsButton.getTooltip(), "Tips are off. Click to show tips with keys.");
    EXPECT_TRUE (main->waveform.getTooltip().isEmpty());
    for (auto& card : main->slotCards)
        EXPECT_FALSE (card->showTips);
    // Every listed widget must have an empty tooltip while tips are off.
    for (juce::SettableTooltipClient* w : std::initializer_list<juce::SettableTooltipClient*> {
             &main->playButton, &main->toStartButton, &main->fileButton, &main->gearButton, &main->helpButton,
             &main->tunerButton, &main->takeButton, &main->tempoChip, &main->speedKeyChip, &main->pageTabs,
             &main->countInButton, &main->clickButton, &main->countInSettingsButton, &main->loopButton })
        EXPECT_TRUE (w->getTooltip().isEmpty()) << w->getTooltip();

    main->tipsButton.onClick();
    EXPECT_TRUE (main->getSettings().getBoolValue ("tips", false));
    EXPECT_EQ (main->gearButton.getTooltip(), "Audio, keys, window size");
    EXPECT_EQ (main->tipsButton.getTooltip(), "Tips on / off");
}

// Keys learned in the settings dialog reach the widgets' tooltips at once and are written to the
// saved settings.
TEST (MainTooltips, KeysLearnedInTheSettingsDialogRenameTheKeyCapsAtOnce)
{
    MainFixture f;
    auto main = f.make();
    // A fresh fixture binds play to Space by default.
    ASSERT_EQ (main->playButton.getTooltip(), "Play / pause [Space]");

    main->showSettings (1);
    auto* dialog = main->overlay != nullptr ? dynamic_cast<SettingsDialog*> (main->overlay->getPanel()) : nullptr;
    ASSERT_NE (dialog, nullptr);

    // Rows in the dialog's order: play/pause, back, ...
    struct Case { int row; KeyStroke stroke; juce::SettableTooltipClient* widget; juce::String text; };
    // Row 0 is play/pause and row 1 is back; the to-start tooltip then shows its own Enter key,
    // the new back key B, the forward key and the 5 s jump.
    const Case cases[] = {
        { 0, { 'K', 0, "K", false }, &main->playButton, "Play / pause [K]" },
        { 1, { 'B', 0, "B", false }, &main->toStartButton,
          juce::String::fromUTF8 ("To the start (loop start) [Enter] \xc2\xb7 [B] [\xe2\x86\x92] jump 5s") },
    };
    for (auto& c : cases)
    {
        dialog->toggleLearning (c.row);
        // Each learned stroke is handled by the dialog and the tooltip is checked right after it,
        // without waiting for a timer.
        EXPECT_TRUE (main->handleKeyStroke (c.stroke));
        EXPECT_EQ (c.widget->getTooltip(), c.text);
    }
    // Learning K must not also trigger play, even though K was just bound to play.
    EXPECT_FALSE (main->engine.transport.playRequested.load()) << "the learned key also played";
    // Reads the settings file from disk to show the learned keys were saved.
    EXPECT_TRUE (f.readSettings() != nullptr && f.readSettings()->toString().contains ("keys"));
}

// Every popup menu and dialog combo box opens as a child of the scaled main component, so it
// scales with it and adds no desktop window.
TEST (MainMenus, EveryMenuOpensInsideTheWindowAndScalesWithIt)
{
    VN_NEEDS_PART (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs a display (run under xvfb-run)";

    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    // The take menu needs a song, so one is loaded first.
    test::loadSongAndGrid (m, 10.0, 120.0);   // the take menu needs a song
    // As in the main window: the component scaled inside the window's content.
    juce::Component window;
    // 1380 by 828 is the 920 by 552 page scaled by 1.5.
    window.setBounds (0, 0, 1380, 828);
    m.setBounds (0, 0, 920, 552);
    m.setTransform (juce::AffineTransform::scale (1.5f));
    window.addAndMakeVisible (m);
    window.addToDesktop (0);
    window.setVisible (true);

    struct Opener { const char* name; std::function<void()> open; };
    const Opener openers[] = {
        { "gear",     [&] { m.showGearMenu(); } },
        { "projects", [&] { m.showProjectsMenu(); } },
        { "load",     [&] { m.showLoadMenu(); } },
        { "take",     [&] { m.showTakeMenu(); } },
        { "input",    [&] { m.showInputMenu(); } },
        { "output",   [&] { m.showOutputMenu(); } },
        { "set",      [&] { m.showSetMenu(); } },
    };
    for (const auto& o : openers)
    {
        SCOPED_TRACE (o.name);
        // Counts before opening, so the checks below can see exactly where the menu was added.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        const int childrenBefore = m.getNumChildComponents();
        o.open();
        // A child of the main component takes its scale; one of the window,
        // or a window of its own, would not.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
        EXPECT_EQ (window.getNumChildComponents(), 1);
        EXPECT_EQ (m.getNumChildComponents(), childrenBefore + 1);
        // Dismissing is finished asynchronously, so the test pumps until all counts are back to
        // their values before the next menu opens.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (test::pumpUntil ([&] { return m.getNumChildComponents() == childrenBefore
                                                   && window.getNumChildComponents() == 1
                                                   && juce::Desktop::getInstance().getNumComponents()
                                                          == windowsBefore; }));
    }

    // The combo boxes of a dialog over the page.
    m.showSettings (1);
    auto* dialog = dynamic_cast<SettingsDialog*> (m.overlay->getPanel());
    ASSERT_NE (dialog, nullptr);
    const int childrenBefore = m.getNumChildComponents();
    // A combo box popup in the settings dialog must also be added to the main component, not to
    // the window or the desktop.
    dialog->jumpBox.showPopup();
    EXPECT_EQ (window.getNumChildComponents(), 1);
    EXPECT_EQ (m.getNumChildComponents(), childrenBefore + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpMessages (100);
    m.closeOverlay();
    // Takes the main component out of the local window before the window goes out of scope.
    window.removeChildComponent (&m);
}
