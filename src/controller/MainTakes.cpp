#include "controller/MainComponent.h"
#include "controller/MainTakes.h"

#include "app/SafeFileWrite.h"
#include "panels/MessageDialog.h"
#include "panels/SaveDialog.h"
#include "plugins/PluginCatalog.h"

#include <cmath>

/*  Takes on the main component: the TAKE button's cycle, the take menu,
    "Clear take", the take export and the take part of the timer's tick.

    An export works on its own plug-ins recreated for it, a copy of the take
    that the export thread makes and the song's samples, shared (a loaded
    song never changes), on the take export pool; the live engine and
    recorder go on meanwhile. The take is the one of the moment the export
    was asked for: the recorder writes no more into a take it has shared
    and records on in a copy of its own (TakeRecorder::shareTake), so
    starting an export holds the message thread for no copy unless the take
    is still being recorded.
    Its plug-in chain is always deleted on the message thread, also when the
    outcome arrives after the main component is gone.

    A quit asked for while an export runs waits for it with the window up
    and answering (requestQuit): the message loop goes on, so nothing blocks
    and the plug-ins of the export can still be released where they belong.
*/
namespace vn
{
const juce::String MainComponent::quitNoticeTitle = "FINISHING THE EXPORT";
const juce::String MainComponent::unexportedTakeTitle = "THE TAKE IS NOT EXPORTED";
const juce::String MainComponent::keepWorkingText = "KEEP WORKING";
const juce::String MainComponent::quitAndLoseTakeText = "QUIT AND LOSE THE TAKE";

namespace
{
    /** How long an export told to stop gets to come back: it stops between
        two blocks, but a long take's buffers take a while on a busy
        machine. Past it, only a plug-in that never returns holds it. */
    constexpr int exportStopWaitMs = 5000;

    const char* takeModeName (int mode)
    {
        return mode == TakeRecorder::rec ? "REC" : mode == TakeRecorder::playTake ? "TAKE" : "off";
    }
}

//==============================================================================
void MainComponent::pressTakeButton()
{
    const auto song = engine.transport.getSong();
    if (song == nullptr)
        return;

    auto& recorder = engine.recorder;
    const int current = recorder.mode.load();
    const int requested = current == TakeRecorder::rec && recorder.hasContent.load() ? (int) TakeRecorder::playTake
                        : current == TakeRecorder::off                               ? (int) TakeRecorder::rec
                                                                                     : (int) TakeRecorder::off;

    recorder.setMode (requested, song->samples.getNumSamples(), engine.getInputChannels().stereo ? 2 : 1);
    juce::Logger::writeToLog ("Take: " + juce::String (takeModeName (requested)) + " (latency "
                              + juce::String (recorder.latency.load()) + " samples)");
    updateTakeState();
}

juce::PopupMenu MainComponent::buildTakeMenu() const
{
    const bool content = engine.recorder.hasContent.load();
    juce::PopupMenu menu;
    menu.addItem (1, "Clear take", content);
    menu.addItem (2, "Export take" + ellipsis, content && ! takes.exporting);
    return menu;
}

void MainComponent::showTakeMenu()
{
    buildTakeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&takeButton)
                                                             .withParentComponent (this),
                                   [this, alive = getAliveToken()] (int id)
                                   {
                                       if (! alive.expired())
                                           handleTakeMenuResult (id);
                                   });
}

void MainComponent::handleTakeMenuResult (int id)
{
    if (id == 1)
        clearTake();
    else if (id == 2)
        showSaveDialog (1);
}

void MainComponent::clearTake()
{
    if (const auto song = engine.transport.getSong())
        engine.recorder.restartTake (song->samples.getNumSamples(), engine.getInputChannels().stereo ? 2 : 1);
    else
        engine.recorder.clear();
    updateTakeState();
}

