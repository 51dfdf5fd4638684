#include "controller/MainComponent.h"

/*  Every help text of the main page. The texts carry the bound keys as key
    caps (" [Space]", drawn by the tooltip window) and the jump distance, so
    they are written again whenever the bindings, the tips switch, the take
    state or the song change. */
namespace vn
{
namespace
{
    const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

    /** One decimal, with a real minus sign and no plus sign. */
    juce::String signedOneDecimal (double value)
    {
        return juce::String (value, 1).replace ("-", minus);
    }

    juce::String jumpDistanceText (double seconds)
    {
        return seconds == std::floor (seconds) ? juce::String ((juce::int64) seconds) : juce::String (seconds, 1);
    }
}

void MainComponent::setTip (juce::SettableTooltipClient& widget, const juce::String& text) const
{
    widget.setTooltip (tipsOn ? text : juce::String());
}

juce::String MainComponent::keySuffix (KeyAction action) const
{
    const auto& stroke = keyBindings[action];
    return stroke.isBound() ? " [" + stroke.name + "]" : juce::String();
}

void MainComponent::updateTooltips()
{
    // The tooltips are set in the four groups numbered below.
    // 1. The switch always explains itself.
    tipsButton.setToggleState (tipsOn, juce::dontSendNotification);
    tipsButton.setTooltip (tipsOn ? "Tips on / off" : "Tips are off. Click to show tips with keys.");

    // 2. These two write their own texts.
    waveform.setTooltipsEnabled (tipsOn);
    for (auto& card : slotCards)
        if (card != nullptr)
            card->showTips = tipsOn;

    // 3. The jump text.
    const bool backBound = keyBindings[KeyAction::back].isBound();
    const bool forwardBound = keyBindings[KeyAction::forward].isBound();
    juce::String jump;
    if (backBound || forwardBound)
        jump = separator + keySuffix (KeyAction::back).trimStart() + keySuffix (KeyAction::forward)
               + " jump " + jumpDistanceText (keyBindings.jumpSeconds) + "s";

    // 4. Every other widget: its action, its key when one is bound, and a
    //    hint where there is one.
    setTip (toStartButton, "To the start (loop start)" + keySuffix (KeyAction::toStart) + jump);
    setTip (playButton, "Play / pause" + keySuffix (KeyAction::playPause));
    setTip (stopButton, "Stop and go to the start");
    setTip (loopButton, "Loop on / off" + keySuffix (KeyAction::loop) + separator + "drag in the waveform to set it");
    setTip (returnButton, "On pause, return to where you started");

    const int takeMode = engine.recorder.mode.load();
    if (takeMode == TakeRecorder::rec)
        setTip (takeButton, "Recording your input while the song plays" + separator + "click: play your take");
    else if (takeMode == TakeRecorder::playTake)
        setTip (takeButton, "Your take plays instead of your input" + separator + "click: off" + separator
                                + "right-click: clear");
    else
        setTip (takeButton, "Record your input while the song plays");
    setTip (clearTakeButton, "Clear take");

    setTip (tempoChip, juce::String::fromUTF8 ("Tempo \xe2\x80\x93 tap, \xc2\xbd, 2\xc3\x97, detect, bar 1"));
    setTip (countInButton, "Count-in on / off" + keySuffix (KeyAction::countIn));
    setTip (clickButton, "Click on / off" + keySuffix (KeyAction::click) + separator + "follows the bars like the count-in");
    setTip (countInSettingsButton, "Count-in and click settings");
    setTip (tunerButton, "Tuner" + keySuffix (KeyAction::tuner) + separator
                             + "playback pauses, you hear your instrument clean");

    if (const auto& song = engine.transport.getSong())
        setTip (fileButton, "Level " + signedOneDecimal (song->gainDb) + " dB" + separator + "song "
                                + signedOneDecimal (song->loudness) + " LUFS, plays at " + minus + "23 LUFS");
    else
        setTip (fileButton, "Load a song (or drop a file onto the window)");

    setTip (helpButton, "Manual");
    setTip (gearButton, "Audio, keys, window size");
    setTip (pageTabs, "SONG: practise one song" + separator + "SET: play a whole set");
    setTip (setNameButton, "Your set: new, open, rename, add songs, pause between songs");
    setTip (setBackButton, "Back to the set");
    setTip (speedKeyChip, "Speed and key: play the song slower or faster, or in another key");

    // The set page.
    setTip (setView.prevButton, "Previous song" + keySuffix (KeyAction::previousSong));
    setTip (setView.nextButton, "Next song" + keySuffix (KeyAction::nextSong));
    setTip (setView.playButton, "Play / pause the set" + keySuffix (KeyAction::playPause));
    setTip (setView.stopButton, "Stop and go to the start of the song");
    setTip (setView.autoNextButton, "After each song, go on to the next (after the pause)");
    setTip (setView.autoNextSwitch, "After each song, go on to the next (after the pause)");
    setTip (setView.practiseButton, juce::String::fromUTF8 ("Practise this song: waveform, loop, tempo"));
}
}
