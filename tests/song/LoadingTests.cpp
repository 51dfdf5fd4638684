#include "app/Log.h"
#include "song/AudioFormats.h"
#include "song/Loudness.h"
#include "song/Resampling.h"
#include "song/Song.h"

#include "FFmpegEncoder.h"
#include "SilentFlac.h"
#include "SpecialFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <thread>

namespace
{
using Buffer = juce::AudioBuffer<float>;
constexpr double pi = juce::MathConstants<double>::pi;

struct Formats
{
    Formats() { vn::registerAudioFormats (manager); }
    juce::AudioFormatManager manager;
};

// A stereo test signal that shows offsets and swapped channels: a chirp on
// the left, a quieter chirp of another sweep on the right.
Buffer makeChirps (double rate, double seconds, int channels = 2)
{
    const int n = (int) (rate * seconds);
    Buffer b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double f0 = ch == 0 ? 200.0 : 300.0, sweep = ch == 0 ? 1500.0 : 900.0;
            b.setSample (ch, i, (float) ((ch == 0 ? 0.5 : 0.3) * std::sin (2 * pi * (f0 * t + 0.5 * sweep * t * t))));
        }
    return b;
}

bool writeWithJuce (juce::AudioFormat& format, const juce::File& file, const Buffer& pcm, double rate,
                    int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), rate, (unsigned) pcm.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (pcm, 0, pcm.getNumSamples());
}

bool writeWav (const juce::File& file, const Buffer& pcm, double rate, int bits = 16)
{
    juce::WavAudioFormat wav;
    return writeWithJuce (wav, file, pcm, rate, bits);
}

