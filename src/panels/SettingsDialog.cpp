/*
 * Builds a two-page settings dialog. The AUDIO page reads a juce::AudioDeviceManager into combo
 * boxes and a rebuilt buffer-size row. Each choice there writes a changed AudioDeviceSetup back,
 * logs any refusal and re-reads the whole page. The CONTROLS page shows one row per key action and
 * rewrites the shared KeyBindings table when a row learns a key. All children are created once in
 * the constructor and only shown or hidden by showPage. page and learningRow are the state that
 * paint, mouseDown and KeyList::paint read, and a 500 ms timer keeps the latency line current.
 */
#include "panels/SettingsDialog.h"

#include "app/Log.h"
#include "engine/JackProbe.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
namespace
{
// The shared palette as ARGB values: wrapped in juce::Colour where drawn, passed raw to atAlpha
// and setStyle.
constexpr juce::uint32 ink = 0xff2b2621, taupe = 0xff6b6156, amber = 0xff8a7a3a, stone = 0xffc9bd9f,
                       cream = 0xfff3ecdb, rule = 0xffd6cbb0;

// rowHeight is the height of every key row and the unit of the CONTROLS layout; maxVisibleRows
// caps how many rows show before the list scrolls.
constexpr int rowHeight = 31, maxVisibleRows = 9;

// The rows in display order: the click comes between count-in and tuner.
const KeyAction rowActions[] = { KeyAction::playPause, KeyAction::back, KeyAction::forward, KeyAction::toStart,
                                 KeyAction::loop, KeyAction::countIn, KeyAction::click, KeyAction::tuner,
                                 KeyAction::nextSong, KeyAction::previousSong };

// Buffer sizes offered when the device lists them; refreshAudioPage adds the current size if it is
// not among these.
const int bufferCandidates[] = { 32, 64, 128, 256, 512, 1024 };
// Jump distances in seconds; each is also its combo box item id, so the selected id is the
// distance itself.
const int jumpChoices[] = { 1, 2, 3, 5, 10, 15 };

// Wraps makeFont so captions and tabs can add letter spacing in one call.
juce::Font font (float height, bool bold, float kerning = 0.0f)
{
    return makeFont (height, bold).withExtraKerningFactor (kerning);
}

// Drops the fraction by casting, so 44100.0 gives "44100 Hz"; chooseSampleRate reads the digits
// back out of this text.
juce::String rateText (double rate)
{
    return juce::String ((juce::int64) rate) + " Hz";
}
}

//==============================================================================
SettingsDialog::KeyRow::KeyRow (int a) : action (a) {}
SettingsDialog::KeyRow::~KeyRow() = default;

SettingsDialog::KeyList::KeyList (SettingsDialog& o) : owner (o) {}

void SettingsDialog::KeyList::paint (juce::Graphics& g)
{
    // Tints the learning row; with learningRow at -1 the OwnedArray index yields null, so nothing
    // is tinted.
    if (auto* row = owner.keyRows[owner.learningRow])
    {
        g.setColour (atAlpha (amber, 0x29));
        g.fillRect (row->getBounds());
    }
    // Each rule is the last pixel row of its own row's bounds, so the lines scroll with the rows.
    g.setColour (juce::Colour (rule));
    for (auto* row : owner.keyRows)
        g.fillRect (row->getX(), row->getBottom() - 1, row->getWidth(), 1);
}

