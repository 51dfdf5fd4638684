#include "song/TempoChoice.h"
#include "song/BeatAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace vn
{
namespace
{
using C = TempoChoice;

thread_local TempoChoiceTraces* currentTraces = nullptr;

/** The linear envelope's comb at period q in [a, b), at its strongest
    half-frame phase (the first one on a tie): how much the beats carry. */
double onBeatScore (const OnsetEnvelopes& env, double q, int a, int b, double* bestPhase)
{
    double on = -1.0;
    for (double phase = 0.0; phase < q; phase += 0.5)
    {
        const double score = combScore (env.linearFlux, q, a + phase, b);
        if (score > on)
        {
            on = score;
            *bestPhase = phase;
        }
    }
    return on;
}

/** The strongest comb of period q over [a, b) among half-frame phases. */
double bestComb (const std::vector<float>& e, double q, int a, int b, double* bestPhase = nullptr)
{
    double best = 0.0;
    for (double phase = 0.0; phase < q; phase += 0.5)
        if (const double score = combScore (e, q, a + phase, b); score > best)
        {
            best = score;
            if (bestPhase != nullptr)
                *bestPhase = phase;
        }
    return best;
}

/** How much energy lies halfway between the beats of tempo T, relative to
    the beats themselves; small when nothing happens off the beat. */
double offBeatRatio (const OnsetEnvelopes& env, double tempo, int a, int b)
{
    const double q = env.framesPerSecond * 60.0 / tempo;
    if (! (q > 0.0))
        return 1.0;

    double bestPhase = 0.0;
    const double on = onBeatScore (env, q, a, b, &bestPhase);
    if (! (on > 0.0))
        return 1.0;

    return combScore (env.linearFlux, q, a + bestPhase + q / 2.0, b) / on;
}

/** True when what sounds halfway between the beats of period q (at the
    given phase) keeps to every third of those off-beats: a backbeat every
    two beats of the tempo 2/3 of q's, under a riff whose notes come every
    2/3 of that tempo's beat. Off-beats of the faster tempo that all sound
    alike (a hat on each) spread evenly over the three. */
bool offBeatsKeepTheSlowerTempo (const OnsetEnvelopes& env, double q, double phase, int a, int b)
{
    std::array<double, 3> sums {};
    std::array<int, 3> counts {};
    int k = 0;
    for (double pos = a + phase + q / 2.0; pos < b - 1.0; pos += q, ++k)
    {
        sums[(size_t) (k % 3)] += sampleEnvelope (env.linearFlux, pos);
        ++counts[(size_t) (k % 3)];
    }
    if (counts[2] == 0)
        return false;
    std::array<double, 3> means {};
    for (size_t r = 0; r < 3; ++r)
        means[r] = sums[r] / counts[r];
    std::sort (means.begin(), means.end());
    return means[2] > C::thirdsAccent * means[1] && means[2] > C::thirdsFloor * combScore (env.linearFlux, q, a + phase, b);
}

/** True when the low band (kick and bass) falls on the beats of 3/2 of
    `tempo` clearly more than on its own, and the linear envelope's comb
    on them (fasterOn) carries at least as much as on its own (on): every
    other beat of a reading at 2/3 of the tempo falls on an off-beat,
    where a walking bass does not play (ska with eighth hats and the skank
    on the off-beats, read at 2/3 of 150 to 180). */
bool lowBandKeepsToThreeHalves (const OnsetEnvelopes& env, double tempo, double on, double fasterOn, int a, int b)
{
    const double q = env.framesPerSecond * 60.0 / tempo;
    if (! (fasterOn >= on))
        return false;
    const double low = bestComb (env.lowFlux, q, a, b);
    return low > 0.0 && bestComb (env.lowFlux, q / 1.5, a, b) >= C::threeHalvesLowShare * low;
}

/** True when the tempo 3/2 of T is the pulse, not T. A pattern with an
    onset on every beat and a loud one on every off-beat (a hi-hat, or the
    click of a kick cut short) repeats every half beat in the log envelope,
    where the hat weighs as much as the kick: the autocorrelation is then as
    high at one and a half beats as at one, and the lean towards 120 BPM
    picks two thirds of a fast tempo. In the linear envelope the kick
    outweighs the hat: there the comb of the true tempo sits on every kick
    while the comb of two thirds of it alternates between kicks and hats.
    So 3T/2 is taken when its comb carries clearly more than the combs of T
    and of 2T (which the octave steps may still choose), and when something
    sounds halfway between its beats, so that the halving step keeps it:
    otherwise its strength would come from the tempo 3T/4 alone. On a song
    truly at T the teeth of 3T/2 between its beats fall a third of a beat
    off the beats, where what sounds is seldom stronger than the beats
    themselves. And T stays when what sounds between the beats of 3T/2
    keeps to every third of them, on T's own beats: a backbeat of T under a
    riff in T's quarter-note triplets, whose notes are the beats of 3T/2. */
bool threeHalvesIsStronger (const OnsetEnvelopes& env, double tempo, int a, int b)
{
    const double faster = 1.5 * tempo;
    if (faster > C::highestBpm)
        return false;
    const double fps = env.framesPerSecond;
    double phase = 0.0;
    const double on = onBeatScore (env, fps * 60.0 / tempo, a, b, &phase);
    double here = on;
    if (2.0 * tempo <= C::highestBpm)
        here = std::max (here, onBeatScore (env, fps * 60.0 / (2.0 * tempo), a, b, &phase));
    if (! (here > 0.0))
        return false;
    const double fasterOn = onBeatScore (env, fps * 60.0 / faster, a, b, &phase);
    if (! (fasterOn > C::threeHalvesMargin * here) && ! lowBandKeepsToThreeHalves (env, tempo, on, fasterOn, a, b))
        return false;
    if (offBeatsKeepTheSlowerTempo (env, fps * 60.0 / faster, phase, a, b))
        return false;
    return faster / 2.0 < C::lowestBpm || offBeatRatio (env, faster / 2.0, a, b) >= C::emptyOffBeats;
}

/** Where the beats of period q alternate between a kick and a backbeat:
    the beats where the linear envelope is strongest; of every two, the one
    with more in the low band holds the kick, the other the backbeat. Each
    comb takes its best phase near its place: the low band's onset comes
    later than the click of the kick, and a played groove is loose. */
struct Backbeat
{
    double overOffBeats = 0.0; ///< the backbeat's comb against what sounds off the beats (linear envelope)
    double kickOverIt = 0.0;   ///< the low band on the kick's beats against on the backbeat's
};

Backbeat backbeatOf (const OnsetEnvelopes& env, double q, int a, int b)
{
    const auto near = [&] (const std::vector<float>& e, double period, double at, double reach)
    {
        double most = 0.0;
        for (double d = -reach; d <= reach; d += 0.5)
            most = std::max (most, combScore (e, period, a + at + d, b));
        return most;
    };
    double phase = 0.0;
    onBeatScore (env, q, a, b, &phase);
    const double lowHere = near (env.lowFlux, 2.0 * q, phase, q / 4.0), lowNext = near (env.lowFlux, 2.0 * q, phase + q, q / 4.0);
    const bool kickFirst = lowHere >= lowNext;
    const double backbeat = near (env.linearFlux, 2.0 * q, kickFirst ? phase + q : phase, q / 8.0);
    const double offBeats = near (env.linearFlux, q, phase + q / 2.0, q / 8.0);
    const auto ratio = [] (double x, double y) { return y > 0.0 ? x / y : (x > 0.0 ? 1.0e9 : 0.0); };
    return { ratio (backbeat, offBeats), ratio (std::max (lowHere, lowNext), std::min (lowHere, lowNext)) };
}

/** True when a window's accents keep to the beats of `tempo` though its
    off-beats are filled, so that a player taps them and not their double:
    - the low band (kick and bass) repeats more closely at four beats than
      at one and at two (a bass line or kick pattern that spans the bar;
      a 5/4 song at 160 read at half repeats at one of those beats about
      as closely as at four, two and a half making its bar), where the
      bar is four of these beats (it repeats little at two) or the double
      would count the eighths (little sounds between its beats). A song at
      160 to 210 whose pattern spans two bars, read at half, repeats at two
      of those beats and has its eighths between the beats of the double.
    - or it repeats more closely at two beats than at one while the beats
      alternate between a kick and a backbeat clearly louder than what
      sounds off the beats (the kick on 1 and 3, the snare on 2 and 4,
      eighths between). A fast song read at half on its snares has a
      backbeat on every one of those beats and no kick between; one read
      at half on its kicks (its 1 and 3, the snare on the off-beats)
      repeats as closely at one beat as at two; a click track with a kick
      on each bar has the same click on and off those beats: all are still
      doubled.
    Steady eighths or sixteenths over such a groove pass the off-beat test
    of the doubling step, yet a player taps the slower beat. Where the
    coarse tempo read twice this one already, the repeats must differ by
    clearlyFactor as much (`clearly`) to overturn it. */
bool accentsKeepTheSlowerTempo (const OnsetEnvelopes& env, double tempo, int a, int b, bool clearly = false)
{
    if (tempo < C::accentsFromBpm)
        return false;
    const double q = env.framesPerSecond * 60.0 / tempo;
    const double beat = selfSimilarity (env.lowFlux, a, b, q);
    const double twoBeats = selfSimilarity (env.lowFlux, a, b, 2.0 * q);
    const double fourBeats = selfSimilarity (env.lowFlux, a, b, 4.0 * q);
    const double margin = clearly ? C::clearlyFactor : 1.0;
    if (fourBeats - std::max (beat, twoBeats) >= C::barRepeatMargin * margin)
        return twoBeats < C::halfBarRepeat || offBeatRatio (env, 2.0 * tempo, a, b) < C::softSixteenths;
    if (twoBeats - beat < C::twoBeatRepeatMargin * margin)
        return false;
    const auto backbeat = backbeatOf (env, q, a, b);
    return backbeat.overOffBeats > C::backbeatOverOffBeats && backbeat.kickOverIt >= C::kickOverBackbeat;
}

/** Every feature of one candidate, for the trace. */
C::Candidate measured (const OnsetEnvelopes& env, double bpm, std::string relation, int a, int b)
{
    C::Candidate c;
    c.bpm = bpm;
    c.relation = std::move (relation);
    c.preference = tempoPreference (bpm);
    const double q = env.framesPerSecond * 60.0 / bpm;
    double phase = 0.0;
    c.onBeats = onBeatScore (env, q, a, b, &phase);
    c.offBeats = offBeatRatio (env, bpm, a, b);
    c.lowOnBeats = 0.0;
    for (double p = 0.0; p < q; p += 0.5)
        c.lowOnBeats = std::max (c.lowOnBeats, combScore (env.lowFlux, q, a + p, b));
    for (int k = 0; k < 4; ++k)
        c.repeats[k] = selfSimilarity (env.lowFlux, a, b, (double) (1 << k) * q);
    const auto backbeat = backbeatOf (env, q, a, b);
    c.backbeat = backbeat.overOffBeats;
    c.kickOverBackbeat = backbeat.kickOverIt;
    return c;
}

/** How evenly a tempo's beats carry hits in the linear envelope: per
    window, the weaker of the combs on the even and on the odd beats (at
    the phase where the beats are strongest) as a share of the stronger;
    the median over the windows. Near 0 when every other beat falls where
    only a soft hat or nothing sounds. */
double evenness (const OnsetEnvelopes& env, const std::vector<TempoWindow>& windows, double bpm)
{
    const double q = env.framesPerSecond * 60.0 / bpm;
    std::vector<double> shares;
    for (const auto& w : windows)
    {
        double phase = 0.0;
        if (! (bestComb (env.linearFlux, q, w.first, w.end, &phase) > 0.0))
            continue;
        const double even = combScore (env.linearFlux, 2.0 * q, w.first + phase, w.end);
        const double odd = combScore (env.linearFlux, 2.0 * q, w.first + phase + q, w.end);
        shares.push_back (std::max (even, odd) > 0.0 ? std::min (even, odd) / std::max (even, odd) : 0.0);
    }
    return median (std::move (shares));
}

void note (C::Trace* trace, const char* step, double from, double to)
{
    if (trace == nullptr)
        return;
    char text[160];
    std::snprintf (text, sizeof (text), "%s: %.2f -> %.2f", step, from, to);
    trace->steps.emplace_back (text);
}
}

double tempoPreference (double bpm)
{
    const double octaves = std::log2 (bpm / C::preferredBpm) / C::preferenceOctaves;
    return std::exp (-0.5 * octaves * octaves);
}

double chooseTempo (const OnsetEnvelopes& env, int a, int b, double coarse, bool related, TempoChoice::Trace* trace)
{
    TempoChoice::Trace local;
    auto* traces = TempoChoiceTraces::current();
    if (trace == nullptr && traces != nullptr)
        trace = &local;
    if (trace != nullptr)
    {
        trace->first = a;
        trace->end = b;
        trace->coarse = coarse;
    }

    double best = coarse;
    if (related && threeHalvesIsStronger (env, best, a, b))
    {
        note (trace, "3:2 carries more on its beats", best, 1.5 * best);
        best *= 1.5;
    }

    // Halving where nothing sounds between the slower beats, or where the
    // accents keep to them (a coarse reading of 152 to 220 whose kick, bass
    // and backbeat repeat at half of it; the reading is at most highestBpm,
    // so the half at most 110); doubling where the off-beats carry
    // something, unless the accents keep to the beats as they are, or the
    // off-beats are soft, the double would count the finest notes and the
    // preference is for the tempo as it is.
    for (;;)
    {
        const double half = best / 2.0;
        if (half < C::lowestBpm)
            break;
        if (offBeatRatio (env, half, a, b) < C::emptyOffBeats)
            note (trace, "halved: nothing between the slower beats", best, half);
        else if (accentsKeepTheSlowerTempo (env, half, a, b, true))
            note (trace, "halved: the accents keep to the slower beats", best, half);
        else
            break;
        best = half;
    }

    for (;;)
    {
        if (best * 2.0 > C::highestBpm)
            break;
        const double offBeats = offBeatRatio (env, best, a, b);
        if (offBeats < C::emptyOffBeats || accentsKeepTheSlowerTempo (env, best, a, b))
            break;
        if (offBeats < C::softOffBeats && tempoPreference (best) > tempoPreference (2.0 * best)
            && offBeatRatio (env, 2.0 * best, a, b) < C::nothingFiner)
        {
            note (trace, "kept: soft off-beats and nothing finer", best, best);
            break;
        }
        note (trace, "doubled: the off-beats carry", best, 2.0 * best);
        best *= 2.0;
    }

    if (trace != nullptr)
    {
        trace->chosen = best;
        trace->candidates.clear();
        for (const auto& [r, name, kind] : C::relations)
            if (coarse * r >= C::lowestBpm - 1.0e-9 && coarse * r <= C::highestBpm + 1.0e-9)
                trace->candidates.push_back (measured (env, coarse * r, name, a, b));
        if (std::none_of (trace->candidates.begin(), trace->candidates.end(),
                          [&] (const auto& c) { return std::abs (c.bpm - best) < 1.0e-6; }))
            trace->candidates.push_back (measured (env, best, "chosen", a, b));
        if (traces != nullptr)
            traces->traces.push_back (*trace);
    }
    return best;
}

double nearestRelation (double tempo, double to, std::initializer_list<TempoChoice::Kind> kinds, double tolerance)
{
    double nearest = 0.0, distance = std::log (tolerance);
    for (const auto& [r, name, kind] : C::relations)
        if (std::find (kinds.begin(), kinds.end(), kind) != kinds.end())
            if (const double d = std::abs (std::log (tempo * r / to)); d < distance)
            {
                nearest = tempo * r;
                distance = d;
            }
    return nearest;
}

/** How far a tempo is from the octaves of another, in octaves (0 to 0.5). */
double octavesOff (double tempo, double of)
{
    const double octaves = std::log2 (tempo / of);
    return std::abs (octaves - std::round (octaves));
}

/** Chooses between the song's tempo and a related one (2/3, 3/2, 3/4,
    4/3), whose beats it shares in part: a window may settle on the wrong
    one (a bossa nova at 2/3, a 6/8 groove at 3/2 of its dotted quarter, a
    riff in quarter-note triplets at the triplets' pulse).
    - The beat a player taps is one whose four and eight beats the envelope
      repeats at, as the music repeats every bar or two; a related tempo
      that gains clearly there over the song's windows, and has a hit on
      every beat, takes the song's place. It is judged at the tempo the
      windows that read it found (their median, up to octaves): a tenth of
      a percent off is most of a frame at eight beats.
    - A related tempo whose beats the low band falls on clearly less than
      on the song's must gain at the bars clearly more and have beats that
      alternate, a backbeat on every other one: a triplet riff's kick
      follows the triplets under a backbeat; a figure over 4/4 that spans
      three beats repeats at 2/3 of its tempo as closely, but keeps its
      beat and bass, and 2/3's beats are alike.
    - Where the song's tempo gave way, or the windows disagree too often
      for a grid, each window at 3:2 or 4:3 of the chosen tempo is estimated
      again from that coarse tempo and takes the result where it lands
      on the chosen tempo.
    Returns the chosen tempo when a window changed, else 0. */
double chooseRelatedTempo (const OnsetEnvelopes& env, std::vector<TempoWindow>& windows, bool unsteady, double* judgedAgainst)
{
    std::vector<double> folded;
    for (const auto& w : windows)
        if (w.tempo > 0.0)
            folded.push_back (w.tempo);
    const double songTempo = median (folded);
    const double fps = env.framesPerSecond;
    const auto repeatsIn = [&] (const TempoWindow& w, double bpm)
    {
        const double q = fps * 60.0 / bpm;
        return selfSimilarity (env.logFlux, w.first, w.end, 4.0 * q) + selfSimilarity (env.logFlux, w.first, w.end, 8.0 * q);
    };

    // How much more closely the windows repeat at a tempo's four and eight
    // beats than at their own tempo's, on average.
    std::vector<double> own;
    for (const auto& w : windows)
        own.push_back (w.tempo > 0.0 ? repeatsIn (w, w.tempo) : 0.0);
    const auto repeats = [&] (double bpm)
    {
        double sum = 0.0;
        int counted = 0;
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].tempo > 0.0)
            {
                sum += repeatsIn (windows[i], bpm) - own[i];
                ++counted;
            }
        return counted > 0 ? sum / counted : 0.0;
    };

    if (judgedAgainst != nullptr)
        *judgedAgainst = songTempo;

    double best = songTempo, bestRepeats = std::max (0.0, repeats (songTempo));
    // The beat level over the song's windows: how strongly the low band
    // (kick and bass) falls on the beats, and, for the trace, how closely
    // the log envelope repeats at one beat.
    const bool tracing = TempoChoiceTraces::current() != nullptr;
    struct BeatLevel
    {
        double repeat = 0.0, low = 0.0;
    };
    const auto beatLevel = [&] (double bpm)
    {
        const double q = fps * 60.0 / bpm;
        BeatLevel level;
        int counted = 0;
        for (const auto& w : windows)
            if (w.tempo > 0.0)
            {
                if (tracing)
                    level.repeat += selfSimilarity (env.logFlux, w.first, w.end, q);
                level.low += bestComb (env.lowFlux, q, w.first, w.end);
                ++counted;
            }
        if (counted > 0)
        {
            level.repeat /= counted;
            level.low /= counted;
        }
        return level;
    };
    std::optional<BeatLevel> songLevel; // measured only once a candidate gets that far
    const auto beatAgrees = [&] (double candidate)
    {
        if (! songLevel)
            songLevel = beatLevel (songTempo);
        return beatLevel (candidate).low >= C::relatedLowShare * songLevel->low;
    };
    const auto asRead = [&] (double bpm)
    {
        std::vector<double> reading;
        for (const auto& w : windows)
            for (const auto& [octave, name, kind] : C::relations)
                if (kind != C::Kind::related && w.tempo > 0.0
                    && std::abs (std::log (w.tempo * octave / bpm)) < std::log (C::relatedReadingTolerance))
                    reading.push_back (w.tempo * octave);
        return reading.empty() ? bpm : median (std::move (reading));
    };
    C::RelatedTrace* trace = nullptr;
    if (auto* traces = TempoChoiceTraces::current())
    {
        traces->related.emplace_back();
        trace = &traces->related.back();
        trace->songTempo = songTempo;
        trace->songRepeats = bestRepeats;
    }
    for (const auto& [r, name, kind] : C::relations)
    {
        if (kind != C::Kind::related)
            continue;
        const double candidate = asRead (songTempo * r);
        const double score = repeats (candidate);
        const bool taken = score > bestRepeats + C::relatedRepeatGain && evenness (env, windows, candidate) >= C::relatedEvenness
                           && ((score >= bestRepeats + C::relatedClearGain && evenness (env, windows, candidate) < C::relatedAlternation)
                               || beatAgrees (candidate));
        if (trace != nullptr)
        {
            C::RelatedTrace::Row row;
            row.bpm = candidate;
            row.repeats = score;
            row.evenness = evenness (env, windows, candidate);
            const auto level = beatLevel (candidate);
            row.beatRepeat = level.repeat;
            row.lowOnBeats = level.low;
            row.taken = taken;
            trace->rows.push_back (row);
        }
        if (taken)
        {
            best = candidate;
            bestRepeats = score;
        }
    }
    if (trace != nullptr)
    {
        const auto level = beatLevel (songTempo);
        trace->songBeatRepeat = level.repeat;
        trace->songLowOnBeats = level.low;
        trace->chosen = best;
    }

    if (best == songTempo && ! unsteady)
        return 0.0;

    bool changed = false;
    for (auto& w : windows)
    {
        if (w.estimate <= 0.0 || octavesOff (w.estimate, best) < std::log2 (C::relatedWindowTolerance))
            continue;
        for (const auto& [r, name, kind] : C::relations)
        {
            if (kind != C::Kind::related || octavesOff (w.estimate * r, best) >= std::log2 (C::relatedWindowTolerance))
                continue;
            double coarse = w.estimate * r;
            while (coarse > C::highestBpm)
                coarse /= 2.0;
            while (coarse < C::lowestBpm)
                coarse *= 2.0;
            double strength = 0.0;
            const double again = estimateTempoFrom (env, w.first, w.end, coarse, &strength);
            if (again > 0.0 && octavesOff (again, best) < std::log2 (C::relatedWindowTolerance))
            {
                w.estimate = again;
                w.strength = strength;
                changed = true;
                if (trace != nullptr)
                    ++trace->windowsChanged;
            }
            break;
        }
    }
    return changed ? best : 0.0;
}

