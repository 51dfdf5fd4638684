/*
 * Tests for rendering and exporting a take. renderTake is expected to mix a take with playback or
 * pass its DI through, cancel plug-in latency reported by a SlotChain, fade the edges, limit the
 * peak to -1 dBFS and stop when a flag asks it to. getTakeExportFileName is expected to build a
 * writable file name from a song name and an export mode. writeWavFile is expected to write 24-bit
 * WAV and replace an existing file only once the write is complete. The helpers in the anonymous
 * namespace build constant buffers, a delaying plug-in and one-slot chains that feed these checks.
 */
#include "engine/TakeExport.h"
#include "app/SafeFileWrite.h"
#include "amp/AmprivaProcessor.h"
#include "EngineTestSupport.h"
#include "HostileNames.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cstring>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double rate = 48000.0;

// Returns a buffer of the given size with every sample of every channel set to value, so expected
// levels can be read straight off the output.
juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
    return b;
}

/** A mono plug-in that reports and applies a fixed delay, as a look-ahead
    compressor or a linear-phase EQ would. */
std::unique_ptr<juce::AudioProcessor> delayPlugin (int delay)
{
    // The probe reports its delay as latency, so the chain can compensate for exactly what the
    // plug-in applies.
    auto probe = std::make_unique<vn::test::ProbeProcessor>();
    probe->latency = delay;
    probe->accepts = [] (int ins, int outs, auto&) { return ins == 1 && outs == 1; };
    // The lambda owns a ring of `delay` samples. Each input sample is swapped with the one stored
    // `delay` samples earlier, so the output lags the input by exactly that much. With delay 256,
    // an impulse at sample 1000 comes out at 1256.
    probe->onBlock = [line = std::vector<float> ((size_t) delay, 0.0f), pos = 0] (juce::AudioBuffer<float>& buffer) mutable
    {
        auto* d = buffer.getWritePointer (0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            std::swap (d[i], line[(size_t) pos]);
            pos = (pos + 1) % (int) line.size();
        }
    };
    return probe;
}

// Builds a chain with the plug-in in slot 0 at 48 kHz and 512-sample blocks. prepare() runs after
// the plug-in is placed, so the chain's latency already includes it.
std::unique_ptr<vn::SlotChain> chainWith (std::unique_ptr<juce::AudioProcessor> plugin, bool stereoInput = false)
{
    auto chain = std::make_unique<vn::SlotChain>();
    chain->setRateAndBlock (rate, 512);
    chain->setInputStereo (stereoInput);
    juce::PluginDescription d;
    d.name = plugin->getName();
    chain->setSlotPlugin (0, std::move (plugin), d, {});
    chain->prepare();
    return chain;
}

// Returns the largest absolute sample over all channels, or 0 for a buffer with no channels.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = juce::jmax (p, b.getMagnitude (ch, 0, b.getNumSamples()));
    return p;
}
}

TEST (TakeExport, LengthsTailsAndFades)
{
    const int n = (int) (10 * rate);

    vn::TakeRenderJob take;
    take.takeAudio = constant (1, n, 0.25f);
    // The playback runs one second past the 10 s take, and the mix takes the longer length: 11 s,
    // which is 528000 samples.
    take.playbackAudio = constant (2, n + (int) rate, 0.25f);
    take.mode = vn::takeExportTakeWithPlayback;
    take.playbackGain = 1.0f;
    const auto mixed = vn::renderTake (take);
    ASSERT_EQ (mixed.getNumSamples(), (int) (11 * rate));
    ASSERT_EQ (mixed.getNumChannels(), 2);

    // Fade in over 10 ms, out over the last 0.5 s of the tail.
    const int total = mixed.getNumSamples(), fadeOut = (int) (0.5 * rate);
    // The fade-in covers 480 samples (10 ms). At sample 240 the 0.5 sum of take and playback is
    // halved to 0.25. Past the take's end only the playback's 0.25 remains. The fade-out is linear
    // over 24000 samples, so the last sample is 0.25 / 24000.
    EXPECT_FLOAT_EQ (mixed.getSample (0, 0), 0.0f);
    EXPECT_NEAR (mixed.getSample (0, 240), 0.25f, 1e-6);
    EXPECT_FLOAT_EQ (mixed.getSample (1, total / 2), 0.5f);
    EXPECT_FLOAT_EQ (mixed.getSample (0, total - fadeOut - 1), 0.25f);      // song alone in the tail
    EXPECT_NEAR (mixed.getSample (0, total - fadeOut / 2), 0.125f, 1e-3);
    EXPECT_NEAR (mixed.getSample (0, total - 1), 0.25f / fadeOut, 1e-7);

    vn::TakeRenderJob di;
    di.mode = vn::takeExportDI;
    di.takeAudio = constant (1, n, 0.25f);
    const auto dry = vn::renderTake (di);
    EXPECT_EQ (dry.getNumSamples(), n);
    EXPECT_EQ (dry.getNumChannels(), 1);
    // The DI keeps its own length and one channel. Its fade-out covers only the last 480 samples:
    // full level at n - 481, half at n - 240.
    EXPECT_FLOAT_EQ (dry.getSample (0, n - 481), 0.25f);
    EXPECT_NEAR (dry.getSample (0, n - 240), 0.125f, 1e-3);

    vn::TakeRenderJob empty;
    // With the default mode, an empty take still renders one second of silence. In DI mode it
    // renders nothing.
    EXPECT_EQ (vn::renderTake (empty).getNumSamples(), (int) rate) << "an empty take is a second of silence";
    empty.mode = vn::takeExportDI;
    EXPECT_EQ (vn::renderTake (empty).getNumSamples(), 0);
}

