// Beat analysis: time per minute of audio on a synthesised 5-minute song, and
// the tempo, grid and bar 1 found for a small set of synthesised songs, beside
// what `bpm` (bpm-tools) and `aubio tempo` (aubio-tools) report for the same
// WAV files. Then the later tracking steps, before and after: every song of
// a varied set (generated songs with known beats, breakdowns among them,
// and the packaged music found on the machine) is analysed without the
// return to the beat after a quiet stretch, as the analysis was before it,
// and with every step, and its tempo and beat positions are scored against
// the true beats or, for real music, against the beats of a public tracker
// (qm-dsp's TempoTrackV2, as in the QM bar-and-beat tracker). The steps are
// switched through the analysis's internal header, which the program never
// includes. Last, the tempo search before and after its check of the tempo
// 3/2 of the coarse one, switched the same way, on every song above and on
// patterns with an onset on every beat from 60 to 220 BPM: per song the
// tempo before and after, whether it is the truth (or the public tracker's
// tempo), an octave of it or a 3:2 relation, and the F-measure of the beats.
// Between them, the grid kept through stretches where the path left it and
// the even beats only where nothing plays, before and after, on every song.
// Then the same before and after the judgement of tempos related by 3:2 and
// 4:3 over the whole song, on every song above and on grooves whose windows
// read such a tempo (bossa novas, 6/8 grooves, riffs in triplets) and songs
// whose tempo really changes by such a ratio; and on the same songs, that
// judgement with each related tempo taken at the song's tempo times the
// ratio against taken where the windows that read it do.
// Prints plain "name: value unit" lines and one line per song.

#include "BenchSongs.h"
#include "BenchWav.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/BeatAnalysisSteps.h"
#include "song/Song.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <chrono>
#include <cstdio>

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

struct Compared
{
    juce::String name;
    double expectedTempo = 0.0; // 0: not known
    std::shared_ptr<vn::Song> song;
    std::vector<double> reference; // true beats, or the public tracker's
    bool referenceIsTruth = false;
};

enum class Change { same, better, asGood, worse };

/** Before and after on one song: the beat tracking with some of its later
    steps switched off, and with every step. Prints one line, starting with
    the label, with the tempo, F-measure, off-beat share, longest run off the
    beat and the spread of the beat intervals (longest minus shortest, in ms:
    even beats keep it near the frame's jitter) on both sides. */
Change compareTrackingSteps (const Compared& c, const vn::detail::BeatTrackingSteps& old, const char* label)
{
    const auto& samples = c.song->samples;
    const double fs = c.song->sampleRate;
    const auto before = vn::detail::analyseBeatsWithSteps (samples, fs, 4, nullptr, old);
    const auto after = vn::detail::analyseBeatsWithSteps (samples, fs, 4, nullptr, {});
    const auto& b = before.grid.beats;
    const auto& a = after.grid.beats;

    const double fBefore = fMeasure (b, c.reference), fAfter = fMeasure (a, c.reference);
    const int runBefore = longestRunOffTheBeat (b, c.reference), runAfter = longestRunOffTheBeat (a, c.reference);
    const auto change = b == a ? Change::same
                      : fAfter > fBefore + 1e-9 && runAfter <= runBefore ? Change::better
                      : fAfter < fBefore - 1e-9 || runAfter > runBefore ? Change::worse
                                                : Change::asGood;
    const double middle = c.song->getLengthSeconds() / 2.0;
    const auto tempoOf = [&] (const vn::BeatGrid& g) { return g.hasTempo() ? g.getTempoAt (middle) : 0.0; };
    const auto spread = [] (const std::vector<double>& beats)
    {
        double shortest = 1.0e9, longest = 0.0;
        for (size_t i = 1; i < beats.size(); ++i)
        {
            shortest = std::min (shortest, beats[i] - beats[i - 1]);
            longest = std::max (longest, beats[i] - beats[i - 1]);
        }
        return beats.size() > 1 ? 1000.0 * (longest - shortest) : 0.0;
    };

    std::printf ("%s\"%s\": %s %.2f | before: tempo %.2f, F %.3f, off-beat %.0f%%, longest off run %d, interval "
                 "spread %.0f ms | after: tempo %.2f, F %.3f, off-beat %.0f%%, longest off run %d, interval spread "
                 "%.0f ms | %s\n",
                 label, c.name.toRawUTF8(), c.referenceIsTruth ? "true tempo" : "qm-dsp tempo",
                 c.referenceIsTruth ? c.expectedTempo : medianTempo (c.reference),
                 tempoOf (before.grid), fBefore, 100.0 * offBeatShare (b, c.reference), runBefore, spread (b),
                 tempoOf (after.grid), fAfter, 100.0 * offBeatShare (a, c.reference), runAfter, spread (a),
                 change == Change::same ? "same beats" : change == Change::better ? "changed, better"
                 : change == Change::worse ? "changed, WORSE" : "changed, as good");
    return change;
}

