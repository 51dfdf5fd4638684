#include "controller/MainComponent.h"

#include "app/SafeText.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"

#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

/*  Songs entering the set: the file chooser, the new entries, the tempo
    analysis of songs without a beat grid, and the preload that decodes the
    next song while the current one plays.

    Both kinds of job run on setPool's one thread. They capture what they
    read (a path, a rate, the cancel flag and the alive token) and post their
    results back; nothing shared is written off the message thread.
*/
namespace vn
{
namespace
{
    /** A length as a set entry keeps it: finite and within the set file's limit. */
    double entryLength (double seconds)
    {
        return std::isfinite (seconds) ? juce::jlimit (0.0, SetEntry::maxSongLength, seconds) : 0.0;
    }

    bool hasTempo (const SongState& state)
    {
        return state.grid != nullptr && state.grid->hasTempo();
    }

    /** Whether a result read from the file at path belongs to the entry. A
        name that came in repaired reads as another file's name but is not
        that file: such an entry takes nothing from it. */
    bool isEntryFor (const SetEntry& entry, const juce::String& path)
    {
        return ! entry.state.fileNameRepaired && entry.state.file == path;
    }

    /** Posts call from a job; it runs only while the component whose token
        this is still exists. */
    void postFromSetJob (std::weak_ptr<std::atomic<bool>> alive, std::function<void()> call)
    {
        juce::MessageManager::callAsync ([alive = std::move (alive), call = std::move (call)]
        {
            if (! alive.expired())
                call();
        });
    }

    const juce::Rectangle<int> setHeaderBand { 20, 64, 880, 32 };
}

//==============================================================================
void MainComponent::chooseSongsForSet()
{
    const auto start = getSongChooserFolder();
    fileChooser = std::make_unique<juce::FileChooser> ("Add songs to the set", start, getSongFilePatterns (audioFormats), true, false, this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [this, alive = getAliveToken()] (const juce::FileChooser& chooser)
                              {
                                  // Names answered as bytes that are not UTF-8 are no
                                  // results: they may be other files' names.
                                  juce::StringArray unreadable;
                                  for (const auto& file : chooser.getRepairedResults())
                                      unreadable.add (file.getFileName());
                                  const auto files = chooser.getResults();
                                  if (! alive.expired() && ! (files.isEmpty() && unreadable.isEmpty()))
                                      addSongsToSet (files, unreadable);
                              });
}

void MainComponent::addSongsToSet (const juce::Array<juce::File>& files)
{
    addSongsToSet (files, {});
}

void MainComponent::addSongsToSet (const juce::Array<juce::File>& files, const juce::StringArray& unreadable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto loaded = engine.transport.getSong();
    int added = 0;
    juce::StringArray unread, toAnalyse;

    for (const auto& file : files)
    {
        if (! file.existsAsFile() || ! readsAudioExtension (file.getFileExtension()))
            continue;

        SetEntry entry;
        entry.state.file = file.getFullPathName();

        // Song.wav and song.wav are two songs here: the loaded one must be
        // this very file.
        if (loaded != nullptr && ! songLoading && juce::File::isAbsolutePath (loaded->path)
            && juce::File (loaded->path) == file)
        {
            entry.state = captureSongState();
            entry.state.file = file.getFullPathName();
            entry.state.position = 0.0;
            entry.state.loop = false;
            // The engine holds the song as rendered at the current speed; the
            // entry counts seconds at speed 1.
            entry.length = entryLength (loaded->getLengthSeconds() * currentSpeed);
        }
        else
        {
            unread.addIfNotAlreadyThere (entry.state.file);
        }

        if (! hasTempo (entry.state))
            toAnalyse.add (entry.state.file);
        setList.songs.push_back (std::move (entry));
        ++added;
    }

    if (! unreadable.isEmpty())
    {
        const auto names = unreadable.joinIntoString (", ");
        juce::Logger::writeToLog ("Set: can't read the names " + names);
        showMessage ("CAN'T ADD THE SONGS", unreadableNameText (names));
    }

    if (added == 0)
        return;

    // The new songs' lengths come from their headers, read on the set's pool
    // ahead of their analyses: a reader may have to walk a whole compressed
    // file to count its samples, and the window does not wait for that.
    if (! unread.isEmpty())
        setPool.addJob ([this, alive = getAliveToken(), unread, cancel = setCancel]
        {
            std::vector<std::pair<juce::String, double>> lengths;
            for (const auto& path : unread)
            {
                if (cancel->load())
                    return;
                // The reader's count of a long file's packets stops at a quit.
                double seconds = 0.0;
                if (const auto reader = createSongReader (audioFormats, juce::File (path), cancel.get()))
                    if (reader->sampleRate > 0.0)
                        seconds = entryLength ((double) reader->lengthInSamples / reader->sampleRate);
                lengths.emplace_back (path, seconds);
            }

            postFromSetJob (alive, [this, lengths]
            {
                // Only entries whose length is still unknown: an analysis
                // that decoded the song has the better one. One pass over
                // the set, however many songs came.
                std::unordered_map<juce::String, double> byPath;
                for (const auto& [path, seconds] : lengths)
                    if (seconds > 0.0)
                        byPath.emplace (path, seconds);

                bool changed = false;
                for (auto& entry : setList.songs)
                {
                    if (entry.length > 0.0)
                        continue;
                    if (const auto found = byPath.find (entry.state.file); found != byPath.end()
                        && isEntryFor (entry, found->first))
                    {
                        entry.length = found->second;
                        changed = true;
                    }
                }
                if (changed)
                    setChanged();
            });
        });
    for (const auto& path : toAnalyse)
        analyseSetSong (path);

    if (setList.name.isEmpty())
        setList.name = makeUniqueSetName ("New set");

    juce::Logger::writeToLog ("Set: added " + juce::String (added) + " songs");

    ++setGeneration;
    saveSet();
    updateSetState (true);
    if (setTab)
        repaint (setHeaderBand);

    // The add card after the last song comes into view.
    setView.strip.scrollToSong ((int) setList.songs.size());
    updateSetUi();
}

//==============================================================================
void MainComponent::analyseSetSong (const juce::String& path)
{
    if (! setAnalysing.add (path))
        return;

    setPool.addJob ([this, alive = getAliveToken(), path, cancel = setCancel, results = setResults]
    {
        if (cancel->load())
            return;

        // At the rate the beat analysis reads every song at: the same reading
        // as the song page's, whatever the device runs at.
        juce::String error;
        const auto song = vn::loadSong (path, audioFormats, analysisSampleRate, error, cancel.get());

        std::shared_ptr<BeatAnalysis> analysis;
        if (song != nullptr && ! cancel->load())
            analysis = std::make_shared<BeatAnalysis> (analyseSong (*song, audioFormats, cancel.get()));
        if (cancel->load())
            return;

        const double length = song != nullptr ? song->getLengthSeconds() : 0.0;
        const double songStart = song != nullptr ? song->songStart : 0.0;
        // Results wait together for one posted call: when songs are analysed
        // faster than the window takes each result in, the posts do not pile
        // up ahead of everything else (a quit included).
        bool post = false;
        {
            const std::lock_guard<std::mutex> hold (results->lock);
            results->waiting.push_back ({ path, analysis, length, songStart });
            post = ! std::exchange (results->posted, true);
        }
        // They are taken in a moment later, from a timer: JUCE's loop runs
        // posted calls for as long as there are any, so a steady stream of
        // them would hold off the window's events and a quit for as long as
        // songs are analysed.
        if (post)
            postFromSetJob (alive, [this, alive, results]
            {
                juce::Timer::callAfterDelay (30, [this, alive, results]
                {
                    if (alive.expired())
                        return;
                    std::vector<SetSongAnalysis> taken;
                    {
                        const std::lock_guard<std::mutex> hold (results->lock);
                        taken.swap (results->waiting);
                        results->posted = false;
                    }
                    applySetSongAnalyses (taken);
                });
            });
    });
}

void MainComponent::applySetSongAnalysis (const juce::String& key, std::shared_ptr<BeatAnalysis> analysis,
                                          double length, double songStart)
{
    applySetSongAnalyses ({ { key, std::move (analysis), length, songStart } });
}

void MainComponent::applySetSongAnalyses (const std::vector<SetSongAnalysis>& results)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unordered_map<juce::String, std::vector<const SetSongAnalysis*>> byPath;
    for (const auto& result : results)
    {
        setAnalysing.removeString (result.path);
        byPath[result.path].push_back (&result);
    }

