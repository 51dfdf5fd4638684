/*
 * Tests the main window's audio input and output menus, their buttons, the latency text, the
 * device log line and the play controls, using device types registered in the engine's own device
 * manager. useFakeDevice adds FakeType, makes it current and opens input 0 and outputs 0 and 1 at
 * 48000 Hz and 256 samples. items and describe turn a built menu into one string, so each test
 * compares a single value. The tests then call the menu result handlers, handleDeviceChange and
 * the play controls, and check the button texts, the ticks, the session flag, the messages and the
 * log.
 */
#include "ControllerTestSupport.h"
#include "SongTestSupport.h"
#include "panels/SettingsDialog.h"

#include <gtest/gtest.h>

/*  The input and output menus against a device type of the tests, added to
    the engine's real device manager: its device has the channel names a test
    gives, 256 samples at 48000 Hz, and reports no latency of its own. */
namespace
{
using namespace vn;
using namespace vn::test;

// A device whose formats are fixed. It remembers which channels it was opened with, limited to the
// channels it has names for.
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (juce::StringArray ins, juce::StringArray outs)
        : juce::AudioIODevice ("Fake", "Test"), inputs (std::move (ins)), outputs (std::move (outs)) {}

    juce::StringArray getOutputChannelNames() override { return outputs; }
    juce::StringArray getInputChannelNames() override { return inputs; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // Any bit at or above the number of names is cleared, up to bit 64. With two input names, a
    // request for input index 5 leaves activeIn zero; the no-input test relies on this. Returning
    // an empty string reports success.
    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double, int) override
    {
        activeIn = in;
        activeIn.setRange (inputs.size(), 64, false);
        activeOut = out;
        activeOut.setRange (outputs.size(), 64, false);
        isOpenNow = true;
        return {};
    }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    // Nothing is started and isPlaying stays false, so no audio callback ever runs in these tests.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOut; }
    juce::BigInteger getActiveInputChannels() const override { return activeIn; }
    // Zero device latency leaves only the buffer in the latency text: 256 / 48000 s is 5.3 ms each
    // way, and 10.7 ms in total.
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    juce::StringArray inputs, outputs;
    juce::BigInteger activeIn, activeOut;
    bool isOpenNow = false;
};

// The "Test" type lists deviceNames and builds a FakeDevice with the stored channel names for any
// name it is asked for.
struct FakeType : juce::AudioIODeviceType
{
    FakeType (juce::StringArray ins, juce::StringArray outs)
        : juce::AudioIODeviceType ("Test"), inputs (std::move (ins)), outputs (std::move (outs)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return deviceNames; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new FakeDevice (inputs, outputs);
    }

    /** The list changed by itself, as JACK's once its probe has answered. */
    void listChanged() { callDeviceChangeListeners(); }

    juce::StringArray inputs, outputs;
    // Kept public and changeable, so a test can add a name and then call listChanged.
    juce::StringArray deviceNames { "Fake" };
};

/** A device type of the tests with no device to open: an engine set up
    from it runs as one whose JACK did not answer and whose sound card
    another program holds. */
struct NoDeviceType : juce::AudioIODeviceType
{
    // With no names, a default index of -1 and a null createDevice, the manager has nothing it can
    // open.
    NoDeviceType() : juce::AudioIODeviceType ("Absent") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {}; }
    int getDefaultDeviceIndex (bool) const override { return -1; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
};

