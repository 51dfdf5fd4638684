/*
 * Tests how the main component wires its widgets to the engine transport, the session-dirty flag
 * and the stored settings, and how it shows, replaces and closes overlay panels. Each test makes a
 * component from a MainFixture and drives it through the same callbacks the widgets fire. Panels
 * that the overlay retires are hidden at once but deleted only later, so the tests pump the
 * message loop with pumpUntil before checking. ProbePanel reports its own deletion, and
 * SafePointer watches a retired component until that happens.
 */
#include "ControllerTestSupport.h"
#include "panels/MessageDialog.h"

#include <gtest/gtest.h>

using namespace vn;
using vn::test::MainFixture;

namespace
{
/** A panel that records its own deletion. */
struct ProbePanel : juce::Component
{
    // Keeps a reference to the caller's flag, so the flag must outlive the panel; the destructor
    // sets it, which lets a test see when a deferred deletion has run.
    explicit ProbePanel (bool& deletedFlag) : deleted (deletedFlag) {}
    ~ProbePanel() override { deleted = true; }
    bool& deleted;
};

// Copies the name and val attributes of each child element of the stored settings XML into a
// property set; the set stays empty when readSettings returns null.
juce::PropertySet readStored (const MainFixture& f)
{
    juce::PropertySet stored;
    if (auto xml = f.readSettings())
        for (auto* e : xml->getChildIterator())
            stored.setValue (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    return stored;
}
}

TEST (MainWiring, LoopsShorterThanATenthOfASecondChangeNothing)
{
    MainFixture f;
    auto main = f.make();
    auto& transport = main->engine.transport;
    // Loads a 60-second song, which gives the loop and seek callbacks a length to clamp against.
    test::loadSongAndGrid (*main, 60.0, 120.0);

    // The range 10.0 to 10.05 spans 0.05 s, which is under a tenth of a second, so the loop stays
    // off and the session stays clean.
    main->waveform.onLoopChange (10.0, 10.05);
    EXPECT_FALSE (transport.loop.load());
    EXPECT_FALSE (main->sessionDirty);

    // The start of -2 s is clamped to 0, so the range 0 to 4 is kept; the loop button and the
    // waveform then mirror the loop state.
    main->waveform.onLoopChange (-2.0, 4.0);
    EXPECT_TRUE (transport.loop.load());
    EXPECT_DOUBLE_EQ (transport.loopStart.load(), 0.0);
    EXPECT_DOUBLE_EQ (transport.loopEnd.load(), 4.0);
    EXPECT_TRUE (main->sessionDirty);
    EXPECT_TRUE (main->loopButton.getToggleState());
    EXPECT_TRUE (main->waveform.isLoopOn());
}

TEST (MainWiring, SeekingBeforeTheStartSeeksToZero)
{
    MainFixture f;
    auto main = f.make();
    test::loadSongAndGrid (*main, 60.0, 120.0);
    main->engine.transport.seekTo (10.0);
    // Runs the engine for 0.02 s so the seek takes effect before the position is read.
    test::runEngine (*main, 0.02);
    ASSERT_NEAR (main->engine.transport.getPositionSeconds(), 10.0, 0.001);

    // A negative seek target is clamped to zero.
    main->waveform.onSeek (-5.0);
    test::runEngine (*main, 0.02);
    EXPECT_DOUBLE_EQ (main->engine.transport.getPositionSeconds(), 0.0);
}

TEST (MainWiring, LoopToggleTakesTheWholeSongWithoutARange)
{
    MainFixture f;
    auto main = f.make();
    auto& transport = main->engine.transport;

    main->toggleLoop();      // no song: nothing
    EXPECT_FALSE (transport.loop.load());
    EXPECT_FALSE (main->sessionDirty);

    // After this load there is no usable range, so the loop click falls back to the whole song,
    // from 0 to 60 s.
    test::loadSongAndGrid (*main, 60.0, 0.0);
    main->loopButton.onClick();
    EXPECT_TRUE (transport.loop.load());
    EXPECT_DOUBLE_EQ (transport.loopStart.load(), 0.0);
    EXPECT_DOUBLE_EQ (transport.loopEnd.load(), 60.0);
    EXPECT_TRUE (main->sessionDirty);

    // A 10 to 20 s range is usable, so toggling off and on again keeps it instead of widening to
    // the whole song.
    transport.loopStart = 10.0;
    transport.loopEnd = 20.0;
    main->toggleLoop();
    main->toggleLoop();
    EXPECT_TRUE (transport.loop.load());
    EXPECT_DOUBLE_EQ (transport.loopStart.load(), 10.0);    // a usable range stays
}

TEST (MainWiring, ClickStoresTheClickSettingsAndCountInOnlyMarksTheSession)
{
    MainFixture f;
    {
        auto main = f.make();
        // Count-in only marks the session dirty here: countInOn stays false and no click settings
        // are written yet.
        main->countInButton.onClick();
        EXPECT_FALSE (main->engine.transport.countInOn.load());
        EXPECT_TRUE (main->sessionDirty);
        EXPECT_FALSE (main->getSettings().containsKey ("clickOn"));

        // The accent is cleared before the click so that reading clickAccent with a default of
        // true proves the key was really stored.
        main->engine.transport.clickAccent = false;
        main->clickButton.onClick();
        EXPECT_TRUE (main->engine.transport.clickOn.load());
        EXPECT_TRUE (main->getSettings().getBoolValue ("clickOn"));
        EXPECT_FALSE (main->getSettings().getBoolValue ("clickAccent", true));
        EXPECT_TRUE (main->getSettings().containsKey ("clickFromSongStart"));
        EXPECT_TRUE (main->getSettings().containsKey ("clickOnlyOne"));
    }

    // The next start reads them back into the transport.
    auto main = f.make();
    // The second component comes from the same fixture and reads back the settings the first one
    // stored.
    EXPECT_TRUE (main->engine.transport.clickOn.load());
    EXPECT_FALSE (main->engine.transport.clickAccent.load());
}

TEST (MainWiring, KnobsDriveTheEngine)
{
    MainFixture f;
    auto main = f.make();
    // Passing true makes setValue fire the knob's callback; blendShownUntil must then lie more
    // than a second ahead of now.
    main->blendKnob.setValue (-0.5f, true);
    EXPECT_FLOAT_EQ (main->engine.blend.load(), -0.5f);
    EXPECT_GT (main->blendShownUntil, juce::Time::getMillisecondCounterHiRes() + 1000.0);
    EXPECT_TRUE (main->sessionDirty);

    main->outputKnob.setValue (0.5f, true);
    EXPECT_FLOAT_EQ (main->engine.outputLevel.load(), 0.5f);

    main->blendKnob.onGesture (true);
    EXPECT_TRUE (main->blendDragging);
    main->blendKnob.onGesture (false);
    EXPECT_FALSE (main->blendDragging);
}

//==============================================================================
TEST (MainOverlay, ShowingAPanelReplacesTheOpenOne)
{
    MainFixture f;
    auto main = f.make();
    bool firstDeleted = false, secondDeleted = false;

    // In these two calls overlayPassesKeys follows the last flag: the first call sets it true and
    // the second sets it false. The overlay fills the main component, while the panel takes the
    // bounds given.
    main->showOverlay (std::make_unique<ProbePanel> (firstDeleted), { 240, 147, 440, 258 }, false, true);
    ASSERT_NE (main->overlay, nullptr);
    EXPECT_TRUE (main->overlayPassesKeys);
    EXPECT_EQ (main->overlay->getBounds(), main->getLocalBounds());
    EXPECT_EQ (main->overlay->getPanel()->getBounds(), juce::Rectangle<int> (240, 147, 440, 258));
    // In front of every widget (only the tooltip window stays above it).
    for (auto* c : main->getChildren())
        if (c != main->overlay.get() && c != &main->tooltipWindow)
            EXPECT_LT (main->getIndexOfChildComponent (c), main->getIndexOfChildComponent (main->overlay.get()));
    // The SafePointer goes null when the component is deleted, so it tracks the retired overlay.
    juce::Component::SafePointer<juce::Component> first (main->overlay.get());

    // Replacing the panel detaches and hides the old overlay at once, but deletes it only after
    // the message loop runs.
    main->showOverlay (std::make_unique<ProbePanel> (secondDeleted), { 10, 10, 100, 100 }, true, false);
    EXPECT_FALSE (main->overlayPassesKeys);
    EXPECT_NE (main->overlay.get(), first.getComponent());
    // The first is off the screen at once, and deleted once the loop runs.
    ASSERT_NE (first.getComponent(), nullptr);
    EXPECT_EQ (first->getParentComponent(), nullptr);
    EXPECT_FALSE (first->isVisible());
    EXPECT_TRUE (test::pumpUntil ([&] { return firstDeleted; }));
    EXPECT_FALSE (secondDeleted);

    // Destroying the main component deletes the panel that is still shown.
    main.reset();
    EXPECT_TRUE (secondDeleted);
}

TEST (MainOverlay, ClosingEndsTunerModeAndIsSafeWithNothingOpen)
{
    MainFixture f;
    auto main = f.make();
    // The tuner state is set by hand so that closeOverlay must clear each part even with no
    // overlay open.
    main->tunerOpen = true;
    main->engine.tunerOn = true;
    main->tunerButton.setToggleState (true, juce::dontSendNotification);
    main->overlayPassesKeys = true;

    main->closeOverlay();
    EXPECT_FALSE (main->tunerOpen);
    EXPECT_FALSE (main->engine.tunerOn.load());
    EXPECT_FALSE (main->tunerButton.getToggleState());
    EXPECT_FALSE (main->overlayPassesKeys);
    EXPECT_EQ (main->overlay, nullptr);
}

TEST (MainOverlay, EscapeClosesThroughAPostedCall)
{
    MainFixture f;
    auto main = f.make();
    bool deleted = false;
    main->showOverlay (std::make_unique<ProbePanel> (deleted), { 0, 0, 10, 10 }, false, true);

    // Escape posts the close instead of deleting the overlay inside its own key handler, so the
    // overlay still exists right after the call.
    main->overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_NE (main->overlay, nullptr);    // not inside the key handler
    EXPECT_TRUE (test::pumpUntil ([&] { return deleted; }));
    EXPECT_EQ (main->overlay, nullptr);
}

TEST (MainOverlay, MessagesAreDimmedAndReplaceTheirOwnDialogSafely)
{
    MainFixture f;
    auto main = f.make();
    // A message is shown dimmed and is not closed by a click outside; the dialog sits at 230, 150,
    // 460, 200 with a single OK button.
    main->showMessage ("CAN'T SAVE", "The disk is full.");
    ASSERT_NE (main->overlay, nullptr);
    EXPECT_TRUE (main->overlay->isDimmed());
    EXPECT_FALSE (main->overlay->closesOnClickOutside());
    auto* dialog = dynamic_cast<MessageDialog*> (main->overlay->getPanel());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (230, 150, 460, 200));
    EXPECT_EQ (dialog->getNumButtons(), 1);
    EXPECT_EQ (dialog->getButton (0)->getButtonText(), "OK");

