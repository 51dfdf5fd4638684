/*
 * buildGearMenu and handleGearMenuResult share item ids: 1 to 4 for the fixed items and 1000 plus
 * the percentage for each size. showGearMenu shows the menu asynchronously, and the choice comes
 * back through a callback that is dropped once the component's alive token has expired. openManual
 * writes the embedded manual into a scratch folder and hands it to the system opener, reporting
 * each failure through showMessage. makeLatencyReadout turns device figures into the status text
 * and tooltip; updateLatencyText gathers those figures from the device and the plugin chain.
 */
#include "controller/MainComponent.h"

#include "app/EmbeddedDocument.h"
#include "app/Log.h"
#include "app/PrivateTempFolder.h"
#include "app/SystemOpen.h"
#include "resources/Resources.h"

/*  The gear menu, the help button's manual and the status read-out. */
namespace vn
{
namespace
{
    // A size maps to scale percent / 100 × 1.25, so 100 % is scale 1.25.
    constexpr int sizePercents[] = { 75, 100, 125, 150 };

    juce::String oneDecimal (double value) { return juce::String (value, 1); }
}

juce::String getShortVersion (const juce::String& version)
{
    // Only a trailing ".0" goes: "1.0.0" reads "1.0", "2.0.1" stays whole.
    return version.endsWith (".0") ? version.dropLastCharacters (2) : version;
}

//==============================================================================
juce::PopupMenu MainComponent::buildGearMenu() const
{
    juce::PopupMenu size;
    for (int n : sizePercents)
        size.addItem (1000 + n, juce::String (n) + " %", true, std::abs (scale / 1.25 * 100.0 - n) < 1.0);

    juce::PopupMenu menu;
    menu.addItem (1, "Audio settings" + ellipsis);
    menu.addItem (2, "Controls (keys)" + ellipsis);
    menu.addSeparator();
    menu.addSubMenu ("Size", size);
    menu.addSeparator();
    // Disabled without a catalog; the handler checks again before scanning.
    menu.addItem (3, "Rescan plugins", catalog != nullptr);
    menu.addSeparator();
    menu.addItem (4, "Send problem report" + ellipsis);
    return menu;
}

void MainComponent::showGearMenu()
{
    // Inside the main component, so the menu scales with the window.
    buildGearMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&gearButton)
                                                             .withParentComponent (this),
                                   [weak = getAliveToken(), this] (int id)
                                   {
                                       // The menu can return after the component is gone; the
                                       // expired token then keeps the captured this from being
                                       // used.
                                       if (! weak.expired())
                                           handleGearMenuResult (id);
                                   });
}

void MainComponent::handleGearMenuResult (int id)
{
    if (id == 1 || id == 2)
    {
        // Ids 1 and 2 open settings pages 0 and 1.
        showSettings (id - 1);
        return;
    }
    if (id == 4)
    {
        offerProblemReport (false);
        return;
    }
    if (id == 3)
    {
        if (catalog != nullptr)
            catalog->startScan (true);
        return;
    }

    for (int n : sizePercents)
    {
        if (id == 1000 + n)
        {
            // 125 % sets scale 1.5625.
            setScale (n / 100.0 * 1.25);
            if (onScaleChange)
                onScaleChange (scale);
            return;
        }
    }
}

//==============================================================================
void MainComponent::showHelpMenu()
{
    openManual();
}

