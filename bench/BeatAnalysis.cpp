// Beat analysis: time per minute of audio on a synthesised 5-minute song, and
// the tempo, grid and bar 1 found for a small set of synthesised songs, beside
// what `bpm` (bpm-tools) and `aubio tempo` (aubio-tools) report for the same
// WAV files. Prints plain "name: value unit" lines.

#include "song/BeatAnalysis.h"
#include "song/Song.h"

#include "../tests/song/SynthSongs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdio>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double fs)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    if (out == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), fs, (unsigned) b.getNumChannels(), 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

struct PeerResult
{
    double bpm = 0.0, seconds = 0.0;
    bool ran = false;
};

PeerResult runShell (const juce::String& command)
{
    // Both peers print their tempo as a number first ("120.0", "120.00 bpm").
    PeerResult r;
    juce::ChildProcess child;
    const auto t0 = Clock::now();
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return r;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    r.seconds = secondsSince (t0);
    r.ran = child.getExitCode() == 0;
    r.bpm = output.trim().getDoubleValue();
    return r;
}

PeerResult runBpm (const juce::File& wav)
{
    return runShell ("sox '" + wav.getFullPathName() + "' -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm");
}

PeerResult runAubio (const juce::File& wav)
{
    return runShell ("aubio tempo -i '" + wav.getFullPathName() + "' 2>/dev/null");
}

/** ok, or how a wrong tempo relates to the right one. */
const char* verdict (double found, double expected)
{
    if (found <= 0.0)
        return "none";
    const double r = found / expected;
    if (std::abs (r - 1.0) < 0.01) return "ok";
    if (std::abs (r - 2.0) < 0.02) return "double";
    if (std::abs (r - 0.5) < 0.01) return "half";
    if (std::abs (r - 2.0 / 3.0) < 0.01) return "two-thirds";
    if (std::abs (r - 1.5) < 0.015) return "three-halves";
    return "wrong";
}

/** Where no tempo holds, any tempo a peer reports is a wrong answer. */
const char* peerVerdict (double found, double expected)
{
    if (expected > 0.0)
        return verdict (found, expected);
    return found > 0.0 ? "reports a tempo" : "none";
}

