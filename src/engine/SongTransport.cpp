/*
 * Plays a loaded song and its click on the audio thread, steered by commands the message thread
 * posts through a lock-free FIFO. The message thread records what was asked (playRequested) and
 * queues a command; renderSong applies the commands one by one, holding back any but play behind a
 * short fade-out while the song sounds. For each sample it then runs the count-in click, a beat
 * click kept in step with the grid, the faded song samples, the loop wrap and the end of the song.
 * The song and grid pointers are swapped under a lock the audio thread only tries, and the atomics
 * published after each block are what the message thread and the play heads read.
 */
#include "engine/SongTransport.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace vn
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// A remainder that is never negative for positive b: floorMod (-5, 4) is 3 where % gives -1.
juce::int64 floorMod (juce::int64 a, juce::int64 b) noexcept
{
    const auto r = a % b;
    return r < 0 ? r + b : r;
}
}

SongTransport::SongTransport() = default;
SongTransport::~SongTransport() = default;

//==============================================================================
int SongTransport::postCommand (int command, double value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        commands[scope.startIndex1] = { (juce::int32) command, value };
    else if (scope.blockSize2 > 0)
        commands[scope.startIndex2] = { (juce::int32) command, value };
    return scope.blockSize1 + scope.blockSize2;
}

void SongTransport::play()
{
    // The requested state changes at once, before the audio thread has applied the command.
    playRequested = true;
    postCommand (TransportCommand::play, 0.0);
}

void SongTransport::pause()
{
    playRequested = false;
    postCommand (TransportCommand::pause, 0.0);
}

void SongTransport::stop()
{
    playRequested = false;
    postCommand (TransportCommand::stop, 0.0);
}

void SongTransport::togglePlay()
{
    // Decided on the requested state rather than isPlaying, so two quick toggles alternate even
    // before the audio thread has applied the first.
    const bool was = playRequested.load();
    playRequested = ! was;
    postCommand (was ? TransportCommand::pause : TransportCommand::play, 0.0);
}

void SongTransport::returnToStart()        { postCommand (TransportCommand::returnToStart, 0.0); }
void SongTransport::seekBy (double seconds) { postCommand (TransportCommand::seekBy, seconds); }
void SongTransport::seekTo (double seconds) { postCommand (TransportCommand::seekTo, seconds); }

void SongTransport::setSong (std::shared_ptr<Song> newSong)
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        const juce::ScopedLock sl (lock);
        songAudio = newSong.get();
        playing = false;
        nextCountInSample = none;
        position = audibleStart = returnPosition = clickStart = 0;
        fadeGain = 0.0f;
        fadeDirection = 0;
        commandPending = false;
        clickSamplesLeft = 0;
        countInDisplay = 0;
        fifo.reset();
    }

    // The values the message thread reads go back to a stopped transport at zero.
    playRequested = false;
    isPlaying = false;
    inLeadIn = false;
    songDuringLeadIn = false;
    displayPosition = 0;
    countInBeatShown = 0;

    std::swap (song, newSong);   // the old song goes with newSong, outside the lock
}

void SongTransport::waitAt (double seconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! std::isfinite (seconds))
        return;
    const juce::ScopedLock sl (lock);
    // Ignored while playing or while a command waits for its fade-out, where renderSong owns the
    // position.
    if (playing || commandPending)
        return;
    // Seconds become samples and are held inside the song: 2.5 s at 48 kHz gives 120000, or the
    // last sample of a shorter song.
    const auto p = clampToSong (seconds * sampleRate);
    position = audibleStart = clickStart = returnPosition = p;
    clearCountIn();
    displayPosition = p;
}

void SongTransport::setBeatGrid (std::shared_ptr<BeatGrid> newGrid)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newGrid != nullptr && newGrid->beats.size() < 2)
        newGrid.reset();

    {
        const juce::ScopedLock sl (lock);
        gridAudio = newGrid.get();
        nextCountInSample = none;
        // The click restarts from the audible start and any count-in is dropped, since its beat
        // indices belonged to the old grid.
        clickStart = audibleStart;
        clickSamplesLeft = 0;
    }

    std::swap (grid, newGrid);
}

