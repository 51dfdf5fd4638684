#include "controller/MainComponent.h"
#include "song/ChipTempo.h"

#include <cmath>

/*  The main page's controls following the transport, and the loop toggle. */
namespace vn
{
namespace
{
    bool hasTempo (const std::shared_ptr<BeatGrid>& grid) noexcept
    {
        return grid != nullptr && grid->hasTempo();
    }

    void setToggle (juce::Button& b, bool on)
    {
        if (b.getToggleState() != on)
            b.setToggleState (on, juce::dontSendNotification);
    }

    void enable (juce::Component& c, bool on)
    {
        if (c.isEnabled() != on)
            c.setEnabled (on);
    }
}

void MainComponent::updateControls()
{
    auto& transport = engine.transport;
    const auto& song = transport.getSong();
    const auto& grid = transport.getBeatGrid();
    const bool hasSong = song != nullptr;
    const bool playing = transport.playRequested.load();

    // Play shows pause while playing; only a change swaps the icon.
    if (playButton.getToggleState() != playing)
    {
        playButton.setIcon (playing ? makePauseIcon() : makePlayIcon());
        playButton.setToggleState (playing, juce::dontSendNotification);
    }

    setToggle (loopButton, transport.loop.load());
    setToggle (returnButton, transport.returnOnStop.load());
    for (auto* b : { &toStartButton, &playButton, &stopButton, &loopButton, &returnButton })
        enable (*b, hasSong);

    // The waveform's loop follows only when it changed, so that a view the
    // user zoomed stays put on every other tick.
    const bool loopOn = transport.loop.load();
    const double loopStart = transport.loopStart.load(), loopEnd = transport.loopEnd.load();
    if (loopOn != waveform.isLoopOn() || loopStart != waveform.getLoopStart() || loopEnd != waveform.getLoopEnd())
    {
        // The view re-fits a loop it is zoomed to, unless a drag runs in it.
        waveform.setLoop (loopOn, loopStart, loopEnd);
        waveform.repaint();
    }

    // The chip reads the section under the play position (the grid's
    // sections are cut once, with the grid), so the number depends only on
    // where playback is, never on where it has been. While a song loads,
    // no number: the last song's is no longer the song's.
    juce::String tempoText;
    if (songLoading)
        tempoText = ellipsis;
    else if (songAnalysing)
        tempoText = "ANALYSING" + ellipsis;
    else if (hasTempo (grid))
    {
        const int bpm = ChipTempo::wholeTempo (ChipTempo::tempoOf (*grid, transport.getPositionSeconds()));
        tempoText = juce::String (bpm) + " BPM" + separator + juce::String (grid->beatsPerBar)
                    + (grid->beatsPerBar == 6 ? "/8" : "/4");
    }
    else
        tempoText = hasSong ? "NO TEMPO" : "TEMPO";
    if (tempoChip.getButtonText() != tempoText)
    {
        tempoChip.setButtonText (tempoText);
        tempoChip.repaint();
    }

    setToggle (countInButton, transport.countInOn.load());
    setToggle (clickButton, transport.clickOn.load());
    enable (clickButton, hasTempo (grid));
    enable (tempoChip, hasSong);

    enable (speedKeyChip, hasSong && ! songLoading);
    const bool busy = speedKeyPending || speedKeyPreparing;
    if (std::abs (wantedSpeed - shownSpeed) >= 1.0e-6 || std::abs (wantedKey - shownKey) >= 1.0e-6
        || busy != shownBusy)
    {
        shownSpeed = wantedSpeed;
        shownKey = wantedKey;
        shownBusy = busy;
        speedKeyChip.setState (wantedSpeed, wantedKey, busy);

        // Its text grows and shrinks with the values: the header makes room.
        if (speedKeyChip.getWidth() != speedKeyChip.getIdealWidth())
            resized();
    }
}

void MainComponent::toggleLoop()
{
    auto& transport = engine.transport;
    const auto& song = transport.getSong();
    if (song == nullptr)
        return;

    if (transport.loopEnd.load() <= transport.loopStart.load() + 0.05)
    {
        transport.loopStart = 0.0;
        transport.loopEnd = song->getLengthSeconds();
    }
    transport.loop = ! transport.loop.load();
    updateControls();
    sessionDirty = true;
}
}
