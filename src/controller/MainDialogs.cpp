#include "MainComponent.h"
#include "MainSettings.h"

#include "app/Log.h"
#include "app/SafeText.h"
#include "app/ProblemReport.h"
#include "documents/DocumentFiles.h"
#include "panels/MessageDialog.h"
#include "panels/SaveDialog.h"
#include "panels/SettingsDialog.h"
#include "song/ChipTempo.h"

/*  The dialogs the main component opens over its page: the save dialog with
    its project and take pages, the take export's file chooser, the settings
    dialog and the problem-report offer; and the log lines that record the
    plug-in list and the audio device when they change. */
namespace vn
{
namespace
{
juce::String minutesAndSeconds (double seconds)
{
    const int whole = seconds > 0.0 && std::isfinite (seconds) ? (int) seconds : 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
}

juce::String MainComponent::getSongDescription() const
{
    const auto& transport = engine.transport;
    const auto song = transport.getSong();
    if (song == nullptr)
        return {};

    auto text = getPathFileName (song->path.replaceCharacter ('\\', '/'));
    const double start = transport.loopStart.load(), end = transport.loopEnd.load();
    if (transport.loop.load() && start < end)
        text << ", loop " << minutesAndSeconds (start) << juce::String::fromUTF8 (" \xe2\x80\x93 ")
             << minutesAndSeconds (end);
    if (const auto grid = transport.getBeatGrid(); grid != nullptr && grid->hasTempo())
        text << ", " << ChipTempo::wholeTempo (ChipTempo::tempoOf (*grid, transport.songStart.load() + 5.0)) << " BPM";
    if (transport.countInOn.load())
    {
        const int bars = transport.countInBars.load();
        text << ", count-in " << bars << (bars == 1 ? " bar" : " bars");
    }
    else
    {
        text << ", count-in off";
    }
    return text;
}

void MainComponent::showSaveDialog (int page)
{
    TakeExportInfo info;
    const auto song = engine.transport.getSong();
    if (song != nullptr && engine.recorder.getTake() != nullptr)
    {
        const auto regions = engine.recorder.getRecordedRegions (song->sampleRate);
        if (! regions.empty())
        {
            info.takeSeconds = regions.back().end - regions.front().start;
            info.songSeconds = song->getLengthSeconds();
            info.what = settings->getIntValue (settingKeys::takeExport, settingLimits::takeExport);
            info.wholeSong = settings->getBoolValue (settingKeys::takeExportWhole, settingLimits::takeExportWhole);
        }
    }

    auto dialog = std::make_unique<SaveDialog> (projectName.isEmpty() ? juce::String ("New project") : projectName,
                                                includePlayback, getSongDescription(), info, page);
    dialog->onSave = [this] (const juce::String& name, bool withPlayback) { saveProject (name, withPlayback); };
    dialog->onCancel = [this] { postCall ([this] { closeOverlay(); }); };
    dialog->onExport = [this] (TakeExport what, bool wholeSong) { chooseTakeExportFile (what, wholeSong); };
    showOverlay (std::move (dialog), { 190, 120, 540, 262 }, true, false);
}

void MainComponent::chooseTakeExportFile (TakeExport what, bool wholeSong)
{
    settings->setValue (settingKeys::takeExport, (int) what);
    settings->setValue (settingKeys::takeExportWhole, wholeSong);

    const auto song = engine.transport.getSong();
    if (song == nullptr)
        return;

    const auto folder = getTakeExportFolder();
    const auto suggested = folder.getChildFile (getTakeExportFileName (displayNameOfPath (song->path), what));
    fileChooser = std::make_unique<juce::FileChooser> ("Export take", suggested, "*.wav", true, false, this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [weak = getAliveToken(), this, what, wholeSong] (const juce::FileChooser& chooser)
                              {
                                  if (weak.expired())
                                      return;
                                  // A name answered as bytes that are not UTF-8 (or
                                  // zenity's "(null)") may be another file's: nothing
                                  // is written under it, and the dialog stays open.
                                  if (const auto repaired = chooser.getRepairedResults(); ! repaired.isEmpty())
                                  {
                                      const auto text = unreadableNameText (repaired[0].getFileName(), true);
                                      juce::Logger::writeToLog ("Take export: " + text);
                                      return showMessage ("CAN'T EXPORT THE TAKE", text);
                                  }
                                  const auto chosen = chooser.getResult();
                                  if (chosen == juce::File())
                                      return;
                                  finishTakeExportChoice (what, wholeSong, chosen);
                              });
}

juce::File MainComponent::getTakeExportFolder() const
{
    const auto stored = settings->getValue (settingKeys::takeExportDir);
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        return juce::File (stored);
    return getMusicOrHomeFolder();
}

void MainComponent::finishTakeExportChoice (TakeExport what, bool wholeSong, const juce::File& chosen)
{
    const auto file = chosen.withFileExtension ("wav");
    settings->setValue (settingKeys::takeExportDir, file.getParentDirectory().getFullPathName());

    // The chooser only warned about the name as typed; the ".wav" put on it
    // may name another file that exists.
    if (file != chosen && file.exists())
    {
        auto dialog = std::make_unique<MessageDialog> ("REPLACE THE FILE?",
                                                       file.getFileName() + " already exists. Replace it?",
                                                       juce::StringArray { "CANCEL", "REPLACE" });
        dialog->onButton = [this, what, wholeSong, file] (int index)
        {
            postCall ([this, what, wholeSong, file, index]
            {
                if (index == 1)
                {
                    closeOverlay();
                    exportTake (what, file, wholeSong);
                }
                else
                {
                    showSaveDialog (1);
                }
            });
        };
        showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
        return;
    }

    closeOverlay();
    exportTake (what, file, wholeSong);
}

//==============================================================================
void MainComponent::showSettings (int page)
{
    // With no device open, the last one may be back (its sound server
    // restarted), or JACK may have come since it was last asked.
    engine.askForDeviceAgain();

    auto dialog = std::make_unique<SettingsDialog> (&engine.deviceManager, &keyBindings, globalKeys, page);
    auto* shown = dialog.get();
    dialog->onDone = [this]
    {
        saveSettings();
        postCall ([this] { closeOverlay(); });
    };
    dialog->onKeysChanged = [this]
    {
        saveSettings();
        updateTooltips();   // the tips name the bound keys
    };
    dialog->onGlobalKeysChanged = [this] (bool on)
    {
        globalKeys = on;
        if (keyboardHooks != nullptr)
            keyboardHooks->setGlobalHook (on);
        saveSettings();
    };
    // Without a device, a JACK that is slow or did not answer says so there.
    dialog->getLatencyText = [this]
    {
        const auto jack = engine.getJackStatusText();
        return jack.isNotEmpty() ? jack : getLatencyText();
    };

    showOverlay (std::move (dialog), { 170, 26, 580, 500 }, true, false);

    // Showing closed what was open, which forgets the learning dialog: set
    // it afterwards. Escape saves too, so the settings are saved however the
    // dialog is left.
    learningDialog = shown;
    overlay->onClose = [this]
    {
        saveSettings();
        postCall ([this] { closeOverlay(); });
    };
}

void MainComponent::offerProblemReport (bool crashed)
{
    juce::String text;
    if (crashed)
    {
        text << "Vantrelo quit unexpectedly last time";
        const auto& loading = getPreviousRunInfo().loadingNames;
        if (! loading.isEmpty())
            text << " while loading " << loading.joinIntoString (", ");
        text << ".";
        if (! notReloadedPlugins.isEmpty())
            text << " " << notReloadedPlugins.joinIntoString (", ") << " was not loaded again (click its name to retry).";
        if (notReloadedSong.isNotEmpty())
            text << " " << notReloadedSong << " was not loaded again.";
        text << "\n\n";
    }
    text << "Send a report to " << supportAddress
         << "? It contains the log: versions, audio device, plugin and song names. No audio.";

    juce::Logger::writeToLog (crashed ? "Offering crash report" : "Problem report dialog");

    auto dialog = std::make_unique<MessageDialog> (crashed ? "VANTRELO QUIT UNEXPECTEDLY" : "SEND PROBLEM REPORT", text,
                                                   juce::StringArray { "NOT NOW", "SHOW FILE", "SEND EMAIL" });
    dialog->onButton = [this, crashed] (int index)
    {
        postCall ([this, crashed, index]
        {
            closeOverlay();
            // The report writer says what failed: a report not written at
            // once, a folder or mail program that did not open once known.
            const auto outcome = runReportAction (crashed, index, [this, alive = getAliveToken()] (const juce::String& error)
            {
                if (! alive.expired())
                    showMessage ("PROBLEM REPORT", error);
            });
            if (! outcome.succeeded())
                showMessage ("PROBLEM REPORT", outcome.error);
        });
    };
    showOverlay (std::move (dialog), { 230, 130, 460, crashed ? 230 : 200 }, true, false);
    notReloadedPlugins.clear();
    notReloadedSong.clear();
}

//==============================================================================
void MainComponent::logPluginList()
{
    // A list still being read is logged once it is in.
    if (catalog == nullptr || catalog->isReadingList())
        return;

    // The lines are gathered as bytes in one growing buffer and become a
    // String once: appending to a juce::String measures and copies all of it
    // at every step, which made a list of thousands of plug-ins hold the
    // start for minutes.
    const auto& list = catalog->getVisibleList();
    juce::MemoryOutputStream lines, shown;
    int audioUnits = 0, vst3 = 0, builtIn = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& d = list[i];
        if (d.pluginFormatName == "AudioUnit")
            ++audioUnits;
        else if (d.pluginFormatName == "VST3")
            ++vst3;
        else
            ++builtIn;

        const auto start = lines.getPosition();
        lines << "    " << d.pluginFormatName.paddedRight (' ', 9) << " " << d.manufacturerName << ": " << d.name
              << "  [" << d.fileOrIdentifier << ", " << d.version << "]\n";
        if (i < maxLoggedPlugins)
            shown.write (static_cast<const char*> (lines.getData()) + start, (size_t) (lines.getPosition() - start));
    }

