// Speed-and-key render against its peers.
//
// A five-minute stereo 44.1 kHz song made here (a sustained chord, a bass
// line, noise and drum hits) is rendered at speed 0.75 and +2 semitones and at
// speed 1.25 and -3 semitones: by our render with all cores and with one, and
// by Rubber Band (its finer R3 and faster R2 engines, offline, one thread) and
// SoundTouch on the same input. A ten-second 440 Hz sine through each gives
// the pitch error. Every input and output buffer is allocated before the
// clock starts (our render allocates its own output, as it must). Ours is
// timed as the better of two runs; the peers, much slower, run once.
#include "song/SpeedKeyRender.h"

#include <rubberband/RubberBandStretcher.h>
#include <SoundTouch.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace
{
// One sample rate for everything: the synthesised song, the sine, both peers' settings, and the
// conversion from samples to hertz in measureCents, which therefore assumes every output is also
// at 44100 Hz.
constexpr double rate = 44100.0;

// Builds seconds × rate stereo samples from a chord with four harmonics, a bass note, a noise
// burst on each half-second beat and a low noise floor. The seed is fixed, so every run gets
// identical audio. Each channel draws its own noise, and the right channel is scaled by 0.9.
juce::AudioBuffer<float> makeSongBuffer (double seconds)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    const double chords[4][3] = { { 196.0, 246.94, 293.66 }, { 220.0, 261.63, 329.63 },
                                  { 174.61, 220.0, 261.63 }, { 196.0, 246.94, 293.66 } };
    const double bass[4] = { 49.0, 55.0, 43.65, 49.0 };
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // The chord changes every two seconds and cycles through four rows; for example t = 5.3 s
        // gives (int) 2.65 = 2, then 2 % 4 = 2, so row 2 (174.61, 220, 261.63 Hz).
        const int bar = (int) (t / 2.0) % 4;
        const double beat = std::fmod (t, 0.5);
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 4; ++h)
                v += 0.04 / h * std::sin (2.0 * M_PI * chords[bar][k] * h * t);
        // The bass envelope restarts each whole second: full level at t = 3.0 and exp(-3) ≈ 0.05
        // of it just before t = 4.0.
        v += 0.15 * std::sin (2.0 * M_PI * bass[bar] * t) * std::exp (-3.0 * std::fmod (t, 1.0));
        // The beat envelope starts at 0.4 on each beat and is almost gone 0.1 s later (0.4 × e⁻⁶ ≈
        // 0.001). Multiplied by noise × 30, its peak standard deviation is 0.4 × 0.01 × 30 = 0.12.
        const double hit = std::exp (-beat * 60.0) * 0.4;
        for (int c = 0; c < 2; ++c)
            b.getWritePointer (c)[i] = (float) (v + hit * noise (rng) * 30.0 + noise (rng)) * (c == 0 ? 1.0f : 0.9f);
    }
    return b;
}

double seconds (std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double> (d).count();
}

