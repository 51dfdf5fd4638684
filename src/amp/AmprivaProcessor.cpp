/*
 * Runs the amp as a host plugin. Thirteen parameters (the instrument switch, then six for each
 * instrument) live in a value tree; their raw atomics are cached once so that getSettings can read
 * them on the audio thread without lookups. processBlock sums stereo input to mono, runs dsp in
 * 32-sample chunks and publishes the compressor reduction and the reverb peak for the editor to
 * poll. Factory programs and user presets go through setParameterValue, so the host hears each
 * change. programs and presetNames record, per instrument, the showing program index (-1 for none)
 * and its name, and state save and restore carries them beside the parameter tree.
 */
#include "amp/AmprivaProcessor.h"
#include "documents/NumberText.h"
#include "documents/SafeXml.h"

#include "amp/AmprivaEditor.h"

#include <cmath>

namespace
{
// Index 0 is the switch, then guitar and bass in the same six-slot order. getSettings reads
// rawValues[1 + 6 * instrument + k], so this order must match the slot constants; bass tone, for
// instance, is 1 + 6 + 2 = 9, "b_tone", when the tone slot is 2.
const char* const parameterIds[13] = { "instrument", "g_model", "g_gain", "g_tone", "g_volume", "g_reverb",
                                       "g_cab", "b_model", "b_gain", "b_tone", "b_volume", "b_comp", "b_cab" };

// Used before the host prepares and whenever it reports no positive rate.
constexpr double defaultRate = 48000.0;

juce::String oneDecimal (float value, int) { return juce::String (value, 1); }

juce::String volumeText (float value, int) { return ampVolumeText (value); }

// Text that doesn't start with a number reads as 0.
float textToValue (const juce::String& text) { return text.getFloatValue(); }

// Every knob moves on a 0.1 grid within its range. Volume knobs show signed decibels with a "dB"
// label; the others show one decimal.
std::unique_ptr<juce::AudioParameterFloat> knob (const char* id, const char* name, float minimum,
                                                 float maximum, float defaultValue, bool isVolume)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction (isVolume ? volumeText : oneDecimal)
                          .withValueFromStringFunction (textToValue);
    if (isVolume)
        attributes = attributes.withLabel ("dB");

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (minimum, maximum, 0.1f),
                                                        defaultValue, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;

    // Choices are stored as indices, so the raw instrument value is 0 for guitar and 1 for bass.
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "instrument", 1 }, "Instrument",
                                                        StringArray { "Guitar", "Bass" }, 0));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "g_model", 1 }, "Guitar Model",
                                                        StringArray { "British", "American", "Chime", "Modern" }, 0));
    layout.add (knob ("g_gain", "Guitar Gain", 0.0f, 10.0f, 5.5f, false));
    layout.add (knob ("g_tone", "Guitar Tone", 0.0f, 10.0f, 6.0f, false));
    layout.add (knob ("g_volume", "Guitar Volume", -24.0f, 12.0f, 0.0f, true));
    layout.add (knob ("g_reverb", "Guitar Reverb", 0.0f, 10.0f, 1.5f, false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "g_cab", 1 }, "Guitar Cab", true));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { "b_model", 1 }, "Bass Model",
                                                        StringArray { "Vintage", "Studio", "Growl" }, 0));
    layout.add (knob ("b_gain", "Bass Gain", 0.0f, 10.0f, 4.0f, false));
    layout.add (knob ("b_tone", "Bass Tone", 0.0f, 10.0f, 4.5f, false));
    layout.add (knob ("b_volume", "Bass Volume", -24.0f, 12.0f, 0.0f, true));
    layout.add (knob ("b_comp", "Bass Comp", 0.0f, 10.0f, 3.5f, false));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { "b_cab", 1 }, "Bass Cab", true));
    return layout;
}
}

juce::String ampVolumeText (float dB)
{
    // Values within 0.05 of zero show as "0.0 dB" rather than "-0.0 dB". For example, -0.04 gives
    // "0.0 dB", 3 gives "+3.0 dB" and -6.5 gives "-6.5 dB".
    if (std::abs (dB) < 0.05f)
        dB = 0.0f;
    return (dB > 0.0f ? "+" : "") + juce::String (dB, 1) + " dB";
}

//==============================================================================
AmprivaProcessor::AmprivaProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Ampriva", createLayout()),
      presetFolder (getPresetFolder())
{
    // Each pointer is taken once here and read later with load() from both threads.
    for (int i = 0; i < 13; ++i)
        rawValues[i] = parameters.getRawParameterValue (parameterIds[i]);

    // Each instrument starts by showing the name of its first factory program.
    presetNames[0] = factoryPrograms[0].name;
    presetNames[1] = factoryPrograms[7].name;

    // A host may process before it prepares: size everything for a default
    // rate now so that no block ever reads past a delay line.
    dsp.prepare (defaultRate);
    dsp.setParameters (getSettings(), true);
}

