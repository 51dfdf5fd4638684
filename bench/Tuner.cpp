// Cost of one tuner tick and its pitch error, against aubio.
//
// A plucked string made here (harmonics that die away faster the higher they
// are, a little noise) is played at six open-string pitches of a guitar and
// the lowest of a bass. Each tick is what the tuner panel does 30 times a
// second on the message thread: readLatest of the newest 100 ms from the
// tuner queue, then detectPitch over 27..1400 Hz. aubio's "yin" and "yinfft"
// detectors get the same 100 ms windows. Timing is the mean over all ticks on
// one core; pitch error is in cents against the pitch the string was made at.
#include "song/Tuner.h"
#include "song/TunerFifo.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::vector<float> makePluck (double hz, double rate, double seconds)
{
    const int n = (int) (seconds * rate);
    std::vector<float> out ((size_t) n);
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.002f);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (int k = 1; k * hz < rate * 0.45 && k <= 30; ++k)
            v += std::exp (-t * (0.6 + 0.25 * k)) / k * std::sin (2.0 * juce::MathConstants<double>::pi * k * hz * t + 0.3 * k);
        out[(size_t) i] = 0.4f * (float) v + noise (rng);
    }
    return out;
}

double cents (double found, double truth)
{
    return found > 0.0 ? 1200.0 * std::log2 (found / truth) : 1.0e9;
}

struct Errors
{
    double sumAbs = 0.0, maxAbs = 0.0;
    int count = 0, misses = 0;

    void add (double c)
    {
        if (std::abs (c) > 50.0)   // a wrong note or nothing: counted apart
        {
            ++misses;
            return;
        }
        sumAbs += std::abs (c);
        maxAbs = std::max (maxAbs, std::abs (c));
        ++count;
    }
};

struct AubioDetector
{
    AubioDetector (const char* method, int size, double rate)
        : pitch (new_aubio_pitch (method, (uint_t) size, (uint_t) size, (uint_t) rate)),
          in (new_fvec ((uint_t) size)), out (new_fvec (1))
    {
        aubio_pitch_set_unit (pitch, "Hz");
    }
    ~AubioDetector()
    {
        del_aubio_pitch (pitch);
        del_fvec (in);
        del_fvec (out);
    }

    double detect (const std::vector<float>& window)
    {
        std::copy (window.begin(), window.end(), in->data);
        aubio_pitch_do (pitch, in, out);
        return out->data[0];
    }

    aubio_pitch_t* pitch;
    fvec_t* in;
    fvec_t* out;
};
}

int main()
{
    const double notes[] = { 41.20, 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const double seconds = 2.5;
    const int chunk = 256;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int n = (int) (rate * 0.1);
        const int ticksEvery = (int) (rate * 0.033);
        double tickSeconds = 0.0, yinSeconds = 0.0, yinFftSeconds = 0.0;
        int ticks = 0;
        Errors ours, yin, yinFft;

        for (double hz : notes)
        {
            const auto signal = makePluck (hz, rate, seconds);
            vn::TunerFifo fifo;
            std::vector<float> window;
            window.reserve ((size_t) vn::TunerFifo::capacity + (size_t) n);
            AubioDetector aubioYin ("yin", n, rate), aubioYinFft ("yinfft", n, rate);
            int sinceTick = 0;

            for (size_t pos = 0; pos + (size_t) chunk <= signal.size(); pos += (size_t) chunk)
            {
                fifo.push (signal.data() + pos, nullptr, chunk);
                sinceTick += chunk;
                if (sinceTick < ticksEvery)
                    continue;
                sinceTick = 0;

                const auto t0 = Clock::now();
                fifo.readLatest (window, n);
                vn::PitchEstimate estimate;
                if ((int) window.size() >= n)
                    estimate = vn::detectPitch (window.data(), (int) window.size(), rate, 27.0, 1400.0);
                const auto t1 = Clock::now();
                if ((int) window.size() < n)
                    continue;

                tickSeconds += std::chrono::duration<double> (t1 - t0).count();
                ++ticks;
                ours.add (estimate.clarity > 0.8 ? cents (estimate.frequency, hz) : 1.0e9);

                const auto a0 = Clock::now();
                const double y = aubioYin.detect (window);
                const auto a1 = Clock::now();
                const double yf = aubioYinFft.detect (window);
                const auto a2 = Clock::now();
                yinSeconds += std::chrono::duration<double> (a1 - a0).count();
                yinFftSeconds += std::chrono::duration<double> (a2 - a1).count();
                yin.add (cents (y, hz));
                yinFft.add (cents (yf, hz));
            }
        }

        const auto r = (int) rate;
        std::printf ("tick %d Hz: %.3f ms\n", r, 1000.0 * tickSeconds / ticks);
        std::printf ("aubio yin %d Hz: %.3f ms (ratio to ours %.2f)\n", r, 1000.0 * yinSeconds / ticks, yinSeconds / tickSeconds);
        std::printf ("aubio yinfft %d Hz: %.3f ms (ratio to ours %.2f)\n", r, 1000.0 * yinFftSeconds / ticks, yinFftSeconds / tickSeconds);
        for (auto [name, e] : { std::pair<const char*, Errors&> { "ours", ours }, { "aubio yin", yin }, { "aubio yinfft", yinFft } })
            std::printf ("error %s %d Hz: mean %.3f cents, max %.3f cents, %d of %d windows missed\n", name, r,
                         e.count > 0 ? e.sumAbs / e.count : 0.0, e.maxAbs, e.misses, e.count + e.misses);
    }
    return 0;
}
