#include "engine/JackProbe.h"

#include "app/SpawnedProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <dlfcn.h>
#include <jack/jack.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vn
{
namespace
{
constexpr const char* probeArgument = "--probe-jack";

/** The name a probe child takes as its JACK open begins: its parent reads
    it (/proc/<pid>/comm) to know whether the child may still be ended. */
constexpr const char* openingName = "vn-jack-open";

/** Exit codes of the probe child. */
enum ProbeExit
{
    exitServerRuns = 0,
    exitNoServer = 1,
    exitNoLibrary = 2,
    exitBoundReached = 3
};

using Clock = std::chrono::steady_clock;

/** The probe child's watch on itself: ends the child jackProbeBoundSeconds
    after its JACK open began, or after its start while it has not got that
    far (loading JACK's library creates nothing). Never sooner after the
    open's start, where JACK may be creating its metadata store. */
std::atomic<Clock::rep> watchedSince { 0 };

void watchProbeChild()
{
    std::thread ([]
    {
        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto since = Clock::time_point (Clock::duration (watchedSince.load()));
            if (Clock::now() - since >= std::chrono::seconds (jackProbeBoundSeconds))
                ::_exit (exitBoundReached);
        }
    }).detach();
}

/** The probe child's work: 0 when a client could be opened, 1 when JACK
    answered without one, 2 without a JACK library. */
int openOneJackClient()
{
    watchedSince = Clock::now().time_since_epoch().count();
    watchProbeChild();

    void* library = ::dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = ::dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return exitNoLibrary;

    using Open = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*) (jack_client_t*);
    const auto open = reinterpret_cast<Open> (::dlsym (library, "jack_client_open"));
    const auto close = reinterpret_cast<Close> (::dlsym (library, "jack_client_close"));
    if (open == nullptr || close == nullptr)
        return exitNoLibrary;

    // A name of this child's own: JACK keeps a client's socket under its
    // name alone, whatever the server, so a client of the same name that
    // another program opens at this moment would take it and fail this open.
    const auto name = "VantreloProbe-" + std::to_string (::getpid());

    // From here on the child is never ended from outside: it tells so by
    // its name, which it takes before its open begins.
    ::prctl (PR_SET_NAME, openingName, 0, 0, 0);
    watchedSince = Clock::now().time_since_epoch().count();
    jack_status_t status {};
    auto* client = open (name.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        return exitNoServer;
    close (client);
    return exitServerRuns;
}

/*  Runs before main() in every program that links this file, with the
    arguments glibc hands to constructors: started as a probe child, the
    program probes and ends here, before any of its own start-up (a test
    program would otherwise run its tests). */
__attribute__ ((constructor)) void answerJackProbeIfAsked (int argc, char** argv, char**)
{
    if (argc == 2 && argv != nullptr && argv[1] != nullptr && std::strcmp (argv[1], probeArgument) == 0)
    {
        SpawnedProcess::ignoreQuitSignals();
        ::_exit (openOneJackClient());
    }
}

juce::String seconds (double ms)
{
    return juce::String (ms / 1000.0, 1) + " s";
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A process's state letter from /proc (R, S, D, T, t, Z, ...), 0 when gone. */
char processState (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

std::string processName (pid_t pid)
{
    std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}

bool isStopped (char state) { return state == 'T' || state == 't'; }

/** Ends a probe child that has not begun its JACK open; leaves one that
    has. The child is stopped while its name is read, so that it cannot
    begin its open between the look and the kill; one that was stopped
    already (from a terminal) is not let go on. True when it is gone. */
bool endUnlessOpening (SpawnedProcess& probe)
{
    const pid_t pid = probe.getProcessId();
    if (pid == 0)
        return true;

    const bool wasStopped = isStopped (processState (pid));
    if (! wasStopped)
    {
        ::kill (pid, SIGSTOP);
        for (int i = 0; i < 2000; ++i)
        {
            const auto state = processState (pid);
            if (isStopped (state) || state == 'Z' || state == 0)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    if (! probe.isRunning())
        return true;

    if (processName (pid) == openingName)
    {
        if (! wasStopped)
            ::kill (pid, SIGCONT);
        return false;
    }

    probe.kill();
    return true;
}

/** What the owner of a running probe tells it, and what it learns back. */
struct ProbeControl
{
    std::atomic<bool> quit { false };      // the program quits: end the child unless it opens
    std::atomic<bool> settled { false };   // nothing is left for a quit to do
};

/** Runs one probe: gives its verdict once, and returns once the child has
    ended; a child that began its open is waited for until it ends by
    itself, also after the verdict. */
void runProbe (ProbeControl& control, const std::function<void (JackProbeResult)>& verdict)
{
    // /proc/self/exe names this program even when its file was deleted or
    // moved since it started, and whatever bytes its folder's name holds.
    // Apart from the program's signals: a Ctrl+C for the program's process
    // group, or a logout's SIGTERM, would end it inside its open.
    SpawnedProcess probe;
    if (! probe.startRaw ({ "/proc/self/exe", probeArgument }, SpawnedProcess::Signals::apartFromTheProgram))
    {
        control.settled = true;
        verdict (JackProbeResult::failed);
        return;
    }

    const auto startMs = nowMs();
    bool given = false, opening = false;
    while (probe.isRunning())
    {
        const bool quitting = control.quit.load();
        if (! given && (quitting || nowMs() - startMs >= jackProbeWaitSeconds * 1000.0))
        {
            given = true;
            opening = ! endUnlessOpening (probe);
            verdict (JackProbeResult::noAnswer);
            if (! opening)
                break;
        }
        else if (quitting && ! opening)
        {
            opening = ! endUnlessOpening (probe);
        }

        if (opening)
            control.settled = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    control.settled = true;
    if (given)
        return;

    switch (probe.getExitCode())
    {
        case exitServerRuns:   verdict (JackProbeResult::serverRuns); break;
        case exitNoServer:
        case exitNoLibrary:    verdict (JackProbeResult::noServer); break;
        case exitBoundReached: verdict (JackProbeResult::noAnswer); break;
        default:               verdict (JackProbeResult::failed); break;   // a crash inside JACK's library
    }
}

/** The JACK devices being closed on threads of their own. Shared with
    each closing thread, which may outlive the program's wait for it: it is
    never destroyed under one. */
struct Closings
{
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    bool messagesStopped = false;   // the message loop is being shut down
};

std::shared_ptr<Closings> closings()
{
    static const auto c = std::make_shared<Closings>();
    return c;
}

/** Tells the closing threads, before JUCE deletes its message manager,
    that they post nothing more (they post under the same lock). */
struct MessagesStop : juce::DeletedAtShutdown
{
    ~MessagesStop() override
    {
        const auto c = closings();
        const std::lock_guard<std::mutex> sl (c->lock);
        c->messagesStopped = true;
    }
};

/** Set on the message thread while closeDeviceOf closes a device; read by
    the thread that destroys a device, which may be a round's. */
std::atomic<bool> closingAtOnce { false };

/** When the quit's wait for JACK ends (closeDeviceOf's bound): the type's
    own wait for a round ends then too, so that the quit waits for JACK
    once. 0 before. */
std::atomic<double> quitWaitEndsMs { 0.0 };
}

//==============================================================================
JackProbeResult probeJack()
{
    ProbeControl control;
    auto result = JackProbeResult::failed;
    runProbe (control, [&result] (JackProbeResult r) { result = r; });
    return result;
}

juce::String openDefaultDevice (juce::AudioDeviceManager& deviceManager, const juce::String& typeName, bool asChosen)
{
    if (deviceManager.getCurrentAudioDeviceType() != typeName)
        deviceManager.setCurrentAudioDeviceType (typeName, asChosen);

    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr || type->getTypeName() != typeName)
        return "No driver " + typeName;

    // The devices this type names first, unless the setup holds some of its.
    auto setup = deviceManager.getAudioDeviceSetup();
    for (const bool isInput : { true, false })
    {
        auto& name = isInput ? setup.inputDeviceName : setup.outputDeviceName;
        const auto names = type->getDeviceNames (isInput);
        if (! names.contains (name))
            name = names[juce::jmax (0, type->getDefaultDeviceIndex (isInput))];
    }
    setup.inputChannels.clear();
    setup.inputChannels.setBit (0);
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    return deviceManager.setAudioDeviceSetup (setup, asChosen);
}

//==============================================================================
void GuardedDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() != "JACK")
            continue;

        std::unique_ptr<juce::AudioIODeviceType> jack (types.removeAndReturn (i));
        jackType = new GuardedJackType (std::move (jack));
        jackType->onAnswer = [this]
        {
            if (onJackAnswer)
                onJackAnswer();
        };
        types.insert (i, jackType);
    }
}

//==============================================================================
/** JUCE's JACK type, used by one thread at a time under its lock: the
    type's threads, never the message thread. Shared by the devices it
    made, whose port changes it tells. */
struct GuardedJackType::Inner
{
    std::mutex lock;
    std::unique_ptr<juce::AudioIODeviceType> type;
};

/** One round of asking JACK, shared by its thread and the device type. */
struct GuardedJackType::Job
{
    // Set before the thread starts.
    const char* forWhat = "";
    bool probe = false;                      // a probe first (and a scan after it)
    JackProbeResult lastResult = JackProbeResult::failed;   // when no probe runs
    std::optional<std::pair<juce::String, juce::String>> open;   // output and input to open
    std::shared_ptr<Inner> inner;
    ProbeControl control;

    std::atomic<double> stepStartMs { 0.0 };   // the step that runs, 0 between steps
    std::atomic<double> slowestMs { 0.0 };     // the longest step done

    std::mutex lock;
    bool done = false;                                   // guarded by lock
    bool probed = false;                                 // guarded by lock
    double probeMs = 0.0;                                // guarded by lock
    JackProbeResult result = JackProbeResult::failed;    // guarded by lock
    bool listed = false;                                 // guarded by lock
    juce::StringArray inputs, outputs;                   // guarded by lock
    std::unique_ptr<juce::AudioIODevice> device;         // guarded by lock

    template <typename Step>
    void timed (Step&& step)
    {
        const auto start = nowMs();
        stepStartMs = start;
        step();
        stepStartMs = 0.0;
        slowestMs = juce::jmax (slowestMs.load(), nowMs() - start);
    }

    void finish()
    {
        const std::lock_guard<std::mutex> sl (lock);
        done = true;
    }

    static void run (const std::shared_ptr<Job>& job);
};

/** What a device shares with the thread that opens and closes its client,
    which may outlive the device: JUCE's JACK device, and the callback that
    hands its blocks on to the owner's. */
struct GuardedJackType::DeviceCore : juce::AudioIODeviceCallback
{
    /** One call for the device's thread. */
    struct Step
    {
        bool open = false;   // else a close
        juce::BigInteger inputs, outputs;
        double rate = 0.0;
        int bufferSize = 0;
    };

    // JUCE's device: used by the device's thread, and by the message thread
    // only where it asks JACK nothing (rates, names, ports).
    std::unique_ptr<juce::AudioIODevice> device;
    std::shared_ptr<Inner> inner;

    // Taken where the device is made: the device's thread may still run
    // when the program's statics go, so it never asks closings() itself.
    const std::shared_ptr<Closings> all = closings();

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;   // the owner's; guarded by callbackLock

    std::mutex lock;
    std::optional<Step> next;        // guarded by lock: the step the thread takes next
    bool running = false;            // guarded by lock: the thread runs
    bool ended = false;              // guarded by lock: the device is gone, the thread closes it
    bool mark = true;                // guarded by lock: see finish
    juce::String openError;          // guarded by lock: the last open's
    std::atomic<double> stepStartMs { 0.0 };   // the step that runs, 0 between steps

    /** True while a step is due or runs. */
    bool isBusy()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return running || next.has_value();
    }

    /** Hands a step to the device's thread, which starts unless it runs:
        the last step given counts, one not begun yet gives way to it. */
    static void give (const std::shared_ptr<DeviceCore>& core, std::optional<Step> step)
    {
        bool startThread = false;
        {
            const std::lock_guard<std::mutex> sl (core->lock);
            if (step.has_value())
                core->next = std::move (step);
            startThread = ! core->running;
            core->running = true;
        }
        // The thread holds only the core: it may outlive the device.
        if (startThread)
            std::thread ([core] { run (core); }).detach();
    }

    static void run (const std::shared_ptr<DeviceCore>& core)
    {
        for (;;)
        {
            Step step;
            {
                const std::lock_guard<std::mutex> sl (core->lock);
                if (! core->next.has_value())
                {
                    if (core->ended)
                        break;
                    core->running = false;
                    return;
                }
                step = std::move (*core->next);
                core->next.reset();
            }

            core->stepStartMs = nowMs();
            juce::String error;
            {
                // JUCE's type is used by one thread at a time.
                const std::lock_guard<std::mutex> typeLock (core->inner->lock);
                if (step.open)
                {
                    // Its client's activation and port connections, each
                    // of which waits for JACK. Once open it runs: its blocks
                    // go to whichever callback the owner has then.
                    error = core->device->open (step.inputs, step.outputs, step.rate, step.bufferSize);
                    if (error.isEmpty())
                        core->device->start (core.get());
                }
                else
                {
                    core->device->close();
                }
            }
            core->stepStartMs = 0.0;

            const std::lock_guard<std::mutex> sl (core->lock);
            if (step.open)
                core->openError = error;
        }

        finish (core);
    }

    /** The device is gone: its client is deactivated and closed, here. */
    static void finish (const std::shared_ptr<DeviceCore>& core)
    {
        const auto& all = core->all;
        bool mark = true;
        {
            const std::lock_guard<std::mutex> sl (core->lock);
            mark = core->mark;
        }

        // JUCE's type is used by one thread at a time.
        const std::lock_guard<std::mutex> typeLock (core->inner->lock);

        // Deactivated first: JACK tells of no port change after it.
        core->device->close();

        // Port changes the device posted before are handled before it
        // goes (the message thread passes this mark after them); a
        // message loop that is shutting down delivers none and is not
        // posted to, one that waits for this close (closeDeviceOf)
        // delivers them only after it, and one that does not run now is
        // not waited for long.
        std::shared_ptr<juce::WaitableEvent> passed;
        {
            const std::lock_guard<std::mutex> sl (all->lock);
            auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            if (mark && ! all->messagesStopped && mm != nullptr && ! mm->hasStopMessageBeenSent())
            {
                passed = std::make_shared<juce::WaitableEvent>();
                juce::MessageManager::callAsync ([passed] { passed->signal(); });
            }
        }
        if (passed != nullptr)
            passed->wait (500);

        core->device.reset();
        const std::lock_guard<std::mutex> sl (all->lock);
        --all->count;
        all->changed.notify_all();
    }

    // JUCE's device's callback, on its threads: hands everything on to the
    // owner's callback, which the device tells of its start and stop itself.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
        {
            callback->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
            return;
        }
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear (outputs[i], numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    void audioDeviceError (const juce::String& message) override
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
            callback->audioDeviceError (message);
    }
};

