/*
 * Builds the mono signal and per-block loudness that song analysis works on, from audio fed in
 * chunks. Chunks go to add, which either passes them straight to take or, when the source rate
 * differs from analysisSampleRate, keeps a sliding window of input and resamples it through
 * convertUpTo before take. take sums the channels into one preallocated buffer and accumulates
 * each channel's sums of squares per block, keeping the loudest channel per block. finish converts
 * the remaining outputs, trims and scales the buffer, and turns the block values into a song
 * start; it moves the buffer out, so it ends the object's use.
 */
#include "song/AnalysisSamples.h"

#include "song/Cancel.h"
#include "song/LargeBuffers.h"
#include "song/Resampling.h"
#include "song/SongStart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vn
{
namespace
{
// The most outputs converted between cancel checks; scratch holds exactly this many samples per
// channel.
constexpr int piece = (int) StreamingResampler::cancelCheckOutputs;

// Rates within half a hertz of the analysis rate are taken as equal, so no resampler is made.
bool atAnalysisRate (double rate) noexcept { return std::abs (rate - analysisSampleRate) < 0.5; }
}

AnalysisSamplesMaker::AnalysisSamplesMaker (double rate, int numChannels, juce::int64 expectedLength)
    : sourceRate (rate), channels (std::max (1, numChannels))
{
    // The window, scratch and piece pointers exist only when resampling; without a resampler add
    // never touches them.
    if (! atAnalysisRate (sourceRate))
    {
        resampler = std::make_unique<StreamingResampler> (sourceRate, analysisSampleRate);
        history = resampler->historySamples();
        window.resize ((size_t) channels);
        scratch.assign ((size_t) channels, std::vector<float> ((size_t) piece));
        for (auto& s : scratch)
            pieces.push_back (s.data());
    }

    // A negative expected length becomes 0, and the capacity stays below the int limit so the
    // casts hold.
    const auto most = std::clamp<juce::int64> (expectedLength, 0, std::numeric_limits<int>::max() - 1);
    // Capacity is counted in output samples, and sum holds at least one sample even when nothing
    // is expected.
    const int capacity = resampler != nullptr ? resampledLength ((int) most, sourceRate, analysisSampleRate) : (int) most;
    sum = juce::AudioBuffer<float> (1, std::max (capacity, 1));
    adviseLargePages (sum);

    // findSongStart's blocks at the analysis rate.
    blockLength = std::max (1, (int) (analysisSampleRate * 0.01));
    lanes.assign ((size_t) channels, {});
    blockSums.resize ((size_t) channels);
}

AnalysisSamplesMaker::~AnalysisSamplesMaker() = default;

void AnalysisSamplesMaker::take (const float* const* y, int n)
{
    // Samples past the buffer's capacity are dropped, so converted never exceeds its length.
    n = (int) std::min<juce::int64> (n, sum.getNumSamples() - converted);
    if (n <= 0)
        return;

    // The sum of the channels, in their order, as the analysis adds them.
    float* out = sum.getWritePointer (0, (int) converted);
    // The first channel is copied and the rest added in order, so float rounding follows the
    // analysis's own order.
    std::copy_n (y[0], n, out);
    for (int ch = 1; ch < channels; ++ch)
        juce::FloatVectorOperations::add (out, y[ch], n);

    // Each block's sums of squares as findSongStart forms them: four
    // running sums over the block's first multiple of four samples, the
    // rest into the first, then joined in pairs. Each channel on its own,
    // whole quads at a time; the blocks they complete are joined after.
    const int quads = blockLength & ~3;
    // Lanes keep a partial block's four sums across calls; start is where this call resumes inside
    // that block.
    const auto start = (int) (converted % blockLength);
    size_t completed = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = y[ch];
        auto& s = lanes[(size_t) ch];
        auto& sums = blockSums[(size_t) ch];
        sums.clear();
        int at = start;
        for (int i = 0; i < n;)
        {
            // The fast path needs a quad boundary, a whole quad left before quads, and four input
            // samples left.
            if ((at & 3) == 0 && at + 4 <= quads && i + 4 <= n)
            {
                const int run = std::min ((quads - at) / 4, (n - i) / 4);
                double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
                for (int q = 0; q < run; ++q, i += 4)
                {
                    s0 += (double) x[i] * x[i];
                    s1 += (double) x[i + 1] * x[i + 1];
                    s2 += (double) x[i + 2] * x[i + 2];
                    s3 += (double) x[i + 3] * x[i + 3];
                }
                s = { s0, s1, s2, s3 };
                at += 4 * run;
                continue;
            }

            // With a block of 10 samples, quads is 8, so positions 0 to 7 rotate over the four
            // sums and 8 and 9 both go to the first.
            s[at < quads ? (size_t) (at & 3) : 0] += (double) x[i] * x[i];
            ++i;
            if (++at == blockLength)
            {
                sums.push_back ((s[0] + s[1]) + (s[2] + s[3]));
                s = {};
                at = 0;
            }
        }
        // Each channel gets the same n and start, so each completes the same number of blocks.
        completed = sums.size();
    }
    // A block's value is the largest sum of squares among the channels.
    for (size_t b = 0; b < completed; ++b)
    {
        double most = 0.0;
        for (const auto& sums : blockSums)
            most = std::max (most, sums[b]);
        loudest.push_back (most);
    }
    converted += n;
}