//==============================================================================
SettingsDialog::SettingsDialog (juce::AudioDeviceManager* dm, KeyBindings* keys, bool globalKeys, int startPage)
    : DialogPanel ("SETTINGS"), deviceManager (dm), keyBindings (keys)
{
    // AUDIO page.
    styleLabel (latencyLabel, 12.0f, juce::Colour (ink), false, 0.0f);
    latencyLabel.setJustificationType (juce::Justification::topLeft);
    styleLabel (channelsHint, 12.0f, juce::Colour (taupe), false, 0.0f);
    channelsHint.setJustificationType (juce::Justification::topLeft);
    channelsHint.setText ("Channels: choose the input in INPUT and the output in MIX (top right of each panel).",
                          juce::dontSendNotification);
    setStyle (testToneButton, "chip", 0, 12.0f, true);
    setStyle (driverPanelButton, "chip", 0, 12.0f, true);

    // Each box passes its new text, which chooseDevice compares with the current setup before
    // touching the device.
    inputBox.onChange = [this] { chooseDevice (true, inputBox.getText()); };
    outputBox.onChange = [this] { chooseDevice (false, outputBox.getText()); };
    rateBox.onChange = [this] { chooseSampleRate(); };
    testToneButton.onClick = [this] { deviceManager->playTestSound(); };
    driverBox.onChange = [this] { chooseDriverType (driverBox.getText()); };
    driverPanelButton.onClick = [this]
    {
        // The driver's own panel may change the device behind our back, so
        // the device is reopened with whatever it now says.
        if (auto* device = deviceManager->getCurrentAudioDevice())
            if (device->hasControlPanel() && device->showControlPanel())
            {
                // showControlPanel returns true when the settings may have changed; closing and
                // restarting the last device then reopens it with them, and refreshAudioPage
                // re-reads the result either way.
                deviceManager->closeAudioDevice();
                deviceManager->restartLastAudioDevice();
            }
        refreshAudioPage();
    };
    // All AUDIO children start hidden; showPage at the end of the constructor shows the set that
    // belongs to startPage.
    for (juce::Component* c : { (juce::Component*) &inputBox, (juce::Component*) &outputBox, (juce::Component*) &rateBox,
                                (juce::Component*) &testToneButton, (juce::Component*) &driverBox,
                                (juce::Component*) &driverPanelButton, (juce::Component*) &latencyLabel,
                                (juce::Component*) &channelsHint })
        addChildComponent (c);
    // Fills the boxes and builds the first buffer selector before any page is shown.
    refreshAudioPage();

    // CONTROLS page.
    keyViewport.setViewedComponent (&keyList, false);
    // The false passed to setViewedComponent above leaves keyList owned by the dialog, not by the
    // viewport.
    keyViewport.setScrollBarsShown (true, false);
    keyViewport.setScrollBarThickness (6);
    keyViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, atAlpha (ink, 0x59));
    addChildComponent (keyViewport);

    for (auto action : rowActions)
    {
        // The row keeps the action as an int, which later indexes keyBindings->bindings directly.
        auto* row = keyRows.add (new KeyRow ((int) action));
        styleLabel (row->actionLabel, 13.0f, juce::Colour (ink), false, 0.0f);
        row->actionLabel.setText (getKeyActionName (action), juce::dontSendNotification);
        styleLabel (row->keyLabel, 12.5f, juce::Colour (ink), false, 0.0f);
        row->keyLabel.setJustificationType (juce::Justification::centred);
        row->keyLabel.setColour (juce::Label::backgroundColourId, juce::Colour (cream));
        row->keyLabel.setColour (juce::Label::outlineColourId, juce::Colour (stone));
        setStyle (row->learnButton, "outline", 0, 11.0f, true);
        // The captured index is the row's position in keyRows, the same number learningRow uses;
        // rows are never reordered.
        const int index = keyRows.size() - 1;
        row->learnButton.onClick = [this, index] { toggleLearning (index); };
        row->addAndMakeVisible (row->actionLabel);
        row->addAndMakeVisible (row->keyLabel);
        row->addAndMakeVisible (row->learnButton);
        keyList.addAndMakeVisible (row);
    }

    for (int id : jumpChoices)
        jumpBox.addItem (juce::String (id) + " s", id);
    // The stored distance is rounded to a whole second; a value that is not a choice, e.g. 4 or 7,
    // falls back to the 5 s item.
    const int jumpId = (int) std::nearbyint (keyBindings->jumpSeconds);
    jumpBox.setSelectedId (std::find (std::begin (jumpChoices), std::end (jumpChoices), jumpId) != std::end (jumpChoices)
                               ? jumpId : 5,
                           juce::dontSendNotification);
    jumpBox.onChange = [this]
    {
        // The item id is the number of seconds, so it is stored as is, and the owner is told so it
        // can pick up the new distance.
        keyBindings->jumpSeconds = jumpBox.getSelectedId();
        if (onKeysChanged)
            onKeysChanged();
    };

    // The switch only reports its clicks; the owner keeps the state and decides what it means.
    globalKeysToggle.setToggleState (globalKeys, juce::dontSendNotification);
    globalKeysToggle.onClick = [this]
    {
        if (onGlobalKeysChanged)
            onGlobalKeysChanged (globalKeysToggle.getToggleState());
    };
    // The instrument switch is shown but stays disabled, and nothing here handles its clicks.
    instrumentToggle.setEnabled (false);
    styleLabel (globalKeysHint, 11.5f, juce::Colour (taupe), false, 0.0f);
    globalKeysHint.setJustificationType (juce::Justification::topLeft);
    globalKeysHint.setText ("e.g. a PDF with the chords.", juce::dontSendNotification);
    styleLabel (instrumentHint, 11.5f, atAlpha (taupe, 0x99), false, 0.0f);
    instrumentHint.setText ("Two hits on the muted strings = play / pause, three = back to start.",
                            juce::dontSendNotification);
    for (juce::Component* c : { (juce::Component*) &jumpBox, (juce::Component*) &globalKeysToggle,
                                (juce::Component*) &instrumentToggle, (juce::Component*) &globalKeysHint,
                                (juce::Component*) &instrumentHint })
        addChildComponent (c);

    setStyle (doneButton, "accent", amber, 12.0f, true);
    doneButton.onClick = [this] { if (onDone) onDone(); };
    // DONE is the only child on both pages, so it is added visible and showPage never touches it.
    addAndMakeVisible (doneButton);

    // showPage sets visibility, relabels the key rows and fills the latency line before the first
    // timer tick.
    showPage (startPage);
    startTimer (500);
}

