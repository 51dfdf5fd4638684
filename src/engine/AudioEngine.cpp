#include "engine/AudioEngine.h"

#include "engine/PipeWireServer.h"
#include "engine/SampleChecks.h"

#include <cmath>
#include <utility>

namespace vn
{
//==============================================================================
float getFaderGain (float x) noexcept
{
    if (! (x > 0.001f))
        return 0.0f;
    x = juce::jmin (x, 1.0f);

    const double db = x >= 0.75f ? (x - 0.75) * 24.0
                                 : -60.0 * std::pow ((0.75 - x) / 0.75, 1.6);
    if (db <= -60.0)
        return 0.0f;
    return (float) std::pow (10.0, db / 20.0);
}

float getInstrumentGainForBlend (float b) noexcept
{
    const auto g = (float) std::cos ((juce::jlimit (-1.0f, 1.0f, b) + 1.0) * juce::MathConstants<double>::pi / 4.0);
    return g < 1.0e-4f ? 0.0f : g;
}

float getSongGainForBlend (float b) noexcept
{
    const auto g = (float) std::sin ((juce::jlimit (-1.0f, 1.0f, b) + 1.0) * juce::MathConstants<double>::pi / 4.0);
    return g < 1.0e-4f ? 0.0f : g;
}

static juce::BigInteger channelBits (ChannelSelection s);

/** PipeWire's ALSA plug-in takes any number of channels and mixes the
    default source's channels into as many as are opened: the ALSA type asks
    PipeWire for the source's own, opens them all and gives each input its
    channel alone; an open that chooses no rate takes PipeWire's clock. */
static void askPipeWireBehindAlsaPlugins()
{
    juce::AudioIODeviceType::askALSAPluginServer = []
    {
        const auto server = askPipeWire();
        return juce::AudioIODeviceType::ALSAPluginServer { server.sourceChannels, (double) server.clockRate };
    };
}

//==============================================================================
AudioEngine::AudioEngine()
{
    askPipeWireBehindAlsaPlugins();
    chain.setPlayHead (&playHead);
    prepare (48000.0, 512);
}

AudioEngine::~AudioEngine()
{
    aliveToken.invalidate();
    closeDevice();
}

//==============================================================================
juce::String AudioEngine::initialiseDevice (const juce::XmlElement* savedState)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* state = savedState != nullptr && savedState->hasTagName ("DEVICESETUP") ? savedState : nullptr;
    const bool savedJack = state != nullptr && state->getStringAttribute ("deviceType") == "JACK";

    // The first scan asks JACK in the background: its devices are listed
    // when it answers. A saved JACK device does not fall back to the default
    // device before that.
    deviceManager.onJackAnswer = [this] { jackAnswered(); };
    auto error = deviceManager.initialise (2, 2, state, ! savedJack);
    openIfCurrentButClosed();

    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    attached = true;

    // Until JACK has answered, the start's open is not over: without a
    // saved device JACK is the default, if a server runs, whatever else
    // opened meanwhile.
    auto* jack = deviceManager.getJackType();
    if (jack != nullptr && ! jack->hasAnswered() && (state == nullptr || ! hasOpenDevice()))
    {
        startOpen = std::make_unique<StartOpen>();
        if (state != nullptr)
            startOpen->saved = std::make_unique<juce::XmlElement> (*state);
        startOpen->chosenState = deviceManager.createStateXml();
        if (! hasOpenDevice())
            error = "JACK has not answered yet; its device opens if it answers that a server runs";
    }
    else
    {
        if (! hasOpenDevice() && savedJack)
        {
            error = deviceManager.initialise (2, 2, state, true);
            openIfCurrentButClosed();
        }
    }

    if (state == nullptr)
        useFirstInputOnly();

    changeListenerCallback (&deviceManager);

    if (error.isEmpty() && ! hasOpenDevice())
        error = "No audio device found";
    return error;
}

bool AudioEngine::jackServerRuns() const
{
    auto* jack = deviceManager.getJackType();
    return jack != nullptr && jack->getLastAnswer() == JackProbeResult::serverRuns
        && ! (jack->getDeviceNames (false).isEmpty() && jack->getDeviceNames (true).isEmpty());
}

