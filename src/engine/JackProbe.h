#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <optional>

/*  JACK, asked only where a wait costs nothing.

    A JACK whose metadata store was left damaged (a client killed at the
    wrong moment leaves a 0-byte region file behind until the next boot)
    makes every client's open wait some 18 s before it goes on, and every
    client's close as long again, and a server that hangs makes them wait
    for ever. JUCE's JACK device type opens a client to list its devices
    and another for a device, and closes each. So no client is opened or
    closed on the message thread: first this program starts itself as a
    probe child that opens and closes one JACK client; once it answered
    that a server runs, a thread of the device type's own lists JACK's
    devices and opens the device's client, through JUCE's type; a device's
    client is activated and connected (the device manager's open, which an
    input or output change on an open device makes again), deactivated and
    closed on a thread of the device's own, one call after another, while
    the device's open returns at once. The message thread learns each
    answer by a timer, and a JACK that takes seconds is told to the player
    in words.

    A device whose server shut down tells its callback (an error), and its
    owner closes it. The quit waits for the closes under way up to
    jackProbeBoundSeconds: a client ended part-way can break JACK's store.

    The probe child tells its parent when its JACK open begins (it names
    itself "vn-jack-open"). From then on it is never ended from outside,
    since its open may be creating JACK's metadata store (which a kill at
    that moment breaks for every JACK program of the machine): it ends
    itself jackProbeBoundSeconds after its open began. Before its open it
    may be ended: the parent stops waiting jackProbeWaitSeconds after its
    start, and ends it then (and at quit) when it has not got that far.

    The probe child is answered before main() by whatever program links the
    engine (the application, its tests and benchmarks): started with the one
    argument "--probe-jack", it probes and ends without running anything of
    its own. Everything else is used on the message thread.
*/
namespace vn
{
/** A probe child that has not answered this long after its JACK client's
    open began (or after its own start, when it never got that far) ends
    itself: JACK counts as not answering. Well past the moments in which an
    open creates JACK's metadata store, and past the 18 s a damaged store
    makes every client wait before it goes on. */
constexpr int jackProbeBoundSeconds = 30;

/** How long the program waits for a probe's answer after its start: the
    probe's own bound and a margin. Past it JACK counts as not answering. */
constexpr int jackProbeWaitSeconds = jackProbeBoundSeconds + 10;

/** A JACK client call (or a probe) that takes longer than this is slow:
    the player is told. */
constexpr double jackSlowMs = 3000.0;

/** What one probe found. */
enum class JackProbeResult
{
    serverRuns,   ///< a client could be opened
    noServer,     ///< JACK answered: no server (or no JACK library)
    noAnswer,     ///< no answer within the probe's bound or the program's wait
    failed        ///< the probe could not start, or JACK's library crashed it
};

/** Starts a probe child and waits for its verdict, at most
    jackProbeWaitSeconds. Blocks: for background threads and tests. A
    child that began its open is waited for until it ends, even past the
    verdict. */
JackProbeResult probeJack();

/** Opens the default device of the named type with the first input and
    the first two outputs, as the player does by choosing the driver on the
    audio page; stored as the player's choice only when asChosen. Returns
    the device manager's error text. */
juce::String openDefaultDevice (juce::AudioDeviceManager& deviceManager, const juce::String& typeName, bool asChosen);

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

    /** Called on the message thread after every answer from JACK's side,
        once JACK's devices were listed anew. */
    std::function<void()> onJackAnswer;

    /** @internal */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    GuardedJackType* jackType = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedDeviceManager)
};