TEST (TakeExport, PluginLatencyIsCompensated)
{
    vn::TakeRenderJob job;
    job.takeAudio = constant (1, 48000, 0.0f);
    job.takeAudio.setSample (0, 1000, 0.5f);
    job.chain = chainWith (delayPlugin (256));
    ASSERT_EQ (job.chain->getLatencySamples(), 256);

    // With 256 samples of latency compensated, the impulse stays at sample 1000 and nothing is
    // left at 1256.
    const auto out = vn::renderTake (job);
    EXPECT_FLOAT_EQ (out.getSample (0, 1000), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 1000), 0.5f) << "a mono chain feeds both channels";
    EXPECT_FLOAT_EQ (out.getSample (0, 1256), 0.0f);
}

TEST (TakeExport, PeakIsLimitedToMinusOneDecibel)
{
    struct Case { const char* name; float level; float expectedPeak; };
    // 0.8913 is -1 dBFS and 0.7079 is -3 dBFS. Levels at or above full scale come down to the
    // limit, and quieter ones pass unchanged.
    const Case cases[] = {
        { "full scale is lowered", 1.0f, 0.8913f },
        { "above full scale too", 3.0f, 0.8913f },
        { "-3 dBFS is untouched", 0.7079f, 0.7079f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::TakeRenderJob job;
        job.mode = vn::takeExportDI;
        job.takeAudio = constant (2, 48000, c.level);
        EXPECT_NEAR (peakOf (vn::renderTake (job)), c.expectedPeak, 1e-5);
    }
}

TEST (TakeExport, MonoTakeThroughTheStereoAmp)
{
    vn::TakeRenderJob job;
    job.takeAudio.setSize (1, 24000);
    for (int i = 0; i < 24000; ++i)
        job.takeAudio.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
    job.chain = chainWith (std::make_unique<AmprivaProcessor>());

    const auto out = vn::renderTake (job);
    EXPECT_EQ (out.getNumChannels(), 2);
    // The stereo amp turns the mono take into two channels. The result is the 24000-sample take
    // plus a 48000-sample (one-second) tail.
    EXPECT_EQ (out.getNumSamples(), 24000 + 48000);
    EXPECT_GT (out.getRMSLevel (0, 0, 24000), 0.001f);
    EXPECT_GT (out.getRMSLevel (1, 0, 24000), 0.001f);
    // A small margin above 0.8913 allows for rounding around the -1 dBFS limit.
    EXPECT_LE (peakOf (out), 0.8914f);
}

TEST (TakeExport, StopsBetweenBlocksWhenAsked)
{
    vn::TakeRenderJob job;
    job.takeAudio = constant (1, 480000, 0.1f);
    job.chain = chainWith (delayPlugin (64));
    // The flag is already set, so the render stops at its first check between blocks and returns
    // an empty buffer.
    std::atomic<bool> stop { true };
    EXPECT_EQ (vn::renderTake (job, &stop).getNumSamples(), 0);
}

TEST (TakeExport, FileNames)
{
    struct Case { const char* base; vn::TakeExport mode; const char* expected; };
    const Case cases[] = {
        { "Song",  vn::takeExportTake,                 "Song - Take.wav" },
        { "Song",  vn::takeExportTakeWithPlayback,     "Song - Take + Playback.wav" },
        { "Song",  vn::takeExportDI,                   "Song - Take (DI).wav" },
        { "",      vn::takeExportTake,                 "Vantrelo - Take.wav" },
        { "Song",  (vn::TakeExport) 7,                 "Song - Take.wav" },
    };
    for (auto& c : cases)
        EXPECT_EQ (vn::getTakeExportFileName (c.base, c.mode), c.expected);
}

TEST (TakeExport, HostileSongNamesGiveNamesThatCanBeWritten)
{
    vn::test::TempFolder temp;
    const auto rendered = constant (1, 480, 0.5f);
    const juce::String suffix (" - Take + Playback.wav");

    for (const auto& name : vn::test::hostileNames())
    {
        SCOPED_TRACE (name.label);
        const auto fileName = vn::getTakeExportFileName (name.text, vn::takeExportTakeWithPlayback);
        ASSERT_TRUE (fileName.endsWith (suffix));
        // The mode's suffix is fixed, so what comes before it is checked on its own: either the
        // fallback name or a fitting start of the hostile name.
        const auto base = fileName.dropLastCharacters (suffix.length());

        if (name.givesFallback)
        {
            EXPECT_EQ (base, "Vantrelo");
        }
        else
        {
            vn::test::expectFittingStart (base, name, (int) suffix.length());
        }

        const auto file = temp / fileName;
        // Writing each name into a real folder shows the filesystem accepts it, not only that the
        // string looks right.
        EXPECT_TRUE (vn::writeWavFile (file, rendered, rate).wasOk());
        EXPECT_TRUE (file.existsAsFile());
    }
}

TEST (TakeExport, WavFilesAre24BitAndReplaceOnlyWhenComplete)
{
    vn::test::TempFolder temp;
    const auto file = temp / "Song - Take.wav";

    vn::TakeRenderJob job;
    job.takeAudio = constant (1, 96000, 1.0f);
    // A full-scale take at 44100 Hz checks that the rate is carried into the file and that the
    // limiter's -1 dB shows in sox's peak level.
    job.sampleRate = 44100.0;
    const auto rendered = vn::renderTake (job);
    ASSERT_TRUE (vn::writeWavFile (file, rendered, job.sampleRate).wasOk());

    juce::ChildProcess soxi;
    // These checks depend on soxi and sox being runnable. If the process cannot start, the test
    // fails at once.
    ASSERT_TRUE (soxi.start (juce::StringArray { "soxi", file.getFullPathName() }));
    const auto info = soxi.readAllProcessOutput();
    EXPECT_TRUE (info.contains ("Precision      : 24-bit")) << info;
    EXPECT_TRUE (info.contains ("Sample Rate    : 44100")) << info;
    EXPECT_TRUE (info.contains ("Channels       : 2")) << info;
    EXPECT_TRUE (info.contains (juce::String (rendered.getNumSamples()) + " samples")) << info;

    juce::ChildProcess stats;
    ASSERT_TRUE (stats.start (juce::StringArray { "sox", file.getFullPathName(), "-n", "stats" }));
    const auto statsText = stats.readAllProcessOutput();
    for (auto& line : juce::StringArray::fromLines (statsText))
        if (line.startsWith ("Pk lev dB"))
            EXPECT_NEAR (line.fromFirstOccurrenceOf ("dB", false, false).trim().getDoubleValue(), -1.0, 0.01) << line;

    // A failed write leaves the earlier export as it was, and says why when
    // the system gave a reason (a file-size limit stands in for a full disk).
    const auto before = file.getSize();
    const auto blocked = temp / "folder.wav";
    ASSERT_TRUE (blocked.createDirectory());

    struct Failure { const char* name; juce::File target; bool noRoom; juce::String reason; };
    // Each case must fail and leave the earlier export at its old size. The reason is empty when
    // the failure is a folder at the target, ENOTDIR when the parent is a file, and EFBIG when the
    // file-size limit is hit.
    const Failure failures[] = {
        { "a folder at the target",          blocked,                          false, {} },
        { "a file where a folder belongs",   file.getChildFile ("nested.wav"), false, std::strerror (ENOTDIR) },
        { "no room for the take",            file,                             true,  std::strerror (EFBIG) },
    };
    for (auto& c : failures)
    {
        SCOPED_TRACE (c.name);
        auto write = [&] { return vn::writeWavFile (c.target, rendered, 44100.0); };
        // Only the no-room case runs the write under a 4096-byte file-size limit, far below a
        // 96000-sample take.
        const auto result = c.noRoom ? vn::test::withFileSizeLimit (4096, write) : write();
        ASSERT_TRUE (result.failed());
        EXPECT_EQ (vn::getWriteFailureReason (result), c.reason) << result.getErrorMessage();
        EXPECT_EQ (file.getSize(), before);
    }

    // A render stopped before its end gives no channels: nothing to write, and
    // the earlier export stays.
    std::atomic<bool> stop { true };
    job.chain = chainWith (delayPlugin (64));
    // The stop flag is still set from above, so the render returns a buffer with no channels, and
    // writeWavFile must refuse it.
    const auto stopped = vn::renderTake (job, &stop);
    EXPECT_TRUE (vn::writeWavFile (file, stopped, job.sampleRate).failed());
    EXPECT_EQ (file.getSize(), before);

    // A write told to stop (a quit that won't wait) ends without replacing
    // the earlier export and leaves no temporary file.
    EXPECT_TRUE (vn::writeWavFile (file, rendered, job.sampleRate, &stop).failed());
    EXPECT_EQ (file.getSize(), before);
    // Counting *.tmp files in the folder checks that the stopped write removed its temporary file.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}