void AudioEngine::jackAnswered()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! attached)
        return;

    auto* jack = deviceManager.getJackType();

    // The start's open is over once a device is open here; until then, an
    // answer that leaves JACK's device opening on JACK's side keeps it
    // waiting (what waits for the start's device, such as the session's
    // song, is not to take the rate of no device meanwhile).
    const bool startWaited = startOpen != nullptr || startWaitsForJackDevice;
    const bool firstWait = startOpen != nullptr;
    startWaitsForJackDevice = false;
    const auto stillOpening = [&]
    {
        if (startWaited && ! hasOpenDevice() && jack != nullptr && (jack->hasRefusedOpen() || jack->isAsking()))
        {
            startWaitsForJackDevice = true;
            if (firstWait)
                startWaitsForJackDeviceUntilMs = juce::Time::getMillisecondCounterHiRes() + jackProbeWaitSeconds * 1000.0;
        }
    };
    const juce::ScopeGuard decideAtEnd { stillOpening };

    if (startOpen != nullptr)
    {
        const auto pending = std::move (startOpen);

        // A device opened or chosen meanwhile (the settings' audio page)
        // stands: the start's open is over.
        const auto chosenNow = deviceManager.createStateXml();
        const bool chosenMeanwhile = (chosenNow == nullptr) != (pending->chosenState == nullptr)
                                     || (chosenNow != nullptr && ! chosenNow->isEquivalentTo (pending->chosenState.get(), false));
        const bool savedJack = pending->saved != nullptr && pending->saved->getStringAttribute ("deviceType") == "JACK";

        if (chosenMeanwhile)
            ;   // it stands
        else if (jackServerRuns() && (pending->saved == nullptr || savedJack))
        {
            // JACK's device, below. Whatever the default opened before
            // plays until JACK's device is ready to take its place: a slow
            // JACK takes as long to open it as it took to answer.
            if (hasOpenDevice() && deviceManager.getCurrentAudioDeviceType() != jack->getTypeName())
            {
                handOver = std::make_unique<HandOver>();
                handOver->chosenState = deviceManager.createStateXml();
                const auto firstOf = [jack] (bool isInput)
                {
                    return jack->getDeviceNames (isInput)[juce::jmax (0, jack->getDefaultDeviceIndex (isInput))];
                };
                handOver->output = firstOf (false);
                handOver->input = firstOf (true);
                jack->openAhead (handOver->output, handOver->input);
                return;
            }
        }
        else if (! hasOpenDevice())
        {
            // Now as it would have gone had JACK answered at once.
            auto error = deviceManager.initialise (2, 2, pending->saved.get(), true);
            openIfCurrentButClosed();
            if (pending->saved == nullptr)
                useFirstInputOnly();
            if (error.isEmpty() && ! hasOpenDevice())
                error = "No audio device found";
            if (error.isNotEmpty())
                juce::Logger::writeToLog ("Audio: " + error + "; JACK is asked again when the audio settings open or Play finds no device");
        }
    }

    // JACK's device opened ahead for the start: it takes the place of the
    // device that played meanwhile, unless the player chose another since;
    // one that did not open leaves that device playing.
    if (handOver != nullptr)
    {
        const bool brought = jack != nullptr && jack->hasReadyDevice();
        const bool settled = jack == nullptr || brought || jack->answerTried (handOver->output, handOver->input)
                             || ! jack->hasRefusedOpen() || jack->getLastAnswer() != JackProbeResult::serverRuns;
        if (! settled)
            return;

        const auto pending = std::move (handOver);
        const auto chosenNow = deviceManager.createStateXml();
        const bool chosenMeanwhile = (chosenNow == nullptr) != (pending->chosenState == nullptr)
                                     || (chosenNow != nullptr && ! chosenNow->isEquivalentTo (pending->chosenState.get(), false));
        if (! chosenMeanwhile && hasOpenDevice() && jack != nullptr && deviceManager.getCurrentAudioDeviceType() != jack->getTypeName())
        {
            if (brought)
            {
                deviceManager.closeAudioDevice();   // JACK's device opens below, at once
            }
            else
            {
                jack->takeRefusedOpen();
                juce::Logger::writeToLog ("Audio: JACK's device did not open; the device that plays stays");
            }
        }
    }

    if (hasOpenDevice() || ! jackServerRuns())
        return;

    // No device, and JACK has one. An open the player asked for that waited
    // for its device opens now as asked; otherwise JACK's device opens when
    // it is the player's choice, or when the player chose none (JACK is the
    // default where a server runs). A choice of another driver stands.
    auto error = [&]() -> juce::String
    {
        const auto refused = jack->takeRefusedOpen();
        if (refused.has_value() && refused->byPlayer && deviceManager.getCurrentAudioDeviceType() == jack->getTypeName())
        {
            auto setup = deviceManager.getAudioDeviceSetup();
            setup.outputDeviceName = refused->output;
            setup.inputDeviceName = refused->input;
            if (setup.inputChannels.isZero() && setup.outputChannels.isZero())
            {
                setup.inputChannels.setBit (0);
                setup.outputChannels.setRange (0, 2, true);
                setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
            }
            return deviceManager.setAudioDeviceSetup (setup, true);
        }

        const auto state = deviceManager.createStateXml();
        const juce::ScopedValueSetter<bool> own (jack->ownOpen, true);
        if (state == nullptr)
        {
            if (deviceManager.getCurrentAudioDeviceType() != jack->getTypeName())
                deviceManager.closeAudioDevice();
            return openDefaultDevice (deviceManager, jack->getTypeName(), false);
        }

        if (state->getStringAttribute ("deviceType") != jack->getTypeName())
            return {};

        const auto listed = [jack] (const juce::String& name, bool isInput)
        {
            return name.isEmpty() || jack->getDeviceNames (isInput).contains (name);
        };
        const auto output = state->getStringAttribute ("audioOutputDeviceName");
        const auto input = state->getStringAttribute ("audioInputDeviceName");
        if ((output.isNotEmpty() || input.isNotEmpty()) && listed (output, false) && listed (input, true))
            return deviceManager.initialise (2, 2, state.get(), false);
        return openDefaultDevice (deviceManager, jack->getTypeName(), true);
    }();
    openIfCurrentButClosed();

    // An open that waits for its device (opened on JACK's side) says
    // nothing yet: its answer comes.
    if (error.isNotEmpty() && ! jack->hasRefusedOpen())
        juce::Logger::writeToLog ("Audio: " + error);
}