//==============================================================================
void MainComponent::exportTake (TakeExport mode, juce::File file, bool wholeSong)
{
    const auto song = engine.transport.getSong();
    if (song == nullptr || takes.exporting)
        return;
    const double rate = song->sampleRate;
    const auto regions = engine.recorder.getRecordedRegions (rate);
    if (regions.empty())
        return;

    // The take as it is now; while it is recorded, the recorder goes on in
    // a copy made here, which a machine out of memory can't make. The write
    // count is read first: a chunk between the two makes the take count as
    // changed after the export, never the other way round.
    const auto writesAtShare = engine.recorder.writeCount.load();
    auto takeSource = engine.recorder.shareTake();
    if (takeSource == nullptr)
    {
        takes.exportError = "Not enough memory to copy the take for the export. Stop recording and export again.";
        juce::Logger::writeToLog (takes.exportError);
        showMessage ("CAN'T EXPORT THE TAKE", takes.exportError);
        return;
    }

    // The player sees the export running; the log names it.
    takes.exporting = true;
    takes.exportError.clear();
    waveform.setOverlayText ("EXPORTING TAKE" + ellipsis);
    juce::Logger::writeToLog ("Exporting take (" + juce::String ((int) mode) + "): " + file.getFullPathName());

    // The range; the take is copied over it by the export thread.
    const auto songLength = (juce::int64) song->samples.getNumSamples();
    juce::int64 start = 0, end = songLength;
    if (! (mode == takeExportTakeWithPlayback && wholeSong))
    {
        start = juce::jlimit ((juce::int64) 0, songLength, (juce::int64) std::llrint (rate * regions.front().start));
        end = juce::jmin ((juce::int64) std::llrint (regions.back().end * rate), songLength);
    }

    auto context = std::make_shared<TakeExportContext>();
    takes.exportUnderWay = context;
    context->file = file;
    context->takeWrites = writesAtShare;
    context->job = std::make_shared<TakeRenderJob>();
    auto& job = *context->job;
    job.mode = mode;
    job.sampleRate = rate;
    job.takeSource = std::move (takeSource);
    job.takeStart = start;
    job.takeEnd = end;
    job.startTime = (double) start / rate;
    job.grid = engine.transport.getBeatGrid();

    // With the playback: the take and the song at the gains heard now.
    if (mode == takeExportTakeWithPlayback)
    {
        const float blend = engine.blend.load();
        job.takeGain = getInstrumentGainForBlend (blend);
        job.playbackGain = getSongGainForBlend (blend);
        const auto playbackEnd = juce::jmin (end + (juce::int64) rate, songLength);
        sharePlayback (job, song, start, playbackEnd - start);
    }

    // The dry input needs no plug-ins: it is rendered at once.
    if (mode == takeExportDI)
    {
        startTakeRender (context);
        return;
    }

    // The plug-ins that sound now, recreated for the export.
    struct Entry
    {
        int slot;
        juce::PluginDescription description;
        juce::MemoryBlock state;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& slot = engine.chain.slots[i];
        if (slot.instance != nullptr && ! slot.bypassed.load())
            entries.push_back ({ i, slot.description, engine.chain.getSlotState (i) });
    }

    if (entries.empty())
    {
        startTakeRender (context);   // the take is written as it was played
        return;
    }

    job.chain = std::make_unique<SlotChain>();
    job.chain->setPlayHead (&job.playHead);
    job.chain->setInputStereo (engine.chain.isInputStereo());

    // The render starts once every plug-in has been created again.
    context->remaining = (int) entries.size();
    auto onCreated = [this, context] (int slot, std::unique_ptr<juce::AudioProcessor> instance,
                                      const juce::PluginDescription& description, const juce::MemoryBlock& state)
    {
        if (instance != nullptr)
            context->job->chain->setSlotPlugin (slot, std::move (instance), description, state);
        else
            context->failedNames.add (description.name);

        if (--context->remaining > 0)
            return;

        // A quit stopped the export while its plug-ins were being made.
        if (takes.exportStop->load())
        {
            context->job->chain.reset();
            context->stopped = true;
            takeExportEnded (*context);
            return;
        }

        if (! context->failedNames.isEmpty())
        {
            context->job->chain.reset();
            takes.exportUnderWay.reset();
            takes.exporting = false;
            waveform.setOverlayText ({});
            takes.exportError = "Couldn't load " + context->failedNames.joinIntoString (", ") + " for the export.";
            juce::Logger::writeToLog (takes.exportError);
            // The player learns why there is no file; the window stays.
            callOffQuit ("the take was not exported");
            showMessage ("CAN'T EXPORT THE TAKE", takes.exportError);
            return;
        }

        auto& chain = *context->job->chain;
        chain.setRateAndBlock (context->job->sampleRate, 512);
        chain.prepare();
        startTakeRender (context);
    };

    for (auto& entry : entries)
    {
        if (PluginCatalog::isBuiltInPlugin (entry.description))
        {
            onCreated (entry.slot, PluginCatalog::createBuiltInPlugin (entry.description), entry.description,
                       entry.state);
            continue;
        }

        pluginFormats.createPluginInstanceAsync (
            entry.description, rate, 512,
            [alive = getAliveToken(), context, onCreated, entry] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                 const juce::String&)
            {
                if (alive.expired())
                {
                    // Nothing reports any more; what the job holds still goes
                    // here, on the message thread.
                    instance.reset();
                    context->job->chain.reset();
                    return;
                }
                onCreated (entry.slot, std::move (instance), entry.description, entry.state);
            });
    }
}

