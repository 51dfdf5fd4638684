/*
 * Checks vn::SettingsDialog on a real juce::AudioDeviceManager that holds JUCE's ALSA and JACK
 * types plus fake types whose devices open at once. Each dialog gets the manager, a KeyBindings
 * table it edits in place, and the page to open on. The audio-page tests cover drivers, devices,
 * rates, buffer sizes, and the log line a refused change leaves. The controls-page tests cover
 * learning keys, the jump box, the global-keys switches and the layout. The last test spawns a
 * dummy jackd server so the JACK type lists a real device.
 */
#include "PanelsTestSupport.h"
#include "TestDisplay.h"

#include "app/Log.h"
#include "panels/SettingsDialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Process environment handed to posix_spawnp, so jackd sees the JACK variables set by the test.
extern char** environ;

namespace vn
{
namespace
{
//==============================================================================
/** A device that opens at once with whatever it is asked for, so the dialog's
    changes can be checked on a real device manager without sound hardware. */
struct TestDevice : juce::AudioIODevice
{
    // The buffer sizes and sample rates passed in are exactly what the device reports as
    // available.
    TestDevice (const juce::String& name, const juce::String& type, juce::Array<int> sizes, juce::Array<double> rates)
        : juce::AudioIODevice (name, type), bufferSizes (sizes), sampleRates (rates) {}

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2", "Out 3" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return bufferSizes; }
    int getDefaultBufferSize() override { return bufferSizes[0]; }

    // A request at refusedRate fails with a message. Otherwise any rate or size of zero or less
    // falls back to the first available value.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        if (rate == refusedRate)
            return "rate not supported";
        activeInputs = ins;
        activeOutputs = outs;
        currentRate = rate > 0 ? rate : sampleRates[0];
        currentSize = size > 0 ? size : bufferSizes[0];
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // audioDeviceAboutToStart is called before the callback is stored; isPlaying is true while a
    // callback is stored.
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();
        callback = nullptr;
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    juce::Array<int> bufferSizes;
    juce::Array<double> sampleRates;
    juce::BigInteger activeInputs, activeOutputs;
    double refusedRate = -1.0;
    double currentRate = 0;
    int currentSize = 0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Fake device type that always lists "Device A" and "Device B". Its devices offer 44100, 48000 and
// 96000 Hz, the buffer sizes given here, and any refused rate set on the type.
struct TestType : juce::AudioIODeviceType
{
    TestType (const juce::String& name, bool separate, juce::Array<int> sizes)
        : juce::AudioIODeviceType (name), separateInputs (separate), bufferSizes (sizes) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Device A", "Device B" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // Looks a device up by its name, so any device with another name gives -1.
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return getDeviceNames (false).indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return separateInputs; }
    // The device is named after its output, or after its input when no output name is given.
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String& in) override
    {
        auto* device = new TestDevice (out.isNotEmpty() ? out : in, getTypeName(), bufferSizes, { 44100.0, 48000.0, 96000.0 });
        device->refusedRate = refusedRate;
        return device;
    }

    bool separateInputs;
    juce::Array<int> bufferSizes;
    double refusedRate = -1.0;   ///< a rate its devices refuse to open at
};

// Buffer sizes used by most fake types.
const juce::Array<int> powersOfTwo { 64, 128, 256, 512, 1024, 2048 };

/** A device manager with JUCE's ALSA and JACK types and, after them, test types. */
struct Devices
{
    Devices()
    {
        manager.getAvailableDeviceTypes();   // creates ALSA and JACK first
        manager.addAudioDeviceType (std::make_unique<TestType> ("Test", true, powersOfTwo));
        manager.addAudioDeviceType (std::make_unique<TestType> ("Test 2", true, powersOfTwo));
        manager.addAudioDeviceType (std::make_unique<TestType> ("Solo", false, powersOfTwo));
        // None of these sizes is a power of two, so this type tests which candidates the dialog
        // offers for such a device.
        manager.addAudioDeviceType (std::make_unique<TestType> ("Odd", true, juce::Array<int> { 48, 96, 192, 384, 480, 960, 1920 }));
        auto picky = std::make_unique<TestType> ("Picky", true, powersOfTwo);
        // Opening at 96000 Hz fails on this type's devices.
        picky->refusedRate = 96000.0;
        manager.addAudioDeviceType (std::move (picky));
    }

