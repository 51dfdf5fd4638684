/*
 * Time-stretches and pitch-shifts multichannel audio with a phase vocoder built from two classes.
 * Stft owns the windows, an input ring holding one block plus a hop, an output ring the length of
 * one block, and a per-sample sum of window products that readOutput divides by to undo the
 * overlap. StretchEngine::process maps each hop of output onto a position in the input, copies
 * input into the Stft ring up to that position, and calls runBlock once per hop. runBlock
 * analyses, rephases the band records in bandState, writes them back as spectra and overlap-adds
 * the synthesised frame. configure sizes every buffer and comes first; primeOutput starts a
 * stream, process continues it and flush ends it.
 */
#include "song/StretchEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vn
{
namespace
{
constexpr double pi = 3.14159265358979323846264338327950288;
// Floor for every window-product slot: readOutput divides by these slots, and advanceOutput resets
// freed slots to this value rather than to zero.
constexpr float tinyProduct = 1.0e-30f;
// Threshold on the sum of squared samples over all channels of one call; a call below it counts as
// silent.
constexpr float silenceEnergy = 1.0e-15f;

// Half-width of a partial's main lobe in bands, which the frequency map keeps
// rigid around every peak (the window's main lobe is about 2.4 bands).
constexpr float rigidLobeBands = 3.0f;

// Plain complex arithmetic: std::complex's operator* guards against NaN and
// infinity with a library call that the inner loops have no use for.
inline StretchComplex mul (StretchComplex a, StretchComplex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

inline StretchComplex mulConj (StretchComplex a, StretchComplex b) noexcept // a * conj (b)
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline float norm2 (StretchComplex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

inline StretchComplex scale (StretchComplex a, float s) noexcept
{
    return { a.real() * s, a.imag() * s };
}

// Reads one field of a band array at a fractional position; indices outside
// 0..count-1 read as zero.
template <typename Get>
inline auto readAt (int count, float x, Get get) noexcept -> decltype (get (0))
{
    using T = decltype (get (0));
    // The negated test also rejects NaN. For example, with count 4 and x = -0.5: lo truncates to
    // 0, is stepped down to -1, f = 0.5, a is zero and the result is half of get (0).
    if (! (x > -1.0f && x < (float) count))
        return T {};
    int lo = (int) x; // x > -1 here: truncation is the floor except just below 0
    if ((float) lo > x)
        --lo;
    const float f = x - (float) lo;
    const T a = lo >= 0 ? get (lo) : T {};
    const T b = lo + 1 < count ? get (lo + 1) : T {};
    return a + (b - a) * f;
}

// Power series of the order-zero modified Bessel function: each term is the previous one times x^2
// / (4 k^2), stopping once a term is no longer above 1e-4 or after 999 terms.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double x2 = x * x;
    for (int k = 1; k < 1000; ++k)
    {
        term = term * x2 / (4.0 * k * k);
        // The negated compare also ends the loop when the term is NaN.
        if (! (term > 1.0e-4))
            break;
        sum += term;
    }
    return sum;
}
} // namespace

//==============================================================================
int Stft::chooseFftSize (int blockLength) noexcept
{
    // Picks a transform size of the form 4 p m, where p is a power of two and m = ceil (q / p) is
    // at most 8 and never 7. Since p m >= q and q is about a quarter of blockLength, the size is
    // never below blockLength. For blockLength 4096: q = 1024, p = 128, m = 8, giving 4096. For
    // 700: q = 175, p = 32, m = 6, giving 768.
    const int q = ((blockLength + 1) / 2 + 1) / 2;
    int p = 1;
    while (p < q && p < 16)
        p *= 2;
    while (8 * p < q)
        p *= 2;
    // Once p has reached 16 the second loop keeps 8 p >= q, so m stays in 1..8. A value of 7 is
    // bumped to 8.
    int m = (q + p - 1) / p;
    if (m == 7)
        m = 8;
    return 4 * p * m;
}

// Allocates every buffer and sets the windows; each other Stft method relies on these sizes.
void Stft::configure (int numChannels, int newBlockLength, int newHop)
{
    channels = numChannels;
    blockLength = newBlockLength;
    fftSize = chooseFftSize (blockLength);
    bands = fftSize / 2;
    // The input ring holds one block, a hop of newer samples and one spare sample, so that analyse
    // can read a frame ending hop samples before the write position.
    inputLength = blockLength + newHop + 1;

    fft = std::make_unique<StretchFft> (fftSize);
    inputRing.assign ((size_t) (channels * inputLength), 0.0f);
    outputRing.assign ((size_t) (channels * blockLength), 0.0f);
    products.assign ((size_t) blockLength, 0.0f);
    spectra.assign ((size_t) (channels * bands), {});
    // The time buffer serves both the folded analysis frame, which fills fftSize samples, and a
    // full block.
    time.assign ((size_t) std::max (blockLength, fftSize), 0.0f);
    setHop (newHop);
}

// Builds a Kaiser window whose beta grows with the overlap ratio b = n / hop. For n = 4096 and hop
// = 1024: b = 4, bw is about 4.16 and beta is about 5.74.
void Stft::setHop (int newHop)
{
    hop = newHop;
    const int n = blockLength;

    const double b = (double) n / hop;
    // Clamping bw to at least 2 keeps the square-root argument below non-negative.
    double bw = b + 8.0 / ((b + 3.0) * (b + 3.0)) + 0.25 * std::max (0.0, 3.0 - b);
    bw = std::max (bw, 2.0);
    const double beta = pi * std::sqrt (bw * bw / 4.0 - 1.0);
    const double i0Beta = besselI0 (beta);

    std::vector<double> w ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // r runs from -1 towards 1; the n % 2 term samples an odd length symmetrically.
        const double r = (double) (2 * i + (n % 2)) / n - 1.0;
        w[(size_t) i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
    }

    // Make the squares of all overlapping windows sum to one at every sample.
    for (int i = 0; i < hop && i < n; ++i)
    {
        // Within each residue class modulo hop, the window is divided by the root of its sum of
        // squares. Because the analysis and synthesis windows are identical, their products then
        // overlap-add to exactly one.
        double s = 0.0;
        for (int j = i; j < n; j += hop)
            s += w[(size_t) j] * w[(size_t) j];
        const double d = std::sqrt (s);
        for (int j = i; j < n; j += hop)
            w[(size_t) j] /= d;
    }

    synthesisWindow.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        synthesisWindow[(size_t) i] = (float) w[(size_t) i];
    // Both windows are identical, so both peak offsets come out the same.
    analysisWindow = synthesisWindow;

    // Returns the first index whose value strictly exceeds the value at n / 2, or n / 2 when none
    // does.
    auto peakOf = [n] (const std::vector<float>& window)
    {
        int offset = n / 2;
        for (int i = 0; i < n; ++i)
            if (window[(size_t) i] > window[(size_t) offset])
                offset = i;
        return offset;
    };
    analysisOffset = peakOf (analysisWindow);
    synthesisOffset = peakOf (synthesisWindow);
}

// Restarts the stream as if it had been running with earlier frames counted at productWeight of a
// full frame.
void Stft::reset (float productWeight) noexcept
{
    // The first blockLength ring positions hold zeros and serve as history for the first analysis.
    inputWrite = blockLength;
    outputRead = 0;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), StretchComplex {});
    std::fill (products.begin(), products.end(), 0.0f);

    addWindowProducts();
    // Folds one frame's products into a cumulative sum from the top, so that products[i] is the
    // sum at i, i + hop, i + 2 hop and so on, which is what all earlier frames would have left
    // there.
    for (int i = blockLength - hop - 1; i >= 0; --i)
        products[(size_t) i] += products[(size_t) (i + hop)];
    for (auto& p : products)
        p = productWeight * p + tinyProduct;

    // Drops the first hop, so the output starts where a previous frame's tail would be playing.
    advanceOutput (hop);
}

