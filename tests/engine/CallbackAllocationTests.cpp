#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "amp/AmprivaProcessor.h"
#include "engine/AudioEngine.h"

#include <atomic>
#include <cstdlib>
#include <new>

/*  This test program's global operator new and delete count the calls made
    on a thread while it is armed; only the audio callback under test is run
    armed, so the rest of the program allocates as usual. */
namespace
{
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> releases { 0 };

void* countedAlloc (std::size_t size)
{
    if (armed)
        ++allocations;
    if (void* p = std::malloc (size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    if (armed)
        ++allocations;
    const auto a = juce::jmax ((std::size_t) align, sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size != 0 ? size : 1) == 0)
        return p;
    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    if (armed && p != nullptr)
        ++releases;
    std::free (p);
}

struct Armed
{
    Armed() { armed = true; }
    ~Armed() { armed = false; }
};
}

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

using namespace vn;

TEST (AudioEngineCallback, NeverAllocatesWithEverythingRunning)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    AudioEngine engine;
    engine.prepare (rate, block);

    // Our amp, hosted in-process as the program hosts its built-in amp, then
    // three of Debian's VST3s, one of them tempo-synced (it asks the play head).
    // (Our amp's VST3 build is no use here: JUCE 7.0.5's VST3 plug-in wrapper
    // copies a channel mapping, and so allocates, in every process call.)
    engine.chain.setSlotPlugin (0, std::make_unique<AmprivaProcessor>(), vn::test::describe ("Ampriva", "Built-in"), {});
    int slot = 1;
    for (auto* name : { "ZamComp", "ZamDelay", "ZamTube" })
    {
        juce::PluginDescription d;
        auto p = vn::test::loadVst3 (vn::test::zamBundle (name), d, rate, block);
        ASSERT_NE (p, nullptr) << name;
        engine.chain.setSlotPlugin (slot++, std::move (p), d, {});
    }

    juce::AudioBuffer<float> music (2, (int) (8 * rate));
    for (int i = 0; i < music.getNumSamples(); ++i)
    {
        const float s = 0.3f * std::sin ((float) i * 0.01f);
        music.setSample (0, i, s);
        music.setSample (1, i, -s);
    }
    auto song = makeSong (music, rate, "song.wav", rate);
    engine.transport.setSong (song);
    engine.transport.setBeatGrid (std::make_shared<BeatGrid> (BeatGrid::fromTempo (120.0, 0.25, 8.0, 4)));
    engine.transport.clickOn = true;
    engine.transport.countInOn = true;
    engine.transport.loopStart = 1.0;
    engine.transport.loopEnd = 3.0;
    engine.transport.loop = true;
    engine.transport.loopRestart = 1;
    engine.tunerOn = true;
    engine.recorder.latency = 2 * block;
    ASSERT_EQ (engine.recorder.setMode (TakeRecorder::rec, song->samples.getNumSamples(), 1), TakeRecorder::off);
    engine.transport.play();

    std::vector<float> in ((size_t) block), outL ((size_t) block), outR ((size_t) block);
    for (int i = 0; i < block; ++i)
        in[(size_t) i] = 0.2f * std::sin ((float) i * 0.05f);
    const float* ins[] = { in.data() };
    float* outs[] = { outL.data(), outR.data() };
    std::vector<float> tunerWindow;
    tunerWindow.reserve (40000);

    // Let each plug-in settle its first blocks before counting.
    for (int i = 0; i < 16; ++i)
        engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, block, {});

    allocations = 0;
    releases = 0;
    const int startEnds = engine.transport.songEndCount.load();

    // 6 s of callbacks: count-in, click, loop wraps with count-in again, the
    // recorder switching from REC to TAKE at the first wrap and playing back,
    // and a seek and a pause from the message thread along the way.
    for (int i = 0; i < (int) (6 * rate) / block; ++i)
    {
        if (i == 500)
            engine.transport.seekBy (-0.5);
        if (i == 1000)
            engine.blend = 0.5f;

        {
            const Armed counting;
            engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, block, {});
        }

        if (i % 20 == 0)
            engine.tunerFifo.readLatest (tunerWindow, 4800);
    }
    engine.transport.pause();
    {
        const Armed counting;
        for (int i = 0; i < 8; ++i)
            engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, block, {});
    }

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);

    // It all really ran.
    EXPECT_EQ (engine.recorder.mode.load(), TakeRecorder::playTake);
    EXPECT_TRUE (engine.recorder.hasContent.load());
    EXPECT_EQ (engine.transport.songEndCount.load(), startEnds);
    EXPECT_FALSE (engine.transport.isPlaying.load());
}