SettingsDialog::~SettingsDialog()
{
    // The timer stops first so no tick touches latencyLabel or getLatencyText while the dialog is
    // being destroyed.
    stopTimer();
    // Detaches the list so the viewport keeps no pointer to it while the members are destroyed.
    keyViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void SettingsDialog::showPage (int p)
{
    page = p;
    // Key learning ends on any page change, so a stroke typed after switching pages is never taken
    // as a binding.
    learningRow = -1;

    const bool audio = page == 0;
    for (juce::Component* c : { (juce::Component*) &inputBox, (juce::Component*) &outputBox, (juce::Component*) &rateBox,
                                (juce::Component*) &testToneButton, (juce::Component*) &latencyLabel,
                                (juce::Component*) &channelsHint, (juce::Component*) &driverBox })
        c->setVisible (audio);
    // The selector exists only once refreshAudioPage has built it, hence the check.
    if (bufferSelector != nullptr)
        bufferSelector->setVisible (audio);
    // The driver panel button also needs a current device that offers a control panel.
    driverPanelButton.setVisible (audio && driverPanelAvailable());

    const bool controls = page == 1;
    for (juce::Component* c : { (juce::Component*) &keyViewport, (juce::Component*) &jumpBox,
                                (juce::Component*) &globalKeysToggle, (juce::Component*) &instrumentToggle,
                                (juce::Component*) &globalKeysHint, (juce::Component*) &instrumentHint })
        c->setVisible (controls);

    // Relabels the key rows so the ended learning marker goes away, and fetches the latency line
    // so it is current when AUDIO shows.
    updateKeyRows();
    timerCallback();
    repaint();
}

void SettingsDialog::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Only clicks in the tab strip, y 50 to 77, switch pages; paint draws the tabs at y 50 with
    // height 28.
    if (p.y < 50 || p.y > 77)
        return;
    // Tab 0 spans x 22 to 131 and tab 1 spans x 132 to 241, the 110-pixel cells paint uses; a
    // click on the page already shown does nothing, so it does not end learning.
    if (p.x >= 22 && p.x <= 131 && page != 0)
        showPage (0);
    else if (p.x >= 132 && p.x <= 241 && page != 1)
        showPage (1);
}

void SettingsDialog::timerCallback()
{
    // Without a supplier the label keeps its last text.
    if (getLatencyText)
        latencyLabel.setText (getLatencyText(), juce::dontSendNotification);
}

//==============================================================================
bool SettingsDialog::driverPanelAvailable() const
{
    auto* device = deviceManager->getCurrentAudioDevice();
    return device != nullptr && device->hasControlPanel();
}

void SettingsDialog::fillComboBox (juce::ComboBox& box, const juce::StringArray& names, const juce::String& selected)
{
    // Cleared and refilled without notification, so refilling never runs the box's onChange and so
    // never reopens a device.
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            box.addItem (names[i], i + 1);

    // Ids start at 1 because 0 means no selection; an empty or missing selected name leaves the
    // box showing nothing. Example: names {"A", "", "B"} give A as id 1 and B as id 3, and
    // selected "B" picks id 3.
    int selectedId = 0;
    for (int i = 0; i < names.size() && selectedId == 0; ++i)
        if (names[i].isNotEmpty() && names[i] == selected)
            selectedId = i + 1;
    box.setSelectedId (selectedId, juce::dontSendNotification);
}