// Writes at inputWrite without advancing it, so every channel is written from the same position
// and advanceInput follows once. A null samples pointer writes zeros, and the loop wraps as often
// as count needs.
void Stft::writeInput (int channel, int count, const float* samples) noexcept
{
    float* ring = inputRing.data() + (size_t) channel * (size_t) inputLength;
    int pos = inputWrite;
    int done = 0;
    while (done < count)
    {
        const int run = std::min (count - done, inputLength - pos);
        if (samples != nullptr)
            std::copy (samples + done, samples + done + run, ring + pos);
        else
            std::fill (ring + pos, ring + pos + run, 0.0f);
        done += run;
        pos = (pos + run) % inputLength;
    }
}

void Stft::advanceInput (int count) noexcept
{
    // Widened to 64 bits so that a large count cannot overflow before the modulo.
    inputWrite = (int) (((std::int64_t) inputWrite + count) % inputLength);
}

// samplesBack 0 takes the frame ending at the newest sample; hop takes the frame one hop earlier.
void Stft::analyse (int channel, int samplesBack) noexcept
{
    const float* ring = inputRing.data() + (size_t) channel * (size_t) inputLength;
    const int a = analysisOffset;
    const int n = fftSize;
    // The double modulo maps a negative start back into the ring.
    int start = inputWrite - samplesBack - blockLength;
    start = ((start % inputLength) + inputLength) % inputLength;

    float* t = time.data();
    const float* w = analysisWindow.data();
    // The part before the window's peak wraps to the end of the frame, with
    // its sign inverted, as the half-bin transform requires.
    for (int j = 0; j < blockLength; ++j)
    {
        int idx = start + j;
        if (idx >= inputLength)
            idx -= inputLength;
        const float v = w[j] * ring[idx];
        if (j >= a)
            t[j - a] = v;
        else
            t[n - a + j] = -v;
    }
    // Zero padding between the part from the peak onwards and the wrapped, inverted part, used
    // whenever fftSize exceeds blockLength.
    std::fill (t + (blockLength - a), t + (n - a), 0.0f);

    fft->forward (t, spectrum (channel));
}

// Undoes the analysis layout: the negated end of the time buffer becomes the samples before the
// window peak. The windowed frame is added into the output ring starting at outputRead, without
// normalising.
void Stft::synthesise (int channel) noexcept
{
    float* t = time.data();
    fft->inverse (spectrum (channel), t);

    float* out = outputRing.data() + (size_t) channel * (size_t) blockLength;
    const float* w = synthesisWindow.data();
    const int s = synthesisOffset;
    const int n = fftSize;
    // Each synthesised frame starts at the current read position, so a frame is added one hop
    // after the previous one.
    int idx = outputRead;
    for (int j = 0; j < s; ++j)
    {
        out[idx] += -w[j] * t[n - s + j];
        if (++idx == blockLength)
            idx = 0;
    }
    for (int j = s; j < blockLength; ++j)
    {
        out[idx] += w[j] * t[j - s];
        if (++idx == blockLength)
            idx = 0;
    }
}