Buffer readAll (juce::AudioFormatReader& reader)
{
    Buffer b ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// The lag (decoded - original, in samples) that lines channel 0 up best.
int bestLag (const Buffer& decoded, const Buffer& original, int maxLag)
{
    int best = 0;
    double bestScore = -1e300;
    const int n = std::min (decoded.getNumSamples(), original.getNumSamples()) - 2 * maxLag;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double score = 0;
        for (int i = maxLag; i < maxLag + n; i += 3)
            score += (double) decoded.getSample (0, i + lag) * original.getSample (0, i);
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Signal-to-error ratio in dB over the overlapping middle, after the lag.
double snrDb (const Buffer& decoded, const Buffer& original, int lag)
{
    double signal = 0, error = 0;
    const int margin = 3000, n = std::min (decoded.getNumSamples() - lag, original.getNumSamples()) - margin;
    for (int ch = 0; ch < original.getNumChannels(); ++ch)
        for (int i = margin; i < n; ++i)
        {
            const double x = original.getSample (ch, i), y = decoded.getSample (ch, i + lag);
            signal += x * x;
            error += (y - x) * (y - x);
        }
    return 10.0 * std::log10 (signal / std::max (error, 1e-30));
}
} // namespace

TEST (AudioFormats, EveryInputFormatDecodesToThePcmItWasMadeFrom)
{
    Formats formats;
    vn::test::TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    using Writer = std::function<bool (const juce::File&, const Buffer&, double)>;
    const auto juceWriter = [] (juce::AudioFormat& f, int bits, int quality = 0) -> Writer {
        return [&f, bits, quality] (const juce::File& file, const Buffer& pcm, double rate) {
            return writeWithJuce (f, file, pcm, rate, bits, quality);
        };
    };
    const auto ffmpegWriter = [] (const vn::test::Encoding& e) -> Writer {
        return [&e] (const juce::File& file, const Buffer& pcm, double rate) {
            juce::String why;
            const bool ok = vn::test::encodeWithFFmpeg (pcm, (int) rate, file, e, why);
            EXPECT_TRUE (ok) << why;
            return ok;
        };
    };

    struct Case
    {
        const char* file;
        Writer write;
        double rate;
        double minSnrDb;
        bool exactLength;   // the reader reports exactly the samples written, at offset 0
    };
    const Case cases[] = {
        { "pcm16.wav",   juceWriter (wav, 16),    44100, 80,  true },
        { "pcm24.wav",   juceWriter (wav, 24),    44100, 130, true },
        { "float.wav",   juceWriter (wav, 32),    44100, 200, true },
        { "pcm24.aiff",  juceWriter (aiff, 24),   44100, 130, true },
        { "pcm24.aif",   juceWriter (aiff, 24),   96000, 130, true },
        { "pcm24.flac",  juceWriter (flac, 24),   44100, 130, true },
        { "vorbis.ogg",  juceWriter (vorbis, 16, 8), 44100, 20, true },
        { "song.opus",   ffmpegWriter (vn::test::opusEncoding), 48000, 15, true },
        { "opus.ogg",    ffmpegWriter (vn::test::opusEncoding), 48000, 15, true },
        { "song.m4a",    ffmpegWriter (vn::test::m4aEncoding),  44100, 20, true },
        { "song.aac",    ffmpegWriter (vn::test::adtsEncoding), 44100, 20, false },
        { "alac.caf",    ffmpegWriter (vn::test::cafEncoding),  44100, 130, true },
        { "song.mp3",    ffmpegWriter (vn::test::mp3Encoding),  44100, 20, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto original = makeChirps (c.rate, 1.5);
        const auto file = temp / c.file;
        ASSERT_TRUE (c.write (file, original, c.rate));

        std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ (reader->numChannels, 2u);

        const auto decoded = readAll (*reader);
        const int lag = bestLag (decoded, original, 2500);

        if (c.exactLength)
        {
            EXPECT_EQ (reader->lengthInSamples, original.getNumSamples());
            EXPECT_EQ (lag, 0);
        }
        else
        {
            // Raw ADTS and mp3 carry no gapless information: the encoder's
            // priming stays in front of the music.
            EXPECT_GE (lag, 0);
            EXPECT_LT (lag, 2500);
            EXPECT_NEAR ((double) reader->lengthInSamples, original.getNumSamples() + lag, 1152 + 1024);
        }

        EXPECT_GT (snrDb (decoded, original, lag), c.minSnrDb);
    }
}

TEST (LoadSong, FailuresGiveTheirTexts)
{
    Formats formats;
    vn::test::TempFolder temp;
    const auto original = makeChirps (44100, 1.0);

    // A few files whose bytes are not what their names say.
    const auto text = [] (const juce::File& f) { return f.replaceWithText ("just some words, not sound\n"); };
    const auto pngBytes = [] (const juce::File& f) {
        const unsigned char png[] = { 0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        return f.replaceWithData (png, sizeof (png));
    };
    const auto samples = [] (int n) {
        return [n] (const juce::File& f) {
            Buffer b (1, n);
            for (int i = 0; i < n; ++i)
                b.setSample (0, i, 0.1f);
            return writeWav (f, b, 44100);
        };
    };

    // Names that stand for no regular file: opening the FIFO the plain way
    // waits for a writer that never comes.
    const auto fifo = [] (const juce::File& f) { return vn::test::makeFifo (f); };
    const auto folder = [] (const juce::File& f) { return f.createDirectory().wasOk(); };

    struct Case { const char* name; std::function<bool (const juce::File&)> make; const char* error; };
    const Case cases[] = {
        { "missing.wav",    nullptr,     "Can't read missing.wav" },
        { "words.wav",      text,        "Can't read words.wav" },
        { "words.mp3",      text,        "Can't read words.mp3" },
        { "words.m4a",      text,        "Can't read words.m4a" },
        { "words.opus",     text,        "Can't read words.opus" },
        { "picture.flac",   pngBytes,    "Can't read picture.flac" },
        { "picture.ogg",    pngBytes,    "Can't read picture.ogg" },
        { "song.txt",       text,        "Can't read song.txt" },
        { "fifteen.wav",    samples (15), "fifteen.wav is empty" },
        { "nothing.wav",    samples (0),  "nothing.wav is empty" },
        { "pipe.wav",       fifo,        "Can't read pipe.wav" },
        { "folder.wav",     folder,      "Can't read folder.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        if (c.make)
        {
            ASSERT_TRUE (c.make (file));
        }

        juce::String error;
        std::shared_ptr<vn::Song> song;
        EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (file, [&] {
            song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        }));
        EXPECT_EQ (song, nullptr);
        EXPECT_EQ (error, c.error);
    }

    {
        SCOPED_TRACE ("a path without a folder names the whole path");
        juce::String error;
        EXPECT_EQ (vn::loadSong ("no-such-song.wav", formats.manager, 48000, error), nullptr);
        EXPECT_EQ (error, "Can't read no-such-song.wav");
    }
    {
        SCOPED_TRACE ("sixteen samples are enough; success leaves the error text alone");
        const auto file = temp / "sixteen.wav";
        ASSERT_TRUE (samples (16) (file));
        juce::String error = "earlier";
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        ASSERT_NE (song, nullptr);
        EXPECT_EQ (song->samples.getNumSamples(), 16);
        EXPECT_EQ (error, "earlier");
    }
}

TEST (LoadSong, CutOrDamagedFilesLoadWhatIsThereOrFailCleanly)
{
    Formats formats;
    vn::test::TempFolder temp;
    const auto original = makeChirps (44100, 3.0);
    juce::FlacAudioFormat flac;

    struct Case { const char* name; std::function<bool (const juce::File&)> make; };
    const Case cases[] = {
        { "cut.wav",  [&] (const juce::File& f) { return writeWav (f, original, 44100); } },
        { "cut.flac", [&] (const juce::File& f) { return writeWithJuce (flac, f, original, 44100, 16); } },
        { "cut.mp3",  [&] (const juce::File& f) { juce::String w; return vn::test::encodeWithFFmpeg (original, 44100, f, vn::test::mp3Encoding, w); } },
        { "cut.m4a",  [&] (const juce::File& f) { juce::String w; return vn::test::encodeWithFFmpeg (original, 44100, f, vn::test::m4aEncoding, w); } },
        { "cut.aac",  [&] (const juce::File& f) { juce::String w; return vn::test::encodeWithFFmpeg (original, 44100, f, vn::test::adtsEncoding, w); } },
        { "cut.opus", [&] (const juce::File& f) { juce::String w; return vn::test::encodeWithFFmpeg (original, 48000, f, vn::test::opusEncoding, w); } },
    };

    // keep < 1: the file is cut to that fraction; 1: bytes after the first
    // tenth are scrambled instead.
    for (const auto& c : cases)
        for (double keep : { 0.5, 0.02, 1.0 })
        {
            SCOPED_TRACE (juce::String (c.name) + (keep < 1 ? " cut to " + juce::String (keep) : juce::String (" damaged")));
            const auto file = temp / c.name;
            ASSERT_TRUE (c.make (file));
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            if (keep >= 1)
                for (size_t i = bytes.getSize() / 10; i < bytes.getSize(); i += 61)
                    bytes[i] = (char) (bytes[i] ^ 0x5a);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t) (bytes.getSize() * std::min (keep, 1.0))));

            juce::String error;
            const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
            if (song != nullptr)
            {
                EXPECT_TRUE (error.isEmpty());
                EXPECT_EQ (song->samples.getNumChannels(), 2);
                EXPECT_LE (song->getLengthSeconds(), 3.2);   // damage may not make a song longer
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < song->samples.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (song->samples.getSample (ch, i)));
            }
            else
            {
                EXPECT_TRUE (error == juce::String ("Can't read ") + c.name || error == juce::String (c.name) + " is empty")
                    << error;
            }
        }
}

TEST (LoadSong, AbsurdSampleRateInAHeaderIsRefused)
{
    // A damaged header can claim any rate. Converting from a rate far above
    // anything recorded needs a filter millions of taps long: the load would
    // run for many minutes and take gigabytes. Such a file is unreadable.
    Formats formats;
    vn::test::TempFolder temp;
    const auto file = temp / "absurd rate.wav";

    for (juce::uint32 rate : { 1000000007u, 2000000000u })
    {
        SCOPED_TRACE (juce::String (rate));
        ASSERT_TRUE (writeWav (file, makeChirps (44100, 0.5), 44100));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        int fmt = 12;   // the "fmt " chunk follows "RIFF", the size and "WAVE", maybe after others
        while (fmt + 16 < (int) bytes.getSize() && std::memcmp (bytes.begin() + fmt, "fmt ", 4) != 0)
            fmt += 8 + (int) juce::ByteOrder::littleEndianInt (bytes.begin() + fmt + 4);
        ASSERT_LT (fmt + 16, (int) bytes.getSize());
        auto* field = reinterpret_cast<unsigned char*> (bytes.begin() + fmt + 12);
        for (int i = 0; i < 4; ++i)
            field[i] = (unsigned char) (rate >> (8 * i));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        EXPECT_EQ (vn::loadSong (file.getFullPathName(), formats.manager, 48000, error), nullptr);
        EXPECT_EQ (error, "Can't read absurd rate.wav");
    }
}

