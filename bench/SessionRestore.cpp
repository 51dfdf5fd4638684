#include "TestDisplay.h"
#include "TestSupport.h"
#include "documents/Project.h"
#include "plugins/PluginCatalog.h"
#include "song/AudioFormats.h"
#include "song/Song.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

/*  Restoring the last session at start: Vantrelo on an Xvfb of its own, with
    a session of four zam plug-ins and a 5-minute FLAC, timed from exec to
    the window mapped, to the four slots installed ("Plugin loaded: " four
    times in the log) and to the song installed ("Song loaded: ").

    The floor, in the same run: the same four plug-ins created directly
    through JUCE's VST3 format while loadSong decodes the same file on a
    thread beside it, in this process (no program start).

    Goals: the window is mapped before the restore is finished; everything is
    ready within 10 % of the floor plus the start-up of the program (its time
    to the window, measured with an empty session).
*/
namespace
{
using namespace vn::test;

const juce::StringArray pluginNames { "ZamComp", "ZamEQ2", "ZamTube", "ZamVerb" };

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

juce::PluginDescription zam (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, "/usr/lib/vst3/" + name + ".vst3");
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

/** Five minutes of a chord with a beat, as 16-bit stereo FLAC. */
bool writeFlac (const juce::File& file)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int) (rate * 300.0));
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = audio.getWritePointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double beat = std::exp (-30.0 * std::fmod (t, 0.5));
            d[i] = (float) (0.2 * (std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                                   + std::sin (2 * juce::MathConstants<double>::pi * 277.2 * t)) * (0.4 + 0.6 * beat));
        }
    }
    file.deleteFile();
    juce::FlacAudioFormat flac;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The catalog file of a start that knows every bundle of /usr/lib/vst3, so
    that the scan at start examines nothing again. */
void seedCatalog (const juce::File& settingsFolder)
{
    juce::XmlElement root ("PLUGINS");
    for (auto& path : vn::PluginCatalog::findVst3Bundles ("/usr/lib/vst3"))
    {
        auto* bundle = root.createNewChildElement ("BUNDLE");
        bundle->setAttribute ("path", path);
        bundle->setAttribute ("modified", juce::String (vn::PluginCatalog::getBundleModifiedTime (path)));
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);
        for (auto* d : found)
            bundle->addChildElement (d->createXml().release());
        if (found.isEmpty())
            bundle->setAttribute ("failed", "1");
    }
    root.writeTo (settingsFolder.getChildFile ("plugins.xml"));
}

struct Times
{
    double window = -1.0, slots = -1.0, song = -1.0;
};

/** One start of the program on a fresh home holding the given session. */
Times runProgram (const PrivateDisplay& display, const juce::File& catalog, const juce::File& flac, bool withSession)
{
    TempFolder home;
    (home / "runtime").createDirectory();
    ::chmod ((home / "runtime").getFullPathName().toRawUTF8(), 0700);
    const auto settings = home.folder.getChildFile (".config/Feldmoor/Vantrelo");
    settings.createDirectory();
    catalog.copyFileTo (settings.getChildFile ("plugins.xml"));
    if (withSession)
    {
        vn::Project session;
        for (int i = 0; i < 4; ++i)
            session.slots[(size_t) i] = { true, zam (pluginNames[i]), {}, false };
        session.hasPlayback = true;
        session.playback.file = flac.getFullPathName();
        session.saveToFile (settings.getChildFile ("session.vantrelo"));
    }

    auto env = display.env();
    env["HOME"] = home.folder.getFullPathName().toStdString();
    env["XDG_RUNTIME_DIR"] = (home / "runtime").getFullPathName().toStdString();
    env["XDG_STATE_HOME"] = (home / "state").getFullPathName().toStdString();
    const auto log = (home / "state").getChildFile ("Feldmoor/Vantrelo/Logs/Vantrelo.log");

    Times times;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto since = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    TestProcess app;
    if (! app.start ({ VN_PROGRAM }, env))
        return times;

    std::atomic<double> window { -1.0 };
    std::thread waiter ([&]
    {
        runCommand ({ "xdotool", "search", "--sync", "--onlyvisible", "--pid", juce::String (app.getPid()),
                      "--name", "^Vantrelo$" }, display.env(), 60000);
        window = since();
    });

    const auto end = start + 60000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end && withSession && (times.slots < 0 || times.song < 0))
    {
        const auto text = log.loadFileAsString();
        if (times.slots < 0 && text.indexOf ("Plugin loaded: ") >= 0)
        {
            int count = 0;
            for (int at = text.indexOf ("Plugin loaded: "); at >= 0; at = text.indexOf (at + 1, "Plugin loaded: "))
                ++count;
            if (count >= 4)
                times.slots = since();
        }
        if (times.song < 0 && text.contains ("Song loaded: "))
            times.song = since();
        juce::Thread::sleep (2);
    }

    waiter.join();
    times.window = window;
    app.kill (SIGTERM);
    app.waitForExit (20000);
    return times;
}

