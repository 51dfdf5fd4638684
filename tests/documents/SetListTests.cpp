/*
 * Tests SetList from both ends: the XML it writes, how its reader limits and defaults values,
 * round trips through files and file naming, the refusal to write a set larger than the reader
 * takes, moving songs, timing, and the number text it writes. Small helpers build 60-second songs
 * with count-in off and a zero start, so timing depends only on length, speed and pauses. The
 * big-set tests check that building the XML ends within a deadline and that order and content
 * survive a save and a load.
 */
#include "documents/SetList.h"
#include "documents/Project.h"
#include "DocumentTestSupport.h"

#include "documents/SafeXml.h"
#include "documents/NumberText.h"
#include "app/SafeFileWrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using vn::SetEntry;
using vn::SetList;
using vn::test::xml;

namespace
{
// Count-in off and songStart 0 make getPlayDuration depend only on length and speed, so 60 seconds
// at speed 0.5 gives 120.
SetEntry song (double length, double speed = 1.0, const char* sound = "")
{
    SetEntry e;
    e.state.countInOn = false;
    e.state.songStart = 0.0;
    e.state.speed = speed;
    e.length = length;
    e.sound = sound;
    return e;
}

// Each file becomes a 60-second song, in the order given.
SetList named (std::initializer_list<const char*> files)
{
    SetList set;
    for (auto* f : files)
    {
        set.songs.push_back (song (60.0));
        set.songs.back().state.file = f;
    }
    return set;
}

// Joins the song files with commas so a whole order compares as one string such as "a,b,c".
juce::String order (const SetList& set)
{
    juce::StringArray s;
    for (auto& e : set.songs)
        s.add (e.state.file);
    return s.joinIntoString (",");
}
}

TEST (SetList, EmptySetWritesItsHeaderOnly)
{
    // An empty set writes only its root with version, an empty name and the default pause of 2.
    EXPECT_EQ (SetList().createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               R"(<VANTRELOSET version="1" name="" pause="2"/>)");
}