AmprivaProcessor::~AmprivaProcessor() = default;

//==============================================================================
const juce::String AmprivaProcessor::getName() const { return "Ampriva"; }

void AmprivaProcessor::prepareToPlay (double sampleRate, int)
{
    // A rate of zero or below falls back to the default rate, so the delay lines are never sized
    // for none.
    dsp.prepare (sampleRate > 0.0 ? sampleRate : defaultRate);
    dsp.setParameters (getSettings(), true);
}

void AmprivaProcessor::releaseResources() {}

void AmprivaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;   // the previous mode returns on exit

    const int n = buffer.getNumSamples();
    // Limited to the channels the buffer really has; with a single output, right stays null and
    // the amp writes left only.
    const int outputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (n <= 0 || outputs <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = outputs >= 2 ? buffer.getWritePointer (1) : nullptr;

    // The amp is mono: a stereo input is summed (the layouts then guarantee a stereo output).
    if (getTotalNumInputChannels() >= 2 && right != nullptr)
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;

    // Settings are read once per block, so a parameter change takes effect at the start of the
    // next block.
    dsp.setParameters (getSettings(), false);

    // For example, a 100-sample block runs as chunks of 32, 32, 32 and 4.
    for (int offset = 0; offset < n; offset += 32)
    {
        const int chunk = juce::jmin (32, n - offset);
        dsp.process (left + offset, right != nullptr ? right + offset : nullptr, chunk);
    }

    // Only the bass path reports gain reduction; on guitar the meter reads 0.
    gainReductionDb.exchange (dsp.current.instrument == 1 ? dsp.compressor.chunkGainReductionDb : 0.0f);
    reverbLevel.exchange (dsp.reverbPeak);
}

// Tells the host to keep processing for 3 seconds after the input stops.
double AmprivaProcessor::getTailLengthSeconds() const { return 3.0; }
bool AmprivaProcessor::acceptsMidi() const { return false; }
bool AmprivaProcessor::producesMidi() const { return false; }

void AmprivaProcessor::reset() { dsp.setParameters (getSettings(), true); }

juce::AudioProcessorEditor* AmprivaProcessor::createEditor() { return new AmprivaEditor (*this); }
bool AmprivaProcessor::hasEditor() const { return true; }

int AmprivaProcessor::getNumPrograms() { return numFactoryPrograms; }

int AmprivaProcessor::getCurrentProgram()
{
    // A user preset or a custom sound (-1) is reported as program 0, because a host expects a
    // valid index.
    return juce::jmax (0, programs[getCurrentInstrument()]);
}

void AmprivaProcessor::setCurrentProgram (int index) { applyFactoryProgram (index); }

const juce::String AmprivaProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numFactoryPrograms)
        return {};
    return factoryPrograms[index].name;
}

void AmprivaProcessor::changeProgramName (int, const juce::String&) {}

// Accepts mono to mono, mono to stereo and stereo to stereo; stereo to mono is refused, which is
// the case the summing in processBlock relies on.
bool AmprivaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet(), out = layouts.getMainOutputChannelSet();

    if (out == mono)
        return in == mono;
    if (out == stereo)
        return in == mono || in == stereo;
    return false;
}

