#pragma once

#include "engine/SongTransport.h"
#include "panels/Segmented.h"
#include "song/BeatGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The tempo popover: the tempo at the play position and where it came from,
    half and double tempo, tapping, a typed tempo, a new detection, bar 1 moved
    by beats, the song start moved by 0.05 s or back to the first sound, and
    the time signature. Every edit installs a new grid in the transport
    through setBeatGrid; the song start is written to the transport directly.
    Owned by the overlay; message thread only. A 200 ms timer keeps the
    read-outs current while the song plays. */
namespace vn
{
class TempoPanel : public juce::Component,
                   private juce::Timer
{
public:
    /** Taps further apart than this start a new series. */
    static constexpr double tapSeriesGap = 2.0;
    /** A tapped or typed tempo is taken only within these limits. */
    static constexpr double minBpm = 30.0, maxBpm = 300.0;

    /** The transport is the engine's; it outlives the panel. */
    explicit TempoPanel (SongTransport* transport);
    ~TempoPanel() override;

    /** Called after the panel installed a grid, and after every song-start
        change. Set by the owner. */
    std::function<void()> onGridChanged;
    /** Called by DETECT; the owner runs the analysis again. */
    std::function<void()> onRedetect;

    /** A tap at the given time in seconds (the button passes the
        high-resolution clock). */
    void tap (double nowSeconds);

    /** Reads the read-out's text as a tempo and installs it when it lies
        within 30..300 BPM; always shows the current tempo again. */
    void applyTypedTempo();

    /** Moves the song start to t, limited to 0..length - 0.1 s; a grid set by
        hand moves its 1 along. */
    void setSongStart (double t);

    /** The song's length in seconds, 600 without a song. */
    double getSongLength() const;

    /** Reads the transport and updates the read-outs and enablement. */
    void refresh();

    /** "120" or "96.5": no decimals within 0.05 of a whole number. */
    static juce::String formatBpm (double bpm);
    /** Where the tempo comes from, for a grid (null: none). */
    static juce::String getStatusText (const BeatGrid* grid);

    const std::vector<double>& getTapTimes() const noexcept { return tapTimes; }

    //==============================================================================
    juce::Label tempoLabel, statusLabel, songStartLabel;
    juce::TextButton halfButton, doubleButton { juce::String::fromUTF8 ("2\xc3\x97") }, tapButton { "TAP" },
                     detectButton { "DETECT" }, barEarlierButton, barLaterButton, startEarlierButton,
                     startLaterButton, resetStartButton { "RESET" };
    Segmented timeSignature { { "4/4", "3/4", "6/8" }, false, nullptr };

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void timerCallback() override;
    void applyGrid (const BeatGrid& grid);
    const BeatGrid* getGrid() const;   ///< the grid pointer, set or not
    bool hasGrid() const;              ///< a grid of at least two beats

    SongTransport* transport;
    std::vector<double> tapTimes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoPanel)
};
}
