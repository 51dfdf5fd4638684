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
    the plain way hangs; these helpers turn that hang into a test failure
    instead of a stuck test program. Header-only.
*/
namespace vn::test
{
/** Makes a FIFO at file (replacing nothing); false when it can't. */
inline bool makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** For a call that must run on this thread (the message thread): from
    timeoutMs on, a second thread keeps giving the FIFO a writer that closes
    at once, so a call stuck in opening it returns. hadToRelease() tells
    whether it had to. */
class FifoRelease
{
public:
    explicit FifoRelease (const juce::File& fifo, int timeoutMs = 3000)
        : thread ([this, path = fifo.getFullPathName().toStdString(), timeoutMs]
          {
              const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
              while (! stop && juce::Time::getMillisecondCounter() < deadline)
                  juce::Thread::sleep (5);
              while (! stop)
              {
                  released = true;
                  const int fd = ::open (path.c_str(), O_RDWR | O_NONBLOCK);
                  if (fd >= 0)
                      ::close (fd);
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

/** Runs call on a thread of its own and says whether it returned within
    timeoutMs. When it did not, the FIFO is given a writer that closes at
    once, so that a call stuck in opening it sees an empty file and returns:
    the test fails and still ends. */
inline bool returnsWithoutWaitingFor (const juce::File& fifo, std::function<void()> call, int timeoutMs = 3000)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] { call(); done = true; });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    const bool inTime = done;
    while (! done)
    {
        // O_RDWR never waits on Linux, and it lets a waiting reader through.
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
        juce::Thread::sleep (20);
    }
    worker.join();
    return inTime;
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
