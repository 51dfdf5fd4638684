// Beat analysis: time per minute of audio on a synthesised 5-minute song, and
// the tempo, grid and bar 1 found for a small set of synthesised songs, beside
// what `bpm` (bpm-tools) and `aubio tempo` (aubio-tools) report for the same
// WAV files. Then every song of a varied set, one line each: the generated
// songs with known beats (breakdowns among them), patterns with an onset on
// every beat from 60 to 220 BPM, grooves whose windows read a tempo related
// by 3:2 or 4:3 (bossa novas, 6/8 grooves, riffs in triplets) and songs whose
// tempo really changes by such a ratio, the packaged music found on the
// machine, and the music bench/make-bench-music.py makes (General MIDI scores
// rendered with real instrument sounds, recorded rock songs with note charts)
// and bench/make-grooves.py (every drum pattern, bass figure and comping part
// at 60 to 200 BPM, scored against the tempo a player taps, with qm-dsp run on
// the same samples: counts per half and per pattern family, "grooves_...").
// Each is scored against its true beats (from the synthesis, the score or the
// chart) or, for music without them, against the beats of a public tracker
// (qm-dsp's TempoTrackV2, as in the QM bar-and-beat tracker): the tempo and
// how it relates to the reference (the truth, an octave, a 3:2 or 4:3
// relation), the F-measure of the beats, the share of beats on the off-beats,
// the longest run off the beat, how far the first 8 beats lie from the line
// through the next 8 bars, at half the true tempo whether the beats lie on
// the bars' 2 and 4 (the snares of a backbeat) rather than on 1 and 3, the
// stability of the windows, and the processor time the analysis takes (the
// least of a few runs).
//
//   bench_BeatAnalysis [--write FILE] [--before FILE [--after FILE]] [--only TEXT] [--half T|H] [--runs N] [--songs-only]
//                      [--device-rate HZ] [--trace] [--check-trace] [--set NAME=V]...
//                      [--sweep NAME[=V1,V2,...]]... [--leave-out STEP|all]... [--points M1,M2,...] [--jobs N] [--onsets]
//
// --write keeps this run's results per song in FILE; --before reads such a
// file of an earlier build and prints every song before and after, and a
// summary: changed, better and worse, the octave and related-tempo changes,
// and the analysis time per minute of audio on both sides with the songs
// above 1.5 times their old time. With --after, the after side is read from
// a second such file instead of measured (two builds run side by side, each
// on a core of its own, see the same load). Either may be given more than
// once: runs of one build, each song's least time kept. --only measures only the songs whose
// names hold TEXT, --runs sets the runs timed per song (3), --songs-only
// leaves out the 5-minute song and the peers, --trace prints every
// window's tempo choice (its candidates, their features, the steps taken),
// --check-trace analyses every song untraced and traced and lists each
// whose tempo, windows, beats or bars differ (a trace must never change
// what it traces), --device-rate loads every song as a device at that rate
// would. --onsets prints the onset clarity of every song's windows (the
// measure that tells a window without an onset, vn::onsetClarity) and, per
// half, the margins of envelopes.leastOnsetClarity: the least clear window that
// carries a grid, over it, and the music without onsets ("no onset: ..."),
// under it.
//
// --set NAME=V runs the analysis with one of its constants (vn::AnalysisParameters,
// by the name forEachAnalysisParameter gives it: "choice.emptyOffBeats") at
// another value. --sweep NAME analyses every chosen song with the run's
// constants and then with each value of NAME alone (the values given, or
// --points times its default, 0.8 0.9 0.95 1.05 1.1 1.25; a count moved by 1
// and 2); NAME may be a group ("choice") or "all", and a constant given its
// own values is tried at those alone. --leave-out STEP leaves a
// repair step out ("all": each alone). For each constant it prints the songs
// each value changes, better or worse by the verdict of --before, and its
// margin: the values tried around the default over which no song changes,
// and what the nearest values beyond change. --jobs N analyses N songs at
// once. The headers' margins are this command's, on --half T.
//
// The songs fall in two halves, fixed before any constant was tuned on
// them (vn::bench::halfOf): T, the half the analysis's constants are chosen
// and tuned on, and H, held out and reported apart. Each song's line ends
// with its half; the summaries follow for every song, then for each half
// ("half_T_..."), then for the rendered songs of each sound set in each half
// ("sound_set_TimGM6mb_half_T_..."). --half T or --half H measures and
// compares the songs of one half only.
// Prints plain "name: value unit" lines and one line per song.

#include "BenchSongs.h"
#include "BenchWav.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/OnsetEnvelopes.h"
#include "song/Song.h"
#include "song/SongStart.h"
#include "song/TempoChoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <chrono>
#include <ctime>
#include <unistd.h>
#include <cstdio>
#include <atomic>
#include <map>
#include <set>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

using vn::bench::writeWav;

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


/** Beat times of qm-dsp's tracker for a song: the complex-domain onset
    function over 1024-sample frames every 512 samples (at 44.1 kHz; the
    step scales with the rate), its tempo path and its beats. */
std::vector<double> qmBeats (const juce::AudioBuffer<float>& samples, double fs)
{
    DFConfig config {};
    config.stepSize = (unsigned) std::lround (fs * 0.01161);
    config.frameLength = 2 * config.stepSize;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3.0;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1.0;
    config.whiteningFloor = -1.0;
    DetectionFunction detection (config);

    const int n = samples.getNumSamples(), channels = samples.getNumChannels();
    std::vector<double> frame (config.frameLength), df;
    for (int start = 0; start + (int) config.frameLength <= n; start += (int) config.stepSize)
    {
        for (unsigned i = 0; i < config.frameLength; ++i)
        {
            double v = 0.0;
            for (int ch = 0; ch < channels; ++ch)
                v += samples.getSample (ch, start + (int) i);
            frame[i] = v / channels;
        }
        df.push_back (detection.processTimeDomain (frame.data()));
    }

    // As the QM tracker does: the first two values are not usable, nor are
    // the silent ones at the end.
    size_t used = df.size();
    while (used > 0 && df[used - 1] <= 0.0)
        --used;
    if (used < 3)
        return {};
    std::vector<double> values (df.begin() + 2, df.begin() + (long) used);
    std::vector<double> periods (values.size()), tempi, beats;
    TempoTrackV2 tracker ((float) fs, config.stepSize);
    tracker.calculateBeatPeriod (values, periods, tempi);
    tracker.calculateBeats (values, periods, beats);

    std::vector<double> times;
    for (double b : beats)
        times.push_back ((b + 2.0) * config.stepSize / fs + 0.5 * config.frameLength / fs);
    return times;
}

/** F-measure of estimated beats against reference beats with the usual
    70 ms tolerance, each reference beat matched at most once. */
