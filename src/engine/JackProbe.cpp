#include "engine/JackProbe.h"

#include "app/SpawnedProcess.h"

#include <cstring>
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
        types.insert (i, new GuardedJackType (std::move (jack)));
    }
}

//==============================================================================
GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType)
    : juce::AudioIODeviceType (jackType->getTypeName()),
      jack (std::move (jackType))
{
    // A device whose ports change tells its type; its listeners are ours.
    jack->addListener (this);
}

GuardedJackType::~GuardedJackType()
{
    jack->removeListener (this);
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

JackProbeResult GuardedJackType::askJack (const char* forWhat)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastProbeMs > 2000.0)
    {
        lastResult = probeJack();
        lastProbeMs = juce::Time::getMillisecondCounterHiRes();

        if (lastResult == JackProbeResult::noAnswer || lastResult == JackProbeResult::failed)
            juce::Logger::writeToLog (juce::String ("Audio: JACK ") + describe (lastResult)
                                      + (lastResult == JackProbeResult::noAnswer
                                             ? juce::String (jackProbeTimeoutMs / 1000) + " s" : juce::String())
                                      + " (" + forWhat + "); its devices are left out until the next device scan");
    }
    return lastResult;
}

void GuardedJackType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    if (askJack ("scanning for devices") != JackProbeResult::serverRuns)
        return;

    jack->scanForDevices();
    jackScanned = true;
    inputNames = jack->getDeviceNames (true);
    outputNames = jack->getDeviceNames (false);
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
    return jackScanned ? jack->getIndexOfDevice (device, asInput) : -1;
}

bool GuardedJackType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* GuardedJackType::createDevice (const juce::String& outputDeviceName,
                                                    const juce::String& inputDeviceName)
{
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;

    if (askJack ("opening a device") != JackProbeResult::serverRuns)
        return nullptr;

    return jack->createDevice (outputDeviceName, inputDeviceName);
}
}
