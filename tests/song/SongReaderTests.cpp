#include "song/AudioFormats.h"
#include "song/Song.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

/*  What JUCE's WAV and AIFF readers are given of a song file: the format
    and the audio, never the markers, loops, labels, comments and tags
    around them, which they parse by the sizes the file claims. */
namespace
{
using Buffer = juce::AudioBuffer<float>;

struct Formats
{
    Formats() { vn::registerAudioFormats (manager); }
    juce::AudioFormatManager manager;
};

Buffer ramp (int channels, int frames)
{
    Buffer b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, (float) ((i % 200) - 100) / (ch == 0 ? 128.0f : 256.0f));
    return b;
}

bool writeWithMetadata (juce::AudioFormat& format, const juce::File& file, const Buffer& pcm,
                        const juce::StringPairArray& metadata)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), 8000, (unsigned) pcm.getNumChannels(), 16, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (pcm, 0, pcm.getNumSamples());
}

/** The song corpus files the fuzz targets replay: the hostile ones are kept there. */
juce::File corpusFile (const char* name)
{
    const juce::String folder = juce::String (name).endsWith (".aiff") ? "song_aiff" : "song_wav";
    return juce::File (VN_TEST_SOURCE_DIR).getSiblingFile ("fuzz").getChildFile (folder).getChildFile (name);
}
}

//==============================================================================
TEST (SongReader, JucesPcmReadersSeeOnlyTheFormatAndTheAudio)
{
    Formats formats;
    vn::test::TempFolder temp;
    const auto pcm = ramp (2, 3000);

    // Every chunk JUCE's writers make from metadata: broadcast, sampler loop,
    // cue point and label, instrument and INFO chunks; markers and comments
    // in an AIFF.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("take", "vantrelo", "ref", juce::Time (2026, 1, 2, 3, 4), 0, "A=PCM");
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Start", "10");
    metadata.set ("Loop0End", "900");
    metadata.set ("MidiUnityNote", "60");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "100");
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "verse");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0TimeStamp", "3");
    metadata.set ("CueNote0Text", "take it slow");
    metadata.set ("LowNote", "40");
    metadata.set ("HighNote", "90");
    metadata.set ("INAM", "Song title");

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case { const char* name; juce::AudioFormat& format; };
    const Case cases[] = { { "tagged.wav", wav }, { "tagged.aiff", aiff } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp / c.name;
        ASSERT_TRUE (writeWithMetadata (c.format, file, pcm, metadata));
        {
            // The file really carries them: JUCE's own reader finds them.
            std::unique_ptr<juce::AudioFormatReader> plain (c.format.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (plain, nullptr);
            ASSERT_GT (plain->metadataValues.size(), 3);
        }

        const auto reader = vn::createSongReader (formats.manager, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->metadataValues.size(), 0) << reader->metadataValues.getDescription();
        EXPECT_EQ (reader->sampleRate, 8000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        ASSERT_EQ (reader->lengthInSamples, pcm.getNumSamples());

        Buffer back (2, pcm.getNumSamples());
        ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, true));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < pcm.getNumSamples(); i += 97)
                ASSERT_NEAR (back.getSample (ch, i), pcm.getSample (ch, i), 1.0 / 32768.0) << ch << " " << i;
    }
}

//==============================================================================
/*  Loads the song named by VN_SONG as a dropped file is loaded, within an
    address space of 1 GiB and a minute of processor time, and prints the
    outcome on its last line. A believed claim of gigabytes fails the
    allocation here instead of growing until the machine gives out; a
    loop that never ends is stopped by the processor limit. Either way no
    outcome is printed. */
VN_TEST_CHILD (LoadSongWithinLimits)
{
    const rlimit memory { 1ull << 30, 1ull << 30 };
    const rlimit processor { 60, 60 };
    ::setrlimit (RLIMIT_AS, &memory);
    ::setrlimit (RLIMIT_CPU, &processor);

    Formats formats;
    juce::String error;
    const auto song = vn::loadSong (std::getenv ("VN_SONG"), formats.manager, 8000.0, error);
    if (song != nullptr)
        std::printf ("outcome: loaded %d\n", song->samples.getNumSamples());
    else
        std::printf ("outcome: %s\n", error.toRawUTF8());
    std::fflush (stdout);
}

TEST (SongReader, HostileMetadataEndsInAMessageOrTheSongWithinBoundedMemory)
{
    // Each was a file JUCE's reader believed: gigabytes allocated for a
    // loop or cue count in 80 bytes, the rest of the file read once per
    // empty label, a failed 4 GB allocation read through, an RF64 length
    // that overflows the reader's position. Loaded at the file's own rate,
    // so the sample counts are the file's.
    struct Case { const char* name; const char* outcome; };
    const Case cases[] = {
        { "smpl-claims-2gb-of-loops.wav",   "Can't read smpl-claims-2gb-of-loops.wav" },
        { "cue-claims-2gb.wav",             "Can't read cue-claims-2gb.wav" },
        { "bext-claims-4gb.wav",            "Can't read bext-claims-4gb.wav" },
        { "rf64-data-length-overflows.wav", "Can't read rf64-data-length-overflows.wav" },
        { "tone-then-smpl-claim.wav",       "loaded 34" },
        { "tone-then-cue-inst-labels.wav",  "loaded 400" },
        { "labels-20000-short.wav",         "loaded 400" },
        { "rf64-tone.wav",                  "loaded 400" },
        { "inst-claims-4gb.aiff",           "Can't read inst-claims-4gb.aiff" },
        { "cate-20000-short.aiff",          "loaded 200" },
        { "mark-comt-counts.aiff",          "loaded 200" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = corpusFile (c.name);
        ASSERT_TRUE (file.existsAsFile());

        juce::StringPairArray env;
        env.set ("VN_SONG", file.getFullPathName());
        const auto output = vn::test::runSelf ({ vn::test::childArgument ("LoadSongWithinLimits") }, env);
        const auto outcome = output.fromLastOccurrenceOf ("outcome: ", false, false).trim();
        EXPECT_EQ (outcome, juce::String (c.outcome)) << output;
    }
}