    /** Makes a type current with its Device A open at a buffer size. */
    void use (const juce::String& type, int bufferSize)
    {
        // Switching the type opens that type's default device, Device A.
        manager.setCurrentAudioDeviceType (type, true);
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = bufferSize;
        // setAudioDeviceSetup returns an empty string on success, so any error text fails the
        // check here.
        EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    }

    // Null when no device is open, or when the open device belongs to ALSA or JACK.
    TestDevice* device() { return dynamic_cast<TestDevice*> (manager.getCurrentAudioDevice()); }

    juce::AudioDeviceManager manager;
};

juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

std::vector<int> idsOf (const juce::ComboBox& box)
{
    std::vector<int> ids;
    for (int i = 0; i < box.getNumItems(); ++i)
        ids.push_back (box.getItemId (i));
    return ids;
}

// Builds a KeyStroke from a code, modifier flags, a UTF-8 name and the auto-repeat flag.
KeyStroke stroke (int code, int modifiers, const char* name, bool repeat = false)
{
    return { code, modifiers, juce::String::fromUTF8 (name), repeat };
}
}

class SettingsDialogTest : public test::WithLook {};

//==============================================================================
TEST_F (SettingsDialogTest, BufferSizesOfferTheCandidatesTheDeviceHas)
{
    // Fixture for how the dialog builds its buffer-size choices from the open device.
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();

    d.use ("Odd", 480);
    SettingsDialog odd (&d.manager, &keys, false, 0);
    // The Odd device, open at 480, is offered only its current size.
    EXPECT_EQ (odd.getBufferSizes(), std::vector<int> { 480 });
    ASSERT_NE (odd.getBufferSelector(), nullptr);
    EXPECT_EQ (odd.getBufferSelector()->getSelected(), 0);

    d.use ("Test", 2048);
    SettingsDialog pow2 (&d.manager, &keys, false, 0);
    // A device with power-of-two sizes is offered all six, and the open size 2048 is selected as
    // index 5.
    EXPECT_EQ (pow2.getBufferSizes(), (std::vector<int> { 64, 128, 256, 512, 1024, 2048 }));
    EXPECT_EQ (pow2.getBufferSelector()->getSelected(), 5);
    EXPECT_EQ (pow2.getBufferSelector()->getButton (2)->getButtonText(), "256");
}

TEST_F (SettingsDialogTest, ClickingABufferSizeAppliesItAndRebuildsTheSelector)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    d.use ("Test", 512);
    SettingsDialog dialog (&d.manager, &keys, false, 0);
    dialog.setSize (580, 500);

    // The click arrives through the selector it replaces.
    auto* old = dialog.getBufferSelector();
    // Pressing 128 applies it to the open device at once, and the dialog then replaces the
    // selector with a new one.
    test::pressButton (*old->getButton (1));
    EXPECT_EQ (d.device()->getCurrentBufferSizeSamples(), 128);
    EXPECT_NE (dialog.getBufferSelector(), old);
    EXPECT_EQ (dialog.getBufferSelector()->getSelected(), 1);
    EXPECT_TRUE (dialog.getBufferSelector()->isVisible());
    // The new selector is laid out right away, 172 from the left and 22 short of the right edge.
    EXPECT_EQ (dialog.getBufferSelector()->getBounds(), juce::Rectangle<int> (172, 250, 580 - 194, 28));

    // The replacement selector handles clicks in the same way.
    test::pressButton (*dialog.getBufferSelector()->getButton (4));
    EXPECT_EQ (d.device()->getCurrentBufferSizeSamples(), 1024);
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (dialog), "png", "settings-audio").existsAsFile());
}