void SettingsDialog::refreshAudioPage()
{
    auto* type = deviceManager->getCurrentDeviceTypeObject();
    const auto setup = deviceManager->getAudioDeviceSetup();

    if (type != nullptr)
    {
        // Rescans first so devices added since the last refresh appear in both lists.
        type->scanForDevices();
        fillComboBox (inputBox, type->getDeviceNames (true), setup.inputDeviceName);
        fillComboBox (outputBox, type->getDeviceNames (false), setup.outputDeviceName);
    }

    // The stand-ins for the platform's two driver families, and whatever is in use.
    const auto current = deviceManager->getCurrentAudioDeviceType();
    juce::StringArray types;
    for (auto* t : deviceManager->getAvailableDeviceTypes())
    {
        const auto name = t->getTypeName();
        // The current type is always kept, so the box can show it even when it is neither ALSA nor
        // JACK.
        if (name == "ALSA" || name == "JACK" || name == current)
            types.add (name);
    }
    fillComboBox (driverBox, types, current);

    auto* device = deviceManager->getCurrentAudioDevice();
    juce::StringArray rates;
    juce::String currentRate;
    // Cleared before the device check, so with no device both the rate box and the buffer row come
    // out empty.
    bufferSizes.clear();
    if (device != nullptr)
    {
        for (auto r : device->getAvailableSampleRates())
            rates.add (rateText (r));
        currentRate = rateText (device->getCurrentSampleRate());

        const auto available = device->getAvailableBufferSizes();
        const int currentSize = device->getCurrentBufferSizeSamples();
        // Example: a device listing 64, 128, 256 and 480 while running at 480 keeps 64, 128 and
        // 256 here; 480 is then appended below and sorted into place.
        for (int c : bufferCandidates)
            if (available.contains (c) || c == currentSize)
                bufferSizes.push_back (c);
        // currentSize > 0 keeps a zero or negative report out of the list.
        if (currentSize > 0 && std::find (bufferSizes.begin(), bufferSizes.end(), currentSize) == bufferSizes.end())
        {
            bufferSizes.push_back (currentSize);
            std::sort (bufferSizes.begin(), bufferSizes.end());
        }
    }
    fillComboBox (rateBox, rates, currentRate);

    juce::StringArray labels;
    int selected = -1;
    // selected stays -1 when no listed size equals the current one, and setSelected then marks no
    // segment.
    for (size_t i = 0; i < bufferSizes.size(); ++i)
    {
        labels.add (juce::String (bufferSizes[i]));
        if (device != nullptr && bufferSizes[i] == device->getCurrentBufferSizeSamples())
            selected = (int) i;
    }

    if (bufferSelector != nullptr)
    {
        // The old selector may be the one whose click led here through chooseBufferSize, so it is
        // only unhooked and parked. The posted call frees it after that click has returned, and
        // the SafePointer skips the call if the dialog is gone by then.
        removeChildComponent (bufferSelector.get());
        retiredSelectors.push_back (std::move (bufferSelector));
        juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<SettingsDialog> (this)]
        {
            if (weak != nullptr)
                weak->retiredSelectors.clear();
        });
    }
    // A fresh selector is built because Segmented takes its labels only at construction; light
    // with no style name gives widths in proportion to the texts.
    bufferSelector = std::make_unique<Segmented> (labels, true, nullptr);
    bufferSelector->setSelected (selected);
    bufferSelector->onChange = [this] (int i) { chooseBufferSize (i); };
    addChildComponent (*bufferSelector);
    // Added hidden and shown only on AUDIO, like the other AUDIO children.
    bufferSelector->setVisible (page == 0);

    driverPanelButton.setVisible (page == 0 && driverPanelAvailable());
    // Lays the new selector out and refreshes the latency text for the device now open.
    resized();
    timerCallback();
}

void SettingsDialog::applySetup (juce::AudioDeviceManager::AudioDeviceSetup& setup, const juce::String& what)
{
    // The dialog shows the state that results; a refusal goes to the log.
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    // An empty string means the manager accepted the setup; any other text is its error message.
    if (error.isNotEmpty())
        logRefusal (what, error);
}

