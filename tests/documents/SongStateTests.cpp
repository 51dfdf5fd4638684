/*
 * Tests the XML form of a song's playback state. Reading takes defaults, limits and older
 * attribute forms into account. Writing leaves out what the reader would imply. Round trips
 * through text, a set list or a project must keep loop points, beat grids and their stored tempo
 * sections. The helpers at the top parse text into an element for SongState::fromXml, build a
 * BeatGrid with its derived values refreshed, and render a state as single-line text so written
 * forms can be compared as strings. Later tests synthesise and analyse audio, then compare the
 * tempo numbers a ChipTempo shows before and after a grid is stored.
 */
#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "documents/SetList.h"
#include "documents/SongState.h"
#include "DocumentTestSupport.h"
#include "TestSupport.h"
#include "song/AudioFormats.h"
#include "song/BeatAnalysis.h"
#include "song/ChipTempo.h"
#include "song/Song.h"
#include "song/SynthSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using vn::SongState;
using vn::test::xml;

namespace
{
// Parses the text and reads a state from it with no repair list, so the file-name repair cases
// below call readXmlSafely themselves. A failed parse is reported together with the text that
// caused it.
SongState read (const char* text)
{
    auto e = xml (text);
    EXPECT_NE (e, nullptr) << text;
    return SongState::fromXml (*e);
}

// Beats and metre are set before updateDerived, so whatever the grid derives from them matches the
// values passed in. The grid is shared so a state can hold it without copying.
std::shared_ptr<vn::BeatGrid> grid (std::vector<double> beats, int beatsPerBar = 4)
{
    auto g = std::make_shared<vn::BeatGrid>();
    g->beats = std::move (beats);
    g->beatsPerBar = beatsPerBar;
    g->updateDerived();
    return g;
}

// Writes into a fresh PLAYBACK element and renders it on one line with no XML header. The result
// can then be compared as a string and fed straight back to read.
juce::String written (const SongState& s)
{
    juce::XmlElement e ("PLAYBACK");
    s.writeToXml (e);
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
}

// Each expectation is the value a field takes when its attribute is absent. songStart reads as -1
// rather than 0, and with no BEATS child there is no grid at all.
TEST (SongState, EmptyElementReadsTheDefaults)
{
    const auto s = read ("<PLAYBACK/>");
    EXPECT_EQ (s.file, "");
    EXPECT_FALSE (s.loop);
    EXPECT_EQ (s.loopStart, 0.0);
    EXPECT_EQ (s.loopEnd, 0.0);
    EXPECT_EQ (s.songStart, -1.0);
    EXPECT_EQ (s.grid, nullptr);
    EXPECT_TRUE (s.countInOn);
    EXPECT_EQ (s.countInBars, 1);
    EXPECT_EQ (s.midSong, 0);
    EXPECT_EQ (s.loopRestart, 0);
    EXPECT_EQ (s.loopPause, 2.0f);
    EXPECT_EQ (s.preRoll, 0.0f);
    EXPECT_EQ (s.click, 0.6f);
    EXPECT_TRUE (s.returnOnStop);
    EXPECT_EQ (s.position, 0.0);
    EXPECT_EQ (s.speed, 1.0);
    EXPECT_EQ (s.pitch, 0.0);
}

TEST (SongState, AttributesAreReadWithTheirLimitsAndOlderForms)
{
    // The reader takes attributes from an element of any name, as S shows here. Each case checks
    // only the fields that its attribute touches.
    struct Case { const char* name; const char* xml; std::function<void (const SongState&)> check; };
    // Worked limits the table expects: speed 2 becomes 1.5 and 0.2 becomes 0.5; pitch -20 becomes
    // -12.5; countInBars 4 becomes 2 and 0 becomes 1; midSong 7 becomes 2 and loopRestart -3
    // becomes 0. The old countIn sets countInOn when nonzero. The old loopGap gives loopRestart 1
    // with count-in and 2 without, keeping the gap as loopPause. bpm and downbeat are read only
    // when no BEATS child yields a grid.
    const Case cases[] = {
        { "speed above range", R"(<S speed="2"/>)",   [] (auto& s) { EXPECT_EQ (s.speed, 1.5); } },
        { "speed below range", R"(<S speed="0.2"/>)", [] (auto& s) { EXPECT_EQ (s.speed, 0.5); } },
        { "pitch below range", R"(<S pitch="-20"/>)", [] (auto& s) { EXPECT_EQ (s.pitch, -12.5); } },
        { "count-in bars 4",   R"(<S countInBars="4"/>)", [] (auto& s) { EXPECT_EQ (s.countInBars, 2); } },
        { "count-in bars 0",   R"(<S countInBars="0"/>)", [] (auto& s) { EXPECT_EQ (s.countInBars, 1); } },
        { "modes limited",     R"(<S countInBars="1" midSong="7" loopRestart="-3"/>)",
                               [] (auto& s) { EXPECT_EQ (s.midSong, 2); EXPECT_EQ (s.loopRestart, 0); } },
        { "old countIn 3",     R"(<S countIn="3"/>)",
                               [] (auto& s) { EXPECT_TRUE (s.countInOn); EXPECT_EQ (s.countInBars, 2); } },
        { "old countIn 0",     R"(<S countIn="0"/>)",
                               [] (auto& s) { EXPECT_FALSE (s.countInOn); EXPECT_EQ (s.countInBars, 1); } },
        { "old gap, count-in", R"(<S countIn="1" loopGap="1.5"/>)",
                               [] (auto& s) { EXPECT_EQ (s.loopRestart, 1); EXPECT_EQ (s.loopPause, 1.5f); } },
        { "old gap, no count", R"(<S countIn="0" loopGap="1.5"/>)",
                               [] (auto& s) { EXPECT_EQ (s.loopRestart, 2); EXPECT_EQ (s.loopPause, 1.5f); } },
        { "one beat: no grid", R"(<S><BEATS>1.0000</BEATS></S>)", [] (auto& s) { EXPECT_EQ (s.grid, nullptr); } },
        { "metre clamped",     R"(<S><BEATS beatsPerBar="20">1.0000 1.5000 2.0000</BEATS></S>)",
                               [] (auto& s) { ASSERT_NE (s.grid, nullptr); EXPECT_EQ (s.grid->beatsPerBar, 12); } },
        { "bpm only without BEATS", R"(<S bpm="120" downbeat="0.5"><BEATS>1.0000 1.5000</BEATS></S>)",
                               [] (auto& s) { EXPECT_EQ (s.bpm, 0.0); EXPECT_EQ (s.downbeat, 0.0); } },
        { "bpm of older files", R"(<S bpm="120" downbeat="0.5"/>)",
                               [] (auto& s) { EXPECT_EQ (s.bpm, 120.0); EXPECT_EQ (s.downbeat, 0.5); } },
    };

    // SCOPED_TRACE tags every failure inside the case with its name, so one failing row can be
    // told from the others.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (read (c.xml));
    }
}