void AudioEngine::openIfCurrentButClosed()
{
    // JACK gives as a device's channels the ports it has linked at that
    // moment: a device read back before JACK linked any leaves a setup with
    // no channel, and a device reopened from it is made current without
    // being opened. It opens on the default channels instead.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || device->isOpen())
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    if (! (setup.inputChannels.isZero() && setup.outputChannels.isZero()))
        return;

    setup.inputChannels = channelBits ({ 0, false });
    setup.outputChannels = channelBits ({ 0, true });
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    const auto error = deviceManager.setAudioDeviceSetup (setup, false);
    if (error.isNotEmpty())
        juce::Logger::writeToLog ("Audio: " + error);
}

void AudioEngine::askJackAgain()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* jack = deviceManager.getJackType(); jack != nullptr && attached && ! hasOpenDevice())
        jack->askAgain();
}

void AudioEngine::askForDeviceAgain()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! attached || hasOpenDevice())
        return;

    // The last device that was open, when the player's setup names one
    // (JACK's comes on its answer); otherwise JACK may have come since it
    // was last asked.
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (deviceManager.getCurrentDeviceTypeObject() != nullptr
        && (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty()))
    {
        deviceManager.getCurrentDeviceTypeObject()->scanForDevices();
        deviceManager.restartLastAudioDevice();
        openIfCurrentButClosed();
        if (hasOpenDevice())
        {
            changeListenerCallback (&deviceManager);
            return;
        }
    }
    askJackAgain();
}

juce::String AudioEngine::getJackStatusText() const
{
    auto* jack = deviceManager.getJackType();
    if (jack == nullptr)
        return {};
    if (hasOpenDevice())
        return isDeviceWaitingForJack() ? jack->getSlowText() : juce::String();
    if (jack->getSlowText().isNotEmpty())
        return jack->getSlowText();
    if (jack->hasAnswered() && jack->getLastAnswer() == JackProbeResult::noAnswer && ! jack->isAsking())
        return "JACK did not answer. Restarting JACK, or the computer, fixes that; choosing JACK here asks it again.";
    return jackAbsentText();
}