void SettingsDialog::logRefusal (const juce::String& what, const juce::String& error)
{
    // A JACK device is opened away from the window: it opens when JACK has
    // answered, and is no refusal.
    if (auto* guarded = dynamic_cast<GuardedDeviceManager*> (deviceManager))
        if (auto* jack = guarded->getJackType(); jack != nullptr && jack->hasRefusedOpen())
        {
            // Logged as pending rather than refused, since the device opens once JACK has
            // answered.
            writeLogLine ("Settings: " + what + ": opens once JACK has answered");
            return;
        }
    writeLogLine ("Settings: " + what + " refused: " + error);
}

void SettingsDialog::chooseDevice (bool isInput, const juce::String& name)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    // Picking the device already in use changes nothing, so its channel choice is kept and no
    // reopen happens.
    if (name == (isInput ? setup.inputDeviceName : setup.outputDeviceName))
        return;

    // A new input device records from its first channel only and a new output plays on its first
    // two; the default-channel flags are cleared so these bits are the ones used.
    auto useInput = [&setup] { setup.inputChannels.clear(); setup.inputChannels.setBit (0); setup.useDefaultInputChannels = false; };
    auto useOutput = [&setup] { setup.outputChannels.clear(); setup.outputChannels.setRange (0, 2, true); setup.useDefaultOutputChannels = false; };

    if (isInput)
    {
        setup.inputDeviceName = name;
        useInput();
    }
    else
    {
        setup.outputDeviceName = name;
        useOutput();
    }

    auto* type = deviceManager->getCurrentDeviceTypeObject();
    // A type without separate inputs and outputs takes one device for both, so both names and both
    // channel sets follow the choice.
    if (type != nullptr && ! type->hasSeparateInputsAndOutputs())
    {
        setup.inputDeviceName = setup.outputDeviceName = name;
        useInput();
        useOutput();
    }

    applySetup (setup, (isInput ? "input device " : "output device ") + name);
    // Re-read even after a refusal, so the boxes show what the manager actually runs.
    refreshAudioPage();
}

void SettingsDialog::chooseDriverType (const juce::String& name)
{
    // An empty name comes from a box with nothing selected; choosing the current type again is
    // ignored so its device is not reopened.
    if (name.isEmpty() || name == deviceManager->getCurrentAudioDeviceType())
        return;

    const auto error = openDefaultDevice (*deviceManager, name, true);
    // A non-empty result is treated as the error text and goes to the log like any other refusal.
    if (error.isNotEmpty())
        logRefusal ("driver " + name, error);
    refreshAudioPage();
}

void SettingsDialog::chooseSampleRate()
{
    auto setup = deviceManager->getAudioDeviceSetup();
    // Keeps only the digits of the box text, so "48000 Hz" gives 48000.0; the box never holds a
    // fraction because rateText drops it.
    const double rate = rateBox.getText().retainCharacters ("0123456789").getDoubleValue();
    if (rate != setup.sampleRate)
    {
        setup.sampleRate = rate;
        applySetup (setup, "sample rate " + juce::String ((juce::int64) rate));
    }
    refreshAudioPage();
}

void SettingsDialog::chooseBufferSize (int index)
{
    // Ignores an index that is outside the current bufferSizes, e.g. -1.
    if (! juce::isPositiveAndBelow (index, (int) bufferSizes.size()))
        return;
    auto setup = deviceManager->getAudioDeviceSetup();
    if (bufferSizes[(size_t) index] != setup.bufferSize)
    {
        setup.bufferSize = bufferSizes[(size_t) index];
        applySetup (setup, "buffer size " + juce::String (setup.bufferSize));
    }
    refreshAudioPage();
}

//==============================================================================
void SettingsDialog::toggleLearning (int row)
{
    // Clicking the learning row's button again cancels; clicking another row's button moves
    // learning there, so at most one row learns.
    learningRow = learningRow == row ? -1 : row;
    updateKeyRows();
}

void SettingsDialog::updateKeyRows()
{
    for (int i = 0; i < keyRows.size(); ++i)
    {
        auto* row = keyRows[i];
        const bool learning = i == learningRow;
        // The row's action value indexes the bindings table directly.
        const auto& binding = keyBindings->bindings[(size_t) row->action];

        row->keyLabel.setText (learning ? juce::String::fromUTF8 ("Press a key\xe2\x80\xa6")
                                        : binding.isBound() ? binding.name : juce::String ("-"),
                               juce::dontSendNotification);
        auto f = makeFont (12.5f, false);
        row->keyLabel.setFont (learning ? f.italicised() : f);
        row->keyLabel.setColour (juce::Label::textColourId, juce::Colour (learning ? amber : ink));
        row->keyLabel.setColour (juce::Label::outlineColourId, juce::Colour (learning ? amber : stone));

        row->learnButton.setToggleState (learning, juce::dontSendNotification);
        const juce::String text = learning ? "CANCEL" : "LEARN";
        // The text is set only when it differs, so a refresh leaves unchanged buttons alone.
        if (row->learnButton.getButtonText() != text)
            row->learnButton.setButtonText (text);
    }
    // The list is repainted for the learning tint, the dialog for everything else.
    keyList.repaint();
    repaint();
}

