#include "controller/MainComponent.h"
#include "app/SafeFileWrite.h"
#include "controller/MainSettings.h"

#include "app/Log.h"
#include "documents/SafeXml.h"
#include "app/SetAside.h"

/*  The session: the sound and the song as the user last left them, kept in
    the project format in the settings folder. The timer writes it 15 s
    after a change at the earliest, the destructor once more, and the next
    start applies it before the window shows. */
namespace vn
{
void MainComponent::saveSession()
{
    const auto file = getSessionFile();
    lastSessionSave = juce::Time::getMillisecondCounterHiRes();

    // A session that couldn't be read, nor moved aside, is the user's only
    // copy of their last state: it is left alone.
    if (sessionLeftUnread)
    {
        sessionDirty = false;
        return;
    }

    auto project = captureProject (true);

    // A song whose drive is not mounted, or that failed to load, keeps its
    // settings until another song or project takes its place.
    if (! project.hasPlayback && keptSessionSong.has_value())
    {
        project.hasPlayback = true;
        project.playback = *keptSessionSong;
    }

    const auto written = project.saveToFile (file);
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

    const auto file = getSessionFile();
    if (! pathIsTaken (file))
        return lastRunLoadingIds.clear();   // the first start

    juce::String why;
    std::optional<Project> project;
    if (! isRegularFile (file))
    {
        why = "not a plain file";   // a pipe would block the start
    }
    else
    {
        try
        {
            if (const auto xml = readXmlFileSafely (file, &why); xml.root != nullptr)
                if (! (project = Project::fromXml (*xml.root, xml.repairs)).has_value())
                    why = "not a Vantrelo session";
        }
        catch (const std::bad_alloc&)
        {
            why = "out of memory";
        }
    }

    if (project.has_value())
    {
        juce::Logger::writeToLog ("Restoring last session");
        {
            const juce::ScopedValueSetter<bool> restoring (restoringSession, true);
            applyProject (*project, settings->getValue (settingKeys::projectName), true);
        }
        // Should this load fail, the song still belongs to the session.
        if (songLoading)
            sessionSongGeneration = songGeneration;
    }
    else
    {
        // Never overwritten, never deleted: moved aside for the user.
        const auto aside = setFileAside (file);
        sessionLeftUnread = aside == juce::File();
        juce::Logger::writeToLog ("Session: " + file.getFullPathName() + " can't be read (" + why + "); "
                                  + (sessionLeftUnread ? juce::String ("it couldn't be set aside and is left as it is")
                                                       : "set aside as " + aside.getFullPathName()));
    }

    lastRunLoadingIds.clear();
}

void MainComponent::keepSessionSong (const SongState& state, bool missing)
{
    juce::Logger::writeToLog ("Session: the song " + state.file
                              + (missing ? " is missing; its settings are kept for when it is back"
                                         : " can't be loaded; its settings are kept until another song is loaded"));
    keptSessionSong = state;
}

void MainComponent::rememberSongLoad (const juce::String& path, const std::optional<SongState>& state)
{
    // Another song takes the kept one's place in the session.
    keptSessionSong.reset();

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
