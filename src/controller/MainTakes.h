#pragma once

#include "controller/JobPool.h"
#include "engine/TakeExport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/*  The main component's state for takes and their export (the operations are
    in MainTakes.cpp): what the take button and regions last showed, the
    export under way with its pool and stop flag, the quit that waits for it,
    and a take carried over a reload at a new device rate.

    Plain state, owned by the main component and used on the message thread;
    only an export context's job part and outcome are touched by the export
    thread, as its comment says.
*/
namespace vn
{
/** What the plug-in creation callbacks and the export job share. Message
    thread only, except the job, which the export thread alone touches while
    it renders, and the outcome, which it writes before it sets done. */
struct TakeExportContext
{
    std::shared_ptr<TakeRenderJob> job;
    juce::File file;
    int remaining = 0;
    juce::StringArray failedNames;

    // The job is on the export pool (message thread).
    bool rendering = false;

    // The outcome, written by the export thread before it sets done.
    juce::Result written = juce::Result::ok();
    bool stopped = false;   // stopped at quit: nothing written
    double seconds = 0.0;
    std::atomic<bool> done { false };

    /** The recorder's write count when the take was shared (message thread). */
    juce::uint32 takeWrites = 0;
};

/** The take of a song that is being loaded again at a new device rate, put
    back once that load (generation) is installed. */
struct CarriedTake
{
    juce::AudioBuffer<float> audio;
    std::vector<bool> chunkWritten;
    double sampleRate = 0.0;
    int mode = 0;
    int generation = -1;
};

struct TakeState
{
    std::array<int, 2> shown { -1, -1 };        ///< recorder version and mode last shown
    std::array<bool, 2> uiFlags { false, false };   ///< clear-take visible, take playback shown

    bool exporting = false;
    juce::String exportError;
    JobPool exportPool;
    /** Tells a running export to stop; set only at quit, once the export
        did not end within the wait or the player chose to close at once. */
    std::shared_ptr<std::atomic<bool>> exportStop = std::make_shared<std::atomic<bool>> (false);
    /** The export from its start to its outcome; none while idle. */
    std::shared_ptr<TakeExportContext> exportUnderWay;
    /** The export whose job is on the pool, as long as its job exists. */
    std::weak_ptr<TakeExportContext> exportJob;

    /** The quit that waits for the export, and which of the requests it is
        (a time-out of an earlier one finds another number). */
    std::function<void()> quitWaiting;
    int quitRequest = 0;
    /** Export waits of quit requests that have not run out yet, called off
        or not. */
    int exportWaitsRunning = 0;

    /** The recorder's write count when the take of the last export that was
        written was shared: the take is kept while it has not moved since. */
    bool exported = false;
    juce::uint32 exportedWrites = 0;

    CarriedTake carried;
};
}
