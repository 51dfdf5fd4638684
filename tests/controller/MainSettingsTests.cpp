/*
 * Checks the settings layer: readStoredScale, storeScale, readSettingDouble and readSettingLines
 * on a plain juce::PropertySet, and openSettingsFile on a folder that holds a settings file. Files
 * that are malformed, too large, not plain files or not valid UTF-8 must open as empty settings,
 * their exact bytes kept in a set-aside file in the same folder and named in the log, and a later
 * save writes a fresh file beside that copy. Good files, including one written by
 * juce::PropertiesFile with the device state as a nested element, read back as they were. Each
 * value is saved as the text of a VALUE element, and an unsaved change is written after a delay or
 * when the settings object goes.
 */
#include "controller/MainSettings.h"
#include "documents/SafeXml.h"
#include "panels/KeyBindings.h"

#include <gtest/gtest.h>
#include "HostileBytes.h"
#include "HostileNames.h"
#include "HostileXml.h"
#include "TestSupport.h"

#include <cmath>
#include <sys/stat.h>

namespace
{
/** Collects log lines while it exists. */
struct CapturedLog : juce::Logger
{
    // Installs itself as JUCE's current logger and clears it on destruction, so only one may exist
    // at a time and it must outlive the code whose lines it collects.
    CapturedLog()  { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

// Reads a file's raw bytes with no text decoding, so comparisons see every byte, invalid UTF-8
// included.
std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return std::string ((const char*) m.getData(), m.getSize());
}

void writeBytes (const juce::File& f, const std::string& bytes)
{
    // A fatal assertion here returns from writeBytes only, not from the calling test.
    ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
}

juce::String fromRawBytes (const std::string& bytes)
{
    // Turns bytes into a juce::String as UTF-8; sequences juce::String can't hold don't survive,
    // which the readBack column below accounts for.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

juce::PropertySet makeSet (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::PropertySet set;
    for (auto& [k, v] : values)
        set.setValue (k, v);
    return set;
}
}

TEST (MainSettings, StoredScaleFromSizeOrLegacyScale)
{
    struct Case { const char* name; std::initializer_list<std::pair<const char*, const char*>> values; double scale; };
    // Size is stored as scale / 1.25, so size 1.2 reads as 1.5, and size wins over the legacy
    // scale. Results are clamped to 0.75..2.0 (size 0.5 gives 0.625, then 0.75), non-finite values
    // give the 1.25 default, and text that is no number reads as 0 and clamps to 0.75.
    const Case cases[] = {
        { "nothing stored",          {},                                    1.25 },
        { "legacy scale alone",      { { "scale", "1.5" } },                1.5 },
        { "size wins over scale",    { { "size", "1.2" }, { "scale", "0.8" } }, 1.5 },
        { "size 2 clamps to 2",      { { "size", "2.0" } },                 2.0 },
        { "size 0.5 clamps to 0.75", { { "size", "0.5" } },                 0.75 },
        { "size nan is default",     { { "size", "nan" } },                 1.25 },
        { "size inf is default",     { { "size", "inf" } },                 1.25 },
        { "size -inf is default",    { { "size", "-inf" } },                1.25 },
        { "scale nan is default",    { { "scale", "nan" } },                1.25 },
        { "size text reads as 0",    { { "size", "large" } },               0.75 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto set = makeSet (c.values);
        EXPECT_DOUBLE_EQ (vn::readStoredScale (set), c.scale);
    }
}

TEST (MainSettings, StoringTheScaleReplacesTheLegacyKey)
{
    auto set = makeSet ({ { "scale", "1.5" } });
    // Storing 1.5 writes size 1.5 / 1.25 = 1.2 and removes the legacy scale key, so it can't win
    // over size later.
    EXPECT_DOUBLE_EQ (vn::storeScale (set, vn::readStoredScale (set)), 1.5);
    EXPECT_FALSE (set.containsKey ("scale"));
    EXPECT_DOUBLE_EQ (set.getDoubleValue ("size"), 1.2);

    // NaN stores the default: 1.25 is returned and size becomes 1.0; 9.0 is clamped to 2.0.
    EXPECT_DOUBLE_EQ (vn::storeScale (set, std::nan ("")), 1.25);
    EXPECT_DOUBLE_EQ (set.getDoubleValue ("size"), 1.0);
    EXPECT_DOUBLE_EQ (vn::storeScale (set, 9.0), 2.0);
}

TEST (MainSettings, TunerPitchIsFiniteAndLimited)
{
    struct Case { const char* stored; double expected; };
    // Limits 430..450 with default 440: 500 and 400 clamp to the ends, non-finite and missing
    // values give 440, and text reads as 0, which clamps to 430.
    const Case cases[] = { { "500", 450.0 }, { "400", 430.0 }, { "441", 441.0 }, { "nan", 440.0 },
                           { "inf", 440.0 }, { "-inf", 440.0 }, { "pitch", 430.0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto set = makeSet ({ { "tunerA4", c.stored } });
        EXPECT_DOUBLE_EQ (vn::readSettingDouble (set, "tunerA4", 440.0, 430.0, 450.0), c.expected);
    }
    EXPECT_DOUBLE_EQ (vn::readSettingDouble (juce::PropertySet(), "tunerA4", 440.0, 430.0, 450.0), 440.0);
}

TEST (MainSettings, RecentFilesDropEmptyLinesAndKeepTheRest)
{
    // Blank lines between entries and the trailing newline are dropped.
    auto set = makeSet ({ { "recentFiles", "/a/one.wav\n\n/b/two.mp3\n\n\n/c/three.flac\n" } });
    EXPECT_EQ (vn::readSettingLines (set, "recentFiles"),
               juce::StringArray ({ "/a/one.wav", "/b/two.mp3", "/c/three.flac" }));
    EXPECT_TRUE (vn::readSettingLines (juce::PropertySet(), "recentFiles").isEmpty());
    // A cut counts only the lines kept.
    EXPECT_EQ (vn::readSettingLines (set, "recentFiles", 2), juce::StringArray ({ "/a/one.wav", "/b/two.mp3" }));
}

TEST (MainSettings, HostileSettingsFilesAreReadInLinearTimeOrSetAsideWithEveryByteKept)
{
    // read says whether the file must be accepted; tipsOff says whether an accepted file sets tips
    // to 0, true for the cases added here and false for the shared hostile XML cases.
    struct Case { std::string name, bytes; bool read, tipsOff = true; };
    std::vector<Case> cases;
    // The shared hostile XML cases under a PROPERTIES root; readerAccepts says whether the safe
    // reader takes each one.
    for (auto& c : vn::test::hostileXmlCases ("PROPERTIES"))
        if (! c.bytes.empty())   // an empty file is no settings at all: nothing to keep
            cases.push_back ({ c.name, c.bytes, c.readerAccepts, false });

    // What once hung the start or the device's set-up: an instruction with
    // text after it, in the file and inside the device's value.
    cases.push_back ({ "instruction after a value",
                       "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><?x?>y</PROPERTIES>", true });
    cases.push_back ({ "instruction inside the device's value",
                       "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><VALUE name=\"audioDevice\" "
                       "val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;y&lt;/DEVICESETUP&gt;\"/></PROPERTIES>", true });
    // 25,000 line-break character references inside a single value, which must still be read, and
    // quickly.
    std::string breaks = "<PROPERTIES><VALUE name=\"tips\" val=\"0\"/><VALUE name=\"keys\" val=\"";
    for (int i = 0; i < 25000; ++i)
        breaks += "&#10;";
    cases.push_back ({ "25,000 line-break references", breaks + "\"/></PROPERTIES>", true });
    // Far beyond what the program writes: refused at once, not read for
    // seconds at every start.
    std::string many = "<PROPERTIES>";
    // i runs 0..maxValues inclusive, one more VALUE than SettingsFile::maxValues, so the count
    // alone makes the refusal.
    for (int i = 0; i <= vn::SettingsFile::maxValues; ++i)
        many += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"v\"/>";
    cases.push_back ({ "more values than any settings file", many + "</PROPERTIES>", false });
    // A value of maxBytes characters plus its markup puts the file over SettingsFile::maxBytes.
    cases.push_back ({ "larger than any settings file",
                       "<PROPERTIES><VALUE name=\"keys\" val=\"" + std::string ((size_t) vn::SettingsFile::maxBytes, 'k')
                           + "\"/></PROPERTIES>", false });
    // One byte that isn't valid UTF-8 makes the whole file unreadable as text, so it is set aside.
    cases.push_back ({ "a Latin-1 byte", "<PROPERTIES><VALUE name=\"recentFiles\" val=\"/caf\xe9.wav\"/></PROPERTIES>", false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder temp;
        const auto file = temp / "Vantrelo.settings";
        writeBytes (file, c.bytes);
        // An earlier refused file is kept as it is, whatever comes after it.
        writeBytes (temp / "Vantrelo.settings.bad", "earlier");

        CapturedLog log;
        // openSettingsFile gives a settings object even for a refused file; the refusal shows as
        // empty settings and a set-aside file.
        auto settings = vn::openSettingsFile (temp.folder);
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (bytesOf (temp / "Vantrelo.settings.bad"), "earlier");

        if (c.read)
        {
            // For an accepted file tips reads false exactly when tipsOff, the file keeps its bytes
            // and the folder holds just it and the earlier .bad file.
            EXPECT_NE (settings->getBoolValue ("tips", true), c.tipsOff);
            EXPECT_FALSE (settings->getSetAsideFile().exists());
            EXPECT_EQ (bytesOf (file), c.bytes);
            EXPECT_EQ (vn::test::fileNamesIn (temp.folder).size(), 2);
            continue;
        }

        // A refused file: no properties, its bytes moved to a new name in the same folder rather
        // than over the earlier .bad file, and that path in the log.
        EXPECT_EQ (settings->getAllProperties().size(), 0);
        const auto aside = settings->getSetAsideFile();
        ASSERT_TRUE (aside.existsAsFile());
        EXPECT_EQ (aside.getParentDirectory(), temp.folder);
        EXPECT_NE (aside.getFileName(), "Vantrelo.settings.bad");
        EXPECT_EQ (bytesOf (aside), c.bytes);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (aside.getFullPathName())) << log.lines.joinIntoString ("\n");

        // Saving after a refusal writes a new settings file; the set-aside copy keeps the refused
        // bytes.
        settings->setValue ("tips", false);
        EXPECT_TRUE (settings->save());
        EXPECT_TRUE (file.existsAsFile());   // a fresh file takes the refused one's place
        EXPECT_EQ (bytesOf (aside), c.bytes);
    }

    // A good file reads as before.
    vn::test::TempFolder temp;
    (temp / "Vantrelo.settings").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"tunerA4\" val=\"442.0\"/></PROPERTIES>");
    auto settings = vn::openSettingsFile (temp.folder);
    EXPECT_EQ (vn::readSettingDouble (*settings, "tunerA4", 440.0), 442.0);
    EXPECT_FALSE (settings->getSetAsideFile().exists());
}

TEST (MainSettings, ASettingsFileThatIsNoPlainFileIsSetAsideUnopened)
{
    // A pipe would block the start on opening it; a folder can't be read.
    vn::test::TempFolder temp;
    const auto file = temp / "Vantrelo.settings";
    // A named pipe at the settings path, readable and writable by the owner only.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

    auto settings = vn::openSettingsFile (temp.folder);
    EXPECT_EQ (settings->getAllProperties().size(), 0);
    const auto aside = settings->getSetAsideFile();
    // The pipe is moved out of the way unopened: its path is free, and stat on the set-aside path
    // still finds a FIFO.
    EXPECT_FALSE (file.exists());
    struct stat info {};
    ASSERT_EQ (::stat (aside.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    settings->setValue ("tips", false);
    EXPECT_TRUE (settings->save());
}

TEST (MainSettings, EveryValueIsStoredAsPlainTextAndReadBackAsItWas)
{
    // Every control byte from 1 to 31, stored together as one value.
    std::string controls;
    for (char c = 1; c < 32; ++c)
        controls += c;
    // Bytes JUCE's String can't hold come back as U+FFFD (EF BF BD).
    struct Value { const char* key; std::string value, readBack = {}; };
    // An empty readBack means the value must come back byte for byte; otherwise readBack is what
    // the value becomes once juce::String holds it.
    const Value values[] = {
        { "projectName",  "<a><?b?>c" },
        { "keys",         "<DEVICESETUP deviceType=\"ALSA\"/>" },
        { "recentFiles",  "/music/caf\xe9.wav\n/music/Gig\x1b[31m.flac\n/music/\xe2\x80\xae" "3pm.exe",
                          "/music/caf\xef\xbf\xbd.wav\n/music/Gig\x1b[31m.flac\n/music/\xe2\x80\xae" "3pm.exe" },
        { "setFile",      controls },
        { "takeExportDir", "/music/\xc0\xaf \xed\xb2\x80 \xf4\x8f\xb0\x80",
                           "/music/\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xf4\x8f\xb0\x80" },
        { "tab\x1bname",  "a key with an escape in it" },
    };

    vn::test::TempFolder temp;
    {
        auto settings = vn::openSettingsFile (temp.folder);
        for (auto& [key, value, readBack] : values)
            settings->setValue (fromRawBytes (key), fromRawBytes (value));
        // A change marks the settings as needing a save; a successful save clears the mark.
        EXPECT_TRUE (settings->needsToBeSaved());
        EXPECT_TRUE (settings->save());
        EXPECT_FALSE (settings->needsToBeSaved());
    }

    // Plain VALUE elements, each with its text in "val": nothing stored as
    // an element of its own that a reader would have to parse again.
    auto xml = vn::parseXmlFileSafely (temp / "Vantrelo.settings");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // One VALUE element per stored value, whatever its text looked like.
    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (values));
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "VALUE");
        EXPECT_EQ (e->getNumChildElements(), 0);
        EXPECT_TRUE (e->hasAttribute ("val"));
    }

    auto back = vn::openSettingsFile (temp.folder);
    EXPECT_FALSE (back->getSetAsideFile().exists());
    for (auto& [key, value, readBack] : values)
    {
        SCOPED_TRACE (key);
        // Compared as raw UTF-8 bytes, so a replacement character can't pass for the original
        // text.
        EXPECT_EQ (std::string (back->getValue (fromRawBytes (key)).toRawUTF8()), readBack.empty() ? value : readBack);
    }
}

TEST (MainSettings, EscapedBytesJuceCannotHoldReadAsReplacementCharacters)
{
    // A planted file whose "keys" held 20,000 escaped overlong forms made
    // JUCE's String write past its buffer at every start, and the file,
    // being valid, was never set aside: the program never started again.
    for (const auto& run : vn::test::hostileByteRuns())
    {
        SCOPED_TRACE (run.name);
        // keys holds the run 20,000 times; safeKeys holds, as often, what the run must read as.
        std::string keys, safeKeys;
        for (int i = 0; i < 20000; ++i)
        {
            keys += run.bytes;
            safeKeys += run.safe;
        }
        const auto path = vn::test::pathAround (run.bytes), safePath = vn::test::pathAround (run.safe);

        vn::test::TempFolder temp;
        // Each value goes in through asEscapedBytes; recentFiles ends with a second path, /b.wav,
        // after a line-break reference.
        writeBytes (temp / "Vantrelo.settings",
                    "<PROPERTIES><VALUE name=\"keys\" val=\"" + vn::test::asEscapedBytes (keys) + "\"/>"
                    "<VALUE name=\"recentFiles\" val=\"" + vn::test::asEscapedBytes (path) + "&#10;/b.wav\"/>"
                    "<VALUE name=\"setFile\" val=\"" + vn::test::asEscapedBytes (path) + "\"/></PROPERTIES>");

        auto settings = vn::openSettingsFile (temp.folder);
        EXPECT_FALSE (settings->getSetAsideFile().exists());
        const auto keysText = settings->getValue ("keys");
        // keys must read as the safe run repeated and be text juce::String can hold.
        EXPECT_TRUE (vn::test::sameBytes (vn::test::utf8Bytes (keysText), safeKeys));
        vn::test::expectHeldByJuce (keysText);
        (void) vn::parseKeyBindings (keysText, true);   // as the start reads it

        // A path whose escaped bytes are UTF-8 is read as it was; one that
        // had to be repaired may be another file's path (the open set would
        // go to the trash with "Delete set…"): it is left out.
        const auto recent = vn::readSettingLines (*settings, "recentFiles");
        // A run needed repair when its safe form differs from its bytes.
        const bool repaired = run.safe != run.bytes;
        // A repaired path is dropped and only /b.wav remains; an unrepaired one stays as the first
        // line.
        ASSERT_EQ (recent.size(), repaired ? 1 : 2);
        EXPECT_EQ (recent[recent.size() - 1], "/b.wav");
        if (! repaired)
        {
            EXPECT_EQ (vn::test::utf8Bytes (recent[0]), safePath);
            vn::test::expectHeldByJuce (recent[0]);
        }
        // setFile follows the same rule: empty when repaired, else the path's safe bytes.
        EXPECT_EQ (vn::test::utf8Bytes (settings->getValue ("setFile")), repaired ? std::string() : safePath);
    }
}

TEST (MainSettings, FilesJuceWroteAreReadWithTheDeviceStateAsItsText)
{
    // JUCE's own properties file stored a value that looks like XML as an
    // element of its own; the device state always looked like that.
    vn::test::TempFolder temp;
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "ALSA");
    // UTF-8 text and quotes in an attribute, so a round trip that mangled either would show.
    device.setAttribute ("audioOutputDeviceName", juce::String::fromUTF8 ("Caf\xc3\xa9 \"USB\""));
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Vantrelo";
        o.filenameSuffix = ".settings";
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        // juce::PropertiesFile itself writes the file, storing the XmlElement under its VALUE as a
        // nested element.
        juce::PropertiesFile legacy (temp / "Vantrelo.settings", o);
        legacy.setValue ("audioDevice", &device);
        legacy.setValue ("tunerA4", 441.0);
        ASSERT_TRUE (legacy.save());
    }
    // Confirms that layout before reading: DEVICESETUP is a child element, not text in val.
    ASSERT_TRUE (vn::parseXmlFileSafely (temp / "Vantrelo.settings")->getChildByAttribute ("name", "audioDevice")
                     ->getChildByName ("DEVICESETUP") != nullptr);