TEST_F (SettingsDialogTest, DriverListShowsAlsaJackAndTheCurrentType)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    d.use ("Test", 512);
    SettingsDialog dialog (&d.manager, &keys, false, 0);
    // Only ALSA, JACK and the current type are listed; the other fake types stay hidden.
    EXPECT_EQ (itemsOf (dialog.driverBox), (juce::StringArray { "ALSA", "JACK", "Test" }));
    EXPECT_EQ (dialog.driverBox.getText(), "Test");
    EXPECT_EQ (itemsOf (dialog.outputBox), (juce::StringArray { "Device A", "Device B" }));
    EXPECT_EQ (dialog.outputBox.getText(), "Device A");

    dialog.chooseDriverType ("ALSA");
    EXPECT_EQ (d.manager.getCurrentAudioDeviceType(), "ALSA");
    // Once the current type is ALSA, the Test entry disappears from the list.
    EXPECT_EQ (itemsOf (dialog.driverBox), (juce::StringArray { "ALSA", "JACK" }));
    EXPECT_EQ (dialog.driverBox.getText(), "ALSA");
}

// After a type change, only input channel 0 and output channels 0 and 1 are active, whatever was
// active before.
TEST_F (SettingsDialogTest, ATypeChangeRunsTheFirstInputAndTheFirstTwoOutputs)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    d.use ("Test", 512);
    auto setup = d.manager.getAudioDeviceSetup();
    setup.inputChannels = 2;       // the second input only
    setup.outputChannels = 7;      // all three outputs
    // Without this, the explicit channel masks above would be ignored.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    d.manager.setAudioDeviceSetup (setup, true);
    // 7 is the mask of all three outputs.
    ASSERT_EQ (d.device()->getActiveOutputChannels(), juce::BigInteger (7));

    SettingsDialog dialog (&d.manager, &keys, false, 0);
    dialog.chooseDriverType ("Test 2");
    ASSERT_NE (d.device(), nullptr);
    EXPECT_EQ (d.device()->getTypeName(), "Test 2");
    // Mask 1 is the first input and mask 3 the first two outputs.
    EXPECT_EQ (d.device()->getActiveInputChannels(), juce::BigInteger (1));
    EXPECT_EQ (d.device()->getActiveOutputChannels(), juce::BigInteger (3));
}

TEST_F (SettingsDialogTest, DevicesAndRates)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();

    // A type without separate inputs and outputs opens one device for both.
    d.use ("Solo", 512);
    {
        SettingsDialog dialog (&d.manager, &keys, false, 0);
        // Solo reports no separate inputs, so choosing an output device also sets the input
        // device, and both boxes follow.
        dialog.chooseDevice (true, "Device B");
        const auto setup = d.manager.getAudioDeviceSetup();
        EXPECT_EQ (setup.inputDeviceName, "Device B");
        EXPECT_EQ (setup.outputDeviceName, "Device B");
        EXPECT_EQ (dialog.inputBox.getText(), "Device B");
        EXPECT_EQ (dialog.outputBox.getText(), "Device B");
    }

    d.use ("Test", 512);
    SettingsDialog dialog (&d.manager, &keys, false, 0);
    dialog.chooseDevice (false, "Device B");
    auto setup = d.manager.getAudioDeviceSetup();
    EXPECT_EQ (setup.outputDeviceName, "Device B");
    // With separate inputs, an output change leaves the input device as it was.
    EXPECT_EQ (setup.inputDeviceName, "Device A") << "separate inputs stay";

    EXPECT_EQ (itemsOf (dialog.rateBox), (juce::StringArray { "44100 Hz", "48000 Hz", "96000 Hz" }));
    // Picking a rate applies it to the device synchronously.
    dialog.rateBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (d.device()->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (dialog.rateBox.getText(), "44100 Hz");
}