double fMeasure (const std::vector<double>& estimated, const std::vector<double>& reference)
{
    if (estimated.empty() || reference.empty())
        return 0.0;
    size_t j = 0, matched = 0;
    for (double r : reference)
    {
        while (j < estimated.size() && estimated[j] < r - 0.07)
            ++j;
        if (j < estimated.size() && std::abs (estimated[j] - r) <= 0.07)
        {
            ++matched;
            ++j;
        }
    }
    const double precision = (double) matched / estimated.size(), recall = (double) matched / reference.size();
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

/** Share of the estimated beats (within the reference's span) that lie in
    the middle half between two reference beats: near 1 for a grid locked
    onto the off-beats. */
double offBeatShare (const std::vector<double>& estimated, const std::vector<double>& reference)
{
    int off = 0, counted = 0;
    for (double b : estimated)
    {
        const auto it = std::upper_bound (reference.begin(), reference.end(), b);
        if (it == reference.begin() || it == reference.end())
            continue;
        const double x = (b - *(it - 1)) / (*it - *(it - 1));
        ++counted;
        off += (x > 0.25 && x < 0.75) ? 1 : 0;
    }
    return counted > 0 ? (double) off / counted : 0.0;
}

/** The longest run of consecutive estimated beats (within the reference's
    span) that lie more than 70 ms from every reference beat. */
int longestRunOffTheBeat (const std::vector<double>& estimated, const std::vector<double>& reference)
{
    int run = 0, longest = 0;
    for (double b : estimated)
    {
        if (reference.empty() || b < reference.front() - 0.07 || b > reference.back() + 0.07)
            continue;
        const auto it = std::lower_bound (reference.begin(), reference.end(), b);
        double nearest = 1.0e9;
        if (it != reference.end())
            nearest = *it - b;
        if (it != reference.begin())
            nearest = std::min (nearest, b - *(it - 1));
        run = nearest > 0.07 ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

/** Median tempo of a beat list, BPM; 0 with fewer than 2 beats. */
double medianTempo (const std::vector<double>& beats)
{
    std::vector<double> periods;
    for (size_t i = 1; i < beats.size(); ++i)
        periods.push_back (beats[i] - beats[i - 1]);
    const double p = vn::median (periods);
    return p > 0.0 ? 60.0 / p : 0.0;
}

/** The estimated beats within the reference's span (70 ms either side): a
    reference that covers part of a song (a chart from its first note to its
    last) scores that part only. */
std::vector<double> withinSpan (const std::vector<double>& estimated, const std::vector<double>& reference)
{
    std::vector<double> inside;
    if (reference.empty())
        return inside;
    for (double b : estimated)
        if (b >= reference.front() - 0.07 && b <= reference.back() + 0.07)
            inside.push_back (b);
    return inside;
}

/** How far the first 8 beats lie from the line fitted to the 32 beats after
    them (8 bars of 4), ms: the largest distance. -1 with fewer than 40 beats. */
double firstBeatsOff (const std::vector<double>& beats)
{
    if (beats.size() < 40)
        return -1.0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 8; i < 40; ++i)
    {
        sx += i;
        sy += beats[(size_t) i];
        sxx += (double) i * i;
        sxy += i * beats[(size_t) i];
    }
    const double slope = (32.0 * sxy - sx * sy) / (32.0 * sxx - sx * sx), start = (sy - slope * sx) / 32.0;
    double worst = 0.0;
    for (int i = 0; i < 8; ++i)
        worst = std::max (worst, std::abs (beats[(size_t) i] - (start + slope * i)));
    return 1000.0 * worst;
}

/** How a tempo relates to the reference, by name; within 1 %. */
juce::String relationOf (double found, double reference)
{
    if (found <= 0.0)
        return "none";
    if (reference <= 0.0)
        return "no reference";
    const double r = found / reference;
    const std::pair<double, const char*> relations[] = { { 1.0, "truth" }, { 2.0, "double" }, { 0.5, "half" },
                                                         { 1.5, "3:2" }, { 2.0 / 3.0, "2:3" }, { 4.0 / 3.0, "4:3" },
                                                         { 0.75, "3:4" }, { 3.0, "triple" }, { 1.0 / 3.0, "third" } };
    for (const auto& [ratio, name] : relations)
        if (std::abs (r / ratio - 1.0) < 0.01)
            return name;
    return "wrong";
}

/** Where no tempo holds, any tempo a peer reports is a wrong answer. */
juce::String peerVerdict (double found, double expected)
{
    if (expected > 0.0)
        return relationOf (found, expected);
    return found > 0.0 ? "reports a tempo" : "none";
}

/** Best first: the truth, an octave of it, a related tempo, anything else, none. */
int rankOf (const juce::String& relation)
{
    if (relation == "truth")
        return 0;
    if (relation == "double" || relation == "half")
        return 1;
    if (relation == "3:2" || relation == "2:3" || relation == "4:3" || relation == "3:4" || relation == "triple"
        || relation == "third")
        return 2;
    return relation == "wrong" ? 3 : 4;
}

bool isRelated (const juce::String& relation)
{
    return relation == "3:2" || relation == "2:3" || relation == "4:3" || relation == "3:4";
}

/** One song's result; a line of a results file. */
struct Result
{
    juce::String name, group;
    double reference = 0.0;   ///< the tempo to find: the truth, or the public tracker's median tempo
    bool truth = false;       ///< reference and beats from the song's synthesis, score or chart
    bool steady = false;      ///< the song keeps one tempo (known only where the truth is)
    double tempo = 0.0;       ///< the analysis's tempo (the median of its windows)
    double gridTempo = 0.0;   ///< the median tempo of the grid's beats
    double f = 0.0, offBeat = 0.0, firstOff = -1.0, stability = 0.0, seconds = 0.0, minutes = 0.0;
    int offRun = 0;
    double backbeats = -1.0;  ///< at half the true tempo, the share of the beats on the bars' 2 and 4; -1 elsewhere,
                              ///< -2 not measured (a results file of a build without the measure)
    juce::String audio;       ///< a hash of the analysed samples: a song that changed between two builds shows
    double peerTempo = 0.0;   ///< qm-dsp's median tempo of a song with a truth, run beside the analysis; 0 where not run

    juce::String relation() const { return relationOf (tempo, reference); }
};

const char* const columns = "name\tgroup\treference\ttruth\tsteady\ttempo\tgrid_tempo\tF\toff_beat\toff_run\tfirst_off_ms\tstability\tseconds\tminutes\taudio\tbackbeats\tpeer_tempo";

juce::String toLine (const Result& r)
{
    juce::StringArray f { r.name, r.group, juce::String (r.reference, 4), r.truth ? "1" : "0", r.steady ? "1" : "0",
                          juce::String (r.tempo, 4), juce::String (r.gridTempo, 4), juce::String (r.f, 5),
                          juce::String (r.offBeat, 4), juce::String (r.offRun), juce::String (r.firstOff, 2),
                          juce::String (r.stability, 4), juce::String (r.seconds, 5), juce::String (r.minutes, 5),
                          r.audio, juce::String (r.backbeats, 4), juce::String (r.peerTempo, 4) };
    return f.joinIntoString ("\t");
}

/** The results of a file written by --write, in its order; columns by their names. */
std::vector<Result> readResults (const juce::File& file)
{
    std::vector<Result> results;
    juce::StringArray lines;
    file.readLines (lines);
    if (lines.isEmpty())
        return results;
    const auto header = juce::StringArray::fromTokens (lines[0], "\t", "");
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "\t", "");
        if (fields.size() != header.size())
            continue;
        const auto get = [&] (const char* column) { return header.contains (column) ? fields[header.indexOf (column)] : juce::String(); };
        Result r;
        r.name = get ("name");
        r.group = get ("group");
        r.reference = get ("reference").getDoubleValue();
        r.truth = get ("truth") == "1";
        r.steady = get ("steady") == "1";
        r.tempo = get ("tempo").getDoubleValue();
        r.gridTempo = get ("grid_tempo").getDoubleValue();
        r.f = get ("F").getDoubleValue();
        r.offBeat = get ("off_beat").getDoubleValue();
        r.offRun = get ("off_run").getIntValue();
        r.firstOff = get ("first_off_ms").getDoubleValue();
        r.stability = get ("stability").getDoubleValue();
        r.seconds = get ("seconds").getDoubleValue();
        r.minutes = get ("minutes").getDoubleValue();
        r.audio = get ("audio");
        r.backbeats = header.contains ("backbeats") ? get ("backbeats").getDoubleValue() : -2.0;
        r.peerTempo = get ("peer_tempo").getDoubleValue();
        results.push_back (r);
    }
    return results;
}

/** The processor time this process has used, s: on a busy machine it
    counts what the analysis computes, not the time other programs took
    the core from it. */
double processorSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** At half the true tempo, the share of the beats that lie on the bars' 2
    and 4 (a backbeat's snares) rather than on 1 and 3 (its kicks), of those
    within 70 ms of a true beat; -1 where the tempo is not half, or the true
    beats are not counted from a bar's first beat in a metre of 2 or 4. */
double backbeatShare (const std::vector<double>& estimated, const std::vector<double>& reference, double truthTempo, int metre,
                      const juce::String& relation)
{
    if (relation != "half" || metre <= 0 || metre % 2 != 0 || truthTempo <= 0.0)
        return -1.0;
    int matched = 0, on = 0;
    for (double b : estimated)
    {
        const auto it = std::lower_bound (reference.begin(), reference.end(), b - 0.07);
        if (it == reference.end() || *it > b + 0.07)
            continue;
        ++matched;
        // Beat k of the song (from its first bar's first beat, at time 0 or
        // the chart's start): odd k are the bars' 2 and 4.
        on += std::lround (*it * truthTempo / 60.0) % 2 == 1 ? 1 : 0;
    }
    return matched > 0 ? (double) on / matched : -1.0;
}

/** An analysis of a song scored against its reference beats (no time). */
Result scoreOf (const juce::String& name, const juce::String& group, const vn::Song& song, const vn::BeatAnalysis& a,
                const std::vector<double>& reference, bool truth, double truthTempo, bool steady, int metre)
{
    const auto& beats = a.grid.beats;
    const auto scored = withinSpan (beats, reference);

    Result r;
    r.name = name;
    r.group = group;
    r.truth = truth;
    r.steady = steady;
    r.reference = truth && steady && truthTempo > 0.0 ? truthTempo : medianTempo (reference);
    r.tempo = a.tempo;
    r.gridTempo = a.grid.hasTempo() ? medianTempo (beats) : 0.0;
    r.f = fMeasure (scored, reference);
    r.offBeat = offBeatShare (beats, reference);
    r.offRun = longestRunOffTheBeat (beats, reference);
    r.firstOff = firstBeatsOff (beats);
    r.backbeats = truth && steady ? backbeatShare (beats, reference, truthTempo, metre, r.relation()) : -1.0;
    r.stability = a.stability;
    r.minutes = song.getLengthSeconds() / 60.0;
    return r;
}

/** The song analysed `runs` times (the least processor time kept) and
    scored against its reference beats. */
Result measure (const juce::String& name, const juce::String& group, const vn::Song& song,
                const std::vector<double>& reference, bool truth, double truthTempo, bool steady, int metre, int runs)
{
    // As the program analyses a song: its samples where they are at the
    // analysis rate, else those the load kept at the file's rate, converted
    // by the analysis. The time counts what the load spends on keeping them
    // (a copy of the decoded samples, made here of the song's).
    vn::BeatAnalysis a;
    double best = 1.0e9;
    juce::AudioFormatManager formats;
    const bool kept = std::abs (song.sampleRate - vn::analysisSampleRate) >= 0.5;
    for (int run = 0; run < runs; ++run)
    {
        const double t0 = processorSeconds();
        if (kept)
        {
            [[maybe_unused]] const juce::AudioBuffer<float> copy (song.samples);
        }
        a = vn::analyseSong (song, formats, nullptr);
        best = std::min (best, processorSeconds() - t0);
    }
    auto r = scoreOf (name, group, song, a, reference, truth, truthTempo, steady, metre);
    r.seconds = best;
    juce::uint64 hash = 14695981039346656037ull;
    for (int ch = 0; ch < song.samples.getNumChannels(); ++ch)
        for (int i = 0; i < song.samples.getNumSamples(); ++i)
            hash = (hash ^ (juce::uint64) (juce::int64) std::lround (song.samples.getSample (ch, i) * 32768.0f)) * 1099511628211ull;
    r.audio = juce::String::toHexString ((juce::int64) hash);
    return r;
}

juce::String describe (const Result& r)
{
    return juce::String::formatted ("%.2f %s, grid %.2f, F %.3f, off-beat %.0f%%, off run %d, first beats %s, "
                                    "stability %.2f, %.3f s",
                                    r.tempo, r.relation().toRawUTF8(), r.gridTempo, r.f, 100.0 * r.offBeat, r.offRun,
                                    r.firstOff < 0.0 ? "-" : juce::String::formatted ("%.0f ms off", r.firstOff).toRawUTF8(),
                                    r.stability, r.seconds)
         + (r.backbeats >= 0.0 ? juce::String::formatted (", half-time beats on 2 and 4: %.0f%%", 100.0 * r.backbeats)
                               : juce::String());
}

juce::String referenceText (const Result& r)
{
    return juce::String::formatted ("%s %.2f", r.truth ? "true tempo" : "qm-dsp tempo", r.reference);
}

enum class Change { same, better, asGood, worse };

/** Worse: a tempo further from the reference's (truth, octave, related,
    wrong, none), or as near with a lower F-measure of the beats, or a grid
    lost: a player who had beats to loop on has none, whatever the tempo. */
Change compare (const Result& before, const Result& after)
{
    const int rb = rankOf (before.relation()), ra = rankOf (after.relation());
    if (std::abs (before.tempo - after.tempo) < 0.005 && std::abs (before.f - after.f) < 1e-4
        && before.offRun == after.offRun && std::abs (before.firstOff - after.firstOff) < 0.5)
        return Change::same;
    const bool gridLost = before.gridTempo > 0.0 && after.gridTempo <= 0.0;
    // Where no tempo holds (music without onsets), a tempo or a grid is the wrong answer.
    if (after.truth && after.reference <= 0.0)
    {
        const int wrongBefore = (before.tempo > 0.0 ? 1 : 0) + (before.gridTempo > 0.0 ? 1 : 0),
                  wrongAfter = (after.tempo > 0.0 ? 1 : 0) + (after.gridTempo > 0.0 ? 1 : 0);
        return wrongAfter < wrongBefore ? Change::better : wrongAfter > wrongBefore ? Change::worse : Change::asGood;
    }
    if (gridLost || ra > rb || (ra == rb && after.f < before.f - 1e-4))
        return Change::worse;
    if (ra < rb || after.f > before.f + 1e-4)
        return Change::better;
    return Change::asGood;
}

const char* changeName (Change c)
{
    return c == Change::same ? "same" : c == Change::better ? "better" : c == Change::worse ? "WORSE" : "changed, as good";
}

/** Songs whose windows read, or alternate with, a tempo related by 3:2 or
    4:3, and patterns with an onset on every beat from 60 to 220 BPM. */
std::vector<std::pair<juce::String, vn::bench::BenchSong>> groovesAndSweeps()
{
    std::vector<std::pair<juce::String, vn::bench::BenchSong>> songs;
    const auto add = [&] (const char* group, juce::String name, double tempo, bool steady, auto pattern)
    {
        songs.push_back ({ group, { std::move (name), tempo, steady, [pattern] { return vn::test::synthesise (pattern); },
                                    pattern.sampleRate } });
    };
    // A kick on every beat with an off-beat hat, the same kick cut short
    // without a hat, and rock with hats on every eighth at two levels.
    for (double bpm = 60.0; bpm <= 220.0; bpm += 10.0)
    {
        const auto name = [bpm] (const char* what) { return juce::String (what) + " " + juce::String (bpm, 1) + " BPM"; };
        for (bool cut : { false, true })
        {
            vn::test::SweepKickPattern p;
            p.bpm = bpm;
            p.hats = ! cut;
            p.kickSeconds = cut ? 0.18 : 0.6;
            add ("sweep", name (cut ? "kick cut at 0.18 s" : "kick and off-beat hat"), bpm, true, p);
        }
        for (double hatDb : { -6.0, 0.0 })
        {
            vn::test::DrumPattern p;
            p.bpm = bpm;
            p.hatDb = hatDb;
            p.hatsOnTheBeats = true;
            add ("sweep", name (hatDb < 0.0 ? "rock, eighth hats 6 dB under" : "rock, eighth hats at 0 dB"), bpm, true, p);
        }
    }
    // Bossa novas (drums, and a band with a bass, guitar chords and a loose
    // feel) at several shaker and cross-stick levels, 6/8 grooves counted in
    // dotted quarters, riffs in quarter-note triplets over a soft backbeat,
    // and songs whose tempo really changes for 20 s by 5:4, 4:3 or 3:4.
    for (double bpm : { 110.0, 120.0, 128.0, 130.0, 134.0, 140.0, 150.0 })
        for (bool band : { false, true })
            for (auto [shaker, crossStick] : { std::pair { 0.6f, 0.7f }, { 0.45f, 1.0f }, { 0.1f, 1.0f }, { 0.1f, 1.5f } })
                add ("groove", juce::String ("bossa nova ") + (band ? "band" : "drums") + ", shaker " + juce::String (shaker, 2)
                                   + ", cross-stick " + juce::String (crossStick, 1) + ", " + juce::String (bpm, 1) + " BPM",
                     bpm, true, vn::test::bossaNova (bpm, band, shaker, crossStick));
    for (double bpm : { 60.0, 66.0, 75.0, 85.0, 95.0 })
        for (bool band : { false, true })
            add ("groove", juce::String ("6/8 ") + (band ? "band" : "drums") + ", dotted quarter " + juce::String (bpm, 1) + " BPM",
                 bpm, true, vn::test::sixEight (bpm, band));
    for (double bpm : { 70.0, 80.0, 90.0, 100.0, 110.0, 120.0, 130.0 })
        add ("groove", "riff in quarter-note triplets " + juce::String (bpm, 1) + " BPM", bpm, true, vn::test::tripletRiff (bpm));
    for (auto [from, to] : { std::pair { 120.0, 150.0 }, { 100.0, 133.3 }, { 120.0, 90.0 }, { 90.0, 135.0 } })
    {
        vn::test::SynthSong change;
        change.bpm = from;
        change.seconds = 60.0;
        change.hats = change.bass = true;
        change.jumps = { { 20.0, to }, { 40.0, from } };
        add ("groove", "tempo change " + juce::String (from, 1) + " to " + juce::String (to, 1) + " and back for 20 s", from,
             false, change);
    }
    return songs;
}

/** Where two analyses of one song differ (tempo, windows, beats, bars):
    empty where they are the same to the last bit. */
juce::String differenceOf (const vn::BeatAnalysis& a, const vn::BeatAnalysis& b)
{
    juce::StringArray d;
    if (a.tempo != b.tempo)
        d.add (juce::String::formatted ("tempo %.4f vs %.4f", a.tempo, b.tempo));
    if (a.stability != b.stability || a.strength != b.strength || a.songStart != b.songStart)
        d.add (juce::String::formatted ("stability %.4f vs %.4f, strength %.4f vs %.4f, start %.4f vs %.4f", a.stability,
                                        b.stability, a.strength, b.strength, a.songStart, b.songStart));
    if (a.windowTempos != b.windowTempos)
        d.add ("window tempos differ");
    const auto &ga = a.grid, &gb = b.grid;
    if (ga.beats != gb.beats)
    {
        size_t i = 0;
        while (i < ga.beats.size() && i < gb.beats.size() && ga.beats[i] == gb.beats[i])
            ++i;
        d.add (juce::String::formatted ("%zu vs %zu beats, first different beat %zu (%.3f s vs %.3f s)", ga.beats.size(),
                                        gb.beats.size(), i, i < ga.beats.size() ? ga.beats[i] : -1.0,
                                        i < gb.beats.size() ? gb.beats[i] : -1.0));
    }
    if (ga.barOffset != gb.barOffset || ga.beatsPerBar != gb.beatsPerBar || ga.startPeriod != gb.startPeriod
        || ga.detected != gb.detected)
        d.add (juce::String::formatted ("bar offset %lld vs %lld, %d vs %d beats to the bar", (long long) ga.barOffset,
                                        (long long) gb.barOffset, ga.beatsPerBar, gb.beatsPerBar));
    return d.joinIntoString ("; ");
}

/** A song analysed untraced and then traced, as the program and as the
    benchmark's --trace analyse it: the trace must never change the result.
    Where they differ, a second untraced analysis tells a trace that
    changes the choice from an analysis that differs run to run. False
    where the traced analysis recorded no choice at all (nothing compared). */
bool checkTrace (const juce::String& name, const vn::Song& song, juce::AudioFormatManager& formats, juce::StringArray& differ)
{
    const auto untraced = vn::analyseSong (song, formats, nullptr);
    bool recorded = false;
    const auto traced = [&]
    {
        const vn::TempoChoiceTraces traces;
        auto a = vn::analyseSong (song, formats, nullptr);
        recorded = ! traces.traces.empty() || ! traces.related.empty() || ! traces.compound.empty();
        return a;
    }();
    const auto difference = differenceOf (untraced, traced);
    if (difference.isEmpty())
        return recorded;
    const auto again = differenceOf (untraced, vn::analyseSong (song, formats, nullptr));
    differ.add ("\"" + name + "\": untraced vs traced: " + difference
                + (again.isEmpty() ? juce::String ("; untraced twice: the same") : "; untraced twice: " + again));
    std::printf ("song \"%s\": traced analysis differs: %s\n", name.toRawUTF8(), differ[differ.size() - 1].toRawUTF8());
    return recorded;
}

/** A song of the benchmark loaded as the program loads it, with the beats
    it is scored against: its truth, or qm-dsp's beats where it has none.
    No song (and no error) for a packaged file under 20 s. */
struct LoadedBenchSong
{
    std::shared_ptr<vn::Song> song;
    std::vector<double> reference;
    bool truth = true;
    juce::String error;
};

LoadedBenchSong loadBenchSong (const vn::bench::BenchSong& s, juce::AudioFormatManager& formats, const juce::File& wav)
{
    LoadedBenchSong l;
    if (s.make)
    {
        const auto made = s.make();
        writeWav (wav, made.samples, s.fileRate);
        l.song = vn::loadSong (wav.getFullPathName(), formats, s.deviceRate, l.error, nullptr, true);
        l.reference = made.beats;
        return l;
    }
    l.song = vn::loadSong (s.file.getFullPathName(), formats, s.deviceRate, l.error, nullptr, true);
    if (l.song == nullptr || l.song->getLengthSeconds() < 20.0)
    {
        l.song = nullptr;
        return l;
    }
    l.reference = s.beats;
    l.truth = ! l.reference.empty();
    if (! l.truth)
        l.reference = qmBeats (l.song->samples, l.song->sampleRate);
    return l;
}

/** The onset clarity of a song's analysis windows (vn::onsetClarity, of
    the windows the analysis reads: 12 s every 3 s from the song start): the
    least of all, the least of those whose tempo carries the song's grid
    (within 6 % of its tempo), the most, and how many lie at or under
    envelopes.leastOnsetClarity. */
struct OnsetClarities
{
    juce::String name;
    bool withoutOnsets = false;       ///< a "no onset: ..." song: no window may pass
    double lowest = 1.0e300, lowestCarrying = 1.0e300, highest = 0.0;
    int windows = 0, under = 0;
};

OnsetClarities onsetClaritiesOf (const juce::String& name, const vn::Song& song, juce::AudioFormatManager& formats)
{
    OnsetClarities c;
    c.name = name;
    c.withoutOnsets = name.startsWith ("no onset: ");
    // The samples the analysis reads, as analyseSong takes them.
    std::optional<vn::AnalysisSamples> converted;
    const juce::AudioBuffer<float>* samples = &song.samples;
    if (std::abs (song.sampleRate - vn::analysisSampleRate) >= 0.5)
    {
        if (const auto kept = song.analysisSamples.get())
            samples = &kept->mono;
        else if ((converted = vn::analysisSamplesOf (song.samples, song.sampleRate)))
            samples = &converted->mono;
    }
    const auto a = vn::analyseSong (song, formats, nullptr);
    vn::OnsetEnvelopes env;
    if (! vn::computeOnsetEnvelopes (*samples, vn::analysisSampleRate, env, nullptr) || env.numFrames <= 0)
        return c;
    const double fps = env.framesPerSecond;
    const int frames = env.numFrames, start = std::clamp ((int) (fps * a.songStart), 0, frames - 1);
    const int length = (int) (12.0 * fps), hop = (int) (3.0 * fps);
    std::vector<std::pair<int, int>> windows;
    if (frames - start <= length)
        windows.push_back ({ start, frames });
    else
        for (int w = start; w + length <= frames; w += hop)
            windows.push_back ({ w, w + length });
    for (size_t i = 0; i < windows.size(); ++i)
    {
        const double clarity = vn::onsetClarity (env, windows[i].first, windows[i].second);
        const bool carrying = a.grid.hasTempo() && i < a.windowTempos.size() && a.windowTempos[i] > 0.0
                           && std::abs (std::log (a.windowTempos[i] / a.tempo)) < std::log (1.06);
        ++c.windows;
        c.lowest = std::min (c.lowest, clarity);
        c.highest = std::max (c.highest, clarity);
        c.under += clarity <= vn::analysisParameters().envelopes.leastOnsetClarity ? 1 : 0;
        if (carrying)
            c.lowestCarrying = std::min (c.lowestCarrying, clarity);
    }
    std::printf ("onsets \"%s\": windows %d, clarity lowest %.3g, lowest carrying the grid %s, highest %.3g, %d at or under "
                 "the least | half %c\n", name.toRawUTF8(), c.windows, c.lowest,
                 c.lowestCarrying < 1.0e300 ? juce::String (c.lowestCarrying, 3).toRawUTF8() : "-", c.highest, c.under,
                 vn::bench::halfOf (name));
    return c;
}

/** Per half: the least clear window that carries a grid and the clearest
    window of music without onsets, each against envelopes.leastOnsetClarity. */
void printOnsetMargins (const std::vector<OnsetClarities>& songs)
{
    for (const char* half : { "T", "H" })
    {
        const OnsetClarities* leastClear = nullptr;
        const OnsetClarities* clearest = nullptr;
        int under = 0, windows = 0, withGrid = 0, withoutOnsets = 0;
        for (const auto& s : songs)
        {
            if (vn::bench::halfOf (s.name) != half[0])
                continue;
            if (s.withoutOnsets)
            {
                ++withoutOnsets;
                if (clearest == nullptr || s.highest > clearest->highest)
                    clearest = &s;
                continue;
            }
            under += s.under;
            windows += s.windows;
            if (s.lowestCarrying < 1.0e300)
            {
                ++withGrid;
                if (leastClear == nullptr || s.lowestCarrying < leastClear->lowestCarrying)
                    leastClear = &s;
            }
        }
        const auto carried = leastClear == nullptr ? juce::String ("-")
                           : juce::String::formatted ("%.3g, %.2f times the least, \"%s\"", leastClear->lowestCarrying,
                                                      leastClear->lowestCarrying / vn::analysisParameters().envelopes.leastOnsetClarity, leastClear->name.toRawUTF8());
        const auto none = clearest == nullptr ? juce::String ("-")
                        : juce::String::formatted ("%.3g, the least %.2f times it, \"%s\"", clearest->highest,
                                                   vn::analysisParameters().envelopes.leastOnsetClarity / std::max (clearest->highest, 1.0e-300),
                                                   clearest->name.toRawUTF8());
        std::printf ("onsets_half_%s: least onset clarity %.3g; music: %d of %d windows at or under it; least clear window "
                     "carrying a grid (of %d songs): %s; clearest window without onsets (of %d songs): %s\n",
                     half, vn::analysisParameters().envelopes.leastOnsetClarity, under, windows, withGrid, carried.toRawUTF8(), withoutOnsets, none.toRawUTF8());
    }
}

struct Options
{
    juce::File write;
    juce::Array<juce::File> before, after;
    juce::String only;
    juce::String half;         // "T" or "H": only the songs of that half of the benchmark
    int runs = 3;
    bool songsOnly = false;
    double deviceRate = 0.0;   // > 0: every song loaded as a device at this rate would load it
    bool trace = false;        // print the tempo choice of every window of every song
    bool checkTrace = false;   // analyse every song traced and untraced and report where they differ
    juce::StringArray sweeps;  // NAME, NAME=V1,V2,..., a group ("choice") or "all": each value tried alone
    juce::StringArray sets;    // NAME=V: the parameters every analysis of the run starts from
    juce::Array<double> points { 0.8, 0.9, 0.95, 1.05, 1.1, 1.25 }; // a swept value's multiples of its default
    int jobs = 1;              // songs analysed at once by a sweep
    bool onsets = false;       // the onset clarity of every window beside leastOnsetClarity
};

/** Whether a song is measured and compared: its name holds `only`, and it
    lies in the half asked for (any where none is). */
bool chosen (const juce::String& name, const Options& options)
{
    return name.contains (options.only) && (options.half.isEmpty() || options.half[0] == vn::bench::halfOf (name));
}

/** The numbers of the songs per group with each relation, and the time per minute of audio. */
void printTotals (const char* side, const std::vector<Result>& results)
{
    std::map<juce::String, std::map<juce::String, int>> byGroup;
    double seconds = 0.0, minutes = 0.0;
    for (const auto& r : results)
    {
        ++byGroup[r.group][r.truth ? r.relation() : "qm-dsp " + r.relation()];
        ++byGroup[r.group]["songs"];
        seconds += r.seconds;
        minutes += r.minutes;
    }
    for (const auto& [group, counts] : byGroup)
    {
        juce::String line;
        for (const auto& [relation, n] : counts)
            if (relation != "songs")
                line << (line.isEmpty() ? "" : ", ") << relation << " " << n;
        std::printf ("%s_%s: %d songs: %s\n", side, group.toRawUTF8(), counts.at ("songs"), line.toRawUTF8());
    }
    std::printf ("%s_time_per_minute: %.1f ms/min (%.1f min of audio)\n", side, minutes > 0.0 ? 1000.0 * seconds / minutes : 0.0,
                 minutes);
}

/** The songs by how their tempo relates to the reference: exact, an
    octave, a related tempo, another or none; those scored against a truth
    first, then those scored against the public tracker. */
juce::String countsOf (const std::vector<Result>& results)
{
    const auto counts = [&] (bool truth)
    {
        int n[5] {}, songs = 0, withheld = 0;
        for (const auto& r : results)
            if (r.truth == truth)
            {
                ++songs;
                ++n[rankOf (r.relation())];
                withheld += r.tempo > 0.0 && r.gridTempo <= 0.0 ? 1 : 0;
            }
        return std::pair { songs, juce::String::formatted ("exact %d, octave %d, related %d, other %d, none %d of %d (a tempo but "
                                                           "no grid: %d)", n[0], n[1], n[2], n[3], n[4], songs, withheld) };
    };
    const auto [truths, withTruth] = counts (true);
    const auto [peers, withPeer] = counts (false);
    return (truths > 0 || peers == 0 ? withTruth + " with a truth" : juce::String())
         + (peers > 0 ? (truths > 0 ? "; " : "") + withPeer + " against qm-dsp" : juce::String());
}

/** A side's summary beyond printTotals: the songs by relation, the steady
    songs whose first beats stray over 25 ms, and where half-time beats lie. */
void printSideSummary (const juce::String& prefix, const std::vector<Result>& results)
{
    int firstOff = 0, steady = 0, backbeats = 0, measured = 0;
    for (const auto& r : results)
    {
        if (r.truth && r.steady && r.firstOff >= 0.0)
        {
            ++steady;
            firstOff += r.firstOff > 25.0 ? 1 : 0;
        }
        if (r.backbeats >= 0.0)
        {
            ++measured;
            backbeats += r.backbeats > 0.5 ? 1 : 0;
        }
    }
    std::printf ("%s_exact_octave_related: %s\n", prefix.toRawUTF8(), countsOf (results).toRawUTF8());
    std::printf ("%s_steady_songs_first_beats_over_25ms: %d of %d\n", prefix.toRawUTF8(), firstOff, steady);
    std::printf ("%s_half_time_beats_on_2_and_4: %d of %d at half time\n", prefix.toRawUTF8(), backbeats, measured);
}

/** How a tempo reads against a groove's tapped tempo: the tapped tempo,
    double, half, a related tempo (3:2, 2:3, 4:3, 3:4, triple, third),
    another, none. */
struct TappedCounts
{
    int tapped = 0, doubled = 0, halved = 0, related = 0, other = 0, none = 0, songs = 0;

    void add (double found, double truth)
    {
        const auto relation = relationOf (found, truth);
        ++songs;
        tapped += relation == "truth" ? 1 : 0;
        doubled += relation == "double" ? 1 : 0;
        halved += relation == "half" ? 1 : 0;
        related += rankOf (relation) == 2 ? 1 : 0;
        other += relation == "wrong" ? 1 : 0;
        none += relation == "none" ? 1 : 0;
    }

    juce::String text() const
    {
        return juce::String::formatted ("tapped %d, octave %d (double %d, half %d), related %d, other %d, none %d",
                                        tapped, doubled + halved, doubled, halved, related, other, none);
    }
};

/** The generated grooves (bench/make-grooves.py) of `results`, per half and
    per family: every drum pattern, bass figure and comping part, the
    analysis's readings beside qm-dsp's of the same renders in the same run. */
void printGrooveTables (const juce::String& prefix, const std::vector<Result>& results)
{
    struct Row
    {
        TappedCounts analysis, qm;
    };
    std::map<juce::String, Row> rows;
    juce::StringArray order;
    const auto add = [&] (const juce::String& key, const Result& r)
    {
        order.addIfNotAlreadyThere (key);
        auto& row = rows[key];
        row.analysis.add (r.tempo, r.reference);
        if (r.peerTempo > 0.0 || r.truth)
            row.qm.add (r.peerTempo, r.reference);
    };
    const char* dimensions[] = { "drums", "bass", "comping" };
    for (const char* half : { "T", "H" })
    {
        for (const auto& r : results)
            if (r.group == "grooves" && vn::bench::halfOf (r.name) == half[0])
                add (juce::String ("half_") + half, r);
        for (int d = 0; d < 3; ++d)
            for (const auto& r : results)
                if (const auto families = vn::bench::grooveFamiliesOf (r.name);
                    r.group == "grooves" && families.size() == 3 && vn::bench::halfOf (r.name) == half[0])
                    add (juce::String ("half_") + half + "_" + dimensions[d] + "_" + vn::bench::soundSetKeyOf (families[d]), r);
    }
    for (const auto& key : order)
    {
        const auto& row = rows[key];
        std::printf ("%sgrooves_%s: %d grooves: analysis %s | qm-dsp %s\n", prefix.toRawUTF8(), key.toRawUTF8(), row.analysis.songs,
                     row.analysis.text().toRawUTF8(), row.qm.text().toRawUTF8());
    }
}

/** The halves of the benchmark and the sound sets of the rendered songs,
    each with the songs of `results` that belong to it: "half_T", "half_H",
    then "sound_set_TimGM6mb_half_T" and the like, the generated grooves'
    apart ("grooves_sound_set_freepats_half_H"). */
std::vector<std::pair<juce::String, std::vector<const Result*>>> partsOf (const std::vector<Result>& results)
{
    std::vector<std::pair<juce::String, std::vector<const Result*>>> parts;
    const auto addTo = [&] (const juce::String& part, const Result& r)
    {
        auto it = std::find_if (parts.begin(), parts.end(), [&] (const auto& p) { return p.first == part; });
        if (it == parts.end())
            it = parts.insert (parts.end(), { part, {} });
        it->second.push_back (&r);
    };
    for (const char* half : { "T", "H" })
        for (const auto& r : results)
            if (vn::bench::halfOf (r.name) == half[0])
                addTo (juce::String ("half_") + half, r);
    juce::StringArray sets;
    for (const auto& r : results)
        sets.addIfNotAlreadyThere (vn::bench::soundSetOf (r.name));
    sets.removeEmptyStrings();
    sets.sort (false);
    for (const auto& set : sets)
        for (const char* half : { "T", "H" })
            for (const auto& r : results)
                if (vn::bench::soundSetOf (r.name) == set && vn::bench::halfOf (r.name) == half[0])
                    addTo ((r.group == "grooves" ? "grooves_sound_set_" : "sound_set_") + vn::bench::soundSetKeyOf (set) + "_half_" + half, r);
    return parts;
}

std::vector<Result> copiesOf (const std::vector<const Result*>& results)
{
    std::vector<Result> copies;
    for (const auto* r : results)
        copies.push_back (*r);
    return copies;
}

/** One run's summary: every group, then each half and each sound set apart. */
void printRunTotals (const std::vector<Result>& results)
{
    printTotals ("songs", results);
    printSideSummary ("songs", results);
    printGrooveTables ("songs_", results);
    for (const auto& [part, members] : partsOf (results))
    {
        const auto side = copiesOf (members);
        if (part.startsWith ("half_"))
            printTotals (("songs_" + part).toRawUTF8(), side);
        printSideSummary ("songs_" + part, side);
    }
}

/** The changes between the two sides over some of the songs, each line
    under `prefix`; with `lists`, the songs behind each count. */
void printChanges (const juce::String& prefix, const std::vector<std::pair<Result, Result>>& pairs, bool lists)
{
    int changed = 0, better = 0, worse = 0, songsChanged = 0;
    juce::StringArray worseNames, octaveChanges, relatedChanges, slower, firstBeats, backbeatChanges;
    std::vector<Result> beforeCompared, afterCompared;
    std::vector<double> ratios;
    int firstOffBefore = 0, firstOffAfter = 0, steadyMeasured = 0, backbeatsBefore = 0, backbeatsAfter = 0, backbeatsMeasured = 0;
    for (const auto& [b, a] : pairs)
    {
        beforeCompared.push_back (b);
        afterCompared.push_back (a);
        const auto change = compare (b, a);
        changed += change != Change::same ? 1 : 0;
        better += change == Change::better ? 1 : 0;
        worse += change == Change::worse ? 1 : 0;
        const double ratio = b.seconds > 0.0 ? a.seconds / b.seconds : 1.0;
        ratios.push_back (ratio);
        songsChanged += a.audio.isNotEmpty() && b.audio.isNotEmpty() && a.audio != b.audio ? 1 : 0;

        const auto rb = b.relation(), ra = a.relation();
        const auto line = juce::String::formatted ("\"%s\" (%s): %s %.2f -> %s %.2f, F %.3f -> %.3f", a.name.toRawUTF8(),
                                                   referenceText (a).toRawUTF8(), rb.toRawUTF8(), b.tempo, ra.toRawUTF8(),
                                                   a.tempo, b.f, a.f);
        if (change == Change::worse)
            worseNames.add (line);
        if (rb != ra && (rankOf (rb) <= 1 || rankOf (ra) <= 1) && ! isRelated (rb) && ! isRelated (ra))
            octaveChanges.add (line);
        if (rb != ra && (isRelated (rb) || isRelated (ra)))
            relatedChanges.add (line);
        if (ratio > 1.5)
            slower.add (juce::String::formatted ("\"%s\": %.3f s -> %.3f s (%.2fx)", a.name.toRawUTF8(), b.seconds, a.seconds, ratio));
        if (a.truth && a.steady && a.firstOff >= 0.0 && b.firstOff >= 0.0)
        {
            ++steadyMeasured;
            firstOffBefore += b.firstOff > 25.0 ? 1 : 0;
            firstOffAfter += a.firstOff > 25.0 ? 1 : 0;
            if ((b.firstOff > 25.0) != (a.firstOff > 25.0))
                firstBeats.add (juce::String::formatted ("\"%s\": %.0f ms -> %.0f ms", a.name.toRawUTF8(), b.firstOff, a.firstOff));
        }
        // Half-time beats on the snares: a click on 2 and 4 where a player
        // counts 1 and 3. A side that did not measure it shows the other's.
        const auto share = [] (double x)
        { return x < -1.5 ? juce::String ("not measured") : x < 0.0 ? juce::String ("not at half") : juce::String (juce::roundToInt (100.0 * x)) + "%"; };
        if (b.backbeats > -1.5 && a.backbeats > -1.5)
        {
            ++backbeatsMeasured;
            backbeatsBefore += b.backbeats > 0.5 ? 1 : 0;
            backbeatsAfter += a.backbeats > 0.5 ? 1 : 0;
        }
        if ((b.backbeats > 0.5) != (a.backbeats > 0.5))
            backbeatChanges.add ("\"" + a.name + "\": " + share (b.backbeats) + " -> " + share (a.backbeats));
    }
    const auto p = prefix.toRawUTF8();
    const auto list = [lists] (const char* what, const juce::StringArray& lines)
    {
        if (lists)
            for (const auto& s : lines)
                std::printf ("  %s: %s\n", what, s.toRawUTF8());
    };
    if (lists)
    {
        printTotals ((prefix + "before").toRawUTF8(), beforeCompared);
        printTotals ((prefix + "after").toRawUTF8(), afterCompared);
        std::printf ("%ssongs_compared: %d (%d whose audio differs between the builds)\n", p, (int) pairs.size(), songsChanged);
    }
    std::printf ("%ssongs_changed: %d\n", p, changed);
    std::printf ("%ssongs_better_after: %d\n", p, better);
    std::printf ("%ssongs_worse_after: %d\n", p, worse);
    list ("worse", worseNames);
    if (lists)
    {
        std::printf ("%soctave_changes: %d\n", p, octaveChanges.size());
        list ("octave", octaveChanges);
        std::printf ("%srelated_tempo_changes: %d\n", p, relatedChanges.size());
        list ("related", relatedChanges);
    }
    std::printf ("%ssteady_songs_first_beats_over_25ms: before %d, after %d of %d\n", p, firstOffBefore, firstOffAfter, steadyMeasured);
    list ("first beats", firstBeats);
    std::printf ("%shalf_time_beats_on_2_and_4: before %d, after %d of %d measured on both sides\n", p, backbeatsBefore, backbeatsAfter,
                 backbeatsMeasured);
    list ("half-time beats on 2 and 4", backbeatChanges);
    double sb = 0.0, sa = 0.0, minutes = 0.0;
    for (size_t i = 0; i < afterCompared.size(); ++i)
    {
        sb += beforeCompared[i].seconds;
        sa += afterCompared[i].seconds;
        minutes += afterCompared[i].minutes;
    }
    std::printf ("%stime_per_minute: before %.1f ms/min, after %.1f ms/min (%+.1f %%), median song %+.1f %%\n", p,
                 minutes > 0.0 ? 1000.0 * sb / minutes : 0.0, minutes > 0.0 ? 1000.0 * sa / minutes : 0.0,
                 sb > 0.0 ? 100.0 * (sa / sb - 1.0) : 0.0, 100.0 * (vn::median (ratios) - 1.0));
    if (lists)
    {
        std::printf ("%ssongs_above_1.5x_old_time: %d\n", p, slower.size());
        list ("slower", slower);
    }
    std::printf ("%sexact_octave_related: before %s | after %s\n", p, countsOf (beforeCompared).toRawUTF8(),
                 countsOf (afterCompared).toRawUTF8());
}

/** Every song before and after, then the changes and the times: over
    every song, then each half of the benchmark apart, then each sound set
    of the rendered songs in each half. */
void printBeforeAndAfter (const std::map<juce::String, Result>& before, const std::vector<Result>& after, const Options& options)
{
    std::vector<std::pair<Result, Result>> pairs;
    std::vector<Result> compared;
    for (const auto& a : after)
    {
        const auto half = vn::bench::halfOf (a.name);
        const auto it = before.find (a.name);
        if (it == before.end())
        {
            std::printf ("song \"%s\" [%s]: %s | before: not measured | after %s | half %c\n", a.name.toRawUTF8(), a.group.toRawUTF8(),
                         referenceText (a).toRawUTF8(), describe (a).toRawUTF8(), half);
            continue;
        }
        const auto& b = it->second;
        pairs.push_back ({ b, a });
        compared.push_back (a);
        const double ratio = b.seconds > 0.0 ? a.seconds / b.seconds : 1.0;
        const bool songChanged = a.audio.isNotEmpty() && b.audio.isNotEmpty() && a.audio != b.audio;
        std::printf ("song \"%s\" [%s]: %s | before %s | after %s (%.2fx time) | %s%s | half %c\n", a.name.toRawUTF8(), a.group.toRawUTF8(),
                     referenceText (a).toRawUTF8(), describe (b).toRawUTF8(), describe (a).toRawUTF8(), ratio,
                     changeName (compare (b, a)), songChanged ? " (the song itself differs)" : "", half);
    }
    for (const auto& [name, b] : before)
        if (chosen (name, options) && std::none_of (after.begin(), after.end(), [&] (const Result& a) { return a.name == name; }))
            std::printf ("song \"%s\" [%s]: before %s | after: not measured | half %c\n", name.toRawUTF8(), b.group.toRawUTF8(),
                         describe (b).toRawUTF8(), vn::bench::halfOf (name));

    printChanges ("", pairs, true);
    std::vector<Result> beforeCompared;
    for (const auto& [b, a] : pairs)
        beforeCompared.push_back (b);
    printGrooveTables ("before_", beforeCompared);
    printGrooveTables ("after_", compared);
    for (const auto& [part, members] : partsOf (compared))
    {
        std::vector<std::pair<Result, Result>> some;
        for (const auto* a : members)
            some.push_back ({ before.at (a->name), *a });
        printChanges (part + "_", some, part.startsWith ("half_"));
    }
}
}

