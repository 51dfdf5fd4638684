// CPU cost of the built-in amp: each factory program at host blocks of 64 and
// 512 samples on 10 s of 48 kHz stereo, and Debian's ZamTube VST3 on the same
// input through the same driver, for comparison. Prints real-time factors
// (seconds of audio per second of CPU on this thread) and the ratio.
#include "amp/AmprivaProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 10.0;
constexpr double pi = 3.14159265358979323846;

// Reads the calling thread's CPU clock, so time that other threads or processes take on the core
// is not counted; measure and main stay on one thread.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** A guitar-like test signal: plucked notes with decaying harmonics. */
juce::AudioBuffer<float> makeInput()
{
    // At 48 kHz for 10 s this gives 480,000 samples per channel.
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> input (2, n);
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    for (int i = 0; i < n; ++i)
    {
        // Each note lasts 12000 samples (0.25 s) and the six notes cycle; sample 30000, for
        // example, plays note 2 (146.83 Hz) at t = 6000 / 48000 = 0.125 s.
        const int note = (i / 12000) % 6;
        const double t = (i % 12000) / rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * pi * notes[note] * h * t) / h;
        // The harmonic amplitudes sum to at most 2.45, so the 0.25 gain keeps the peak near 0.61;
        // the decay restarts with each note and falls to exp(-0.75), about 0.47, by the note's
        // end.
        const float s = (float) (0.25 * v * std::exp (-3.0 * t));
        input.setSample (0, i, s);
        input.setSample (1, i, s);
    }
    return input;
}

/** Real-time factor of one processor on the input in host blocks of blockSize. */
double measure (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    // At least two channels are used so both input channels are fed; a processor with more
    // channels gets the stereo input repeated through ch % 2.
    const int channels = std::max (2, std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    const int n = input.getNumSamples();

    // Only the block loop is timed; prepareToPlay and releaseResources fall outside it.
    const double start = threadCpuSeconds();
    for (int pos = 0; pos < n; pos += blockSize)
    {
        // 480000 samples divide evenly into blocks of 64, but at 512 the last block holds only 256
        // samples.
        const int count = std::min (blockSize, n - pos);
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, input, ch % 2, pos, count);
        // The view wraps block's channel pointers at count samples, so a short final block reaches
        // the processor at its true length without a new allocation.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0, count);
        p.processBlock (view, midi);
    }
    const double used = threadCpuSeconds() - start;
    p.releaseResources();
    // For example, 0.05 s of CPU gives 10 / 0.05 = 200 times real time.
    return seconds / used;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto input = makeInput();
    const int blockSizes[] = { 64, 512 };

    std::unique_ptr<juce::AudioPluginInstance> zamTube;
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        // Only the bundle's first type is instantiated; if there is none, or creation fails, the
        // error is printed and the comparison lines are skipped.
        format.findAllTypesForFile (types, "/usr/lib/vst3/ZamTube.vst3");
        juce::String error;
        if (! types.isEmpty())
            zamTube = format.createInstanceFromDescription (*types[0], rate, 512, error);
        if (zamTube == nullptr)
            std::printf ("zamtube: not available (%s)\n", error.toRawUTF8());
    }

    for (int blockSize : blockSizes)
    {
        double slowest = 1e30, sum = 0.0;
        for (int program = 0; program < numFactoryPrograms; ++program)
        {
            // A new processor for each program, so no state carries over from the previous
            // program's run.
            AmprivaProcessor amp;
            amp.setCurrentProgram (program);
            const double factor = measure (amp, input, blockSize);
            slowest = std::min (slowest, factor);
            sum += factor;
            std::printf ("amp %s, block %d: %.1f x real time\n",
                         factoryPrograms[program].name, blockSize, factor);
        }
        const double mean = sum / numFactoryPrograms;
        std::printf ("amp mean, block %d: %.1f x real time\n", blockSize, mean);
        std::printf ("amp slowest, block %d: %.1f x real time\n", blockSize, slowest);

        if (zamTube != nullptr)
        {
            const double zam = measure (*zamTube, input, blockSize);
            std::printf ("zamtube, block %d: %.1f x real time\n", blockSize, zam);
            // A ratio above 1 means the amp processes faster than ZamTube.
            std::printf ("amp slowest / zamtube, block %d: %.2f ratio\n", blockSize, slowest / zam);
            std::printf ("amp mean / zamtube, block %d: %.2f ratio\n", blockSize, mean / zam);
        }
    }
    return 0;
}