PlayStart SongTransport::getPlayPlan (double time) const
{
    // The same plan the audio thread makes at a start, without the forced bar start of a loop
    // restart.
    return planPlayStart (grid.get(), time, songStart.load(), false, countInOn.load(),
                          countInBars.load(), midSong.load(), preRoll.load());
}

double SongTransport::getPositionSeconds() const noexcept
{
    return (double) displayPosition.load() / publishedSampleRate.load();
}

double SongTransport::getChunkStartSeconds() const noexcept
{
    return (double) chunkStartPosition.load() / publishedSampleRate.load();
}

void SongTransport::setSampleRate (double rate)
{
    sampleRate = rate;
    publishedSampleRate = rate;
}

SongTransport::BeatQuery SongTransport::getBeatInfo (double t, BeatInfo& info) const
{
    // busy tells the caller that the lock is held right now; noGrid means there is no grid to
    // read.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return BeatQuery::busy;
    if (gridAudio == nullptr)
        return BeatQuery::noGrid;

    info.tempo = gridAudio->getTempoAt (t);
    info.beatsPerBar = gridAudio->beatsPerBar;
    info.ppq = gridAudio->getBeatPosition (t) - (double) gridAudio->barOffset;
    return BeatQuery::ok;
}

//==============================================================================
juce::int64 SongTransport::getLength() const noexcept
{
    // A transport without a song has length 0.
    return songAudio != nullptr ? (juce::int64) songAudio->samples.getNumSamples() : 0;
}

juce::int64 SongTransport::toSample (double seconds) const noexcept
{
    const double s = seconds * sampleRate;
    // Keep nonsense (a NaN or a huge time from a damaged grid) out of llrint.
    if (! (std::abs (s) < 9.0e18))
        return s > 0 ? none : -none;
    return (juce::int64) std::llrint (s);
}

juce::int64 SongTransport::beatSample (juce::int64 beatIndex) const noexcept
{
    // Needs a grid: callers reach it only with gridAudio set.
    return toSample (gridAudio->getBeatTime (beatIndex));
}

juce::int64 SongTransport::clampToSong (double samplePosition) const noexcept
{
    // The last valid sample index; an empty song gives 0, so every position clamps to 0.
    const double last = (double) juce::jmax ((juce::int64) 0, getLength() - 1);
    const double clamped = juce::jlimit (0.0, last, samplePosition);
    // 1234.9 becomes 1234.
    return (juce::int64) clamped;   // truncated toward zero
}

juce::int64 SongTransport::getStartPosition() const noexcept
{
    const double ls = loopStart.load(), le = loopEnd.load();
    // The loop start is used only when looping is on and the loop end lies after it; otherwise the
    // song start.
    const double t = loop.load() && le > ls ? ls : songStart.load();
    const auto s = toSample (t);
    return juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, getLength() - 1), s);
}

void SongTransport::clearCountIn() noexcept
{
    nextCountInSample = none;
    // Setting the beat to the end leaves no count-in beats to play.
    countInBeat = countInEnd;
    countInDisplay = 0;
}