/** A device of JUCE's JACK type that never waits for JACK on the calling
    thread: its client's activation and connections (an open, which a
    change of its channels makes again), its deactivation and its close run
    on a thread of the device's own, one after another. An open returns at
    once with what the client already knows (its rate and buffer size);
    the device plays once JACK has answered it. The type's timer follows
    the thread, tells the player of a JACK that is slow to answer it, and
    tells the owner how the open ended: a change of its channels, or the
    open's error through the callback, as a device that stopped. */
class GuardedJackType::Device : public juce::AudioIODevice
{
public:
    Device (std::unique_ptr<juce::AudioIODevice> jackDevice, std::shared_ptr<Inner> jackType,
            const juce::String& output, const juce::String& input)
        : juce::AudioIODevice (jackDevice->getName(), jackDevice->getTypeName()),
          outputName (output), inputName (input),
          core (std::make_shared<DeviceCore>())
    {
        core->device = std::move (jackDevice);
        core->inner = std::move (jackType);
    }

    ~Device() override
    {
        // Only the callback is stopped here: every call of JACK's (an open
        // under way, the client's deactivation and its close) waits for a
        // server that may hang, so they run on the device's thread.
        stop();
        if (owner != nullptr)
            owner->devices.removeFirstMatchingValue (this);

        const auto& all = core->all;
        {
            const std::lock_guard<std::mutex> sl (all->lock);
            ++all->count;
        }
        {
            // A step not begun yet is dropped: the device closes.
            const std::lock_guard<std::mutex> sl (core->lock);
            core->next.reset();
            core->ended = true;
            core->mark = ! closingAtOnce.load();
        }
        DeviceCore::give (core, std::nullopt);
    }