/** Without the return to the beat after a quiet stretch, and with every step. */
Change compareOnSong (const Compared& c)
{
    vn::detail::BeatTrackingSteps old;
    old.rephaseAfterQuietStretches = false;
    return compareTrackingSteps (c, old, "song ");
}

/** Without the even beats through quiet stretches and the check for beats
    at an offset from the kicks, and with every step. */
Change compareEvenAndOffsetStepsOnSong (const Compared& c)
{
    vn::detail::BeatTrackingSteps old;
    old.evenBeatsInQuietStretches = false;
    old.checkOffsetFromKicks = false;
    return compareTrackingSteps (c, old, "even and offset steps, song ");
}

// --- The tempo search before and after its check of the tempo 3/2 of the
// coarse one.

/** How a tempo relates to the reference: the truth, an octave of it, a 3:2
    relation (2/3, 3/2, 1/3, 3, 4/3 or 3/4 of it), anything else, or none;
    ranked in this order from best to worst. */
enum class Relation { truth, octave, threeTwo, wrong, none };

Relation relationOf (double found, double reference)
{
    if (found <= 0.0)
        return Relation::none;
    const double r = found / reference;
    const auto near = [r] (double x) { return std::abs (r / x - 1.0) < 0.01; };
    if (near (1.0))
        return Relation::truth;
    if (near (2.0) || near (0.5))
        return Relation::octave;
    for (double x : { 2.0 / 3.0, 1.5, 1.0 / 3.0, 3.0, 4.0 / 3.0, 0.75 })
        if (near (x))
            return Relation::threeTwo;
    return Relation::wrong;
}

const char* relationName (Relation r)
{
    switch (r)
    {
        case Relation::truth: return "truth";
        case Relation::octave: return "octave";
        case Relation::threeTwo: return "3:2";
        case Relation::wrong: return "wrong";
        case Relation::none: return "none";
    }
    return "";
}

/** Before and after on one song: the tempo search with some of its steps
    switched off and with every step, every tracking step on. Worse: a tempo further from the
    reference's, or, as near, a lower F-measure of the beats. */
