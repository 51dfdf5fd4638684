/*
 * Tests MainComponent's lifetime: the defaults and child order on first start, the settings it
 * reads when built and writes when destroyed, and how long shutdown takes with background jobs
 * still running. readSettings returns XML whose child elements carry "name" and "val" attributes;
 * the tests copy them into a PropertySet to check them. EndlessJob stands for work that stops only
 * through its pool or its cancel flag. A lambda blocked on an event stands for work that answers
 * neither.
 */
#include "ControllerTestSupport.h"
#include "controller/MainSettings.h"

#include <gtest/gtest.h>

using namespace vn;
using vn::test::MainFixture;

TEST (MainComponentLifetime, FirstStartHasTheDefaultsAndTheWidgetsInOrder)
{
    MainFixture f;
    auto main = f.make();

    EXPECT_EQ (main->getWidth(), 920);
    EXPECT_EQ (main->getHeight(), 552);
    EXPECT_DOUBLE_EQ (main->getScale(), 1.25);
    EXPECT_TRUE (main->tipsOn);
    EXPECT_FALSE (main->globalKeys);
    EXPECT_DOUBLE_EQ (main->tunerA4, 440.0);
    EXPECT_TRUE (main->projectName.isEmpty());
    EXPECT_FALSE (main->setTab);
    EXPECT_FALSE (main->engine.isAttachedToDevices());
    // While main exists, its look is the default LookAndFeel. After reset the default is still
    // non-null, so destruction leaves a valid look behind.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &main->look);

    // Children in the order they were added: header first, footer last.
    std::vector<juce::Component*> expected {
        &main->tipsButton, &main->helpButton, &main->gearButton, &main->pageTabs,
        &main->setNameButton, &main->setBackButton,
    };
    // Each listed widget must come after the one before it. The pairs checked below pin other
    // widgets' relative order.
    const int firstIndex = main->getIndexOfChildComponent (&main->tipsButton);
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_GT (main->getIndexOfChildComponent (expected[i]),
                   main->getIndexOfChildComponent (expected[i - 1])) << i;
    EXPECT_LT (main->getIndexOfChildComponent (&main->fileButton),
               main->getIndexOfChildComponent (&main->waveform));
    EXPECT_LT (main->getIndexOfChildComponent (main->slotCards[3].get()),
               main->getIndexOfChildComponent (&main->blendKnob));
    EXPECT_LT (main->getIndexOfChildComponent (&main->projectButton),
               main->getIndexOfChildComponent (&main->saveButton));
    EXPECT_GE (firstIndex, 0);

    EXPECT_FALSE (main->setNameButton.isVisible());
    EXPECT_FALSE (main->clearTakeButton.isVisible());
    EXPECT_TRUE (main->tunerButton.isVisible());
    EXPECT_EQ (main->fileButton.getButtonText(), "No file");
    EXPECT_FLOAT_EQ (main->outputKnob.getValue(), 0.75f);

    // No widget of the main page takes the keyboard focus.
    for (auto* c : main->getChildren())
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName();

    main.reset();
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);

    // The destructor saved the settings.
    auto xml = f.readSettings();
    ASSERT_NE (xml, nullptr);
    juce::PropertySet stored;
    for (auto* e : xml->getChildIterator())
        stored.setValue (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    EXPECT_TRUE (stored.getBoolValue ("keysClick"));
    EXPECT_TRUE (stored.containsKey ("includePlayback"));
}

namespace
{
/** A job that runs until it is told to stop, through its pool or a flag. */
struct EndlessJob : juce::ThreadPoolJob
{
    // With a null flag, only the pool's shouldExit can end the job.
    explicit EndlessJob (std::shared_ptr<std::atomic<bool>> flag)
        : juce::ThreadPoolJob ("endless"), cancel (std::move (flag)) {}

    JobStatus runJob() override
    {
        // Set before the loop, so the test can wait until the job is really running before it
        // starts the shutdown.
        started = true;
        // Polls every millisecond. The job ends on whichever comes first, the pool's exit request
        // or the shared flag.
        while (! shouldExit() && (cancel == nullptr || ! cancel->load()))
            juce::Thread::sleep (1);
        return jobHasFinished;
    }

    std::shared_ptr<std::atomic<bool>> cancel;
    std::atomic<bool> started { false };
};
}

