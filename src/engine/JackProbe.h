#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/*  JACK, asked only where a hang costs nothing.

    A JACK whose metadata store was left damaged (a client killed at the
    wrong moment leaves a 0-byte region file behind until the next boot)
    never answers jack_client_open: every client waits for ever, and JUCE's
    JACK device type opens one while it scans for devices and again while it
    opens a device, on the message thread. So before either, this program
    starts itself as a probe child that opens and closes one JACK client; a
    probe that has not ended within jackProbeTimeoutMs is killed, and JACK is
    left out (logged) until the next scan, which asks again.

    The probe child is answered before main() by whatever program links the
    engine (the application, its tests and benchmarks): started with the one
    argument "--probe-jack", it probes and ends without running anything of
    its own. All of it is used on the message thread.
*/
namespace vn
{
/** How long a JACK probe may take before JACK counts as not answering. */
constexpr int jackProbeTimeoutMs = 3000;

/** What one probe found. */
enum class JackProbeResult
{
    serverRuns,   ///< a client could be opened
    noServer,     ///< JACK answered: no server (or no JACK library)
    noAnswer,     ///< the probe did not end in time and was killed
    failed        ///< the probe could not start, or JACK's library crashed it
};

/** Starts a probe child and waits for it, at most timeoutMs. */
JackProbeResult probeJack (int timeoutMs = jackProbeTimeoutMs);

/** The device manager of the engine: JUCE's, with its JACK type guarded by
    the probe. Everything else is JUCE's own. */
class GuardedDeviceManager : public juce::AudioDeviceManager
{
public:
    GuardedDeviceManager() = default;

    /** @internal */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedDeviceManager)
};

/** JUCE's JACK device type behind the probe: a scan lists its devices only
    when the probe found a server running, and a device is opened only when a
    probe of the last moments did. The probe's verdict serves every call of
    the next two seconds, so one scan of every type (which JUCE may run twice
    in a row) costs one probe. */
class GuardedJackType : public juce::AudioIODeviceType,
                        private juce::AudioIODeviceType::Listener
{
public:
    explicit GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType);
    ~GuardedJackType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override;
    JackProbeResult askJack (const char* forWhat);

    std::unique_ptr<juce::AudioIODeviceType> jack;
    bool jackScanned = false;
    juce::StringArray inputNames, outputNames;
    JackProbeResult lastResult = JackProbeResult::failed;
    double lastProbeMs = -1.0e9;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedJackType)
};
}