TEST (LoadSong, ChannelsAndTheThirtyMinuteCap)
{
    Formats formats;
    vn::test::TempFolder temp;

    {
        SCOPED_TRACE ("six channels give the first two");
        Buffer six (6, 44100);
        juce::Random random (3);
        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < six.getNumSamples(); ++i)
                six.setSample (ch, i, ch < 2 ? (float) ((ch + 1) * 0.2 * std::sin (i * 0.03 * (ch + 1)))
                                             : random.nextFloat() - 0.5f);
        const auto file = temp / "six.wav";
        ASSERT_TRUE (writeWav (file, six, 44100, 32));

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        ASSERT_NE (song, nullptr) << error;
        ASSERT_EQ (song->samples.getNumChannels(), 2);
        const float gain = (float) std::pow (10.0, song->gainDb / 20.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < six.getNumSamples(); i += 97)
                ASSERT_NEAR (song->samples.getSample (ch, i), six.getSample (ch, i) * gain, 1e-6);
    }
    {
        SCOPED_TRACE ("mono stays mono");
        const auto file = temp / "mono.flac";
        juce::FlacAudioFormat flac;
        ASSERT_TRUE (writeWithJuce (flac, file, makeChirps (44100, 1.0, 1), 44100, 16));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_EQ (song->samples.getNumChannels(), 1);
    }

    for (int rate : { 8000, 11025 })
    {
        SCOPED_TRACE (juce::String ("a 40-minute file at ") + juce::String (rate) + " Hz keeps 30 minutes");
        const auto file = temp / "long.wav";
        {
            file.deleteFile();
            juce::WavAudioFormat wav;
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 1, 16, {}, 0));
            Buffer minute (1, rate * 60);
            for (int i = 0; i < minute.getNumSamples(); ++i)
                minute.setSample (0, i, 0.3f * (float) std::sin (i * 0.1));
            for (int m = 0; m < 40; ++m)
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (minute, 0, minute.getNumSamples()));
        }

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, rate, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (song->samples.getNumSamples(), rate * 60 * 30);
        EXPECT_EQ (song->sampleRate, (double) rate);
    }
}

TEST (LoadSong, RateConversionAndNormalisation)
{
    Formats formats;
    vn::test::TempFolder temp;

    // 3 s of silence, then a loud chirp: about -10 LUFS.
    Buffer loud (2, 44100 * 6);
    loud.clear();
    const auto chirps = makeChirps (44100, 3.0);
    for (int ch = 0; ch < 2; ++ch)
        loud.copyFrom (ch, 44100 * 3, chirps, ch, 0, chirps.getNumSamples());
    loud.applyGain (1.8f);
    const auto file = temp / "loud.wav";
    ASSERT_TRUE (writeWav (file, loud, 44100, 32));

    double peak = 0;
    const double fileLoudness = vn::measureLoudness (loud, 44100, &peak);

    struct Case { double target, expectedRate; };
    for (const Case c : { Case { 44100.4, 44100 }, Case { 48000, 48000 }, Case { 96000, 96000 } })
    {
        SCOPED_TRACE (juce::String (c.target));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, c.target, error);
        ASSERT_NE (song, nullptr) << error;

        EXPECT_EQ (song->sampleRate, c.expectedRate);
        EXPECT_EQ (song->fileSampleRate, 44100.0);
        EXPECT_EQ (song->path, file.getFullPathName());
        const int expectedLength = c.expectedRate == 44100 ? loud.getNumSamples()
                                                           : vn::resampledLength (loud.getNumSamples(), 44100, c.target);
        EXPECT_EQ (song->samples.getNumSamples(), expectedLength);

        EXPECT_NEAR (song->loudness, fileLoudness, 1e-9);
        EXPECT_NEAR (song->gainDb, -23.0 - fileLoudness, 1e-9);
        EXPECT_LT (song->gainDb, -5.0);
        // Measured again at the new rate the K-weighting's shape shifts a
        // little (bilinear warping), so a converted song lands near -23.
        EXPECT_NEAR (vn::measureLoudness (song->samples, song->sampleRate, nullptr), -23.0,
                     c.expectedRate == 44100 ? 1e-3 : 0.15);
        EXPECT_NEAR (song->songStart, 2.99, 1e-9);
    }
}

TEST (LoadSong, SilentAndQuietFiles)
{
    Formats formats;
    vn::test::TempFolder temp;

    {
        SCOPED_TRACE ("silence");
        Buffer silent (2, 44100 * 2);
        silent.clear();
        const auto file = temp / "silent.wav";
        ASSERT_TRUE (writeWav (file, silent, 44100));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_EQ (song->loudness, -70.0);
        EXPECT_EQ (song->gainDb, 0.0);
        EXPECT_EQ (song->songStart, 0.0);
        for (float v : song->overview)
            ASSERT_EQ (v, 0.0f);
    }
    {
        SCOPED_TRACE ("NaN and infinite samples in a float file become silence");
        auto spoilt = makeChirps (44100, 2.0);
        spoilt.setSample (0, 5000, std::numeric_limits<float>::quiet_NaN());
        spoilt.setSample (1, 6000, std::numeric_limits<float>::infinity());
        const auto file = temp / "spoilt.wav";
        ASSERT_TRUE (writeWav (file, spoilt, 44100, 32));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_GT (song->loudness, -30.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < song->samples.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (song->samples.getSample (ch, i))) << ch << " " << i;
    }
    {
        SCOPED_TRACE ("a quiet file is lifted until its peak reaches -1 dBFS");
        auto quiet = makeChirps (44100, 2.0);
        quiet.applyGain (0.05f);
        quiet.setSample (0, 1000, 0.5f);   // one click sets the peak at -6 dBFS
        const auto file = temp / "quiet.flac";
        juce::FlacAudioFormat flac;
        ASSERT_TRUE (writeWithJuce (flac, file, quiet, 44100, 24));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_GT (song->gainDb, 0.0);
        EXPECT_NEAR (20.0 * std::log10 (song->samples.getMagnitude (0, song->samples.getNumSamples())), -1.0, 0.01);
    }
}