bool AudioEngine::isDeviceWaitingForJack() const
{
    return GuardedJackType::isOpening (deviceManager.getCurrentAudioDevice());
}

juce::String AudioEngine::jackAbsentText() const
{
    // JACK chosen, and no server: "No audio device" alone would not say
    // that JACK's own server, or PipeWire's through pw-jack, has to run.
    auto* jack = deviceManager.getJackType();
    if (jack == nullptr || deviceManager.getCurrentAudioDeviceType() != jack->getTypeName()
        || ! jack->hasAnswered() || jack->isAsking() || jack->getLastAnswer() != JackProbeResult::noServer)
        return {};
    return "No JACK server runs: start JACK, or on a PipeWire desktop start Vantrelo with pw-jack in front "
           "of its command. Otherwise choose ALSA here.";
}

void AudioEngine::useFirstInputOnly()
{
    // A fresh installation records from the first input only. Not a choice
    // of the player's: the device manager keeps no state for it.
    if (! hasOpenDevice())
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.inputChannels = channelBits ({ 0, false });
    setup.useDefaultInputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, false);
}

void AudioEngine::closeDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! attached)
        return;

    startOpen.reset();
    handOver.reset();
    startWaitsForJackDevice = false;
    deviceManager.onJackAnswer = nullptr;
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    attached = false;

    // A JACK device's client closes on a thread of its own: a healthy JACK
    // closes it at once; one ended part-way can break JACK's store, so a
    // slow one is waited for up to the bound a probe has.
    GuardedJackType::closeDeviceOf (deviceManager, jackProbeBoundSeconds * 1000);
}

void AudioEngine::prepare (double rate, int newBlockSize)
{
    // The device manager runs our callback under this lock: holding it while
    // the buffers are reallocated means a call while the device runs waits
    // for the current block instead of pulling the buffers out from under it.
    // Re-entrant, so the device thread's own call (about to start, already
    // inside it) passes straight through.
    const juce::ScopedLock sl (deviceManager.getAudioCallbackLock());

    sampleRate = rate;
    blockSize = juce::jmax (newBlockSize, 16);

    inputBuffer.setSize (SlotChain::maxChannels, blockSize, false, true, true);
    songBuffer.setSize (3, blockSize, false, true, true);
    dryBuffer.setSize (2, blockSize, false, true, true);
    positions.assign ((size_t) blockSize, -1);
    gains.assign ((size_t) blockSize, 0.0f);

    recorder.prepare (rate);

    const int ramp = (int) std::floor (0.03 * rate);
    for (auto* s : { &instrumentGain, &songGain, &outputGain, &tunerDryMix, &instrumentOn })
        s->reset (ramp);

    tunerDryMix.setCurrentAndTargetValue (0.0f);
    instrumentOn.setCurrentAndTargetValue (1.0f);
    instrumentGain.setCurrentAndTargetValue (getInstrumentGainForBlend (blend.load()));
    songGain.setCurrentAndTargetValue (getSongGainForBlend (blend.load()));
    outputGain.setCurrentAndTargetValue (getFaderGain (outputLevel.load()));

    transport.setSampleRate (rate);
}

//==============================================================================
static ChannelSelection selectionFrom (const juce::BigInteger& bits, ChannelSelection fallback)
{
    const int first = bits.findNextSetBit (0);
    if (first < 0)
        return fallback;
    return { first, bits.countNumberOfSetBits() > 1 };
}

ChannelSelection AudioEngine::getInputChannels() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return selectionFrom (device->getActiveInputChannels(), { 0, false });
    return { 0, false };
}

ChannelSelection AudioEngine::getOutputChannels() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return selectionFrom (device->getActiveOutputChannels(), { 0, true });
    return { 0, true };
}

static juce::BigInteger channelBits (ChannelSelection s)
{
    juce::BigInteger bits;
    const int first = juce::jmax (0, s.first);
    bits.setBit (first);
    if (s.stereo)
        bits.setBit (first + 1);
    return bits;
}

void AudioEngine::setInputChannels (ChannelSelection s)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.inputChannels = channelBits (s);
    setup.useDefaultInputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
}

void AudioEngine::setOutputChannels (ChannelSelection s)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputChannels = channelBits (s);
    setup.useDefaultOutputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
}

juce::StringArray AudioEngine::getInputChannelNames() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getInputChannelNames();
    return {};
}