    // A dialog whose own button leads to another message (a failed save) is
    // replaced inside its click and must survive until the click returns.
    juce::Component::SafePointer<juce::Component> firstDialog (dialog);
    // This handler opens a new message while the dialog's own click is still running; the old
    // dialog must stay alive until the click returns and is deleted only after the loop is pumped.
    dialog->onButton = [&] (int)
    {
        main->showMessage ("CAN'T SAVE", "Again.");
        EXPECT_EQ (dialog->getButton (0)->getButtonText(), "OK");    // still alive here
    };
    dialog->getButton (0)->onClick();
    EXPECT_NE (firstDialog.getComponent(), nullptr);
    EXPECT_NE (main->overlay->getPanel(), firstDialog.getComponent());
    EXPECT_TRUE (test::pumpUntil ([&] { return firstDialog.getComponent() == nullptr; }));

    // OK closes it, later.
    auto* second = dynamic_cast<MessageDialog*> (main->overlay->getPanel());
    // Clicking OK posts the close, so the overlay still exists until the loop is pumped.
    second->getButton (0)->onClick();
    EXPECT_NE (main->overlay, nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return main->overlay == nullptr; }));
}

TEST (MainOverlay, PostedCallsAfterDestructionDoNothing)
{
    MainFixture f;
    auto main = f.make();
    bool ran = false, deleted = false;
    // This call is queued before the component is destroyed; once the component is gone it must
    // not run.
    main->postCall ([&] { ran = true; });
    main->showOverlay (std::make_unique<ProbePanel> (deleted), { 0, 0, 10, 10 }, false, true);
    main->overlay->onClose();      // posts a close
    main->closeOverlay();          // posts the deletion of what it retired
    main.reset();
    EXPECT_TRUE (deleted);

    // Posted calls run in order: once this marker ran, so had the others.
    bool markerRan = false;
    // The message queue runs posted calls in order, so once this marker has run, every call posted
    // earlier has had its turn.
    juce::MessageManager::callAsync ([&] { markerRan = true; });
    EXPECT_TRUE (test::pumpUntil ([&] { return markerRan; }));
    EXPECT_FALSE (ran);
}

TEST (MainOverlay, ClosingTakesThePickerAwayAndDeletesItLater)
{
    MainFixture f;
    auto main = f.make();
    // The picker is built and added directly; resized() then stretches it over the whole main
    // component.
    main->pluginPicker = std::make_unique<PluginPicker> (PluginCatalog::getBuiltInDescription(), 1,
                                                         juce::Rectangle<int> (226, 276, 132, 186),
                                                         &main->pickerLists, nullptr);
    main->addAndMakeVisible (*main->pluginPicker);
    main->resized();
    EXPECT_EQ (main->pluginPicker->getBounds(), main->getLocalBounds());
    juce::Component::SafePointer<juce::Component> picker (main->pluginPicker.get());

    // closeOverlay clears the picker pointer and hides the picker at once, but deletes it only
    // when the loop runs.
    main->closeOverlay();
    EXPECT_EQ (main->pluginPicker, nullptr);
    ASSERT_NE (picker.getComponent(), nullptr);
    EXPECT_FALSE (picker->isShowing());
    EXPECT_TRUE (test::pumpUntil ([&] { return picker.getComponent() == nullptr; }));
}
