#include "MainComponent.h"
#include "MainSettings.h"

#include "documents/DocumentFiles.h"
#include "panels/MessageDialog.h"
#include "panels/SaveDialog.h"

/*  The dialogs the main component opens over its page: the save dialog with
    its project and take pages, and the take export's file chooser. */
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
        text << ", " << juce::roundToInt (grid->getTempoAt (transport.songStart.load() + 5.0)) << " BPM";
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

    juce::File folder;
    const auto stored = settings->getValue (settingKeys::takeExportDir);
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
        folder = juce::File (stored);
    else if (const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory); music.isDirectory())
        folder = music;

    const auto suggested = folder.getChildFile (getTakeExportFileName (displayNameOfPath (song->path), what));
    fileChooser = std::make_unique<juce::FileChooser> ("Export take", suggested, "*.wav");
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [weak = getAliveToken(), this, what, wholeSong] (const juce::FileChooser& chooser)
                              {
                                  if (weak.expired())
                                      return;
                                  const auto chosen = chooser.getResult();
                                  if (chosen == juce::File())
                                      return;
                                  finishTakeExportChoice (what, wholeSong, chosen);
                              });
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
}