namespace
{
// G.711 mu-law of one sample (the encoder side, for a file FFmpeg reads).
unsigned char toMuLaw (float x)
{
    int pcm = (int) std::lround (juce::jlimit (-1.0f, 1.0f, x) * 32767.0f);
    const int sign = pcm < 0 ? 0x80 : 0;
    pcm = std::min (std::abs (pcm), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (pcm >> (exponent + 3)) & 0x0f;
    return (unsigned char) ~(sign | (exponent << 4) | mantissa);
}

/** A WAV header (RIFF, "fmt ", "data") with whatever the fields claim. */
juce::MemoryBlock wavHeader (int formatTag, int channels, juce::uint32 rate, int bits, juce::uint32 dataBytes)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    const int blockAlign = channels * bits / 8;
    out.write ("RIFF", 4);
    out.writeInt ((int) (dataBytes + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return b;
}

/** An AIFF of the given fields: FORM, then SSND (holding dataBytes bytes)
    before or after COMM. A reader that meets SSND first cannot hold the
    frame count to the data, so it believes COMM's. */
juce::MemoryBlock aiffFile (int channels, int bits, juce::uint32 frames, int dataBytes, bool dataFirst)
{
    juce::MemoryBlock comm, ssnd, b;
    {
        juce::MemoryOutputStream out (comm, false);
        out.write ("COMM", 4);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian ((short) bits);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
    }
    {
        juce::MemoryOutputStream out (ssnd, false);
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        for (int i = 0; i < dataBytes; ++i)
            out.writeByte ((char) (i * 37));
    }
    juce::MemoryOutputStream out (b, false);
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + comm.getSize() + ssnd.getSize()));
    out.write ("AIFF", 4);
    out << (dataFirst ? ssnd : comm) << (dataFirst ? comm : ssnd);
    return b;
}

long peakMemoryKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

TEST (LoadSong, HeadersThatClaimMoreThanTheFileHoldsGetOnlyWhatItHolds)
{
    Formats formats;
    vn::test::TempFolder temp;
    const auto original = makeChirps (44100, 2.0);

    const auto writeBytes = [] (const juce::File& f, const juce::MemoryBlock& b) { return f.replaceWithData (b.getData(), b.getSize()); };

    // 108 bytes claiming 22 minutes of 24-bit stereo at 192 kHz, and the
    // same at 1,999,999 Hz: 3.3 GB and 17 GB were allocated for them.
    const auto shortWav = [&] (juce::uint32 rate) {
        return [&writeBytes, rate] (const juce::File& f) {
            auto b = wavHeader (1, 2, rate, 24, 22u * 60u * 192000u * 6u);
            b.append (std::string (64, '\x10').data(), 64);
            return writeBytes (f, b);
        };
    };

    // A real FLAC whose STREAMINFO claims 2^36 - 1 samples.
    const auto bigClaimFlac = [&] (const juce::File& f) {
        juce::FlacAudioFormat flac;
        if (! writeWithJuce (flac, f, original, 44100, 16))
            return false;
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        auto* bytes = static_cast<juce::uint8*> (b.getData());
        bytes[21] |= 0x0f;   // the low 36 bits of the 64 at bytes 18..25
        for (int i = 22; i < 26; ++i)
            bytes[i] = 0xff;
        return writeBytes (f, b);
    };

    // Files cut in half: what is there loads, nothing is padded on.
    const auto cut = [&] (std::function<bool (const juce::File&)> make) {
        return [make, &writeBytes] (const juce::File& f) {
            if (! make (f))
                return false;
            juce::MemoryBlock b;
            f.loadFileAsData (b);
            b.setSize (b.getSize() / 2);
            return writeBytes (f, b);
        };
    };
    const auto wav = [&] (const juce::File& f) { return writeWav (f, original, 44100); };
    const auto flac = [&] (const juce::File& f) { juce::FlacAudioFormat fmt; return writeWithJuce (fmt, f, original, 44100, 16); };

    struct Case { const char* name; std::function<bool (const juce::File&)> make; double minSeconds, maxSeconds; };
    const Case cases[] = {
        { "22min-192k.wav",   shortWav (192000),  0.0, 0.0 },
        { "22min-1999999.wav", shortWav (1999999), 0.0, 0.0 },
        { "2pow36.flac",      bigClaimFlac,       1.9, 2.01 },
        { "half.wav",         cut (wav),          0.95, 1.01 },
        { "half.flac",        cut (flac),         0.5, 1.6 },   // FLAC bytes are not spread evenly over time
    };

    const long before = peakMemoryKb();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (c.make (file));

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        if (c.maxSeconds == 0.0)
        {
            EXPECT_EQ (song, nullptr);
            EXPECT_TRUE (error == juce::String ("Can't read ") + c.name || error == juce::String (c.name) + " is empty") << error;
            continue;
        }
        ASSERT_NE (song, nullptr) << error;
        EXPECT_GE (song->getLengthSeconds(), c.minSeconds);
        EXPECT_LE (song->getLengthSeconds(), c.maxSeconds);
    }
    // Two seconds of stereo are 700 KB; any header believed would be GBs.
    EXPECT_LT (peakMemoryKb() - before, 64 * 1024);
}