/** The floor: the four plug-ins created through JUCE on this thread while
    the song loads on another. Seconds until both are done. */
double floorRun (const juce::File& flac, double& pluginsOnly, double& songOnly)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::AudioFormatManager audioFormats;
    vn::registerAudioFormats (audioFormats);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::atomic<double> songDone { 0.0 };
    std::thread songThread ([&]
    {
        juce::String error;
        auto song = vn::loadSong (flac.getFullPathName(), audioFormats, 48000.0, error);
        songDone = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (song == nullptr)
            std::cerr << "floor song failed: " << error << "\n";
    });

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (auto& name : pluginNames)
    {
        juce::String error;
        instances.push_back (formats.createPluginInstance (zam (name), 48000.0, 512, error));
        if (instances.back() == nullptr)
            std::cerr << "floor plug-in " << name << " failed: " << error << "\n";
    }
    pluginsOnly = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    songThread.join();
    songOnly = songDone;
    return std::max (pluginsOnly, songOnly);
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

    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder work;
    const auto flac = work / "five-minutes.flac";
    if (! writeFlac (flac))
    {
        std::cerr << "could not write the FLAC\n";
        return 1;
    }
    const auto catalog = work / "plugins.xml";
    seedCatalog (work.folder);

    std::vector<double> windows, slots, songs, empties, floors, floorPlugins, floorSongs;
    int mappedFirst = 0;
    for (int i = 0; i < runs; ++i)
    {
        const auto t = runProgram (display, catalog, flac, true);
        windows.push_back (t.window);
        slots.push_back (t.slots);
        songs.push_back (t.song);
        mappedFirst += t.window >= 0 && t.window < std::max (t.slots, t.song) ? 1 : 0;
        empties.push_back (runProgram (display, catalog, flac, false).window);

        double p = 0, s = 0;
        floors.push_back (floorRun (flac, p, s));
        floorPlugins.push_back (p);
        floorSongs.push_back (s);
    }

    const auto ready = std::max (median (slots), median (songs));
    const auto floor = median (empties) + median (floors);
    std::cout << "exec to window mapped, session of four zam plug-ins and a 5-minute FLAC: " << median (windows)
              << " s (median of " << runs << ")\n"
              << "exec to window mapped, empty session: " << median (empties) << " s\n"
              << "exec to four slots installed: " << median (slots) << " s\n"
              << "exec to song installed: " << median (songs) << " s\n"
              << "window mapped before the restore finished: " << mappedFirst << " of " << runs << " runs\n"
              << "floor, four plug-ins created through JUCE: " << median (floorPlugins) << " s\n"
              << "floor, loadSong of the FLAC beside them: " << median (floorSongs) << " s\n"
              << "floor, both: " << median (floors) << " s\n"
              << "ready over (empty start + floor): " << (floor > 0 ? ready / floor : 0.0) << " (goal at most 1.10)\n";
    return 0;
}