//==============================================================================
void SongTransport::applyCommand (const TransportCommand& c)
{
    switch (c.command)
    {
        case TransportCommand::play:
            // Play resumes from the current position, clamped into the song; a second play while
            // playing does nothing.
            if (! playing)
                playFrom (clampToSong ((double) position));
            break;

        case TransportCommand::pause:
            if (playing)
            {
                playing = false;
                // With returnOnStop the position goes back to where playback began; otherwise it
                // stays, but never before audibleStart, so pausing during a pre-roll or count-in
                // lands on the first audible sample.
                position = returnOnStop.load() ? returnPosition : juce::jmax (position, audibleStart);
                audibleStart = clickStart = position;
                clearCountIn();
                clickSamplesLeft = 0;   // its rest would sound at the next start
            }
            break;

        case TransportCommand::stop:
        {
            playing = false;
            // Stop goes to the loop start or song start, whichever getStartPosition picks.
            const auto p = getStartPosition();
            position = audibleStart = clickStart = returnPosition = p;
            clearCountIn();
            clickSamplesLeft = 0;
            break;
        }

        case TransportCommand::returnToStart:
        {
            const auto p = getStartPosition();
            if (playing)
            {
                // While playing, the start is replanned from the new position, count-in included.
                playFrom (p);
            }
            else
            {
                position = audibleStart = clickStart = returnPosition = p;
                clearCountIn();
            }
            break;
        }

        case TransportCommand::seekBy:
        case TransportCommand::seekTo:
        {
            if (! std::isfinite (c.value))
                break;

            // seekBy counts from the audible position: 2 s at 48 kHz from position 100000 aims at
            // 196000.
            const double target = c.command == TransportCommand::seekBy
                                      ? (double) juce::jmax (position, audibleStart) + c.value * sampleRate
                                      : c.value * sampleRate;
            const auto p = clampToSong (target);
            position = audibleStart = clickStart = p;
            clearCountIn();
            // A seekBy while playing keeps returnPosition, so a return-on-stop still goes back to
            // where playback began; seekTo, and any seek while stopped, move it.
            if (! (playing && c.command == TransportCommand::seekBy))
                returnPosition = p;
            break;
        }

        default:
            break;
    }
}

void SongTransport::playFrom (juce::int64 p)
{
    // Starting within 20 ms of the loop start counts as starting at it and forces the plan to a
    // bar start.
    const bool forceBarStart = loop.load() && std::abs ((double) p / sampleRate - loopStart.load()) < 0.02;
    startAt (p, forceBarStart);
    playing = true;
    // Every start fades in from silence.
    fadeGain = 0.0f;
    fadeDirection = 1;
}

void SongTransport::startAt (juce::int64 p, bool forceBarStart)
{
    // The plan gives the audible start s, the count-in start c and the downbeat d in seconds,
    // turned into samples below.
    const auto plan = planPlayStart (gridAudio, (double) p / sampleRate, songStart.load(), forceBarStart,
                                     countInOn.load(), countInBars.load(), midSong.load(), preRoll.load());

    const auto s = toSample (plan.startTime);
    const auto c = toSample (plan.countInStartTime);
    const auto d = toSample (plan.downbeatTime);

    audibleStart = s;
    returnPosition = s;
    countInDisplay = 0;
    // The position starts at the earlier of s and c, so count-in beats before the audible start
    // are reached.
    position = juce::jmin (s, c);
    // Beat clicks wait for the downbeat as well as the audible start.
    clickStart = juce::jmax (d, s);
    lastDownbeatIndex = plan.downbeatIndex;

    if (plan.hasCountIn && hasGrid())
    {
        countInEnd = plan.downbeatIndex;
        // The count-in begins beatsPerBar x bars (bars held to 1 to 4) before the downbeat:
        // downbeat 16, four beats, two bars gives beats 8 to 15.
        countInBeat = plan.downbeatIndex - (juce::int64) gridAudio->beatsPerBar * juce::jlimit (1, 4, countInBars.load());
        // No beats at all leaves nextCountInSample at none, so the count-in stage never fires.
        nextCountInSample = countInBeat < countInEnd ? beatSample (countInBeat) : none;
    }
    else
    {
        countInEnd = countInBeat = 0;
        nextCountInSample = none;
    }
}