void Stft::addWindowProducts() noexcept
{
    // Scaling by fftSize makes readOutput's division also remove a gain of fftSize from the
    // synthesised samples.
    const float factor = (float) fftSize;
    int idx = outputRead;
    for (int j = 0; j < blockLength; ++j)
    {
        products[(size_t) idx] += analysisWindow[(size_t) j] * synthesisWindow[(size_t) j] * factor;
        if (++idx == blockLength)
            idx = 0;
    }
}

// Returns the overlap-added sum divided by the accumulated window products, starting offset
// samples after the read position; it does not advance.
void Stft::readOutput (int channel, int offset, int count, float* destination) const noexcept
{
    const float* out = outputRing.data() + (size_t) channel * (size_t) blockLength;
    const float* wp = products.data();
    // offset is taken modulo blockLength, and the loop wraps at most once per run.
    int idx = (outputRead + offset) % blockLength;
    while (count > 0)
    {
        // Contiguous runs, so that the division vectorises.
        const int run = std::min (count, blockLength - idx);
        const float* __restrict o = out + idx;
        const float* __restrict w = wp + idx;
        float* __restrict d = destination;
        for (int i = 0; i < run; ++i)
            d[i] = o[i] / w[i];
        destination += run;
        count -= run;
        idx = 0;
    }
}

// Pre-multiplies by the current products so that readOutput's division returns these samples
// unchanged, provided the products at those slots are not changed in between. At most blockLength
// samples are added.
void Stft::addOutput (int channel, int count, const float* samples) noexcept
{
    float* out = outputRing.data() + (size_t) channel * (size_t) blockLength;
    int idx = outputRead;
    for (int i = 0; i < std::min (count, blockLength); ++i)
    {
        out[idx] += samples[i] * products[(size_t) idx];
        if (++idx == blockLength)
            idx = 0;
    }
}

// Clears the consumed output of every channel and resets its products to the floor, so those slots
// can take the tails of new frames. A count beyond blockLength clears the ring once, but the read
// position still moves by the full count.
void Stft::advanceOutput (int count) noexcept
{
    int idx = outputRead;
    int left = std::min (count, blockLength);
    while (left > 0)
    {
        const int run = std::min (left, blockLength - idx);
        for (int c = 0; c < channels; ++c)
        {
            float* out = outputRing.data() + (size_t) c * (size_t) blockLength + (size_t) idx;
            std::fill (out, out + run, 0.0f);
        }
        std::fill (products.data() + idx, products.data() + idx + run, tinyProduct);
        left -= run;
        idx = (idx + run) % blockLength;
    }
    // 64-bit arithmetic avoids overflow before the modulo.
    outputRead = (int) (((std::int64_t) outputRead + count) % blockLength);
}

// Makes the products non-decreasing from the read position onwards. Near the end of the ring fewer
// frames have added products, and this keeps those samples from being divided by less than an
// earlier slot's weight.
void Stft::settleOutput() noexcept
{
    float running = 0.0f;
    int idx = outputRead;
    for (int i = 0; i < blockLength; ++i)
    {
        running = std::max (running, products[(size_t) idx]);
        products[(size_t) idx] = running;
        if (++idx == blockLength)
            idx = 0;
    }
}

//==============================================================================
StretchEngine::StretchEngine (std::uint32_t seed)
    : random (seed)
{
    // The generator seed fixes the sequence of random time factors, so equal seeds with equal
    // input give equal output.
    resetBlockState();
}

