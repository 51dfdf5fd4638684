#pragma once

#include "app/AliveToken.h"
#include "engine/JackProbe.h"
#include "engine/PlayHeads.h"
#include "engine/SlotChain.h"
#include "engine/SongTransport.h"
#include "engine/TakeRecorder.h"
#include "song/TunerFifo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/*  The audio heart of the program: owns the device manager, the song
    transport, the four-slot plug-in chain, the take recorder, the play head
    and the tuner's input queue, and is the device callback that joins them.

    Per device block it copies and measures the instrument input, feeds the
    tuner, renders song and click, lets the recorder record or replace the
    input, runs the chain, blends instrument and song through smoothed gains,
    silences invalid samples, measures and writes the output. The main
    component owns one engine by value and drives it through the operations
    and atomics below; everything but the device overrides runs on the
    message thread.
*/
namespace vn
{
/** First device channel and whether the next one is used too. */
struct ChannelSelection
{
    juce::int32 first = 0;
    bool stereo = false;
};

/** Output fader: 0.75 is 0 dB, 1 is +6 dB, -60 dB and below is silence. */
float getFaderGain (float level) noexcept;
/** Equal-power blend: -1 instrument only, +1 song only, 0.7071 each at 0. */
float getInstrumentGainForBlend (float blend) noexcept;
float getSongGainForBlend (float blend) noexcept;

class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::ChangeListener
{
public:
    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    /** The live play head: the transport's chunk start with the grid's tempo,
        metre and beat position. Asked by plug-ins on the audio thread; never waits. */
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        explicit PlayHead (SongTransport& t) noexcept : transport (t) {}
        juce::Optional<PositionInfo> getPosition() const override;

    private:
        SongTransport& transport;

        // The last values read from the grid, carried on while the transport
        // lock is busy.
        mutable std::atomic<bool> hasLast { false };
        mutable std::atomic<double> lastTime { 0.0 }, lastTempo { 120.0 }, lastPpq { 0.0 };
        mutable std::atomic<int> lastBeatsPerBar { 4 };
    };

    //==============================================================================
    // Message thread

    /** Opens the device from a saved "DEVICESETUP" state (may be null), falling
        back to the default device. Returns the error text, empty on success;
        with no device at all it says so and the engine stays usable.

        Never waits for JACK. Until it has answered, the start's open is not
        over: without a saved device, JACK's device opens if it answers that
        a server runs (JACK is the default device on a JACK machine), in
        place of whatever opened meanwhile; a saved JACK device opens then,
        and falls back to the default device only once JACK is known absent
        or has not answered; a device the player opened or chose meanwhile
        stands. A default device opened so, here or later, is not stored as
        the player's choice. Later, whenever JACK answers that a server runs
        while no device is open, its device opens when it is the player's
        choice or no choice was made. */
    juce::String initialiseDevice (const juce::XmlElement* savedState);

    /** With no device open, asks JACK again (its answer may open its
        device); for the player's steps that need a device. */
    void askJackAgain();

    /** With no device open, the player's words for a JACK that is slow or
        did not answer, or that was chosen while no server runs; with one
        whose open waits for JACK, for a JACK that is slow; empty
        otherwise. */
    juce::String getJackStatusText() const;

    /** With no device open, tries again to open the last device that was
        open (one whose server went away comes back once a server answers;
        JACK's is asked again) or asks JACK again; for the player's steps
        that need a device. */
    void askForDeviceAgain();

    /** The device that stopped since the last call (its server went away),
        named with why, once; empty otherwise. */
    juce::String takeDeviceLoss();

    void closeDevice();

    /** Sizes the buffers and resets the smoothers. Also on the device thread
        before its callbacks start. Holds the device manager's callback lock,
        so it never runs beside a device callback. */
    void prepare (double rate, int newBlockSize);

    ChannelSelection getInputChannels() const;
    ChannelSelection getOutputChannels() const;
    void setInputChannels (ChannelSelection);
    void setOutputChannels (ChannelSelection);
    juce::StringArray getInputChannelNames() const;
    juce::StringArray getOutputChannelNames() const;