// A refused rate change leaves the manager with no device. It writes exactly one log line, with
// the log's time prefix followed by two spaces before the message.
TEST_F (SettingsDialogTest, ARefusedChangeWritesOneLogLineAndShowsWhatResulted)
{
    test::TempFolder logs;
    // The dialog lives in an inner scope, so the log is ended and complete before it is read.
    startLog (logs.folder);
    {
        Devices d;
        KeyBindings keys = makeDefaultKeyBindings();
        d.use ("Picky", 512);
        SettingsDialog dialog (&d.manager, &keys, false, 0);
        dialog.rateBox.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_EQ (d.manager.getCurrentAudioDevice(), nullptr);
        // Without a device, the rate box and the buffer choices are empty.
        EXPECT_EQ (dialog.rateBox.getNumItems(), 0) << "no device, no rates";
        EXPECT_TRUE (dialog.getBufferSizes().empty());
    }
    endLog();
    const auto log = (logs / "Vantrelo.log").loadFileAsString();
    // The bare message never fills a whole line, because the time always comes first.
    EXPECT_EQ (juce::StringArray::fromLines (log).indexOf ("Settings: sample rate 96000 refused: rate not supported"), -1)
        << "lines carry the time first";
    int count = 0;
    for (auto& line : juce::StringArray::fromLines (log))
        count += line.endsWith ("  Settings: sample rate 96000 refused: rate not supported") ? 1 : 0;
    EXPECT_EQ (count, 1) << log;
}

// fillComboBox gives each entry the id of its position plus one, counting empty entries, and skips
// the empty ones. So "a", "", "c", "", "e" gets ids 1, 3 and 5. It selects the entry that matches
// exactly and never calls onChange.
TEST_F (SettingsDialogTest, FillComboBoxKeepsIdsAtTheirPositions)
{
    juce::ComboBox box;
    box.addItem ("old", 9);
    int changes = 0;
    box.onChange = [&] { ++changes; };

    SettingsDialog::fillComboBox (box, { "a", "", "c", "", "e" }, "c");
    EXPECT_EQ (itemsOf (box), (juce::StringArray { "a", "c", "e" }));
    EXPECT_EQ (idsOf (box), (std::vector<int> { 1, 3, 5 }));
    EXPECT_EQ (box.getSelectedId(), 3);

    SettingsDialog::fillComboBox (box, { "x", "y" }, "C");
    EXPECT_EQ (box.getSelectedId(), 0) << "compared byte for byte";
    SettingsDialog::fillComboBox (box, { "", "" }, "");
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getSelectedId(), 0);
    // The message loop runs so that an onChange posted to it would also be counted.
    test::runMessageLoop (20);
    EXPECT_EQ (changes, 0);
}

TEST_F (SettingsDialogTest, TabsAndTheLatencyLine)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    d.use ("Test", 512);
    // The last argument opens the dialog on page 1, the controls.
    SettingsDialog dialog (&d.manager, &keys, false, 1);
    dialog.setSize (580, 500);
    EXPECT_EQ (dialog.getPage(), 1);
    EXPECT_TRUE (dialog.keyViewport.isVisible());
    EXPECT_FALSE (dialog.driverBox.isVisible());

    dialog.toggleLearning (2);
    // A click at x 180 lands on the shown tab, which leaves learning running.
    dialog.mouseDown (test::mouseAt (dialog, { 180.0f, 60.0f }));
    EXPECT_EQ (dialog.getLearningRow(), 2) << "the shown tab changes nothing";
    // A click at x 60 switches to the audio page, which ends any learning.
    dialog.mouseDown (test::mouseAt (dialog, { 60.0f, 60.0f }));
    EXPECT_EQ (dialog.getPage(), 0);
    EXPECT_EQ (dialog.getLearningRow(), -1);
    EXPECT_TRUE (dialog.driverBox.isVisible());
    EXPECT_FALSE (dialog.keyViewport.isVisible());
    // The Test type has no control panel, so its button stays hidden.
    EXPECT_FALSE (dialog.driverPanelButton.isVisible()) << "no control panel here";

    EXPECT_EQ (dialog.latencyLabel.getText(), "");
    test::runMessageLoop (600);
    // The latency label stays empty while getLatencyText is unset.
    EXPECT_EQ (dialog.latencyLabel.getText(), "") << "empty until the owner supplies it";
    dialog.getLatencyText = [] { return juce::String ("Latency: 10.7 ms"); };
    test::runMessageLoop (600);
    // Once getLatencyText is set, the label takes its text after the message loop has run.
    EXPECT_EQ (dialog.latencyLabel.getText(), "Latency: 10.7 ms");

    int done = 0;
    dialog.onDone = [&] { ++done; };
    test::pressButton (dialog.doneButton);
    EXPECT_EQ (done, 1);
}