// Must run before primeOutput or process. It sizes the per-channel band records and precomputes
// the per-band hop rotations, then resets the Stft with weight 0.1.
void StretchEngine::configure (int numChannels, int newBlockLength, int newHop)
{
    channels = numChannels;
    blockLength = newBlockLength;
    hop = newHop;

    stft.configure (channels, blockLength, hop);
    fftSize = stft.getFftSize();
    bands = fftSize / 2;

    const auto records = (size_t) channels * (size_t) bands;
    bandState.assign (records, {});
    predictions.assign (records, {});
    energy.assign ((size_t) bands, 0.0f);
    smoothedEnergy.assign ((size_t) bands, 0.0f);
    frequencyMap.assign ((size_t) bands, {});
    peaks.assign ((size_t) std::max (1, bands / 2), {});
    peakCount = 0;

    rotation.resize ((size_t) bands);
    for (int b = 0; b < bands; ++b)
    {
        // Angle 2 pi H (b + 0.5) / N, reduced exactly before the sine.
        const auto turns = ((std::int64_t) hop * (2 * b + 1)) % (2 * (std::int64_t) fftSize);
        const double angle = pi * (double) turns / fftSize;
        rotation[(size_t) b] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    // hopAngle is the hop rotation per band of frequency offset, and hopTurn is e^(i hopAngle);
    // fractionTurn is filled per block in rephaseBlock.
    hopAngle = (float) (2.0 * pi * hop / fftSize);
    fractionTurn.assign ((size_t) bands, {});
    hopTurn = { (float) std::cos (2.0 * pi * hop / fftSize), (float) std::sin (2.0 * pi * hop / fftSize) };

    scratch.assign ((size_t) (blockLength + hop), 0.0f);
    // Preroll holds one output latency per channel, with at least one sample so that the
    // per-channel pointers are valid.
    const int latency = std::max (1, stft.getOutputLatency());
    prerollScratch.assign ((size_t) (latency * channels), 0.0f);
    prerollPointers.resize ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        prerollPointers[(size_t) c] = prerollScratch.data() + (size_t) c * (size_t) latency;

    stft.reset (0.1f);
    resetBlockState();
}

// The maximum count makes process run a block at its very first output sample.
void StretchEngine::resetBlockState() noexcept
{
    samplesSinceBlock = std::numeric_limits<std::uint64_t>::max();
    newSpectrum = reanalyse = mapped = false;
}

void StretchEngine::clearBands() noexcept
{
    std::fill (bandState.begin(), bandState.end(), StretchBand {});
}

// Brings the input ring up to input index upTo, counted from inputStart. Only the newest
// blockLength + hop samples are written, since older ones would be overwritten anyway. Relies on
// process resetting copiedUpTo to zero at each call; a null inputs pointer writes zeros.
void StretchEngine::copyInputUpTo (const float* const* inputs, std::int64_t inputStart, std::int64_t upTo) noexcept
{
    if (upTo <= copiedUpTo)
        return;
    // The count is capped at the span the ring keeps.
    const auto count = (int) std::min<std::int64_t> (blockLength + hop, upTo - copiedUpTo);
    for (int c = 0; c < channels; ++c)
        stft.writeInput (c, count, inputs != nullptr ? inputs[c] + inputStart + upTo - count : nullptr);
    stft.advanceInput (count);
    copiedUpTo = upTo;
}

// Loads the last blockLength + hop samples of the range as history, aligned to the newest position
// and zero-filled in front when the range is shorter. Non-silent history ends any running silence.
void StretchEngine::fillInputHistory (const float* const* inputs, std::int64_t start, std::int64_t length, float rate) noexcept
{
    const int span = blockLength + hop;
    // first is where the kept tail begins; count is at most the span.
    const std::int64_t first = std::max<std::int64_t> (0, length - span);
    const int count = (int) (length - first);
    double sum = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        std::fill (scratch.begin(), scratch.end(), 0.0f);
        float* dest = scratch.data() + (span - count);
        for (int i = 0; i < count; ++i)
        {
            const float v = inputs[c][start + first + i];
            dest[i] = v;
            sum += (double) v * v;
        }
        stft.writeInput (c, span, scratch.data());
    }
    stft.advanceInput (span);

    if (sum >= silenceEnergy)
    {
        silenceCount = 0;
        silenceFirst = true;
    }
    historyLoaded = true;
    // Equals hop / (rate * hop), the normal time factor for an input interval of rate * hop
    // samples. When that interval falls to one sample or below, hop is used, the same as an
    // interval of one. For rate 0.8 and hop 1024 the result is 1.25.
    historyTimeFactor = rate * (float) hop > 1.0f ? 1.0f / rate : (float) hop;
}

// Starts a stream from the range start..start+length: resets all state, loads up to the input
// latency as history and stretches the surplus into one output latency of preroll.
void StretchEngine::primeOutput (const float* const* inputs, std::int64_t start, std::int64_t length) noexcept
{
    stft.reset (0.1f);
    previousInputOffset = -1;
    clearBands();
    silenceCount = 0;
    historyLoaded = false;
    resetBlockState();

    const int inLatency = stft.getInputLatency();
    const int outLatency = stft.getOutputLatency();
    // surplus is the input beyond the input latency; rate is the input samples consumed per
    // preroll output sample.
    const std::int64_t surplus = std::max<std::int64_t> (0, length - inLatency);
    const float rate = (float) surplus / (float) outLatency;

    fillInputHistory (inputs, start, length - surplus, rate);
    // The preroll is produced into scratch, and reading it advances the output ring by outLatency.
    process (inputs, start + length - surplus, surplus, prerollPointers.data(), 0, outLatency);

    // Bring the stream in with the odd mirror image of what would have come
    // before it, so that it starts without a step.
    for (int c = 0; c < channels; ++c)
    {
        float* pre = prerollPointers[(size_t) c];
        std::reverse (pre, pre + outLatency);
        for (int i = 0; i < outLatency; ++i)
            pre[i] = -pre[i];
        stft.addOutput (c, outLatency, pre);
    }
}