bool AnalysisSamplesMaker::convertUpTo (juce::int64 end, const std::atomic<bool>* cancel)
{
    // The end is clamped to the buffer's capacity; on cancel, converted stays at the last finished
    // piece.
    end = std::min<juce::int64> (end, sum.getNumSamples());
    while (converted < end)
    {
        if (isCancelled (cancel))
            return false;

        const int n = (int) std::min<juce::int64> (piece, end - converted);
        const int length = (int) window[0].size();
        // Channels go through the resampler in pairs; an odd last channel is converted alone.
        for (int ch = 0; ch < channels; ch += 2)
        {
            if (ch + 1 < channels)
                resampler->convertPair (window[(size_t) ch].data(), window[(size_t) ch + 1].data(), windowStart, length,
                                        scratch[(size_t) ch].data(), scratch[(size_t) ch + 1].data(), converted,
                                        converted, converted + n);
            else
                resampler->convert (window[(size_t) ch].data(), windowStart, length, scratch[(size_t) ch].data(),
                                    converted, converted, converted + n);
        }

        take (pieces.data(), n);
    }
    return true;
}

bool AnalysisSamplesMaker::add (const float* const* samples, int n, const std::atomic<bool>* cancel)
{
    if (isCancelled (cancel))
        return false;
    if (n <= 0)
        return true;

    if (resampler == nullptr)
    {
        // At the analysis rate already: the samples themselves.
        take (samples, n);
        received += n;
        return ! isCancelled (cancel);
    }

    // The window: the filter's history, then the new samples.
    const auto keep = (size_t) std::min<juce::int64> (history, received - windowStart);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& w = window[(size_t) ch];
        w.erase (w.begin(), w.end() - (std::ptrdiff_t) keep);
        w.insert (w.end(), samples[ch], samples[ch] + n);
    }
    windowStart = received - (juce::int64) keep;
    received += n;

    // Converts only outputs whose inputs have all arrived.
    return convertUpTo (resampler->outputsReady (received), cancel);
}

std::optional<AnalysisSamples> AnalysisSamplesMaker::finish (double gainDb, const std::atomic<bool>* cancel)
{
    // The last outputs, whose filter reaches past the end (zeros there).
    const juce::int64 length = resampler != nullptr ? (juce::int64) resampledLength ((int) received, sourceRate, analysisSampleRate)
                                                    : received;
    if (resampler != nullptr && ! convertUpTo (length, cancel))
        return std::nullopt;
    if (isCancelled (cancel))
        return std::nullopt;

    AnalysisSamples result;
    // Converted can fall short of length when the expected length was too small.
    const auto finalLength = (int) std::min<juce::int64> (length, converted);
    // If the unused tail exceeds both the used length and 1 << 20 samples, the buffer is
    // reallocated to release memory; otherwise it keeps its storage.
    const bool mostlyUnused = sum.getNumSamples() - finalLength > std::max (finalLength, 1 << 20);
    sum.setSize (1, finalLength, true, false, ! mostlyUnused);

    // The gain the song's samples got, on the mean of the channels.
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);
    // Dividing by the channel count makes the mono signal the channels' mean; two channels at 0 dB
    // get 0.5.
    sum.applyGain (gain / (float) channels);
    result.mono = std::move (sum);

    std::vector<float> values (loudest.size());
    const double squaredGain = (double) gain * (double) gain;
    for (size_t b = 0; b < loudest.size(); ++b)
        values[b] = (float) std::sqrt (loudest[b] * squaredGain / blockLength);
    result.songStart = songStartOfBlocks (values);
    return result;
}
}