// In gtest, an ASSERT_ failure inside this void helper returns only from the helper. The calling
// test goes on with whatever device state was reached.
void useFakeDevice (MainComponent& main, juce::StringArray ins, juce::StringArray outs)
{
    auto& dm = main.engine.deviceManager;
    dm.addAudioDeviceType (std::make_unique<FakeType> (ins, outs));
    // Selecting the type before applying the setup makes the manager build the device from
    // FakeType.
    dm.setCurrentAudioDeviceType ("Test", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = setup.inputDeviceName = "Fake";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    // Input 0 and outputs 0 and 1 are set explicitly, with the defaults turned off, so the manager
    // opens exactly these bits. That is why input 1 and pair 1+2 are the ticked entries.
    setup.inputChannels.setBit (0);
    setup.useDefaultInputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = false;
    // An empty error string means the device opened.
    ASSERT_EQ (dm.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (dm.getCurrentAudioDevice(), nullptr);
}

// A menu entry that is not a separator, reduced to what the expected strings compare.
struct Item
{
    juce::String text;
    int id;
    bool ticked, header;
};

// The iterator walks only the top level of the menu and drops separators, so the expected strings
// never contain them.
std::vector<Item> items (const juce::PopupMenu& menu)
{
    std::vector<Item> result;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        if (! i.isSeparator)
            result.push_back ({ i.text, i.itemID, i.isTicked, i.isSectionHeader });
    }
    return result;
}

// A header becomes "#text" and any other item becomes "id=text". A tick adds "*", so the ticked
// mono item with id 1 reads "1=Input 1*". Items are joined with "|".
juce::String describe (const std::vector<Item>& list)
{
    juce::StringArray parts;
    for (auto& i : list)
        parts.add ((i.header ? "#" : juce::String (i.id) + "=") + i.text + (i.ticked ? "*" : ""));
    return parts.joinIntoString ("|");
}

// The separator the menus put between a channel's number and the device's name for it.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
// Every menu ends with the settings entry, id 2000.
const juce::String settingsItem = "2000=Audio settings" + juce::String::fromUTF8 ("\xe2\x80\xa6");

TEST (MainAudioMenus, InputMenusForDevicesOfManyShapes)
{
    struct Case
    {
        juce::StringArray names;
        juce::String expected;
    };
    const Case cases[] = {
        { { "1" }, "#MONO|1=Input 1*|" + settingsItem },
        { { "input 1", "Mic/Line 1", "" },
          "#MONO|1=Input 1*|2=Input 2" + dot + "Mic/Line 1|3=Input 3|#STEREO|1000=Input 1+2|" + settingsItem },
    };

    for (auto& c : cases)
    {
        // A new fixture for each case, so the device from one case does not carry into the next.
        MainFixture f;
        auto main = f.make();
        useFakeDevice (*main, c.names, { "L", "R" });
        EXPECT_EQ (describe (items (main->buildInputMenu())), c.expected);
    }
}

// Stereo ids are 1000 plus the zero-based first channel, so 1000 is Out 1+2 and 1002 is Out 3+4.
// The fifth output has no partner, so it is offered only in mono. The pair "Speakers L"/"Speakers
// R" is labelled "Speakers"; "3"/"Line" gets no label.
TEST (MainAudioMenus, OutputMenusNameChannelsAndPairs)
{
    MainFixture f;
    auto main = f.make();
    useFakeDevice (*main, { "In" }, { "Speakers L", "Speakers R", "3", "Line", "Line 5" });

    EXPECT_EQ (describe (items (main->buildOutputMenu())),
               "#STEREO|1000=Out 1+2" + dot + "Speakers*|1002=Out 3+4|#MONO (both sides mixed)|1=Out 1"
                   + dot + "Speakers L|2=Out 2" + dot + "Speakers R|3=Out 3|4=Out 4" + dot + "Line|5=Out 5"
                   + dot + "Line 5|" + settingsItem);
}

// Mono ids are one-based channel numbers. Stereo ids are 1000 plus the first channel, so 1002
// selects inputs 3+4 (first == 2).
TEST (MainAudioMenus, ChoicesSetTheChannelsAndEveryAnswerMarksTheSession)
{
    MainFixture f;
    auto main = f.make();
    useFakeDevice (*main, { "A", "B", "C", "D" }, { "L", "R", "X", "Y" });
    main->updateInputButton();
    EXPECT_EQ (main->inputButton.getButtonText(), "Input 1 (mono)");

    main->handleInputMenuResult (1002);
    EXPECT_TRUE (main->engine.getInputChannels().stereo);
    EXPECT_EQ (main->engine.getInputChannels().first, 2);
    EXPECT_EQ (main->inputButton.getButtonText(), "Input 3+4 (stereo)");
    EXPECT_TRUE (describe (items (main->buildInputMenu())).contains ("1002=Input 3+4*"));

    main->handleOutputMenuResult (2);
    EXPECT_EQ (main->outputButton.getButtonText(), "Out 2");
    main->handleOutputMenuResult (1000);
    EXPECT_EQ (main->outputButton.getButtonText(), "Out 1+2");

    // A result of 0, as from a dismissed menu, leaves the channels unchanged but still marks the
    // session dirty.
    main->sessionDirty = false;
    main->handleInputMenuResult (0);
    EXPECT_TRUE (main->sessionDirty);
    EXPECT_EQ (main->inputButton.getButtonText(), "Input 3+4 (stereo)");
    main->sessionDirty = false;
    main->handleOutputMenuResult (0);
    EXPECT_TRUE (main->sessionDirty);

    EXPECT_EQ (main->getLatencyText(),
               "Latency: 5.3 ms in + 5.3 ms out = 10.7 ms. Smaller buffer = less delay, more CPU.");
}

/*  A device that opened without the chosen input (a project's input 6 on a
    device of two, or a server that connected none): the button says there
    is no input, so the player knows before a take that it would be silent,
    and the menu ticks no channel. */
TEST (MainAudioMenus, ADeviceWithoutTheChosenInputSaysNoInput)
{
    // Input index 5 (the project's input 6) on a device with two inputs opens with no active
    // input, as FakeDevice::open clears the bit.
    MainFixture f;
    auto main = f.make();
    useFakeDevice (*main, { "capture_FL", "capture_FR" }, { "L", "R" });
    main->engine.setInputChannels ({ 5, false });
    ASSERT_TRUE (main->engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().isZero());

    main->updateInputButton();
    EXPECT_EQ (main->inputButton.getButtonText(), "No input");
    EXPECT_FALSE (describe (items (main->buildInputMenu())).contains ("*"));

    // Choosing a channel the device has makes the button name it again.
    main->handleInputMenuResult (2);
    EXPECT_EQ (main->inputButton.getButtonText(), "Input 2 (mono)");
}

// The engine was never started on a device. Each menu holds only the -1 placeholder and the
// settings entry, and the buttons keep their default texts. This differs from the "No input"/"No
// output" shown after a failed start below.
TEST (MainAudioMenus, WithoutADevice)
{
    MainFixture f;
    auto main = f.make();
    EXPECT_EQ (describe (items (main->buildInputMenu())), "-1=No audio device|" + settingsItem);
    EXPECT_EQ (describe (items (main->buildOutputMenu())), "-1=No audio device|" + settingsItem);
    EXPECT_EQ (main->getLatencyText(), "No audio device");
    EXPECT_EQ (main->inputButton.getButtonText(), "Input 1 (mono)");
    EXPECT_EQ (main->outputButton.getButtonText(), "Out 1+2");
}

TEST (MainAudioMenus, PlayWithNoDeviceOpenSaysSoAndTheButtonsNameNoChannels)
{
    MainFixture f;
    auto main = f.make();
    auto& m = *main;
    loadSongAndGrid (m, 30.0, 120.0);
    // A set list with one entry, so the set page's play button has a song to start.
    SetEntry entry;
    entry.state.file = m.engine.transport.getSong()->path;
    entry.length = 30.0;
    m.setList.songs.push_back (entry);
    m.setCurrent = 0;

    // The engine runs from the device manager, which has nothing to open.
    auto& dm = m.engine.deviceManager;
    dm.addAudioDeviceType (std::make_unique<NoDeviceType>());
    // Starting on NoDeviceType returns an error text and leaves no current device.
    EXPECT_NE (m.engine.initialiseDevice (nullptr), juce::String());
    ASSERT_EQ (dm.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (m.inputButton.getButtonText(), "No input");
    EXPECT_EQ (m.outputButton.getButtonText(), "No output");
    // Without a device no input choice goes into a project or the session
    // (it would stand in for the one the player made, as input 1 mono).
    EXPECT_FALSE (m.captureProject (false).hasInputChannels);

    struct Press { const char* name; bool setPage; std::function<void()> press; };
    const Press presses[] = {
        { "the play button",            false, [&] { m.playButton.onClick(); } },
        { "the play key",               false, [&] { m.performAction ((int) KeyAction::playPause); } },
        { "the set page's play button", true,  [&] { m.setView.playButton.onClick(); } },
        { "the play key on the set page", true, [&] { m.performAction ((int) KeyAction::playPause); } },
    };
    for (auto& p : presses)
    {
        SCOPED_TRACE (p.name);
        // Each press starts with no message showing and on the page it belongs to, so the message
        // checked afterwards is the one this press caused.
        m.closeOverlay();
        m.showSetTab (p.setPage);
        p.press();
        // One timer tick lets any play step that runs on the timer happen before the checks.
        m.timerCallback();

        EXPECT_FALSE (m.engine.transport.playRequested.load());
        EXPECT_FALSE (m.playButton.getToggleState());
        EXPECT_FALSE (m.setView.getState().playing);
        // -1 means no set-list song is waiting to start.
        EXPECT_EQ (m.setPending, -1);
        const auto* message = shownMessage (m);
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (message->getTitle(), "NO AUDIO DEVICE");
        EXPECT_TRUE (message->getMessage().contains ("Audio settings")) << message->getMessage();
    }

    // Pausing is never refused: a transport asked to play pauses quietly.
    m.closeOverlay();
    m.showSetTab (false);
    // The transport is put into play directly. The button click then pauses it and shows no
    // message.
    m.engine.transport.play();
    m.playButton.onClick();
    EXPECT_FALSE (m.engine.transport.playRequested.load());
    EXPECT_EQ (shownMessage (m), nullptr);

    // With a device the buttons name its channels again.
    useFakeDevice (m, { "In" }, { "L", "R" });
    // handleDeviceChange updates the button texts and makes captureProject record the input choice
    // again.
    m.handleDeviceChange();
    EXPECT_EQ (m.inputButton.getButtonText(), "Input 1 (mono)");
    EXPECT_EQ (m.outputButton.getButtonText(), "Out 1+2");
    EXPECT_TRUE (m.captureProject (false).hasInputChannels);
}

TEST (MainAudioMenus, TheDeviceIsLoggedOncePerChange)
{
    // The logger is installed for this object's lifetime and keeps only the "Audio device: "
    // lines. It is declared before the fixture, so it outlives main.
    struct Lines : juce::Logger
    {
        Lines()  { juce::Logger::setCurrentLogger (this); }
        ~Lines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { if (m.startsWith ("Audio device: ")) lines.add (m); }
        juce::StringArray lines;
    } log;

    MainFixture f;
    auto main = f.make();
    main->logAudioDevice();
    useFakeDevice (*main, { "In 1", "In 2" }, { "Out 1", "Out 2" });
    // A second call with the same device adds no line, and closing the device logs "none" once. "1
    // in / 2 out" counts the active channels opened by useFakeDevice.
    main->handleDeviceChange();
    main->handleDeviceChange();
    main->engine.deviceManager.closeAudioDevice();
    main->handleDeviceChange();
    EXPECT_EQ (log.lines, (juce::StringArray { "Audio device: none",
                                               "Audio device: Test / Fake, 48000 Hz, 256 samples, 1 in / 2 out",
                                               "Audio device: none" }));
}

TEST (MainAudioMenus, AnOpenAudioPageShowsADeviceListThatChangedByItself)
{
    MainFixture f;
    auto main = f.make();
    useFakeDevice (*main, { "In 1" }, { "L", "R" });
    auto& dm = main->engine.deviceManager;
    dm.addChangeListener (&main->engine);   // as opening the device does
    main->showSettings (0);
    auto* dialog = main->overlay != nullptr ? dynamic_cast<SettingsDialog*> (main->overlay->getPanel()) : nullptr;
    ASSERT_NE (dialog, nullptr);

    // Gathers the item texts of every combo box anywhere in the dialog, so the test does not
    // depend on which box lists the devices.
    const auto listed = [&]
    {
        juce::StringArray names;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
                for (int i = 0; i < box->getNumItems(); ++i)
                    names.add (box->getItemText (i));
            for (auto* child : c.getChildren())
                collect (*child);
        };
        collect (*dialog);
        return names;
    };
    ASSERT_TRUE (listed().contains ("Fake"));

    auto* type = dynamic_cast<FakeType*> (dm.getCurrentDeviceTypeObject());
    ASSERT_NE (type, nullptr);
    // The type's list grows by itself. Only the change listeners are told, with no scan and no
    // device reopening.
    type->deviceNames.add ("Later");
    type->listChanged();
    // The dialog updates on the message thread, so the loop pumps it until the new name shows.
    EXPECT_TRUE (pumpUntil ([&] { return listed().contains ("Later"); })) << listed().joinIntoString (", ");
    // The listener added above is removed before main is destroyed.
    dm.removeChangeListener (&main->engine);
}
}