void MainComponent::startTakeRender (std::shared_ptr<TakeExportContext> context)
{
    // The stop flag is set only at quit, once the wait for this export is
    // over or the player chose to close at once: the user asked for this file.
    context->rendering = true;
    takes.exportJob = context;
    takes.exportPool.addJob ([this, alive = getAliveToken(), context, stop = takes.exportStop]
    {
        auto& job = *context->job;
        const auto result = renderTake (job, stop.get());
        if (stop->load())
        {
            context->written = juce::Result::fail ("stopped");
            context->stopped = true;
        }
        else
        {
            context->written = result.getNumSamples() > 0 ? writeWavFile (context->file, result, job.sampleRate, stop.get())
                                                          : juce::Result::fail ("nothing rendered");
            context->stopped = context->written.failed() && stop->load();
        }
        context->seconds = result.getNumSamples() / job.sampleRate;
        context->done.store (true);

        juce::MessageManager::callAsync ([this, alive, context]
        {
            // The plug-in copies go here in any case, on the message thread.
            context->job->chain.reset();
            if (! alive.expired())
                takeExportEnded (*context);
        });
    });
}

void MainComponent::takeExportEnded (TakeExportContext& context)
{
    const bool quitting = takes.quitWaiting != nullptr;

    if (context.stopped)
        abandonTakeExport (context);
    else
    {
        // A written file needs no message when Vantrelo closes; a failure is
        // shown, so that the player learns there is no file.
        finishTakeExport (context, quitting && context.written.wasOk());
    }

    if (! quitting)
        return;

    if (context.stopped || context.written.wasOk())
    {
        quitAfterExport();
        return;
    }

    // Closing now would lose the take with no word of it: the window stays
    // with the failure shown, and the next close quits at once.
    callOffQuit ("the take was not exported");
}

void MainComponent::abandonTakeExport (TakeExportContext& context)
{
    takes.exportUnderWay.reset();
    takes.exporting = false;
    waveform.setOverlayText ({});
    juce::Logger::writeToLog ("Take export abandoned at quit, not written: " + context.file.getFullPathName());
}

void MainComponent::finishTakeExport (TakeExportContext& context, bool quitting)
{
    takes.exportUnderWay.reset();
    takes.exporting = false;
    waveform.setOverlayText ({});

    if (context.written.wasOk())
    {
        takes.exported = true;
        takes.exportedWrites = context.takeWrites;
        takes.exportError.clear();
        juce::Logger::writeToLog ("Take exported (" + juce::String (context.seconds, 1) + " s)");
        if (quitting)
            return;
        const auto name = context.file.getFileName();
        auto text = (name.isNotEmpty() ? name + separator : juce::String()) + formatMinutesSeconds (context.seconds);
        text << "\n" << context.file.getParentDirectory().getFullPathName();
        showMessage ("TAKE EXPORTED", text);
        return;
    }

    takes.exportError = describeFailedWrite (context.file, context.written);
    juce::Logger::writeToLog (takes.exportError);
    if (! quitting)
        showMessage ("CAN'T EXPORT THE TAKE", takes.exportError);
}