    // Only a change of the lines counts, not of the scan state; every line
    // counts, also those beyond the ones shown.
    const auto hash = lines.toUTF8().hashCode64();
    if (hash == loggedPluginList)
        return;
    loggedPluginList = hash;

    // The log holds a few megabytes per run: a list that filled it would
    // drop every later line of the run, its end included.
    if (list.size() > maxLoggedPlugins)
        shown << "    " << juce::String::fromUTF8 ("\xe2\x80\xa6") << " and " << (int) (list.size() - maxLoggedPlugins)
              << " more\n";

    const bool scanning = catalog->getStatusText().isNotEmpty();
    juce::Logger::writeToLog ("Plugin list: " + juce::String ((int) list.size()) + " (AU " + juce::String (audioUnits)
                              + ", VST3 " + juce::String (vst3) + ", built-in " + juce::String (builtIn)
                              + (scanning ? ", VST3 scan running" : "") + ")\n" + shown.toUTF8().trimEnd());
}

void MainComponent::logAudioDevice()
{
    juce::String text = "Audio device: none";
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        text = "Audio device: " + device->getTypeName() + " / " + device->getName() + ", "
             + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, "
             + juce::String (device->getCurrentBufferSizeSamples()) + " samples, "
             + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " in / "
             + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " out";

    if (text == loggedAudioDevice)
        return;
    loggedAudioDevice = text;
    juce::Logger::writeToLog (text);
}
}
