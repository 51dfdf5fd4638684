#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

/*  What the beat analysis reads of a song, made from the file's own samples
    while they decode (or from a buffer in memory), without holding the
    file at its own rate: the analysis reads the mean of the channels, and
    its song start reads the channels apart only as the loudness of each
    10 ms block. Made on the thread that feeds it (a job's thread), on no
    thread of its own.
*/
namespace vn
{
class StreamingResampler;

/** The one rate the beat analysis reads a song at, Hz. Its frames, hop and
    bands are fixed in samples, and the tempo and phase choices are close
    calls on some songs, so the same music read at two rates could read two
    tempos or two phases. Every song is therefore analysed from the file's
    own samples brought once to this rate, whatever the device plays it
    at: one song reads the same on every machine and every page, and a grid
    stored in a set or a session means the same on every device. Most files
    are at this rate already and are not converted at all. */
constexpr double analysisSampleRate = 44100.0;

/** A song as the beat analysis reads it, at analysisSampleRate: the mean
    of its channels with the song's normalisation gain applied, and where
    its music begins as findSongStart finds it in the channels at that rate
    (the same blocks, the same sums). About a quarter of a stereo song's
    memory at 96 kHz, half of it at 44.1 or 48 kHz. */
struct AnalysisSamples
{
    juce::AudioBuffer<float> mono;   ///< one channel at analysisSampleRate
    double songStart = 0.0;          ///< s
};

/** Makes AnalysisSamples from a song's channels as they arrive, each block
    in the order of the file. A source at another rate than the analysis's
    is converted as resampleBuffer converts it, both channels through the
    same taps, a few thousand samples at a time: nothing of it is kept but
    the filter's history, the mean and each block's loudness. */
class AnalysisSamplesMaker
{
public:
    /** expectedLength: the most source samples per channel that will come
        (memory for their result is reserved, its pages taken as written). */
    AnalysisSamplesMaker (double sourceRate, int channels, juce::int64 expectedLength);
    ~AnalysisSamplesMaker();

    /** The next n samples of each channel, without the normalisation gain.
        False when the cancel flag (may be null) was seen set. */
    bool add (const float* const* samples, int n, const std::atomic<bool>* cancel);

    /** After the last block: the rest converted, the gain applied to the
        mean and the song start found. Empty when cancelled. */
    std::optional<AnalysisSamples> finish (double gainDb, const std::atomic<bool>* cancel);

private:
    bool convertUpTo (juce::int64 end, const std::atomic<bool>* cancel);
    void take (const float* const* converted, int n);

    const double sourceRate;
    const int channels;
    std::unique_ptr<StreamingResampler> resampler;   // null at the analysis rate
    int history = 0;

    std::vector<std::vector<float>> window;   // per channel: source from windowStart on
    juce::int64 windowStart = 0, received = 0, converted = 0;
    std::vector<std::vector<float>> scratch;  // per channel: one piece of the conversion
    std::vector<const float*> pieces;         // scratch's channels

    juce::AudioBuffer<float> sum;              // the channels' sum, without the gain
    int blockLength = 1;
    std::vector<double> loudest;               // per complete block: the largest channel's sum of squares
    std::vector<std::array<double, 4>> lanes;  // per channel: the open block's running sums
    std::vector<std::vector<double>> blockSums; // per channel: the blocks one piece completed
};
}