void MainComponent::openManual()
{
    // The name carries the shortened version, so appVersion "1.0.0" gives
    // "Vantrelo-v1.0-Manual.pdf".
    const auto fileName = "Vantrelo-v" + getShortVersion (appVersion) + "-Manual.pdf";
    const auto failed = [this] (const juce::String& path)
    {
        showMessage ("MANUAL", "The manual couldn't be opened: " + path);
    };

    int size = 0;
    const char* data = getNamedResource ("VantreloManualWindows_pdf", size);
    // A missing or empty resource is reported with the bare file name, as nothing has been written
    // yet.
    if (data == nullptr || size <= 0)
        return failed (fileName);

    // Our own folder, not the shared temporary one: there another user could
    // plant the name first, as a look-alike file or a link.
    const auto folder = getScratchFolder();
    // A default File means no scratch folder could be had.
    if (folder == juce::File())
        return failed (fileName);

    // Only a copy holding exactly the manual's bytes is opened; anything else
    // there (an old, cut or altered copy) is replaced first.
    const auto file = folder.getChildFile (fileName);
    const auto placed = placeEmbeddedDocument (data, (size_t) size, file);
    if (placed.failed())
    {
        juce::Logger::writeToLog ("Manual: " + placed.getErrorMessage());
        // The log keeps the error detail; the player sees the full path instead.
        return failed (file.getFullPathName());
    }

    // Returns at once: the viewer may keep xdg-open waiting until it closes.
    openWithSystemHandler (file.getFullPathName(), [this, alive = getAliveToken(), path = file.getFullPathName()] (const juce::Result& opened)
    {
        // Success stays silent, and a result arriving after the component is gone is ignored.
        if (alive.expired() || opened.wasOk())
            return;
        juce::Logger::writeToLog ("Manual: " + opened.getErrorMessage());
        showMessage ("MANUAL", "The manual couldn't be opened: " + path);
    });
}

//==============================================================================
LatencyReadout makeLatencyReadout (const juce::String& cpuText, double rate, int buffer, int inLatency,
                                   int outLatency, double pluginMs, const juce::StringArray& pluginNames,
                                   const juce::String& shortVersion)
{
    double inMs = 0.0, outMs = 0.0;
    if (rate > 0.0)
    {
        // Each direction is the device's reported latency plus one buffer, in ms; at 48000 Hz,
        // buffer 128 and input latency 32 that is 160 × 1000 / 48000 = 3.33 ms.
        inMs = (inLatency + buffer) * 1000.0 / rate;
        outMs = (outLatency + buffer) * 1000.0 / rate;
    }
    const double deviceMs = inMs + outMs;
    const double totalMs = deviceMs + pluginMs;

    LatencyReadout r;
    r.text = cpuText;
    // Without device figures the text is only the CPU text and version, and the tooltip stays
    // empty.
    if (deviceMs > 0.0)
        r.text << MainComponent::separator << oneDecimal (totalMs) << " ms";
    r.text << MainComponent::separator << "v" << shortVersion;

    if (deviceMs > 0.0)
    {
        juce::StringArray lines;
        lines.add ("Instrument to output: " + oneDecimal (totalMs) + " ms");
        lines.add ("Interface in (incl. buffer): " + oneDecimal (inMs) + " ms");
        lines.add ("Plugins" + (pluginNames.isEmpty() ? juce::String() : " (" + pluginNames.joinIntoString (", ") + ")")
                   + ": " + oneDecimal (pluginMs) + " ms");
        lines.add ("Interface out (incl. buffer): " + oneDecimal (outMs) + " ms");
        // 0.343 m per ms is the speed of sound; 10 ms reads as 3.4 m.
        lines.add ("Like standing " + oneDecimal (totalMs * 0.343) + " m from your amp (sound travels 34 cm per ms)");
        r.tooltip = lines.joinIntoString ("\n");
    }
    return r;
}

void MainComponent::updateLatencyText()
{
    double rate = 0.0;
    int buffer = 0, in = 0, out = 0;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        // A device reporting a zero rate is treated like no device: all figures stay 0.
        if (device->getCurrentSampleRate() > 0.0)
        {
            rate = device->getCurrentSampleRate();
            buffer = device->getCurrentBufferSizeSamples();
            in = device->getInputLatencyInSamples();
            out = device->getOutputLatencyInSamples();
        }
    }

    juce::StringArray names;
    // Only loaded, unbypassed slots that report latency are named; the plugin milliseconds come
    // from the engine separately.
    for (auto& slot : engine.chain.slots)
        if (slot.instance != nullptr && ! slot.bypassed.load() && slot.instance->getLatencySamples() > 0)
            names.add (slot.instance->getName());

    const auto readout = makeLatencyReadout (cpuText, rate, buffer, in, out, engine.getPluginLatencyMs(), names,
                                             getShortVersion (appVersion));
    statusLabel.setText (readout.text, juce::dontSendNotification);
    statusLabel.setTooltip (readout.tooltip);
}
}