TEST (LoadSong, HeadersThatWouldBreakTheDecoderAreRefusedUnread)
{
    // Frame layouts JUCE's PCM readers cannot step through: two channels of
    // 2-bit samples make frames of 0 bytes (a division by zero, SIGFPE, at
    // every start while the session names the song); a WAV frame wider than
    // the reader's block makes it read nothing, for ever; counts near 2^32
    // overflow the frame's size. The formats outlive a reader left looping.
    static auto& formats = *new Formats();
    vn::test::TempFolder temp;

    auto wideWav = wavHeader (1, 2000, 44100, 24, 16 * 6000);
    wideWav.append (std::string (16 * 6000, '\x22').data(), 16 * 6000);

    // 30 bytes whose channel count and bit depth (0x8000 each) the reader
    // sign-extends to near 2^32: their product overflowed even 64 bits.
    juce::MemoryBlock signExtended;
    {
        juce::MemoryOutputStream out (signExtended, false);
        out.write ("FORM", 4);
        out.writeIntBigEndian (22);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) 0x8000);
        out.writeIntBigEndian (100);
        out.writeShortBigEndian ((short) 0x8000);
        out.write ("\x40\x0e", 2);
    }

    struct Case { const char* name; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "two-bit.aiff",       aiffFile (2, 2, 800, 200, true) },
        { "wide-frames.wav",    wideWav },
        { "sign-extended.aiff", signExtended },
    };
    ASSERT_EQ (cases[0].bytes.getSize(), 254u);
    ASSERT_EQ (cases[2].bytes.getSize(), 30u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // A reader that loops for ever is left behind, detached, so that the
        // test fails instead of hanging.
        struct Outcome { std::atomic<bool> done { false }; std::shared_ptr<vn::Song> song; juce::String error; };
        auto outcome = std::make_shared<Outcome>();
        std::thread ([outcome, path = file.getFullPathName(), &manager = formats.manager] {
            outcome->song = vn::loadSong (path, manager, 48000, outcome->error);
            outcome->done = true;
        }).detach();
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (! outcome->done && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        ASSERT_TRUE (outcome->done) << "the decoder never finished";
        EXPECT_EQ (outcome->song, nullptr);
        EXPECT_EQ (outcome->error, juce::String ("Can't read ") + c.name);
    }

    {
        SCOPED_TRACE ("the same fields in the usual order, and sound layouts, still load as before");
        const auto file = temp / "sixteen-bit.aiff";
        const auto b = aiffFile (2, 16, 4410, 4410 * 4, true);
        ASSERT_TRUE (file.replaceWithData (b.getData(), b.getSize()));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 44100, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_EQ (song->samples.getNumSamples(), 4410);
    }
}

namespace
{
/** A WAV in the extensible format: 8-bit PCM frames of a rising ramp, the
    given channel mask, and the format chunk before or after the data (the
    reader looks through every chunk). */
juce::MemoryBlock extensibleWav (int channels, juce::uint32 mask, int frames, bool formatAfterData = false)
{
    juce::MemoryBlock format, data, b;
    {
        juce::MemoryOutputStream out (format, false);
        out.write ("fmt ", 4);
        out.writeInt (40);
        out.writeShort ((short) 0xfffe);
        out.writeShort ((short) channels);
        out.writeInt (8000);
        out.writeInt (8000 * channels);
        out.writeShort ((short) channels);
        out.writeShort (8);
        out.writeShort (22);
        out.writeShort (8);
        out.writeInt ((int) mask);
        const unsigned char pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, 16);
    }
    {
        juce::MemoryOutputStream out (data, false);
        out.write ("data", 4);
        out.writeInt (channels * frames);
        for (int i = 0; i < channels * frames; ++i)
            out.writeByte ((char) (i / channels));
    }
    juce::MemoryOutputStream out (b, false);
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + format.getSize() + data.getSize()));
    out.write ("WAVE", 4);
    out << (formatAfterData ? data : format) << (formatAfterData ? format : data);
    return b;
}
}

TEST (LoadSong, ExtensibleWavChannelMasksThatJuceCannotHoldGoToFFmpeg)
{
    // JUCE's WAV reader numbers the channels its mask leaves unnamed from 128
    // up, in a type that holds 255 at most, and takes the mask's absolute
    // value: both are undefined behaviour in its constructor, before anything
    // of ours can look at the reader. Such a file is kept from it and read by
    // FFmpeg, which lays out any mask; the song takes the first two channels.
    Formats formats;
    vn::test::TempFolder temp;
    struct Case { const char* name; juce::MemoryBlock bytes; const char* outcome; };
    const Case cases[] = {
        { "stereo.wav",                  extensibleWav (2, 0x3, 400),           "2 channels" },
        { "six-named.wav",               extensibleWav (6, 0x3f, 400),          "2 channels" },
        { "128-unnamed.wav",             extensibleWav (130, 0x3, 40),          "2 channels" },
        { "129-unnamed.wav",             extensibleWav (131, 0x3, 40),          "2 channels" },
        { "sign-bit-mask.wav",           extensibleWav (1, 0x80000000u, 400),   "1 channels" },
        // One frame each: no song, whoever reads it.
        { "unnamed-channels.wav",        extensibleWav (160, 1u << 18, 1),      "unnamed-channels.wav is empty" },
        { "format-after-data.wav",       extensibleWav (160, 0, 1, true),       "format-after-data.wav is empty" },
    };
    ASSERT_EQ (cases[5].bytes.getSize(), 228u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 8000, error);
        EXPECT_EQ (song != nullptr ? juce::String (song->samples.getNumChannels()) + " channels" : error,
                   juce::String (c.outcome));
    }
}

namespace
{
/** A format that, asked for a reader, only notes what the run's "loading"
    marker holds at that moment. */
struct MarkerPeek : juce::AudioFormat
{
    explicit MarkerPeek (juce::File markerFile) : juce::AudioFormat ("Peek", ".peek"), marker (std::move (markerFile)) {}

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteIfFails) override
    {
        seen = marker.loadFileAsString();
        if (deleteIfFails)
            delete in;
        return nullptr;
    }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }
    using juce::AudioFormat::createWriterFor;
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::File marker;
    juce::String seen;
};
}