/** JUCE's JACK device type behind the probe and a thread of its own.

    Its devices are listed only when a probe found a server running. A
    scan whose last verdict is older than verdictServesMs asks JACK again
    (a probe, then JUCE's own scan on the type's thread) and returns at
    once with the devices last listed; the answer lists them anew and tells
    the listeners when they changed.

    A device is opened on the type's thread: createDevice for a device not
    ready yet returns no device at once and asks for it (takeRefusedOpen
    names it); the answer brings it, and the owner's next createDevice for
    the same names (from onAnswer) gets it. The last call of a series
    counts, so the short-lived devices JUCE makes to compare rates before
    an open cost nothing. An answer's own calls are never refused for the
    device it just tried to open. */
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

    /** For a player's step that needs a device (Play, the audio settings):
        the next round asks JACK whether a server runs however recent its
        last answer, after the round that runs now, if one does. A server
        restarted a moment after it answered that none runs is found at
        that step, not at a later one; the time a verdict serves is for
        the scans the device manager makes on its own. */
    void askAgain();

    /** JACK is asked now (a probe, a scan or an open runs or is due). */
    bool isAsking() const noexcept;

    /** The last answer (failed before the first). */
    JackProbeResult getLastAnswer() const noexcept { return lastResult; }

    /** The player's words for a JACK that is slow to answer now, or was at
        its last answer; empty otherwise. */
    juce::String getSlowText() const;

    /** An open refused because its device was not ready. */
    struct RefusedOpen
    {
        juce::String output, input;
        bool byPlayer = true;   ///< false: made while ownOpen was set
    };

    /** The last open refused for want of its device, once. */
    std::optional<RefusedOpen> takeRefusedOpen();

    /** True while an open waits for its device. */
    bool hasRefusedOpen() const noexcept { return refused.has_value(); }

    /** Opens the named device on the type's thread while the device
        manager keeps the device it has: an answer brings it, for the
        owner's next createDevice of the same names (not the player's
        choice). */
    void openAhead (const juce::String& outputDeviceName, const juce::String& inputDeviceName);

    /** While an answer is handled: it brought a device. */
    bool hasReadyDevice() const noexcept { return ready != nullptr; }

    /** While an answer is handled: it tried to open the named device. */
    bool answerTried (const juce::String& outputDeviceName, const juce::String& inputDeviceName) const
    {
        return attempted == std::make_pair (outputDeviceName, inputDeviceName);
    }

    /** Set by the owner around the opens it makes on its own (not the
        player's choice). */
    bool ownOpen = false;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** Closes the device manager's device and waits up to timeoutMs for
        the JACK devices being closed on threads of their own (waitForClosings);
        true when none is left. For the program's quit: a healthy JACK
        closes its client at once, and a close under way is not cut short
        by the program's end unless JACK hangs past the bound. */
    static bool closeDeviceOf (juce::AudioDeviceManager& deviceManager, int timeoutMs);

    /** The device is one of this type's whose open (its first, or a change
        of its channels) waits for JACK: it plays nothing yet. */
    static bool isOpening (juce::AudioIODevice* device);

    /** Waits up to timeoutMs for the JACK devices being closed on threads
        of their own (logged when it is more than a moment); true when none
        is left. */
    static bool waitForClosings (int timeoutMs);

private:
    struct Inner;
    struct Job;
    struct DeviceCore;
    class Device;

    void audioDeviceListChanged() override;
    void timerCallback() override;
    bool verdictIsFresh() const;
    void askFor (const char* forWhat);
    void startJob();
    void takeJob();
    void noteSlowness (double ms, bool sofar, const juce::String& forWhat, bool& logged);

    std::shared_ptr<Inner> inner;
    juce::StringArray inputNames, outputNames;
    bool hadVerdict = false;
    bool answering = false;   // while the answer just taken is handled
    JackProbeResult lastResult = JackProbeResult::failed;
    double lastProbeMs = -1.0e9;
    std::shared_ptr<Job> job;   // the one running, or null
    juce::Array<Device*> devices;   // handed out to the device manager, whose opens are followed
    const char* wanted = nullptr;   // a job is due, for this
    bool probeNext = false;         // and it asks whether a server runs, whatever the last verdict's age
    std::optional<RefusedOpen> refused;
    std::unique_ptr<juce::AudioIODevice> ready;   // the device the last answer brought
    std::optional<std::pair<juce::String, juce::String>> attempted;   // its names, while its answer is handled
    juce::String slowText;
    bool slowLogged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedJackType)
};
}