TEST (SetList, ReaderLimitsPausesAndClearsTheLoop)
{
    // A pause of 90 is cut to 60, the loop flag is cleared while its points are kept, a pauseAfter
    // of -3 reads as 0 whereas a missing one reads as -1, the unknown element is skipped, and a
    // length of nan reads as 0.
    auto set = SetList::fromXml (*xml (R"(<VANTRELOSET pause="90">
        <SONG file="/a.wav" loop="1" loopStart="2" loopEnd="4" pauseAfter="-3" length="61.5" sound="Clean"/>
        <OTHER/>
        <SONG file="/b.wav" stopAfter="1" length="nan"/>
      </VANTRELOSET>)"));
    ASSERT_TRUE (set.has_value());
    EXPECT_EQ (set->pause, 60);
    ASSERT_EQ (set->songs.size(), 2u);
    EXPECT_FALSE (set->songs[0].state.loop);
    EXPECT_EQ (set->songs[0].state.loopStart, 2.0);
    EXPECT_EQ (set->songs[0].state.loopEnd, 4.0);
    EXPECT_EQ (set->songs[0].pauseAfter, 0);
    EXPECT_EQ (set->songs[0].sound, "Clean");
    EXPECT_EQ (set->songs[0].length, 61.5);
    EXPECT_EQ (set->songs[1].pauseAfter, -1);
    EXPECT_TRUE (set->songs[1].stopAfter);
    EXPECT_EQ (set->songs[1].sound, "");
    EXPECT_EQ (set->songs[1].length, 0.0);

    // A negative pause becomes 0, a missing one the default 2, and a project root is not read as a
    // set.
    EXPECT_EQ (SetList::fromXml (*xml (R"(<VANTRELOSET pause="-5"/>)"))->pause, 0);
    EXPECT_EQ (SetList::fromXml (*xml (R"(<VANTRELOSET/>)"))->pause, 2);
    EXPECT_FALSE (SetList::fromXml (*xml ("<VANTRELO/>")).has_value());
}

TEST (SetList, FileRoundTripAndNaming)
{
    vn::test::TempFolder temp;
    auto set = named ({ "/a.wav", "/b.wav" });
    set.name = "Friday gig";
    set.songs[0].pauseAfter = 5;
    set.songs[0].stopAfter = true;
    set.songs[1].sound = "Crunch";

    const auto first = temp / "first.vantreloset";
    const auto second = temp / "second.vantreloset";
    ASSERT_TRUE (set.saveToFile (first));
    auto loaded = SetList::loadFromFile (first);
    ASSERT_TRUE (loaded.has_value());
    ASSERT_TRUE (loaded->saveToFile (second));
    // Saving, loading and saving again must give identical text, so nothing is lost or reordered
    // in the round trip.
    EXPECT_EQ (first.loadFileAsString(), second.loadFileAsString());
    EXPECT_EQ (loaded->name, "Friday gig");

    const auto unnamed = temp / "Sunday.set.vantreloset";
    unnamed.replaceWithText ("<VANTRELOSET/>");
    // With no name attribute the name comes from the file name minus only its last extension.
    EXPECT_EQ (SetList::loadFromFile (unnamed)->name, "Sunday.set");
    EXPECT_FALSE (SetList::loadFromFile (temp / "none.vantreloset").has_value());

    // Folder lookups use a temporary home; a name with nothing usable becomes "Untitled set", and
    // a slash is dropped from the file name.
    vn::test::TemporaryHome home;
    EXPECT_EQ (vn::getSetsFolder().getFileName(), "Sets");
    EXPECT_EQ (vn::getSetsFolder().getParentDirectory(), vn::getProjectsFolder().getParentDirectory());
    EXPECT_EQ (vn::getSetFileForName (" :: ").getFileName(), "Untitled set.vantreloset");
    EXPECT_EQ (vn::getSetFileForName ("Gig/2").getFileName(), "Gig2.vantreloset");
}

// One real song and 160,000 entries whose files are missing: the set page
// writes such a set after every change. Its tree is built off this thread
// so that a build walking the list of songs once per song (minutes at this
// size) fails here at the bound for a hung test instead of holding the
// suite; then the set is saved and read back whole and in order.
TEST (SetList, ABigSetIsWrittenInOrderAndReadsBack)
{
    vn::test::TempFolder temp;
    auto set = std::make_shared<SetList>();
    set->name = "Big";
    set->songs.resize (160001);
    set->songs[0] = song (200.0, 0.75, "Clean");
    set->songs[0].state.file = "/music/real.wav";
    for (size_t i = 1; i < set->songs.size(); ++i)
        set->songs[i].state.file = "/music/moved/Song " + juce::String ((int) i) + ".wav";

    // Both the set and the flag are shared so the detached thread still owns them if the test
    // returns first; the loop polls every 20 ms until a 60-second deadline.
    auto built = std::make_shared<std::atomic<bool>>(false);
    std::thread ([set, built] { (void) set->createXml(); built->store (true); }).detach();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! built->load() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (20);
    ASSERT_TRUE (built->load()) << "building the set's XML hung";

    const auto file = temp / "Big.vantreloset";
    ASSERT_TRUE (set->saveToFile (file).wasOk());
    const auto loaded = SetList::loadFromFile (file);
    ASSERT_TRUE (loaded.has_value());
    ASSERT_EQ (loaded->songs.size(), set->songs.size());
    EXPECT_EQ (loaded->songs[0].state.file, "/music/real.wav");
    EXPECT_EQ (loaded->songs[0].sound, "Clean");
    EXPECT_EQ (loaded->songs[0].state.speed, 0.75);
    // Checks every 997th entry plus the last, so order is verified across the whole list without
    // comparing all 160,001.
    for (size_t i = 1; i < loaded->songs.size(); i += 997)
        EXPECT_EQ (loaded->songs[i].state.file, set->songs[i].state.file);
    EXPECT_EQ (loaded->songs.back().state.file, "/music/moved/Song 160000.wav");
}

// The reader takes files up to 64 MB: a set that would be written larger is
// not written at all (the file on disk stays as it was), whatever its size
// when it was read, and the failure names the reason.
TEST (SetList, ASetTheReaderWouldRefuseIsNotWritten)
{
    vn::test::TempFolder temp;
    const auto file = temp / "Gig.vantreloset";
    const auto before = named ({ "/a.wav" });
    ASSERT_TRUE (before.saveToFile (file).wasOk());
    const auto old = file.loadFileAsString();

    // Song names of 400 characters: about 180,000 entries pass the limit.
    SetList big;
    big.name = "Gig";
    big.songs.resize (180000);
    // "/music/" plus 23 copies of a 17-character folder gives a 398-character folder, so 180,000
    // paths already need about 72 MB, above the 64 MB limit, while 100,000 fit.
    const auto folder = "/music/" + juce::String::repeatedString ("long folder name/", 23);
    for (size_t i = 0; i < big.songs.size(); ++i)
        big.songs[i].state.file = folder + "Song " + juce::String ((int) i) + ".wav";

    const auto result = big.saveToFile (file);
    // The failure must be explained by size, the old file must be intact, and the temporary file
    // must be gone, leaving one entry in the folder.
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (vn::describeFailedWrite (file, result),
               "Vantrelo couldn't write " + file.getFullPathName() + " (it would be larger than the 64 MB Vantrelo reads)");
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary file was left";

    // Fewer songs fit, and read back.
    big.songs.resize (100000);
    ASSERT_TRUE (big.saveToFile (file).wasOk());
    EXPECT_LE (file.getSize(), (juce::int64) vn::maxXmlBytes);
    EXPECT_EQ (SetList::loadFromFile (file)->songs.size(), 100000u);
}

TEST (SetList, MovingSongs)
{
    struct Case { int from, to; const char* expected; };
    // Moving the first song to index 2 puts it last; a target past the end, a negative source or a
    // move onto itself leaves the order as it was.
    const Case cases[] = {
        { 0, 2, "b,c,a" }, { 2, 0, "c,a,b" }, { 1, 3, "a,b,c" }, { -1, 0, "a,b,c" }, { 1, 1, "a,b,c" }, { 0, 1, "b,a,c" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + "->" + juce::String (c.to));
        auto set = named ({ "a", "b", "c" });
        set.moveSong (c.from, c.to);
        EXPECT_EQ (order (set), c.expected);
    }
}

TEST (SetList, Timing)
{
    SetList set;
    set.pause = 2;
    set.songs = { song (60.0), song (60.0) };
    set.songs[1].pauseAfter = 9;    // the last song's own pause never counts

    // Song 0 has no pause of its own and takes the set's 2; the last song, a negative index and
    // one past the end all give 0.
    EXPECT_EQ (set.getPauseAfter (0), 2);
    EXPECT_EQ (set.getPauseAfter (1), 0);
    EXPECT_EQ (set.getPauseAfter (-1), 0);
    EXPECT_EQ (set.getPauseAfter (7), 0);
    EXPECT_DOUBLE_EQ (set.getStartTime (0), 0.0);
    // Song 1 starts at 60 + 2 = 62 seconds, the total is 62 + 60 = 122, and a start index past the
    // end gives the total.
    EXPECT_DOUBLE_EQ (set.getStartTime (1), 62.0);
    EXPECT_DOUBLE_EQ (set.getTotalDuration(), 122.0);
    EXPECT_DOUBLE_EQ (set.getStartTime (5), 122.0);

    EXPECT_DOUBLE_EQ (song (60.0, 0.5).getPlayDuration(), 120.0);
    auto late = song (60.0);
    late.state.songStart = 10.0;
    // Starting 10 seconds in leaves 50 of the 60 seconds.
    EXPECT_DOUBLE_EQ (late.getPlayDuration(), 50.0);

    // One bar of four at 120 BPM adds two seconds of count-in.
    auto counted = song (60.0);
    counted.state.countInOn = true;
    counted.state.grid = std::make_shared<vn::BeatGrid>();
    // 200 beats 0.5 seconds apart give 120 BPM; updateDerived works out the grid's derived values
    // before the duration is asked for, giving 60 + 2 seconds.
    for (int i = 0; i < 200; ++i)
        counted.state.grid->beats.push_back (i * 0.5);
    counted.state.grid->updateDerived();
    EXPECT_NEAR (counted.getPlayDuration(), 62.0, 1e-9);
}

TEST (SetList, HostileLengthsAreLimitedWhenRead)
{
    struct Case { const char* length; double expected; };
    // Lengths above 360000 are cut to 360000, negatives become 0, and nan, infinities and the
    // overflowing 1e999 also read as 0 rather than as the cap.
    const Case cases[] = {
        { "61.5", 61.5 },           { "1e300", 360000.0 },      { "1.7976931348623157e308", 360000.0 },
        { "360001", 360000.0 },     { "-5", 0.0 },              { "nan", 0.0 },
        { "inf", 0.0 },             { "-inf", 0.0 },            { "1e999", 0.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const auto text = juce::String (R"(<VANTRELOSET><SONG file="/a.wav" length=")") + c.length + R"("/></VANTRELOSET>)";
        // Parsed with JUCE's own parser, so only SetList's number handling is under test here.
        auto set = SetList::fromXml (*juce::parseXML (text));
        ASSERT_TRUE (set.has_value());
        ASSERT_EQ (set->songs.size(), 1u);
        EXPECT_EQ (set->songs[0].length, c.expected);
        EXPECT_TRUE (std::isfinite (set->getTotalDuration()));
    }
}

// The numbers of a set are written as JUCE's writer writes them, from the
// texts kept for recent values too: more values than are kept, asked for
// twice over, and values whose bits differ though they compare equal.
TEST (SetList, NumbersAreWrittenAsJuceWritesThem)
{
    // -0.0 compares equal to 0.0 but has different bits, and infinity and NaN need their own
    // texts; the further values push the number of values past what is kept.
    std::vector<double> values { 0.0, -0.0, 0.6000000238418579, 2.0, 1.0e300, -1.0e-300, 183.5,
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (int i = 0; i < 20; ++i)
        values.push_back (i * 0.1);
    for (int round = 0; round < 2; ++round)
        for (const double v : values)
        {
            juce::XmlElement e ("N");
            e.setAttribute ("v", v);
            // The expected text is whatever setAttribute with a double stores, so both writers
            // must agree exactly for every value on both rounds.
            EXPECT_EQ (vn::xmlDoubleText (v), e.getStringAttribute ("v")) << v;
        }
}
