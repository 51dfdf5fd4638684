#include "controller/SongTestSupport.h"
#include "plugins/PluginCatalog.h"
#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

/*  A quit sent from outside (a logout's SIGTERM, Ctrl+C in the terminal, a
    closed terminal's SIGHUP) reaches the main component the way the close
    button does: during a take export it shows the notice and waits for the
    file instead of ending the run at once. */
namespace vn::test
{
namespace
{
juce::String signalName (int sig)
{
    return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : juce::String (sig);
}
}

VN_TEST_CHILD (QuitSignalChild)
{
    const juce::File out (juce::SystemStats::getEnvironmentVariable ("VN_QUIT_SIGNAL_OUT", {}));
    const int sig = juce::SystemStats::getEnvironmentVariable ("VN_QUIT_SIGNAL", "0").getIntValue();
    const bool ignored = juce::SystemStats::getEnvironmentVariable ("VN_QUIT_SIGNAL_IGNORED", {}) == "1";
    juce::StringArray report;

    // As started from a terminal, or under nohup.
    std::signal (sig, ignored ? SIG_IGN : SIG_DFL);
    {
        MainFixture f;
        SongLog log;
        auto options = withoutAudio();
        auto main = std::make_unique<MainComponent> (f.settingsFolder(), options);
        main->engine.prepare (48000.0, 512);
        main->loadSong (writeSong (f.temp / "long.wav", makeClicks (100.0, 120.0)), std::nullopt);
        if (! waitForSong (*main, false))
            report.add ("no song");
        recordTake (*main, 0.0, 90.0);
        const auto amp = PluginCatalog::getBuiltInDescription().front();
        main->engine.chain.setSlotPlugin (0, PluginCatalog::createBuiltInPlugin (amp), amp, {});

        // As the application wires it: the signal asks the component.
        bool quit = false, exportingAtQuit = false;
        installTerminationHandler ([&] { main->requestQuit ([&] { quit = true; exportingAtQuit = main->takes.exporting; }); });

        const auto file = f.temp / "signalled.wav";
        main->exportTake (takeExportTake, file, false);
        ::kill (::getpid(), sig);

        if (ignored)
        {
            pumpMessages (300);
            if (main->isQuitWaiting() || quit)
                report.add ("an ignored signal asked to quit");
            removeTerminationHandler();
            main.reset();   // waits for the export
            out.replaceWithText (report.isEmpty() ? "ignored" : report.joinIntoString ("; "));
            return;
        }

        if (! pumpUntil ([&] { return main->isQuitWaiting(); }))
            report.add ("no quit asked for");
        auto* notice = shownMessage (*main);
        if (notice == nullptr || notice->getTitle() != MainComponent::quitNoticeTitle)
            report.add ("no notice");
        if (quit)
            report.add ("quit at once");

        if (! waitFor ([&] { return quit; }, 60.0))
            report.add ("no quit after the export");
        else if (exportingAtQuit)
            report.add ("quit before the export ended");
        if (! file.existsAsFile())
            report.add ("no file");
        if (log.count ("Take exported (") != 1)
            report.add ("no export line");

        removeTerminationHandler();
        main.reset();
    }
    out.replaceWithText (report.isEmpty() ? "clean" : report.joinIntoString ("; "));
}

TEST (QuitSignals, EachAsksTheMainComponentAndAnExportIsWaitedFor)
{
    // In a child process: before, SIGINT and SIGHUP ended it on the spot.
    // A signal ignored from the start (nohup) stays ignored.
    struct Case { int sig; bool ignored; const char* expected; };
    const Case cases[] = {
        { SIGTERM, false, "clean" },
        { SIGINT,  false, "clean" },
        { SIGHUP,  false, "clean" },
        { SIGHUP,  true,  "ignored" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE ((signalName (c.sig) + (c.ignored ? " ignored" : "")).toStdString());
        TempFolder temp;
        const auto out = temp / "out.txt";
        int exitCode = -1;
        const bool ended = runSelfWithin ({ childArgument ("QuitSignalChild") },
                                          { { "VN_QUIT_SIGNAL_OUT", out.getFullPathName() },
                                            { "VN_QUIT_SIGNAL", juce::String (c.sig) },
                                            { "VN_QUIT_SIGNAL_IGNORED", c.ignored ? "1" : "0" } },
                                          90000, &exitCode);
        EXPECT_TRUE (ended) << "the child did not end";
        EXPECT_EQ (exitCode, 0);
        EXPECT_EQ (out.loadFileAsString(), c.expected);
    }
}
}
