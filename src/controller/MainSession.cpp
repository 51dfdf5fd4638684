#include "controller/MainComponent.h"
#include "app/SafeFileWrite.h"
#include "controller/MainSettings.h"

#include "app/Log.h"

/*  The session: the sound and the song as the user last left them, kept in
    the project format in the settings folder. The timer writes it 15 s
    after a change at the earliest, the destructor once more, and the next
    start applies it before the window shows. */
namespace vn
{
void MainComponent::saveSession()
{
    const auto file = getSessionFile();
    const auto written = captureProject (true).saveToFile (file);
    lastSessionSave = juce::Time::getMillisecondCounterHiRes();

    if (written)
    {
        sessionDirty = false;
        sessionSaveFailed = false;
        return;
    }

    // The previous file stays. The session stays marked changed, so the
    // timer tries again; the log says so once, not every 15 s.
    if (! sessionSaveFailed)
    {
        const auto reason = getWriteFailureReason (written);
        juce::Logger::writeToLog ("Session: couldn't write " + file.getFullPathName() + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
    }
    sessionSaveFailed = true;
}

void MainComponent::restoreSession()
{
    // Only this one apply leaves out the plug-ins the last run was creating
    // when it ended: one of them may be what ended it.
    lastRunLoadingIds = getPreviousRunInfo().loadingIds;

    if (auto project = Project::loadFromFile (getSessionFile()))
    {
        juce::Logger::writeToLog ("Restoring last session");
        applyProject (*project, settings->getValue (settingKeys::projectName), true);
    }

    lastRunLoadingIds.clear();
}

void MainComponent::rememberSongLoad (const juce::String& path, const std::optional<SongState>& state)
{
    if (state.has_value())
    {
        loadingSongState = state;
        loadingSongState->file = path;
        return;
    }

    // A load without saved settings keeps the transport's own and starts
    // the new song without loop, grid, speed or key.
    auto fresh = captureSongState();
    fresh.file = path;
    fresh.loop = false;
    fresh.loopStart = fresh.loopEnd = 0.0;
    fresh.grid = nullptr;
    fresh.songStart = -1.0;
    fresh.position = 0.0;
    fresh.speed = 1.0;
    fresh.pitch = 0.0;
    loadingSongState = std::move (fresh);
}
}
