// Sharing a take while the audio thread runs: a 5-minute stereo take at
// 48 kHz, the audio thread at real-time cadence (256 frames every 5.33 ms),
// five shares in one pass. Two passes: one recording (REC), where a share
// copies the take and a block that misses the recorder's lock is lost from
// the take; one playing the take (TAKE, REC armed again while an export
// holds it), where such a block goes out silent. Prints the blocks lost and
// silent, how long each share took on the message thread and the longest
// time the copy held the recorder lock.
//
// Before the copy was made outside the lock, the same pass lost about 70
// blocks of 780 in each (the copy took the lock for each 32768-sample slice
// and again straight after it).
#include "engine/TakeRecorder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr juce::int64 takeLength = (juce::int64) (5 * 60 * rate);
constexpr int shares = 5;
constexpr int blocksPerPass = 780;

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t).count();
}

/** The player's input at output sample k: never 0, never a take sample. */
float played (juce::int64 k) { return 0.5f + (float) (k % 9973) / 40000.0f; }

/** A take as long as the song, every chunk recorded, every sample above 0. */
std::unique_ptr<vn::TakeBuffer> fullTake()
{
    auto take = vn::createTakeBuffer (takeLength, 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = take->audio.getWritePointer (ch);
        for (juce::int64 i = 0; i < takeLength; ++i)
            d[i] = 0.1f + (float) (i % 7919) / 80000.0f;
    }
    for (int i = 0; i < take->chunkCount; ++i)
        take->chunkWritten[(size_t) i].store (true);
    return take;
}

/** The audio thread: blocks at real-time cadence, positions running on
    from `from`, until `blocks` have run. Keeps each block's output. */
struct AudioThread
{
    AudioThread (vn::TakeRecorder& r, juce::int64 from) : recorder (r), start (from) {}

    void run()
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, block);
            std::vector<juce::int64> positions ((size_t) block);
            std::vector<float> gains ((size_t) block, 1.0f);
            const auto period = std::chrono::duration<double> (block / rate);
            auto due = Clock::now();
            for (int b = 0; b < blocksPerPass; ++b)
            {
                std::this_thread::sleep_until (due);
                due += std::chrono::duration_cast<Clock::duration> (period);
                for (int i = 0; i < block; ++i)
                {
                    const juce::int64 k = (juce::int64) b * block + i;
                    positions[(size_t) i] = start + k;
                    buffer.setSample (0, i, played (k));
                    buffer.setSample (1, i, played (k));
                }
                recorder.process (buffer, 2, block, positions.data(), gains.data(), true);
                bool silent = true;
                for (int i = 0; i < block; ++i)
                    silent = silent && buffer.getSample (0, i) == 0.0f;
                silentBlocks += silent ? 1 : 0;
                done = b + 1;
            }
        });
    }

    void join() { thread.join(); }

    vn::TakeRecorder& recorder;
    juce::int64 start;
    std::thread thread;
    std::atomic<int> done { 0 };
    int silentBlocks = 0;
};

struct Figures
{
    int lost = 0, silent = 0;
    double longestShareMs = 0.0, longestHoldMs = 0.0;
};
}

namespace vn
{
/** Reaches the copy's hook, which tells where the copy takes the lock. */
struct TakeRecorderTestPeer
{
    static void setCopyHook (TakeRecorder& r, std::function<void (TakeRecorder::CopyPoint)> hook) { r.copyHook = std::move (hook); }
};
}

namespace
{
/** Longest lock hold of the copies: from the moment a copy has taken the
    lock to its next step outside it, or to the end of the share, which
    comes after the lock is left (an upper bound). */
struct HoldTimer
{
    explicit HoldTimer (vn::TakeRecorder& r)
    {
        vn::TakeRecorderTestPeer::setCopyHook (r, [this] (vn::TakeRecorder::CopyPoint point)
        {
            if (point == vn::TakeRecorder::CopyPoint::underLock)
                taken = Clock::now();
            else
                left();
        });
    }