namespace
{
/** What says whether a pulse is the eighth notes of a compound metre, in
    one window: see chooseCompoundBeat. */
C::CompoundTrace compoundFeatures (const OnsetEnvelopes& env, double pulse, int a, int b)
{
    C::CompoundTrace f;
    f.pulse = pulse;
    f.offBeats = offBeatRatio (env, pulse, a, b);
    const double q = env.framesPerSecond * 60.0 / pulse;
    double phase = 0.0;
    onBeatScore (env, q, a, b, &phase);
    // The pulses in their three places of every third one: the beat falls
    // on the loudest, the other two are the eighths between the beats.
    std::array<double, 3> places {};
    for (size_t r = 0; r < 3; ++r)
        places[r] = combScore (env.linearFlux, 3.0 * q, a + phase + (double) r * q, b);
    const auto beat = (size_t) (std::max_element (places.begin(), places.end()) - places.begin());
    const double between = 0.5 * (places[(beat + 1) % 3] + places[(beat + 2) % 3]);
    const double first = a + phase + (double) beat * q;

    // Every other beat, and the beats between them: of the two, the one
    // with more in the low band holds the kick. Each comb takes its best
    // phase near its place: the low band's onset comes later than the
    // click of the kick, and a played groove is loose.
    const auto near = [&] (const std::vector<float>& e, double at, double reach)
    {
        double most = 0.0;
        for (double d = -reach; d <= reach; d += 0.5)
            most = std::max (most, combScore (e, 6.0 * q, at + d, b));
        return most;
    };
    const double lowHere = near (env.lowFlux, first, q / 2.0), lowNext = near (env.lowFlux, first + 3.0 * q, q / 2.0);
    const double hitsHere = near (env.linearFlux, first, q / 8.0), hitsNext = near (env.linearFlux, first + 3.0 * q, q / 8.0);
    const bool kickFirst = lowHere >= lowNext;
    const auto ratio = [] (double x, double y) { return y > 0.0 ? x / y : (x > 0.0 ? 1.0e9 : 0.0); };
    f.kickAccent = ratio (kickFirst ? hitsHere : hitsNext, between);
    f.backbeatAccent = ratio (kickFirst ? hitsNext : hitsHere, between);
    f.kickOverBackbeat = ratio (std::max (lowHere, lowNext), std::min (lowHere, lowNext));
    f.beatRepeat = selfSimilarity (env.lowFlux, a, b, 3.0 * q);
    f.twoBeatRepeat = selfSimilarity (env.lowFlux, a, b, 6.0 * q);
    return f;
}
}

