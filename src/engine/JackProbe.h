#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/*  JACK, asked only where a hang costs nothing.

    A JACK whose metadata store was left damaged (a client killed at the
    wrong moment leaves a 0-byte region file behind until the next boot)
    never answers jack_client_open: every client waits for ever, and JUCE's
    JACK device type opens one while it scans for devices and again while it
    opens a device, on the message thread. So before either, this program
    starts itself as a probe child that opens and closes one JACK client, on
    a thread of its own; the message thread never waits for it, and learns
    its answer by a timer.

    No fixed short verdict: a probe that answers late still counts. The
    child is never ended while its client's open may be creating JACK's
    metadata store (which a kill at that moment breaks for every JACK
    program of the machine): it ends itself jackProbeBoundSeconds after its
    open began, and then JACK counts as not answering until the next scan
    asks again. Nobody waits for a probe at quit, and none outlives the
    program by more than that bound.

    The probe child is answered before main() by whatever program links the
    engine (the application, its tests and benchmarks): started with the one
    argument "--probe-jack", it probes and ends without running anything of
    its own. Everything else is used on the message thread.
*/
namespace vn
{
/** A probe child that has not answered this long after its JACK client's
    open began (or after its own start, when it never got that far) ends
    itself: JACK counts as hung. Well past the moments in which an open
    creates JACK's metadata store, and past the 18 s a damaged store makes
    every client wait before it goes on. */
constexpr int jackProbeBoundSeconds = 30;

/** What one probe found. */
enum class JackProbeResult
{
    serverRuns,   ///< a client could be opened
    noServer,     ///< JACK answered: no server (or no JACK library)
    noAnswer,     ///< the probe ended itself at its bound: JACK hangs
    failed        ///< the probe could not start, or JACK's library crashed it
};

/** Starts a probe child and waits for its end, which its own bound limits.
    Blocks: for background threads and tests. */
JackProbeResult probeJack();

class GuardedJackType;

/** The device manager of the engine: JUCE's, with its JACK type guarded by
    the probe. Everything else is JUCE's own. */
class GuardedDeviceManager : public juce::AudioDeviceManager
{
public:
    GuardedDeviceManager() = default;

    /** The guarded JACK type once the device types exist; null before, and
        without JACK. Owned by the device manager. */
    GuardedJackType* getJackType() const noexcept { return jackType; }

    /** Called on the message thread after every answer of a JACK probe,
        once JACK's devices were listed anew. */
    std::function<void()> onJackAnswer;

    /** @internal */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    GuardedJackType* jackType = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedDeviceManager)
};

/** JUCE's JACK device type behind the probe: its devices are listed only
    when a probe found a server running, and JUCE's own JACK client (a scan,
    a device) is opened only within verdictServesMs of such an answer. One
    verdict serves every call of that time, so one scan of every type (which
    JUCE may run twice in a row) costs one probe.

    A scan with an older verdict starts a probe and returns at once with the
    devices last listed; the answer lists JACK's devices anew (or none), and
    tells the device type's listeners when a running server's list changed.
    An open with an older verdict is refused at once (no device) and starts a
    probe; the refused names wait for the answer (takeRefusedOpen), so that
    the owner can open them then.

    What the message thread can still wait for is JUCE's own client open
    right after an answer: as long as JACK then takes to open a client,
    tens of milliseconds on a loaded machine (bench_JackScan), and as long
    as the probe took when JACK itself is slow (a damaged store makes every
    client wait some 18 s before it goes on). */
class GuardedJackType : public juce::AudioIODeviceType,
                        private juce::AudioIODeviceType::Listener,
                        private juce::Timer
{
public:
    explicit GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jackType);
    ~GuardedJackType() override;

    /** How long a verdict serves before JACK is asked again. */
    int verdictServesMs = 2000;

    /** Called on the message thread after every answer, once the devices
        were listed anew. */
    std::function<void()> onAnswer;

    /** False until the first probe has answered. */
    bool hasAnswered() const noexcept { return hadVerdict; }

    /** A probe runs now. */
    bool isAsking() const noexcept;

    /** The last answer (failed before the first). */
    JackProbeResult getLastAnswer() const noexcept { return lastResult; }

    /** The output and input device names of the last open refused for want
        of a recent answer, once; empty names when none waits. */
    std::pair<juce::String, juce::String> takeRefusedOpen();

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
    void timerCallback() override;
    bool verdictIsFresh() const;
    void startProbe (const char* forWhat);
    void takeVerdict();
    void listDevices (bool tellListeners);

    std::unique_ptr<juce::AudioIODeviceType> jack;
    bool jackScanned = false;
    juce::StringArray inputNames, outputNames;
    bool hadVerdict = false;
    bool answering = false;   // while the answer just taken is handled
    JackProbeResult lastResult = JackProbeResult::failed;
    double lastProbeMs = -1.0e9;
    std::shared_ptr<Probe> probe;   // the one running, or null
    bool refusedOpen = false;
    juce::String refusedOutput, refusedInput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedJackType)
};
}
