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
    turn every quit into a crash. finish() removes the jobs, interrupting
    them, and waits; a job still running after that keeps its pool, which is
    let go of without being destroyed, so its thread ends with the process.

    Owned by the main component; every call on the message thread.
*/
namespace vn
{
class JobPool
{
public:
    JobPool() : pool (std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::normal)) {}

    /** Finishes as finish (5000) does, JUCE's own wait. */
    ~JobPool() { finish (5000); }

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

    /** Removes every job, asking running ones to exit, and waits up to
        timeoutMs for them. True when none runs any more; otherwise the pool
        and its thread are left running, never destroyed, and the rest of
        this object's life it runs nothing. */
    bool finish (int timeoutMs)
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

    /** As finish, except that a job still queued is not removed: it gets
        its turn within timeoutMs, and is asked to exit once it runs, as the
        running one is. For jobs whose result the user is waiting for, which
        finish would drop unrun. True when all ended. */
    bool finishAfterJobs (int timeoutMs)
    {
        if (pool == nullptr)
            return true;

        struct Running : juce::ThreadPool::JobSelector
        {
            bool isJobSuitable (juce::ThreadPoolJob* job) override { return job->isRunning(); }
        } running;

        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (getNumJobs() > 0 && juce::Time::getMillisecondCounterHiRes() < end)
        {
            pool->removeAllJobs (true, 0, &running);   // asks, waits not
            juce::Thread::sleep (2);
        }
        return finish (0);
    }

private:
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (JobPool)
};
}
