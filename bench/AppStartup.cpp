#include "TestDisplay.h"
#include "TestSupport.h"
#include "controller/MainComponent.h"
#include "documents/Project.h"
#include "song/BeatGrid.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <iostream>

/*  Start-up and message-thread costs of the application.

    1. Exec to window mapped: Vantrelo on a fresh home without an audio
       device, and in the same run the bare JUCE window program (the floor),
       each started several times on an Xvfb of its own; the time until
       `xdotool search --sync` sees the window. Goal: within 0.3 s of the floor.
    2. One timer tick of the main component with a 5-minute song and its grid
       in transport and waveform, playing. Goal: under 0.5 ms.
    3. One full repaint of the main page at scale 1.25 (1150 x 690) in
       software. Goal: under 8 ms.
    4. Exec to window mapped with a plug-in list ("plugins.xml") of 1,000,
       20,000 and 150,000 entries (the last just under the reader's 64 MB
       cap), beside an empty one. Goal: the same as without a list.
    5. The same lists with a session whose first slot holds one of the
       list's plug-ins, and the quit (SIGTERM once the window is up, to the
       process's end) while the list is still read. Goals: the window within
       3 s, the quit within a second.

    Usage: bench_AppStartup [runs]; VN_BENCH_PROGRAM names another build of
    the program to time in place of this one's (to compare before a change);
    VN_BENCH_SLOT_ONLY=1 stops after part 5.
*/
namespace
{
using namespace vn::test;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

/** A plug-in list of count bundles (that are gone) with one type each. */
void writePluginList (const juce::File& file, int count)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file, 1 << 20);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGINS>\r\n";
    for (int i = 0; i < count; ++i)
    {
        const auto path = "/gone/V" + juce::String (i % 97) + "/P" + juce::String (i) + ".vst3";
        out << "  <BUNDLE path=\"" << path << "\" modified=\"1700000000000\">\r\n    <PLUGIN name=\"Plugin " << i
            << "\" descriptiveName=\"Plug-in " << i << "\" format=\"VST3\" category=\"Fx\" manufacturer=\"Vendor "
            << (i % 97) << "\" version=\"1.2." << i << "\" file=\"" << path << "\" uniqueId=\""
            << juce::String::toHexString (i) << "\" isInstrument=\"0\" fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"2\""
            << " numOutputs=\"2\" uid=\"" << juce::String::toHexString (i) << "\"/>\r\n  </BUNDLE>\r\n";
    }
    out << "</PLUGINS>\r\n";
}

/** A session whose first slot holds the list's plug-in number 7. */
void writeSessionWithSlot (const juce::File& file)
{
    const juce::String path = "/gone/V7/P7.vst3";
    juce::PluginDescription d;
    d.name = "Plugin 7";
    d.descriptiveName = "Plug-in 7";
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = "Vendor 7";
    d.version = "1.2.7";
    d.fileOrIdentifier = path;
    d.uniqueId = d.deprecatedUid = 7;
    d.numInputChannels = d.numOutputChannels = 2;

    vn::Project session;
    session.slots[0] = { true, d, {}, false };
    file.getParentDirectory().createDirectory();
    session.saveToFile (file);
}

/** Seconds from exec to the program's window being mapped; pluginList
    entries in its plug-in list (none: no list), and with slotInSession a
    session using one of them. quitSeconds, when given, receives the time
    from SIGTERM to the process's end. */
double timeToWindow (const PrivateDisplay& display, const juce::String& program, const juce::String& title,
                     int pluginList = 0, bool slotInSession = false, double* quitSeconds = nullptr)
{
    TempFolder home;
    if (pluginList > 0)
        writePluginList (home.folder.getChildFile (".config/Feldmoor/Vantrelo/plugins.xml"), pluginList);
    if (slotInSession)
        writeSessionWithSlot (home.folder.getChildFile (".config/Feldmoor/Vantrelo/session.vantrelo"));
    (home / "runtime").createDirectory();
    ::chmod ((home / "runtime").getFullPathName().toRawUTF8(), 0700);

    auto env = display.env();
    env["HOME"] = home.folder.getFullPathName().toStdString();
    env["XDG_RUNTIME_DIR"] = (home / "runtime").getFullPathName().toStdString();
    env["XDG_STATE_HOME"] = (home / "state").getFullPathName().toStdString();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    TestProcess app;
    if (! app.start ({ program }, env))
        return -1.0;

    runCommand ({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", juce::String (app.getPid()),
                  "--name", "^" + title + "$" }, display.env(), 60000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    const auto quitStart = juce::Time::getMillisecondCounterHiRes();
    app.kill (SIGTERM);
    app.waitForExit (20000);
    if (quitSeconds != nullptr)
        *quitSeconds = (juce::Time::getMillisecondCounterHiRes() - quitStart) / 1000.0;
    return seconds;
}

template <typename Fn>
double timeMs (int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        fn();
        times.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
    }
    return median (times);
}
}

