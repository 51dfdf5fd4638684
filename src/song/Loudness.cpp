#include "song/Loudness.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace vn
{
namespace
{
// One biquad section in transposed direct form II, a0 normalised to 1.
struct Biquad
{
    double b0, b1, b2, a1, a2;
};

// The two K-weighting stages for rate fs: a high shelf, then a high-pass.
void kWeighting (double fs, Biquad& shelf, Biquad& highPass)
{
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf = { (vh + vb * k / q + k * k) / a0,
                  2.0 * (k * k - vh) / a0,
                  (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0,
                  (1.0 - k / q + k * k) / a0 };
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
}

double toLufs (double energy)
{
    return -0.691 + 10.0 * std::log10 (std::max (energy, 1.0e-20));
}

// Runs both filter stages over one channel continuously and adds the sum of
// squared output per hop to energy[j]. The state lives in locals so that the
// loop keeps it in registers.
void addChannelEnergy (const float* x, int hops, int hop, const Biquad& s, const Biquad& h,
                       double* energy)
{
    double s1 = 0, s2 = 0, h1 = 0, h2 = 0;

    for (int j = 0; j < hops; ++j)
    {
        const float* block = x + (size_t) j * (size_t) hop;
        double sum = 0;

        for (int i = 0; i < hop; ++i)
        {
            const double in = block[i];
            const double y = s.b0 * in + s1;
            s1 = s.b1 * in - s.a1 * y + s2;
            s2 = s.b2 * in - s.a2 * y;

            const double z = h.b0 * y + h1;
            h1 = h.b1 * y - h.a1 * z + h2;
            h2 = h.b2 * y - h.a2 * z;

            sum += z * z;
        }

        energy[j] += sum;
    }
}
} // namespace

double measureLoudness (const juce::AudioBuffer<float>& samples, double sampleRate, double* peakDb)
{
    const int channels = samples.getNumChannels();
    const int n = samples.getNumSamples();

    if (peakDb != nullptr)
    {
        float c = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            c = std::max (c, samples.getMagnitude (ch, 0, n));

        *peakDb = c > 0.0f ? std::max (-120.0, 20.0 * std::log10 ((double) c)) : -120.0;
    }

    const int hop = std::max (1, (int) std::round (0.1 * sampleRate));
    const int block = 4 * hop;

    if (channels <= 0 || n < block)
        return -70.0;

    const int measured = std::min (channels, 2);
    const int hops = n / hop;

    Biquad shelf, highPass;
    kWeighting (sampleRate, shelf, highPass);

    std::vector<double> energy ((size_t) hops, 0.0);

    // The two channels filter independently; a long song has the second one
    // done on a thread of its own. The sums are added in the same order
    // either way, so the result does not depend on it.
    std::vector<double> second;
    std::thread secondThread;

    if (measured == 2 && hops >= 200)
    {
        second.assign ((size_t) hops, 0.0);
        try
        {
            secondThread = std::thread ([&] {
                addChannelEnergy (samples.getReadPointer (1), hops, hop, shelf, highPass, second.data());
            });
        }
        catch (const std::system_error&)
        {
            addChannelEnergy (samples.getReadPointer (1), hops, hop, shelf, highPass, second.data());
        }
    }

    addChannelEnergy (samples.getReadPointer (0), hops, hop, shelf, highPass, energy.data());

    if (secondThread.joinable())
        secondThread.join();

    if (! second.empty())
        for (size_t j = 0; j < energy.size(); ++j)
            energy[j] += second[j];
    else if (measured == 2)
        addChannelEnergy (samples.getReadPointer (1), hops, hop, shelf, highPass, energy.data());

    if (channels == 1)
        for (auto& e : energy)
            e *= 2.0;

    const int blocks = hops - 3;
    std::vector<double> blockEnergy ((size_t) blocks);
    for (int k = 0; k < blocks; ++k)
        blockEnergy[(size_t) k] = (energy[(size_t) k] + energy[(size_t) k + 1]
                                   + energy[(size_t) k + 2] + energy[(size_t) k + 3]) / block;

    double sum = 0.0;
    int count = 0;
    for (double e : blockEnergy)
        if (toLufs (e) > -70.0)
        {
            sum += e;
            ++count;
        }

    const double m1 = count > 0 ? sum / count : 0.0;
    if (! (m1 > 0.0))
        return -70.0;

    // Only blocks that passed the absolute gate take part in the relative
    // gate, as BS.1770 has it. When the relative threshold lies below -70
    // (a very quiet song) the blocks of near silence must not be averaged in.
    const double relativeGate = toLufs (m1) - 10.0;
    sum = 0.0;
    count = 0;
    for (double e : blockEnergy)
    {
        const double l = toLufs (e);
        if (l > -70.0 && l > relativeGate)
        {
            sum += e;
            ++count;
        }
    }

    const double m2 = count > 0 ? sum / count : 0.0;
    return m2 > 0.0 ? toLufs (m2) : -70.0;
}

double normalisationGainDb (double loudness, double peakDb, double target)
{
    if (loudness <= -69.0)
        return 0.0;

    double g = target - loudness;

    if (g > 0.0)
        g = std::max (0.0, std::min (g, -1.0 - peakDb));

    return juce::jlimit (-40.0, 24.0, g);
}
} // namespace vn
