// The tempo chip on steady songs: where the wander of the number comes from.
// For click tracks at several tempos, a loosely played drum pattern and the
// packaged music found on the machine, each decoded as the program decodes
// it without a device (at 48 kHz) and analysed as it analyses it (the
// file's samples at the analysis rate): how many beats the analysis placed
// between its 10 ms frames, how far the beats lie from the true ones, the range of
// the eight-beat tempo along the detected grid beside the same range for
// the true beats put on 10 ms frames, and the numbers the chip shows while
// the song plays (a tick every 33 ms) with the rule that held a number
// within 0.8 BPM, with the stretches cut by the beats' scatter alone (the
// rule before, and still the rule for a grid read from a document) and
// with the sections the analysis cut heeding the music's pulse (the rule
// now). The largest change of the fitted tempo over 16, 24 and 32 beats on
// either side of a beat shows how far the wobble of the detected beats goes
// on a steady song. VN_DUMP=1 adds the eight-beat tempo every eight beats
// and the stretches, and in the comparison below how far each of the first
// 20 beats lies from the line of beats 16 to 80 (where a song's first
// beats stray from its steady ones).
// Then, before and after, the chip's numbers per song for every song the
// beat-analysis benchmark holds (generated songs with known beats, steady
// or changing tempo, breakdowns among them) and the packaged music found on
// the machine (Debian's nexuiz-music and asc-music): how many numbers the
// chip shows while the song plays, and which; the counts over every song,
// then over each half of the benchmark ("half_T_...", "half_H_...") and
// the rendered songs of each sound set in each half. VN_HALF=T or H
// compares the songs of one half only.
// Prints plain "name: value unit" lines and one line per song.

#include "BenchSongs.h"
#include "BenchWav.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/ChipTempo.h"
#include "song/BeatLine.h"
#include "song/Song.h"

#include "controller/SteadySongs.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>

