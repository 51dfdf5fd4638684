#include "song/SpeedKeyRender.h"
#include "song/Cancel.h"
#include "song/LargeBuffers.h"
#include "song/StretchEngine.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace vn
{
namespace
{
// Output samples per engine call: between calls a chunk looks at its cancel
// flag. About three seconds of audio, a few tens of milliseconds of work.
constexpr std::int64_t sliceLength = 1 << 17;

struct ChunkPlan
{
    std::int64_t inStart = 0, inEnd = 0, outStart = 0, outEnd = 0;
    std::int64_t ownFrom = 0, ownTo = 0; // output range that no other chunk covers
    juce::AudioBuffer<float> buffer;     // the stretched chunk; unused when it is the only one
};

// The cross-fade weight of sample j of chunk n (of `chunks`, `length` samples
// long): power-complementary fades over `fade` samples at its inner ends.
struct Fades
{
    int chunks = 1;
    std::int64_t fade = 0;

    float operator() (int n, std::int64_t j, std::int64_t length) const noexcept
    {
        constexpr float halfPi = 1.57079632679489661923f;
        float g = 1.0f;
        if (n > 0 && j < fade)
            g = std::sin (halfPi * (float) j / (float) fade);
        if (n < chunks - 1 && j >= length - fade)
            g *= std::cos (halfPi * (float) (j + fade - length) / (float) fade);
        return g;
    }
};

int availableThreads (int requested)
{
    if (requested > 0)
        return std::min (requested, 8);
    const int hardware = (int) std::thread::hardware_concurrency();
    return hardware >= 2 ? std::min (hardware - 1, 8) : 1;
}

double meanPower (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) x[i] * x[i];
    }
    const double count = (double) buffer.getNumChannels() * (double) buffer.getNumSamples();
    return count > 0.0 ? sum / count : 0.0;
}

// Scales the mix across the seam between chunks a and b (chunk b is number
// n) so that every stretch of about 50 ms carries the power that the two faded
// chunks carry on their own, whatever their phase relation; the gains are
// interpolated between stretch centres and are 1 at both ends of the seam.
template <typename Weight>
void keepSeamPower (juce::AudioBuffer<float>& output, const ChunkPlan& a, const ChunkPlan& b, int n, Weight weight)
{
    const std::int64_t begin = b.outStart, end = std::min (a.outEnd, b.outEnd);
    if (end - begin < 4)
        return;

    const int channels = output.getNumChannels();
    const std::int64_t window = 2048;
    const std::int64_t count = std::max<std::int64_t> (1, (end - begin) / window);
    const double span = (double) (end - begin) / (double) count;

    // Anchors: gain 1 at both ends, a measured gain at each window centre.
    std::vector<double> at { (double) begin }, gain { 1.0 };
    for (std::int64_t k = 0; k < count; ++k)
    {
        const auto from = begin + (std::int64_t) (k * span), to = begin + (std::int64_t) ((k + 1) * span);
        double mixed = 0.0, separate = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* mix = output.getReadPointer (c);
            const float* x = a.buffer.getReadPointer (c);
            const float* y = b.buffer.getReadPointer (c);
            for (auto o = from; o < to; ++o)
            {
                const double xa = x[o - a.outStart] * (double) weight (n - 1, o - a.outStart, a.outEnd - a.outStart);
                const double yb = y[o - b.outStart] * (double) weight (n, o - b.outStart, b.outEnd - b.outStart);
                separate += xa * xa + yb * yb;
                mixed += (double) mix[o] * mix[o];
            }
        }
        at.push_back (0.5 * (double) (from + to));
        gain.push_back (mixed > 1.0e-12 ? std::clamp (std::sqrt (separate / mixed), 0.25, 4.0) : 1.0);
    }
    at.push_back ((double) end);
    gain.push_back (1.0);

    size_t seg = 0;
    for (auto o = begin; o < end; ++o)
    {
        while (seg + 2 < at.size() && (double) o >= at[seg + 1])
            ++seg;
        const double t = std::clamp (((double) o - at[seg]) / (at[seg + 1] - at[seg]), 0.0, 1.0);
        const auto g = (float) (gain[seg] + (gain[seg + 1] - gain[seg]) * t);
        for (int c = 0; c < channels; ++c)
            output.getWritePointer (c)[o] *= g;
    }
}

