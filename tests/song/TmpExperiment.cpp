/*
 * Measures, without asserting anything, how soon stretchChunk and renderSpeedKey return once their
 * cancel flag is raised, with three rounds of each. Every round starts the work on a thread,
 * sleeps 300 ms, records the time, sets the shared atomic flag and joins. It then prints how long
 * after the cancel the thread stored its finishing time.
 */
#include "StretchTestSignals.h"
#include "song/SpeedKeyRender.h"
#include <gtest/gtest.h>
#include <thread>
using namespace vn::test;
TEST (Tmp, Cancel)
{
    const double rate = 44100.0;
    auto source = songFrom (sineBuffer (rate, 300, 440, 0.5f, 1), rate);
    std::atomic<bool> cancel { false };
    // Room for 400 seconds of output at the rate, which is 17,640,000 samples at 44.1 kHz.
    juce::AudioBuffer<float> chunk (1, (int) (rate * 400));
    for (int k = 0; k < 3; ++k)
    {
        cancel = false;
        double returnedAt = 0;
        std::thread job ([&] {
            bool done = vn::stretchChunk (source->samples, chunk, 0, source->samples.getNumSamples(), chunk.getNumSamples(), rate, 2.0, &cancel);
            returnedAt = juce::Time::getMillisecondCounterHiRes();
            printf ("done %d\n", (int) done);
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const double cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
        // Joining before the subtraction makes the thread's write of returnedAt visible here.
        job.join();
        printf ("stretchChunk latency %.0f ms\n", returnedAt - cancelledAt);
        // t0 is taken before the second thread starts, so the bracketed figure is the time from
        // its start to the cancel.
        auto t0 = juce::Time::getMillisecondCounterHiRes();
        cancel = false;
        std::thread job2 ([&] { vn::renderSpeedKey (source, 0.75, 2.0, &cancel, 1); returnedAt = juce::Time::getMillisecondCounterHiRes(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const double c2 = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
        job2.join();
        printf ("render latency %.0f ms (%.0f)\n", returnedAt - c2, c2 - t0);
    }
}
