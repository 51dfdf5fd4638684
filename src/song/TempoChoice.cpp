#include "song/TempoChoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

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
    double here = onBeatScore (env, fps * 60.0 / tempo, a, b, &phase);
    if (2.0 * tempo <= C::highestBpm)
        here = std::max (here, onBeatScore (env, fps * 60.0 / (2.0 * tempo), a, b, &phase));
    if (! (here > 0.0) || ! (onBeatScore (env, fps * 60.0 / faster, a, b, &phase) > C::threeHalvesMargin * here))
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
      at two (a bass line or kick pattern that spans the bar), where the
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
    // and backbeat repeat at half of it); doubling where the off-beats carry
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
        else if (half <= C::halvingByAccentsUpToBpm && accentsKeepTheSlowerTempo (env, half, a, b, true))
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
        static const std::pair<double, const char*> relations[] = {
            { 1.0, "as read" }, { 0.5, "half" }, { 2.0, "double" }, { 1.5, "3:2" },
            { 2.0 / 3.0, "2:3" }, { 0.75, "3:4" }, { 4.0 / 3.0, "4:3" },
        };
        for (const auto& [r, name] : relations)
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