juce::StringArray AudioEngine::getOutputChannelNames() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getOutputChannelNames();
    return {};
}

double AudioEngine::getDeviceLatencyMs (double* inputMs, double* outputMs) const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! (device->getCurrentSampleRate() > 0.0))
        return 0.0;

    const double rate = device->getCurrentSampleRate();
    const int buffer = device->getCurrentBufferSizeSamples();
    const double in = (buffer + device->getInputLatencyInSamples()) * 1000.0 / rate;
    const double out = (buffer + device->getOutputLatencyInSamples()) * 1000.0 / rate;
    if (inputMs != nullptr)
        *inputMs = in;
    if (outputMs != nullptr)
        *outputMs = out;
    return in + out;
}

double AudioEngine::getPluginLatencyMs() const
{
    if (! (sampleRate > 0.0))
        return 0.0;
    return chain.getLatencySamples() * 1000.0 / sampleRate;
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    ++deviceRun;
    chain.resetActiveSlots();
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());

    recorder.latency = juce::jmax (0, 2 * device->getCurrentBufferSizeSamples()
                                          + device->getOutputLatencyInSamples()
                                          + device->getInputLatencyInSamples());

    const double rate = sampleRate;
    const int block = juce::jmax (blockSize, 16);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        chain.setRateAndBlock (rate, block);
        return;
    }

    // Plug-ins are prepared on the message thread only. The posted call holds
    // a watch on the engine's token and does nothing once the engine is gone.
    juce::MessageManager::callAsync ([this, alive = aliveToken.watch(), rate, block]
    {
        if (alive.isAlive())
            chain.setRateAndBlock (rate, block);
    });
}

void AudioEngine::audioDeviceStopped()
{
    chain.resetActiveSlots();
}

void AudioEngine::audioDeviceError (const juce::String& message)
{
    // On the device's thread: the device is dead (its server went away, or
    // its stream failed for good) and calls nothing more. The message thread
    // closes it and tells the player.
    juce::MessageManager::callAsync ([this, alive = aliveToken.watch(), message, run = deviceRun.load()]
    {
        if (alive.isAlive())
            deviceFailed (message, run);
    });
}

void AudioEngine::deviceFailed (const juce::String& why, int run)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A device started since (the player chose another) is not the one.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (! attached || device == nullptr || run != deviceRun.load())
        return;

    const auto name = device->getTypeName() + " / " + device->getName();
    juce::Logger::writeToLog ("Audio: the device stopped: " + name + ": " + why
                              + "; it opens again at Play or when the audio settings open");
    deviceLoss = name + " stopped: " + why;

    // Closed, as no device: a dead device neither pretends to play nor is
    // taken for an open one. Its setup stays, for opening it again.
    deviceManager.closeAudioDevice();
    transport.pause();
    changeListenerCallback (&deviceManager);
}

juce::String AudioEngine::takeDeviceLoss()
{
    return std::exchange (deviceLoss, {});
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto in = getInputChannels();
    if (in.stereo != chain.isInputStereo())
        chain.setInputStereo (in.stereo);

    if (onDeviceChange)
        onDeviceChange();
}

//==============================================================================
void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < numSamples; start += blockSize)
        processChunk (inputs, numInputs, outputs, numOutputs, start, juce::jmin (blockSize, numSamples - start));
}

static void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    if (value > peak.load (std::memory_order_relaxed))
        peak.store (value, std::memory_order_relaxed);
}

static void setTarget (juce::SmoothedValue<float>& s, float target) noexcept
{
    if (! juce::approximatelyEqual (s.getTargetValue(), target))
        s.setTargetValue (target);
}