    /** The type that handed the device out, which follows its opens. */
    void handedOutBy (GuardedJackType& type)
    {
        owner = &type;
        type.devices.addIfNotAlreadyThere (this);
    }

    /** The type is gone. */
    void forgetOwner() { owner = nullptr; }

    /** An open is due or runs. */
    bool isOpening() const { return openGiven && core->isBusy(); }

    /** Called by the type's timer: notes a slow open, and tells the owner
        how one ended. */
    void follow()
    {
        if (! openGiven || owner == nullptr)
            return;

        const double stepStart = core->stepStartMs.load();
        if (stepStart > 0.0 && nowMs() - stepStart > jackSlowMs)
            owner->noteSlowness (nowMs() - stepStart, true, "opening the device", slowLogged);

        juce::String error;
        {
            const std::lock_guard<std::mutex> sl (core->lock);
            if (core->running || core->next.has_value())
                return;
            error = core->openError;
        }
        openGiven = false;

        const auto took = nowMs() - openGivenMs;
        if (took > jackSlowMs)
            owner->noteSlowness (took, false, "opening the device", slowLogged);
        else
            owner->slowText.clear();

        if (error.isNotEmpty())
        {
            // A device that could not open tells its owner as one that
            // stopped: it plays nothing.
            lastError = error;
            opened = false;
            const juce::ScopedLock sl (core->callbackLock);
            if (core->callback != nullptr)
                core->callback->audioDeviceError ("JACK did not open the device: " + error);
            return;
        }

        // Its channels are the ones JACK connected now: the device manager
        // reads them again, and tells its listeners.
        owner->callDeviceChangeListeners();
    }