    /** Device latency in ms there and back (each written when given); 0 without a device. */
    double getDeviceLatencyMs (double* inputMs, double* outputMs) const;
    double getPluginLatencyMs() const;

    /** The engine is attached to the device manager (initialiseDevice ran,
        closeDevice not yet), whether or not a device is open. */
    bool isAttachedToDevices() const noexcept { return attached; }

    /** The open device still waits for JACK to answer its open (its first
        start, or a change of its channels): it plays nothing yet. */
    bool isDeviceWaitingForJack() const;

    /** A device is open now. */
    bool hasOpenDevice() const noexcept
    {
        // A device made current without being opened plays nothing.
        auto* device = deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen();
    }

    /** The start's open still waits for JACK: for its first answer, or
        after an answer that a server runs, for JACK's device, which opens
        on JACK's side and comes with a later answer (waited for at most
        jackProbeWaitSeconds, as a probe is), also while the device that
        opened meanwhile plays until JACK's device takes its place. */
    bool isWaitingForJack() const noexcept
    {
        return startOpen != nullptr || handOver != nullptr
            || (startWaitsForJackDevice && juce::Time::getMillisecondCounterHiRes() < startWaitsForJackDeviceUntilMs);
    }

    //==============================================================================
    std::atomic<float> blend { 0.0f };          ///< -1 instrument only .. +1 song only
    std::atomic<float> outputLevel { 0.75f };   ///< fader position, 0.75 = 0 dB
    std::atomic<bool> tunerOn { false };        ///< feed the tuner queue, monitor the dry instrument
    std::atomic<bool> tunerMute { false };      ///< with the tuner open, silence the instrument
    TunerFifo tunerFifo;

    /** Called after every device change, on the message thread. Set by the owner. */
    std::function<void()> onDeviceChange;

    GuardedDeviceManager deviceManager;   ///< JUCE's, with JACK asked only through a probe
    SongTransport transport;
    SlotChain chain;
    TakeRecorder recorder;
    PlayHead playHead { transport };

    double sampleRate = 48000.0;   ///< rate of the last prepare
    int blockSize = 512;           ///< largest chunk, at least 16

    /** Largest absolute sample since last read; the reader exchanges them with 0. */
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeakLeft { 0.0f };
    std::atomic<float> outputPeakRight { 0.0f };

    //==============================================================================
    /** @internal */
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    /** @internal */
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    /** @internal */
    void audioDeviceStopped() override;
    /** @internal */
    void audioDeviceError (const juce::String& message) override;
    /** @internal */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void processChunk (const float* const* inputs, int numInputs, float* const* outputs,
                       int numOutputs, int start, int n);
    void jackAnswered();
    void deviceFailed (const juce::String& why, int run);
    bool jackServerRuns() const;
    void useFirstInputOnly();
    void openIfCurrentButClosed();
    juce::String jackAbsentText() const;

    /** The start's open, done again once JACK answers. */
    struct StartOpen
    {
        std::unique_ptr<juce::XmlElement> saved;        // the saved state, or null
        std::unique_ptr<juce::XmlElement> chosenState;  // the device manager's state when it began
    };

    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> songBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<juce::int64> positions;
    std::vector<float> gains;
    juce::SmoothedValue<float> instrumentGain, songGain, outputGain, tunerDryMix, instrumentOn;
    bool attached = false;
    std::unique_ptr<StartOpen> startOpen;

    /** JACK's device opening on JACK's side to take the place of the
        device the start opened, which plays until it is ready. */
    struct HandOver
    {
        std::unique_ptr<juce::XmlElement> chosenState;   // the device manager's state when it began
        juce::String output, input;                      // JACK's device
    };
    std::unique_ptr<HandOver> handOver;
    bool startWaitsForJackDevice = false;   // the start's JACK device is being opened on JACK's side
    double startWaitsForJackDeviceUntilMs = 0.0;

    // Counts the device starts: an error posted from a device thread
    // concerns the device of its run only.
    std::atomic<int> deviceRun { 0 };
    juce::String deviceLoss;   // the player's words, until taken

    // Posted calls watch this and do nothing once the engine is gone.
    AliveToken aliveToken;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
}