//==============================================================================
TEST_F (SettingsDialogTest, LearnKeyTable)
{
    // Rows: 0 play/pause, 4 loop, 5 count-in, 6 click. learn: the row to put into
    // learning first (-1 none). The key codes of all ten actions afterwards.
    struct Case
    {
        const char* name;
        int learn;
        KeyStroke stroke;
        bool consumed;
        int learningAfter;
        std::array<int, numKeyActions> codes;
        // How many times onKeysChanged fired.
        int keysChanged;
    };
    // Default key codes, in action order.
    const std::array<int, numKeyActions> defaults { 32, 37, 39, 13, 76, 80, 84, 34, 33, 67 };
    // Auto-repeat is swallowed while learning continues. Escape alone ends learning without a
    // change, but with a modifier it is learned. A key another action holds is taken from it,
    // which leaves that action at -1. Relearning a row's own key still reports a change. Display
    // row 6 is action 9.
    const Case cases[] = {
        { "nothing learning", -1, stroke (32, 0, "Space"), false, -1, defaults, 0 },
        { "auto-repeat is swallowed", 4, stroke (65, 0, "A", true), true, 4, defaults, 0 },
        { "Escape alone ends learning", 4, stroke (27, 0, "Esc"), true, -1, defaults, 0 },
        { "Escape with Shift is learned", 4, stroke (27, KeyStroke::shift, "Shift+Esc"), true, -1,
          { 32, 37, 39, 13, 27, 80, 84, 34, 33, 67 }, 1 },
        { "Space for the loop takes it from play/pause", 4, stroke (32, 0, "Space"), true, -1,
          { -1, 37, 39, 13, 32, 80, 84, 34, 33, 67 }, 1 },
        { "the key the row already has", 4, stroke (76, 0, "L"), true, -1, defaults, 1 },
        { "Ctrl+L leaves L alone", 0, stroke (76, KeyStroke::ctrl, "Ctrl+L"), true, -1,
          { 76, 37, 39, 13, 76, 80, 84, 34, 33, 67 }, 1 },
        { "the click row edits the click action", 6, stroke (75, 0, "K"), true, -1,
          { 32, 37, 39, 13, 76, 80, 84, 34, 33, 75 }, 1 },
    };

    Devices d;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyBindings keys = makeDefaultKeyBindings();
        SettingsDialog dialog (&d.manager, &keys, false, 1);
        int changed = 0;
        dialog.onKeysChanged = [&] { ++changed; };
        if (c.learn >= 0)
            dialog.toggleLearning (c.learn);

        EXPECT_EQ (dialog.learnKey (c.stroke), c.consumed);
        EXPECT_EQ (dialog.getLearningRow(), c.learningAfter);
        EXPECT_EQ (changed, c.keysChanged);
        for (int i = 0; i < numKeyActions; ++i)
        {
            EXPECT_EQ (keys.bindings[(size_t) i].keyCode, c.codes[(size_t) i]) << getKeyActionName (i);
            // The repeat flag of a learned stroke is never stored.
            EXPECT_FALSE (keys.bindings[(size_t) i].repeat);
        }

        // The rows show the table.
        for (auto* row : dialog.keyRows)
        {
            // While learning, a row shows the prompt and CANCEL; otherwise it shows the binding's
            // name, or "-" when unbound.
            const auto& b = keys.bindings[(size_t) row->action];
            const bool learning = dialog.keyRows.indexOf (row) == dialog.getLearningRow();
            EXPECT_EQ (row->keyLabel.getText(), learning ? juce::String::fromUTF8 ("Press a key\xe2\x80\xa6")
                                                         : b.isBound() ? b.name : juce::String ("-"));
            EXPECT_EQ (row->learnButton.getButtonText(), learning ? "CANCEL" : "LEARN");
        }
    }
}