TEST (LoadSong, TheRunsLoadingMarkerNamesTheSongWhileItIsDecoded)
{
    // So that a decoder that takes the process down is known at the next
    // start; a TAB or line break of a file name can't split the marker.
    vn::test::TempFolder temp;
    const auto logs = temp / "Logs";
    vn::startLog (logs);
    const auto marker = logs.getChildFile ("loading");

    juce::AudioFormatManager manager;
    auto* peek = new MarkerPeek (marker);
    manager.registerFormat (peek, true);

    const auto song = temp / "take\t1\nB.peek";
    ASSERT_TRUE (song.replaceWithText ("x"));
    juce::String error;
    EXPECT_EQ (vn::loadSong (song.getFullPathName(), manager, 48000, error), nullptr);
    EXPECT_EQ (peek->seen, vn::songLoadingId (song.getFullPathName()) + "\ttake 1 B.peek");
    EXPECT_FALSE (marker.exists());   // gone once the load has ended

    // A run that ended during the load: the next start reads the song back.
    const auto next = temp / "Next";
    next.createDirectory();
    next.getChildFile ("running").create();
    next.getChildFile ("loading").replaceWithText (peek->seen);
    vn::startLog (next);
    const auto& previous = vn::getPreviousRunInfo();
    EXPECT_EQ (previous.loadingIds, juce::StringArray (vn::songLoadingId (song.getFullPathName())));
    EXPECT_EQ (previous.loadingNames, juce::StringArray ("take 1 B.peek"));
    vn::endLog();

    // Ends on a clean run, for the tests after it in this process.
    vn::startLog (temp / "Clean");
    vn::endLog();
}

TEST (LoadSong, Mp3AndCompandedWavThroughFFmpeg)
{
    Formats formats;
    vn::test::TempFolder temp;

    {
        // MPEG-2 Layer III as LAME makes it for 22.05 kHz mono, gapless.
        SCOPED_TRACE ("MPEG-2 mono");
        const auto original = makeChirps (22050, 2.0, 1);
        const auto file = temp / "mpeg2.mp3";
        juce::String why;
        ASSERT_TRUE (vn::test::encodeWithFFmpeg (original, 22050, file, vn::test::mp3Encoding, why)) << why;
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        size_t sync = 0;
        while (sync + 1 < bytes.getSize() && ! (b[sync] == 0xff && (b[sync + 1] & 0xe0) == 0xe0))
            ++sync;
        ASSERT_LT (sync + 1, bytes.getSize());
        EXPECT_EQ ((b[sync + 1] >> 3) & 3, 2);   // version bits: MPEG-2

        std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg file");
        EXPECT_EQ (reader->sampleRate, 22050);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->lengthInSamples, original.getNumSamples());
        const auto decoded = readAll (*reader);
        EXPECT_EQ (bestLag (decoded, original, 1500), 0);
        EXPECT_GT (snrDb (decoded, original, 0), 15);

        juce::String error;
        EXPECT_NE (vn::loadSong (file.getFullPathName(), formats.manager, 48000, error), nullptr) << error;
    }

    {
        SCOPED_TRACE ("mu-law WAV");
        const auto original = makeChirps (8000, 1.0, 1);
        auto bytes = wavHeader (7, 1, 8000, 8, (juce::uint32) original.getNumSamples());
        for (int i = 0; i < original.getNumSamples(); ++i)
        {
            const auto u = toMuLaw (original.getSample (0, i));
            bytes.append (&u, 1);
        }
        const auto file = temp / "mulaw.wav";
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::unique_ptr<juce::AudioFormatReader> reader (formats.manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, original.getNumSamples());
        const auto decoded = readAll (*reader);
        EXPECT_GT (snrDb (decoded, original, 0), 30);

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 8000, error);
        ASSERT_NE (song, nullptr) << error;
        EXPECT_EQ (song->samples.getNumSamples(), original.getNumSamples());
    }

    {
        // Any other codec in a WAV stays out of FFmpeg: JUCE refused it, so
        // the file cannot be read.
        SCOPED_TRACE ("ADPCM WAV");
        auto bytes = wavHeader (2, 1, 8000, 4, 4000);
        bytes.append (std::string (4000, '\x11').data(), 4000);
        const auto file = temp / "adpcm.wav";
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::String error;
        EXPECT_EQ (vn::loadSong (file.getFullPathName(), formats.manager, 8000, error), nullptr);
        EXPECT_EQ (error, "Can't read adpcm.wav");
    }
}

namespace
{
/** Runs sox with args (its input and output files among them); false, with
    what it said, when it fails. sox is installed with the build's
    dependencies: a machine without it fails here. */
bool runSox (const juce::StringArray& args, juce::String& said)
{
    juce::ChildProcess sox;
    juce::StringArray command ("sox");
    command.addArray (args);
    if (! sox.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        said = "sox could not be started";
        return false;
    }
    said = sox.readAllProcessOutput();
    return sox.waitForProcessToFinish (60000) && sox.getExitCode() == 0;
}

/** A JUCE-written PCM WAV whose samples use only the top bits of their
    container, then marked as having that many: a 12-bit file in 16-bit
    containers, a 20-bit one in 24-bit containers, as recorders write them.
    The block align stays the container's, which is not the frame that
    channels times bits over 8 gives. */
bool writeNarrowPcm (const juce::File& file, const Buffer& pcm, double rate, int bits)
{
    const int container = (bits + 7) / 8 * 8;
    if (! writeWav (file, pcm, rate, container))
        return false;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    for (size_t at = 12; at + 24 <= bytes.getSize(); at += 8 + juce::ByteOrder::littleEndianInt (bytes.begin() + at + 4))
        if (std::memcmp (bytes.begin() + at, "fmt ", 4) == 0)
        {
            bytes[at + 8 + 14] = (char) bits;
            return file.replaceWithData (bytes.getData(), bytes.getSize());
        }
    return false;
}

/** pcm with every sample on the grid of a signed integer of the given bits. */
Buffer quantised (Buffer pcm, int bits)
{
    const double steps = std::ldexp (1.0, bits - 1);
    for (int ch = 0; ch < pcm.getNumChannels(); ++ch)
        for (int i = 0; i < pcm.getNumSamples(); ++i)
            pcm.setSample (ch, i, (float) (std::round (pcm.getSample (ch, i) * steps) / steps));
    return pcm;
}
} // namespace