//==============================================================================
void AmprivaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The per-instrument program index and name travel as properties "program0", "presetName0",
    // and so on, on a copy of the parameter tree.
    auto state = parameters.copyState();

    for (int i = 0; i < 2; ++i)
    {
        state.setProperty ("program" + juce::String (i), programs[i], nullptr);
        state.setProperty ("presetName" + juce::String (i), presetNames[i], nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void AmprivaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state comes from a project file, which may come from anyone: what
    // it cannot read leaves the current state, and nothing it does may
    // throw into the host.
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (const std::exception&) {}
}

void AmprivaProcessor::restoreState (const void* data, int sizeInBytes)
{
    // Empty or missing data leaves the current state unchanged.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = vn::xmlFromBinarySafely (data, (size_t) sizeInBytes);
    // The root tag is matched without regard to case; any other root is ignored.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Ampriva"))
        return;

    // Our own state holds no "base64:" values, but ValueTree::fromXml would
    // allocate whatever size such a value declares.
    if (! vn::hasOnlySafeBase64Values (*xml))
        return;

    // Keep our own tree type whatever the stored tag's case.
    juce::ValueTree state ("Ampriva");
    // Copies the stored values into a tree of this processor's own type.
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // A value that is not a finite number never reaches a parameter: it is
    // replaced by the parameter's present value. Values are read here, once,
    // and stored as numbers, so JUCE never parses the file's text itself.
    for (auto child : state)
    {
        // Only children with a "value" property whose id names a known parameter are touched; the
        // others pass through unchanged.
        if (! child.hasProperty ("value"))
            continue;

        const auto id = child.getProperty ("id").toString();
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto v = vn::parseDoubleText (child.getProperty ("value").toString());
            // Storing the float-rounded number means the parameter receives exactly the float it
            // would hold. Text such as "loud" yields no number and keeps the parameter's present
            // value.
            if (v.has_value() && std::isfinite ((float) *v))
                child.setProperty ("value", (double) (float) *v, nullptr);
            else
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
        }
    }

    // The parameters take on the checked values and notify their listeners.
    parameters.replaceState (state);

    for (int i = 0; i < 2; ++i)
    {
        const juce::String index (i);
        // Clamped to the range -1 to N-1 for N programs, so with N programs "99" becomes N-1 and
        // "-5" becomes -1. Text that isn't an integer keeps the current index, and a missing
        // property leaves it as it is.
        if (state.hasProperty ("program" + index))
            programs[i] = juce::jlimit (-1, getNumPrograms() - 1,
                                        vn::parseIntText (state.getProperty ("program" + index).toString())
                                            .value_or (programs[i]));
        // A missing name keeps the current one.
        presetNames[i] = state.getProperty ("presetName" + index, presetNames[i]).toString();
    }
}

//==============================================================================
int AmprivaProcessor::getCurrentInstrument() const noexcept
{
    // The choice's raw value is its index, so anything above 0.5 means bass.
    return rawValues[0]->load() > 0.5f ? 1 : 0;
}

AmpSettings AmprivaProcessor::getSettings() const noexcept
{
    AmpSettings s;
    s.instrument = getCurrentInstrument();

    // The slot base for bass is 7, so model through cab read indices 7 to 12.
    auto value = [this, base = 1 + 6 * s.instrument] (int k) { return rawValues[base + k]->load(); };

    s.model = (int) std::lround (value (modelIndex));
    // The 0 to 10 knobs are scaled to 0 to 1: a gain of 5.5 becomes 0.55.
    s.gain = value (gainIndex) * 0.1f;
    s.tone = value (toneIndex) * 0.1f;
    const float volume = value (volumeIndex);
    // The same zero snap as ampVolumeText, so what is shown and what is heard agree.
    s.volumeDb = std::abs (volume) < 0.05f ? 0.0f : volume;
    s.reverbOrComp = value (amountIndex) * 0.1f;
    s.cab = value (cabIndex) > 0.5f;
    return s;
}

void AmprivaProcessor::setParameterValue (const char* id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    // An unknown id or a non-finite value changes nothing.
    if (parameter == nullptr || ! std::isfinite (plainValue))
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    // snapToLegalValue clamps to the range and snaps to its step, so 12 on a 0 to 10 knob becomes
    // 10. The gesture brackets make the host record each change as a single edit.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

void AmprivaProcessor::applySettings (int instrument, int model, float gain, float tone, float reverbOrComp)
{
    const bool bass = instrument == 1;
    // The switch is set first, so the pages and getSettings follow the instrument being written
    // to.
    setParameterValue ("instrument", bass ? 1.0f : 0.0f);
    // Volume and cab are never written, so a program or preset keeps the current volume and cab.
    setParameterValue (bass ? "b_model" : "g_model",
                       (float) juce::jlimit (0, bass ? numBassModels - 1 : numGuitarModels - 1, model));
    setParameterValue (bass ? "b_gain" : "g_gain", gain);
    setParameterValue (bass ? "b_tone" : "g_tone", tone);
    setParameterValue (bass ? "b_comp" : "g_reverb", reverbOrComp);
}

void AmprivaProcessor::setInstrument (int instrument)
{
    setParameterValue ("instrument", instrument == 1 ? 1.0f : 0.0f);
}

void AmprivaProcessor::applyFactoryProgram (int index)
{
    // An out-of-range index changes nothing, not even the recorded program.
    if (index < 0 || index >= numFactoryPrograms)
        return;

    const auto& p = factoryPrograms[index];
    applySettings (p.instrument, p.model, p.gain, p.tone, p.reverbOrComp);
    // Only the program's own instrument records it; the other instrument keeps its program and
    // name.
    programs[p.instrument] = index;
    presetNames[p.instrument] = p.name;
}

bool AmprivaProcessor::isUserPresetActive() const
{
    const int i = getCurrentInstrument();
    // -1 with a name held means a user preset; -1 with no name is the custom sound that the editor
    // shows as "(custom)".
    return programs[i] < 0 && presetNames[i].isNotEmpty();
}