TEST (SongState, HostileValuesNeverReachTheState)
{
    // A beat list longer than any grid: one beat every 0.5 s, one beat more
    // than a grid holds. Reading stops at the most a grid holds.
    std::string longList = "<S><BEATS>";
    // i runs from 0 to maxBeats inclusive, giving maxBeats + 1 beats 0.5 s apart, each written
    // with four decimals like stored beats. If only the first maxBeats are kept, the last has time
    // (maxBeats - 1) * 0.5, which the final case checks.
    for (size_t i = 0; i <= vn::BeatGrid::maxBeats; ++i)
        longList += juce::String ((double) i * 0.5, 4).toStdString() + " ";
    longList += "</BEATS></S>";

    struct Case { const char* name; std::string xml; std::function<void (const SongState&)> check; };
    // Non-finite times and speeds fall back to their defaults. Values beyond float range fall back
    // as well: click 1e39 reads as 0.6 rather than as an infinity. A value that fits a float is
    // clamped instead: click 1e30 becomes 1.0, loopPause 1e30 becomes 3600, and preRoll -4 becomes
    // 0. Non-finite beats are dropped, and fewer than two usable beats gives no grid. A repeated
    // or descending beat list also leaves the state with no grid.
    const Case cases[] = {
        { "nan times",    R"(<S loopStart="nan" loopEnd="inf" position="-inf" songStart="nan"/>)",
                          [] (auto& s) { EXPECT_EQ (s.loopStart, 0.0); EXPECT_EQ (s.loopEnd, 0.0);
                                         EXPECT_EQ (s.position, 0.0); EXPECT_EQ (s.songStart, -1.0); } },
        { "nan speed",    R"(<S speed="nan" pitch="inf"/>)",
                          [] (auto& s) { EXPECT_EQ (s.speed, 1.0); EXPECT_EQ (s.pitch, 0.0); } },
        { "huge click",   R"(<S click="1e400" preRoll="nan"/>)",
                          [] (auto& s) { EXPECT_EQ (s.click, 0.6f); EXPECT_EQ (s.preRoll, 0.0f); } },
        { "too big for a float", R"(<S countInBars="1" click="1e39" preRoll="1e39" loopPause="-1e39"/>)",
                          [] (auto& s) { EXPECT_EQ (s.click, 0.6f); EXPECT_EQ (s.preRoll, 0.0f);
                                         EXPECT_EQ (s.loopPause, 2.0f); } },
        { "old gap too big for a float", R"(<S loopGap="1e39"/>)",
                          [] (auto& s) { EXPECT_EQ (s.loopPause, 2.0f); EXPECT_EQ (s.loopRestart, 0); } },
        { "deafening click", R"(<S countInBars="1" click="1e30" preRoll="-4" loopPause="1e30"/>)",
                          [] (auto& s) { EXPECT_EQ (s.click, 1.0f); EXPECT_EQ (s.preRoll, 0.0f); EXPECT_EQ (s.loopPause, 3600.0f); } },
        { "huge old gap", R"(<S countIn="0" loopGap="1e20"/>)",
                          [] (auto& s) { EXPECT_EQ (s.loopRestart, 2); EXPECT_EQ (s.loopPause, 3600.0f); } },
        { "nan beat",     R"(<S><BEATS>1.0000 nan 2.0000</BEATS></S>)",
                          [] (auto& s) { ASSERT_NE (s.grid, nullptr); EXPECT_EQ (s.grid->beats, (std::vector<double> { 1.0, 2.0 })); } },
        { "only one finite beat", R"(<S><BEATS>1.0000 inf -inf</BEATS></S>)", [] (auto& s) { EXPECT_EQ (s.grid, nullptr); } },
        { "duplicate",    R"(<S><BEATS>1.0000 1.0000 2.0000</BEATS></S>)", [] (auto& s) { EXPECT_EQ (s.grid, nullptr); } },
        { "descending",   R"(<S><BEATS>3.0000 2.0000 1.0000</BEATS></S>)", [] (auto& s) { EXPECT_EQ (s.grid, nullptr); } },
        { "nan period",   R"(<S><BEATS startPeriod="nan">1.0000 1.5000</BEATS></S>)",
                          [] (auto& s) { ASSERT_NE (s.grid, nullptr); EXPECT_EQ (s.grid->startPeriod, 0.0); } },
        { "more beats than a grid holds", longList,
                          [] (auto& s) { ASSERT_NE (s.grid, nullptr);
                                         EXPECT_EQ (s.grid->beats.size(), vn::BeatGrid::maxBeats);
                                         EXPECT_EQ (s.grid->beats.back(), (double) (vn::BeatGrid::maxBeats - 1) * 0.5); } },
    };

    // Here xml is a std::string, built at run time for the long list, so it is passed as a C
    // string.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (read (c.xml.c_str()));
    }
}