TEST (LoadSong, ValidWavsThatJucesReaderCannotTakeAreReadByFFmpeg)
{
    // JUCE's WAV reader takes PCM of 8, 16, 24 and 32 bits and 32-bit
    // float, each in frames of exactly channels times bits over 8. Other
    // valid WAVs go to FFmpeg, which reads PCM and float of every width.
    Formats formats;
    vn::test::TempFolder temp;
    constexpr double rate = 8000;

    const auto sox = [&] (const char* bits, const char* encoding) {
        return [&temp, bits, encoding] (const juce::File& file, const Buffer& pcm) {
            const auto source = temp / "source.wav";
            if (! writeWav (source, pcm, rate, 32))
                return false;
            juce::String said;
            const bool ok = runSox ({ source.getFullPathName(), "-b", bits, "-e", encoding, file.getFullPathName() }, said);
            EXPECT_TRUE (ok) << said;
            return ok;
        };
    };
    const auto narrow = [] (int bits) {
        return [bits] (const juce::File& file, const Buffer& pcm) { return writeNarrowPcm (file, pcm, rate, bits); };
    };

    struct Case
    {
        const char* file;
        std::function<bool (const juce::File&, const Buffer&)> write;
        int channels;
        int quantiseTo;   // 0: float, read back exactly
    };
    const Case cases[] = {
        { "float64 mono.wav",      sox ("64", "floating-point"), 1, 0 },
        { "float64 stereo.wav",    sox ("64", "floating-point"), 2, 0 },
        { "float64 3 channels.wav", sox ("64", "floating-point"), 3, 0 },
        { "pcm12 mono.wav",        narrow (12), 1, 12 },
        { "pcm12 stereo.wav",      narrow (12), 2, 12 },
        { "pcm20 stereo.wav",      narrow (20), 2, 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto original = makeChirps (rate, 1.0, std::min (c.channels, 2));
        if (c.channels > 2)
        {
            // A third channel that the song leaves out.
            original.setSize (c.channels, original.getNumSamples(), true, true);
            for (int i = 0; i < original.getNumSamples(); ++i)
                original.setSample (2, i, 0.9f);
        }
        if (c.quantiseTo > 0)
            original = quantised (original, c.quantiseTo);
        const auto file = temp / c.file;
        ASSERT_TRUE (c.write (file, original));

        const auto reader = vn::createSongReader (formats.manager, file, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg file");
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, (unsigned) c.channels);
        EXPECT_EQ (reader->lengthInSamples, original.getNumSamples());

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, rate, error);
        ASSERT_NE (song, nullptr) << error;
        ASSERT_EQ (song->samples.getNumChannels(), std::min (c.channels, 2));
        ASSERT_EQ (song->samples.getNumSamples(), original.getNumSamples());
        const float gain = (float) std::pow (10.0, song->gainDb / 20.0);
        for (int ch = 0; ch < song->samples.getNumChannels(); ++ch)
            for (int i = 0; i < original.getNumSamples(); ++i)
                ASSERT_NEAR (song->samples.getSample (ch, i), original.getSample (ch, i) * gain, 1e-6) << ch << " " << i;
    }
}

TEST (LoadSong, EveryReaderHoldsToTheRatesASongMayHave)
{
    // Below 1 kHz nothing is music and above 768 kHz nothing is recorded,
    // whatever the container. A 7 KB CAF at 1 Hz holds "30 minutes":
    // converted to 48 kHz that was 700 MB of song from nothing.
    Formats formats;
    vn::test::TempFolder temp;

    struct Case { const char* file; int rate; double seconds; bool loads; };
    const Case cases[] = {
        { "1 Hz.caf",       1,       1800.0, false },
        { "999 Hz.caf",     999,     1.0,    false },
        { "768001 Hz.caf",  768001,  0.05,   false },
        { "1000 Hz.caf",    1000,    1.0,    true },
        { "768000 Hz.caf",  768000,  0.05,   true },
        { "999 Hz.flac",    999,     1.0,    false },
        { "768001 Hz.flac", 768001,  0.05,   false },
        { "768000 Hz.flac", 768000,  0.05,   true },
        { "999 Hz.ogg",     999,     1.0,    false },
        { "1000 Hz.ogg",    1000,    1.0,    true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = temp / c.file;
        juce::String said;
        ASSERT_TRUE (runSox ({ "-n", "-r", juce::String (c.rate), "-c", "1", "-b", "16", file.getFullPathName(),
                               "synth", juce::String (c.seconds), "sine", "0.2" }, said)) << said;

        const auto reader = vn::createSongReader (formats.manager, file, nullptr);
        EXPECT_EQ (reader != nullptr, c.loads);

        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error);
        if (c.loads)
        {
            ASSERT_NE (song, nullptr) << error;
            EXPECT_EQ (song->fileSampleRate, (double) c.rate);
        }
        else
        {
            EXPECT_TRUE (song == nullptr) << "a song of " << song->getLengthSeconds() << " s";
            EXPECT_EQ (error, "Can't read " + juce::String (c.file));
        }
    }
}

TEST (LoadSong, ALowRateSongIsMeasuredWhereTheWeightingHolds)
{
    // The K-weighting's shelf sits near 1.7 kHz: at a rate below about
    // 3.4 kHz it lies above the Nyquist frequency and the filter made for
    // that rate measures nothing meaningful (music at 2 kHz read -70 LUFS
    // and was not normalised). The same music, sampled at each rate, has to
    // measure the same loudness (within 1 LU) as at 44.1 kHz and be
    // normalised like it.
    Formats formats;
    vn::test::TempFolder temp;

    // Tones below 470 Hz (inside the band of a 1 kHz file after its
    // conversion), swelling and fading, for 8 seconds.
    const auto music = [] (double rate) {
        const int n = (int) (rate * 8.0);
        Buffer b (2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double swell = 0.6 + 0.4 * std::sin (2 * pi * 0.5 * t);
            const double x = swell * (0.4 * std::sin (2 * pi * 110 * t) + 0.25 * std::sin (2 * pi * 220 * t)
                                      + 0.15 * std::sin (2 * pi * 330 * t) + 0.1 * std::sin (2 * pi * 440 * t));
            b.setSample (0, i, (float) x);
            b.setSample (1, i, (float) (0.7 * x));
        }
        return b;
    };

    const auto reference = temp / "44100.wav";
    ASSERT_TRUE (writeWav (reference, music (44100), 44100, 32));
    juce::String error;
    const auto expected = vn::loadSong (reference.getFullPathName(), formats.manager, 48000, error);
    ASSERT_NE (expected, nullptr) << error;
    ASSERT_LT (expected->loudness, -10.0);
    ASSERT_GT (expected->loudness, -20.0);

    for (const int rate : { 1000, 2000, 3000, 4000, 8000, 11025 })
        for (const double target : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz loaded at " + juce::String (target));
            const auto file = temp / (juce::String (rate) + ".wav");
            ASSERT_TRUE (writeWav (file, music (rate), rate, 32));
            const auto song = vn::loadSong (file.getFullPathName(), formats.manager, target, error);
            ASSERT_NE (song, nullptr) << error;
            EXPECT_EQ (song->fileSampleRate, (double) rate);
            EXPECT_NEAR (song->loudness, expected->loudness, 1.0);
            EXPECT_NEAR (song->gainDb, expected->gainDb, 1.0);
            // Below 8 kHz measured on the song as converted: it then
            // measures its own loudness plus the gain, to rounding.
            const double after = vn::measureLoudness (song->samples, song->sampleRate, nullptr);
            if (rate < 8000)
                EXPECT_NEAR (after, song->loudness + song->gainDb, 1e-3);
            EXPECT_NEAR (after, -23.0, 1.0);
        }
}