    auto settings = vn::openSettingsFile (temp.folder);
    EXPECT_EQ (vn::readSettingDouble (*settings, "tunerA4", 440.0), 441.0);
    auto state = vn::readDeviceState (*settings);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->isEquivalentTo (&device, false));

    // The device's state goes through the safe reader too.
    struct Case { const char* name; const char* text; bool read; };
    // Now stored as plain text: only a DEVICESETUP root that parses is accepted; a cut-off
    // element, an undeclared entity, another root tag or empty text give null.
    const Case cases[] = {
        { "instruction then text", "<DEVICESETUP><?x?>y</DEVICESETUP>", true },
        { "cut off",               "<DEVICESETUP",                      false },
        { "undeclared entity",     "<DEVICESETUP a=\"&x;\"/>",          false },
        { "another element",       "<PLUGIN/>",                          false },
        { "nothing",               "",                                   false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settings->setValue ("audioDevice", c.text);
        EXPECT_EQ (vn::readDeviceState (*settings) != nullptr, c.read);
    }
}

TEST (MainSettings, AChangeIsSavedAfterTheDelayAndWhenTheFileGoes)
{
    vn::test::TempFolder temp;
    const auto file = temp / "Vantrelo.settings";
    {
        // The second argument is the save delay.
        auto settings = vn::openSettingsFile (temp.folder, 200);
        settings->setValue ("tips", false);
        EXPECT_FALSE (file.exists());
        // After 50 ms of message loop the file is still absent; it must then appear within another
        // 100 rounds of 20 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_FALSE (file.exists());
        for (int i = 0; i < 100 && ! file.exists(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (file.exists());
        EXPECT_FALSE (settings->needsToBeSaved());

        // Left unsaved when the object goes out of scope; the reopen below shows it was written
        // anyway.
        settings->setValue ("tunerA4", 442.0);
    }
    auto settings = vn::openSettingsFile (temp.folder);
    EXPECT_FALSE (settings->getBoolValue ("tips", true));
    EXPECT_EQ (settings->getDoubleValue ("tunerA4"), 442.0);
}