    juce::StringArray getOutputChannelNames() override            { return core->device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override             { return core->device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override        { return core->device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override           { return core->device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override                           { return core->device->getDefaultBufferSize(); }
    int getCurrentBufferSizeSamples() override                    { return core->device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override                        { return core->device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override                             { return core->device->getCurrentBitDepth(); }
    int getOutputLatencyInSamples() override                      { return core->device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override                       { return core->device->getInputLatencyInSamples(); }
    bool hasControlPanel() const override                         { return false; }
    int getXRunCount() const noexcept override                    { return core->device->getXRunCount(); }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        JUCE_ASSERT_MESSAGE_THREAD
        stop();

        // Until JACK has answered, the channels asked for that the device
        // has: those its open connects.
        const auto within = [] (juce::BigInteger bits, int count)
        {
            bits.setRange (count, juce::jmax (0, bits.getHighestBit() + 1 - count), false);
            return bits;
        };
        wantedInputs = within (ins, getInputChannelNames().size());
        wantedOutputs = within (outs, getOutputChannelNames().size());

        lastError.clear();
        opened = true;
        openGiven = true;
        openGivenMs = nowMs();
        slowLogged = false;
        DeviceCore::give (core, DeviceCore::Step { true, ins, outs, rate, size });
        if (owner != nullptr)
        {
            // Words about an earlier answer are not this open's: a JACK
            // still slow says so again at the next tick.
            owner->slowText.clear();
            owner->startTimer (20);
        }
        return {};
    }

    void close() override
    {
        JUCE_ASSERT_MESSAGE_THREAD
        stop();
        opened = false;
        openGiven = false;
        DeviceCore::give (core, DeviceCore::Step {});
    }

    bool isOpen() override                                        { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == core->callback)
            return;

        // Told at once: the rate and the buffer size are the client's. Its
        // blocks come once JACK has answered the open.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

        handCallbackTo (newCallback);
    }

    void stop() override                                          { handCallbackTo (nullptr); }

    bool isPlaying() override
    {
        const juce::ScopedLock sl (core->callbackLock);
        return core->callback != nullptr;
    }
    juce::String getLastError() override                          { return lastError; }

    juce::BigInteger getActiveOutputChannels() const override
    {
        return core->isBusy() && opened ? wantedOutputs : core->device->getActiveOutputChannels();
    }

    juce::BigInteger getActiveInputChannels() const override
    {
        return core->isBusy() && opened ? wantedInputs : core->device->getActiveInputChannels();
    }

    const juce::String outputName, inputName;

private:
    // The blocks go to newCallback from now on; the one they went to is
    // told it stopped, outside the lock the audio thread takes.
    void handCallbackTo (juce::AudioIODeviceCallback* newCallback)
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock sl (core->callbackLock);
            old = std::exchange (core->callback, newCallback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    std::shared_ptr<DeviceCore> core;
    GuardedJackType* owner = nullptr;
    juce::String lastError;
    bool opened = false;
    bool openGiven = false;          // an open was given whose end the owner has not heard of yet
    double openGivenMs = 0.0;
    bool slowLogged = false;
    juce::BigInteger wantedInputs, wantedOutputs;
};

void GuardedJackType::Job::run (const std::shared_ptr<Job>& job)
{
    auto result = job->lastResult;
    if (job->probe)
    {
        const auto start = nowMs();
        job->stepStartMs = start;
        runProbe (job->control, [&job, &result, start] (JackProbeResult r)
        {
            result = r;
            job->stepStartMs = 0.0;
            {
                const std::lock_guard<std::mutex> sl (job->lock);
                job->probed = true;
                job->result = r;
                job->probeMs = nowMs() - start;
            }
            // A probe that answered nothing ends the round here, also when
            // its child is still waited for.
            if (r != JackProbeResult::serverRuns)
                job->finish();
        });
        if (result != JackProbeResult::serverRuns)
            return;
    }

    if (result == JackProbeResult::serverRuns)
    {
        // A close of a device that waits for JACK holds the type: the wait
        // for it counts as this round's (the player hears of a slow JACK).
        job->stepStartMs = nowMs();
        const std::lock_guard<std::mutex> typeLock (job->inner->lock);
        auto& type = *job->inner->type;

        if (job->probe)
        {
            job->timed ([&] { type.scanForDevices(); });
            const std::lock_guard<std::mutex> sl (job->lock);
            job->listed = true;
            job->inputs = type.getDeviceNames (true);
            job->outputs = type.getDeviceNames (false);
        }

        if (job->open.has_value())
        {
            std::unique_ptr<juce::AudioIODevice> device;
            job->timed ([&] { device.reset (type.createDevice (job->open->first, job->open->second)); });

            // JUCE's device without a client lists no rates; it is no device.
            if (device != nullptr && ! device->getAvailableSampleRates().isEmpty())
            {
                const std::lock_guard<std::mutex> sl (job->lock);
                job->device = std::make_unique<Device> (std::move (device), job->inner, job->open->first, job->open->second);
            }
            else if (device != nullptr)
            {
                // Closed here, on this thread.
                device.reset();
            }
        }
    }

    job->finish();
}

//==============================================================================
GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType)
    : juce::AudioIODeviceType (jackType->getTypeName()),
      inner (std::make_shared<Inner>())
{
    inner->type = std::move (jackType);
    // A device whose ports change tells its type, on the message thread;
    // its listeners are ours.
    inner->type->addListener (this);

    static std::once_flag stopNoted;
    std::call_once (stopNoted, [] { new MessagesStop(); });
}

GuardedJackType::~GuardedJackType()
{
    stopTimer();
    inner->type->removeListener (this);
    ready.reset();
    for (auto* d : devices)
        d->forgetOwner();
    devices.clear();

    // A round still running touches nothing of ours. Its probe child is
    // ended now unless its JACK open has begun (then it ends itself at its
    // bound); that takes a moment. A round inside JACK's scan or a device's
    // open is waited for up to the probe's bound: a client ended part-way
    // can break JACK's store for every JACK program of the user.
    if (job == nullptr)
        return;

    if (job->probe)
    {
        job->control.quit = true;
        const auto deadline = nowMs() + 2000.0;
        while (! job->control.settled && nowMs() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    const auto inJack = [this]
    {
        const std::lock_guard<std::mutex> sl (job->lock);
        return ! job->done && job->stepStartMs.load() > 0.0 && ! (job->probe && ! job->probed);
    };
    const auto from = nowMs();
    const auto until = quitWaitEndsMs.load() > 0.0 ? juce::jmin (quitWaitEndsMs.load(), from + jackProbeBoundSeconds * 1000.0)
                                                   : from + jackProbeBoundSeconds * 1000.0;
    if (inJack() && until > from)
    {
        juce::Logger::writeToLog ("Audio: waiting up to " + seconds (until - from)
                                  + " for JACK to answer the program's client (" + job->forWhat + ")");
        while (inJack() && nowMs() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::Logger::writeToLog (inJack() ? "Audio: JACK did not answer within " + seconds (until - from) + "; it is left"
                                           : "Audio: JACK answered after " + seconds (nowMs() - from));
    }
}

bool GuardedJackType::isOpening (juce::AudioIODevice* device)
{
    auto* d = dynamic_cast<Device*> (device);
    return d != nullptr && d->isOpening();
}

bool GuardedJackType::closeDeviceOf (juce::AudioDeviceManager& deviceManager, int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    quitWaitEndsMs = nowMs() + timeoutMs;
    closingAtOnce = true;
    deviceManager.closeAudioDevice();
    closingAtOnce = false;
    return waitForClosings (timeoutMs);
}

bool GuardedJackType::waitForClosings (int timeoutMs)
{
    const auto all = closings();
    std::unique_lock<std::mutex> sl (all->lock);
    if (all->count == 0)
        return true;

    // A client ended part-way through its close can break JACK's store for
    // every JACK program of the user: a close already begun is waited for.
    const auto waitFrom = nowMs();
    if (all->changed.wait_for (sl, std::chrono::milliseconds (juce::jmin (timeoutMs, 500)), [&all] { return all->count == 0; }))
        return true;
    juce::Logger::writeToLog ("Audio: waiting up to " + seconds (timeoutMs) + " for JACK to close the program's client");
    const bool closed = all->changed.wait_for (sl, std::chrono::milliseconds (timeoutMs) - std::chrono::milliseconds ((int) (nowMs() - waitFrom)),
                                               [&all] { return all->count == 0; });
    juce::Logger::writeToLog (closed ? "Audio: JACK closed the program's client after " + seconds (nowMs() - waitFrom)
                                     : "Audio: JACK did not close the program's client within " + seconds (timeoutMs) + "; it is left");
    return closed;
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

bool GuardedJackType::isAsking() const noexcept
{
    return job != nullptr || wanted != nullptr;
}

bool GuardedJackType::verdictIsFresh() const
{
    // A JACK that did not answer is asked again at the next call: asking is
    // what the player's step (choosing JACK, opening the settings) is for.
    const bool answered = lastResult == JackProbeResult::serverRuns || lastResult == JackProbeResult::noServer;
    return answering || (hadVerdict && answered && nowMs() - lastProbeMs <= (double) verdictServesMs);
}

juce::String GuardedJackType::getSlowText() const
{
    return slowText;
}

void GuardedJackType::askFor (const char* forWhat)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (wanted == nullptr)
        wanted = forWhat;
    // Started on the next tick: the last of a series of calls counts.
    startTimer (20);
}

void GuardedJackType::startJob()
{
    auto started = std::make_shared<Job>();
    started->forWhat = wanted;
    started->probe = probeNext || ! verdictIsFresh();
    probeNext = false;
    started->lastResult = lastResult;
    if (refused.has_value())
        started->open = std::make_pair (refused->output, refused->input);
    started->inner = inner;
    wanted = nullptr;
    job = started;
    slowLogged = false;

    // The thread holds only the round: it may outlive this type.
    std::thread ([started] { Job::run (started); }).detach();
}

void GuardedJackType::noteSlowness (double ms, bool sofar, const juce::String& forWhat, bool& logged)
{
    slowText = "JACK is slow to answer: " + juce::String (sofar ? "one step has waited " : "one step took ") + seconds (ms)
             + ". Restarting JACK, or the computer, fixes that.";
    if (logged)
        return;
    logged = true;
    juce::Logger::writeToLog ("Audio: JACK is slow to answer (" + forWhat
                              + ": one step " + (sofar ? "has waited " : "took ") + seconds (ms)
                              + " so far); restarting JACK, or the computer, fixes that");
}

void GuardedJackType::timerCallback()
{
    // A device's open that ends may close the device (a change of the
    // device manager's, an error its owner handles): each is followed
    // while it is still there.
    const auto followed = devices;
    for (auto* d : followed)
        if (devices.contains (d))
            d->follow();

    if (job == nullptr)
    {
        if (wanted != nullptr)
            startJob();
        else if (! std::any_of (devices.begin(), devices.end(), [] (Device* d) { return d->isOpening(); }))
            stopTimer();
        return;
    }

    bool done = false;
    {
        const std::lock_guard<std::mutex> sl (job->lock);
        done = job->done;
    }

    if (! done)
    {
        const double stepStart = job->stepStartMs.load();
        if (stepStart > 0.0 && nowMs() - stepStart > jackSlowMs)
            noteSlowness (nowMs() - stepStart, true, job->forWhat, slowLogged);
        return;
    }

    takeJob();
}

void GuardedJackType::takeJob()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto finished = std::move (job);
    job.reset();

    const std::lock_guard<std::mutex> sl (finished->lock);
    const auto why = juce::String (" (") + finished->forWhat + ")";
    const juce::String again = "; it is asked again when the audio settings open or Play finds no device";
    if (finished->probed)
    {
        lastResult = finished->result;
        lastProbeMs = nowMs();
        hadVerdict = true;

        const auto tookMs = finished->probeMs;
        if (lastResult == JackProbeResult::noAnswer)
            juce::Logger::writeToLog ("Audio: JACK did not answer within "
                                      + juce::String (tookMs >= jackProbeWaitSeconds * 1000.0 ? jackProbeWaitSeconds : jackProbeBoundSeconds)
                                      + " s" + why + again);
        else if (lastResult == JackProbeResult::failed)
            juce::Logger::writeToLog ("Audio: JACK could not be asked" + why + again);
        else if (tookMs > 1000.0)
            juce::Logger::writeToLog ("Audio: JACK answered after " + seconds (tookMs) + why + ": "
                                      + (lastResult == JackProbeResult::serverRuns ? "a server runs" : "no server runs"));
    }

    // The player hears of a JACK that was slow until a round is quick again.
    const auto slowest = juce::jmax (finished->slowestMs.load(), finished->probed ? finished->probeMs : 0.0);
    if (slowest > jackSlowMs)
        noteSlowness (slowest, false, finished->forWhat, slowLogged);
    else if (finished->probed || finished->listed || finished->open.has_value())
        slowText.clear();

    const auto previousInputs = inputNames, previousOutputs = outputNames;
    if (finished->listed)
    {
        inputNames = finished->inputs;
        outputNames = finished->outputs;
    }
    else if (finished->probed && lastResult != JackProbeResult::serverRuns)
    {
        inputNames.clear();
        outputNames.clear();
    }

    // An open refused meanwhile waits only for a server that runs.
    if (lastResult != JackProbeResult::serverRuns)
        refused.reset();

    attempted = finished->open;
    if (finished->device != nullptr)
        ready = std::move (finished->device);

    {
        // What the answer sets off (a list change, an open that waited for
        // it) runs on it, however short the time a verdict serves.
        const juce::ScopedValueSetter<bool> sv (answering, true);

        // A server that came, or whose devices changed: the device manager
        // and whoever shows the lists learn it. One that went away is not
        // told: the device open on it, if any, still says so itself, and is
        // not closed for a list that only failed to be read.
        if (finished->listed && (inputNames != previousInputs || outputNames != previousOutputs))
            callDeviceChangeListeners();

        if (onAnswer)
            onAnswer();
    }

    // A device nobody took is closed (on a thread of its own).
    ready.reset();
    attempted.reset();

    if (refused.has_value())
        askFor ("opening a device");
}

void GuardedJackType::openAhead (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    refused = RefusedOpen { outputDeviceName, inputDeviceName, false };
    askFor ("opening a device");
}

std::optional<GuardedJackType::RefusedOpen> GuardedJackType::takeRefusedOpen()
{
    auto taken = std::move (refused);
    refused.reset();
    return taken;
}

void GuardedJackType::askAgain()
{
    JUCE_ASSERT_MESSAGE_THREAD
    probeNext = true;
    askFor ("scanning for devices");
}

void GuardedJackType::scanForDevices()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The devices last listed stand until the answer comes.
    if (! verdictIsFresh())
        askFor ("scanning for devices");
}

juce::StringArray GuardedJackType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int GuardedJackType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int GuardedJackType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // An index into the names this type lists now.
    if (auto* d = dynamic_cast<Device*> (device))
        return (asInput ? inputNames : outputNames).indexOf (asInput ? d->inputName : d->outputName);
    return -1;
}

bool GuardedJackType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* GuardedJackType::createDevice (const juce::String& outputDeviceName,
                                                    const juce::String& inputDeviceName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto names = std::make_pair (outputDeviceName, inputDeviceName);
    if (ready != nullptr)
    {
        auto* d = static_cast<Device*> (ready.get());
        if (d->outputName == outputDeviceName && d->inputName == inputDeviceName)
        {
            refused.reset();
            d->handedOutBy (*this);
            return ready.release();
        }
    }

    // Not listed, or just tried by the answer that is handled now: no device.
    if ((! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        || (answering && attempted == names))
    {
        refused.reset();
        return nullptr;
    }

    // Opened on the type's thread, after asking JACK again when its last
    // answer is old; nothing waits here.
    if (! verdictIsFresh() && (! refused.has_value() || ! isAsking()))
        juce::Logger::writeToLog ("Audio: JACK has not answered yet (opening a device); its device opens if it answers that a server runs");
    refused = RefusedOpen { outputDeviceName, inputDeviceName, ! ownOpen };
    askFor ("opening a device");
    return nullptr;
}
}