TEST (LoadSong, ACancelledLoadStopsWhereverItIs)
{
    // Half an hour of stereo silence at 768 kHz (the highest rate a song
    // may have) in 400 KB of FLAC: its packets carry no durations, so
    // opening it decodes it once to count them (seconds of work), then the
    // load decodes, measures and
    // converts it to 48 kHz (most of a minute). A cancel that lands in
    // either part ends the load at once, without a song and without an
    // error: nothing of it is meant for anyone any more.
    static auto& formats = *new Formats();   // outlives a load left running when the test fails
    vn::test::TempFolder temp;
    const auto file = temp / "silence.flac";
    ASSERT_TRUE (vn::test::writeSilentFlac (file, 768000, 2, 30 * 60));

    for (const double cancelAfter : { 0.0, 0.3, 6.0 })
    {
        SCOPED_TRACE ("cancelled after " + juce::String (cancelAfter) + " s");
        struct Outcome { std::atomic<bool> cancel { false }, done { false }; std::shared_ptr<vn::Song> song; juce::String error = "earlier"; };
        auto outcome = std::make_shared<Outcome>();
        outcome->cancel = cancelAfter == 0.0;
        std::thread load ([outcome, path = file.getFullPathName(), &manager = formats.manager] {
            outcome->song = vn::loadSong (path, manager, 48000, outcome->error, &outcome->cancel);
            outcome->done = true;
        });

        if (cancelAfter > 0.0)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            while (! outcome->done && juce::Time::getMillisecondCounterHiRes() < start + cancelAfter * 1000.0)
                juce::Thread::sleep (5);
            if (outcome->done)
            {
                load.join();
                FAIL() << "the load ended before the cancel";
            }
            outcome->cancel = true;
        }

        // About a second is the promise; it takes milliseconds here.
        const auto cancelled = juce::Time::getMillisecondCounterHiRes();
        while (! outcome->done && juce::Time::getMillisecondCounterHiRes() < cancelled + 1500.0)
            juce::Thread::sleep (5);
        const bool stopped = outcome->done;
        if (stopped)
            load.join();
        else
            load.detach();
        ASSERT_TRUE (stopped) << "the load went on after its cancel";
        EXPECT_EQ (outcome->song, nullptr);
        EXPECT_EQ (outcome->error, "earlier");
    }
}

TEST (AudioFormats, EveryExtensionThatLoadsIsOfferedToTheChoosersAndNoOther)
{
    // The choosers offer what the loader reads: a song of every kind, under
    // each name people give such files, loads exactly when the choosers'
    // patterns offer its extension.
    Formats formats;
    vn::test::TempFolder temp;
    const auto pcm = makeChirps (48000, 0.5);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;

    using Maker = std::function<bool (const juce::File&)>;
    const auto juceWriter = [&] (juce::AudioFormat& f, int bits) -> Maker {
        return [&, bits] (const juce::File& file) { return writeWithJuce (f, file, pcm, 48000, bits, bits == 0 ? 5 : 0); };
    };
    const auto ffmpegWriter = [&] (const vn::test::Encoding& e) -> Maker {
        return [&] (const juce::File& file) { juce::String why; return vn::test::encodeWithFFmpeg (pcm, 48000, file, e, why); };
    };
    const Maker text = [] (const juce::File& file) { return file.replaceWithText ("not a song\n"); };

    struct Case { const char* extension; Maker make; };
    const Case cases[] = {
        { "wav", juceWriter (wav, 16) },   { "bwf", juceWriter (wav, 24) },   { "w64", juceWriter (wav, 16) },
        { "aiff", juceWriter (aiff, 16) }, { "aif", juceWriter (aiff, 16) },  { "aifc", juceWriter (aiff, 16) },
        { "flac", juceWriter (flac, 16) }, { "ogg", juceWriter (vorbis, 0) }, { "oga", juceWriter (vorbis, 0) },
        { "opus", ffmpegWriter (vn::test::opusEncoding) }, { "mp3", ffmpegWriter (vn::test::mp3Encoding) },
        { "m4a", ffmpegWriter (vn::test::m4aEncoding) },   { "mp4", ffmpegWriter (vn::test::m4aEncoding) },
        { "aac", ffmpegWriter (vn::test::adtsEncoding) },  { "caf", ffmpegWriter (vn::test::cafEncoding) },
        { "wma", text }, { "txt", text },
    };

    const auto patterns = juce::StringArray::fromTokens (vn::getSongFilePatterns (formats.manager), ";", {});
    juce::StringArray tried;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);
        const auto file = temp / (juce::String ("song.") + c.extension);
        ASSERT_TRUE (c.make (file));
        juce::String error;
        const bool loads = vn::loadSong (file.getFullPathName(), formats.manager, 48000, error) != nullptr;
        const auto pattern = juce::String ("*.") + c.extension;
        EXPECT_EQ (patterns.contains (pattern), loads) << error;
        EXPECT_EQ (patterns.contains (pattern.toUpperCase()), loads);
        tried.add (pattern);
        tried.add (pattern.toUpperCase());
    }

    // Nothing is offered that no case above showed loading.
    for (const auto& p : patterns)
        EXPECT_TRUE (tried.contains (p)) << p << " is offered but no song of that kind was tried";
}