/** A song in 12/8 or 6/8 whose windows read its eighth notes: the pulse
    with nothing between its notes, whose every third note carries an
    accent (the beat a player taps, the dotted quarter), on the kick's
    beats and on the backbeat's alike, and whose low band repeats little
    at one of those beats and more at two (the kick on 1 and 3, the snare
    on 2 and 4 of a 12/8 bar, a bass under every beat). The windows that
    read the song's tempo (within relatedReadingTolerance) are weighed
    together, by the median of each feature: one window alone may hear
    its kick little under the bass. The accents and the repeats are
    weighed over those of the windows with nothing between the pulses: a
    window with something there (a fill, a busier section) is not the
    finest notes and has no accent on every third of them to show, and
    its features are not measured. What each clause keeps out:
    - something between the pulses: they are not the finest notes, as in
      a shuffle at 90 to 120 read at its beat with triplets between;
    - no accent on every third pulse, or on one of the two beats only:
      eighth notes in 4/4 (their accents come every second or fourth), a
      waltz read at its eighths (its quarters fall every second);
    - the low band repeating at every group of three: a waltz or a 3/4
      band read at its quarter notes, its kick on every bar. */
double chooseCompoundBeat (const OnsetEnvelopes& env, std::vector<TempoWindow>& windows)
{
    std::vector<double> tempos;
    for (const auto& w : windows)
        if (w.tempo > 0.0)
            tempos.push_back (w.tempo);
    if (tempos.empty())
        return 0.0;
    const double pulse = median (tempos);
    if (pulse / 3.0 < C::lowestCompoundBpm)
        return 0.0;

    auto* traces = TempoChoiceTraces::current();
    std::vector<C::CompoundTrace> measured;
    std::vector<double> offBeats;
    for (const auto& w : windows)
    {
        if (w.tempo <= 0.0 || std::abs (std::log (w.tempo / pulse)) >= std::log (C::relatedReadingTolerance))
            continue;
        // Nothing between the pulses first: most songs stop there.
        const double off = offBeatRatio (env, w.tempo, w.first, w.end);
        offBeats.push_back (off);
        if (off < C::emptyOffBeats)
            measured.push_back (compoundFeatures (env, w.tempo, w.first, w.end));
    }
    C::CompoundTrace f;
    f.pulse = pulse;
    f.windows = (int) offBeats.size();
    f.emptyWindows = (int) measured.size();
    f.offBeats = offBeats.empty() ? 1.0 : median (offBeats);
    const auto medianOf = [&] (double C::CompoundTrace::*feature)
    {
        std::vector<double> values;
        for (const auto& m : measured)
            values.push_back (m.*feature);
        return values.empty() ? 0.0 : median (std::move (values));
    };
    f.kickAccent = medianOf (&C::CompoundTrace::kickAccent);
    f.backbeatAccent = medianOf (&C::CompoundTrace::backbeatAccent);
    f.kickOverBackbeat = medianOf (&C::CompoundTrace::kickOverBackbeat);
    f.beatRepeat = medianOf (&C::CompoundTrace::beatRepeat);
    f.twoBeatRepeat = medianOf (&C::CompoundTrace::twoBeatRepeat);
    f.taken = 2 * (int) offBeats.size() >= (int) tempos.size() && f.offBeats < C::emptyOffBeats
              && f.kickAccent >= C::compoundAccent && f.backbeatAccent >= C::compoundAccent
              && f.beatRepeat < C::compoundBeatRepeat && f.twoBeatRepeat - f.beatRepeat >= C::compoundKickRepeat;
    if (traces != nullptr)
        traces->compound.push_back (f);
    if (! f.taken)
        return 0.0;
    for (auto& w : windows)
    {
        w.estimate /= 3.0;
        w.tempo /= 3.0;
    }
    return pulse / 3.0;
}

