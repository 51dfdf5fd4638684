#include "controller/SongTestSupport.h"
#include "plugins/PluginCatalog.h"
#include "app/Log.h"
#include "app/QuitSignals.h"
#include "TestDisplay.h"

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

/*  A plug-in that never returns from its end: the quit hangs after the
    session is saved. A second quit signal then ends the run at once, as the
    first quit would have: session and settings on disk, "Quit" last in the
    log, no run marker, exit code 0. The same for a second signal that came
    before the session was saved: the run ends as soon as it is. Before, the
    later signals were absorbed and the process hung for good. */
namespace
{
class HangsWhenDeleted : public juce::AudioProcessor
{
public:
    explicit HangsWhenDeleted (juce::File marker)
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo())),
          hangingMarker (std::move (marker)) {}

    ~HangsWhenDeleted() override
    {
        hangingMarker.create();
        for (;;)
            ::pause();
    }

    const juce::String getName() const override { return "Hangs"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override { dest.append ("hangs", 5); }
    void setStateInformation (const void*, int) override {}

private:
    juce::File hangingMarker;
};
}

VN_TEST_CHILD (QuitHangsChild)
{
    const juce::File out (juce::SystemStats::getEnvironmentVariable ("VN_QUIT_OUT", {}));
    const bool signalBeforeSave = juce::SystemStats::getEnvironmentVariable ("VN_QUIT_SIGNAL_BEFORE_SAVE", {}) == "1";
    std::signal (SIGTERM, SIG_DFL);

    startLog (out.getChildFile ("Logs"));
    auto main = std::make_unique<MainComponent> (out.getChildFile ("settings"), withoutAudio());
    juce::PluginDescription hangs;
    hangs.name = "Hangs";
    hangs.pluginFormatName = "VST3";
    hangs.fileOrIdentifier = "/nowhere/Hangs.vst3";
    main->engine.chain.setSlotPlugin (0, std::make_unique<HangsWhenDeleted> (out.getChildFile ("hanging")), hangs, {});

    // As the application does: the loop answers the first signal; the quit
    // then begins.
    installTerminationHandler ([] {});
    removeTerminationHandler();
    if (signalBeforeSave)
        ::kill (::getpid(), SIGTERM);

    main.reset();   // saves, then hangs in the plug-in's end
    (out.getChildFile ("returned")).create();
}

TEST (QuitSignals, ASecondSignalEndsAQuitThatHangsOnceTheSessionIsSaved)
{
    for (const bool beforeSave : { false, true })
    {
        SCOPED_TRACE (beforeSave ? "the second signal before the save" : "the second signal while a plug-in hangs");
        TempFolder temp;
        TestProcess child;
        ASSERT_TRUE (child.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                    childArgument ("QuitHangsChild") },
                                  { { "VN_QUIT_OUT", temp.folder.getFullPathName().toStdString() },
                                    { "VN_QUIT_SIGNAL_BEFORE_SAVE", beforeSave ? "1" : "0" } }));
        if (! beforeSave)
        {
            const auto end = juce::Time::getMillisecondCounter() + 60000;
            while (child.isRunning() && ! (temp / "hanging").exists() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            ASSERT_TRUE ((temp / "hanging").exists()) << "the quit never reached the plug-in";
            child.kill (SIGTERM);
        }

        const bool ended = child.waitForExit (60000);
        if (! ended)
            child.kill (SIGKILL);
        ASSERT_TRUE (ended) << "the quit hangs";
        EXPECT_EQ (child.getTermSignal(), 0);
        EXPECT_EQ (child.getExitCode(), 0);
        EXPECT_FALSE ((temp / "returned").exists());
        EXPECT_TRUE ((temp / "settings/session.vantrelo").existsAsFile());
        EXPECT_TRUE ((temp / "settings/Vantrelo.settings").existsAsFile());
        const auto log = (temp / "Logs/Vantrelo.log").loadFileAsString();
        EXPECT_TRUE (log.contains ("A second quit signal")) << log;
        EXPECT_TRUE (log.trimEnd().endsWith ("  Quit")) << log;
        EXPECT_FALSE ((temp / "Logs/running").exists());
    }
}
}