// The body of one worker: stretches its chunk and writes the part of the
// output that is its own (no neighbour overlaps it there); the overlaps are
// mixed after all workers are done. A lone chunk is stretched straight into
// the output.
void stretchChunkJob (const juce::AudioBuffer<float>& source, ChunkPlan& plan, int n, const Fades& fades,
                      juce::AudioBuffer<float>& output, double sampleRate, double semitones,
                      const std::atomic<bool>* cancel)
{
    if (isCancelled (cancel))
        return;
    const std::int64_t length = plan.outEnd - plan.outStart;
    if (fades.chunks == 1)
    {
        stretchChunk (source, output, plan.inStart, plan.inEnd, length, sampleRate, semitones, cancel);
        return;
    }
    if (! stretchChunk (source, plan.buffer, plan.inStart, plan.inEnd, length, sampleRate, semitones, cancel))
        return;
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        const float* chunk = plan.buffer.getReadPointer (c);
        float* dest = output.getWritePointer (c);
        for (auto o = plan.ownFrom; o < plan.ownTo; ++o)
            dest[o] = chunk[o - plan.outStart] * fades (n, o - plan.outStart, length);
    }
}
} // namespace

bool isUnchangedSpeedKey (double speed, double semitones) noexcept
{
    return std::abs (speed - 1.0) < 1.0e-4 && std::abs (semitones) < 1.0e-4;
}

bool stretchChunk (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& chunk,
                   std::int64_t inStart, std::int64_t inEnd, std::int64_t outLength,
                   double sampleRate, double semitones, const std::atomic<bool>* cancel)
{
    const int channels = source.getNumChannels();
    if (outLength <= 0)
        return true;

    // Bands far from any partial decay towards tiny values; denormal
    // arithmetic on them would slow the whole chunk down many times over.
    const juce::ScopedNoDenormals noDenormals;

    StretchEngine engine;
    const double r = (double) (float) sampleRate;
    engine.configure (channels, std::max (4, (int) (r * 0.12)), std::max (1, (int) (r * 0.03)));
    engine.pitchFactor = (float) std::pow (2.0, (double) ((float) semitones / 12.0f));

    const std::int64_t count = inEnd - inStart;
    const float ratio = (float) count / (float) outLength;
    const auto prime = (std::int64_t) ((float) engine.getOutputLatency() * ratio + (float) engine.getInputLatency());

    float* const* out = chunk.getArrayOfWritePointers();
    const float* const* in = source.getArrayOfReadPointers();

    if (count < prime)
    {
        for (int c = 0; c < channels; ++c)
            std::fill (out[c], out[c] + outLength, 0.0f);
        return true;
    }

    engine.primeOutput (in, inStart, prime);

    // Output samples before the flush. Worked out in double precision: in
    // single precision a chunk of more than 2^24 samples would be misplaced.
    const auto u = std::clamp<std::int64_t> ((std::int64_t) ((double) outLength - (double) prime / (double) ratio),
                                             0, outLength);

    // One long stream, handed to the engine in slices so that the cancel
    // flag is seen within a fraction of a second. Each slice takes the
    // input that the whole call would have given its outputs.
    const std::int64_t inputCount = count - prime;
    const std::int64_t inputBase = inStart + prime;
    auto inputAt = [&] (std::int64_t o)
    {
        const auto num = 2 * (unsigned __int128) o * (unsigned __int128) inputCount + (unsigned __int128) u;
        return (std::int64_t) (num / (2 * (unsigned __int128) u));
    };

    if (u == 0)
        engine.process (in, inputBase, inputCount, out, 0, 0);

    for (std::int64_t o = 0; o < u; o += sliceLength)
    {
        if (isCancelled (cancel))
            return false;
        const std::int64_t oEnd = std::min (u, o + sliceLength);
        const std::int64_t iStart = inputAt (o), iEnd = inputAt (oEnd);
        engine.process (in, inputBase + iStart, iEnd - iStart, out, o, oEnd - o);
    }

    engine.flush (out, u, outLength - u, ratio);
    return true;
}

