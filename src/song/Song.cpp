/*
 * Builds a Song from decoded samples: the copying overload copies the buffer and hands it to the
 * moving one, which fills the fields, finds the song start and builds a min/max overview of 4096
 * points. For a buffer of 2^20 samples or more the overview is built on its own thread while the
 * start is found on the calling thread. That thread is joined before the song is returned. If it
 * cannot be started, the overview is built here afterwards.
 */
#include "song/Song.h"
#include "song/SongStart.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace vn
{
std::shared_ptr<Song> makeSong (const juce::AudioBuffer<float>& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (samples);
    return makeSong (std::move (copy), sampleRate, path, fileSampleRate);
}

std::shared_ptr<Song> makeSong (juce::AudioBuffer<float>&& samples, double sampleRate,
                                const juce::String& path, double fileSampleRate)
{
    auto song = std::make_shared<Song>();
    song->samples = std::move (samples);
    song->path = path;
    song->sampleRate = sampleRate;
    // A file rate of zero or less falls back to the song's own rate.
    song->fileSampleRate = fileSampleRate > 0.0 ? fileSampleRate : sampleRate;
    const int points = 4096;
    song->overviewPoints = points;
    song->overview.assign ((size_t) points * 2, 0.0f);

    const auto buildOverview = [&song, points]() noexcept {
        const juce::int64 n = song->samples.getNumSamples();
        if (n <= 0)
            return;

        for (int i = 0; i < points; ++i)
        {
            // Point i covers samples [i·n/4096, (i+1)·n/4096) and is at least one sample wide;
            // with n = 1000, points 0 and 1 both cover sample 0.
            const juce::int64 s = (juce::int64) i * n / points;
            const juce::int64 e = std::max (s + 1, (juce::int64) (i + 1) * n / points);
            // Both start at 0, so every point's range takes in zero.
            float lo = 0.0f, hi = 0.0f;

            for (int ch = 0; ch < song->samples.getNumChannels(); ++ch)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (
                    song->samples.getReadPointer (ch, (int) s), (int) (std::min (e, n) - s));
                lo = std::min (lo, range.getStart());
                hi = std::max (hi, range.getEnd());
            }

            song->overview[(size_t) i * 2]     = lo;
            song->overview[(size_t) i * 2 + 1] = hi;
        }
    };

    // Both passes read every sample; for a long song they run side by side.
    std::thread overviewThread;
    bool overviewThreadStarted = false;
    if (song->samples.getNumSamples() >= (1 << 20))
    {
        // If the thread cannot be created, the flag stays false and the overview is built on this
        // thread after the start search.
        try
        {
            overviewThread = std::thread (buildOverview);
            overviewThreadStarted = true;
        }
        catch (const std::system_error&) {}
    }

    {
        struct Joiner   // joined also when findSongStart throws
        {
            std::thread& t;
            // A joinable std::thread destroyed during unwinding would call std::terminate.
            ~Joiner() { if (t.joinable()) t.join(); }
        } joiner { overviewThread };

        song->songStart = findSongStart (song->samples, sampleRate);
    }

    if (! overviewThreadStarted)
        buildOverview();

    return song;
}
}