struct Case
{
    const char* name;
    vn::test::SynthSong song;
    double expected; // 0: there should be no grid
};
}

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    using vn::test::SynthSong;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vn-bench-beats");
    folder.createDirectory();

    // --- Speed: a 5-minute song of drums, bass and chords, one core.
    {
        SynthSong s;
        s.bpm = 118.0;
        s.seconds = 300.0;
        s.bass = s.chords = s.hats = true;
        const auto song = vn::test::synthesise (s);
        const double minutes = song.samples.getNumSamples() / s.sampleRate / 60.0;

        double best = 1.0e9;
        vn::BeatAnalysis a;
        for (int run = 0; run < 3; ++run)
        {
            const auto t0 = Clock::now();
            a = vn::analyseBeats (song.samples, s.sampleRate, 4, nullptr);
            best = std::min (best, secondsSince (t0));
        }

        const auto wav = folder.getChildFile ("five-minutes.wav");
        writeWav (wav, song.samples, s.sampleRate);
        const auto bpm = runBpm (wav);
        const auto aubio = runAubio (wav);

        std::printf ("song_minutes: %.2f min\n", minutes);
        std::printf ("analysis_5min: %.3f s\n", best);
        std::printf ("analysis_per_minute: %.1f ms/min\n", best / minutes * 1000.0);
        std::printf ("tempo_expected: %.2f bpm\n", s.bpm);
        std::printf ("tempo_vantrelo: %.2f bpm\n", a.grid.getTempoAt (150.0));
        std::printf ("tempo_bpm_tools: %.2f bpm\n", bpm.bpm);
        std::printf ("tempo_aubio: %.2f bpm\n", aubio.bpm);
        std::printf ("time_bpm_tools: %.3f s (ratio vantrelo/bpm %.2f)\n", bpm.seconds, best / std::max (bpm.seconds, 1e-9));
        std::printf ("time_aubio: %.3f s (ratio vantrelo/aubio %.2f)\n", aubio.seconds, best / std::max (aubio.seconds, 1e-9));
    }

    // --- Right tempo, bar 1 and no grid where the tempo is not steady.
    auto make = [] (double bpm, int perBar)
    {
        SynthSong s;
        s.bpm = bpm;
        s.beatsPerBar = perBar;
        s.seconds = 60.0;
        s.bass = s.chords = s.hats = true;
        return s;
    };

    std::vector<Case> cases;
    cases.push_back ({ "4/4 click and kick", [&] { auto s = make (124.0, 4); s.bass = s.chords = s.hats = false; return s; }(), 124.0 });
    cases.push_back ({ "4/4 band", make (96.0, 4), 96.0 });
    cases.push_back ({ "3/4 band", make (138.0, 3), 138.0 });
    cases.push_back ({ "6/8 band (eighths)", make (180.0, 6), 180.0 });
    cases.push_back ({ "7/4 band", make (112.0, 7), 112.0 });
    cases.push_back ({ "pick-up of 1 beat", [&] { auto s = make (104.0, 4); s.pickUpBeats = 1; return s; }(), 104.0 });
    cases.push_back ({ "3 s silence first", [&] { auto s = make (128.0, 4); s.leadSilence = 3.0; return s; }(), 128.0 });
    cases.push_back ({ "quiet intro 8 s", [&] { auto s = make (90.0, 4); s.quietIntro = 8.0; return s; }(), 90.0 });
    cases.push_back ({ "quiet intro 7 s", [&] { auto s = make (90.0, 4); s.quietIntro = 7.0; return s; }(), 90.0 });
    cases.push_back ({ "swing", [&] { auto s = make (100.0, 4); s.swing = 0.33; return s; }(), 100.0 });
    cases.push_back ({ "slow drift +4 bpm", [&] { auto s = make (120.0, 4); s.driftBpm = 4.0; return s; }(), 122.0 });
    cases.push_back ({ "one tempo jump 100 to 117", [&] { auto s = make (100.0, 4); s.jumps = { { 30.0, 117.0 } }; return s; }(), 0.0 });
    cases.push_back ({ "one tempo jump 100 to 132", [&] { auto s = make (100.0, 4); s.jumps = { { 30.0, 132.0 } }; return s; }(), 0.0 });
    cases.push_back ({ "tempo keeps jumping", [&] { auto s = make (92.0, 4); s.jumps = { { 7.0, 131.0 }, { 14.0, 104.0 }, { 22.0, 146.0 }, { 29.0, 88.0 }, { 36.0, 121.0 }, { 43.0, 97.0 }, { 50.0, 139.0 } }; return s; }(), 0.0 });

    int right = 0, total = 0;
    for (const auto& c : cases)
    {
        const auto song = vn::test::synthesise (c.song);
        const auto a = vn::analyseBeats (song.samples, c.song.sampleRate, 4, nullptr);
        const auto wav = folder.getChildFile (juce::String (total) + ".wav");
        writeWav (wav, song.samples, c.song.sampleRate);
        const auto bpm = runBpm (wav);
        const auto aubio = runAubio (wav);

        const double mid = song.beats[song.beats.size() / 2];
        const double found = a.grid.hasTempo() ? a.grid.getTempoAt (mid) : 0.0;
        bool bar1 = false;
        if (a.grid.hasTempo() && ! song.bar1Beats.empty())
        {
            const double barTime = song.beats[(size_t) song.bar1Beats.front()];
            const auto first = a.grid.getNextBarStart (barTime - 0.05);
            bar1 = std::abs (a.grid.getBeatTime (first) - barTime) < 0.02;
        }

        // Share of the true beats with a detected beat within 15 ms.
        int hit = 0;
        for (double t : song.beats)
        {
            const auto& b = a.grid.beats;
            const auto it = std::lower_bound (b.begin(), b.end(), t);
            const bool near = (it != b.end() && *it - t < 0.015) || (it != b.begin() && t - *(it - 1) < 0.015);
            hit += near ? 1 : 0;
        }
        const double hitShare = 100.0 * hit / (double) song.beats.size();

        const bool ok = c.expected > 0.0 ? (std::string (verdict (found, c.expected)) == "ok") : ! a.grid.hasTempo();
        right += ok ? 1 : 0;
        ++total;

        std::printf ("song \"%s\": expected %s, vantrelo %.2f (%s%s, %.0f%% of beats within 15 ms), bpm %.2f (%s), aubio %.2f (%s)\n",
                     c.name, c.expected > 0.0 ? juce::String (c.expected, 2).toRawUTF8() : "no grid",
                     found, c.expected > 0.0 ? verdict (found, c.expected) : (a.grid.hasTempo() ? "grid" : "no grid"),
                     c.expected > 0.0 ? (bar1 ? ", bar 1 found" : ", bar 1 missed") : "", hitShare,
                     bpm.bpm, peerVerdict (bpm.bpm, c.expected), aubio.bpm, peerVerdict (aubio.bpm, c.expected));
    }
    std::printf ("songs_right: %d of %d\n", right, total);

    folder.deleteRecursively();
    return 0;
}