Change compareTempoSearch (const Compared& c, const vn::detail::TempoSearchSteps& old, const char* label)
{
    const auto& samples = c.song->samples;
    const double fs = c.song->sampleRate;
    const auto before = vn::detail::analyseBeatsWithSteps (samples, fs, 4, nullptr, {}, old);
    const auto after = vn::detail::analyseBeatsWithSteps (samples, fs, 4, nullptr, {}, {});

    const double reference = c.expectedTempo > 0.0 ? c.expectedTempo : medianTempo (c.reference);
    const auto rb = relationOf (before.tempo, reference), ra = relationOf (after.tempo, reference);
    const double fBefore = fMeasure (before.grid.beats, c.reference), fAfter = fMeasure (after.grid.beats, c.reference);
    const auto change = before.tempo == after.tempo && before.grid.beats == after.grid.beats ? Change::same
                      : ra > rb || (ra == rb && fAfter < fBefore - 1e-9) ? Change::worse
                      : ra < rb || fAfter > fBefore + 1e-9 ? Change::better
                                                           : Change::asGood;

    std::printf ("%s\"%s\": %s %.2f | before %.2f (%s), F %.3f | after %.2f (%s), F %.3f | %s\n", label,
                 c.name.toRawUTF8(), c.referenceIsTruth ? "true tempo" : "qm-dsp tempo", reference,
                 before.tempo, relationName (rb), fBefore, after.tempo, relationName (ra), fAfter,
                 change == Change::same ? "same" : change == Change::better ? "changed, better"
                 : change == Change::worse ? "changed, WORSE" : "changed, as good");
    return change;
}
}

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    using vn::test::SynthSong;
    // A folder of this run's own: two runs at once must not write each other's files.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("vn-bench-beats", {}, false);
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

        const bool ok = c.tempo > 0.0 ? (std::string (verdict (found, c.tempo)) == "ok") : ! a.grid.hasTempo();
        right += ok ? 1 : 0;
        ++total;

        std::printf ("song \"%s\": expected %s, vantrelo %.2f (%s%s, %.0f%% of beats within 15 ms), bpm %.2f (%s), aubio %.2f (%s)\n",
                     c.name.toRawUTF8(), c.tempo > 0.0 ? juce::String (c.tempo, 2).toRawUTF8() : "no grid",
                     found, c.tempo > 0.0 ? verdict (found, c.tempo) : (a.grid.hasTempo() ? "grid" : "no grid"),
                     c.tempo > 0.0 ? (bar1 ? ", bar 1 found" : ", bar 1 missed") : "", hitShare,
                     bpm.bpm, peerVerdict (bpm.bpm, c.tempo), aubio.bpm, peerVerdict (aubio.bpm, c.tempo));
    }
    std::printf ("songs_right: %d of %d\n", right, total);

    // --- The off-beat check, before and after, song by song.
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    auto loadThroughFile = [&] (const vn::test::Synthesised& song, double fileRate, double deviceRate)
    {
        const auto wav = folder.getChildFile ("compare.wav");
        writeWav (wav, song.samples, fileRate);
        juce::String error;
        return vn::loadSong (wav.getFullPathName(), formats, deviceRate, error);
    };

    // Every generated song, then the packaged music, scored against the
    // public tracker.
    std::vector<Compared> songs;
    for (const auto& c : vn::bench::generatedSongs())
    {
        const auto song = c.make();
        songs.push_back ({ c.name, c.tempo, loadThroughFile (song, c.fileRate, c.deviceRate), song.beats, true });
    }
    int realSongs = 0;
    for (const auto& f : vn::bench::packagedSongs (folder))
    {
        juce::String error;
        auto song = vn::loadSong (f.file.getFullPathName(), formats, f.deviceRate, error);
        if (song == nullptr || song->getLengthSeconds() < 20.0)
            continue;
        ++realSongs;
        auto reference = qmBeats (song->samples, song->sampleRate);
        songs.push_back ({ f.name, 0.0, std::move (song), std::move (reference), false });
    }

    int better = 0, worse = 0, changed = 0;
    for (const auto& c : songs)
    {
        const auto change = compareOnSong (c);
        better += change == Change::better ? 1 : 0;
        worse += change == Change::worse ? 1 : 0;
        changed += change != Change::same ? 1 : 0;
    }
    std::printf ("songs_compared: %d (%d packaged)\n", (int) songs.size(), realSongs);
    std::printf ("songs_changed: %d\n", changed);
    std::printf ("songs_better_after: %d\n", better);
    std::printf ("songs_worse_after: %d\n", worse);

    {
        int evenBetter = 0, evenWorse = 0, evenChanged = 0;
        for (const auto& c : songs)
        {
            const auto change = compareEvenAndOffsetStepsOnSong (c);
            evenBetter += change == Change::better ? 1 : 0;
            evenWorse += change == Change::worse ? 1 : 0;
            evenChanged += change != Change::same ? 1 : 0;
        }
        std::printf ("even_and_offset_steps_songs_changed: %d\n", evenChanged);
        std::printf ("even_and_offset_steps_songs_better_after: %d\n", evenBetter);
        std::printf ("even_and_offset_steps_songs_worse_after: %d\n", evenWorse);
    }

    // --- The grid kept through stretches where the path left it, and the
    // even beats only where nothing plays and one tempo holds, before and
    // after, on every song. Click tracks must keep every beat.
    {
        vn::detail::BeatTrackingSteps old;
        old.keepGridThroughStretches = false;
        old.evenBeatsOnlyWhereNothingPlays = false;
        int stretchBetter = 0, stretchWorse = 0, stretchChanged = 0, clicksChanged = 0;
        for (const auto& c : songs)
        {
            const auto change = compareTrackingSteps (c, old, "stretch steps, song ");
            stretchBetter += change == Change::better ? 1 : 0;
            stretchWorse += change == Change::worse ? 1 : 0;
            stretchChanged += change != Change::same ? 1 : 0;
            clicksChanged += change != Change::same && (c.name.startsWith ("click track") || c.name.contains ("click and kick")) ? 1 : 0;
        }
        std::printf ("stretch_steps_songs_changed: %d\n", stretchChanged);
        std::printf ("stretch_steps_songs_better_after: %d\n", stretchBetter);
        std::printf ("stretch_steps_songs_worse_after: %d\n", stretchWorse);
        std::printf ("stretch_steps_click_tracks_changed: %d\n", clicksChanged);
    }

    // --- The tempo search before and after its check of the tempo 3/2 of
    // the coarse one, on every song above and on patterns with an onset on
    // every beat from 60 to 220 BPM: a kick on every beat with an off-beat
    // hat, the same kick cut short without a hat, and rock with hats on
    // every eighth at two levels.
    {
        int tempoBetter = 0, tempoWorse = 0, tempoChanged = 0, tempoCompared = 0;
        const auto count = [&] (const Compared& c)
        {
            vn::detail::TempoSearchSteps old;
            old.checkThreeHalves = false;
            const auto change = compareTempoSearch (c, old, "tempo ");
            tempoBetter += change == Change::better ? 1 : 0;
            tempoWorse += change == Change::worse ? 1 : 0;
            tempoChanged += change != Change::same ? 1 : 0;
            ++tempoCompared;
        };

        // One at a time: the songs above already hold several GB.
        for (double bpm = 60.0; bpm <= 220.0; bpm += 10.0)
        {
            const auto name = [bpm] (const char* what) { return juce::String (what) + " " + juce::String (bpm, 1) + " BPM"; };
            for (bool cut : { false, true })
            {
                vn::test::SweepKickPattern p;
                p.bpm = bpm;
                p.hats = ! cut;
                p.kickSeconds = cut ? 0.18 : 0.6;
                const auto song = vn::test::synthesise (p);
                count ({ name (cut ? "kick cut at 0.18 s" : "kick and off-beat hat"), bpm,
                         loadThroughFile (song, p.sampleRate, 44100.0), song.beats, true });
            }
            for (double hatDb : { -6.0, 0.0 })
            {
                vn::test::DrumPattern p;
                p.bpm = bpm;
                p.hatDb = hatDb;
                p.hatsOnTheBeats = true;
                const auto song = vn::test::synthesise (p);
                count ({ name (hatDb < 0.0 ? "rock, eighth hats 6 dB under" : "rock, eighth hats at 0 dB"), bpm,
                         loadThroughFile (song, p.sampleRate, 44100.0), song.beats, true });
            }
        }
        for (const auto& c : songs)
            count (c);

        std::printf ("tempo_songs_compared: %d (%d packaged)\n", tempoCompared, realSongs);
        std::printf ("tempo_songs_changed: %d\n", tempoChanged);
        std::printf ("tempo_songs_better_after: %d\n", tempoBetter);
        std::printf ("tempo_songs_worse_after: %d\n", tempoWorse);
    }

    // --- Tempos related by 3:2 and 4:3, before and after the judgement
    // over the whole song (and the 3/2 check's regard for a backbeat under
    // a triplet riff): every song above, and grooves whose windows read or
    // alternate with a related tempo: bossa novas (drums, and a band with
    // a bass, guitar chords and a loose feel) at several shaker and
    // cross-stick levels, 6/8 grooves counted in dotted quarters, riffs in
    // quarter-note triplets over a soft backbeat, and songs whose tempo
    // really changes for 20 s by 5:4, 4:3 or 3:4.
    {
        int relatedBetter = 0, relatedWorse = 0, relatedChanged = 0, relatedCompared = 0;
        int whereReadBetter = 0, whereReadWorse = 0, whereReadChanged = 0;
        const auto count = [&] (const Compared& c)
        {
            vn::detail::TempoSearchSteps old;
            old.checkThreeHalvesOffBeats = false;
            old.judgeRelatedTempos = false;
            const auto change = compareTempoSearch (c, old, "related tempos ");
            relatedBetter += change == Change::better ? 1 : 0;
            relatedWorse += change == Change::worse ? 1 : 0;
            relatedChanged += change != Change::same ? 1 : 0;
            ++relatedCompared;

            // The related tempos judged at the song's tempo times the ratio
            // against judged where the windows that read them do.
            vn::detail::TempoSearchSteps atTheRatio;
            atTheRatio.judgeRelatedTemposWhereWindowsReadThem = false;
            const auto whereRead = compareTempoSearch (c, atTheRatio, "related tempos where windows read them ");
            whereReadBetter += whereRead == Change::better ? 1 : 0;
            whereReadWorse += whereRead == Change::worse ? 1 : 0;
            whereReadChanged += whereRead != Change::same ? 1 : 0;
        };

        const auto groove = [&] (const juce::String& name, const vn::test::Groove& g)
        {
            const auto song = vn::test::synthesise (g);
            count ({ name, g.bpm, loadThroughFile (song, g.sampleRate, 44100.0), song.beats, true });
        };
        for (double bpm : { 110.0, 120.0, 128.0, 130.0, 134.0, 140.0, 150.0 })
            for (bool band : { false, true })
                for (auto [shaker, crossStick] : { std::pair { 0.6f, 0.7f }, { 0.45f, 1.0f }, { 0.1f, 1.0f }, { 0.1f, 1.5f } })
                    groove (juce::String ("bossa nova ") + (band ? "band" : "drums") + ", shaker " + juce::String (shaker, 2)
                                + ", cross-stick " + juce::String (crossStick, 1) + ", " + juce::String (bpm, 1) + " BPM",
                            vn::test::bossaNova (bpm, band, shaker, crossStick));
        for (double bpm : { 60.0, 66.0, 75.0, 85.0, 95.0 })
            for (bool band : { false, true })
                groove (juce::String ("6/8 ") + (band ? "band" : "drums") + ", dotted quarter " + juce::String (bpm, 1) + " BPM",
                        vn::test::sixEight (bpm, band));
        for (double bpm : { 70.0, 80.0, 90.0, 100.0, 110.0, 120.0, 130.0 })
            groove ("riff in quarter-note triplets " + juce::String (bpm, 1) + " BPM", vn::test::tripletRiff (bpm));
        for (auto [from, to] : { std::pair { 120.0, 150.0 }, { 100.0, 133.3 }, { 120.0, 90.0 }, { 90.0, 135.0 } })
        {
            SynthSong change;
            change.bpm = from;
            change.seconds = 60.0;
            change.hats = change.bass = true;
            change.jumps = { { 20.0, to }, { 40.0, from } };
            const auto song = vn::test::synthesise (change);
            count ({ "tempo change " + juce::String (from, 1) + " to " + juce::String (to, 1) + " and back for 20 s", from,
                     loadThroughFile (song, change.sampleRate, 44100.0), song.beats, true });
        }
        for (const auto& c : songs)
            count (c);

        std::printf ("related_tempo_songs_compared: %d (%d packaged)\n", relatedCompared, realSongs);
        std::printf ("related_tempo_songs_changed: %d\n", relatedChanged);
        std::printf ("related_tempo_songs_better_after: %d\n", relatedBetter);
        std::printf ("related_tempo_songs_worse_after: %d\n", relatedWorse);
        std::printf ("related_tempo_where_read_songs_changed: %d\n", whereReadChanged);
        std::printf ("related_tempo_where_read_songs_better_after: %d\n", whereReadBetter);
        std::printf ("related_tempo_where_read_songs_worse_after: %d\n", whereReadWorse);
    }

    folder.deleteRecursively();
    return 0;
}