/** The parameters of a run: the defaults with every --set applied. */
bool applySets (vn::AnalysisParameters& parameters, const juce::StringArray& sets)
{
    for (const auto& set : sets)
    {
        const auto name = set.upToFirstOccurrenceOf ("=", false, false).toStdString();
        const double value = set.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        bool found = false;
        vn::forEachAnalysisParameter (parameters, [&] (const std::string& n, const vn::AnalysisParameterAccess& access)
        {
            if (n == name)
            {
                access.set (value);
                found = true;
            }
        });
        if (! found)
        {
            std::fprintf (stderr, "no parameter %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

/** One value of one parameter tried alone. */
struct SweepPoint
{
    std::string name;
    double value = 0.0;
};

/** The points of every --sweep: a parameter with its values, or with
    `points` times its default (a whole number moved by 1 and 2 either way,
    a repair step left out); a group's every parameter; "all" for every one. */
std::vector<SweepPoint> sweepPoints (const vn::AnalysisParameters& base, const Options& options, bool& ok)
{
    std::vector<SweepPoint> points;
    ok = true;
    auto parameters = base;
    // A constant given its own values is tried at those alone, also where
    // a group or "all" names it: a tolerance near 1 is tried at values
    // near it, not at the group's multiples.
    std::set<std::string> ownValues;
    for (const auto& sweep : options.sweeps)
        if (sweep.containsChar ('='))
            ownValues.insert (sweep.upToFirstOccurrenceOf ("=", false, false).toStdString());
    for (const auto& sweep : options.sweeps)
    {
        const auto name = sweep.upToFirstOccurrenceOf ("=", false, false).toStdString();
        juce::StringArray values;
        if (sweep.containsChar ('='))
            values.addTokens (sweep.fromFirstOccurrenceOf ("=", false, false), ",", {});
        bool found = false;
        vn::forEachAnalysisParameter (parameters, [&] (const std::string& n, const vn::AnalysisParameterAccess& access)
        {
            if (! (n == name || name == "all" || n.rfind (name + ".", 0) == 0))
                return;
            found = true;
            if (values.isEmpty() && ownValues.count (n) != 0)
                return;
            const double at = access.get();
            if (! values.isEmpty())
            {
                for (const auto& v : values)
                    points.push_back ({ n, v.getDoubleValue() });
                return;
            }
            if (access.isStep)
            {
                points.push_back ({ n, 0.0 });
                return;
            }
            if (access.isInteger)
            {
                for (double d : { -2.0, -1.0, 1.0, 2.0 })
                    if (at + d >= 0.0)
                        points.push_back ({ n, at + d });
                return;
            }
            for (double m : options.points)
                points.push_back ({ n, at != 0.0 ? at * m : m - 1.0 });
        });
        if (! found)
        {
            std::fprintf (stderr, "no parameter %s\n", name.c_str());
            ok = false;
        }
    }
    return points;
}

/** Whether two readings of a song differ: its tempo, grid tempo, beats'
    F-measure, run off the beat or first beats. */
bool readsDifferently (const Result& a, const Result& b)
{
    return compare (a, b) != Change::same || std::abs (a.gridTempo - b.gridTempo) >= 0.005;
}

/** --sweep: every song of the chosen half analysed with the run's
    parameters and then with each point, alone; for each parameter, the
    songs each value changes (better, worse or as good, by the benchmark's
    own verdict) and its margin: the values around its default over which
    no song changes. */
int runSweep (const std::vector<std::pair<juce::String, vn::bench::BenchSong>>& songs, const Options& options,
              const juce::File& folder)
{
    vn::AnalysisParameters base;
    if (! applySets (base, options.sets))
        return 2;
    bool ok = true;
    const auto points = sweepPoints (base, options, ok);
    if (! ok)
        return 2;

    std::vector<const std::pair<juce::String, vn::bench::BenchSong>*> chosenSongs;
    for (const auto& s : songs)
        if (chosen (s.second.name, options))
            chosenSongs.push_back (&s);

    // Per point, per song: the change, and the reading with the point.
    struct Outcome
    {
        Change change = Change::same;
        bool differs = false;
        Result before, after;
    };
    std::vector<std::vector<Outcome>> outcomes (points.size(), std::vector<Outcome> (chosenSongs.size()));
    std::vector<bool> measured (chosenSongs.size(), false);
    std::atomic<size_t> next { 0 };
    std::mutex printing;
    const auto work = [&] (int job)
    {
        juce::AudioFormatManager formats;
        vn::registerAudioFormats (formats);
        const auto wav = folder.getChildFile ("sweep-" + juce::String (job) + ".wav");
        for (size_t i; (i = next++) < chosenSongs.size();)
        {
            const auto& [group, s] = *chosenSongs[i];
            const auto loaded = loadBenchSong (s, formats, wav);
            if (loaded.song == nullptr)
                continue;
            const auto& song = *loaded.song;
            // The samples the analysis reads (as analyseSong finds them) and
            // their envelopes, made once: a point that moves no envelope
            // constant reads them again, to the bit as a whole analysis would.
            const juce::AudioBuffer<float>* samples = nullptr;
            double songStart = 0.0;
            const auto kept = song.analysisSamples.get();
            if (std::abs (song.sampleRate - vn::analysisSampleRate) < 0.5)
            {
                samples = &song.samples;
                songStart = vn::findSongStart (song.samples, vn::analysisSampleRate);
            }
            else if (kept != nullptr)
            {
                samples = &kept->mono;
                songStart = kept->songStart;
            }
            vn::OnsetEnvelopes envelopes;
            bool haveEnvelopes = false;
            if (samples != nullptr)
            {
                const vn::AnalysisParametersScope scope (base);
                haveEnvelopes = vn::computeOnsetEnvelopes (*samples, vn::analysisSampleRate, envelopes, nullptr);
            }
            const auto readingWith = [&] (const vn::AnalysisParameters& parameters, bool envelopesMove)
            {
                vn::BeatAnalysis a;
                if (haveEnvelopes && ! envelopesMove)
                {
                    a = vn::analyseBeatsFromEnvelopes (*samples, songStart, envelopes, parameters, nullptr);
                }
                else
                {
                    const vn::AnalysisParametersScope scope (parameters);
                    a = vn::analyseSong (song, formats, nullptr);
                }
                return scoreOf (s.name, group, song, a, loaded.reference, loaded.truth, s.tempo, loaded.truth && s.steady,
                                s.metre);
            };
            const auto before = readingWith (base, true);
            for (size_t k = 0; k < points.size(); ++k)
            {
                auto parameters = base;
                vn::forEachAnalysisParameter (parameters, [&] (const std::string& n, const vn::AnalysisParameterAccess& access)
                {
                    if (n == points[k].name)
                        access.set (points[k].value);
                });
                const auto after = readingWith (parameters, points[k].name.rfind ("envelopes.", 0) == 0);
                outcomes[k][i] = { compare (before, after), readsDifferently (before, after), before, after };
            }
            measured[i] = true;
            const std::lock_guard<std::mutex> lock (printing);
            std::fprintf (stderr, "swept %s\n", s.name.toRawUTF8());
        }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < options.jobs; ++j)
        threads.emplace_back (work, j);
    work (0);
    for (auto& t : threads)
        t.join();
    const int songCount = (int) std::count (measured.begin(), measured.end(), true);

    // The points of each parameter, in the order the list gives them.
    std::vector<std::string> names;
    for (const auto& p : points)
        if (std::find (names.begin(), names.end(), p.name) == names.end())
            names.push_back (p.name);
    const juce::String half = options.half.isEmpty() ? juce::String ("both halves") : "half " + options.half;
    for (const auto& name : names)
    {
        double at = 0.0;
        bool step = false;
        auto copy = base;
        vn::forEachAnalysisParameter (copy, [&] (const std::string& n, const vn::AnalysisParameterAccess& access)
        {
            if (n == name)
            {
                at = access.get();
                step = access.isStep;
            }
        });
        std::vector<std::pair<double, size_t>> tried;
        for (size_t k = 0; k < points.size(); ++k)
            if (points[k].name == name)
                tried.push_back ({ points[k].value, k });
        std::sort (tried.begin(), tried.end());

        std::printf ("sweep %s (%s %g) on %s, %d songs:\n", name.c_str(), step ? "step, on:" : "default", at,
                     half.toRawUTF8(), songCount);
        struct Row
        {
            double value = 0.0;
            int changed = 0, better = 0, worse = 0;
        };
        std::vector<Row> rows;
        for (const auto& [value, k] : tried)
        {
            Row row { value };
            juce::StringArray lines;
            for (size_t i = 0; i < chosenSongs.size(); ++i)
            {
                const auto& o = outcomes[k][i];
                if (! measured[i] || ! o.differs)
                    continue;
                ++row.changed;
                row.better += o.change == Change::better ? 1 : 0;
                row.worse += o.change == Change::worse ? 1 : 0;
                lines.add (juce::String::formatted ("      %s \"%s\": %s -> %s", changeName (o.change),
                                                    o.before.name.toRawUTF8(), describe (o.before).toRawUTF8(),
                                                    describe (o.after).toRawUTF8()));
            }
            rows.push_back (row);
            if (step)
                std::printf ("  left out: %d change (%d better, %d worse)\n", row.changed, row.better, row.worse);
            else
                std::printf ("  %g: %d change (%d better, %d worse)\n", value, row.changed, row.better, row.worse);
            for (const auto& l : lines)
                std::printf ("%s\n", l.toRawUTF8());
        }

        // The margin: the tried values nearest the default on either side
        // that change no song, as far as no song changes; then the first
        // value beyond on each side and what it changes.
        juce::String margin;
        if (step)
        {
            margin = rows.empty() ? "not tried"
                                  : juce::String::formatted ("left out: %d change (%d better, %d worse)", rows[0].changed,
                                                             rows[0].better, rows[0].worse);
        }
        else
        {
            const auto below = std::find_if (rows.rbegin(), rows.rend(), [&] (const Row& r) { return r.value < at && r.changed > 0; });
            const auto above = std::find_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.value > at && r.changed > 0; });
            double lo = at, hi = at;
            for (const auto& r : rows)
            {
                if (r.value < at && (below == rows.rend() || r.value > below->value))
                    lo = std::min (lo, r.value);
                if (r.value > at && (above == rows.end() || r.value < above->value))
                    hi = std::max (hi, r.value);
            }
            const auto edge = [] (const Row& r)
            { return juce::String::formatted ("%g: %d (%d better, %d worse)", r.value, r.changed, r.better, r.worse); };
            const bool movedAtAll = std::any_of (rows.begin(), rows.end(), [&] (const Row& r) { return r.value != at; });
            margin = ! movedAtAll ? juce::String ("only its default tried")
                   : lo == hi     ? juce::String ("no range without a change")
                              : juce::String::formatted ("%g to %g", lo, hi);
            if (below != rows.rend())
                margin << "; " << edge (*below);
            if (above != rows.end())
                margin << "; " << edge (*above);
        }
        std::printf ("margin %s: %s\n", name.c_str(), margin.toRawUTF8());
    }
    return 0;
}

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    using vn::test::SynthSong;

    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&] { return i + 1 < argc ? juce::String (juce::CharPointer_UTF8 (argv[++i])) : juce::String(); };
        if (arg == "--write")
            options.write = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--before")
            options.before.add (juce::File::getCurrentWorkingDirectory().getChildFile (next()));
        else if (arg == "--after")
            options.after.add (juce::File::getCurrentWorkingDirectory().getChildFile (next()));
        else if (arg == "--only")
            options.only = next();
        else if (arg == "--runs")
            options.runs = std::max (1, next().getIntValue());
        else if (arg == "--songs-only")
            options.songsOnly = true;
        else if (arg == "--device-rate")
            options.deviceRate = next().getDoubleValue();
        else if (arg == "--trace")
            options.trace = true;
        else if (arg == "--check-trace")
            options.checkTrace = true;
        else if (arg == "--sweep")
            options.sweeps.add (next());
        else if (arg == "--leave-out")
        {
            const auto step = next();
            options.sweeps.add (step == "all" ? juce::String ("steps") : "steps." + step + "=0");
        }
        else if (arg == "--set")
            options.sets.add (next());
        else if (arg == "--points")
        {
            options.points.clear();
            for (const auto& v : juce::StringArray::fromTokens (next(), ",", {}))
                options.points.add (v.getDoubleValue());
        }
        else if (arg == "--jobs")
            options.jobs = std::max (1, next().getIntValue());
        else if (arg == "--onsets")
            options.onsets = true;
        else if (arg == "--half")
        {
            options.half = next();
            if (options.half != "T" && options.half != "H")
            {
                std::fprintf (stderr, "--half takes T (the half the constants are tuned on) or H (the half held out)\n");
                return 2;
            }
        }
        else
        {
            std::fprintf (stderr, "usage: %s [--write FILE] [--before FILE [--after FILE]] [--only TEXT] [--half T|H] [--runs N] "
                                  "[--songs-only] [--device-rate HZ] [--trace] [--check-trace] [--set NAME=V]... "
                                  "[--sweep NAME[=V1,V2,...]]... [--leave-out STEP|all]... [--points M1,M2,...] [--jobs N] [--onsets]\n",
                          argv[0]);
            return 2;
        }
    }
    // Several files of one side: runs of the same build, each song's least time kept.
    const auto readSide = [] (const juce::Array<juce::File>& files)
    {
        std::vector<Result> side;
        for (const auto& file : files)
            for (auto& r : readResults (file))
            {
                const auto it = std::find_if (side.begin(), side.end(), [&] (const Result& s) { return s.name == r.name; });
                if (it == side.end())
                    side.push_back (r);
                else
                    it->seconds = std::min (it->seconds, r.seconds);
            }
        return side;
    };
    for (const auto& file : options.before)
        if (readResults (file).empty())
        {
            std::fprintf (stderr, "no results in %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    std::map<juce::String, Result> before;
    for (auto& r : readSide (options.before))
        before[r.name] = r;
    if (! options.after.isEmpty())
    {
        auto after = readSide (options.after);
        if (before.empty() || after.empty())
        {
            std::fprintf (stderr, "--after needs --before, and results in both\n");
            return 2;
        }
        after.erase (std::remove_if (after.begin(), after.end(), [&] (const Result& r) { return ! chosen (r.name, options); }),
                     after.end());
        printBeforeAndAfter (before, after, options);
        return 0;
    }

    // A folder of this run's own: two runs at once must not write each other's
    // files, and two started together would both find the same free name.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vn-bench-beats-" + juce::String ((int) getpid()), {}, false);
    folder.createDirectory();

    // Every analysis of the run reads these (--set), on this thread.
    vn::AnalysisParameters runParameters;
    if (! applySets (runParameters, options.sets))
        return 2;
    const vn::AnalysisParametersScope runScope (runParameters);

    if (! options.songsOnly && options.sweeps.isEmpty())
    {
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
        const auto cases = vn::bench::bandSongs();

        int right = 0, total = 0;
        for (const auto& c : cases)
        {
            const auto song = c.make();
            const auto a = vn::analyseBeats (song.samples, c.fileRate, 4, nullptr);
            const auto wav = folder.getChildFile (juce::String (total) + ".wav");
            writeWav (wav, song.samples, c.fileRate);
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

            const bool ok = c.tempo > 0.0 ? relationOf (found, c.tempo) == "truth" : ! a.grid.hasTempo();
            right += ok ? 1 : 0;
            ++total;

            std::printf ("song \"%s\": expected %s, vantrelo %.2f (%s%s, %.0f%% of beats within 15 ms), bpm %.2f (%s), aubio %.2f (%s)\n",
                         c.name.toRawUTF8(), c.tempo > 0.0 ? juce::String (c.tempo, 2).toRawUTF8() : "no grid",
                         found, c.tempo > 0.0 ? relationOf (found, c.tempo).toRawUTF8() : (a.grid.hasTempo() ? "grid" : "no grid"),
                         c.tempo > 0.0 ? (bar1 ? ", bar 1 found" : ", bar 1 missed") : "", hitShare,
                         bpm.bpm, peerVerdict (bpm.bpm, c.tempo).toRawUTF8(), aubio.bpm, peerVerdict (aubio.bpm, c.tempo).toRawUTF8());
        }
        std::printf ("songs_right: %d of %d\n", right, total);
    }

    // --- Every song, one line each; before and after with --before.
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    std::vector<std::pair<juce::String, vn::bench::BenchSong>> songs;
    for (auto& s : vn::bench::generatedSongs())
        songs.push_back ({ "generated", std::move (s) });
    for (auto& s : groovesAndSweeps())
        songs.push_back (std::move (s));
    for (auto& s : vn::bench::packagedSongs (folder))
    {
        const auto group = s.name.startsWith ("rendered: ") ? "rendered" : s.name.startsWith ("charted: ") ? "charted" : "packaged";
        songs.push_back ({ group, std::move (s) });
    }
    for (auto& s : vn::bench::musicWithTruth ("grooves"))
        songs.push_back ({ "grooves", std::move (s) });
    if (options.deviceRate > 0.0)
        for (auto& [group, s] : songs)
            s.deviceRate = options.deviceRate;
    if (! options.sweeps.isEmpty())
    {
        const int code = runSweep (songs, options, folder);
        folder.deleteRecursively();
        return code;
    }

    std::vector<Result> results;
    std::vector<OnsetClarities> onsetClarities;
    juce::StringArray tracesDiffer;
    int tracesRecorded = 0;
    std::unique_ptr<juce::FileOutputStream> out;
    if (options.write != juce::File())
    {
        options.write.deleteFile();
        out = options.write.createOutputStream();
        if (out == nullptr)
        {
            std::fprintf (stderr, "can't write %s\n", options.write.getFullPathName().toRawUTF8());
            return 1;
        }
        *out << columns << "\n";
    }
    for (const auto& [group, s] : songs)
    {
        if (! chosen (s.name, options))
            continue;
        auto [song, reference, truth, error] = loadBenchSong (s, formats, folder.getChildFile ("song.wav"));
        if (song == nullptr)
        {
            if (error.isNotEmpty())
                std::printf ("song \"%s\": not loaded: %s\n", s.name.toRawUTF8(), error.toRawUTF8());
            continue;
        }
        auto r = measure (s.name, group, *song, reference, truth, s.tempo, truth && s.steady, s.metre, options.runs);
        // The grooves' truth is the tempo a player taps; qm-dsp reads the
        // same samples in the same run, the measure the analysis is held to.
        if (group == "grooves")
            r.peerTempo = medianTempo (qmBeats (song->samples, song->sampleRate));
        if (out != nullptr)
        {
            *out << toLine (r) << "\n";
            out->flush();
        }
        if (before.empty())
            std::printf ("song \"%s\" [%s]: %s | %s | half %c\n", r.name.toRawUTF8(), r.group.toRawUTF8(), referenceText (r).toRawUTF8(),
                         describe (r).toRawUTF8(), vn::bench::halfOf (r.name));
        if (options.checkTrace)
            tracesRecorded += checkTrace (s.name, *song, formats, tracesDiffer) ? 1 : 0;
        if (options.onsets)
            onsetClarities.push_back (onsetClaritiesOf (s.name, *song, formats));
        if (options.trace)
        {
            // Once more, untimed, with every window's tempo choice kept, of
            // the samples the timed runs read (a song that had lost them would
            // be decoded again: with the formats, as the program does).
            const vn::TempoChoiceTraces traces;
            const auto traced = vn::analyseSong (*song, formats, nullptr);
            for (const auto& t : traces.traces)
                std::printf ("%s", vn::describe (t, 1.0 / vn::analysisFrameSeconds).c_str());
            for (const auto& t : traces.related)
                std::printf ("%s", vn::describe (t).c_str());
            for (const auto& t : traces.compound)
                std::printf ("%s", vn::describe (t).c_str());
            // The windows as the grid's gate and the tempo curve saw them.
            std::printf ("gate: tempo %.2f, stability %.2f, strength %.3f, %s\n", traced.tempo, (double) traced.stability,
                         traced.strength, traced.grid.beats.size() >= 2 ? "grid" : "no grid");
            for (const auto& f : traces.folds)
                for (size_t i = 0; i < f.windows.size(); ++i)
                {
                    const auto& w = f.windows[i];
                    std::printf ("  window %2d: estimate %7.2f folded %7.2f counted %7.2f strength %6.3f corrected %7.2f%s snapped %7.2f curve %7.2f\n",
                                 (int) i, w.estimate, w.folded, w.counted,
                                 i < traced.windowStrengths.size() ? traced.windowStrengths[i] : 0.0, w.corrected,
                                 w.valid ? " valid" : "      ", w.snapped, w.curve);
                }
        }
        results.push_back (r);
    }
    out.reset();

    if (before.empty())
        printRunTotals (results);
    else
        printBeforeAndAfter (before, results, options);
    if (options.onsets)
        printOnsetMargins (onsetClarities);
    if (options.checkTrace)
    {
        std::printf ("traced_and_untraced_identical: %d of %d songs (the traced analysis recorded its choices on %d)\n",
                     (int) results.size() - tracesDiffer.size(), (int) results.size(), tracesRecorded);
        for (const auto& s : tracesDiffer)
            std::printf ("  traced differs: %s\n", s.toRawUTF8());
    }

    folder.deleteRecursively();
    return 0;
}
