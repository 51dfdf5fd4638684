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
double toLufs (double energy)
{
    return -0.691 + 10.0 * std::log10 (std::max (energy, 1.0e-20));
}

// Integrated loudness from the energy per 100 ms hop (both measured
// channels added): 400 ms blocks, then the absolute and relative gates.
double gatedLoudness (const std::vector<double>& energy, int block)
{
    const int hops = (int) energy.size();
    if (hops < 4)
        return -70.0;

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
} // namespace

LoudnessMeter::LoudnessMeter (double fs, int numChannels)
    : hop (std::max (1, (int) std::round (0.1 * fs))),
      channels ((size_t) std::max (0, numChannels))
{
    // The two K-weighting stages for rate fs: a high shelf, then a high-pass.
    Biquad<double> shelf, highPass;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.setCoefficients ((vh + vb * k / q + k * k) / a0,
                               2.0 * (k * k - vh) / a0,
                               (vh - vb * k / q + k * k) / a0,
                               2.0 * (k * k - 1.0) / a0,
                               (1.0 - k / q + k * k) / a0);
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        highPass.setCoefficients (1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
    }

    for (auto& c : channels)
    {
        c.shelf = shelf;
        c.highPass = highPass;
    }
}

void LoudnessMeter::addChannel (int ch, const float* x, int n)
{
    if (ch < 0 || ch >= (int) channels.size() || n <= 0)
        return;

    auto& c = channels[(size_t) ch];
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
    c.peak = std::max ({ c.peak, -range.getStart(), range.getEnd() });

    if (ch >= 2)
        return;   // counts for the peak only

    // Both stages run continuously over the channel, across blocks; the
    // squares are summed per hop in sample order, so where the blocks are
    // cut does not change a bit. The filters live in locals so that the
    // loop keeps their state in registers.
    auto shelf = c.shelf, highPass = c.highPass;
    double sum = c.partial;
    int filled = c.filled;

    for (int i = 0; i < n;)
    {
        const int end = std::min (n, i + (hop - filled));

        for (; i < end; ++i)
        {
            const double z = highPass.process (shelf.process (x[i]));
            sum += z * z;
            ++filled;
        }

        if (filled == hop)
        {
            c.energy.push_back (sum);
            sum = 0;
            filled = 0;
        }
    }

    c.shelf = shelf;
    c.highPass = highPass;
    c.partial = sum;
    c.filled = filled;
}

double LoudnessMeter::getLoudness() const
{
    const int measured = std::min ((int) channels.size(), 2);
    if (measured <= 0)
        return -70.0;

    // Samples after the last complete hop are not used.
    size_t hops = channels[0].energy.size();
    for (int ch = 1; ch < measured; ++ch)
        hops = std::min (hops, channels[(size_t) ch].energy.size());

    std::vector<double> energy (hops, 0.0);
    for (int ch = 0; ch < measured; ++ch)
        for (size_t j = 0; j < hops; ++j)
            energy[j] += channels[(size_t) ch].energy[j];

    // A mono song counts as the same signal on two channels.
    if (channels.size() == 1)
        for (auto& e : energy)
            e *= 2.0;

    return gatedLoudness (energy, 4 * hop);
}

double LoudnessMeter::getPeakDb() const
{
    float c = 0.0f;
    for (const auto& channel : channels)
        c = std::max (c, channel.peak);

    return c > 0.0f ? std::max (-120.0, 20.0 * std::log10 ((double) c)) : -120.0;
}

double measureLoudness (const juce::AudioBuffer<float>& samples, double sampleRate, double* peakDb)
{
    const int channels = samples.getNumChannels();
    const int n = samples.getNumSamples();
    LoudnessMeter meter (sampleRate, channels);

    // The two measured channels filter independently; a long song has the
    // second one done on a thread of its own.
    std::thread secondThread;
    if (channels >= 2 && n >= (1 << 20))
    {
        try
        {
            secondThread = std::thread ([&] { meter.addChannel (1, samples.getReadPointer (1), n); });
        }
        catch (const std::system_error&) {}
    }

    for (int ch = 0; ch < channels; ++ch)
        if (ch != 1 || ! secondThread.joinable())
            meter.addChannel (ch, samples.getReadPointer (ch), n);

    if (secondThread.joinable())
        secondThread.join();

    if (peakDb != nullptr)
        *peakDb = meter.getPeakDb();

    return meter.getLoudness();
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