void MainComponent::endTakeExportAtQuit()
{
    // The export has its wait to end, unless a quit already stopped it (the
    // player closed at once, or the wait ran out while the window was up).
    // One already stopped by the quit had its time to come back then.
    // A job that has posted its outcome has only to return, even when the
    // pool still counts it: it gets its time in any case.
    const bool stoppedBefore = takes.exportStop->load();
    const auto job = takes.exportJob.lock();
    const bool returning = job != nullptr && job->done.load();
    bool ended = stoppedBefore ? takes.exportPool.getNumJobs() == 0
                               : takes.exportPool.waitForJobs (options.takeExportWaitMs);
    if (! ended)
    {
        // Stop first, then wait: the render ends between two blocks, and its
        // plug-ins must not go on the export thread, where a VST3 instance
        // waits for a message loop that runs no more.
        takes.exportStop->store (true);
        ended = takes.exportPool.stopJobs (stoppedBefore && ! returning ? 0 : exportStopWaitMs);
    }
    finishTakeExportAtQuit (ended);
}

void MainComponent::finishTakeExportAtQuit (bool exportPoolEnded)
{
    if (takes.exportUnderWay == nullptr)
        return;
    auto context = takes.exportUnderWay;

    // The render is over, or never started: its plug-ins go now, on this
    // thread, while the formats they came from still exist. A render held
    // in a plug-in that never returned keeps them to the end of the process.
    if (exportPoolEnded || ! context->rendering)
        context->job->chain.reset();

    // Ended, its outcome not delivered yet: nobody will see a message any
    // more, so the log says how it went.
    if (exportPoolEnded && context->done.load() && ! context->stopped)
    {
        finishTakeExport (*context, true);
        return;
    }

    // Stopped, or still waiting for its plug-ins: no file is written.
    abandonTakeExport (*context);
}

//==============================================================================
void MainComponent::requestQuit (std::function<void()> quitNow)
{
    if (! takes.exporting)
    {
        logUnexportedTakeAtQuit();
        quitNow();
        return;
    }

    if (takes.quitWaiting == nullptr)
    {
        takes.quitWaiting = std::move (quitNow);
        const int request = ++takes.quitRequest;
        juce::Logger::writeToLog ("Quit asked for during a take export: Vantrelo closes when it ends");

        // The export wait: past it the export is stopped and the quit goes on.
        ++takes.exportWaitsRunning;
        juce::Timer::callAfterDelay (juce::jmax (0, options.takeExportWaitMs),
                                     [this, alive = getAliveToken(), request]
                                     {
                                         if (alive.expired())
                                             return;
                                         --takes.exportWaitsRunning;
                                         if (request != takes.quitRequest)
                                             return;
                                         juce::Logger::writeToLog ("The take export did not end within the wait");
                                         quitWithoutExport();
                                     });
    }

    showQuitNotice();
}

void MainComponent::showQuitNotice()
{
    const auto name = takes.exportUnderWay != nullptr ? takes.exportUnderWay->file.getFileName() : juce::String ("the take");
    auto dialog = std::make_unique<MessageDialog> (
        quitNoticeTitle,
        "Vantrelo closes as soon as " + name + " is written.\n\n"
        "Keep it open to go on with the export, or close now to quit at once, without the file.",
        juce::StringArray { "KEEP VANTRELO OPEN", "CLOSE NOW" });
    dialog->onButton = [this] (int index)
    {
        postCall ([this, index] { if (index == 0) keepVantreloOpen(); else quitWithoutExport(); });
    };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);

    // Escape answers as the first button does: nothing quits.
    overlay->onClose = [this] { postCall ([this] { keepVantreloOpen(); }); };
}

void MainComponent::keepVantreloOpen()
{
    closeOverlay();

    // Once "CLOSE NOW" has stopped the export, the quit goes on.
    if (takes.quitWaiting != nullptr && ! takes.exportStop->load())
        callOffQuit ("the export goes on");
}

void MainComponent::callOffQuit (const juce::String& why)
{
    if (takes.quitWaiting == nullptr)
        return;

    // A later close asks again; the export wait of this one runs out unheard.
    takes.quitWaiting = nullptr;
    ++takes.quitRequest;
    juce::Logger::writeToLog ("Quit called off: " + why);
}

void MainComponent::quitWithoutExport()
{
    if (takes.quitWaiting == nullptr || takes.exportStop->load())
        return;

    // The stop comes first; the export then comes back within a block of its
    // render or a piece of its file, and its outcome carries the quit out
    // after its plug-ins went on this thread.
    takes.exportStop->store (true);

    // One held in a plug-in that does not return is not waited for past
    // that: the quit goes on, and the destructor leaves it to the end of the
    // process.
    juce::Timer::callAfterDelay (exportStopWaitMs, [this, alive = getAliveToken(), request = takes.quitRequest]
    {
        if (! alive.expired() && request == takes.quitRequest)
            quitAfterExport();
    });
}