// Produces outputCount samples from inputCount input samples. Each hop of output runs one block,
// whose analysis ends at input index round (i inputCount / outputCount). For inputCount 1000,
// outputCount 800 and hop 256, the block at i = 256 ends at 320: the interval is 320, which
// triggers reanalysis, and the time factor is 0.8.
void StretchEngine::process (const float* const* inputs, std::int64_t inputStart, std::int64_t inputCount,
                             float* const* outputs, std::int64_t outputStart, std::int64_t outputCount) noexcept
{
    double sum = 0.0;
    if (inputs != nullptr)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = inputs[c] + inputStart;
            for (std::int64_t i = 0; i < inputCount; ++i)
                sum += (double) x[i] * x[i];
        }

    // Input positions count from inputStart within each call, so the copy mark restarts at zero.
    copiedUpTo = 0;

    if (sum < silenceEnergy)
    {
        // Pass-through starts only after more than two blocks' worth of consecutive silent input.
        // The first pass-through call clears block and band state, so the next sound starts fresh
        // with a block at its first sample.
        if (silenceCount >= (std::uint64_t) (2 * blockLength))
        {
            // A long silence passes straight through.
            if (silenceFirst)
            {
                silenceFirst = false;
                resetBlockState();
                clearBands();
            }
            for (int c = 0; c < channels; ++c)
            {
                float* out = outputs[c] + outputStart;
                // When the counts differ, the input is cycled with i % inputCount.
                if (inputCount > 0 && inputs != nullptr)
                    for (std::int64_t i = 0; i < outputCount; ++i)
                        out[i] = inputs[c][inputStart + i % inputCount];
                else
                    std::fill (out, out + outputCount, 0.0f);
            }
            copyInputUpTo (inputs, inputStart, inputCount);
            return;
        }
        // A silent call that is still processed normally adds its length to the running silence.
        silenceCount += (std::uint64_t) std::max<std::int64_t> (0, inputCount);
    }
    else
    {
        silenceCount = 0;
        silenceFirst = true;
    }

    std::int64_t i = 0;
    while (i < outputCount)
    {
        // samplesSinceBlock carries across calls, so blocks stay exactly one hop apart in the
        // output across call boundaries.
        if (samplesSinceBlock >= (std::uint64_t) hop)
        {
            samplesSinceBlock = 0;

            // The input index that this block's analysis ends at, rounded half
            // up, in exact integer arithmetic so long calls cannot drift.
            const auto num = 2 * (unsigned __int128) i * (unsigned __int128) inputCount + (unsigned __int128) outputCount;
            const auto inputOffset = std::min<std::int64_t> (inputCount, (std::int64_t) (num / (2 * (unsigned __int128) outputCount)));

            // After primeOutput previousInputOffset is -1, so the first interval is inputOffset +
            // 1.
            const std::int64_t inputInterval = inputOffset - previousInputOffset;
            previousInputOffset = inputOffset;
            copyInputUpTo (inputs, inputStart, inputOffset);

            // A new analysis is made only when the input moved forward or history was just loaded.
            // The frame one hop back is analysed again only when the interval differs from hop by
            // more than one sample; otherwise the previous input kept from the last block is used.
            newSpectrum = historyLoaded || inputInterval > 0;
            mapped = pitchFactor != 1.0f;
            if (newSpectrum)
                reanalyse = historyLoaded || std::abs (inputInterval - hop) > 1;
            // The time factor is output hop over input interval, and a zero or negative interval
            // counts as one sample.
            timeFactor = historyLoaded ? historyTimeFactor
                                       : (float) hop / (float) std::max<std::int64_t> (1, inputInterval);
            historyLoaded = false;

            runBlock();
        }

        // Output is read only up to the next block boundary.
        const auto run = std::min<std::int64_t> (outputCount - i, (std::int64_t) ((std::uint64_t) hop - samplesSinceBlock));
        for (int c = 0; c < channels; ++c)
            stft.readOutput (c, 0, (int) run, outputs[c] + outputStart + i);
        stft.advanceOutput ((int) run);
        samplesSinceBlock += (std::uint64_t) run;
        i += run;
    }

    // Leaves the ring ending at this call's last input sample. Subtracting inputCount makes the
    // next call's offsets relative to its own inputStart.
    copyInputUpTo (inputs, inputStart, inputCount);
    previousInputOffset -= inputCount;
}

// The Stft keeps one spectrum per channel, which analyse overwrites. So the frame one hop back is
// copied into previousInput before the current frame is analysed into input.
void StretchEngine::runBlock() noexcept
{
    const auto records = (size_t) bands;

    if (newSpectrum && reanalyse)
        for (int c = 0; c < channels; ++c)
        {
            stft.analyse (c, hop);
            const StretchComplex* s = stft.spectrum (c);
            StretchBand* band = bandState.data() + (size_t) c * records;
            for (int b = 0; b < bands; ++b)
                band[b].previousInput = s[b];
        }

    // When no new spectrum is taken, input keeps the last analysis, and rephaseBlock still
    // advances output from it.
    if (newSpectrum)
        for (int c = 0; c < channels; ++c)
        {
            stft.analyse (c, 0);
            const StretchComplex* s = stft.spectrum (c);
            StretchBand* band = bandState.data() + (size_t) c * records;
            for (int b = 0; b < bands; ++b)
                band[b].input = s[b];
        }

    rephaseBlock();

    for (int c = 0; c < channels; ++c)
    {
        StretchComplex* s = stft.spectrum (c);
        const StretchBand* band = bandState.data() + (size_t) c * records;
        for (int b = 0; b < bands; ++b)
            s[b] = band[b].output;
    }

    // Products are added once per frame at the same read position that synthesise uses.
    stft.addWindowProducts();
    for (int c = 0; c < channels; ++c)
        stft.synthesise (c);
}

// Ends the stream in outputCount samples. All but the last hop is produced from zero input, at
// rate input samples per output sample; the last hop is read directly from the ring.
void StretchEngine::flush (float* const* outputs, std::int64_t outputStart, std::int64_t outputCount, float rate) noexcept
{
    // For outputCount 5000 and hop 1024, plain is 3976 and rest is 1024. When outputCount is at
    // most hop, plain is 0 and all of it is read from the ring.
    const std::int64_t plain = std::max<std::int64_t> (0, outputCount - hop);
    if (plain > 0)
        process (nullptr, 0, (std::int64_t) ((float) plain * rate), outputs, outputStart, plain);

    const int rest = (int) (outputCount - plain);
    // No further frames will overlap the tail, so the products are made non-decreasing before
    // reading it.
    stft.settleOutput();

    // Whatever would ring on past the end is folded back, inverted, onto it.
    for (int c = 0; c < channels; ++c)
    {
        float* out = outputs[c] + outputStart;
        stft.readOutput (c, 0, rest, out + plain);
        // The rest samples that follow the end are read into scratch and subtracted in reverse
        // order from the last samples, which is the inverted fold.
        stft.readOutput (c, rest, rest, scratch.data());
        for (int i = 0; i < rest; ++i)
            out[outputCount - 1 - i] -= scratch[(size_t) i];
    }

    // After flush the ring and the phase memory are cleared, while each band's last input stays.
    stft.reset (0.1f);
    for (auto& band : bandState)
    {
        band.previousInput = {};
        band.output = {};
    }
}

