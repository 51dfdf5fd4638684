// loadSong decodes, measures and converts a block at a time. These tests
// hold it to the whole-buffer results, to its memory (with what the beat
// analysis reads) and to Ogg files whose pages claim more than they hold.
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/Loudness.h"
#include "song/Resampling.h"
#include "song/Song.h"

#include "FFmpegEncoder.h"
#include "SynthSongs.h"
#include "TestSupport.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace
{
using Buffer = juce::AudioBuffer<float>;
constexpr double pi = juce::MathConstants<double>::pi;

struct Formats
{
    Formats() { vn::registerAudioFormats (manager); }
    juce::AudioFormatManager manager;
};

bool writeWith (juce::AudioFormat& format, const juce::File& file, const Buffer& pcm, double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) pcm.getNumChannels(), bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (pcm, 0, pcm.getNumSamples());
}

Buffer readWhole (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    Buffer b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

bool sameSamples (const Buffer& a, const Buffer& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Integrated loudness by libebur128, a measurement that shares nothing with ours.
double ebur128Loudness (const Buffer& b, double rate)
{
    const int channels = b.getNumChannels(), n = b.getNumSamples();
    auto* st = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t) channels * (size_t) n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) ch] = b.getSample (ch, i);
    ebur128_add_frames_float (st, interleaved.data(), (size_t) n);
    double out = 0;
    ebur128_loudness_global (st, &out);
    ebur128_destroy (&st);
    return out;
}

// Frequency of a sine from its rising zero crossings (interpolated), over
// the middle of the buffer.
double sineFrequency (const Buffer& b, double rate)
{
    const float* x = b.getReadPointer (0);
    const int n = b.getNumSamples();
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = n / 10; i < n - n / 10; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1 + x[i - 1] / (x[i - 1] - x[i])) / rate;
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return (crossings - 1) / (last - first);
}

// The process's memory from /proc/self/status, in kB.
long statusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (std::strlen (key)));
    return -1;
}

// Starts the peak (VmHWM) afresh from the current resident size.
bool resetPeakMemory()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}
} // namespace

TEST (LoadSong, BlockwiseLoadGivesTheWholeBufferResult)
{
    // Long enough for many blocks: the song must come out as if the file
    // had been decoded whole, measured whole, converted whole and scaled.
    Formats formats;
    vn::test::TempFolder temp;

    vn::test::SynthSong spec;
    spec.seconds = 14.0;
    spec.leadSilence = 1.5;
    spec.bass = spec.chords = spec.hats = true;
    const auto music = vn::test::synthesise (spec).samples;

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto floatWav = temp / "music.wav", flacFile = temp / "music.flac";
    ASSERT_TRUE (writeWith (wav, floatWav, music, 44100, 32));
    ASSERT_TRUE (writeWith (flac, flacFile, music, 44100, 16));

    for (const auto& file : { floatWav, flacFile })
        for (double target : { 48000.0, 44100.0, 22050.0 })
        {
            SCOPED_TRACE (file.getFileName() + " to " + juce::String (target));
            const auto decoded = readWhole (formats.manager, file);   // the FLAC through the FFmpeg reader
            ASSERT_GT (decoded.getNumSamples(), 0);

            juce::String error;
            const auto song = vn::loadSong (file.getFullPathName(), formats.manager, target, error);
            ASSERT_NE (song, nullptr) << error;

            double peak = 0;
            const double loudness = vn::measureLoudness (decoded, 44100, &peak);
            EXPECT_EQ (song->loudness, loudness);
            EXPECT_EQ (song->gainDb, vn::normalisationGainDb (loudness, peak, -23.0));
            EXPECT_NEAR (song->loudness, ebur128Loudness (decoded, 44100), 0.05);

            Buffer expected;
            if (target == 44100.0)
                expected.makeCopyOf (decoded);
            else
                vn::resampleBuffer (decoded, expected, 44100, target);
            expected.applyGain ((float) std::pow (10.0, song->gainDb / 20.0));

            EXPECT_EQ (song->samples.getNumSamples(), target == 44100.0 ? decoded.getNumSamples()
                                                                         : vn::resampledLength (decoded.getNumSamples(), 44100, target));
            EXPECT_TRUE (sameSamples (song->samples, expected));
            EXPECT_NEAR (song->songStart, 1.49, 0.011);
        }

    {
        SCOPED_TRACE ("a sine keeps its frequency");
        Buffer sine (1, 44100 * 8);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, (float) (0.5 * std::sin (2 * pi * 997.0 * i / 44100.0)));
        const auto file = temp / "sine.wav";
        ASSERT_TRUE (writeWith (wav, file, sine, 44100, 32));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_NEAR (sineFrequency (song->samples, 48000), 997.0, 0.01);
        EXPECT_NEAR (sineFrequency (sine, 44100), 997.0, 0.01);
    }
}