    void left()
    {
        if (taken != Clock::time_point())
            longestMs = std::max (longestMs, msSince (taken));
        taken = Clock::time_point();
    }

    Clock::time_point taken;
    double longestMs = 0.0;
};

void waitForBlock (AudioThread& audio, int b)
{
    while (audio.done.load() < b)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** REC over the whole take: a share every 150 blocks; each holds its take
    to the end of the pass, as an export does. */
Figures recordingPass()
{
    vn::TakeRecorder recorder;
    recorder.prepare (rate);
    recorder.restoreTake (fullTake(), vn::TakeRecorder::rec);
    HoldTimer hold (recorder);
    Figures f;

    const juce::int64 from = 1000000;
    AudioThread audio (recorder, from);
    audio.run();
    std::vector<std::shared_ptr<const vn::TakeBuffer>> held;
    for (int s = 0; s < shares; ++s)
    {
        waitForBlock (audio, 60 + s * 150);
        const auto t = Clock::now();
        held.push_back (recorder.shareTake());
        hold.left();
        f.longestShareMs = std::max (f.longestShareMs, msSince (t));
    }
    audio.join();
    f.longestHoldMs = hold.longestMs;

    // Each block's input is in the take, at the positions it was played at.
    const auto* take = recorder.getTake();
    for (int b = 0; b < blocksPerPass; ++b)
    {
        bool whole = true;
        for (int i = 0; i < block && whole; ++i)
        {
            const juce::int64 k = (juce::int64) b * block + i;
            whole = take->audio.getSample (0, (int) (from + k)) == played (k);
        }
        f.lost += whole ? 0 : 1;
    }
    return f;
}

/** TAKE playing; each share arms REC again while the export still holds the
    take, which copies it while the take plays at full mix; TAKE again after
    100 ms. */
Figures playingPass()
{
    vn::TakeRecorder recorder;
    recorder.prepare (rate);
    recorder.restoreTake (fullTake(), vn::TakeRecorder::playTake);
    HoldTimer hold (recorder);
    Figures f;

    AudioThread audio (recorder, 2000000);
    audio.run();
    std::vector<std::shared_ptr<const vn::TakeBuffer>> held;
    for (int s = 0; s < shares; ++s)
    {
        waitForBlock (audio, 90 + s * 150);   // the cross-fade to the take is over
        held.push_back (recorder.shareTake());
        const auto t = Clock::now();
        recorder.setMode (vn::TakeRecorder::rec, takeLength, 2);
        hold.left();
        f.longestShareMs = std::max (f.longestShareMs, msSince (t));
        waitForBlock (audio, 110 + s * 150);
        recorder.setMode (vn::TakeRecorder::playTake, takeLength, 2);
    }
    audio.join();
    f.longestHoldMs = hold.longestMs;
    f.silent = audio.silentBlocks;
    return f;
}
}

int main (int argc, char* argv[])
{
    juce::MessageManager::getInstance();   // this thread is the message thread
    const int rounds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 3;
    std::printf ("take: %.0f s stereo at %.0f Hz; %d blocks of %d per pass, %d shares\n",
                 (double) takeLength / rate, rate, blocksPerPass, block, shares);
    for (int r = 0; r < rounds; ++r)
    {
        const auto rec = recordingPass();
        const auto play = playingPass();
        std::printf ("round %d REC:  blocks lost: %d of %d, longest share: %.1f ms, longest lock hold: %.3f ms\n",
                     r + 1, rec.lost, blocksPerPass, rec.longestShareMs, rec.longestHoldMs);
        std::printf ("round %d TAKE: blocks silent: %d of %d, longest share: %.1f ms, longest lock hold: %.3f ms\n",
                     r + 1, play.silent, blocksPerPass, play.longestShareMs, play.longestHoldMs);
    }
    return 0;
}
