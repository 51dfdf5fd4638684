#include "PluginTestSupport.h"
#include "app/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vn::SpawnedProcess;
using namespace vn::test;

TEST (SpawnedProcess, ChildGetsDevNullAndNoInheritedDescriptors)
{
    TempFolder temp;
    const auto report = temp / "descriptors.txt";
    const auto leaked = temp / "leaked.txt";

    // Descriptors a careless start would hand on: no O_CLOEXEC on purpose.
    const int file = ::open (leaked.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0600);
    int pipeEnds[2] = { -1, -1 };
    ASSERT_EQ (::pipe (pipeEnds), 0);
    ASSERT_GE (file, 0);

    SpawnedProcess child;
    ASSERT_TRUE (child.start ({ scanChildExecutable().getFullPathName(), "--report-descriptors", report.getFullPathName() }));
    ASSERT_TRUE (child.waitForExit (10000));
    EXPECT_TRUE (child.exitedNormally());

    ::close (file);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);

    juce::StringArray lines;
    lines.addLines (report.loadFileAsString().trim());
    ASSERT_GE (lines.size(), 3);

    for (auto& line : lines)
    {
        SCOPED_TRACE (line.toStdString());
        const auto fd = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
        const auto target = line.fromFirstOccurrenceOf (" ", false, false);

        if (fd <= 2)
            EXPECT_EQ (target, "/dev/null");
        else // only what the reporting child opened itself
            EXPECT_TRUE (target == report.getFullPathName() || target.startsWith ("/proc/")) << target;
    }
}

TEST (SpawnedProcess, ArgumentsArriveExactlyWithoutAShell)
{
    TempFolder temp;
    const auto report = temp / "arguments.txt";
    const juce::StringArray arguments { "", "two words", "\"quoted\"", "$HOME", "semi;colon" };

    juce::StringArray command { "/bin/sh", "-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"",
                                report.getFullPathName() };
    command.addArray (arguments);

    SpawnedProcess child;
    ASSERT_TRUE (child.start (command));
    ASSERT_TRUE (child.waitForExit (10000));

    juce::StringArray expected;
    for (auto& a : arguments)
        expected.add ("[" + a + "]");
    EXPECT_EQ (report.loadFileAsString().trimEnd(), expected.joinIntoString ("\n"));
}

TEST (SpawnedProcess, EveryChildIsReaped)
{
    struct Case { const char* name; juce::StringArray command; bool starts; int exitCode, signal; bool kill; };
    const Case cases[] = {
        { "exit code kept",        { "/bin/sh", "-c", "exit 3" }, true, 3, 0, false },
        { "killed while running",  { "/bin/sleep", "30" },        true, -1, SIGKILL, true },
        { "missing program",       { "/no/such/program" },        false, -1, 0, false },
        { "relative path refused", { "sleep", "1" },              false, -1, 0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpawnedProcess child;
        ASSERT_EQ (child.start (c.command), c.starts);
        if (c.kill)
        {
            EXPECT_TRUE (child.isRunning());
            child.kill();
        }
        EXPECT_TRUE (child.waitForExit (10000));
        EXPECT_EQ (child.getExitCode(), c.exitCode);
        EXPECT_EQ (child.getTerminatingSignal(), c.signal);
        EXPECT_TRUE (noZombieChildren());
    }

    // The destructor ends a child that still runs.
    pid_t pid = 0;
    {
        SpawnedProcess child;
        ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }));
        pid = child.getProcessId();
    }
    EXPECT_NE (::kill (pid, 0), 0);
    EXPECT_TRUE (noZombieChildren());
}

/*  A child apart from the program is in a process group of its own from its
    start, so that what a terminal sends to the program's group never
    reaches it, and a quit signal sent to it alone (a logout's SIGTERM) is
    held from its first instruction, also in a program that never takes it
    (our own children then ignore it). Any other child is in our group and
    ends by it. */
TEST (SpawnedProcess, AChildApartFromTheProgramIsOutOfItsGroupAndItsQuitSignals)
{
    struct Case { const char* name; SpawnedProcess::Signals signals; bool ownGroup; };
    const Case cases[] = {
        { "like any program",       SpawnedProcess::Signals::likeAnyProgram,      false },
        { "apart from the program", SpawnedProcess::Signals::apartFromTheProgram, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpawnedProcess child;
        ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }, c.signals));
        const auto pid = child.getProcessId();
        EXPECT_EQ (::getpgid (pid) == pid, c.ownGroup);
        EXPECT_EQ (::getpgid (pid) == ::getpgrp(), ! c.ownGroup);

        for (auto s : { SIGINT, SIGHUP, SIGTERM })
            ::kill (pid, s);
        EXPECT_EQ (child.waitForExit (1000), ! c.ownGroup);
        EXPECT_EQ (child.getTerminatingSignal() != 0, ! c.ownGroup);
        child.kill();
        EXPECT_TRUE (noZombieChildren());
    }
}