TEST_F (SettingsDialogTest, LearnButtonsMoveOrEndLearning)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    SettingsDialog dialog (&d.manager, &keys, false, 1);
    dialog.setSize (580, 500);

    // Pressing LEARN on row 3 starts learning there and toggles the button on.
    test::pressButton (dialog.keyRows[3]->learnButton);
    EXPECT_EQ (dialog.getLearningRow(), 3);
    EXPECT_TRUE (dialog.keyRows[3]->learnButton.getToggleState());
    EXPECT_TRUE (test::writeTestPng (test::renderComponent (dialog), "png", "settings-controls-learning").existsAsFile());

    test::pressButton (dialog.keyRows[7]->learnButton);
    EXPECT_EQ (dialog.getLearningRow(), 7) << "LEARN on another row moves learning";
    EXPECT_FALSE (dialog.keyRows[3]->learnButton.getToggleState());
    // When learning moves, the old row gets back its key name and button state.
    EXPECT_EQ (dialog.keyRows[3]->keyLabel.getText(), "Enter");

    test::pressButton (dialog.keyRows[7]->learnButton);
    EXPECT_EQ (dialog.getLearningRow(), -1) << "CANCEL ends it";
    // With learning ended, learnKey consumes nothing.
    EXPECT_FALSE (dialog.learnKey (stroke (65, 0, "A")));
}

TEST_F (SettingsDialogTest, JumpBox)
{
    Devices d;
    struct Case { double jump; int shownId; };
    // A jump length not offered in the box shows as a nearby offered choice: 4.0 and 3.5 show id
    // 5, and 2.5 shows id 2. Offered lengths show their own id, which equals the seconds.
    for (auto c : { Case { 4.0, 5 }, Case { 2.5, 2 }, Case { 3.5, 5 }, Case { 15.0, 15 }, Case { 1.0, 1 } })
    {
        KeyBindings keys = makeDefaultKeyBindings();
        keys.jumpSeconds = c.jump;
        SettingsDialog dialog (&d.manager, &keys, false, 1);
        EXPECT_EQ (dialog.jumpBox.getSelectedId(), c.shownId) << c.jump;
        EXPECT_EQ (keys.jumpSeconds, c.jump) << "the table keeps its value until a choice";
    }

    KeyBindings keys = makeDefaultKeyBindings();
    keys.jumpSeconds = 4.0;
    SettingsDialog dialog (&d.manager, &keys, false, 1);
    EXPECT_EQ (dialog.jumpBox.getText(), "5 s");
    int changed = 0;
    dialog.onKeysChanged = [&] { ++changed; };
    // Choosing an item writes its id as seconds and fires onKeysChanged once.
    dialog.jumpBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (keys.jumpSeconds, 10.0);
    EXPECT_EQ (changed, 1);

    std::vector<bool> global;
    dialog.onGlobalKeysChanged = [&] (bool on) { global.push_back (on); };
    // The global-keys toggle reports its new state, and afterwards the instrument toggle is
    // disabled.
    test::pressButton (dialog.globalKeysToggle);
    EXPECT_EQ (global, std::vector<bool> { true });
    EXPECT_FALSE (dialog.instrumentToggle.isEnabled());
}