std::string describe (const TempoChoice::CompoundTrace& t)
{
    char line[400];
    std::snprintf (line, sizeof (line),
                   "compound: pulse %.2f over %d windows: off-beats %.2f; over the %d with none: accents on the kick %.2f "
                   "and the backbeat %.2f, kick/backbeat low %.2f, low repeats at 1/2 beats %.2f %.2f: %s\n",
                   t.pulse, t.windows, t.offBeats, t.emptyWindows, t.kickAccent, t.backbeatAccent, t.kickOverBackbeat, t.beatRepeat,
                   t.twoBeatRepeat, t.taken ? "taken, a third of it" : "kept");
    return line;
}

std::string describe (const TempoChoice::RelatedTrace& t)
{
    std::string out;
    char line[300];
    std::snprintf (line, sizeof (line),
                   "song: tempo %.2f (repeats at 4+8 beats %+.3f, beat repeat %.2f, low on beats %.3f), chosen %.2f, "
                   "%d windows estimated again\n",
                   t.songTempo, t.songRepeats, t.songBeatRepeat, t.songLowOnBeats, t.chosen, t.windowsChanged);
    out += line;
    for (const auto& r : t.rows)
    {
        std::snprintf (line, sizeof (line), "  related %7.2f%s repeats gain %+.3f  evenness %.2f  beat repeat %.2f  low on beats %.3f\n",
                       r.bpm, r.taken ? "*" : " ", r.repeats - t.songRepeats, r.evenness, r.beatRepeat, r.lowOnBeats);
        out += line;
    }
    return out;
}