int main (int argc, char* argv[])
{
    const int runs = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 5;

    PrivateDisplay display;
    if (! display.isReady())
    {
        std::cerr << "no Xvfb\n";
        return 1;
    }
    ::setenv ("DISPLAY", display.getName().toRawUTF8(), 1);

    const juce::String program = juce::SystemStats::getEnvironmentVariable ("VN_BENCH_PROGRAM", VN_PROGRAM);
    std::cout << "program: " << program << "\n";

    // 5. Plug-in lists with a slot in the session (first: what changed last).
    for (int entries : { 20000, 150000 })
    {
        std::vector<double> withSlot, quits;
        for (int i = 0; i < runs; ++i)
        {
            double quit = 0.0;
            withSlot.push_back (timeToWindow (display, program, "Vantrelo", entries, true, &quit));
            quits.push_back (quit);
        }
        std::cout << "startup to window, plug-in list of " << entries << " and a slot in the session: "
                  << median (withSlot) << " s (median of " << runs << ", max " << *std::max_element (withSlot.begin(), withSlot.end())
                  << "); quit then: " << median (quits) << " s (max " << *std::max_element (quits.begin(), quits.end()) << ")\n";
    }
    if (juce::SystemStats::getEnvironmentVariable ("VN_BENCH_SLOT_ONLY", {}).isNotEmpty())
        return 0;

    // 1. Start-up, alternating so both see the same machine load.
    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i)
    {
        ours.push_back (timeToWindow (display, program, "Vantrelo"));
        bare.push_back (timeToWindow (display, VN_BARE_WINDOW, "BareWindow"));
    }
    const auto oursMedian = median (ours), bareMedian = median (bare);
    std::cout << "startup to window, Vantrelo: " << oursMedian << " s (median of " << runs << ")\n"
              << "startup to window, bare JUCE window: " << bareMedian << " s\n"
              << "startup over the bare window: " << (oursMedian - bareMedian) << " s (goal under 0.3)\n"
              << "startup ratio Vantrelo / bare: " << (bareMedian > 0 ? oursMedian / bareMedian : 0.0) << "\n";

    // 4. Plug-in lists, alternating with none.
    for (int entries : { 1000, 20000, 150000 })
    {
        std::vector<double> withList, without;
        for (int i = 0; i < runs; ++i)
        {
            withList.push_back (timeToWindow (display, program, "Vantrelo", entries));
            without.push_back (timeToWindow (display, program, "Vantrelo"));
        }
        std::cout << "startup to window, plug-in list of " << entries << ": " << median (withList) << " s, without a list: "
                  << median (without) << " s (median of " << runs << ")\n";
    }

    // 2 and 3. In this process: one main component, no audio device.
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder folder;
    vn::MainComponent::Options options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};

    double tickMs = 0, paintMs = 0;
    bool playing = false;
    {
        vn::MainComponent main (folder / "settings", options);
        main.setSize (920, 552);
        main.stopTimer();

        const double rate = 48000.0, seconds = 300.0;
        juce::AudioBuffer<float> samples (2, (int) (rate * seconds));
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = samples.getWritePointer (ch);
            for (int i = 0; i < samples.getNumSamples(); ++i)
                d[i] = 0.3f * std::sin ((float) i * 0.0575f) * (float) ((i / 24000) % 2);
        }
        auto song = vn::makeSong (std::move (samples), rate, "/bench/five-minutes.wav", rate);
        main.engine.prepare (rate, 512);
        main.engine.transport.setSong (song);
        main.waveform.setSong (song);
        main.applyBeatGrid (std::make_shared<vn::BeatGrid> (vn::BeatGrid::fromTempo (120.0, 0.0, seconds, 4)));
        main.engine.transport.postCommand (0, 0.0);   // play

        // The transport advances as the device would between two ticks.
        juce::AudioBuffer<float> block (2, 1600);
        auto advance = [&]
        {
            block.clear();
            const float* in[2] = { block.getReadPointer (0), block.getReadPointer (1) };
            float* out[2] = { block.getWritePointer (0), block.getWritePointer (1) };
            main.engine.audioDeviceIOCallbackWithContext (in, 2, out, 2, 1600, {});
        };

        for (int i = 0; i < 30; ++i) { advance(); main.timerCallback(); }
        playing = main.engine.transport.isPlaying.load();
        // Each tick follows one device block, so it sees a new position.
        std::vector<double> ticks;
        for (int i = 0; i < 300; ++i)
        {
            advance();
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            main.timerCallback();
            ticks.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        }
        tickMs = median (ticks);

        juce::Image image (juce::Image::ARGB, 1150, 690, true);
        auto paintOnce = [&]
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (1.25f));
            main.paintEntireComponent (g, true);
        };
        paintOnce();
        paintMs = timeMs (30, paintOnce);
    }

    std::cout << "timer tick, 5-minute song " << (playing ? "playing" : "NOT playing") << ": " << tickMs << " ms (goal under 0.5)\n"
              << "full repaint at scale 1.25: " << paintMs << " ms (goal under 8)\n";
    return 0;
}
