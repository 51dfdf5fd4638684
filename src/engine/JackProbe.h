#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
#include <memory>
#include <mutex>

/*  JACK, asked only where a hang costs nothing.

    A JACK whose metadata store was left damaged (a client killed at the
    wrong moment leaves a 0-byte region file behind until the next boot)
    never answers jack_client_open: every client waits for ever, and JUCE's
    JACK device type opens one while it scans for devices and again while it
    opens a device, on the message thread. So before either, this program
    starts itself as a probe child that opens and closes one JACK client; a
    probe that has not ended within jackProbeTimeoutMs is killed, and JACK is
    left out (logged) until the next scan, which asks again. A scan never
    waits for the probe: it runs on a thread of its own, and its verdict
    comes back to the message thread.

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

    /** Before the first scan: the device to open is a JACK one, so the first
        scan waits for the probe's verdict (at most its time-out) instead of
        listing no JACK devices yet. */
    void setJackWanted (bool wanted) noexcept { jackWanted = wanted; }

    /** @internal */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    bool jackWanted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedDeviceManager)
};

/** JUCE's JACK device type behind the probe: its devices are listed only
    when a probe found a server running, and a device is opened only when a
    probe of the last moments did. A verdict serves every call of the next
    verdictServesMs, so one scan of every type (which JUCE may run twice in a
    row) costs one probe.

    A scan with an older verdict starts a probe on a thread of its own and
    returns at once with the devices last listed; the verdict then lists
    JACK's devices anew (or none), and tells the device type's listeners
    when a running server's list changed. Opening a device waits for a
    probe when the verdict is old: JUCE opens devices on the message thread,
    and JACK's library would otherwise be asked unguarded. */
class GuardedJackType : public juce::AudioIODeviceType,
                        private juce::AudioIODeviceType::Listener
{
public:
    /** waitOnFirstScan: the first scan waits for its verdict (see
        GuardedDeviceManager::setJackWanted). */
    GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType, bool waitOnFirstScan = false);
    ~GuardedJackType() override;

    /** How long a verdict serves before JACK is asked again. */
    int verdictServesMs = 2000;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    struct Probe;

    void audioDeviceListChanged() override;
    bool verdictIsFresh() const;
    void startProbe (const char* forWhat);
    void waitForProbe (const char* forWhat);
    void takeVerdict (const std::shared_ptr<Probe>& finished, bool tellListeners);
    void listDevices (bool tellListeners);

    std::unique_ptr<juce::AudioIODeviceType> jack;
    bool waitOnFirstScan = false;
    bool jackScanned = false;
    juce::StringArray inputNames, outputNames;
    bool hadVerdict = false;
    JackProbeResult lastResult = JackProbeResult::failed;
    double lastProbeMs = -1.0e9;
    std::shared_ptr<Probe> probe;   // the one running, or the last
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedJackType)
};
}
