#include "controller/MainComponent.h"

#include "app/SafeFileWrite.h"
#include "panels/SaveDialog.h"
#include "plugins/PluginCatalog.h"

#include <cmath>

/*  Takes on the main component: the TAKE button's cycle, the take menu,
    "Clear take", the take export and the take part of the timer's tick.

    An export works on copies (the take, the song, the plug-ins recreated
    for it) on takeExportPool; the live engine and recorder go on meanwhile.
    Its plug-in chain is always deleted on the message thread, also when the
    outcome arrives after the main component is gone.
*/
namespace vn
{
/** What the plug-in creation callbacks and the export job share. Message
    thread only, except the job, which the export thread alone touches while
    it renders. */
struct MainComponent::TakeExportContext
{
    std::shared_ptr<TakeRenderJob> job;
    juce::File file;
    int remaining = 0;
    juce::StringArray failedNames;

    // The outcome, written by the export thread before it sets done.
    juce::Result written = juce::Result::ok();
    double seconds = 0.0;
    std::atomic<bool> done { false };
};

namespace
{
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
    menu.addItem (2, "Export take" + ellipsis, content && ! takeExporting);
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
    if (song == nullptr || takeExporting)
        return;
    const double rate = song->sampleRate;
    const auto regions = engine.recorder.getRecordedRegions (rate);
    if (regions.empty())
        return;

    // The player sees the export running; the log names it.
    takeExporting = true;
    takeExportError.clear();
    waveform.setOverlayText ("EXPORTING TAKE" + ellipsis);
    juce::Logger::writeToLog ("Exporting take (" + juce::String ((int) mode) + "): " + file.getFullPathName());

    // The range, and copies of the take and the song over it.
    const auto songLength = (juce::int64) song->samples.getNumSamples();
    juce::int64 start = 0, end = songLength;
    if (! (mode == takeExportTakeWithPlayback && wholeSong))
    {
        start = juce::jlimit ((juce::int64) 0, songLength, (juce::int64) std::llrint (rate * regions.front().start));
        end = juce::jmin ((juce::int64) std::llrint (regions.back().end * rate), songLength);
    }

    auto context = std::make_shared<TakeExportContext>();
    exportUnderWay = context;
    context->file = file;
    context->job = std::make_shared<TakeRenderJob>();
    auto& job = *context->job;
    job.mode = mode;
    job.sampleRate = rate;
    job.takeAudio = engine.recorder.copyRange (start, end);
    job.startTime = (double) start / rate;
    job.grid = engine.transport.getBeatGrid();

    // With the playback: the take and the song at the gains heard now.
    if (mode == takeExportTakeWithPlayback)
    {
        const float blend = engine.blend.load();
        job.takeGain = getInstrumentGainForBlend (blend);
        job.playbackGain = getSongGainForBlend (blend);
        const auto playbackEnd = juce::jmin (end + (juce::int64) rate, songLength);
        const int n = (int) juce::jmax ((juce::int64) 0, playbackEnd - start);
        job.playbackAudio.setSize (song->samples.getNumChannels(), n);
        for (int ch = 0; ch < song->samples.getNumChannels(); ++ch)
            job.playbackAudio.copyFrom (ch, 0, song->samples, ch, (int) start, n);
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

        if (! context->failedNames.isEmpty())
        {
            context->job->chain.reset();
            exportUnderWay.reset();
            takeExporting = false;
            waveform.setOverlayText ({});
            takeExportError = "Couldn't load " + context->failedNames.joinIntoString (", ") + " for the export.";
            juce::Logger::writeToLog (takeExportError);
            showMessage ("CAN'T EXPORT THE TAKE", takeExportError);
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
    // The stop flag is set only at quit, and only once the wait for this job
    // is over: the user asked for this file.
    takeExportPool.addJob ([this, alive = getAliveToken(), context, stop = takeExportStop]
    {
        auto& job = *context->job;
        const auto result = renderTake (job, stop.get());
        context->written = ! stop->load() && result.getNumSamples() > 0
                               ? writeWavFile (context->file, result, job.sampleRate)
                               : juce::Result::fail ("nothing rendered");
        context->seconds = result.getNumSamples() / job.sampleRate;
        context->done.store (true);

        juce::MessageManager::callAsync ([this, alive, context]
        {
            // The plug-in copies go here in any case, on the message thread.
            context->job->chain.reset();
            if (! alive.expired())
                finishTakeExport (*context, false);
        });
    });
}

void MainComponent::finishTakeExport (TakeExportContext& context, bool quitting)
{
    exportUnderWay.reset();
    takeExporting = false;
    waveform.setOverlayText ({});

    if (context.written.wasOk())
    {
        takeExportError.clear();
        juce::Logger::writeToLog ("Take exported (" + juce::String (context.seconds, 1) + " s)");
        if (quitting)
            return;
        const auto name = context.file.getFileName();
        auto text = (name.isNotEmpty() ? name + separator : juce::String()) + formatMinutesSeconds (context.seconds);
        text << "\n" << context.file.getParentDirectory().getFullPathName();
        showMessage ("TAKE EXPORTED", text);
        return;
    }

    takeExportError = describeFailedWrite (context.file, context.written);
    juce::Logger::writeToLog (takeExportError);
    if (! quitting)
        showMessage ("CAN'T EXPORT THE TAKE", takeExportError);
}

void MainComponent::finishTakeExportAtQuit (bool exportPoolEnded)
{
    if (exportUnderWay == nullptr)
        return;
    auto context = exportUnderWay;

    // Ended within the wait, its outcome not delivered yet: nobody will see
    // a message any more, so the log says how it went. Its plug-ins go now,
    // on this thread, while the formats they came from still exist.
    if (exportPoolEnded && context->done.load())
    {
        context->job->chain.reset();
        finishTakeExport (*context, true);
        return;
    }

    // Still rendering after the wait (it was told to stop then), or still
    // waiting for its plug-ins: no file is written.
    exportUnderWay.reset();
    takeExporting = false;
    juce::Logger::writeToLog ("Take export abandoned at quit, not written: " + context->file.getFullPathName());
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
    if (version != takeStateShown[0])
    {
        takeStateShown[0] = version;
        std::vector<Waveform::TakeRegion> regions;
        if (song != nullptr)
            for (auto& r : recorder.getRecordedRegions (song->sampleRate))
                regions.push_back ({ r.start, r.end });
        waveform.setTakeRegions (std::move (regions));
    }

    // REC shows on the song page only; the clear button only with a take.
    const bool hasTake = recorder.hasContent.load() && ! setTab;
    if (hasTake != takeUiFlags[0] || m != takeStateShown[1])
    {
        takeUiFlags[0] = hasTake;
        takeStateShown[1] = m;
        takeButton.setVisible (! setTab);
        clearTakeButton.setVisible (hasTake);
        const int r = returnButton.getRight();
        repaint (r, 180, tempoChip.getX() - r, 28);
        updateTooltips();
    }

    // The badge over the input card.
    const bool playing = m == TakeRecorder::playTake && engine.transport.isPlaying.load() && ! tunerOpen;
    if (playing != takeUiFlags[1])
    {
        takeUiFlags[1] = playing;
        repaint (20, 228, 676, 32);
    }
}
}
