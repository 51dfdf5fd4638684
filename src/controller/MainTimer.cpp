#include "controller/MainComponent.h"

#include <cmath>

/*  The 33 ms tick: carries what the audio thread publishes into the user
    interface. Reads atomics only, and repaints only what changed. */
namespace vn
{
void MainComponent::timerCallback()
{
    auto& transport = engine.transport;

    // A tick does the seventeen things numbered below, in that order.
    // 1. Frame time; a stall counts as 200 ms at most, a clock step back as 0.
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double dt = juce::jlimit (0.0, 0.2, (now - lastTickTime) / 1000.0);
    lastTickTime = now;

    // 2. Take button, blink, regions.
    updateTakeState();

    // 3. Meters: each peak is seen by exactly one tick.
    inputMeter.setLevel (engine.inputPeak.exchange (0.0f), (float) dt);
    outputMeterLeft.setLevel (engine.outputPeakLeft.exchange (0.0f), (float) dt);
    outputMeterRight.setLevel (engine.outputPeakRight.exchange (0.0f), (float) dt);

    // 4. Program changes made in a plug-in's own editor, every eighth tick.
    if (++tickCount >= 8)
    {
        tickCount = 0;
        checkSlotPrograms();
    }

    // 5. Pressing play always brings back the following view.
    const bool playRequested = transport.playRequested.load();
    if (playRequested && ! playRequestedSeen)
        waveform.setFollowPlayhead (true);
    playRequestedSeen = playRequested;

    // 6. Play position
    const double position = transport.getPositionSeconds();
    waveform.setPlayPosition (position);

    // 7. Count-in display
    const auto& grid = transport.getBeatGrid();
    const bool gridHasTempo = grid != nullptr && grid->hasTempo();
    const bool inLeadIn = transport.inLeadIn.load();
    const double songStart = transport.songStart.load();
    juce::String countInText;
    if (gridHasTempo && inLeadIn)
        countInText = "THEN BAR " + juce::String (grid->getBarNumber (transport.lastDownbeatIndex.load(), songStart));
    waveform.setCountIn (transport.countInBeatShown.load(), grid != nullptr ? (int) grid->beatsPerBar : 4,
                         inLeadIn, transport.songDuringLeadIn.load(), countInText);

    // 8. Start hint: where a press of play would begin after the count-in.
    bool hintShown = false;
    if (! playRequested && gridHasTempo && transport.getSong() != nullptr)
    {
        const double t = position;
        const bool atLoopStart = transport.loop.load() && std::abs (t - transport.loopStart.load()) < 0.02;
        if (t > songStart + 0.05 && ! atLoopStart)
        {
            const auto plan = transport.getPlayPlan (t);
            if (plan.hasCountIn)
            {
                waveform.setStartHint (plan.startTime, juce::String::fromUTF8 ("\xe2\x96\xb6 BAR ")
                                           + juce::String (grid->getBarNumber (plan.downbeatIndex, songStart)));
                hintShown = true;
            }
        }
    }
    if (! hintShown)
        waveform.setStartHint (-1.0, {});

    // 9, 10. Song start and controls
    waveform.setSongStart (songStart);
    updateControls();

    // 11. Position read-out, repainted only when its text changed.
    const auto text = getReadoutText();
    if (text != readoutText)
    {
        readoutText = text;
        const int x = getReadoutLeft() - 12 + 8;
        repaint (x, 180, tempoChip.getX() - x, 28);
    }

    // 12. The blend read-out fades out; the extra 500 ms draw its last frame.
    if (! blendDragging && blendShownUntil > now - 500.0)
        repaint (710, 228, 190, 262);

    // 13. Once a second: the CPU load.
    if (now - lastSecondUpdate > 1000.0)
    {
        lastSecondUpdate = now;
        const double usage = engine.deviceManager.getCpuUsage();
        const double load = std::isfinite (usage) ? juce::jlimit (0.0, 1.0, usage) : 0.0;
        cpuText = "CPU " + juce::String ((int) std::nearbyint (load * 100.0)) + " %";
        updateLatencyText();
        updatePickerStatus();
    }

    // 14. The set list's share.
    tickSet();

    // 15. The speed-and-key debounce is over.
    if (speedKeyPending && now >= speedKeyDeadline)
        startSpeedKeyRender();

    // 16. Plug-ins that produced invalid audio are reset, one line per tick.
    if (engine.chain.resetFlaggedPlugins())
        juce::Logger::writeToLog ("Vantrelo: plugin returned invalid audio (NaN/Inf) and was reset");

    // 17. The session, once 15 s have passed since it was last written.
    if (sessionDirty && now - lastSessionSave > 15000.0)
        saveSession();
}
}