TEST (LoadSong, PeakMemoryStaysNearTheFinishedSong)
{
    // A minute of 96 kHz stereo loaded at 48 kHz: holding the file at its own
    // rate before converting would take twice the song again.
    Formats formats;
    vn::test::TempFolder temp;
    const auto file = temp / "minute at 96k.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), 96000, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        Buffer second (2, 96000);
        for (int s = 0; s < 60; ++s)
        {
            for (int i = 0; i < 96000; ++i)
            {
                const double t = s + i / 96000.0;
                second.setSample (0, i, (float) (0.3 * std::sin (2 * pi * 220 * t)));
                second.setSample (1, i, (float) (0.2 * std::sin (2 * pi * 331 * t)));
            }
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (second, 0, 96000));
        }
    }

    VN_NEEDS_PART (resetPeakMemory()) << "the peak memory cannot be reset here (/proc/self/clear_refs)";
    const long before = statusKb ("VmRSS:");

    juce::String error;
    const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
    const long growth = statusKb ("VmHWM:") - before;

    ASSERT_NE (song, nullptr) << error;
    EXPECT_EQ (song->samples.getNumSamples(), vn::resampledLength (96000 * 60, 96000, 48000));
    const long songKb = (long) song->samples.getNumSamples() * 2 * (long) sizeof (float) / 1024;
    EXPECT_LT (growth, songKb * 6 / 5 + 16 * 1024) << "song " << songKb << " kB";
}

TEST (LoadSong, ALongHighRateSongHoldsAtMostItselfAndOneMonoCopyAtTheAnalysisRate)
{
    // Loaded for its analysis at a device rate other than the analysis
    // rate, a song keeps what the analysis reads beside it until it has
    // been analysed: that may be one mono copy at the analysis rate, never
    // the file at its own rate (four times the song for a 192 kHz file),
    // during the load and after it. A device at the analysis rate needs
    // no copy at all.
    struct Case
    {
        const char* name;
        double fileRate, deviceRate;
        bool copy;   // a mono copy at the analysis rate is kept
    };
    const Case cases[] = {
        { "192 kHz file, 48 kHz device", 192000, 48000, true },
        { "48 kHz file, 48 kHz device", 48000, 48000, true },
        { "96 kHz file, 44.1 kHz device", 96000, 44100, false },
    };
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double seconds = 90.0;
        const vn::test::TempFolder temp;
        const auto file = temp / "long.wav";
        {
            // Written a second at a time, so that making it takes no memory to speak of.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                file.createOutputStream().release(), c.fileRate, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            Buffer second (2, (int) c.fileRate);
            for (int i = 0; i < second.getNumSamples(); ++i)
            {
                const double t = i / c.fileRate;
                second.setSample (0, i, (float) (0.3 * std::sin (2 * pi * 220 * t)));
                second.setSample (1, i, (float) (0.2 * std::sin (2 * pi * 331 * t)));
            }
            for (int s = 0; s < (int) seconds; ++s)
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples()));
        }

        if (! resetPeakMemory())
            GTEST_SKIP() << "the peak memory cannot be reset here";
        const long before = statusKb ("VmRSS:");

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats, c.deviceRate, error, nullptr, true);
        const long peak = statusKb ("VmHWM:") - before, held = statusKb ("VmRSS:") - before;
        ASSERT_NE (song, nullptr) << error;

        const long songKb = (long) song->samples.getNumSamples() * song->samples.getNumChannels() * (long) sizeof (float) / 1024;
        const long copyKb = c.copy ? (long) (seconds * vn::analysisSampleRate) * (long) sizeof (float) / 1024 : 0;
        EXPECT_EQ (song->analysisSamples.get() != nullptr, c.copy);
        EXPECT_LT (peak, songKb + copyKb + 8 * 1024) << "song " << songKb << " kB, copy " << copyKb << " kB";
        EXPECT_LT (held, songKb + copyKb + 8 * 1024) << "song " << songKb << " kB, copy " << copyKb << " kB";
    }
}