// Estimates pitch from upward zero crossings in the middle half of the signal only, which keeps
// onset and tail effects out. (crossings − 1) periods span last − first samples; for example 201
// crossings over 20045.45 samples give 200 × 44100 / 20045.45 = 440 Hz, which is 0 cents against
// 440. Fewer than two crossings yields NaN.
double measureCents (const float* x, std::int64_t n, double expected)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::int64_t i = n / 4; i + 1 < 3 * n / 4; ++i)
        if (x[i] < 0.0f && x[i + 1] >= 0.0f)
        {
            // Interpolates the crossing linearly between the two samples; for example x[i] = -0.1
            // and x[i+1] = 0.3 put it at i + 0.25.
            const double t = (double) i + x[i] / (double) (x[i] - x[i + 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2)
        return NAN;
    return 1200.0 * std::log2 ((crossings - 1) * rate / (last - first) / expected);
}

// Rubber Band offline: study everything, then process and retrieve in blocks.
struct RubberBandRun
{
    // The time ratio is the inverse of speed (0.75 gives 1.333, a longer output). The pitch scale
    // for +2 semitones is 2^(2/12) ≈ 1.1225. The output holds the expected length plus 65536
    // samples of slack, so the tail is not cut off.
    RubberBandRun (bool finer, const juce::AudioBuffer<float>& in, double speed, double semitones)
        : input (in),
          stretcher ((size_t) rate, (size_t) in.getNumChannels(),
                     RubberBand::RubberBandStretcher::OptionProcessOffline
                         | RubberBand::RubberBandStretcher::OptionThreadingNever
                         | (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                  : RubberBand::RubberBandStretcher::OptionEngineFaster),
                     1.0 / speed, std::pow (2.0, semitones / 12.0))
    {
        output.setSize (in.getNumChannels(), (int) (in.getNumSamples() / speed) + 65536);
        // Gives the stretcher the total input length and the largest block that study and process
        // will pass, both before any input.
        stretcher.setExpectedInputDuration ((size_t) in.getNumSamples());
        stretcher.setMaxProcessSize (block);
    }

    // Offline use needs two full passes over the same blocks: study all of them, then process
    // them. Each pass marks only its last block as final. Output is drained after every processed
    // block so the stretcher's internal queue stays small.
    std::int64_t run()
    {
        const int channels = input.getNumChannels(), n = input.getNumSamples();
        // Room for two channel pointers only; both inputs here are stereo.
        const float* in[2];
        for (int pos = 0; pos < n; pos += block)
        {
            const int count = std::min (block, n - pos);
            for (int c = 0; c < channels; ++c)
                in[c] = input.getReadPointer (c, pos);
            stretcher.study (in, (size_t) count, pos + count >= n);
        }
        std::int64_t written = 0;
        for (int pos = 0; pos < n; pos += block)
        {
            const int count = std::min (block, n - pos);
            for (int c = 0; c < channels; ++c)
                in[c] = input.getReadPointer (c, pos);
            stretcher.process (in, (size_t) count, pos + count >= n);
            written = drain (written);
        }
        // After the input ends, output is drained until available() turns negative (finished) or a
        // drain makes no progress while nothing is pending, so the loop cannot spin forever.
        while (stretcher.available() >= 0)
        {
            const auto before = written;
            written = drain (written);
            if (stretcher.available() < 0 || (written == before && stretcher.available() == 0))
                break;
        }
        return written;
    }

    // Copies whatever is ready into output at the current offset. When the buffer is full it stops
    // and leaves the remainder inside the stretcher, so the count returned never exceeds the
    // buffer.
    std::int64_t drain (std::int64_t written)
    {
        float* out[2];
        int avail;
        while ((avail = stretcher.available()) > 0)
        {
            const int room = output.getNumSamples() - (int) written;
            const int take = std::min (avail, room);
            if (take <= 0)
                break;
            for (int c = 0; c < output.getNumChannels(); ++c)
                out[c] = output.getWritePointer (c, (int) written);
            written += (std::int64_t) stretcher.retrieve (out, (size_t) take);
        }
        return written;
    }

    static constexpr int block = 4096;
    const juce::AudioBuffer<float>& input;
    RubberBand::RubberBandStretcher stretcher;
    juce::AudioBuffer<float> output;
};

// Interleaves the input in the constructor, outside the timed run. The output holds frames / speed
// + 65536 frames of samples for every channel.
struct SoundTouchRun
{
    SoundTouchRun (const juce::AudioBuffer<float>& in, double speed, double semitones)
        : channels (in.getNumChannels()), frames (in.getNumSamples()),
          interleaved ((size_t) (channels * frames)),
          output ((size_t) channels * (size_t) (frames / speed + 65536))
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = in.getSample (c, i);
        touch.setSampleRate ((unsigned) rate);
        touch.setChannels ((unsigned) channels);
        touch.setTempo (speed);
        touch.setPitchSemiTones (semitones);
    }

    // Feeds 4096-frame blocks and drains after each one. flush() then pushes out the samples still
    // held inside, and a final drain collects them.
    std::int64_t run()
    {
        const int block = 4096;
        std::int64_t written = 0;
        // Capacity counts frames, not floats: the interleaved size divided by the channel count.
        const auto capacity = (std::int64_t) (output.size() / (size_t) channels);
        auto drain = [&]
        {
            unsigned got;
            while (written < capacity
                   && (got = touch.receiveSamples (output.data() + written * channels,
                                                   (unsigned) std::min<std::int64_t> (block, capacity - written))) > 0)
                written += got;
        };
        for (int pos = 0; pos < frames; pos += block)
        {
            touch.putSamples (interleaved.data() + (size_t) pos * (size_t) channels, (unsigned) std::min (block, frames - pos));
            drain();
        }
        touch.flush();
        drain();
        return written;
    }

    // Pulls the left channel out of the interleaved output, because measureCents reads one
    // contiguous channel.
    float* channelZero (std::vector<float>& mono, std::int64_t n)
    {
        mono.resize ((size_t) n);
        for (std::int64_t i = 0; i < n; ++i)
            mono[(size_t) i] = output[(size_t) (i * channels)];
        return mono.data();
    }

    int channels, frames;
    std::vector<float> interleaved, output;
    soundtouch::SoundTouch touch;
};