void AudioEngine::processChunk (const float* const* inputs, int numInputs, float* const* outputs,
                                int numOutputs, int start, int n)
{
    // A chunk passes through the twelve stages numbered below, in that
    // order; the take recorder and the plug-in chain depend on it.
    const int c = numInputs < 2 ? 1 : 2;
    auto in = inputBuffer.getArrayOfWritePointers();

    // 1. Input.
    if (numInputs <= 0)
    {
        juce::FloatVectorOperations::clear (in[0], n);
        juce::FloatVectorOperations::clear (in[1], n);
    }
    else
    {
        for (int i = 0; i < c; ++i)
        {
            if (i < numInputs && inputs[i] != nullptr)
                juce::FloatVectorOperations::copy (in[i], inputs[i] + start, n);
            else
                juce::FloatVectorOperations::clear (in[i], n);
        }
    }

    // 2. Input peak.
    float peak = 0.0f;
    for (int i = 0; i < c; ++i)
        peak = juce::jmax (peak, juce::FloatVectorOperations::findMaximum (in[i], n),
                           -juce::FloatVectorOperations::findMinimum (in[i], n));
    raisePeak (inputPeak, peak);

    // 3. Tuner.
    if (tunerOn.load (std::memory_order_relaxed))
        tunerFifo.push (in[0], numInputs >= 2 ? in[1] : nullptr, n);

    // 4. Song and click.
    auto song = songBuffer.getArrayOfWritePointers();
    transport.renderSong (song[0], song[1], song[2], n, positions.data(), gains.data());

    // 5. Take recorder: may put the take in place of the input.
    recorder.process (inputBuffer, c, n, positions.data(), gains.data(), transport.isPlaying.load (std::memory_order_relaxed));

    // 6. Dry copy.
    auto dry = dryBuffer.getArrayOfWritePointers();
    juce::FloatVectorOperations::copy (dry[0], in[0], n);
    juce::FloatVectorOperations::copy (dry[1], in[numInputs >= 2 ? 1 : 0], n);

    // 7. Plug-in chain.
    if (chain.processChain (inputBuffer, c, n) == 1)
        juce::FloatVectorOperations::copy (in[1], in[0], n);

    // 8. Gain targets.
    const float b = blend.load (std::memory_order_relaxed);
    setTarget (instrumentGain, getInstrumentGainForBlend (b));
    setTarget (songGain, getSongGainForBlend (b));
    setTarget (outputGain, getFaderGain (outputLevel.load (std::memory_order_relaxed)));
    const bool tuner = tunerOn.load (std::memory_order_relaxed);
    const bool muted = tuner && tunerMute.load (std::memory_order_relaxed);
    setTarget (tunerDryMix, tuner && ! muted ? 1.0f : 0.0f);
    setTarget (instrumentOn, muted ? 0.0f : 1.0f);

    // 9. Mix. The click is not blended; only the output level scales it.
    float* left = in[0];
    float* right = in[1];
    const float* click = song[2];
    for (int i = 0; i < n; ++i)
    {
        const float t = tunerDryMix.getNextValue();
        const float m = instrumentOn.getNextValue();
        const float ig = instrumentGain.getNextValue();
        const float sg = songGain.getNextValue();
        const float g = outputGain.getNextValue();
        const float wetScale = (1.0f - t) * m * ig;
        const float dryScale = t * m * ig;
        left[i] = (dryScale * dry[0][i] + wetScale * left[i] + sg * song[0][i] + click[i]) * g;
        right[i] = (dryScale * dry[1][i] + wetScale * right[i] + sg * song[1][i] + click[i]) * g;
    }

    // 10. Invalid samples anywhere silence the chunk. Checked sample by sample:
    //     a magnitude or min/max can pass a NaN by.
    float peakLeft = 0.0f, peakRight = 0.0f;
    if (containsInvalidSamples (left, n) || containsInvalidSamples (right, n))
    {
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);
    }
    else
    {
        const auto rl = juce::FloatVectorOperations::findMinAndMax (left, n);
        const auto rr = juce::FloatVectorOperations::findMinAndMax (right, n);
        peakLeft = juce::jmax (rl.getEnd(), -rl.getStart());
        peakRight = juce::jmax (rr.getEnd(), -rr.getStart());
    }

    // 11. Output peaks.
    raisePeak (outputPeakLeft, peakLeft);
    raisePeak (outputPeakRight, peakRight);

    // 12. Device output.
    if (numOutputs >= 2)
    {
        if (outputs[0] != nullptr)
            juce::FloatVectorOperations::copy (outputs[0] + start, left, n);
        if (outputs[1] != nullptr)
            juce::FloatVectorOperations::copy (outputs[1] + start, right, n);
        for (int ch = 2; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch] + start, n);
    }
    else if (numOutputs == 1 && outputs[0] != nullptr)
    {
        for (int i = 0; i < n; ++i)
            outputs[0][start + i] = (left[i] + right[i]) * 0.5f;
    }
}
}