bool SettingsDialog::learnKey (const KeyStroke& stroke)
{
    // Returns false when no row is learning, so the caller handles the stroke as a normal command.
    if (! juce::isPositiveAndBelow (learningRow, keyRows.size()))
        return false;
    // Auto-repeats are swallowed while learning, so a held key is bound once.
    if (stroke.repeat)
        return true;

    // Escape without modifiers cancels learning and leaves every binding as it was.
    if (stroke.keyCode == 27 && stroke.modifiers == 0)
    {
        learningRow = -1;
        updateKeyRows();
        return true;
    }

    // No two actions keep the same key.
    for (auto& b : keyBindings->bindings)
        if (b.matches (stroke))
            b = {};

    // Any other action holding this stroke was cleared just above, so a key taken from another row
    // leaves that row showing "-".
    auto& target = keyBindings->bindings[(size_t) keyRows[learningRow]->action];
    target = { stroke.keyCode, stroke.modifiers, stroke.name, false };

    learningRow = -1;
    updateKeyRows();
    // The owner hears only of a written binding, never of a cancel.
    if (onKeysChanged)
        onKeysChanged();
    return true;
}

//==============================================================================
void SettingsDialog::resized()
{
    const int w = getWidth(), h = getHeight();

    // AUDIO
    const int fieldWidth = w - 194;
    // AUDIO fields start at x 172, beside the 140-pixel captions paint draws at x 22 with the same
    // y values; fieldWidth ends each field 22 pixels from the right edge.
    driverBox.setBounds (172, 98, fieldWidth, 28);
    inputBox.setBounds (172, 136, fieldWidth, 28);
    outputBox.setBounds (172, 174, fieldWidth, 28);
    rateBox.setBounds (172, 212, fieldWidth, 28);
    if (bufferSelector != nullptr)
        bufferSelector->setBounds (172, 250, fieldWidth, 28);
    latencyLabel.setBounds (172, 294, fieldWidth, 54);
    channelsHint.setBounds (172, 352, fieldWidth, 36);
    testToneButton.setBounds (22, h - 46, 120, 30);
    driverPanelButton.setBounds (152, h - 46, 130, 30);
    // DONE is placed before the CONTROLS layout because that layout reads its bottom, top and left
    // edge.
    doneButton.setBounds (w - 112, h - 46, 90, 30);

    // CONTROLS
    // The list shows as many rows (up to maxVisibleRows) as leave room below
    // it for the jump box, the two switches and their hints above the same
    // bottom margin as the buttons; the rest scrolls.
    constexpr int belowList = rowHeight + 8 + 22 + 34 + 4 + 22 + 20;
    // This comes to 16, since DONE's bottom is h - 46 + 30.
    const int bottomMargin = h - doneButton.getBottom();
    // belowList is 141. Example with h = 520: (520 - 16 - 86 - 141) / 31 gives 8, so ten rows show
    // eight and scroll; at least one row always shows.
    const int fittingRows = juce::jmax (1, (h - bottomMargin - 86 - belowList) / rowHeight);
    const int rows = keyRows.size();
    const int visibleRows = juce::jmin (rows, maxVisibleRows, fittingRows);
    const bool scrolls = rows > visibleRows;
    const int viewportHeight = juce::jmin (visibleRows * rowHeight, juce::jmax (0, h - 86));
    // When the list scrolls, the viewport reaches 12 pixels into the right margin for the 6-pixel
    // scrollbar, so the rows keep width w - 44 either way.
    const int viewportWidth = juce::jmax (0, w - 44) + (scrolls ? 12 : 0);
    keyViewport.setBounds (22, 86, viewportWidth, viewportHeight);
    keyList.setSize (scrolls ? viewportWidth - 12 : viewportWidth, rows * rowHeight);
    for (int i = 0; i < rows; ++i)
    {
        auto* row = keyRows[i];
        row->setBounds (0, i * rowHeight, keyList.getWidth(), rowHeight);
        // Each row's controls are 8 pixels shorter than the row, leaving 4 above and below.
        auto area = juce::Rectangle<int> (0, 4, row->getWidth(), rowHeight - 8);
        // take cuts from the right and never more than is left, so a narrow row squeezes the
        // action label first and then the other controls.
        auto take = [&area] (int width) { return area.removeFromRight (juce::jmin (width, area.getWidth())); };
        row->learnButton.setBounds (take (70));
        take (8);
        row->keyLabel.setBounds (take (110));
        row->actionLabel.setBounds (area);
    }

    // What comes down beside DONE ends short of it.
    const auto clearOfDone = [this] (juce::Rectangle<int> r)
    {
        if (r.getBottom() > doneButton.getY())
            r.setRight (juce::jmax (r.getX(), juce::jmin (r.getRight(), doneButton.getX() - 8)));
        return r;
    };
    // The area under the list, from y 86 plus the list height, is dealt out top to bottom by
    // strip, each slice clamped to what remains.
    auto below = juce::Rectangle<int> (0, 86 + viewportHeight, w, juce::jmax (0, h - 86 - viewportHeight));
    auto strip = [&below] (int height) { return below.removeFromTop (juce::jmin (height, below.getHeight())); };
    const auto jumpStrip = strip (rowHeight);
    // The jump box sits 210 pixels from the right edge; paint draws its caption in the space to
    // its left.
    jumpBox.setBounds (w - 210, jumpStrip.getY() + 4, 110, jumpStrip.getHeight() - 8);
    strip (8);
    globalKeysToggle.setBounds (clearOfDone (strip (22).withX (22).withWidth (w - 44)));
    globalKeysHint.setBounds (clearOfDone (strip (34).withX (48).withWidth (w - 70)));
    strip (4);
    instrumentToggle.setBounds (clearOfDone (strip (22).withX (22).withWidth (w - 44)));
    instrumentHint.setBounds (clearOfDone (strip (20).withX (48).withWidth (w - 70)));
}

