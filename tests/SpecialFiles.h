#pragma once

#include "app/SafeText.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

/*  Names that stand for something other than a regular file: a FIFO, which
    makes a plain open for reading wait for a writer. A reader that opens one
    the plain way hangs; these helpers see it waiting there and turn that
    hang into a test failure instead of a stuck test program. Header-only.
*/
namespace vn::test
{
/** Makes a FIFO at file (replacing nothing); false when it can't. */
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** Whether a thread of this process, or of a process started below it,
    sleeps in opening a FIFO: the kernel then says "wait_for_partner" in the
    thread's /proc wchan (a plain open of a FIFO waits there for the other
    end). The tests that ask have no FIFO of their own open, so any such
    thread waits on the one under test. */
inline bool someThreadWaitsOnAFifo()
{
    // This process and every process whose chain of parents leads to it.
    std::vector<pid_t> family { ::getpid() };
    std::vector<std::pair<pid_t, pid_t>> parents;   // (pid, parent)
    if (auto* proc = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (proc))
        {
            const auto pid = (pid_t) std::atoi (entry->d_name);
            if (pid <= 0)
                continue;
            const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 2)
                parents.push_back ({ pid, (pid_t) fields[2].getIntValue() });
        }
        ::closedir (proc);
    }
    for (size_t known = 0; known < family.size(); ++known)
        for (auto& [pid, parent] : parents)
            if (parent == family[known])
                family.push_back (pid);

    for (auto pid : family)
    {
        const juce::File tasks ("/proc/" + juce::String (pid) + "/task");
        for (auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("wchan").loadFileAsString().trim() == "wait_for_partner")
                return true;
    }
    return false;
}

/** Watches for a call stuck opening a FIFO, while it runs on this thread (or
    in a program this thread started): whenever a thread waits in opening
    one (someThreadWaitsOnAFifo), a second thread gives the FIFO a writer
    that closes at once, so the call sees an empty file and returns, and
    hadToRelease() tells that it had to. It waits for nothing but that: a
    busy machine that is slow to get there releases nothing. Past
    hungAfterMs, the outer limit of a test that hangs in another way, it
    lets the FIFO through in any case. */
class FifoRelease
{
public:
    explicit FifoRelease (const juce::File& fifo, int hungAfterMs = 120000)
        : thread ([this, path = fifo.getFullPathName().toStdString(), hungAfterMs]
          {
              const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hungAfterMs;
              while (! stop)
              {
                  if (someThreadWaitsOnAFifo() || juce::Time::getMillisecondCounter() >= deadline)
                  {
                      released = true;
                      // O_RDWR never waits on Linux, and it lets a waiting reader through.
                      const int fd = ::open (path.c_str(), O_RDWR | O_NONBLOCK);
                      if (fd >= 0)
                          ::close (fd);
                  }
                  juce::Thread::sleep (20);
              }
          })
    {
    }

    ~FifoRelease() { stop = true; thread.join(); }

    bool hadToRelease() const { return released; }

private:
    std::atomic<bool> stop { false }, released { false };
    std::thread thread;
};

/** Runs call on a thread of its own and says whether it returned without
    waiting in opening the FIFO (see FifoRelease, which lets it through). */
inline bool returnsWithoutWaitingFor (const juce::File& fifo, std::function<void()> call)
{
    bool waited = false;
    {
        FifoRelease release (fifo);
        std::thread worker (std::move (call));
        worker.join();
        waited = release.hadToRelease();
    }
    return ! waited;
}

/** Every name below folder, at any depth, that is not strict UTF-8 or holds
    U+FFFD: what a folder made under a repaired name leaves. */
inline std::vector<std::string> namesNotUtf8Below (const std::string& folder)
{
    std::vector<std::string> found;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (name == "." || name == "..")
                continue;
            const auto path = folder + "/" + name;
            if (! isStrictUtf8 (name.data(), name.size()) || name.find ("\xef\xbf\xbd") != std::string::npos)
                found.push_back (path);
            if (entry->d_type == DT_DIR)
                for (auto& below : namesNotUtf8Below (path))
                    found.push_back (below);
        }
        ::closedir (dir);
    }
    return found;
}
}