namespace
{
// Ogg pages: "OggS", version, flags, granule position (8 bytes at 6), serial,
// sequence, CRC (at 22), segment count (at 26), segment table, body.
struct OggPage
{
    size_t offset, size;
};

std::vector<OggPage> oggPages (const juce::MemoryBlock& b)
{
    std::vector<OggPage> pages;
    const auto* d = static_cast<const juce::uint8*> (b.getData());
    for (size_t p = 0; p + 27 <= b.getSize() && std::memcmp (d + p, "OggS", 4) == 0;)
    {
        const size_t segments = d[p + 26];
        if (p + 27 + segments > b.getSize())
            break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += d[p + 27 + i];
        const size_t size = 27 + segments + body;
        pages.push_back ({ p, size });
        p += size;
    }
    return pages;
}

// The page's CRC again after a change (polynomial 0x04c11db7, no reflection).
void resealOggPage (juce::MemoryBlock& b, const OggPage& page)
{
    auto* d = static_cast<juce::uint8*> (b.getData()) + page.offset;
    std::memset (d + 22, 0, 4);
    juce::uint32 crc = 0;
    for (size_t i = 0; i < page.size; ++i)
    {
        crc ^= (juce::uint32) d[i] << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        d[22 + i] = (juce::uint8) (crc >> (8 * i));
}

void setGranule (juce::MemoryBlock& b, const OggPage& page, juce::uint64 granule)
{
    auto* d = static_cast<juce::uint8*> (b.getData()) + page.offset;
    for (int i = 0; i < 8; ++i)
        d[6 + i] = (juce::uint8) (granule >> (8 * i));
    resealOggPage (b, page);
}
} // namespace

TEST (LoadSong, OggFilesGiveWhatTheirAudioHoldsNotWhatTheirPagesClaim)
{
    // Vorbis and Opus lengths come from the last page's granule position: a
    // claim. (Past a false last granule the decoder no longer trims the last
    // frame's padding, so a few ms more may come out.) A page that claims days, a cut file, and audio pages that hold
    // no audio must load what decodes, or "Can't read", never a long song of
    // silence or the memory for one.
    Formats formats;
    vn::test::TempFolder temp;
    Buffer original (2, 48000 * 3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < original.getNumSamples(); ++i)
            original.setSample (ch, i, (float) (0.4 * std::sin (2 * pi * (300 + 100 * ch) * i / 48000.0)));

    juce::OggVorbisAudioFormat vorbisWriter;
    using Make = std::function<bool (const juce::File&)>;
    const Make vorbis = [&] (const juce::File& f) { return writeWith (vorbisWriter, f, original, 48000, 16); };
    const Make opus = [&] (const juce::File& f) {
        juce::String why;
        return vn::test::encodeWithFFmpeg (original, 48000, f, vn::test::opusEncoding, why);
    };

    using Change = std::function<bool (juce::MemoryBlock&)>;
    const Change claimDays = [] (juce::MemoryBlock& b) {
        const auto pages = oggPages (b);
        if (pages.size() < 3)
            return false;
        setGranule (b, pages.back(), (juce::uint64) 48000 * 86400 * 3);
        return true;
    };
    const Change cut = [] (juce::MemoryBlock& b) { b.setSize (b.getSize() * 3 / 4); return true; };
    const Change spoilAudioPackets = [] (juce::MemoryBlock& b) {
        // Every page after the headers keeps its granule, so the length
        // claimed stays, but its packets become bytes no decoder accepts
        // (all ones: not a Vorbis audio packet, an Opus packet of too many
        // frames). The pages stay valid.
        const auto pages = oggPages (b);
        if (pages.size() < 4)
            return false;
        for (size_t i = 2; i < pages.size(); ++i)
        {
            auto* d = static_cast<juce::uint8*> (b.getData()) + pages[i].offset;
            const size_t segments = d[26];
            if (d[6] == 0 && d[7] == 0 && d[8] == 0)
                continue;   // a header page (granule 0)
            std::memset (d + 27 + segments, 0xff, pages[i].size - 27 - segments);
            resealOggPage (b, pages[i]);
        }
        return true;
    };

    struct Case { const char* name; Make make; Change change; double minSeconds, maxSeconds; };
    const Case cases[] = {
        { "claims days.ogg",   vorbis, claimDays,         2.9, 3.05 },
        { "claims days.opus",  opus,   claimDays,         2.9, 3.05 },
        { "cut.ogg",           vorbis, cut,               1.0, 2.5 },
        { "cut.opus",          opus,   cut,               1.0, 2.5 },
        { "no audio.ogg",      vorbis, spoilAudioPackets, 0.0, 0.0 },
        { "no audio.opus",     opus,   spoilAudioPackets, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (c.make (file));
        {
            // The file as made loads whole.
            juce::String error;
            const auto whole = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
            ASSERT_NE (whole, nullptr) << error;
            EXPECT_NEAR (whole->getLengthSeconds(), 3.0, 0.001);
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (c.change (bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const bool canReset = resetPeakMemory();
        const long before = statusKb ("VmRSS:");
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        if (canReset)
        {
            EXPECT_LT (statusKb ("VmHWM:") - before, 32 * 1024);   // 3 s are 1.1 MB; a day would be GBs
        }

        if (c.maxSeconds == 0.0)
        {
            EXPECT_EQ (song, nullptr);
            EXPECT_EQ (error, juce::String ("Can't read ") + c.name);
            continue;
        }
        if (song == nullptr)
        {
            ADD_FAILURE() << error;
            continue;
        }
        EXPECT_GE (song->getLengthSeconds(), c.minSeconds);
        EXPECT_LE (song->getLengthSeconds(), c.maxSeconds);

        // Nor does the song keep the buffer sized for the claim: its two
        // channels lie one after the other in a block of the song's own size.
        ASSERT_EQ (song->samples.getNumChannels(), 2);
        EXPECT_EQ (song->samples.getReadPointer (1) - song->samples.getReadPointer (0), song->samples.getNumSamples());
    }
}

namespace
{
/** One Ogg Vorbis stream, written by libvorbis (JUCE's writer), with the
    serial number given to each of its pages. */
juce::MemoryBlock vorbisStream (const Buffer& pcm, double rate, juce::uint32 serial)
{
    juce::OggVorbisAudioFormat format;
    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            new juce::MemoryOutputStream (bytes, false), rate, (unsigned) pcm.getNumChannels(), 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (pcm, 0, pcm.getNumSamples()))
            return {};
    }
    for (const auto& page : oggPages (bytes))
    {
        auto* d = static_cast<juce::uint8*> (bytes.getData()) + page.offset;
        for (int i = 0; i < 4; ++i)
            d[14 + i] = (juce::uint8) (serial >> (8 * i));
        resealOggPage (bytes, page);
    }
    return bytes;
}

/** The root mean square of a channel over [start, end). */
double rms (const Buffer& b, int channel, int start, int end)
{
    double sum = 0;
    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return std::sqrt (sum / std::max (1, end - start));
}
} // namespace

/*  A chained Ogg Vorbis file: streams one after another in one file, as
    recorders and stream rippers write them, each with its own rate and
    channels. Every link plays at its own speed and pitch, whatever the
    rate of the link before it, and a mono link among stereo ones sounds on
    both sides. The song is at the highest rate of its links, so that no
    link loses its treble before the song is brought to the device. */
TEST (LoadSong, EachLinkOfAChainedVorbisFileKeepsItsSpeedAndPitch)
{
    struct Link { double rate; int channels; double seconds, frequency; };
    struct Case { const char* name; std::vector<Link> links; };
    const Case cases[] = {
        { "48 kHz stereo, then 8 kHz mono",    { { 48000, 2, 3.0, 440.0 }, { 8000, 1, 3.0, 660.0 } } },
        { "8 kHz mono, then 48 kHz stereo",    { { 8000, 1, 3.0, 660.0 }, { 48000, 2, 3.0, 440.0 } } },
        { "44.1, 22.05 and 48 kHz",            { { 44100, 2, 2.0, 330.0 }, { 22050, 2, 2.0, 550.0 }, { 48000, 1, 2.0, 770.0 } } },
        { "six channels, then 22.05 kHz mono", { { 44100, 6, 2.0, 440.0 }, { 22050, 1, 2.0, 660.0 } } },
        { "one rate, stereo then mono",        { { 44100, 2, 2.0, 440.0 }, { 44100, 1, 2.0, 660.0 } } },
        { "one rate, mono then stereo",        { { 44100, 1, 2.0, 660.0 }, { 44100, 2, 2.0, 440.0 } } },
    };

    Formats formats;
    vn::test::TempFolder temp;
    for (const auto& c : cases)
    {
        // Each link a tone, on the right a fifth above it when stereo.
        juce::MemoryOutputStream chain;
        double total = 0, highestRate = 0;
        int channels = 1;
        for (size_t i = 0; i < c.links.size(); ++i)
        {
            const auto& link = c.links[i];
            Buffer pcm (link.channels, (int) (link.rate * link.seconds));
            for (int ch = 0; ch < link.channels; ++ch)
                for (int k = 0; k < pcm.getNumSamples(); ++k)
                    pcm.setSample (ch, k, (float) (0.3 * std::sin (2 * pi * link.frequency * (ch == 0 ? 1.0 : 1.5) * k / link.rate)));
            const auto stream = vorbisStream (pcm, link.rate, (juce::uint32) (0x51a70 + i));
            ASSERT_GT (stream.getSize(), 0u) << c.name;
            chain.write (stream.getData(), stream.getSize());
            total += link.seconds;
            highestRate = std::max (highestRate, link.rate);
            channels = std::max (channels, std::min (link.channels, 2));   // a song takes two
        }
        const auto file = temp / "chained.ogg";
        ASSERT_TRUE (file.replaceWithData (chain.getData(), chain.getDataSize()));

        {
            // Read from anywhere (a move forward, a move back), the reader
            // gives what reading from the start gives there.
            SCOPED_TRACE (juce::String (c.name) + ", read from anywhere");
            auto reader = vn::createSongReader (formats.manager, file, nullptr);
            ASSERT_NE (reader, nullptr);
            Buffer whole ((int) reader->numChannels, (int) reader->lengthInSamples);
            ASSERT_TRUE (reader->read (&whole, 0, whole.getNumSamples(), 0, true, true));
            for (const double at : { 0.6, 0.1, 0.9 })
            {
                const int start = (int) (at * whole.getNumSamples()), n = 5000;
                Buffer part (whole.getNumChannels(), n);
                ASSERT_TRUE (reader->read (&part, 0, n, start, true, true));
                for (int ch = 0; ch < whole.getNumChannels(); ++ch)
                    EXPECT_EQ (std::memcmp (part.getReadPointer (ch), whole.getReadPointer (ch, start), sizeof (float) * n), 0)
                        << "at " << at << ", channel " << ch;
            }
        }

        for (double target : { 48000.0, 44100.0 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", loaded for " + juce::String (target) + " Hz");
            juce::String error;
            const auto song = vn::loadSong (file.getFullPathName(), formats.manager, target, error);
            ASSERT_NE (song, nullptr) << error;
            EXPECT_NEAR (song->getLengthSeconds(), total, 0.005);
            EXPECT_EQ (song->fileSampleRate, highestRate);
            EXPECT_EQ (song->samples.getNumChannels(), channels);
            if (song->getLengthSeconds() < total - 0.005 || song->samples.getNumChannels() != channels)
                continue;   // the links can't be told apart

            double start = 0;
            for (const auto& link : c.links)
            {
                SCOPED_TRACE (juce::String (link.rate) + " Hz, " + juce::String (link.channels) + " channel(s)");
                const int from = (int) ((start + 0.25) * song->sampleRate);
                const int to = (int) ((start + link.seconds - 0.25) * song->sampleRate);
                start += link.seconds;

                Buffer part (song->samples.getNumChannels(), to - from);
                for (int ch = 0; ch < part.getNumChannels(); ++ch)
                    part.copyFrom (ch, 0, song->samples, ch, from, to - from);
                EXPECT_NEAR (sineFrequency (part, song->sampleRate), link.frequency, link.frequency * 0.002);
                if (channels == 2)
                {
                    Buffer right (1, part.getNumSamples());
                    right.copyFrom (0, 0, part, 1, 0, part.getNumSamples());
                    const double wanted = link.frequency * (link.channels > 1 ? 1.5 : 1.0);
                    EXPECT_NEAR (sineFrequency (right, song->sampleRate), wanted, wanted * 0.002) << "on the right";
                    EXPECT_NEAR (rms (part, 1, 0, part.getNumSamples()) / rms (part, 0, 0, part.getNumSamples()), 1.0, 0.1);
                }
            }
        }
    }
}