//==============================================================================
void SongTransport::startClick (bool accent) noexcept
{
    const float level = clickLevel.load (std::memory_order_relaxed);
    // The accented click is higher and louder than the plain one.
    const double frequency = accent ? 1760.0 : 1320.0;
    clickAmplitude = level * (accent ? 0.9f : 0.55f);
    clickPhase = 0.0;
    clickPhaseStep = twoPi * frequency / sampleRate;
    clickEnvelope = 1.0f;
    // The per-sample decay makes the envelope fall by a factor of e every 12 ms: at 48 kHz, exp
    // (-1 / 576) per sample.
    clickDecay = (float) std::exp (-1.0 / (0.012 * sampleRate));
    // The click lasts 60 ms, 2880 samples at 48 kHz.
    clickSamplesLeft = (int) (0.06 * sampleRate);
}

float SongTransport::nextClickSample() noexcept
{
    if (clickSamplesLeft <= 0)
        return 0.0f;

    const float out = (float) std::sin (clickPhase) * clickAmplitude * clickEnvelope;
    --clickSamplesLeft;
    clickPhase += clickPhaseStep;
    clickEnvelope *= clickDecay;
    return out;
}

void SongTransport::syncBeatClick() noexcept
{
    // Recorded so renderSong can tell a jump of the position or a grid change from a normal step.
    expectedPosition = position;
    gridAtSync = gridAudio;
    nextBeatSample = none;

    if (gridAudio == nullptr || gridAudio->beats.size() < 2)
        return;

    const double beatPosition = gridAudio->getBeatPosition ((double) position / sampleRate);
    if (! std::isfinite (beatPosition) || std::abs (beatPosition) > 1.0e15)
        return;

    // A grid built by hand may repeat its last times, which makes the period
    // after it 0: the beats beyond the list then never pass the position, and
    // looking for the next one must stop instead of running forever.
    const auto lastIndex = (juce::int64) gridAudio->beats.size() - 1;
    const bool extendsForward = gridAudio->periodAfter > 0.0;

    // The small offset keeps a beat position like 6.9999999999 from rounding down to 6.
    auto b = (juce::int64) std::floor (beatPosition + 1e-9);
    juce::int64 s = 0;
    // Walks forward from that beat to the first beat at or after the position.
    for (;;)
    {
        s = beatSample (b);
        if (s >= position)
            break;
        if (b >= lastIndex && ! extendsForward)
            return;
        ++b;
    }

    nextBeat = b;
    nextBeatSample = s;
}

void SongTransport::beatClickStep() noexcept
{
    const auto b = nextBeat;
    const auto bpb = (juce::int64) gridAudio->beatsPerBar;
    // With bar offset 1 and four beats, beats 1, 5 and 9 start bars; beat 0 gives floorMod (-1, 4)
    // = 3, not a bar start.
    const bool barStart = floorMod (b - gridAudio->barOffset, bpb) == 0;

    // The click sounds only once the position has reached both the click start and the audible
    // start.
    bool due = clickOn.load (std::memory_order_relaxed)
               && position >= clickStart && position >= audibleStart && position >= 0;

    if (due && clickOnlyOne.load (std::memory_order_relaxed) && ! barStart)
        due = false;

    if (due && ! clickFromSongStart.load (std::memory_order_relaxed))
    {
        // Bar 1: the first bar start at or after the beat 80 ms before the song start.
        const double from = std::ceil (gridAudio->getBeatPosition (songStart.load (std::memory_order_relaxed) - 0.08) - 1e-9);
        if (std::isfinite (from))
        {
            const auto first = (juce::int64) from;
            // The first bar start at or after `first`: first 6, bar offset 1, four beats gives 6 +
            // floorMod (-5, 4) = 9.
            const auto barOne = first + floorMod (gridAudio->barOffset - first, bpb);
            if (b < barOne)
                due = false;
        }
    }

    if (due)
        startClick (clickAccent.load (std::memory_order_relaxed) && barStart);

    nextBeat = b + 1;
    const auto next = beatSample (b + 1);
    // A following beat that is not later, at or past the last listed beat of a grid that does not
    // extend forward, ends the beat clicks rather than firing on every sample.
    const bool stuck = next <= nextBeatSample && b + 1 >= (juce::int64) gridAudio->beats.size() - 1
                       && ! (gridAudio->periodAfter > 0.0);
    nextBeatSample = stuck ? none : next;
}