    bool changed = false;

    // The same file may stand in the set more than once: one result for all.
    for (int i = 0; i < (int) setList.songs.size(); ++i)
    {
        auto& entry = setList.songs[(size_t) i];
        const auto forPath = byPath.find (entry.state.file);
        if (forPath == byPath.end() || ! isEntryFor (entry, forPath->first))
            continue;

        for (const auto* result : forPath->second)
        {
            const auto& analysis = result->analysis;
            const double length = result->length;
            const double songStart = result->songStart;
            const bool found = analysis != nullptr && analysis->grid.hasTempo();

            if (length > 0.0 && entryLength (length) != entry.length)
            {
                entry.length = entryLength (length);
                changed = true;
            }

            // A grid the entry has, and a start it has, are the player's: kept.
            if (hasTempo (entry.state) || ! found)
                continue;

            entry.state.grid = std::make_shared<BeatGrid> (analysis->grid);
            changed = true;
            if (entry.state.songStart < 0.0)
                entry.state.songStart = songStart;

            if (isSetSongLoaded (i))
            {
                const auto held = engine.transport.getBeatGrid();
                if (held == nullptr || ! held->hasTempo())
                {
                    applyBeatGrid (scaleGridToSpeed (entry.state.grid));
                    songAnalysing = false;
                }
            }
        }
    }

    // A result that brings nothing new (a song whose tempo is not found
    // again at each start) does not write the set: a set of many songs would
    // be written whole once per song.
    if (changed)
        setChanged();
    else
        updateSetState (true);
}

//==============================================================================
void MainComponent::preloadNextSetSong (const juce::String& path, double rate)
{
    preloadRunning = true;
    preloadedSong.reset();

    setPool.addJob ([this, alive = getAliveToken(), path, rate, cancel = setCancel]
    {
        if (cancel->load())
            return;

        juce::String error;
        auto song = vn::loadSong (path, audioFormats, rate, error, cancel.get());
        if (cancel->load())
            return;

        postFromSetJob (alive, [this, song = std::move (song), path, rate]
        {
            applySetSongPreload (song, path, rate);
        });
    });
}

void MainComponent::applySetSongPreload (std::shared_ptr<Song> song, const juce::String& path, double rate)
{
    // Stored whatever song is current by now: the next preload compares
    // path and rate first, and a failure (no song) is not tried again.
    preloadRunning = false;
    preloadedSong = std::move (song);
    preloadedPath = path;
    preloadedRate = rate;
}
}