TEST_F (SettingsDialogTest, RowsComeInDisplayOrderAndEightShowAbovePlaceForTheSwitches)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    SettingsDialog dialog (&d.manager, &keys, false, 1);
    dialog.setSize (580, 500);

    ASSERT_EQ (dialog.keyRows.size(), 10);
    // Display order of the actions: action 9 is shown as row 6.
    const int actions[] = { 0, 1, 2, 3, 4, 5, 9, 6, 7, 8 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (dialog.keyRows[i]->action, actions[i]);
    EXPECT_EQ (dialog.keyRows[6]->actionLabel.getText(), "Click on / off");

    // The viewport shows 8 rows of 31 (248 px). It is 12 px wider than the list, so its scroll bar
    // sits in the right margin.
    EXPECT_EQ (dialog.keyViewport.getBounds(), juce::Rectangle<int> (22, 86, 580 - 44 + 12, 8 * 31));
    // All ten rows stack 31 apart, so the list is 310 high and row 9 starts at 9 * 31 = 279.
    EXPECT_EQ (dialog.keyList.getBounds().getHeight(), 310);
    EXPECT_EQ (dialog.keyList.getWidth(), 580 - 44);
    EXPECT_GT (dialog.keyList.getHeight(), dialog.keyViewport.getHeight()) << "the list scrolls";
    EXPECT_EQ (dialog.keyRows[9]->getBounds(), juce::Rectangle<int> (0, 279, 536, 31));
    EXPECT_EQ (dialog.keyRows[0]->learnButton.getBounds(), juce::Rectangle<int> (466, 4, 70, 23));
    EXPECT_EQ (dialog.keyRows[0]->keyLabel.getBounds(), juce::Rectangle<int> (348, 4, 110, 23));
    // The jump box sits 4 px below the viewport, and the global-keys toggle starts one row plus 8
    // px below the viewport.
    EXPECT_EQ (dialog.jumpBox.getBounds(), juce::Rectangle<int> (370, 86 + 248 + 4, 110, 23));
    EXPECT_EQ (dialog.globalKeysToggle.getY(), 86 + 248 + 31 + 8);
}

TEST_F (SettingsDialogTest, TheControlsPageStaysInsideItsMarginsAndClearOfDone)
{
    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    SettingsDialog dialog (&d.manager, &keys, false, 1);

    for (auto size : { juce::Point<int> (580, 500), juce::Point<int> (580, 560), juce::Point<int> (640, 500) })
    {
        SCOPED_TRACE (size.toString());
        dialog.setSize (size.x, size.y);
        // The bottom margin is the space below DONE, and the controls must stay above it.
        const int margin = dialog.getHeight() - dialog.doneButton.getBottom();
        const auto done = dialog.doneButton.getBounds();
        for (auto* c : { (juce::Component*) &dialog.keyViewport, (juce::Component*) &dialog.jumpBox,
                         (juce::Component*) &dialog.globalKeysToggle, (juce::Component*) &dialog.globalKeysHint,
                         (juce::Component*) &dialog.instrumentToggle, (juce::Component*) &dialog.instrumentHint })
        {
            const auto b = c->getBounds();
            EXPECT_FALSE (b.isEmpty()) << b.toString();
            EXPECT_GE (b.getX(), 22) << b.toString();
            // The list's scroll bar sits in the right margin on purpose.
            if (c != &dialog.keyViewport)
                EXPECT_LE (b.getRight(), size.x - 22) << b.toString();
            EXPECT_LE (b.getBottom(), size.y - margin) << b.toString() << " in the bottom margin";
            EXPECT_FALSE (b.intersects (done)) << b.toString() << " meets DONE at " << done.toString();
        }
        EXPECT_GE (dialog.instrumentHint.getHeight(), 20);
    }
}