// Only the name beginning with a slash yields a file. A bare name, a name climbing with "..", a
// drive-letter path and a missing attribute all give the default juce::File.
TEST (SongState, OnlyAbsolutePathsNameAFile)
{
    EXPECT_EQ (read (R"(<S file="/music/song.wav"/>)").getAudioFile(), juce::File ("/music/song.wav"));
    for (auto* path : { R"(<S file="song.wav"/>)", R"(<S file="../../etc/passwd"/>)",
                        R"(<S file="C:\Music\song.wav"/>)", R"(<S/>)" })
    {
        SCOPED_TRACE (path);
        EXPECT_EQ (read (path).getAudioFile(), juce::File());
    }
}

TEST (SongState, ANameCountsAsUnreadableOnlyWhereItShowsARepair)
{
    // An escaped byte that is not UTF-8 comes in as U+FFFD and names no file
    // that can be read; written back, it is the text U+FFFD with the mark
    // "fileNotUtf8". The mark on a name without U+FFFD names nothing that
    // was repaired: that file is read.
    struct Case { const char* name; const char* text; bool repaired; };
    // The repaired column is expected both as fileNameRepaired and as getAudioFile coming back
    // empty. A repaired name therefore never names a file, and an unrepaired one always does.
    const Case cases[] = {
        { "an escaped byte",                   R"(<S file="/music/a&#xDC80;.wav"/>)", true },
        { "an escaped byte with the mark",     R"(<S file="/music/a&#xDC80;.wav" fileNotUtf8="1"/>)", true },
        { "a repair written back",             "<S file=\"/music/a\xef\xbf\xbd.wav\" fileNotUtf8=\"1\"/>", true },
        { "U+FFFD as text, no mark",           "<S file=\"/music/a\xef\xbf\xbd.wav\"/>", false },
        { "a plain name with the mark",        R"(<S file="/music/plain.wav" fileNotUtf8="1"/>)", false },
        { "a plain name",                      R"(<S file="/music/plain.wav"/>)", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::string text (c.text);
        // readXmlSafely returns the root together with the repairs it made while decoding. Passing
        // those repairs to fromXml is what lets an escaped byte be told apart from U+FFFD typed as
        // text.
        const auto e = vn::readXmlSafely (text.data(), text.size());
        ASSERT_NE (e.root, nullptr);
        const auto s = SongState::fromXml (*e.root, e.repairs);
        EXPECT_EQ (s.fileNameRepaired, c.repaired);
        EXPECT_EQ (s.getAudioFile() == juce::File(), c.repaired);

        // Written and read again, it stays what it was.
        juce::XmlElement back ("PLAYBACK");
        s.writeToXml (back);
        const auto again = back.toString().toStdString();
        const auto e2 = vn::readXmlSafely (again.data(), again.size());
        ASSERT_NE (e2.root, nullptr);
        EXPECT_EQ (SongState::fromXml (*e2.root, e2.repairs).fileNameRepaired, c.repaired);
    }
}

TEST (SongState, WritesOnlyWhatDiffersFromTheImpliedValues)
{
    SongState s;
    s.file = "/a.wav";
    const auto text = written (s);
    // With only a file set and no grid, none of these appear. This includes BEATS, bpm and
    // downbeat, so a default state writes no grid data of any kind.
    for (auto* absent : { "songStart=", "speed=", "pitch=", "BEATS", "bpm=", "downbeat=" })
        EXPECT_FALSE (text.contains (absent)) << absent << " in " << text;

    // A speed 5e-7 away from 1 still counts as the implied 1. It is not written and reads back as
    // exactly 1.0.
    s.speed = 1.0000005;
    EXPECT_FALSE (written (s).contains ("speed="));
    EXPECT_EQ (read (written (s).toRawUTF8()).speed, 1.0);

    // Single-precision fields are written widened, with all their digits.
    juce::XmlElement widened ("R");
    widened.setAttribute ("click", (double) 0.6f);
    EXPECT_NE (widened.getStringAttribute ("click"), "0.6");
    EXPECT_TRUE (text.contains ("click=\"" + widened.getStringAttribute ("click") + "\"")) << text;

    // A grid with no shift and no start period writes three attributes.
    s.grid = grid ({ 0.5, 1.0, 1.5, 2.0 });
    const auto withGrid = written (s);
    EXPECT_TRUE (withGrid.contains (R"(<BEATS barOffset="0" beatsPerBar="4" detected="0">0.5000 1.0000 1.5000 2.0000</BEATS>)"))
        << withGrid;
}

TEST (SongState, RoundTripKeepsEveryField)
{
    SongState s;
    s.file = "/music/A song.flac";
    s.loop = true;
    s.loopStart = 12.25;
    s.loopEnd = 20.125;
    s.songStart = 0.37;
    s.grid = grid ({ 0.37, 0.87, 1.38, 1.88, 2.39 }, 3);
    s.grid->barOffset = 1;
    s.grid->barShift = -2;
    s.grid->detected = true;
    s.grid->startPeriod = 0.5;
    s.countInOn = false;
    s.countInBars = 2;
    s.midSong = 1;
    s.loopRestart = 2;
    s.preRoll = 4.0f;
    s.loopPause = 1.5f;
    s.click = 0.33f;
    s.returnOnStop = false;
    s.position = 77.7;
    s.speed = 0.85;
    s.pitch = -3.0;

    // Every field above is set away from its default. The rewritten text must then equal the first
    // one character for character, and the direct checks below pin a negative barShift, a metre of
    // 3 and the float click exactly.
    const auto first = written (s);
    const auto back = read (first.toRawUTF8());
    EXPECT_EQ (written (back), first);
    ASSERT_NE (back.grid, nullptr);
    EXPECT_EQ (back.grid->barShift, -2);
    EXPECT_EQ (back.grid->beatsPerBar, 3);
    EXPECT_EQ (back.click, 0.33f);
    EXPECT_EQ (back.speed, 0.85);
}

TEST (SongState, LoopPointsStayWhereTheyLieAmongTheBeats)
{
    // Detected beats carry more digits than the four the BEATS text keeps;
    // a loop dragged onto a bar line must still start on that bar line once
    // read back, and one between beats must stay between them.
    std::vector<double> beats;
    // Beats start at 0.50075, 0.5 s apart, each nudged by at most 0.00004. Rounding to four
    // decimals therefore moves each beat by up to about 0.00005, which the loop points must
    // follow.
    for (int i = 0; i < 48; ++i)
        beats.push_back (0.50075 + i * 0.5 + 0.00004 * std::sin (i * 1.7));
    const auto detected = grid (beats);

    struct Case { const char* name; double start; double end; bool startOnBeat; bool endOnBeat; };
    // With bar 1 on beats[0] and four beats a bar, beats[16] opens bar 5 and beats[32] closes bar
    // 8. The added offsets put the other points strictly between beats.
    const Case cases[] = {
        { "bars 5 to 8", beats[16], beats[32], true, true },
        { "bar 2 to a point inside bar 3", beats[4], beats[9] + 0.123456, true, false },
        { "inside bar 1 to bar 4", beats[1] + 0.0011, beats[12], false, true },
        { "both between beats", beats[3] + 0.2503, beats[20] - 0.0017, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SongState s;
        s.file = "/a.wav";
        s.loop = true;
        s.loopStart = c.start;
        s.loopEnd = c.end;
        s.songStart = beats[0];
        s.grid = detected;
        const auto back = read (written (s).toRawUTF8());
        ASSERT_NE (back.grid, nullptr);

        for (auto [original, readBack, onBeat] : { std::tuple { c.start, back.loopStart, c.startOnBeat },
                                                   std::tuple { c.end, back.loopEnd, c.endOnBeat } })
        {
            // A read point may move by up to half the last of four kept digits, and the extra
            // 1e-12 absorbs binary rounding. On-beat points must land exactly on the whole beat
            // index of the rewritten grid; the others must stay within a thousandth of a beat of
            // where they were.
            EXPECT_NEAR (readBack, original, 0.00005 + 1.0e-12);
            const double wanted = detected->getBeatPosition (original);
            const double position = back.grid->getBeatPosition (readBack);
            if (onBeat)
                EXPECT_EQ (position, std::round (wanted)) << readBack;
            else
                EXPECT_NEAR (position, wanted, 0.001) << readBack;
        }
    }

    // Bars 5 to 8 read as such: the start is the first beat of bar 5.
    SongState s;
    s.loopStart = beats[16];
    s.songStart = beats[0];
    s.grid = detected;
    const auto back = read (written (s).toRawUTF8());
    const auto bar = vn::getBarPosition (*back.grid, back.loopStart, back.songStart);
    EXPECT_EQ (bar.bar, 5);
    EXPECT_EQ (bar.beat, 1);
    EXPECT_EQ (bar.fraction, 0.0);

    // A document that stored the loop with all its digits beside rounded
    // beats: the start 25 microseconds before its beat still reads as on it.
    const auto old = read (R"(<PLAYBACK loop="1" loopStart="8.50075" loopEnd="10.50125" songStart="0.50075">)"
                           R"(<BEATS barOffset="0" beatsPerBar="4" detected="1">)"
                           R"(0.5008 1.0008 1.5008 2.0008 2.5008 3.0008 3.5008 4.0008 4.5008 5.0008 5.5008 6.0008 )"
                           R"(6.5008 7.0008 7.5008 8.0008 8.5008 9.0008 9.5008 10.0013 10.5013 11.0013</BEATS></PLAYBACK>)");
    // 8.50075 lies 16 beats after 0.50075, and it reads back as the stored 8.5008 exactly. The
    // same goes for 10.50125, which reads back as 10.5013. Bar 5, beat 1 then follows with four
    // beats a bar.
    ASSERT_NE (old.grid, nullptr);
    EXPECT_EQ (old.loopStart, 8.5008);
    EXPECT_EQ (old.loopEnd, 10.5013);
    const auto oldBar = vn::getBarPosition (*old.grid, old.loopStart, old.songStart);
    EXPECT_EQ (oldBar.bar, 5);
    EXPECT_EQ (oldBar.beat, 1);
}

TEST (SongState, TempoQueriesAndCountIn)
{
    SongState s;
    // Without a grid there is no tempo, so both queries return 0.
    EXPECT_EQ (s.getTempoAtStart(), 0.0);
    EXPECT_EQ (s.getCountInSeconds(), 0.0);

    std::vector<double> beats;
    for (int i = 0; i < 40; ++i)
        beats.push_back (i * 0.5);      // 120 BPM
    s.grid = grid (beats);
    s.songStart = 0.0;

    EXPECT_NEAR (s.getTempoAtStart(), 120.0, 1e-9);
    EXPECT_NEAR (s.getCountInSeconds(), 2.0, 1e-9);     // one bar of four at 120
    // Half speed halves the playback tempo to 60 and doubles the count-in to 4 s. Turning the
    // count-in off brings it back to 0 whatever the speed.
    s.speed = 0.5;
    EXPECT_NEAR (s.getPlaybackTempo(), 60.0, 1e-9);
    EXPECT_NEAR (s.getCountInSeconds(), 4.0, 1e-9);
    s.countInOn = false;
    EXPECT_EQ (s.getCountInSeconds(), 0.0);
}

TEST (SongState, MovingEmptiesTheSource)
{
    SongState a;
    a.file = "/x.wav";
    a.grid = grid ({ 1.0, 2.0 });
    a.position = 3.0;
    // After the move, the source is expected to hold an empty file name and no grid, so the grid
    // is held by b alone.
    SongState b (std::move (a));
    EXPECT_EQ (b.file, "/x.wav");
    EXPECT_NE (b.grid, nullptr);
    EXPECT_EQ (b.position, 3.0);
    EXPECT_EQ (a.file, "");
    EXPECT_EQ (a.grid, nullptr);
}

TEST (SongState, AnalysedBeatsStoredOnOneDeviceReadTheSameOnAnother)
{
    // A song analysed on a 48 kHz device (or by the set page), its grid
    // stored and read back on a 44.1 kHz device: the stored beats, bar 1 and
    // the number every page shows are those the analysis there finds.
    const vn::test::TempFolder temp;
    const auto file = temp / "song.wav";
    // The synthesised song is written as a 16-bit WAV at 44.1 kHz and then loaded back at two
    // different device rates.
    const auto made = vn::test::synthesise (vn::test::eighths::pianoAndBass (90.0, 40.0));
    {
        juce::WavAudioFormat wav;
        // The block ends the writer's life, so the file is complete on disk before loadSong opens
        // it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), 44100.0, (unsigned) made.samples.getNumChannels(), 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (made.samples, 0, made.samples.getNumSamples()));
    }
    juce::AudioFormatManager formats;
    vn::registerAudioFormats (formats);
    // Loads the file at the given device rate and analyses it. A failed load is reported and
    // yields an empty grid, which the hasTempo assertion below then stops on.
    const auto analysedAt = [&] (double deviceRate) {
        juce::String error;
        const auto song = vn::loadSong (file.getFullPathName(), formats, deviceRate, error, nullptr, true);
        EXPECT_NE (song, nullptr) << error;
        return song != nullptr ? vn::analyseSong (*song, formats, nullptr).grid : vn::BeatGrid {};
    };
    // there is the grid found at 48 kHz, which gets stored; here is the one found at 44.1 kHz,
    // which the restored grid must match.
    const auto there = analysedAt (48000.0), here = analysedAt (44100.0);
    ASSERT_TRUE (here.hasTempo());

    SongState stored;
    stored.file = file.getFullPathName();
    stored.grid = std::make_shared<vn::BeatGrid> (there);
    const auto back = read (written (stored).toRawUTF8());
    ASSERT_NE (back.grid, nullptr);
    const auto& restored = *back.grid;

    // Beats must agree to 1e-4 s, bar 1 must start at the same time, and the tempo number must be
    // identical at each half second up to 40 s.
    ASSERT_EQ (restored.beats.size(), here.beats.size());
    for (size_t i = 0; i < here.beats.size(); ++i)
        ASSERT_NEAR (restored.beats[i], here.beats[i], 1.0e-4) << "beat " << i;
    EXPECT_NEAR (restored.getBeatTime (restored.getNextBarStart (0.0)), here.getBeatTime (here.getNextBarStart (0.0)), 1.0e-4);
    for (double t = 0.0; t < 40.0; t += 0.5)
        EXPECT_EQ (vn::ChipTempo::tempoOf (restored, t), vn::ChipTempo::tempoOf (here, t)) << "at " << t << " s";
}

namespace
{
/** A band at 90 after 7 s of soft chords, as the analysis hands it over:
    its sections cut with what the music says of its pulse (one number),
    where its beats alone cut the first beats through the chords apart. */
const vn::BeatGrid& bandAfterSoftChords()
{
    // The grid is built by the lambda once, on first call, and then shared by the three tests that
    // use it, so synthesis and analysis run only once.
    static const vn::BeatGrid grid = []
    {
        vn::test::SynthSong s;
        s.bpm = 90.0;
        s.seconds = 60.0;
        s.quietIntro = 7.0;
        s.bass = s.chords = s.hats = true;
        const auto made = vn::test::synthesise (s);
        return vn::analyseBeats (made.samples, s.sampleRate, 4, nullptr).grid;
    }();
    return grid;
}

/** The numbers a chip shows along a grid, a quarter second apart, each
    run of one number once. */
juce::String numbersAlong (const vn::ChipTempo& chip, const vn::BeatGrid& g)
{
    juce::StringArray shown;
    // Samples every quarter second from the first beat to the last, adding a number only when it
    // differs from the one before. A steady tempo therefore reads as a single number such as "90".
    for (double t = g.beats.front(); t < g.beats.back(); t += 0.25)
        if (const auto n = juce::String (chip.numberAt (g, t)); shown.isEmpty() || shown[shown.size() - 1] != n)
            shown.add (n);
    return shown.joinIntoString (" ");
}

// ChipTempo::of returns a pointer to the chip it builds for the grid, and that pointer is
// dereferenced here.
juce::String numbersAlong (const vn::BeatGrid& g) { return numbersAlong (*vn::ChipTempo::of (g), g); }

/** The numbers of a grid's beats cut alone, as a document without its
    sections gives them. */
juce::String byItsBeatsAlong (const vn::BeatGrid& g) { return numbersAlong (vn::ChipTempo (g.beats), g); }

// The absolute path is one getAudioFile accepts, and the grid is copied so the state owns its own
// copy.
SongState storing (const vn::BeatGrid& g)
{
    SongState s;
    s.file = "/music/band.wav";
    s.grid = std::make_shared<vn::BeatGrid> (g);
    return s;
}
}

TEST (SongState, StoredBeatsReadBackTheNumbersTheyShowedWhenWritten)
{
    const auto& analysed = bandAfterSoftChords();
    ASSERT_TRUE (analysed.hasTempo());
    // The analysed grid shows only 90, while cutting by its beats alone shows something else. That
    // difference is what lets the cases tell whether the stored sections came back.
    ASSERT_EQ (numbersAlong (analysed), "90");
    ASSERT_NE (byItsBeatsAlong (analysed), "90") << "the song shows no fault";

    // The grids a song state is written with: the analysed one, one saved
    // at another speed (the transport's grid scaled back, or as it plays),
    // bar 1 moved, another metre, the analysed beats back after halving;
    // and grids of other beats, whose copied sections were cut from the
    // analysed beats and must never be written with them.
    const auto halved = analysed.withHalfTempo();
    const auto doubledBack = halved.withDoubleTempo();
    const auto halvedAndShown = analysed.withHalfTempo();
    ASSERT_NE (vn::ChipTempo::of (halvedAndShown), nullptr);
    auto threeFour = analysed;
    threeFour.beatsPerBar = 3;
    threeFour.updateDerived();
    // writesSections says whether the text carries a sections attribute. It also sets the tempo
    // tolerance below: 1e-9 with sections, 1e-2 without.
    struct Case { const char* name; vn::BeatGrid grid; bool writesSections; };
    const Case cases[] = {
        { "as analysed",                        analysed,                                    true },
        { "saved at 80 % speed",                analysed.scaled (1.0 / 0.8).scaled (0.8),    true },
        { "saved while playing at 80 % speed",  analysed.scaled (1.0 / 0.8),                 true },
        { "bar 1 moved",                        analysed.shiftedBy (1),                      true },
        { "in 3/4",                             threeFour,                                   true },
        { "halved and doubled back",            doubledBack,                                 true },
        { "halved, its chip shown",             halvedAndShown,                              true },
        { "halved",                             halved,                                      false },
        { "doubled",                            analysed.withDoubleTempo(),                  false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = written (storing (c.grid));
        // The failure message shows only the first 300 characters, since the beat list makes the
        // text long.
        EXPECT_EQ (text.contains ("sections=\""), c.writesSections) << text.substring (0, 300);
        const auto back = read (text.toRawUTF8());
        ASSERT_NE (back.grid, nullptr);
        const auto& restored = *back.grid;
        ASSERT_EQ (restored.beats.size(), c.grid.beats.size());
        // Writing the read state again must give the same text, so a second save changes nothing.
        EXPECT_EQ (written (back), text);

        // What the chip shows in memory, it shows once read back: the same
        // stretches, their tempos those of the written beats.
        EXPECT_EQ (numbersAlong (restored), numbersAlong (c.grid));
        // The chip's stretches must cover the same beat ranges, compared by their first and last
        // indices.
        const auto& before = vn::ChipTempo::of (c.grid)->getStretches();
        const auto& after = vn::ChipTempo::of (restored)->getStretches();
        ASSERT_EQ (after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ (after[i].first, before[i].first);
            EXPECT_EQ (after[i].last, before[i].last);
        }
        for (double t = restored.beats.front(); t < restored.beats.back(); t += 0.5)
            ASSERT_NEAR (vn::ChipTempo::tempoOf (restored, t), vn::ChipTempo::tempoOf (c.grid, t), c.writesSections ? 1.0e-9 : 1.0e-2)
                << "at " << t;
    }
}

TEST (SongState, BeatsWithoutValidStoredSectionsAreCutByThemselves)
{
    // A document written before the sections were kept, or whose sections
    // are damaged: its grid is cut by its beats alone, as ever. A row that
    // is whole (the last) is taken as written.
    const auto& analysed = bandAfterSoftChords();
    ASSERT_TRUE (analysed.hasTempo());
    const auto element = xml (written (storing (analysed)).toRawUTF8());
    ASSERT_NE (element, nullptr);
    auto* beats = element->getChildByName ("BEATS");
    ASSERT_NE (beats, nullptr);
    ASSERT_TRUE (beats->hasAttribute ("sections"));
    // Per the case names, a stretch is five space-separated fields: first index, last index,
    // tempo, period and slope, with stretches joined by ";". last is the final beat index, early
    // one short of it, beyond one past it.
    const auto n = (juce::int64) analysed.beats.size();
    const auto last = juce::String (n - 1), beyond = juce::String (n), early = juce::String (n - 2);

    struct Case { juce::String name, sections; };
    // Per these cases, stretches must start at beat 0, end on the last beat, and meet on a shared
    // beat with no gap or overlap. Each must span more than one beat, with whole indices, a finite
    // positive tempo and a period that never goes below zero.
    const Case damaged[] = {
        { "none",                           {} },
        { "empty",                          "" },
        { "not numbers",                    "ninety" },
        { "a field missing",                "0 " + last + " 90 0" },
        { "a field too many",               "0 " + last + " 90 0 0 7" },
        { "junk after a number",            "0 " + last + " 90x 0 0" },
        { "a stretch separator at the end", "0 " + last + " 90 0 0;" },
        { "not from the first beat",        "1 " + last + " 90 0 0" },
        { "before the first beat",          "-1 " + last + " 90 0 0" },
        { "short of the last beat",         "0 " + early + " 90 0 0" },
        { "beyond the last beat",           "0 " + beyond + " 90 0 0" },
        { "an index beyond any number",     "0 99999999999999999999999 90 0 0" },
        { "a gap between stretches",        "0 10 90 0 0;11 " + last + " 90 0 0" },
        { "overlapping stretches",          "0 10 90 0 0;5 " + last + " 90 0 0" },
        { "a stretch of one beat",          "0 0 90 0 0;0 " + last + " 90 0 0" },
        { "a fractional index",             "0 10.5 90 0 0;10.5 " + last + " 90 0 0" },
        { "no tempo",                       "0 " + last + " 0 0 0" },
        { "a tempo below zero",             "0 " + last + " -90 0 0" },
        { "not a number",                   "0 " + last + " nan 0 0" },
        { "an infinite tempo",              "0 " + last + " inf 0 0" },
        { "beyond a double",                "0 " + last + " 1e999 0 0" },
        { "a moving tempo without a period", "0 " + last + " 90 0 0.001" },
        { "a period below zero",            "0 " + last + " 90 -0.66 0" },
        { "a period that turns negative",   "0 " + last + " 90 0.66 0.05" },
        { "an infinite slope",              "0 " + last + " 90 0.66 inf" },
    };
    for (const auto& c : damaged)
    {
        SCOPED_TRACE (c.name);
        // Every case rewrites the same element, so each reads the same beats with only the
        // sections value changed. "none" removes the attribute instead of emptying it.
        if (c.name == "none")
            beats->removeAttribute ("sections");
        else
            beats->setAttribute ("sections", c.sections);
        const auto back = SongState::fromXml (*element);
        ASSERT_NE (back.grid, nullptr);
        EXPECT_EQ (back.grid->beats.size(), analysed.beats.size());
        const auto cut = vn::ChipTempo::of (*back.grid);
        ASSERT_NE (cut, nullptr);
        // Every damaged value must give the stretches that the beats alone give, compared by first
        // index and tempo.
        const vn::ChipTempo byBeats (back.grid->beats);
        ASSERT_EQ (cut->getStretches().size(), byBeats.getStretches().size());
        for (size_t i = 0; i < byBeats.getStretches().size(); ++i)
        {
            EXPECT_EQ (cut->getStretches()[i].first, byBeats.getStretches()[i].first);
            EXPECT_EQ (cut->getStretches()[i].bpm, byBeats.getStretches()[i].bpm);
        }
    }

    // Two stretches meeting on beat 10, both at 88, unlike the 90 the beats yield. Seeing "88"
    // therefore shows a whole row of sections is taken as written.
    beats->setAttribute ("sections", "0 10 88 0 0;10 " + last + " 88 0.68 0.00002");
    const auto whole = SongState::fromXml (*element);
    ASSERT_NE (whole.grid, nullptr);
    EXPECT_EQ (numbersAlong (*whole.grid), "88");
}

TEST (SongState, SetsAndProjectsKeepTheSectionsBesideTheBeats)
{
    // The song page after a restart reads the session (a project file), the
    // set page its set file: both show what the analysis cut.
    const auto& analysed = bandAfterSoftChords();
    ASSERT_TRUE (analysed.hasTempo());
    ASSERT_EQ (numbersAlong (analysed), "90");
    const vn::test::TempFolder temp;

    vn::SetList set;
    set.name = "Gig";
    set.songs.resize (2);
    // One song holds the grid scaled for 90 % speed and scaled back, the other the grid with bar 1
    // moved back one beat. Both must still show only 90 after the set file is saved and loaded.
    set.songs[0].state = storing (analysed.scaled (1.0 / 0.9).scaled (0.9));
    set.songs[1].state = storing (analysed.shiftedBy (-1));
    ASSERT_TRUE (set.saveToFile (temp / "Gig.vantreloset"));
    const auto setBack = vn::SetList::loadFromFile (temp / "Gig.vantreloset");
    ASSERT_TRUE (setBack.has_value());
    ASSERT_EQ (setBack->songs.size(), 2u);
    for (const auto& entry : setBack->songs)
    {
        ASSERT_NE (entry.state.grid, nullptr);
        EXPECT_EQ (numbersAlong (*entry.state.grid), "90");
    }

    vn::Project session;
    session.hasPlayback = true;
    session.playback = storing (analysed);
    // The project file keeps the playback state the same way, and its tempo at start must match
    // that of a fresh state holding the same grid.
    ASSERT_TRUE (session.saveToFile (temp / "session.vantrelo"));
    const auto sessionBack = vn::Project::loadFromFile (temp / "session.vantrelo");
    ASSERT_TRUE (sessionBack.has_value());
    ASSERT_NE (sessionBack->playback.grid, nullptr);
    EXPECT_EQ (numbersAlong (*sessionBack->playback.grid), "90");
    EXPECT_NEAR (sessionBack->playback.getTempoAtStart(), storing (analysed).getTempoAtStart(), 1.0e-9);
}
