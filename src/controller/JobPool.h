#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>

/*  A juce::ThreadPool of one thread that a quit can leave behind instead of
    killing.

    Destroying JUCE's pool while a job still runs kills the job's thread
    (pthread_cancel); the unwinding meets the catch (...) JUCE puts around
    every job and the process aborts ("FATAL: exception not rethrown"),
    leaving a crash dump. A job stuck in a read that never returns would so
    turn every quit into a crash. stopJobs() removes the jobs, interrupting
    them, and waits; a job still running after that keeps its pool, which is
    let go of without being destroyed, so its thread ends with the process.
    A wait that asks the jobs to stop says so in its name (stopJobs); one
    that only waits does not (waitForJobs).

    Owned by the main component; every call on the message thread.
*/
namespace vn
{
class JobPool
{
public:
    JobPool() : pool (std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::normal)) {}

    /** Stops as stopJobs (5000) does, JUCE's own wait. */
    ~JobPool() { stopJobs (5000); }

    /** As juce::ThreadPool::addJob. After a pool was left behind a job is
        not run (and deleted when the pool was to delete it). */
    void addJob (juce::ThreadPoolJob* job, bool deleteJobWhenFinished)
    {
        if (pool != nullptr)
            pool->addJob (job, deleteJobWhenFinished);
        else if (deleteJobWhenFinished)
            delete job;
    }

    template <typename Function>
    void addJob (Function&& job)
    {
        if (pool != nullptr)
            pool->addJob (std::forward<Function> (job));
    }

    int getNumJobs() const noexcept { return pool != nullptr ? pool->getNumJobs() : 0; }

    /** Removes every job still queued, asks the running one to exit, and
        waits up to timeoutMs for it. True when none runs any more; otherwise
        the pool and its thread are left running, never destroyed, and the
        rest of this object's life it runs nothing. */
    bool stopJobs (int timeoutMs)
    {
        if (pool == nullptr)
            return true;
        if (pool->removeAllJobs (true, timeoutMs))
            return true;

        // Deliberately not deleted: deleting it would kill the thread.
        juce::Logger::writeToLog ("A background job did not end at quit; it is left to the end of the process");
        (void) pool.release();
        return false;
    }

    /** Waits up to timeoutMs for every job, queued ones included, to run to
        its end, asking none to stop: for jobs whose result the user is
        waiting for. True when the pool is empty; otherwise the jobs are left
        as they are. Blocks the calling thread. */
    bool waitForJobs (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (getNumJobs() > 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

private:
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
}