//==============================================================================
float StretchEngine::bandTimeFactor() noexcept
{
    // With a time factor above 2, each draw is uniform between 4 - blockT and blockT. For blockT =
    // 3 that is 1..3.
    if (! blockRandom)
        return blockT;
    // The top bits of the draw scaled by 2^-24 give a fraction in 0..1.
    const float u = (float) (random() >> 8) * (1.0f / 16777216.0f);
    return blockLower + u * (blockT - blockLower);
}

// Sums band energy over the channels, storing each channel's energy in inputEnergy. It then
// smooths a copy with a one-pole filter swept down and up twice. The filter state carries over
// between sweeps and starts at zero on each call.
void StretchEngine::smoothBandEnergy() noexcept
{
    std::fill (energy.begin(), energy.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        StretchBand* band = bandState.data() + (size_t) c * (size_t) bands;
        for (int b = 0; b < bands; ++b)
        {
            const float e = norm2 (band[b].input);
            band[b].inputEnergy = e;
            energy[(size_t) b] += e;
        }
    }
    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());
    smoothingState = 0.0f;

    // The coefficient is g = 1 / (1 + N / (2H)); for N / H = 4 it is 1/3.
    const float sb = (float) fftSize / (float) hop;
    const float g = 1.0f / (1.0f + sb * 0.5f);
    float* sm = smoothedEnergy.data();
    for (int pass = 0; pass < 2; ++pass)
    {
        float e = smoothingState;
        for (int b = bands - 1; b >= 0; --b)
        {
            e += (sm[b] - e) * g;
            sm[b] = e;
        }
        for (int b = 0; b < bands; ++b)
        {
            e += (sm[b] - e) * g;
            sm[b] = e;
        }
        smoothingState = e;
    }
}

// Each run of bands whose energy exceeds the smoothed energy gives one peak. Runs beyond the
// capacity of peaks (half the bands, at least one) are dropped.
void StretchEngine::collectPeaks() noexcept
{
    peakCount = 0;
    const float n = (float) fftSize;
    int b = 0;
    while (b < bands)
    {
        // The negated compare also skips NaN.
        if (! (energy[(size_t) b] > smoothedEnergy[(size_t) b]))
        {
            ++b;
            continue;
        }

        double weighted = 0.0, total = 0.0;
        // top is the first band with the highest energy in the run.
        int e = b, top = b;
        while (e < bands && energy[(size_t) e] > smoothedEnergy[(size_t) e])
        {
            weighted += (double) e * energy[(size_t) e];
            total += energy[(size_t) e];
            if (energy[(size_t) e] > energy[(size_t) top])
                top = e;
            ++e;
        }

        if (peakCount < (int) peaks.size())
        {
            // The peak's centre sets the shift of its whole region, and the
            // shift error times (1 - pitch factor) is the output's pitch
            // error. The energy-weighted centre of the run is biased by where
            // the partial falls between bands (a tenth of a band and more
            // when the lobe is narrow, as at 48 kHz: several cents, over
            // thirty for a low bass note an octave down), so a parabola
            // through the log energies around the strongest band places it
            // instead; the window's lobe is close to a Gaussian, for which
            // that is nearly exact. The centre stays the fallback.
            float inputBand = (float) (weighted / total);
            if (top > 0 && top + 1 < bands)
            {
                const float below = energy[(size_t) top - 1], at = energy[(size_t) top], above = energy[(size_t) top + 1];
                if (below > 0.0f && above > 0.0f && at >= below && at >= above)
                {
                    const double l = std::log ((double) below), c = std::log ((double) at), r = std::log ((double) above);
                    const double curve = l - 2.0 * c + r;
                    // For energies 1, 4 and 2 around top: curve is about -2.08, and the offset is
                    // 0.5 (0 - 0.69) / -2.08, about +0.17 bands. The offset is clamped to half a
                    // band.
                    if (curve < 0.0)
                        inputBand = (float) (top + std::clamp (0.5 * (l - r) / curve, -0.5, 0.5));
                }
            }
            // The n factors cancel: the band centre b + 0.5 is scaled by the pitch factor. An
            // input band of 99.5 at factor 0.5 maps to output band 49.5.
            const float outputBand = (inputBand + 0.5f) / n * pitchFactor * n - 0.5f;
            peaks[(size_t) peakCount++] = { inputBand, outputBand };
        }
        // The band that ended the run is not above the smoothed energy, so it is skipped.
        b = e + 1;
    }
}