void SettingsDialog::paint (juce::Graphics& g)
{
    // The dialog's frame and title come first, then the tabs and captions over them.
    DialogPanel::paint (g);

    const auto tabFont = font (11.5f, true, 0.12f);
    const char* const tabNames[] = { "AUDIO", "CONTROLS" };
    for (int i = 0; i < 2; ++i)
    {
        // Tab i takes 110 pixels from x 22, matching the click areas in mouseDown; the shown page
        // gets ink text and an amber underline, the other taupe and stone.
        const float x = 22.0f + 110.0f * (float) i;
        g.setFont (tabFont);
        g.setColour (juce::Colour (i == page ? ink : taupe));
        drawTextWithGlyphs (g, tabNames[i], { x, 50.0f, 110.0f, 28.0f }, juce::Justification::centred);
        g.setColour (juce::Colour (i == page ? amber : stone));
        g.fillRect (x, 76.0f, 110.0f, 2.0f);
    }

    if (page == 0)
    {
        g.setFont (font (11.0f, true, 0.12f));
        g.setColour (juce::Colour (taupe));
        const std::pair<const char*, float> captions[] = { { "DRIVER", 98.0f }, { "INPUT DEVICE", 136.0f },
                                                           { "OUTPUT DEVICE", 174.0f }, { "SAMPLE RATE", 212.0f },
                                                           { "BUFFER SIZE", 250.0f } };
        // Each caption shares its y with the field resized places at x 172.
        for (auto [text, y] : captions)
            drawTextWithGlyphs (g, text, { 22.0f, y, 140.0f, 28.0f }, juce::Justification::centredLeft);
        // No driver family here carries a logo of its own: nothing is drawn
        // beneath the captions.
    }
    else
    {
        g.setFont (font (13.0f, false));
        g.setColour (juce::Colour (ink));
        // The caption runs from x 22 to 8 pixels before jumpBox and takes its y and height, so it
        // follows the box wherever resized puts it; jmax keeps the width from going negative.
        drawTextWithGlyphs (g, "Back / Forward jump by",
                            { 22.0f, (float) jumpBox.getY(), (float) juce::jmax (0, jumpBox.getX() - 8 - 22),
                              (float) jumpBox.getHeight() },
                            juce::Justification::centredLeft);
    }
}
}
