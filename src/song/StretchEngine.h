#pragma once

#include "song/StretchFft.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

/*  The stretch engine: changes the speed and the pitch of multichannel audio
    independently, as a phase vocoder with phase locking between neighbouring
    bands and between channels.

    Input is cut into overlapping windowed blocks, each block is transformed
    with StretchFft, rephaseBlock gives the output block phases that continue
    the previous output block (and moves the spectrum by the pitch factor),
    and the blocks are transformed back and overlap-added into an output ring.

    The caller chooses on every process call how many input samples it hands
    in and how many output samples it wants; their ratio is the playback rate
    (input samples per output sample).

    Owned by one thread (each render worker builds its own on its stack);
    never shared, no locks. Everything is sized by configure; prime, process
    and flush allocate nothing.
*/
namespace vn
{
using StretchComplex = std::complex<float>;

/** Frame machinery of the engine: input ring, windows, transform, output
    ring and the ring of window products that every output sample is divided
    by when read. Used only inside StretchEngine. */
class Stft
{
public:
    void configure (int channels, int blockLength, int hop);

    void setHop (int hop);
    void reset (float productWeight) noexcept;

    /** Writes count samples (null: zeros) at the input write position of one
        channel; advanceInput moves the shared position once all are written. */
    void writeInput (int channel, int count, const float* samples) noexcept;
    void advanceInput (int count) noexcept;

    void analyse (int channel, int samplesBack) noexcept;
    void synthesise (int channel) noexcept;
    void addWindowProducts() noexcept;
    void readOutput (int channel, int offset, int count, float* destination) const noexcept;
    void addOutput (int channel, int count, const float* samples) noexcept;
    void advanceOutput (int count) noexcept;
    void settleOutput() noexcept;

    StretchComplex* spectrum (int channel) noexcept { return spectra.data() + (size_t) channel * (size_t) bands; }

    int getFftSize() const noexcept { return fftSize; }
    int getInputLatency() const noexcept { return blockLength - analysisOffset; }
    int getOutputLatency() const noexcept { return synthesisOffset; }
    const std::vector<float>& getWindow() const noexcept { return synthesisWindow; }

    /** The FFT size for a block length: N >= B with N / 2 a power of two
        times 1, 3 or 5. */
    static int chooseFftSize (int blockLength) noexcept;

private:
    int channels = 0, blockLength = 0, hop = 0, fftSize = 0, bands = 0;
    int inputLength = 0, inputWrite = 0, outputRead = 0;
    int analysisOffset = 0, synthesisOffset = 0;

    std::vector<float> inputRing, outputRing, products;
    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<StretchComplex> spectra;
    std::vector<float> time;
    std::unique_ptr<StretchFft> fft;
};

/** Per channel and band: the analysed spectra and the synthesised output. */
struct StretchBand
{
    StretchComplex input;         ///< spectrum of the newest analysed block
    StretchComplex previousInput; ///< spectrum of the block one hop earlier
    StretchComplex output;        ///< spectrum given to the newest synthesised block
    float inputEnergy = 0.0f;     ///< |input|^2
};

/** Per channel and band, kept from block to block. */
struct StretchPrediction
{
    float energy = 0.0f;  ///< energy expected for the output band
    StretchComplex input; ///< input read at the band's mapped position
};

/** Which fractional input band feeds an output band, and the slope there. */
struct StretchMapPoint
{
    float inputBand = 0.0f;
    float gradient = 1.0f;
};

/** A spectral peak: its energy-weighted centre and where the pitch moves it. */
struct StretchPeak
{
    float inputBand = 0.0f;
    float outputBand = 0.0f;
};

class StretchEngine
{
public:
    /** The random generator (used only for very strong stretches) is seeded
        with a fixed value, so a render repeats exactly on any machine. */
    explicit StretchEngine (std::uint32_t seed = std::mt19937::default_seed);

    /** Sets the parameters, chooses the FFT size, sizes every buffer and
        resets the frame and block state. */
    void configure (int channels, int blockLength, int hop);

    /** The frequency multiplier; exactly 1 leaves the spectrum unmapped. */
    float pitchFactor = 1.0f;

    /** Starts a new stream so that the output of the next process call lines
        up with the input that follows the first `length` samples (read from
        inputs[c] + start). */
    void primeOutput (const float* const* inputs, std::int64_t start, std::int64_t length) noexcept;

    /** Consumes inputCount samples per channel from inputs[c] + inputStart
        (inputs null: silence) and writes exactly outputCount samples per
        channel to outputs[c] + outputStart. */
    void process (const float* const* inputs, std::int64_t inputStart, std::int64_t inputCount,
                  float* const* outputs, std::int64_t outputStart, std::int64_t outputCount) noexcept;

    /** Writes the last outputCount samples of the stream without more input,
        assuming the given playback rate for the silence it feeds. */
    void flush (float* const* outputs, std::int64_t outputStart, std::int64_t outputCount, float rate) noexcept;

    int getFftSize() const noexcept { return stft.getFftSize(); }
    int getInputLatency() const noexcept { return stft.getInputLatency(); }
    int getOutputLatency() const noexcept { return stft.getOutputLatency(); }
    int getBlockLength() const noexcept { return blockLength; }
    int getHop() const noexcept { return hop; }

private:
    void fillInputHistory (const float* const* inputs, std::int64_t start, std::int64_t length, float rate) noexcept;
    void copyInputUpTo (const float* const* inputs, std::int64_t inputStart, std::int64_t upTo) noexcept;
    void resetBlockState() noexcept;
    void clearBands() noexcept;
    void runBlock() noexcept;

    void rephaseBlock() noexcept;
    void smoothBandEnergy() noexcept;
    void collectPeaks() noexcept;
    void buildFrequencyMap() noexcept;
    float bandTimeFactor() noexcept;

    Stft stft;
    std::mt19937 random;

    int channels = 0, blockLength = 0, hop = 0, fftSize = 0, bands = 0;

    std::vector<StretchBand> bandState;        // channels x bands
    std::vector<StretchPrediction> predictions; // channels x bands, never cleared
    std::vector<float> energy, smoothedEnergy;
    std::vector<StretchMapPoint> frequencyMap;
    std::vector<StretchPeak> peaks;
    int peakCount = 0;
    float smoothingState = 0.0f;
    std::vector<StretchComplex> rotation; // e^(i 2 pi H (b + 0.5) / N)
    float hopAngle = 0.0f;                // 2 pi H / N, the rotation step between bands
    StretchComplex hopTurn;               // e^(i 2 pi H / N)
    std::vector<StretchComplex> fractionTurn; // per band, e^(i 2 pi H f / N), f the fraction of its input position

    // Block state.
    std::uint64_t samplesSinceBlock = 0;
    std::int64_t previousInputOffset = -1;
    std::int64_t copiedUpTo = 0;
    bool newSpectrum = false, reanalyse = false, mapped = false;
    float timeFactor = 1.0f;
    std::uint64_t silenceCount = 0;
    bool silenceFirst = true;
    bool historyLoaded = false;
    float historyTimeFactor = 1.0f;

    // Per-block constants of the spectral processing.
    float blockT = 1.0f, blockLower = 1.0f;
    bool blockRandom = false;
    int longStep = 1;

    std::vector<float> scratch;           // B + H, input history and flush fold-back
    std::vector<float> prerollScratch;    // output latency x channels
    std::vector<float*> prerollPointers;  // channels
};
}