// For each output band, map holds the fractional input band to read and the gradient
// d(input)/d(output). The gradient scales the energy so that stretched regions keep their density.
// With no peaks the map is the identity.
void StretchEngine::buildFrequencyMap() noexcept
{
    StretchMapPoint* map = frequencyMap.data();
    for (int b = 0; b < bands; ++b)
        map[b] = { (float) b, 1.0f };

    if (peakCount == 0)
        return;

    const auto& first = peaks[0];
    // Bands below the first peak take its shift. For a peak at input 20 and output 40, band b
    // reads input b - 20.
    const int firstEnd = (int) std::min<float> (std::ceil (first.outputBand), (float) bands);
    for (int b = 0; b < firstEnd; ++b)
        map[b] = { (float) b + first.inputBand - first.outputBand, 1.0f };

    // Each peak region moves rigidly by its own shift; between two peaks the
    // shift changes along a cubic smoothstep. The smoothstep leaves out the
    // main lobe on either side (about three bands), so that all the bands of
    // a partial move by exactly its shift: a transition that reaches into
    // the lobe gives its bands slightly different phase advances and
    // mistunes the partial, by ten cents and more for low notes shifted an
    // octave down.
    for (int k = 1; k < peakCount; ++k)
    {
        const auto& prev = peaks[(size_t) (k - 1)];
        const auto& next = peaks[(size_t) k];
        // Peaks ascend in input band, so for a positive pitch factor span is positive. With lobe
        // at most span / 4, width is at least half the span.
        const float span = next.outputBand - prev.outputBand;
        const float lobe = std::min (rigidLobeBands, span * 0.25f);
        const float width = span - 2.0f * lobe;
        const float prevShift = prev.inputBand - prev.outputBand;
        const float shift = next.inputBand - next.outputBand - prevShift;
        const int from = (int) std::max<float> (0.0f, std::ceil (prev.outputBand));
        const int to = (int) std::min<float> (std::ceil (next.outputBand), (float) bands);
        for (int b = from; b < to; ++b)
        {
            // For peaks at outputs 10 and 30: lobe is 3 and width is 14. Bands 10..13 keep the
            // lower shift, 27..29 take the upper one, and the gradient is one plus the
            // smoothstep's slope.
            const float r = std::clamp (((float) b - prev.outputBand - lobe) / width, 0.0f, 1.0f);
            map[b] = { (float) b + prevShift + r * r * (3.0f - 2.0f * r) * shift,
                       1.0f + 6.0f * r * (1.0f - r) * shift / width };
        }
    }

    // Bands from the last peak upwards take its shift; the bounds are clamped for pitch factors
    // that move peaks past the top band.
    const auto& last = peaks[(size_t) (peakCount - 1)];
    const int lastFrom = (int) std::max<float> (0.0f, std::min<float> ((float) bands, std::trunc (last.outputBand)));
    for (int b = lastFrom; b < bands; ++b)
        map[b] = { (float) b + last.inputBand - last.outputBand, 1.0f };
}

