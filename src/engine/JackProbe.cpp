#include "engine/JackProbe.h"

#include "app/SpawnedProcess.h"

#include <cstring>
#include <thread>
#include <dlfcn.h>
#include <jack/jack.h>
#include <unistd.h>

namespace vn
{
namespace
{
constexpr const char* probeArgument = "--probe-jack";

/** The probe child's work: 0 when a client could be opened, 1 when JACK
    answered without one, 2 without a JACK library. */
int openOneJackClient()
{
    void* library = ::dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = ::dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return 2;

    using Open = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
    using Close = int (*) (jack_client_t*);
    const auto open = reinterpret_cast<Open> (::dlsym (library, "jack_client_open"));
    const auto close = reinterpret_cast<Close> (::dlsym (library, "jack_client_close"));
    if (open == nullptr || close == nullptr)
        return 2;

    jack_status_t status {};
    auto* client = open ("VantreloProbe", JackNoStartServer, &status);
    if (client == nullptr)
        return 1;
    close (client);
    return 0;
}

/*  Runs before main() in every program that links this file, with the
    arguments glibc hands to constructors: started as a probe child, the
    program probes and ends here, before any of its own start-up (a test
    program would otherwise run its tests). */
__attribute__ ((constructor)) void answerJackProbeIfAsked (int argc, char** argv, char**)
{
    if (argc == 2 && argv != nullptr && argv[1] != nullptr && std::strcmp (argv[1], probeArgument) == 0)
        ::_exit (openOneJackClient());
}

const char* describe (JackProbeResult result)
{
    return result == JackProbeResult::noAnswer ? "did not answer within " : "could not be asked";
}
}

//==============================================================================
JackProbeResult probeJack (int timeoutMs)
{
    // /proc/self/exe names this program even when its file was deleted or
    // moved since it started, and whatever bytes its folder's name holds.
    SpawnedProcess probe;
    if (! probe.startRaw ({ "/proc/self/exe", probeArgument }))
        return JackProbeResult::failed;

    if (! probe.waitForExit (timeoutMs, 5))
    {
        probe.kill();
        return JackProbeResult::noAnswer;
    }

    switch (probe.getExitCode())
    {
        case 0:  return JackProbeResult::serverRuns;
        case 1:
        case 2:  return JackProbeResult::noServer;
        default: return JackProbeResult::failed;   // a crash inside JACK's library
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
        types.insert (i, new GuardedJackType (std::move (jack), jackWanted));
    }
}

//==============================================================================
/** One probe, shared by its thread and the device type. */
struct GuardedJackType::Probe
{
    const char* forWhat = "";
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;                                   // guarded by lock
    JackProbeResult result = JackProbeResult::failed;   // guarded by lock
    bool taken = false;                                  // message thread
};

GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType, bool waitFirst)
    : juce::AudioIODeviceType (jackType->getTypeName()),
      jack (std::move (jackType)),
      waitOnFirstScan (waitFirst)
{
    // A device whose ports change tells its type; its listeners are ours.
    jack->addListener (this);
}

GuardedJackType::~GuardedJackType()
{
    // A probe still running ends by itself (within its time-out); its
    // verdict then finds nobody.
    alive.reset();
    jack->removeListener (this);
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

bool GuardedJackType::verdictIsFresh() const
{
    return hadVerdict && juce::Time::getMillisecondCounterHiRes() - lastProbeMs <= (double) verdictServesMs;
}

void GuardedJackType::startProbe (const char* forWhat)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (probe != nullptr && ! probe->taken)
        return;   // one is running; its verdict serves this call too

    auto started = std::make_shared<Probe>();
    started->forWhat = forWhat;
    probe = started;

    std::thread ([started, weak = std::weak_ptr<bool> (alive), this]
    {
        const auto result = probeJack();
        {
            const std::lock_guard<std::mutex> sl (started->lock);
            started->result = result;
            started->done = true;
        }
        started->ended.notify_all();

        juce::MessageManager::callAsync ([started, weak, this]
        {
            if (! weak.expired())
                takeVerdict (started, true);
        });
    }).detach();
}

void GuardedJackType::waitForProbe (const char* forWhat)
{
    startProbe (forWhat);
    const auto waited = probe;
    {
        std::unique_lock<std::mutex> sl (waited->lock);
        waited->ended.wait (sl, [&] { return waited->done; });   // the probe's time-out bounds this
    }
    // Taken here, without telling the listeners: the caller is the device
    // manager itself, part-way through a scan or an open.
    takeVerdict (waited, false);
}

void GuardedJackType::takeVerdict (const std::shared_ptr<Probe>& finished, bool tellListeners)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (finished != probe || finished->taken)
        return;

    finished->taken = true;
    {
        const std::lock_guard<std::mutex> sl (finished->lock);
        lastResult = finished->result;
    }
    lastProbeMs = juce::Time::getMillisecondCounterHiRes();
    hadVerdict = true;

    if (lastResult == JackProbeResult::noAnswer || lastResult == JackProbeResult::failed)
        juce::Logger::writeToLog (juce::String ("Audio: JACK ") + describe (lastResult)
                                  + (lastResult == JackProbeResult::noAnswer
                                         ? juce::String (jackProbeTimeoutMs / 1000) + " s" : juce::String())
                                  + " (" + finished->forWhat + "); its devices are left out until the next device scan");

    listDevices (tellListeners);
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

    if (! hadVerdict && waitOnFirstScan)
    {
        waitForProbe ("scanning for devices");
        return;
    }

    // The devices last listed stand until the verdict comes.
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
        waitForProbe ("opening a device");

    if (lastResult != JackProbeResult::serverRuns
        || (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName)))
        return nullptr;

    return jack->createDevice (outputDeviceName, inputDeviceName);
}
}
