#include "song/Song.h"

#include "song/LargeBuffers.h"
#include "song/Loudness.h"
#include "song/Resampling.h"

#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace vn
{
namespace
{
juce::File fileFor (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
}

std::shared_ptr<Song> loadSong (const juce::String& path, juce::AudioFormatManager& formats,
                                double targetRate, juce::String& error)
{
    const auto file = fileFor (path);
    const auto name = juce::File::createFileWithoutCheckingPath (path).getFileName();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "Can't read " + name;
        return nullptr;
    }

    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;

    // At most the first 30 minutes, and never more than one buffer can hold.
    const auto cap = std::min ((juce::int64) (rate * 60.0 * 30.0),
                               (juce::int64) std::numeric_limits<int>::max() - 1);
    const juce::int64 length = reader->lengthInSamples < 0 ? 0 : std::min (reader->lengthInSamples, cap);
    const int channels = reader->numChannels <= 0 ? 1 : (int) std::min (reader->numChannels, 2u);

    if (length < 16)
    {
        error = name + " is empty";
        return nullptr;
    }

    try
    {
        juce::AudioBuffer<float> buffer (channels, (int) length);
        adviseLargePages (buffer);

        if (! reader->read (buffer.getArrayOfWritePointers(), channels, 0, (int) length))
        {
            error = "Can't read " + name;
            return nullptr;
        }

        const bool floatingPoint = reader->usesFloatingPointData;
        reader.reset();

        // A float file can hold NaN or infinite samples; one of them would
        // spoil the loudness and reach the speakers and plug-ins. Silence them.
        if (floatingPoint)
            for (int ch = 0; ch < channels; ++ch)
            {
                float* x = buffer.getWritePointer (ch);
                for (int i = 0; i < (int) length; ++i)
                    if (! std::isfinite (x[i]))
                        x[i] = 0.0f;
            }

        double peak = 0.0, loudness = -70.0, gain = 0.0;
        std::shared_ptr<Song> song;

        if (std::abs (rate - targetRate) < 0.5)
        {
            loudness = measureLoudness (buffer, rate, &peak);
            gain = normalisationGainDb (loudness, peak, -23.0);
            buffer.applyGain ((float) std::pow (10.0, gain / 20.0));
            song = makeSong (std::move (buffer), rate, path, rate);
        }
        else
        {
            // The conversion is linear, so the gain can follow it; that lets
            // the loudness be measured while the conversion runs. The samples
            // differ from gain-then-convert by float rounding only.
            juce::AudioBuffer<float> converted;
            bool measured = false;
            const auto measure = [&]() noexcept {
                try
                {
                    loudness = measureLoudness (buffer, rate, &peak);
                    measured = true;
                }
                catch (...) {}
            };

            {
                std::thread measuring;
                try
                {
                    measuring = std::thread (measure);
                }
                catch (const std::system_error&)
                {
                    measure();
                }

                // Joined however this block is left, also when the conversion throws.
                struct Joiner
                {
                    std::thread& t;
                    ~Joiner() { if (t.joinable()) t.join(); }
                } joiner { measuring };

                resampleBuffer (buffer, converted, rate, targetRate);
            }

            if (! measured)
                throw std::bad_alloc();

            gain = normalisationGainDb (loudness, peak, -23.0);
            converted.applyGain ((float) std::pow (10.0, gain / 20.0));
            buffer = juce::AudioBuffer<float>();   // free the file-rate copy
            song = makeSong (std::move (converted), targetRate, path, rate);
        }

        song->loudness = loudness;
        song->gainDb = gain;
        return song;
    }
    catch (const std::bad_alloc&)
    {
        // A file too long for the memory left: report it like any unreadable file.
        error = "Can't read " + name;
        return nullptr;
    }
}
} // namespace vn