// Works on each channel's band records. In the output field, the previous block's output goes in
// and the new block's output comes out.
void StretchEngine::rephaseBlock() noexcept
{
    const int k = bands;
    const float sb = (float) fftSize / (float) hop;
    // longStep is the second neighbour distance used in stage 4, and equals the overlap ratio N /
    // H rounded.
    longStep = (int) std::round (sb);
    blockT = std::max (0.5f, timeFactor);
    // Time factors below 0.5 are raised to 0.5.
    blockRandom = blockT > 2.0f;
    blockLower = blockRandom ? 4.0f - blockT : blockT;

    // The block is rephased in the five stages numbered below.
    // 1. Advance the previous output and input by what a band-centred
    //    sinusoid does over one hop.
    if (newSpectrum)
        for (int c = 0; c < channels; ++c)
        {
            StretchBand* band = bandState.data() + (size_t) c * (size_t) k;
            for (int b = 0; b < k; ++b)
            {
                // Both are advanced so that they are compared on the same time base as the new
                // input.
                band[b].output = mul (band[b].output, rotation[(size_t) b]);
                band[b].previousInput = mul (band[b].previousInput, rotation[(size_t) b]);
            }
        }

    // 2. Energies and the frequency map.
    if (! mapped)
    {
        // Without a pitch shift each band reads itself, and the energy is per channel, without
        // smoothing.
        for (auto& band : bandState)
            band.inputEnergy = norm2 (band.input);
        for (int b = 0; b < k; ++b)
            frequencyMap[(size_t) b] = { (float) b, 1.0f };
    }
    else
    {
        smoothBandEnergy();
        collectPeaks();
        buildFrequencyMap();
    }

    const StretchMapPoint* map = frequencyMap.data();

    if (mapped)
    {
        // e^(i theta f) for the fraction f of every band's input position,
        // by short series (theta f lies in 0..theta, below 1.5).
        for (int b = 0; b < k; ++b)
        {
            const float x = map[b].inputBand;
            int lo = (int) x;
            if ((float) lo > x)
                --lo;
            const float a = hopAngle * (x - (float) lo);
            const float a2 = a * a;
            // Taylor series of cos and sin up to the twelfth and eleventh powers.
            const float c = 1.0f + a2 * (-1.0f / 2 + a2 * (1.0f / 24 + a2 * (-1.0f / 720 + a2 * (1.0f / 40320 + a2 * (-1.0f / 3628800 + a2 * (1.0f / 479001600))))));
            const float sn = a * (1.0f + a2 * (-1.0f / 6 + a2 * (1.0f / 120 + a2 * (-1.0f / 5040 + a2 * (1.0f / 362880 + a2 * (-1.0f / 39916800))))));
            fractionTurn[(size_t) b] = { c, sn };
        }
    }

    // 3. Preliminary prediction: each band's previous output advanced by the
    //    phase the input moved over the hop at the mapped position.
    for (int c = 0; c < channels; ++c)
    {
        StretchBand* band = bandState.data() + (size_t) c * (size_t) k;
        StretchPrediction* pred = predictions.data() + (size_t) c * (size_t) k;
        for (int b = 0; b < k; ++b)
        {
            float e;
            StretchComplex in, prev;
            if (! mapped)
            {
                e = band[b].inputEnergy;
                in = band[b].input;
                prev = band[b].previousInput;
            }
            else
            {
                // All three read at the same fractional band x; out-of-range
                // neighbours read as zero. previousInput is read rotated (see
                // fractionTurn): both neighbours are first brought to the
                // hop rotation of x itself, so the phase the input moved is
                // measured against the advance of the frequency read there.
                // Interpolating the differently rotated neighbours directly
                // mistunes a pitch-shifted partial by several cents.
                const float x = map[b].inputBand;
                e = 0.0f;
                in = prev = {};
                if (x > -1.0f && x < (float) k)
                {
                    int lo = (int) x;
                    if ((float) lo > x)
                        --lo;
                    const float f = x - (float) lo;
                    const StretchComplex up = fractionTurn[(size_t) b];  // e^(i theta f)
                    const StretchComplex down = mulConj (up, hopTurn);   // e^(-i theta (1 - f))
                    float e0 = 0.0f, e1 = 0.0f;
                    StretchComplex i0, i1, p0, p1;
                    if (lo >= 0)
                    {
                        e0 = band[lo].inputEnergy;
                        i0 = band[lo].input;
                        p0 = mul (band[lo].previousInput, up);
                    }
                    if (lo + 1 < k)
                    {
                        e1 = band[lo + 1].inputEnergy;
                        i1 = band[lo + 1].input;
                        p1 = mul (band[lo + 1].previousInput, down);
                    }
                    // Energy is interpolated and scaled by the map's gradient, with a negative
                    // gradient counting as zero.
                    e = (e0 + (e1 - e0) * f) * std::max (0.0f, map[b].gradient);
                    in = i0 + (i1 - i0) * f;
                    prev = p0 + (p1 - p0) * f;
                }
            }

            // The previous block's mapped energy is kept only for this division; pred then holds
            // this block's energy and input for stage 4.
            const float prevEnergy = pred[b].energy;
            pred[b].energy = e;
            pred[b].input = in;
            const StretchComplex twist = mulConj (in, prev);
            // The previous output is rotated by the phase the input moved. Its magnitude is only
            // provisional: stage 4 sets each band's magnitude from its predicted energy.
            band[b].output = scale (mul (band[b].output, twist), 1.0f / (std::max (prevEnergy, e) + 1.0e-15f));
        }
    }

    // 4. Main prediction, upwards through the bands: each band's phase comes
    //    from its neighbours (final below, preliminary above) in the leading
    //    channel; the other channels keep their phase difference to it.
    auto outputFor = [] (const StretchPrediction& p, StretchComplex z) noexcept
    {
        // Sets the magnitude to sqrt (energy) and keeps only the angle of z. When the neighbour
        // sum nearly cancels, the band's own input phase is used instead.
        float n = norm2 (z);
        if (n <= 1.0e-15f)
        {
            z = p.input;
            n = norm2 (p.input) + 1.0e-15f;
        }
        return scale (z, std::sqrt (p.energy / n));
    };

    const int step = longStep;
    for (int b = 0; b < k; ++b)
    {
        // The lead channel is the one with the highest predicted energy, with ties going to the
        // lowest channel.
        int lead = 0;
        for (int c = 1; c < channels; ++c)
            if (predictions[(size_t) c * (size_t) k + (size_t) b].energy > predictions[(size_t) lead * (size_t) k + (size_t) b].energy)
                lead = c;

        StretchBand* band = bandState.data() + (size_t) lead * (size_t) k;
        const StretchPrediction* pred = predictions.data() + (size_t) lead * (size_t) k;
        const StretchPrediction& P = pred[b];
        auto inputAt = [band, k] (float x) noexcept { return readAt (k, x, [band] (int j) { return band[j].input; }); };

        StretchComplex phase {};
        const float x = map[b].inputBand;

        if (b > 0)
        {
            // Each neighbour term rotates that neighbour's output by the input's phase difference
            // over f bands, or step f bands. bandTimeFactor is drawn once per term, so the order
            // of the terms fixes the random sequence.
            const float f = bandTimeFactor();
            phase += mul (band[b - 1].output, mulConj (P.input, inputAt (x - f)));
            if (b >= step)
                phase += mul (band[b - step].output, mulConj (P.input, inputAt (x - (float) step * f)));
        }
        if (b < k - 1)
        {
            const float f = bandTimeFactor();
            // Bands above are still preliminary from stage 3, while bands below were already
            // finalised on this pass.
            phase += mulConj (band[b + 1].output, mulConj (pred[b + 1].input, inputAt (map[b + 1].inputBand - f)));
            if (b < k - step)
                phase += mulConj (band[b + step].output,
                                  mulConj (pred[b + step].input, inputAt (map[b + step].inputBand - (float) step * f)));
        }

        // Only the angle of phase is used, and the magnitude comes from the lead channel's energy.
        const StretchComplex leadOut = outputFor (P, phase);
        band[b].output = leadOut;

        for (int c = 0; c < channels; ++c)
        {
            if (c == lead)
                continue;
            const StretchPrediction& pc = predictions[(size_t) c * (size_t) k + (size_t) b];
            // Every other channel takes the lead's output rotated by its own input's phase
            // difference to the lead's input, at its own energy.
            bandState[(size_t) c * (size_t) k + (size_t) b].output = outputFor (pc, mul (leadOut, mulConj (pc.input, P.input)));
        }
    }

    // 5. The input just used becomes the previous input of the next hop.
    if (newSpectrum)
        for (auto& band : bandState)
            band.previousInput = band.input;
}
} // namespace vn