//==============================================================================
void SongTransport::renderSong (float* outLeft, float* outRight, float* clickOut, int numSamples,
                                juce::int64* positions, float* gains)
{
    // Cleared first so every early return leaves silence; a position of -1 marks a sample with no
    // song sound.
    juce::FloatVectorOperations::clear (outLeft, numSamples);
    juce::FloatVectorOperations::clear (outRight, numSamples);
    juce::FloatVectorOperations::clear (clickOut, numSamples);
    if (positions != nullptr)
        std::fill (positions, positions + numSamples, (juce::int64) -1);
    if (gains != nullptr)
        juce::FloatVectorOperations::clear (gains, numSamples);

    // Published before the lock is tried, so the play head sees the chunk start even in a busy
    // block.
    chunkStartPosition = position;

    const juce::ScopedTryLock sl (lock);
    // A busy lock or no song leaves the block silent, and nothing advances.
    if (! sl.isLocked() || songAudio == nullptr)
        return;

    // The fade lasts 4 ms: at 48 kHz the gain moves by 1/192 per sample.
    const float fadeStep = (float) (1.0 / (sampleRate * 0.004));
    const auto& samples = songAudio->samples;
    const float* left = samples.getReadPointer (0);
    // A mono song feeds both outputs from channel 0.
    const float* right = samples.getReadPointer (samples.getNumChannels() > 1 ? 1 : 0);
    const auto length = (juce::int64) samples.getNumSamples();
    // Loops shorter than 50 ms are never wrapped.
    const auto minLoopLength = (juce::int64) (0.05 * sampleRate);

    // Each sample goes through the ten stages numbered below, in order.
    for (int i = 0; i < numSamples; ++i)
    {
        // 1. Commands, one at a time while none waits for its fade-out.
        if (! commandPending)
        {
            while (fifo.getNumReady() > 0)
            {
                TransportCommand c;
                {
                    auto scope = fifo.read (1);
                    c = commands[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2];
                }

                // While the song is audible, any command but play waits: it is stored, the
                // fade-out starts, and stage 3 applies it when the gain reaches 0. Reading stops,
                // so later commands stay queued in order.
                if (playing && fadeGain > 0.0f && c.command != TransportCommand::play)
                {
                    pendingCommand = c;
                    commandPending = true;
                    fadeDirection = -1;
                    break;
                }
                applyCommand (c);
            }
        }

        // 2. Stopped: nothing sounds and the position stands.
        if (! playing)
            continue;

        // 3. Fade.
        if (fadeDirection > 0)
        {
            fadeGain += fadeStep;
            if (fadeGain >= 1.0f)
            {
                fadeGain = 1.0f;
                fadeDirection = 0;
            }
        }
        else if (fadeDirection < 0)
        {
            fadeGain -= fadeStep;
            if (fadeGain <= 0.0f)
            {
                fadeGain = 0.0f;
                fadeDirection = 0;
                if (commandPending)
                {
                    commandPending = false;
                    applyCommand (pendingCommand);
                    // The command stopped the transport: nothing more happens for this sample.
                    if (! playing)
                        continue;
                    // Still playing after the command, so the song fades back in from the new
                    // position.
                    fadeDirection = 1;
                }
            }
        }

        // 4. Count-in click.
        if (position >= nextCountInSample && hasGrid())
        {
            // k is the beat's place in the count-in bar, counted from the downbeat: beat 8 with
            // downbeat 16 and four beats gives 0, an accented click shown as 1.
            const auto k = floorMod (countInBeat - countInEnd, (juce::int64) gridAudio->beatsPerBar);
            countInDisplay = (int) k + 1;
            startClick (k == 0);
            ++countInBeat;
            nextCountInSample = countInBeat < countInEnd ? beatSample (countInBeat) : none;
        }

        // 5. Beat click.
        if (position != expectedPosition || gridAudio != gridAtSync)
            syncBeatClick();
        // With no beat ahead, nextBeatSample is none and this stays false.
        if (position >= nextBeatSample && hasGrid())
            beatClickStep();

        // 6. Click voice: not faded with the song.
        clickOut[i] = nextClickSample();

        // 7. Song.
        const auto p = position;
        // Song samples sound only from audibleStart on and inside the song; pre-roll, count-in and
        // the negative positions of a loop pause stay silent.
        if (p >= audibleStart && p >= 0 && p < length)
        {
            outLeft[i] = left[p] * fadeGain;
            outRight[i] = right[p] * fadeGain;
            if (positions != nullptr)
                positions[i] = p;
            if (gains != nullptr)
                gains[i] = fadeGain;
        }

        // 8. Advance.
        ++position;
        // Kept in step so stage 5 does not resync on an ordinary advance.
        expectedPosition = position;
        if (position >= clickStart && position >= audibleStart)
            countInDisplay = 0;

        // 9. Loop wrap, exactly at the loop end.
        if (loop.load (std::memory_order_relaxed))
        {
            const auto s = toSample (loopStart.load (std::memory_order_relaxed));
            const auto e = toSample (loopEnd.load (std::memory_order_relaxed));
            // The wrap happens only on the sample where the position equals the loop end.
            if (e > s + minLoopLength && position == e)
            {
                const int restart = loopRestart.load (std::memory_order_relaxed);
                // Restart mode 1 with the count-in on replans from the loop start with a count-in;
                // returnPosition survives the replan.
                if (restart == 1 && countInOn.load (std::memory_order_relaxed) && hasGrid())
                {
                    const auto keptReturn = returnPosition;
                    startAt (s, true);
                    returnPosition = keptReturn;
                }
                else
                {
                    // In mode 2 the position goes back a pause before the loop start: 1.5 s at 48
                    // kHz is 72000 samples, silent because they lie before audibleStart.
                    const auto pauseSamples = restart == 2
                        ? (juce::int64) std::llrint (juce::jmax (0.0f, loopPause.load (std::memory_order_relaxed)) * sampleRate)
                        : (juce::int64) 0;
                    position = s - pauseSamples;
                    audibleStart = clickStart = s;
                    clearCountIn();
                }
            }
        }

        // 10. End of the song.
        if (position >= length && position >= audibleStart)
        {
            // A counter the message thread can watch to learn that the song ran out.
            ++songEndCount;
            playing = false;
            playRequested = false;
            // Back to where playback began with returnOnStop; otherwise to the loop or song start.
            const auto p0 = returnOnStop.load (std::memory_order_relaxed) ? returnPosition : getStartPosition();
            position = audibleStart = clickStart = p0;
            clearCountIn();
            clickSamplesLeft = 0;

            // A command still waiting for its fade-out would block every later
            // command: the fade never ends once the transport has stopped. It
            // takes effect now, on the stopped transport.
            if (commandPending)
            {
                commandPending = false;
                fadeDirection = 0;
                applyCommand (pendingCommand);
            }
        }
    }

    // The lead-in lasts while playing and before the later of the audible start and the click
    // start.
    const auto lead = juce::jmax (audibleStart, clickStart);
    const bool leadIn = playing && position < lead;
    inLeadIn = leadIn;
    // True when the song already sounds but the clicks have not yet started.
    songDuringLeadIn = leadIn && position >= audibleStart;
    isPlaying = playing;
    // While playing, a position still in the lead-in is shown as the audible start.
    displayPosition = playing ? juce::jmax (position, audibleStart) : position;
    countInBeatShown = leadIn ? countInDisplay : 0;
}
}