std::string describe (const TempoChoice::FoldTrace& t)
{
    char line[300];
    std::snprintf (line, sizeof (line), "folds: song tempo %.2f, %s\n", t.songTempo,
                   t.gridGate ? "through the grid's gate" : "no grid");
    std::string out = line;
    for (size_t i = 0; i < t.windows.size(); ++i)
    {
        const auto& w = t.windows[i];
        std::snprintf (line, sizeof (line),
                       "  window %2zu: estimate %7.2f  folded %7.2f  counted %7.2f  corrected %7.2f%s  snapped %7.2f  curve %7.2f\n",
                       i, w.estimate, w.folded, w.counted, w.corrected, w.valid ? " (valid)" : "        ", w.snapped, w.curve);
        out += line;
    }
    return out;
}

TempoChoiceTraces::TempoChoiceTraces() : outer (currentTraces) { currentTraces = this; }

TempoChoiceTraces::~TempoChoiceTraces() { currentTraces = outer; }

TempoChoiceTraces* TempoChoiceTraces::current() { return currentTraces; }

std::string describe (const TempoChoice::Trace& t, double fps)
{
    std::string out;
    char line[400];
    std::snprintf (line, sizeof (line), "window %.1f-%.1f s: coarse %.2f, chosen %.2f\n", t.first / fps, t.end / fps,
                   t.coarse, t.chosen);
    out += line;
    for (const auto& c : t.candidates)
    {
        std::snprintf (line, sizeof (line),
                       "  %-8s %7.2f%s pref %.2f  off-beats %.2f  on %.3f  low on %.3f  repeats 1/2/4/8 %.2f %.2f %.2f %.2f"
                       "  backbeat %.2f  kick/backbeat low %.2f\n",
                       c.relation.c_str(), c.bpm, std::abs (c.bpm - t.chosen) < 1.0e-6 ? "*" : " ", c.preference,
                       c.offBeats, c.onBeats, c.lowOnBeats, c.repeats[0], c.repeats[1], c.repeats[2], c.repeats[3],
                       c.backbeat, c.kickOverBackbeat);
        out += line;
    }
    for (const auto& s : t.steps)
        out += "  step " + s + "\n";
    return out;
}
}
