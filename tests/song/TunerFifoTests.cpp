/*
 * Checks TunerFifo through its public calls. push mixes a stereo pair to mono, or queues one
 * channel as it is, and readLatest appends every queued sample to a caller's window and trims the
 * window to a maximum length. getNumReady counts what waits, and discard empties the queue. The
 * tests cover mixing, overflow at capacity, wrap-around, a producer and a consumer on two threads,
 * and discarding.
 */
#include "song/TunerFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace
{
std::vector<float> ramp (int n, float from)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), from);
    return v;
}
}

TEST (TunerFifo, MixesToMonoAndKeepsTheNewestSamples)
{
    vn::TunerFifo fifo;
    const float left[] = { 1.0f, 2.0f, 3.0f };
    const float right[] = { 3.0f, 0.0f, -3.0f };
    // The pair is averaged: (1+3)/2 = 2, (2+0)/2 = 1, (3-3)/2 = 0. The next push, with no right
    // channel, queues the left channel as it is.
    fifo.push (left, right, 3);
    fifo.push (left, nullptr, 3);

    std::vector<float> window { 9.0f };
    // The 9 already in the window stays in front: 1 + 6 samples fit under the maximum of 10, so
    // nothing is trimmed.
    fifo.readLatest (window, 10);
    EXPECT_EQ (window, (std::vector<float> { 9.0f, 2.0f, 1.0f, 0.0f, 1.0f, 2.0f, 3.0f }));

    fifo.push (left, nullptr, 2);
    // The two new samples join the window and only the newest 4 of its 9 are kept: 2 and 3 from
    // before, then 1 and 2.
    fifo.readLatest (window, 4);
    EXPECT_EQ (window, (std::vector<float> { 2.0f, 3.0f, 1.0f, 2.0f }));
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST (TunerFifo, OverflowDropsTheEndOfTheChunkAndReadsWrapAround)
{
    vn::TunerFifo fifo;

    // A closed tuner: a second of input waits, only 32767 samples fit.
    const auto input = ramp (48000, 0.0f);
    fifo.push (input.data(), nullptr, 20000);
    fifo.push (input.data() + 20000, nullptr, 28000);
    // A capacity of 32768 holds one less, 32767 samples. The first push takes all 20000, the
    // second only its first 12767.
    EXPECT_EQ (fifo.getNumReady(), vn::TunerFifo::capacity - 1);

    std::vector<float> window;
    fifo.readLatest (window, 4800);
    ASSERT_EQ (window.size(), 4800u);
    // The read takes all 32767 queued samples and keeps the newest 4800, values 27967 to 32766.
    // Nothing of them is left behind, as the exact match after the next push shows.
    EXPECT_EQ (window.front(), 32767.0f - 4800.0f);
    EXPECT_EQ (window.back(), 32766.0f);

    // The ring now wraps: chunks written across its end come back in order.
    const auto more = ramp (10000, 100000.0f);
    fifo.push (more.data(), nullptr, 10000);
    window.clear();
    fifo.readLatest (window, 20000);
    EXPECT_EQ (window, more);
}

TEST (TunerFifo, ProducerAndConsumerOnTwoThreads)
{
    vn::TunerFifo fifo;
    std::atomic<bool> done { false };
    constexpr int chunk = 256, chunks = 4000;

    // The producer writes a counting sequence, waiting while the queue is too
    // full to take a chunk; the consumer must see every sample, in order.
    std::thread producer ([&]
    {
        std::vector<float> buf (chunk);
        for (int c = 0; c < chunks; ++c)
        {
            for (int i = 0; i < chunk; ++i)
                buf[(size_t) i] = (float) (c * chunk + i);
            // Waits until a whole chunk of free space remains, so no push overflows and loses
            // samples.
            while (fifo.getNumReady() > vn::TunerFifo::capacity - 1 - chunk)
                std::this_thread::yield();
            fifo.push (buf.data(), nullptr, chunk);
        }
        done = true;
    });

    std::vector<float> window;
    // Starting at -1 lets the first sample, 0, pass the order check.
    float last = -1.0f;
    size_t seen = 0;
    bool ordered = true;
    for (;;)
    {
        // done is loaded before the read. If it was already set, every push came earlier, so an
        // empty queue after the read means nothing more will come.
        const bool finished = done.load();
        window.clear();
        fifo.readLatest (window, 1 << 20);
        for (float v : window)
        {
            ordered = ordered && v == last + 1.0f;
            last = v;
        }
        seen += window.size();
        if (finished && fifo.getNumReady() == 0)
            break;
    }
    producer.join();

    EXPECT_TRUE (ordered);
    EXPECT_EQ (seen, (size_t) chunk * chunks);
    EXPECT_EQ (last, (float) (chunk * chunks - 1));
}

TEST (TunerFifo, DiscardDropsWhatIsQueuedAndKeepsWhatComesLater)
{
    vn::TunerFifo fifo;
    std::vector<float> old (1000, 1.0f), fresh (300, 2.0f);

    // Fill past the end of the ring once so the positions are not at 0.
    std::vector<float> window;
    // 40 pushes of 1000 samples, each drained, run past the end of the 32768-sample ring once.
    for (int i = 0; i < 40; ++i)
    {
        fifo.push (old.data(), nullptr, (int) old.size());
        // A maximum of 0 leaves the window empty, which the size check below relies on.
        fifo.readLatest (window, 0);
    }
    fifo.push (old.data(), nullptr, (int) old.size());
    fifo.discard();
    EXPECT_EQ (fifo.getNumReady(), 0);

    fifo.push (fresh.data(), nullptr, (int) fresh.size());
    fifo.readLatest (window, 4096);
    ASSERT_EQ (window.size(), fresh.size());
    EXPECT_EQ (window.front(), 2.0f);
    EXPECT_EQ (window.back(), 2.0f);
}