void MainComponent::quitAfterExport()
{
    auto quit = std::move (takes.quitWaiting);
    takes.quitWaiting = nullptr;
    ++takes.quitRequest;
    if (quit != nullptr)
    {
        logUnexportedTakeAtQuit();
        quit();
    }
}

//==============================================================================
bool MainComponent::hasUnexportedTake() const
{
    const auto& recorder = engine.recorder;
    return recorder.hasContent.load() && ! (takes.exported && recorder.writeCount.load() == takes.exportedWrites);
}

void MainComponent::logUnexportedTakeAtQuit() const
{
    if (hasUnexportedTake())
        juce::Logger::writeToLog ("Quit with a take that was not exported: the take is not kept");
}

void MainComponent::requestClose (std::function<void()> quitNow)
{
    // An export under way has its own notice, which holds the quit until
    // its file is written; the player is asked nothing else meanwhile.
    if (takes.exporting || ! hasUnexportedTake())
    {
        quitNow();
        return;
    }

    juce::Logger::writeToLog ("Close asked for with a take that was not exported: asking first");
    auto dialog = std::make_unique<MessageDialog> (
        unexportedTakeTitle,
        "The take you recorded has not been exported since it last changed, and Vantrelo does not keep it "
        "when it closes.\n\n"
        "Keep working to export it (Export take in the take menu), or quit and lose the take.",
        juce::StringArray { keepWorkingText, quitAndLoseTakeText });
    dialog->onButton = [this, quitNow] (int index)
    {
        postCall ([this, index, quitNow]
        {
            closeOverlay();
            if (index == 0)
            {
                juce::Logger::writeToLog ("Quit called off: the take is kept");
                return;
            }
            quitNow();
        });
    };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);

    // Escape answers as the first button does: nothing quits.
    overlay->onClose = [this]
    {
        postCall ([this]
        {
            closeOverlay();
            juce::Logger::writeToLog ("Quit called off: the take is kept");
        });
    };
}

//==============================================================================
void MainComponent::updateTakeState()
{
    auto& recorder = engine.recorder;
    const auto& song = engine.transport.getSong();

    // A take plays back aligned with the live signal through the same plug-ins.
    recorder.playbackOffset.exchange (engine.chain.getLatencySamples());

    // The button shows the recorder's mode.
    const int m = recorder.mode.load();
    if (m != takeButton.state)
    {
        takeButton.state = m;
        takeButton.repaint();
    }

    // The recording mark is on for 600 ms of every second.
    const bool on = std::fmod (juce::Time::getMillisecondCounterHiRes(), 1000.0) < 600.0;
    if (on != takeButton.blinkOn)
    {
        takeButton.blinkOn = on;
        if (takeButton.state == TakeRecorder::rec)
            takeButton.repaint();
    }

    // REC needs a song.
    if (takeButton.isEnabled() != (song != nullptr))
        takeButton.setEnabled (song != nullptr);

    // A new recording: the take's regions are drawn again.
    const int version = recorder.version.load();
    if (version != takes.shown[0])
    {
        takes.shown[0] = version;
        std::vector<Waveform::TakeRegion> regions;
        if (song != nullptr)
            for (auto& r : recorder.getRecordedRegions (song->sampleRate))
                regions.push_back ({ r.start, r.end });
        waveform.setTakeRegions (std::move (regions));
    }

    // REC shows on the song page only; the clear button only with a take.
    const bool hasTake = recorder.hasContent.load() && ! setTab;
    if (hasTake != takes.uiFlags[0] || m != takes.shown[1])
    {
        takes.uiFlags[0] = hasTake;
        takes.shown[1] = m;
        takeButton.setVisible (! setTab);
        clearTakeButton.setVisible (hasTake);
        const int r = returnButton.getRight();
        repaint (r, 180, tempoChip.getX() - r, 28);
        updateTooltips();
    }

    // The badge over the input card.
    const bool playing = m == TakeRecorder::playTake && engine.transport.isPlaying.load() && ! tunerOpen;
    if (playing != takes.uiFlags[1])
    {
        takes.uiFlags[1] = playing;
        repaint (20, 228, 676, 32);
    }
}
}
