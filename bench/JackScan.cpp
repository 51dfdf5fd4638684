// How long a device scan of the JACK type holds the calling (message)
// thread: JUCE's JACK type behind the program's probe, asked once the last
// verdict no longer serves. Run it as it is (no JACK server: the probe
// answers at once) and inside a namespace whose JACK never answers:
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
    return 0;
}