std::shared_ptr<Song> renderSpeedKey (const std::shared_ptr<Song>& source, double speed, double semitones,
                                      const std::atomic<bool>* cancel, int threads)
{
    if (source == nullptr || source->samples.getNumChannels() <= 0 || isCancelled (cancel))
        return {};

    speed = std::isfinite (speed) ? std::clamp (speed, 0.5, 1.5) : 1.0;
    semitones = std::isfinite (semitones) ? semitones : 0.0;
    const auto& samples = source->samples;
    const int channels = samples.getNumChannels();
    const std::int64_t len = samples.getNumSamples();
    const double sampleRate = source->sampleRate;
    const std::int64_t outLength = std::max<std::int64_t> (1, std::llrint ((double) len / speed));

    const std::int64_t perChunk = std::max<std::int64_t> (1, (std::int64_t) (sampleRate * 20));
    const std::int64_t whole = len / perChunk;
    const int w = whole >= 1 ? (int) std::min<std::int64_t> (availableThreads (threads), whole) : 1;
    const std::int64_t margin = (std::int64_t) sampleRate;

    std::vector<ChunkPlan> plan ((size_t) w);
    for (int i = 0; i < w; ++i)
    {
        auto& p = plan[(size_t) i];
        p.inStart = std::max<std::int64_t> (0, len * i / w - (i > 0 ? margin : 0));
        p.inEnd = std::min<std::int64_t> (len, len * (i + 1) / w + (i < w - 1 ? margin : 0));
        p.outStart = std::llrint ((double) p.inStart / speed);
        p.outEnd = std::min<std::int64_t> (std::llrint ((double) p.inEnd / speed), outLength);
    }
    for (int i = 0; i < w; ++i)
    {
        auto& p = plan[(size_t) i];
        p.ownFrom = i > 0 ? plan[(size_t) i - 1].outEnd : 0;
        p.ownTo = i < w - 1 ? plan[(size_t) i + 1].outStart : outLength;
        // Not cleared: every sample is written. Left to the workers to
        // touch, so a cancel is answered quickly and the pages are faulted
        // in on every core at once.
        if (w > 1)
        {
            p.buffer.setSize (channels, (int) std::max<std::int64_t> (1, p.outEnd - p.outStart));
            adviseLargePages (p.buffer);
        }
    }
    juce::AudioBuffer<float> output (channels, (int) outLength);
    adviseLargePages (output);
    // An empty song still comes out one sample long, which no chunk covers.
    if (plan.back().outEnd < outLength)
        output.clear ((int) plan.back().outEnd, (int) (outLength - plan.back().outEnd));

    Fades fades;
    fades.chunks = w;
    fades.fade = 2 * std::llrint ((double) margin / speed);

    // One worker per chunk; a chunk whose thread cannot be started runs here
    // after the others, so the song is never returned half rendered.
    std::vector<std::thread> workers;
    std::vector<int> inlineChunk;
    workers.reserve ((size_t) w);
    for (int i = 0; i < w; ++i)
    {
        try
        {
            workers.emplace_back (stretchChunkJob, std::cref (samples), std::ref (plan[(size_t) i]), i, std::cref (fades),
                                  std::ref (output), sampleRate, semitones, cancel);
        }
        catch (const std::system_error&)
        {
            inlineChunk.push_back (i);
        }
    }
    for (auto& t : workers)
        t.join();
    for (int i : inlineChunk)
        stretchChunkJob (samples, plan[(size_t) i], i, fades, output, sampleRate, semitones, cancel);

    if (isCancelled (cancel))
        return {};

    // Mix the overlaps. Neighbouring chunks were stretched independently, so
    // within an overlap each partial has some fixed but arbitrary phase offset
    // between them: fades whose amplitudes sum to one dip by about 3 dB in the
    // middle of every seam, fades whose powers sum to one are right only on
    // average. So the fade keeps the power: power-complementary fades, then a
    // gain that brings each stretch of the mix to the power the two faded
    // chunks carry on their own.
    for (int n = 1; n < w; ++n)
    {
        const auto& a = plan[(size_t) n - 1];
        const auto& b = plan[(size_t) n];
        const auto lengthA = a.outEnd - a.outStart, lengthB = b.outEnd - b.outStart;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = a.buffer.getReadPointer (c);
            const float* y = b.buffer.getReadPointer (c);
            float* dest = output.getWritePointer (c);
            for (auto o = b.outStart; o < a.outEnd; ++o)
                dest[o] = x[o - a.outStart] * fades (n - 1, o - a.outStart, lengthA)
                          + y[o - b.outStart] * fades (n, o - b.outStart, lengthB);
        }
        keepSeamPower (output, a, b, n, fades);
    }
    plan.clear();

    // Overlapping blocks whose phases were made to continue rather than taken
    // from the input add up a little weaker than the input: by 0.5 to 2 dB,
    // the more the denser the sound and the further the speed is from 1. The
    // song's measured loudness and normalisation are copied below, so bring
    // its power back to the source's (lifting only, by at most 3 dB).
    const double sourcePower = meanPower (samples), renderedPower = meanPower (output);
    if (sourcePower > 1.0e-20 && renderedPower > 1.0e-20)
        output.applyGain ((float) std::clamp (std::sqrt (sourcePower / renderedPower), 1.0, 1.4125375446227544));

    auto song = makeSong (std::move (output), sampleRate, source->path, source->fileSampleRate);
    song->loudness = source->loudness;
    song->gainDb = source->gainDb;
    song->songStart = source->songStart / speed;
    return song;
}
} // namespace vn