// Times our render (best of two, all cores and one thread), then Rubber Band R2 and R3 and
// SoundTouch once each on the song. Each is also run untimed on the sine to measure pitch error.
void runCase (const std::shared_ptr<vn::Song>& song, const std::shared_ptr<vn::Song>& sine, double speed, double semitones)
{
    using clock = std::chrono::steady_clock;
    // The pitch the sine should reach: 440 × 2^(2/12) ≈ 493.88 Hz for +2 and 440 × 2^(-3/12) ≈
    // 369.99 Hz for -3.
    const double expected = 440.0 * std::pow (2.0, semitones / 12.0);
    // The label is picked from speed alone, so it matches only the two cases main runs.
    const char* label = speed < 1.0 ? "0.75x +2" : "1.25x -3";
    const int cores = (int) std::thread::hardware_concurrency();

    // Ours: the better of two runs each, so that the first touch of fresh
    // memory in a new process is not what is measured.
    std::shared_ptr<vn::Song> all;
    // Starting at 1e9 means the first timed run always replaces these values.
    double ourAll = 1e9, ourOne = 1e9;
    auto t0 = clock::now();
    for (int run = 0; run < 2; ++run)
    {
        // Frees the previous output before the rerun, so the earlier buffer is not alive during
        // the timed render.
        all.reset();
        t0 = clock::now();
        // The run printed as all cores passes 0 as the last argument; the one-thread runs below
        // pass 1.
        all = vn::renderSpeedKey (song, speed, semitones, nullptr, 0);
        ourAll = std::min (ourAll, seconds (clock::now() - t0));
    }
    for (int run = 0; run < 2; ++run)
    {
        t0 = clock::now();
        auto one = vn::renderSpeedKey (song, speed, semitones, nullptr, 1);
        ourOne = std::min (ourOne, seconds (clock::now() - t0));
    }
    // The sine render is untimed; only its pitch is used.
    auto ourSine = vn::renderSpeedKey (sine, speed, semitones, nullptr, 1);
    const double ourCents = measureCents (ourSine->samples.getReadPointer (0), ourSine->samples.getNumSamples(), expected);

    std::printf ("[%s] ours, all cores (%d hardware threads): %.3f s\n", label, cores, ourAll);
    std::printf ("[%s] ours, one thread: %.3f s\n", label, ourOne);
    std::printf ("[%s] ours, pitch error: %.3f cents\n", label, ourCents);

    // The peers' times are compared with our one-thread time, because they are configured to run
    // on one thread.
    for (bool finer : { false, true })
    {
        const char* name = finer ? "rubberband R3" : "rubberband R2";
        RubberBandRun peer (finer, song->samples, speed, semitones);
        t0 = clock::now();
        const auto produced = peer.run();
        const double t = seconds (clock::now() - t0);
        RubberBandRun peerSine (finer, sine->samples, speed, semitones);
        const auto sineProduced = peerSine.run();
        std::printf ("[%s] %s, one thread: %.3f s (%lld samples)\n", label, name, t, (long long) produced);
        std::printf ("[%s] %s / ours one thread: %.2f ratio\n", label, name, t / ourOne);
        std::printf ("[%s] %s, pitch error: %.3f cents\n", label, name,
                     measureCents (peerSine.output.getReadPointer (0), sineProduced, expected));
    }

    {
        SoundTouchRun peer (song->samples, speed, semitones);
        t0 = clock::now();
        const auto produced = peer.run();
        const double t = seconds (clock::now() - t0);
        SoundTouchRun peerSine (sine->samples, speed, semitones);
        const auto sineProduced = peerSine.run();
        std::vector<float> mono;
        std::printf ("[%s] soundtouch: %.3f s (%lld samples)\n", label, t, (long long) produced);
        std::printf ("[%s] soundtouch / ours one thread: %.2f ratio\n", label, t / ourOne);
        std::printf ("[%s] soundtouch, pitch error: %.3f cents\n", label,
                     measureCents (peerSine.channelZero (mono, sineProduced), sineProduced, expected));
    }
    // Prints the length of the second all-cores render, to compare with the peers' sample counts.
    std::printf ("[%s] ours output: %d samples\n", label, all != nullptr ? all->samples.getNumSamples() : 0);
}
} // namespace

int main()
{
    // Line-buffered output shows each figure as soon as it is printed, even while the slow peers
    // are running.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    // A ten-second, 0.5-amplitude 440 Hz tone, identical in both channels.
    juce::AudioBuffer<float> sineBuffer (2, (int) (10.0 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sineBuffer.getNumSamples(); ++i)
            sineBuffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * i / rate));

    const auto song = vn::makeSong (makeSongBuffer (300.0), rate, "bench", rate);
    const auto sine = vn::makeSong (sineBuffer, rate, "sine", rate);
    std::printf ("song: 300 s stereo at 44100 Hz\n");

    runCase (song, sine, 0.75, 2.0);
    runCase (song, sine, 1.25, -3.0);
    return 0;
}
