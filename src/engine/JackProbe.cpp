#include "engine/JackProbe.h"

#include "app/SpawnedProcess.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <dlfcn.h>
#include <jack/jack.h>
#include <unistd.h>

namespace vn
{
namespace
{
constexpr const char* probeArgument = "--probe-jack";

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
}

//==============================================================================
JackProbeResult probeJack()
{
    // /proc/self/exe names this program even when its file was deleted or
    // moved since it started, and whatever bytes its folder's name holds.
    // Apart from the program's signals: a Ctrl+C for the program's process
    // group, or a logout's SIGTERM, would end it inside its open.
    SpawnedProcess probe;
    if (! probe.startRaw ({ "/proc/self/exe", probeArgument }, SpawnedProcess::Signals::apartFromTheProgram))
        return JackProbeResult::failed;

    // Never killed from here: the child ends itself at its bound, which
    // counts from its open's start, whenever that began.
    probe.waitForExit (-1, 10);

    switch (probe.getExitCode())
    {
        case exitServerRuns:   return JackProbeResult::serverRuns;
        case exitNoServer:
        case exitNoLibrary:    return JackProbeResult::noServer;
        case exitBoundReached: return JackProbeResult::noAnswer;
        default:               return JackProbeResult::failed;   // a crash inside JACK's library
    }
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
/** One probe, shared by its thread and the device type. */
struct GuardedJackType::Probe
{
    const char* forWhat = "";
    double startMs = 0.0;
    std::mutex lock;
    bool done = false;                                   // guarded by lock
    JackProbeResult result = JackProbeResult::failed;   // guarded by lock
};

GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType)
    : juce::AudioIODeviceType (jackType->getTypeName()),
      jack (std::move (jackType))
{
    // A device whose ports change tells its type; its listeners are ours.
    jack->addListener (this);
}

GuardedJackType::~GuardedJackType()
{
    // A probe still running is left to its thread, which reaps its child
    // (ended by its own bound at the latest) and touches nothing of ours.
    stopTimer();
    jack->removeListener (this);
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

bool GuardedJackType::isAsking() const noexcept
{
    return probe != nullptr;
}

bool GuardedJackType::verdictIsFresh() const
{
    return answering || (hadVerdict && juce::Time::getMillisecondCounterHiRes() - lastProbeMs <= (double) verdictServesMs);
}

void GuardedJackType::startProbe (const char* forWhat)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (probe != nullptr)
        return;   // one is running; its answer serves this call too

    auto started = std::make_shared<Probe>();
    started->forWhat = forWhat;
    started->startMs = juce::Time::getMillisecondCounterHiRes();
    probe = started;

    // The thread holds only the probe: it may outlive this type.
    std::thread ([started]
    {
        const auto result = probeJack();
        const std::lock_guard<std::mutex> sl (started->lock);
        started->result = result;
        started->done = true;
    }).detach();

    startTimer (20);
}

void GuardedJackType::timerCallback()
{
    if (probe == nullptr)
    {
        stopTimer();
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (probe->lock);
        if (! probe->done)
            return;
    }

    stopTimer();
    takeVerdict();
}

void GuardedJackType::takeVerdict()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto finished = std::move (probe);
    probe.reset();
    {
        const std::lock_guard<std::mutex> sl (finished->lock);
        lastResult = finished->result;
    }
    lastProbeMs = juce::Time::getMillisecondCounterHiRes();
    hadVerdict = true;

    const auto tookMs = lastProbeMs - finished->startMs;
    const juce::String why = juce::String (" (") + finished->forWhat + ")";
    if (lastResult == JackProbeResult::noAnswer)
        juce::Logger::writeToLog ("Audio: JACK did not answer within " + juce::String (jackProbeBoundSeconds) + " s" + why
                                  + "; its devices are left out until the next device scan");
    else if (lastResult == JackProbeResult::failed)
        juce::Logger::writeToLog ("Audio: JACK could not be asked" + why + "; its devices are left out until the next device scan");
    else if (tookMs > 1000.0)
        juce::Logger::writeToLog ("Audio: JACK answered after " + seconds (tookMs) + why + ": "
                                  + (lastResult == JackProbeResult::serverRuns ? "a server runs" : "no server runs"));

    // An open refused meanwhile waits only for a server that runs.
    if (lastResult != JackProbeResult::serverRuns)
        refusedOpen = false;

    // What the answer sets off (a list change, an open that waited for it)
    // runs on it, however short the time a verdict serves.
    const juce::ScopedValueSetter<bool> sv (answering, true);
    listDevices (true);

    if (onAnswer)
        onAnswer();
}

std::pair<juce::String, juce::String> GuardedJackType::takeRefusedOpen()
{
    if (! refusedOpen)
        return {};
    refusedOpen = false;
    return { refusedOutput, refusedInput };
}

void GuardedJackType::listDevices (bool tellListeners)
{
    const auto previousInputs = inputNames, previousOutputs = outputNames;
    inputNames.clear();
    outputNames.clear();

    if (lastResult == JackProbeResult::serverRuns)
    {
        jack->scanForDevices();
        jackScanned = true;
        inputNames = jack->getDeviceNames (true);
        outputNames = jack->getDeviceNames (false);

        // A server that came, or whose devices changed: the device manager
        // and whoever shows the lists learn it. One that went away is not
        // told: the device open on it, if any, still says so itself, and
        // is not closed for a list that only failed to be read.
        if (tellListeners && (inputNames != previousInputs || outputNames != previousOutputs))
            callDeviceChangeListeners();
    }
}

void GuardedJackType::scanForDevices()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (verdictIsFresh())
    {
        listDevices (false);
        return;
    }

    // The devices last listed stand until the answer comes.
    startProbe ("scanning for devices");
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
    if (! jackScanned)
        return -1;

    // An index into the names this type lists, which a failed probe emptied
    // while JACK's own type still holds the list of its last scan.
    const int index = jack->getIndexOfDevice (device, asInput);
    const auto& listed = asInput ? inputNames : outputNames;
    const auto inner = jack->getDeviceNames (asInput);
    return juce::isPositiveAndBelow (index, listed.size()) && index < inner.size() && listed[index] == inner[index] ? index : -1;
}

bool GuardedJackType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* GuardedJackType::createDevice (const juce::String& outputDeviceName,
                                                    const juce::String& inputDeviceName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;

    if (! verdictIsFresh())
    {
        // JACK is asked first, without waiting here: the device waits for
        // its answer.
        if (! refusedOpen || ! isAsking())
            juce::Logger::writeToLog ("Audio: JACK has not answered yet (opening a device); the device opens when it does");
        refusedOpen = true;
        refusedOutput = outputDeviceName;
        refusedInput = inputDeviceName;
        startProbe ("opening a device");
        return nullptr;
    }

    if (lastResult != JackProbeResult::serverRuns)
        return nullptr;

    return jack->createDevice (outputDeviceName, inputDeviceName);
}
}
