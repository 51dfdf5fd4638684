#pragma once

#include "song/AnalysisSamples.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

/*  A song decoded completely into memory, normalised and at the device rate.

    Made on job threads (song pool, set preloading, speed-and-key renders) and
    never changed after it has been handed on: the message thread, the audio
    thread and analysis jobs read it at the same time without locks. Always
    held by std::shared_ptr.
*/
namespace vn
{
/** Where a song keeps what its beat analysis reads (Song::
    analysisSamples): set before the song is handed on, read by the
    analysis job and dropped from any thread. */
class AnalysisSamplesSlot
{
public:
    using Samples = std::shared_ptr<const AnalysisSamples>;

    void set (Samples samples) noexcept { std::atomic_store (&held, std::move (samples)); }
    Samples get() const noexcept { return std::atomic_load (&held); }
    void drop() const noexcept { std::atomic_store (&held, Samples {}); }

private:
    mutable Samples held;
};

struct Song
{
    juce::String path;                  ///< full path of the file, as passed to loadSong
    juce::AudioBuffer<float> samples;   ///< 1 or 2 channels at sampleRate, normalisation applied
    double sampleRate = 48000.0;        ///< rate of samples, Hz
    double fileSampleRate = 48000.0;    ///< the file's own rate, Hz
    double songStart = 0.0;             ///< where the music begins, s
    double loudness = 0.0;              ///< integrated loudness before normalisation, LUFS
    double gainDb = 0.0;                ///< normalisation gain applied to samples, dB
    std::vector<float> overview;        ///< min, max per point over all channels
    /** For a song whose samples are at another rate than the beat
        analysis reads: what the analysis reads of the file (the mean of
        its channels at that rate and its song start there), made while
        it decoded. Kept by loadSong where asked and dropped once the song
        has been analysed, so that it is held only that long (a later
        analysis decodes that much of the file again). */
    AnalysisSamplesSlot analysisSamples;
    juce::int32 overviewPoints = 4096;

    /** Length in seconds: samples per channel over sampleRate. */
    double getLengthSeconds() const noexcept
    {
        return sampleRate > 0.0 ? samples.getNumSamples() / sampleRate : 0.0;
    }
};

/** Decodes, measures and normalises, converts to targetRate (0 or less: the
    file's own rate) and builds the song; withAnalysisSamples also makes its
    analysisSamples where targetRate is not the analysis rate. Returns
    nullptr and sets error on failure; leaves error alone on success. Runs
    on job threads. With a cancel flag, a load that sees it
    set (it looks at least every few milliseconds of decoding and
    conversion) stops and returns nullptr, error left alone: nothing of it
    is meant for anyone any more. */
std::shared_ptr<Song> loadSong (const juce::String& path, juce::AudioFormatManager& formats,
                                double targetRate, juce::String& error,
                                const std::atomic<bool>* cancel = nullptr, bool withAnalysisSamples = false);

/** Only what the beat analysis reads of the file at path, decoded again
    for a song that no longer keeps it: its normalisation gain (gainDb,
    the song's) applied as the load applied it. Nullptr when the file can
    no longer be read or the cancel flag (may be null) was set. Holds
    nothing of the file at its own rate. Runs on job threads. */
std::shared_ptr<const AnalysisSamples> loadAnalysisSamples (const juce::String& path, juce::AudioFormatManager& formats,
                                                            double gainDb, const std::atomic<bool>* cancel);

/** Copies samples into a new song; finds its start and builds its overview.
    fileSampleRate <= 0 means "same as sampleRate". loudness and gainDb stay 0. */
std::shared_ptr<Song> makeSong (const juce::AudioBuffer<float>& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate);

/** The same, taking over the samples instead of copying them, so that a long
    song is not held twice while it is made. */
std::shared_ptr<Song> makeSong (juce::AudioBuffer<float>&& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate);
}
