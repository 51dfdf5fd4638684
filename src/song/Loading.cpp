#include "song/Song.h"

#include "song/LargeBuffers.h"
#include "song/Loudness.h"
#include "song/Resampling.h"

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace vn
{
namespace
{
// Joins a helper thread however the scope is left, also by an exception.
struct Joiner
{
    std::thread& t;
    ~Joiner() { if (t.joinable()) t.join(); }
};

// Starts work on a thread of its own, or runs it here when no thread can be had.
std::thread startOrRun (const std::function<void()>& work)
{
    try
    {
        return std::thread (work);
    }
    catch (const std::system_error&)
    {
        work();
        return {};
    }
}

/*  The most samples per channel a file of this many bytes can hold. PCM
    takes its frame size in bytes; compressed formats cannot deliver more
    than a few thousand samples from one byte (a FLAC frame of 65535
    samples of digital silence takes about 16 bytes, an Ogg page of 255
    one-byte Opus packets of 120 ms about 280 bytes), so their claim is
    held to 8192 samples per byte. */
juce::int64 maxSamplesHeldBy (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    fileBytes = std::max<juce::int64> (fileBytes, 0);
    const auto format = reader.getFormatName();

    // The smallest header before the samples: RIFF, "fmt " and "data"
    // chunks of a WAV; FORM, COMM and SSND of an AIFF.
    const juce::int64 header = format == "WAV file" ? 44 : format == "AIFF file" ? 54 : -1;
    if (header >= 0)
    {
        const auto frameBytes = (juce::int64) std::max (1u, reader.numChannels) * std::max (1u, reader.bitsPerSample / 8);
        return std::max<juce::int64> (fileBytes - header, 0) / frameBytes;
    }

    if (fileBytes > std::numeric_limits<juce::int64>::max() / 8192)
        return std::numeric_limits<juce::int64>::max();
    return fileBytes * 8192;
}

/*  Reads up to length samples per channel into buffer, a block at a time,
    and returns how many were read before the first block the reader failed
    on. */
int readBlockwise (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int length)
{
    constexpr int block = 1 << 16;
    const int channels = buffer.getNumChannels();
    int done = 0;

    while (done < length)
    {
        const int n = std::min (block, length - done);
        float* dest[2] = { buffer.getWritePointer (0, done),
                           channels > 1 ? buffer.getWritePointer (1, done) : nullptr };
        if (! reader.read (dest, channels, done, n))
            break;
        done += n;
    }
    return done;
}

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

    // Nothing is recorded at more than a few hundred kHz. A header claiming
    // far more is damaged, and converting from it would need a filter with
    // millions of taps: minutes of work and gigabytes for a table.
    if (! (rate <= 2.0e6))
    {
        error = "Can't read " + name;
        return nullptr;
    }

    // At most the first 30 minutes, and never more than one buffer can hold.
    const auto cap = std::min ((juce::int64) (rate * 60.0 * 30.0),
                               (juce::int64) std::numeric_limits<int>::max() - 1);
    const int channels = reader->numChannels <= 0 ? 1 : (int) std::min (reader->numChannels, 2u);

    // The header's length is a claim: no more is allocated than the file's
    // bytes can hold.
    const juce::int64 claimed = reader->lengthInSamples < 0 ? 0 : reader->lengthInSamples;
    juce::int64 length = std::min ({ claimed, cap, maxSamplesHeldBy (*reader, file.getSize()) });

    if (length < 16)
    {
        error = name + " is empty";
        return nullptr;
    }

    try
    {
        const bool convert = std::abs (rate - targetRate) >= 0.5;
        juce::AudioBuffer<float> buffer (channels, (int) length), converted;
        adviseLargePages (buffer);

        {
            // The converted song needs fresh memory too. Its pages are taken
            // while the file decodes, so that the first touch of each does
            // not hold up the conversion afterwards.
            std::thread prefault;
            Joiner joiner { prefault };

            if (convert)
            {
                converted.setSize (channels, resampledLength ((int) length, rate, targetRate), false, false, false);
                adviseLargePages (converted);
                prefault = startOrRun ([&converted]() noexcept {
                    for (int ch = 0; ch < converted.getNumChannels(); ++ch)
                    {
                        float* data = converted.getWritePointer (ch);
                        for (int i = 0; i < converted.getNumSamples(); i += 1024)
                            data[i] = 0.0f;
                    }
                });
            }

            // Block by block: a file that ends early, or whose decoder fails
            // part-way, gives what it held up to there.
            const int read = readBlockwise (*reader, buffer, (int) length);
            if (read < 16)
            {
                error = "Can't read " + name;
                return nullptr;
            }
            if (read < (int) length)
            {
                buffer.setSize (channels, read, true, false, true);
                length = read;
            }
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

        if (! convert)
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
                std::thread measuring = startOrRun (measure);
                Joiner joiner { measuring };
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