namespace
{
using namespace vn;

using vn::bench::writeWav;

/** The eight-beat tempo at every beat of a grid: its smallest and largest. */
std::pair<double, double> eightBeatRange (const BeatGrid& g)
{
    double lo = 1.0e9, hi = 0.0;
    for (size_t i = 4; i + 4 < g.beats.size(); ++i)
    {
        const double bpm = g.getTempoAt (g.beats[i]);
        lo = std::min (lo, bpm);
        hi = std::max (hi, bpm);
    }
    return { lo, hi };
}

BeatGrid gridOf (std::vector<double> beats)
{
    BeatGrid g;
    g.beats = std::move (beats);
    g.updateDerived();
    return g;
}

/** The chip's numbers while the song plays, a tick every 33 ms (each run
    of one number once); by its stretches, or without a chip by the rule
    that held a number within 0.8 BPM of the eight-beat tempo. */
juce::StringArray numbersWhilePlaying (const BeatGrid& g, const ChipTempo* chip, double length)
{
    juce::StringArray shown;
    int held = 0;
    for (double t = 0.0; t < length; t += 0.033)
    {
        const double bpm = g.getTempoAt (t);
        if (chip != nullptr)
            held = chip->numberAt (g, t);
        else
            held = held > 0 && std::abs (bpm - held) <= 0.5 + 0.3 ? held : ChipTempo::wholeTempo (bpm);
        if (shown.isEmpty() || shown[shown.size() - 1].getIntValue() != held)
            shown.add (juce::String (held));
    }
    return shown;
}

/** The numbers as one text, the middle left out of a long list. */
juce::String joined (juce::StringArray shown)
{
    if (shown.size() > 12)
    {
        const int n = shown.size();
        shown.removeRange (6, n - 12);
        shown.set (5, shown[5] + " … (" + juce::String (n) + " changes)");
    }
    return shown.joinIntoString (" ");
}

juce::String chipNumbers (const BeatGrid& g, const ChipTempo& chip, double length, bool stretches)
{
    return joined (numbersWhilePlaying (g, stretches ? &chip : nullptr, length));
}

void report (const juce::String& name, const Song& song, const std::vector<double>& truth)
{
    juce::AudioFormatManager formats;
    const auto grid = std::make_shared<const BeatGrid> (analyseSong (song, formats, nullptr).grid);
    const auto& g = *grid;
    if (! g.hasTempo())
    {
        std::printf ("%s: no tempo\n", name.toRawUTF8());
        return;
    }

    // Beats the refinement moved off the frames (beat time = frame / 100 + 0.01 s).
    int onFrames = 0;
    for (double t : g.beats)
    {
        const double f = (t - 0.01) * 100.0;
        onFrames += std::abs (f - std::round (f)) < 1.0e-6 ? 1 : 0;
    }

    const auto sections = ChipTempo::of (g);
    const ChipTempo& chip = *sections;
    const ChipTempo before (g.beats);
    const double mean = 60.0 * (double) (g.beats.size() - 1) / (g.beats.back() - g.beats.front());
    const auto detected = eightBeatRange (g);

    // How far the beats lie from one straight line through them all (the
    // true beats of a steady song do): the size of their wander.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = (double) g.beats.size();
    for (size_t i = 0; i < g.beats.size(); ++i)
    {
        sx += (double) i; sy += g.beats[i]; sxx += (double) i * (double) i; sxy += (double) i * g.beats[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), icpt = (sy - slope * sx) / n;
    double lineSquares = 0.0, lineWorst = 0.0;
    for (size_t i = 0; i < g.beats.size(); ++i)
    {
        const double d = g.beats[i] - (icpt + slope * (double) i);
        lineSquares += d * d;
        lineWorst = std::max (lineWorst, std::abs (d));
    }
    std::printf ("%s: %zu beats, mean %.3f BPM, on frames %d (%.0f %%), eight-beat tempo %.2f to %.2f\n",
                 name.toRawUTF8(), g.beats.size(), mean, onFrames, 100.0 * onFrames / (double) g.beats.size(),
                 detected.first, detected.second);
    std::printf ("  beats off one straight line: rms %.2f ms, worst %.2f ms\n",
                 std::sqrt (lineSquares / n) * 1000.0, lineWorst * 1000.0);

    if (! truth.empty())
    {
        // Each detected beat against the nearest true one, less their mean offset.
        std::vector<double> errors;
        const double half = 30.0 / mean;
        for (double t : g.beats)
        {
            if (t < truth.front() - half || t > truth.back() + half)
                continue;   // a beat the grid extends past the music
            auto it = std::lower_bound (truth.begin(), truth.end(), t);
            double best = 1.0e9;
            if (it != truth.end())
                best = *it - t;
            if (it != truth.begin() && std::abs (*(it - 1) - t) < std::abs (best))
                best = *(it - 1) - t;
            errors.push_back (-best);
        }
        double offset = 0.0;
        for (double e : errors)
            offset += e;
        offset /= (double) errors.size();
        double worst = 0.0, squares = 0.0, withoutFirst = 0.0;
        size_t worstIndex = 0;
        for (size_t i = 0; i < errors.size(); ++i)
        {
            const double e = std::abs (errors[i] - offset);
            if (e > worst)
            {
                worst = e;
                worstIndex = i;
            }
            if (i > 0)
                withoutFirst = std::max (withoutFirst, e);
            squares += e * e;
        }

        std::vector<double> framed;
        for (double t : truth)
            framed.push_back (std::round ((t + offset - 0.01) * 100.0) / 100.0 + 0.01);
        const auto onGrid = eightBeatRange (gridOf (framed));
        const auto exact = eightBeatRange (gridOf (truth));
        std::printf ("  beats off the true ones: offset %.1f ms, rms %.2f ms, worst %.2f ms (beat %zu at %.3f s),"
                     " worst after the first beat %.2f ms\n", offset * 1000.0,
                     std::sqrt (squares / (double) errors.size()) * 1000.0, worst * 1000.0, worstIndex,
                     g.beats[worstIndex], withoutFirst * 1000.0);
        std::printf ("  eight-beat tempo of the true beats on 10 ms frames: %.2f to %.2f (exact: %.2f to %.2f)\n",
                     onGrid.first, onGrid.second, exact.first, exact.second);
    }

    {
        // Largest difference of the fitted tempos of 16 beats on either side of a beat.
        const auto lsBpm = [&] (size_t a, size_t b)
        {
            double sx = 0, sy = 0, sxx = 0, sxy = 0; const double n = (double) (b - a + 1);
            for (size_t i = a; i <= b; ++i) { const double x = (double) (i - a), y = g.beats[i] - g.beats[a]; sx += x; sy += y; sxx += x * x; sxy += x * y; }
            return 60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
        };
        for (size_t w : { 16, 24, 32 })
        {
            double most = 0.0, at = 0.0;
            for (size_t k = w; k + w < g.beats.size(); ++k)
            {
                const double d = std::abs (lsBpm (k - w, k) - lsBpm (k, k + w));
                if (d > most) { most = d; at = g.beats[k]; }
            }
            std::printf ("  largest change of the fitted tempo over %zu beats on either side of a beat: %.2f BPM at %.1f s\n",
                         w, most, at);
        }
    }
    if (getenv ("VN_DUMP") != nullptr)
    {
        for (size_t i = 0; i + 8 < g.beats.size(); i += 8)
            std::printf ("    %7.2f s  %.2f\n", g.beats[i], g.getTempoAt (g.beats[i + 4]));
        for (auto& s : chip.getStretches())
            std::printf ("    stretch %lld..%lld %.2f\n", (long long) s.first, (long long) s.last, s.bpm);
    }
    const double length = song.getLengthSeconds();
    std::printf ("  chip, held within 0.8 BPM:       %s\n", chipNumbers (g, chip, length, false).toRawUTF8());
    std::printf ("  chip, stretches by the beats:    %s (%zu stretches)\n", chipNumbers (g, before, length, true).toRawUTF8(),
                 before.getStretches().size());
    std::printf ("  chip, sections by the pulse:     %s (%zu stretches)\n", chipNumbers (g, chip, length, true).toRawUTF8(),
                 chip.getStretches().size());
}
/** The chip's counts over some of the songs. */
struct ChipCounts
{
    int compared = 0, noTempo = 0, fewer = 0, more = 0, steadySongs = 0;
    int oneBefore = 0, oneAfter = 0, steadyOneBefore = 0, steadyOneAfter = 0, numbersBefore = 0, numbersAfter = 0;
};

/** Every song, before and after: the chip's numbers while it plays; the
    counts over every song, then over each half of the benchmark
    (bench::halfOf) and each sound set of the rendered songs in each. */
void compareEverySong (const juce::File& folder, juce::AudioFormatManager& formats)
{
    auto songs = bench::generatedSongs();
    for (auto& s : bench::packagedSongs (folder))
        songs.push_back (std::move (s));

    // Every song, each half, each sound set in each half (a map: the
    // counts stay where they are as parts are added).
    std::map<juce::String, ChipCounts> parts { { "", {} }, { "half_H_", {} }, { "half_T_", {} } };
    const auto partsOf = [&] (const juce::String& name)
    {
        const auto half = juce::String::charToString ((juce::juce_wchar) bench::halfOf (name));
        std::vector<ChipCounts*> of { &parts[""], &parts["half_" + half + "_"] };
        if (const auto set = bench::soundSetOf (name); set.isNotEmpty())
            of.push_back (&parts["sound_set_" + bench::soundSetKeyOf (set) + "_half_" + half + "_"]);
        return of;
    };
    const juce::String only = getenv ("VN_ONLY") != nullptr ? getenv ("VN_ONLY") : "";
    const juce::String onlyHalf = getenv ("VN_HALF") != nullptr ? getenv ("VN_HALF") : "";
    for (const auto& s : songs)
    {
        if ((only.isNotEmpty() && ! s.name.contains (only)) || (onlyHalf.isNotEmpty() && onlyHalf[0] != bench::halfOf (s.name)))
            continue;
        std::shared_ptr<Song> song;
        juce::String error;
        if (s.make)
        {
            const auto wav = folder.getChildFile ("compare.wav");
            writeWav (wav, s.make().samples, s.fileRate);
            song = loadSong (wav.getFullPathName(), formats, s.deviceRate, error, nullptr, true);
        }
        else
            song = loadSong (s.file.getFullPathName(), formats, s.deviceRate, error, nullptr, true);
        if (song == nullptr || song->getLengthSeconds() < 20.0)
            continue;

        const auto grid = std::make_shared<const BeatGrid> (analyseSong (*song, formats, nullptr).grid);
        const auto counts = partsOf (s.name);
        for (auto* c : counts)
            ++c->compared;
        if (! grid->hasTempo())
        {
            for (auto* c : counts)
                ++c->noTempo;
            std::printf ("song \"%s\": no tempo (half %c)\n", s.name.toRawUTF8(), bench::halfOf (s.name));
            continue;
        }
        const double length = song->getLengthSeconds();
        const ChipTempo byBeats (grid->beats);
        const auto before = numbersWhilePlaying (*grid, &byBeats, length);
        const auto after = numbersWhilePlaying (*grid, ChipTempo::of (*grid).get(), length);
        juce::StringArray distinctBefore, distinctAfter;
        for (auto& n : before) distinctBefore.addIfNotAlreadyThere (n);
        for (auto& n : after) distinctAfter.addIfNotAlreadyThere (n);

        if (getenv ("VN_DUMP") != nullptr)
        {
            const auto& b = grid->beats;
            if (b.size() > 80)
            {
                const auto line = fitBeatLine (b, 16, 80);
                for (size_t i = 0; i < 20; ++i)
                    std::printf ("    beat %zu at %.3f s, %+.1f ms off the line of beats 16..80\n", i, b[i], 1000.0 * (b[i] - line.timeAt ((double) i)));
            }
            for (size_t i = 0; i + 8 < grid->beats.size(); i += 8)
                std::printf ("    %7.2f s  %.2f\n", grid->beats[i], grid->getTempoAt (grid->beats[i + 4]));
            for (auto& st : ChipTempo::of (*grid)->getStretches())
                std::printf ("    stretch %lld..%lld %.2f%s\n", (long long) st.first, (long long) st.last, st.bpm,
                             st.periodSlope != 0.0 ? " (moving)" : "");
        }
        const auto range = eightBeatRange (*grid);
        std::printf ("song \"%s\"%s: eight-beat tempo %.1f to %.1f; chip before %d numbers (%d changes): %s; after %d numbers"
                     " (%d changes): %s (half %c)\n", s.name.toRawUTF8(), s.steady ? " (steady)" : "", range.first, range.second,
                     distinctBefore.size(), before.size() - 1, joined (before).toRawUTF8(), distinctAfter.size(),
                     after.size() - 1, joined (after).toRawUTF8(), bench::halfOf (s.name));

        for (auto* c : counts)
        {
            c->numbersBefore += distinctBefore.size();
            c->numbersAfter += distinctAfter.size();
            c->oneBefore += distinctBefore.size() == 1 ? 1 : 0;
            c->oneAfter += distinctAfter.size() == 1 ? 1 : 0;
            c->fewer += distinctAfter.size() < distinctBefore.size() ? 1 : 0;
            c->more += distinctAfter.size() > distinctBefore.size() ? 1 : 0;
            if (s.steady)
            {
                ++c->steadySongs;
                c->steadyOneBefore += distinctBefore.size() == 1 ? 1 : 0;
                c->steadyOneAfter += distinctAfter.size() == 1 ? 1 : 0;
            }
        }
    }
    for (const auto& [part, c] : parts)
    {
        const auto p = part.toRawUTF8();
        std::printf ("%ssongs_compared: %d (%d without tempo)\n", p, c.compared, c.noTempo);
        std::printf ("%ssongs_one_number_before: %d\n", p, c.oneBefore);
        std::printf ("%ssongs_one_number_after: %d\n", p, c.oneAfter);
        std::printf ("%ssteady_songs_one_number_before: %d of %d\n", p, c.steadyOneBefore, c.steadySongs);
        std::printf ("%ssteady_songs_one_number_after: %d of %d\n", p, c.steadyOneAfter, c.steadySongs);
        std::printf ("%schip_numbers_before: %d\n", p, c.numbersBefore);
        std::printf ("%schip_numbers_after: %d\n", p, c.numbersAfter);
        std::printf ("%ssongs_fewer_numbers_after: %d\n", p, c.fewer);
        std::printf ("%ssongs_more_numbers_after: %d\n", p, c.more);
    }
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const auto folder = juce::File::createTempFile ("tempo-chip");
    folder.createDirectory();

    const auto analyse = [&] (const juce::String& name, const test::Synthesised& made)
    {
        const auto file = folder.getChildFile (name + ".wav");
        writeWav (file, made.samples, 44100.0);
        juce::String error;
        if (const auto song = loadSong (file.getFullPathName(), formats, 48000.0, error, nullptr, true))
            report (name, *song, made.beats);
    };

    // VN_ONLY=text compares only the songs whose names hold the text (all
    // when empty), before and after, and leaves out the rest.
    if (getenv ("VN_ONLY") == nullptr)
    {
        for (double bpm : { 92.5, 128.0, 160.0, 174.0, 200.0 })
            analyse ("clicks " + juce::String (bpm, 1), test::clickTrack (bpm, 60.0));
        for (double bpm : { 100.0, 160.0 })
            analyse ("drums +-3 ms " + juce::String (bpm, 1), test::looseDrums (bpm, 60.0, 3.0));
        {
            test::SynthSong s;
            s.bpm = 120.0;
            s.seconds = 60.0;
            s.jumps = { { 20.0, 124.0 }, { 36.0, 120.0 } };
            analyse ("120, 124 for 8 bars, 120", test::synthesise (s));
        }

        // The packaged music, when it is there.
        for (const auto& f : bench::packagedSongs (folder))
        {
            juce::String error;
            if (const auto song = loadSong (f.file.getFullPathName(), formats, 48000.0, error, nullptr, true))
                report (f.name, *song, {});
        }
    }

    compareEverySong (folder, formats);

    folder.deleteRecursively();
    return 0;
}
