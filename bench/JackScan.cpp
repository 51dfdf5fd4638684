// How long a device scan of the JACK type holds the calling (message)
// thread: JUCE's JACK type behind the program's probe, asked once the last
// verdict no longer serves. And, with a JACK server running
// (JACK_DEFAULT_SERVER names it), how long JUCE's own JACK calls hold it
// right after a probe answered that the server runs: its scan and a
// device's open. Run it as it is (no JACK server: the probe answers at
// once), beside a server, and inside a namespace whose JACK never answers:
//     unshare -r -m sh -c 'mount -t tmpfs t /dev/shm && mkdir /dev/shm/jack_db-0 \
//         && : > /dev/shm/jack_db-0/__db.001 && exec ./build/bench/bench_JackScan'
#include "engine/JackProbe.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    vn::GuardedJackType jack (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));

    std::vector<double> ms;
    for (int i = 0; i < 5; ++i)
    {
        // Past the time a verdict serves; the probe of the last scan ends meanwhile.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3500);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        jack.scanForDevices();
        ms.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    std::sort (ms.begin(), ms.end());
    std::printf ("jack scan on the calling thread, median: %.1f ms\njack scan on the calling thread, max: %.1f ms\n",
                 ms[ms.size() / 2], ms.back());

    // Right after each answer: JUCE's scan and a device's open (and close).
    std::vector<double> scans, opens;
    for (int i = 0; i < 5; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);
        jack.scanForDevices();
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (jack.isAsking() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (jack.getLastAnswer() != vn::JackProbeResult::serverRuns || jack.getDeviceNames (false).isEmpty())
            break;

        auto start = juce::Time::getMillisecondCounterHiRes();
        jack.scanForDevices();
        scans.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioIODevice> device (jack.createDevice (jack.getDeviceNames (false)[0], jack.getDeviceNames (true)[0]));
        device.reset();
        opens.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    if (scans.empty())
    {
        std::printf ("no JACK server answered: nothing opened after an answer\n");
        return 0;
    }
    std::sort (scans.begin(), scans.end());
    std::sort (opens.begin(), opens.end());
    std::printf ("after an answer, JUCE's jack scan, median: %.1f ms, max: %.1f ms\n", scans[scans.size() / 2], scans.back());
    std::printf ("after an answer, a JACK device's open and close, median: %.1f ms, max: %.1f ms\n",
                 opens[opens.size() / 2], opens.back());
    return 0;
}