//==============================================================================
namespace
{
/** A JACK server with the dummy driver under a name of its own; stopped with
    SIGTERM so that it removes its shared memory and its registry entry. */
struct DummyJack
{
    /** JACK's registry holds only a few servers: while other tests' servers
        run, a new one may exit at once. One that ends before it answers is
        started again, until one answers or waitMs have passed. */
    explicit DummyJack (const juce::String& serverName, int waitMs = 60000)
    {
        // The loop stops when a start answers, when jackd cannot be spawned (pid -1), or when the
        // deadline has passed. Between attempts, stale servers are cleared and 250 ms go by.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;
        for (int attempt = 1;; ++attempt)
        {
            if (startOnce (serverName) || pid == -1 || juce::Time::getMillisecondCounter() >= deadline)
                return;
            vn::test::clearStaleJackServers();
            juce::Thread::sleep (250);
        }
    }

    /** False when jackd ended before it answered. */
    bool startOnce (const juce::String& serverName)
    {
        // jackd without realtime scheduling, under its own server name, on the dummy driver at
        // 48000 Hz with a period of 256.
        std::vector<std::string> args { "jackd", "--no-realtime", "-n", serverName.toStdString(),
                                        "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Standard output goes to /dev/null, and standard error is duplicated from it, so the
        // server's messages stay out of the test output.
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        // posix_spawnp searches PATH for jackd and stores the child's pid.
        const bool spawned = posix_spawnp (&pid, "jackd", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
        {
            pid = -1;   // no jackd to start
            return true;
        }

        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        // Polls every 100 ms. If the child has exited, pid becomes 0 and false asks the
        // constructor to try again. The server is ready once the JACK type lists a "system"
        // device. After the time runs out it returns true without ready, which the test's
        // assertion then reports.
        for (int i = 0; i < 600 && ! ready; ++i)   // up to 60 s on a busy machine
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = 0;
                return false;
            }
            jack->scanForDevices();
            ready = jack->getDeviceNames (false).contains ("system");
            if (! ready)
            {
                vn::test::clearABrokenJackStore();
                juce::Thread::sleep (100);
            }
        }
        return true;
    }

    ~DummyJack()
    {
        // pid 0 means no child is left to stop, and -1 means none was ever spawned.
        if (pid <= 0)
            return;
        // Given a hung test's time: a killed jackd keeps its place in
        // JACK's registry, which has room for only a few servers.
        ::kill (pid, SIGTERM);
        // Waits up to 1200 * 50 ms = 60 s for the server to exit after SIGTERM, then kills it and
        // reaps it.
        for (int i = 0; i < 1200; ++i)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            juce::Thread::sleep (50);
        }
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }

    // Positive while a spawned jackd may be running, 0 once it has exited, and -1 when spawning
    // failed.
    pid_t pid = 0;
    bool ready = false;
};
}

TEST_F (SettingsDialogTest, JackTypeListsTheDummyServer)
{
    // The process id in the server name keeps concurrent test runs from sharing a server.
    const auto serverName = "vn-panels-test-" + juce::String ((int) ::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    DummyJack server (serverName);
    VN_NEEDS_PART (server.pid > 0) << "jackd -d dummy could not start here";
    ASSERT_TRUE (server.ready);

    Devices d;
    KeyBindings keys = makeDefaultKeyBindings();
    d.use ("Test", 512);
    SettingsDialog dialog (&d.manager, &keys, false, 0);
    // Choosing JACK connects to the dummy server named above and lists its "system" device, and
    // the Test type leaves the driver list.
    dialog.chooseDriverType ("JACK");
    EXPECT_EQ (d.manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (itemsOf (dialog.outputBox).contains ("system"));
    EXPECT_EQ (itemsOf (dialog.driverBox), (juce::StringArray { "ALSA", "JACK" }));
    d.manager.closeAudioDevice();
}
}