TEST (MainComponentLifetime, JobsThatRunUntilCancelledLetShutdownFinishAtOnce)
{
    // One endless job in each pool, each answering only its cancel flag. The
    // take export is waited for without being asked to stop, for its wait
    // (short here), and then stopped through its own flag.
    MainFixture f;
    auto options = vn::test::withoutAudio();
    // A 200 ms export wait keeps the export's waiting well within the one-second limit checked
    // below.
    options.takeExportWaitMs = 200;
    auto main = std::make_unique<MainComponent> (f.settingsFolder(), options);
    auto* song = new EndlessJob (main->analysisCancel);
    auto* speed = new EndlessJob (main->speedKeyCancel);
    auto* set = new EndlessJob (main->setCancel);
    auto* take = new EndlessJob (main->takes.exportStop);
    main->songPool.addJob (song, true);
    main->speedKeyPool.addJob (speed, true);
    main->setPool.addJob (set, true);
    main->takes.exportPool.addJob (take, true);
    // Waiting until every job has started means the destructor meets four running jobs, not queued
    // ones.
    for (auto* job : { song, speed, set, take })
        while (! job->started)
            juce::Thread::sleep (1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    main.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

TEST (MainComponentLifetime, AJobThatNeverReturnsIsLeftRunningAtQuitNotKilled)
{
    // A read that never returns (a stalled drive) answers neither its pool
    // nor a flag. Killing its thread aborts the process with a crash dump;
    // the quit leaves it running instead, after the pool's usual wait.
    MainFixture f;
    auto main = f.make();
    // Shared pointers keep the event and the flag alive in the lambda after main is gone, so the
    // test can still signal the job at the end.
    auto release = std::make_shared<juce::WaitableEvent>();
    auto started = std::make_shared<std::atomic<bool>> (false);
    main->songPool.addJob ([release, started] { *started = true; release->wait (-1); });
    while (! *started)
        juce::Thread::sleep (1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    main.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    // The bounds show the quit waited about four seconds for the stuck job and then went on
    // without ending it.
    EXPECT_GE (waited, 3900.0);
    EXPECT_LT (waited, 6000.0);

    release->signal();   // the job ends; its pool stays behind, idle
}

TEST (MainComponentLifetime, StoredSettingsAreReadAtStartAndWrittenAtShutdown)
{
    MainFixture f;
    PickerLists lists;
    lists.favorites.add ("VST3-ZamComp-1");
    // A tunerA4 of 500 comes back as 450, so the stored pitch is capped. Blank lines in
    // recentFiles are dropped. The first line of "keys" becomes jumpSeconds.
    f.writeSettings ({ { "pluginList", lists.toXmlString() }, { "tunerA4", "500" }, { "tips", "0" }, { "globalKeys", "1" },
                       { "recentFiles", "/a.wav\n\n/b.wav\n" }, { "scale", "1.5" },
                       { "includePlayback", "0" }, { "audioDevice", "" },
                       { "keys", "7.5\n32:2:Ctrl+Space" } });
    {
        auto main = f.make();
        EXPECT_DOUBLE_EQ (main->tunerA4, 450.0);
        EXPECT_FALSE (main->tipsOn);
        EXPECT_TRUE (main->globalKeys);
        EXPECT_EQ (main->recentFiles, juce::StringArray ({ "/a.wav", "/b.wav" }));
        EXPECT_DOUBLE_EQ (main->getScale(), 1.5);
        EXPECT_FALSE (main->includePlayback);
        EXPECT_DOUBLE_EQ (main->keyBindings.jumpSeconds, 7.5);
        EXPECT_EQ (main->pickerLists.favorites, juce::StringArray ("VST3-ZamComp-1"));
        EXPECT_NE (main->keyboardHooks, nullptr);

        // The first layout of the window stores the scale as "size".
        main->setScale (main->getScale());
        // After setScale, the settings hold "size" (1.2 for a scale of 1.5) and no longer hold
        // "scale".
        EXPECT_FALSE (main->getSettings().containsKey ("scale"));
        EXPECT_DOUBLE_EQ (main->getSettings().getDoubleValue ("size"), 1.2);
        main->projectName = "Blues in A";
    }

    auto xml = f.readSettings();
    ASSERT_NE (xml, nullptr);
    juce::PropertySet stored;
    for (auto* e : xml->getChildIterator())
        stored.setValue (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    EXPECT_TRUE (stored.getBoolValue ("keysClick"));
    EXPECT_TRUE (stored.getValue ("keys").startsWith ("7.5\n"));
    // The blank lines read in are not written back.
    EXPECT_EQ (stored.getValue ("recentFiles"), "/a.wav\n/b.wav");
    EXPECT_EQ (stored.getValue ("projectName"), "Blues in A");
    EXPECT_TRUE (stored.getBoolValue ("globalKeys"));
    // Without a device state, "audioDevice" keeps what the file held.
    EXPECT_TRUE (stored.containsKey ("audioDevice"));
}

TEST (MainComponentLifetime, ListsFromTheSettingsAreCutToWhatTheProgramKeeps)
{
    auto numbered = [] (const juce::String& prefix, int count)
    {
        juce::StringArray lines;
        for (int i = 0; i < count; ++i)
            lines.add (prefix + juce::String (i));
        return lines;
    };

    MainFixture f;
    PickerLists stored;
    // Each stored list is longer than its cap, and the song list starts with blank lines, so the
    // caps and the skipping are both tested.
    stored.favorites = numbered ("VST3-Fav-", 12000);
    stored.recent = numbered ("VST3-Recent-", 7);
    stored.hidden = numbered ("VST3-Hidden-", 10001);
    stored.open = numbered ("Vendor ", 20000);
    const auto songs = numbered ("/m/", 300000);
    f.writeSettings ({ { "pluginList", stored.toXmlString() }, { "recentFiles", "\n\n" + songs.joinIntoString ("\n") } });

    {
        auto main = f.make();
        juce::StringArray firstEight;
        firstEight.addArray (songs, 0, 8);
        // Blank lines are skipped and only the first eight paths are kept.
        EXPECT_EQ (main->recentFiles, firstEight);

        const auto& lists = main->pickerLists;
        // The caps keep the start of each list: 5 recent entries, and 10000 each of favorites,
        // hidden and open, with favorites ending at index 9999.
        EXPECT_EQ (lists.recent, numbered ("VST3-Recent-", 5));
        EXPECT_EQ (lists.favorites.size(), 10000);
        EXPECT_EQ (lists.favorites[9999], "VST3-Fav-9999");
        EXPECT_EQ (lists.hidden.size(), 10000);
        EXPECT_EQ (lists.open.size(), 10000);
        EXPECT_EQ (lists.open[0], "Vendor 0");
    }

    // What the quit writes back is what was kept.
    auto xml = f.readSettings();
    ASSERT_NE (xml, nullptr);
    juce::String recent;
    for (auto* e : xml->getChildIterator())
        if (e->getStringAttribute ("name") == "recentFiles")
            recent = e->getStringAttribute ("val");
    // The quit writes only the eight paths that were kept.
    EXPECT_EQ (recent, songs.joinIntoString ("\n", 0, 8));
}
