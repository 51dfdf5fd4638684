// How long the message thread stalls while the engine starts beside a JACK
// server (JACK_DEFAULT_SERVER names it), until JACK's device is open: the
// longest gap between two ticks of a 5 ms timer, the start call itself
// counted. Also the time to the open device and how long closing it holds
// the message thread. Without arguments the start is a fresh one (no saved
// device); with "--saved" it opens the saved device "system" of JACK.
// Run it beside a healthy server, and beside one whose metadata store is
// damaged (every client's open and close then waits some 18 s), which
// bench/jack-slow-start.sh sets up in a /dev/shm of its own:
//     bash bench/jack-slow-start.sh ./build/bench/bench_JackScan
#include "engine/AudioEngine.h"

#include <cstdio>
#include <cstring>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

struct Ticker : juce::Timer
{
    void timerCallback() override
    {
        const auto now = nowMs();
        note (now - last, last);
        last = now;
    }

    void note (double gap, double at)
    {
        if (gap > longest)
        {
            longest = gap;
            longestAt = at;
        }
    }

    double last = nowMs(), longest = 0.0, longestAt = 0.0;
};
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool saved = argc > 1 && std::strcmp (argv[1], "--saved") == 0;

    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "system");

    Ticker ticker;
    ticker.startTimer (5);
    vn::AudioEngine engine;

    const auto start = nowMs();
    ticker.last = start;
    engine.initialiseDevice (saved ? &state : nullptr);
    ticker.note (nowMs() - start, start);
    ticker.last = nowMs();

    const auto limit = start + 150000.0;
    while (! engine.hasOpenDevice() && nowMs() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    const auto opened = nowMs();
    const bool isOpen = engine.hasOpenDevice();
    const auto type = isOpen ? engine.deviceManager.getCurrentAudioDevice()->getTypeName() : juce::String ("none");

    // A second more, for what the open sets off.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    ticker.stopTimer();

    const auto closing = nowMs();
    engine.closeDevice();
    const auto closed = nowMs();

    std::printf ("start (%s): device %s after %.1f s\n", saved ? "saved JACK device" : "fresh home", type.toRawUTF8(),
                 isOpen ? (opened - start) / 1000.0 : (limit - start) / 1000.0);
    std::printf ("longest message-thread stall: %.0f ms (from %.1f s after the start)\n", ticker.longest,
                 (ticker.longestAt - start) / 1000.0);
    std::printf ("closing the device on the message thread: %.0f ms\n", closed - closing);
    std::fflush (stdout);

    // A client still closing elsewhere is not waited for.
    std::_Exit (0);
}
