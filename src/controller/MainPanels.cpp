#include "controller/MainComponent.h"

#include "controller/MainSettings.h"
#include "panels/CountInPanel.h"
#include "panels/TempoPanel.h"
#include "panels/TunerPanel.h"

/*  The tuner, the count-in and click panel and the tempo panel: popovers in
    the overlay that leave the play key working (the tuner excepted) and close
    on a click outside. */
namespace vn
{
void MainComponent::openTuner()
{
    if (tunerOpen)
    {
        closeOverlay();
        return;
    }

    // The song stops while tuning and stays stopped afterwards.
    auto& transport = engine.transport;
    if (transport.playRequested.load())
    {
        transport.playRequested = false;
        transport.postCommand (TransportCommand::pause, 0.0);
    }

    juce::Logger::writeToLog ("Tuner opened");

    auto panel = std::make_unique<TunerPanel> (&engine, tunerA4, tunerMute);
    panel->onA4Changed = [this] (double hz)
    {
        tunerA4 = hz;
        settings->setValue (settingKeys::tunerA4, hz);
    };
    panel->onMuteChanged = [this] (bool mute)
    {
        tunerMute = mute;
        settings->setValue (settingKeys::tunerMute, mute);
    };
    panel->onClose = [this] { postCall ([this] { closeOverlay(); }); };
    showOverlay (std::move (panel), { 240, 147, 440, 258 }, false, true);

    tunerOpen = true;
    engine.tunerOn = true;
    tunerButton.setToggleState (true, juce::dontSendNotification);
    updateControls();
}

void MainComponent::showCountInPanel()
{
    auto panel = std::make_unique<CountInPanel> (&engine.transport, 0);
    panel->onChange = [this]
    {
        updateControls();
        sessionDirty = true;
        saveClickSettings();
    };

    const auto grid = engine.transport.getBeatGrid();
    const int height = grid != nullptr && grid->beats.size() >= 2 ? 318 : 352;
    showOverlay (std::move (panel), { countInSettingsButton.getRight() - 432, 214, 432, height }, false, true);
}

void MainComponent::showTempoPanel()
{
    auto panel = std::make_unique<TempoPanel> (&engine.transport);
    panel->onGridChanged = [this]
    {
        // A grid the player set wins over the analysis still running; a
        // moved song start alone leaves it be.
        const auto grid = engine.transport.getBeatGrid();
        if (songAnalysing && grid != nullptr && grid->hasTempo())
            dropBeatAnalysis();
        waveform.setBeatGrid (engine.transport.getBeatGrid());
        updateControls();
        sessionDirty = true;
    };
    panel->onRedetect = [this] { redetectTempo(); };
    showOverlay (std::move (panel), { countInSettingsButton.getRight() - 420, 214, 420, 238 }, false, true);
}

void MainComponent::redetectTempo()
{
    if (const auto song = engine.transport.getSong())
        engine.transport.songStart = song->songStart;
    applyBeatGrid (nullptr);
    startBeatAnalysis();
    sessionDirty = true;
}
}
