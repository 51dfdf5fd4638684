#pragma once

#include "amp/AmpDsp.h"
#include "amp/AmpPrograms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/*  Ampriva, the built-in guitar and bass amp, as a juce::AudioProcessor.

    Created with no arguments by the plug-in catalog's built-in entry, by a
    plug-in slot and by the take export's offline chain, and hosted like any
    plug-in. processBlock runs on the audio thread (or the export job's
    thread) and reads the parameters only through their atomic raw values;
    it publishes the two meter values through atomics. Everything else runs
    on the message thread.

    Holds thirteen parameters (the instrument, then six per instrument), ten
    factory programs, the current program and preset name of each
    instrument, and the DSP chain. User presets are ".ampreset" files in the
    preset folder.
*/
class AmprivaProcessor : public juce::AudioProcessor
{
public:
    AmprivaProcessor();
    ~AmprivaProcessor() override;

    //==============================================================================
    /** @internal */
    const juce::String getName() const override;
    /** @internal */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    /** @internal */
    void releaseResources() override;
    /** [audio thread] @internal */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** @internal */
    double getTailLengthSeconds() const override;
    /** @internal */
    bool acceptsMidi() const override;
    /** @internal */
    bool producesMidi() const override;
    /** Applies the current parameters at once and clears all DSP state. */
    void reset() override;
    /** @internal */
    juce::AudioProcessorEditor* createEditor() override;
    /** @internal */
    bool hasEditor() const override;
    /** @internal */
    int getNumPrograms() override;
    /** The current instrument's factory program; 0 while a user preset is active. */
    int getCurrentProgram() override;
    /** Applies a factory program (0..9); other indices are ignored. */
    void setCurrentProgram (int index) override;
    /** @internal */
    const juce::String getProgramName (int index) override;
    /** @internal */
    void changeProgramName (int index, const juce::String& newName) override;
    /** @internal */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** @internal */
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Equal mono layouts, or a stereo output with a mono or stereo input. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The active instrument's controls, from the raw parameter values.
        Reads only atomics, so the audio thread calls it too. */
    AmpSettings getSettings() const noexcept;

    /** Sets a parameter from a plain value, snapped to its range and step,
        as one change gesture that notifies the host. Unknown IDs and
        non-finite values are ignored. */
    void setParameterValue (const char* id, float plainValue);

    /** Switches to the instrument and sets its model, gain, tone and reverb
        or compressor amount (0..10 scale). Volume and cabinet stay. */
    void applySettings (int instrument, int model, float gain, float tone, float reverbOrComp);

    void setInstrument (int instrument);
    void applyFactoryProgram (int index);

    /** True when the current instrument runs a user preset. */
    bool isUserPresetActive() const;

    /** The current instrument: 1 bass, 0 guitar. */
    int getCurrentInstrument() const noexcept;

    //==============================================================================
    /** The preset files in the preset folder, sorted by name. */
    juce::Array<juce::File> getPresetFiles() const;

    /** Applies a preset file to its instrument; false when it is not a preset. */
    bool loadPreset (const juce::File& file);

    /** Saves the current instrument's sound under the cleaned name; returns
        the file written, or an empty File on failure. */
    juce::File savePreset (const juce::String& name);

    /** Deletes a preset file of the preset folder; false for any other file
        or when deleting fails. */
    bool deletePreset (const juce::File& file);

    /** The folder the preset operations use; getPresetFolder() unless set. */
    juce::File getUserPresetFolder() const { return presetFolder; }
    void setUserPresetFolder (const juce::File& folder) { presetFolder = folder; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float> gainReductionDb { 0.0f };   ///< bass compressor's last chunk, dB (<= 0)
    std::atomic<float> reverbLevel { 0.0f };       ///< reverb peak of the last chunk
    int programs[2] { 0, 7 };                      ///< per instrument; -1 after a user preset
    juce::String presetNames[2];
    std::atomic<float>* rawValues[13] {};

    /** Indices into rawValues: the instrument, then per instrument
        1 + 6 * instrument + one of these. */
    enum { modelIndex, gainIndex, toneIndex, volumeIndex, amountIndex, cabIndex };

private:
    void restoreState (const void* data, int sizeInBytes);
    bool applyPreset (const juce::File& file);

    AmpDsp dsp;
    juce::File presetFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmprivaProcessor)
};

/** The volume parameters' text: "+3.0 dB", "-6.5 dB", and "0.0 dB" for
    anything closer to 0 than 0.05. */
juce::String ampVolumeText (float dB);

/** The preset folder below the user's home folder:
    "Library/Audio/Presets/Feldmoor/Ampriva". Not created here. */
juce::File getPresetFolder();

/** Removes / \ : * ? " < > |, control characters and text-direction
    characters, trims white space and keeps at most 60 characters (fewer when
    their UTF-8 with the extension would pass 255 bytes). A name of only
    points and spaces gives the empty name. */
juce::String sanitisePresetName (const juce::String& name);

/** Natural order of the names without extension, ignoring case. */
bool comparePresetFiles (const juce::File& a, const juce::File& b);

/** Whether two preset names name the same file on this file system. */
bool presetNamesClash (const juce::String& a, const juce::String& b);
