/*
 * Tests PluginCatalog, which keeps plug-in bundles read from "plugins.xml", a list of blocked
 * paths and a built-in amp entry that leads its visible list. Each catalog is built over a
 * temporary folder. When it is constructed, it reads the list file, adds a crash marker
 * "scanning.txt" as a blocked path and rewrites the list; a marker or list it refuses is moved
 * aside as ".bad" and logged. The helpers plugin() and stored() build list XML and bare query
 * descriptions. Cases cover ordering and look-up rules, hostile list and marker files, byte-exact
 * paths, a failing write, and the background read used for large lists.
 */
#include "PluginTestSupport.h"
#include "amp/AmprivaProcessor.h"
#include "plugins/ScanChild.h"
#include "documents/SafeXml.h"
#include "app/SetAside.h"
#include "HostileXml.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

using vn::PluginCatalog;
using vn::test::vst3Formats;

namespace
{
/** A catalog over a "plugins.xml" with the given text; it scans nothing. */
struct CatalogOnFile
{
    // An empty xml writes no file, which is how the "missing file" and "no list yet" cases arise;
    // the marker is written only if given.
    explicit CatalogOnFile (const juce::String& xml, const juce::String& marker = {})
    {
        if (xml.isNotEmpty())
            listFile.replaceWithText (xml);
        if (marker.isNotEmpty())
            folder.folder.getChildFile ("scanning.txt").replaceWithText (marker);
        catalog = std::make_unique<PluginCatalog> (&vst3Formats(), listFile,
                                                   vn::test::makeSetup ({}, folder.folder));
    }

    vn::test::TempFolder folder;
    // Declared after folder, so the folder exists when this member is initialised from it.
    juce::File listFile = folder / "plugins.xml";
    std::unique_ptr<PluginCatalog> catalog;
};

juce::String plugin (const juce::String& name, const juce::String& maker, const juce::String& file,
                     bool instrument = false, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.fileOrIdentifier = file;
    d.pluginFormatName = format;
    d.isInstrument = instrument;
    // The id comes from the name's hash, so the same name in two bundles gives equal ids.
    d.uniqueId = name.hashCode();
    // A single line with no XML header, so the text can be spliced straight into a larger list
    // string.
    return d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// A bare description with no id and the default instrument flag, used as a query or as an order
// operand.
juce::PluginDescription stored (const juce::String& name, const juce::String& maker, const juce::String& file,
                                const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.fileOrIdentifier = file;
    d.pluginFormatName = format;
    return d;
}
}

TEST (PluginCatalog, BuiltInEntryAndFactory)
{
    const auto list = PluginCatalog::getBuiltInDescription();
    ASSERT_EQ (list.size(), 1u);
    const auto& d = list[0];

    EXPECT_EQ (d.name, "Ampriva");
    EXPECT_EQ (d.descriptiveName, "Amp for guitar and bass");
    EXPECT_EQ (d.pluginFormatName, "Built-in");
    EXPECT_EQ (d.category, "Amp");
    EXPECT_EQ (d.manufacturerName, "Feldmoor");
    EXPECT_EQ (d.version, "0.2.1");
    EXPECT_EQ (d.fileOrIdentifier, "builtin:ampriva");
    EXPECT_EQ (d.uniqueId, 0x416d7076);
    EXPECT_EQ (d.deprecatedUid, 0x416d7076);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    // The built-in amp also counts as a plug-in from the program's own maker.
    EXPECT_TRUE (PluginCatalog::isBuiltInPlugin (d));
    EXPECT_TRUE (PluginCatalog::isMakerPlugin (d));

    // Only the exact built-in description creates the amp.
    auto other = d;
    other.fileOrIdentifier = "builtin:other";
    // The factory needs the exact identifier and the exact-case format name. Anything else returns
    // null, including a VST3 that has the amp's name and maker.
    EXPECT_EQ (PluginCatalog::createBuiltInPlugin (other), nullptr);
    other = d;
    other.pluginFormatName = "built-in";
    EXPECT_EQ (PluginCatalog::createBuiltInPlugin (other), nullptr);
    EXPECT_EQ (PluginCatalog::createBuiltInPlugin (stored ("Ampriva", "Feldmoor", "/x/Ampriva.vst3")), nullptr);

    auto amp = PluginCatalog::createBuiltInPlugin (d);
    ASSERT_NE (amp, nullptr);
    EXPECT_NE (dynamic_cast<AmprivaProcessor*> (amp.get()), nullptr);
    EXPECT_EQ (amp->getNumPrograms(), 10);
}

TEST (PluginCatalog, CatalogOrder)
{
    const auto builtIn = PluginCatalog::getBuiltInDescription()[0];
    struct Case { const char* name; juce::PluginDescription a, b; bool aFirst; };
    // Order: the built-in entry first, then the program maker's plug-ins (maker compared without
    // case), then by maker and finally by name, both without case.
    const Case cases[] = {
        { "built-in before a maker plug-in",  builtIn, stored ("A", "Feldmoor", "/a"), true },
        { "built-in after nothing",           stored ("A", "Aaa", "/a"), builtIn, false },
        { "maker plug-in, any case, first",   stored ("Zed", "FELDMOOR", "/z"), stored ("A", "Aaa", "/a"), true },
        { "makers compared without case",     stored ("Z", "acme", "/z"), stored ("A", "Beta", "/a"), true },
        { "same maker: names without case",   stored ("comp", "Acme", "/1"), stored ("Delay", "ACME", "/2"), true },
        { "equal entries: neither first",     stored ("Comp", "Acme", "/1"), stored ("comp", "acme", "/2"), false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Entries equal without case are false in both directions, so the comparison stays a
        // strict order.
        EXPECT_EQ (PluginCatalog::isBeforeInCatalog (c.a, c.b), c.aFirst);
    }
}

TEST (PluginCatalog, VisibleListSortsAndKeepsDuplicatesButNoInstruments)
{
    CatalogOnFile f ("<PLUGINS>"
                     "<BUNDLE path=\"/x/A.vst3\" modified=\"1\">"
                         + plugin ("Zeta", "Beta Audio", "/x/A.vst3")
                         + plugin ("Synth", "Acme", "/x/A.vst3", true)
                         + plugin ("delay", "acme", "/x/A.vst3")
                     + "</BUNDLE>"
                     "<BUNDLE path=\"/x/B.vst3\" modified=\"2\">"
                         + plugin ("Zeta", "Beta Audio", "/x/B.vst3")
                         + plugin ("Tape", "feldmoor", "/x/B.vst3")
                     + "</BUNDLE></PLUGINS>");

    juce::StringArray names;
    for (auto& d : f.catalog->getVisibleList())
        names.add (d.name);

    // Ampriva (built-in) comes first and Tape (maker plug-in) second. acme sorts before Beta
    // Audio, both Zeta copies from the two bundles are kept, and the Synth instrument is left out.
    EXPECT_EQ (names.joinIntoString (","), "Ampriva,Tape,delay,Zeta,Zeta");
    // Five entries in the file minus the one instrument leave 4 scanned types.
    EXPECT_EQ (f.catalog->getScannedTypes().size(), 4u);
    EXPECT_EQ (f.catalog->getStatusText(), "");
}

TEST (PluginCatalog, FindInstalled)
{
    CatalogOnFile f ("<PLUGINS>"
                     "<BUNDLE path=\"/x/A.vst3\" modified=\"1\">"
                         + plugin ("Comp", "Acme", "/x/A.vst3")
                         + plugin ("Synth", "Acme", "/x/A.vst3", true)
                     + "</BUNDLE>"
                     "<BUNDLE path=\"/y/B.vst3\" modified=\"2\">"
                         + plugin (juce::String::fromUTF8 ("\xc3\x9c" "ber Verb!"), "Acme Inc.", "/y/B.vst3")
                         + plugin (juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"), "Acme", "/y/B.vst3")
                         + plugin ("Chorus", "", "/y/B.vst3")
                     + "</BUNDLE></PLUGINS>");

    struct Case { const char* name; juce::PluginDescription query; const char* expectedName; };
    // Look-up tries the same file and format, then the same file and name, then the normalised
    // name-and-maker key. Instruments never match, and a key whose name or maker is empty matches
    // nothing.
    const Case cases[] = {
        { "same file and format",           stored ("Renamed", "Other", "/x/A.vst3"),            "Comp" },
        { "built-in by file and format",    PluginCatalog::getBuiltInDescription()[0],           "Ampriva" },
        { "same file and name, new format", stored ("Comp", "Other", "/x/A.vst3", "VST3 old"),  "Comp" },
        { "moved bundle, name in new case", stored ("COMP", "acme", "/z/Moved.vst3"),            "Comp" },
        { "punctuation and spacing",        stored ("berverb", "AcmeInc", "/z/V.vst3"),          "\xc3\x9c" "ber Verb!" },
        { "instruments are not offered",    stored ("Synth", "Acme", "/x/A.vst3", "VST2"),       nullptr },
        { "unknown plug-in",                stored ("Flanger", "Acme", "/z/F.vst3"),             nullptr },
        // Names that reduce to nothing must not match one another by maker.
        { "name without a-z or 0-9",        stored (juce::String::fromUTF8 ("\xed\x95\x9c"), "Acme", "/z/K.vst3"), nullptr },
        { "empty maker",                    stored ("Chorus", "", "/z/C.vst3"),                  nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // findInstalled returns an empty optional when no rule matches.
        const auto found = f.catalog->findInstalled (c.query);
        if (c.expectedName == nullptr)
            EXPECT_FALSE (found.has_value());
        else
        {
            ASSERT_TRUE (found.has_value());
            EXPECT_EQ (found->name, juce::String::fromUTF8 (c.expectedName));
        }
    }

    // The key lower-cases the text and keeps only a-z and 0-9, joining name and maker with "|":
    // "Zam Comp X2 (mono)" becomes "zamcompx2mono".
    EXPECT_EQ (PluginCatalog::getPluginKey (stored (juce::String::fromUTF8 ("Zam Comp X2 (mono)"), "Damien Zammit", "")),
               "zamcompx2mono|damienzammit");
}

TEST (PluginCatalog, ReadsHostileListFiles)
{
    struct Case
    {
        const char* name;
        juce::String xml;
        int bundles, blocked;
        juce::int64 modified;   // of the first bundle
        bool failed;
        int types;
    };

    // Parsing rules shown here: tags are read in any case. modified takes leading spaces, a sign
    // and trailing junk (giving -12), reads "x1" as 0, and saturates an overflowing value at the
    // int64 maximum. failed is true for " yes" and "True", false for "0" and "false". A blocked
    // path over 4095 bytes is dropped.
    const Case cases[] = {
        { "missing file",       "", 0, 0, 0, false, 0 },
        { "not XML",            "plug-ins, lots of them", 0, 0, 0, false, 0 },
        { "truncated",          "<PLUGINS><BUNDLE path=\"/a.vst3\" modified=\"5\"><PLUGIN name=", 0, 0, 0, false, 0 },
        { "other root",         "<SCAN><BUNDLE path=\"/a.vst3\"/></SCAN>", 0, 0, 0, false, 0 },
        { "tags in any case",   "<plugins><bundle path=\"/a.vst3\" modified=\"7\"/><blocked path=\"/b\"/></plugins>", 1, 1, 7, false, 0 },
        { "spaces, sign, junk", "<PLUGINS><BUNDLE path=\"/a\" modified=\"  -12abc\" failed=\" yes\"/></PLUGINS>", 1, 0, -12, true, 0 },
        { "unreadable number",  "<PLUGINS><BUNDLE path=\"/a\" modified=\"x1\" failed=\"0\"/></PLUGINS>", 1, 0, 0, false, 0 },
        { "huge number",        "<PLUGINS><BUNDLE path=\"/a\" modified=\"123456789012345678901234\" failed=\"True\"/></PLUGINS>",
                                1, 0, std::numeric_limits<juce::int64>::max(), true, 0 },
        { "false is not failed", "<PLUGINS><BUNDLE path=\"/a\" failed=\"false\"/></PLUGINS>", 1, 0, 0, false, 0 },
        // Such a path names no bundle; it once came from a 70 MB marker.
        { "a blocked path of 4096 bytes",
                                "<PLUGINS><BLOCKED path=\"/" + juce::String::repeatedString ("a", 4095) + "\"/>"
                                "<BLOCKED path=\"/b\"/></PLUGINS>", 0, 1, 0, false, 0 },
        { "no path, junk children, duplicate blocks",
                                "<PLUGINS><BUNDLE><JUNK/>" + plugin ("Comp", "Acme", "/a") + "<BLOCKED path=\"/in\"/></BUNDLE>"
                                "<OTHER/><BLOCKED path=\"/b\"/><BLOCKED path=\"/b\"/><BLOCKED/></PLUGINS>",
                                1, 3, 0, false, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CatalogOnFile f (c.xml);
        // ASSERT rather than EXPECT, so that the [0] below is reached only when bundles exist.
        ASSERT_EQ ((int) f.catalog->getBundles().size(), c.bundles);
        EXPECT_EQ (f.catalog->getBlocked().size(), c.blocked);
        if (c.bundles > 0)
        {
            const auto& b = f.catalog->getBundles()[0];
            EXPECT_EQ (b.modified, c.modified);
            EXPECT_EQ (b.failed, c.failed);
            EXPECT_EQ ((int) b.types.size(), c.types);
        }
        // Whatever the file held, the built-in entry is offered first.
        ASSERT_FALSE (f.catalog->getVisibleList().empty());
        EXPECT_TRUE (PluginCatalog::isBuiltInPlugin (f.catalog->getVisibleList()[0]));
    }
}

TEST (PluginCatalog, CrashMarkerBlocksItsBundleAndTheFileRoundTrips)
{
    // Bundle A is marked failed and B holds an effect and an instrument. The marker has leading
    // spaces and a trailing CR LF.
    CatalogOnFile f ("<PLUGINS>"
                     "<BUNDLE path=\"/x/A.vst3\" modified=\"12\" failed=\"yes\"/>"
                     "<BUNDLE path=\"/x/B.vst3\" modified=\"-3\">"
                         + plugin ("Comp", "Acme", "/x/B.vst3")
                         + plugin ("Synth", "Acme", "/x/B.vst3", true)
                     + "</BUNDLE><BLOCKED path=\"/x/Old.vst3\"/></PLUGINS>",
                     "  /x/Crashed.vst3\r\n");

    // The marker's path is trimmed and appended after the blocked paths already in the file.
    EXPECT_EQ (f.catalog->getBlocked(), juce::StringArray ({ "/x/Old.vst3", "/x/Crashed.vst3" }));
    // The marker file is removed once its path is recorded.
    EXPECT_FALSE ((f.folder / "scanning.txt").exists());

    // Rewritten in our own format.
    const auto text = f.listFile.loadFileAsString();
    // The list is rewritten with an XML declaration and CR LF line ends; with the CR LFs taken
    // out, no newline is left.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // A failed flag of "yes" is written back as "1".
    EXPECT_TRUE (text.contains ("<BUNDLE path=\"/x/A.vst3\" modified=\"12\" failed=\"1\"/>"));
    EXPECT_TRUE (text.contains ("<BUNDLE path=\"/x/B.vst3\" modified=\"-3\">"));
    // Bundles are written before blocked paths, and blocked paths keep their order.
    EXPECT_LT (text.indexOf ("/x/B.vst3\" modified"), text.indexOf ("<BLOCKED path=\"/x/Old.vst3\"/>"));
    EXPECT_LT (text.indexOf ("/x/Old.vst3"), text.indexOf ("<BLOCKED path=\"/x/Crashed.vst3\"/>"));

    // Read back: the same bundles, types and blocked list.
    PluginCatalog again (&vst3Formats(), f.listFile, vn::test::makeSetup ({}, f.folder.folder));
    ASSERT_EQ (again.getBundles().size(), 2u);
    EXPECT_TRUE (again.getBundles()[0].failed);
    EXPECT_EQ (again.getBundles()[0].modified, 12);
    ASSERT_EQ (again.getBundles()[1].types.size(), 2u);
    EXPECT_TRUE (again.getBundles()[1].types[1].isInstrument);
    EXPECT_TRUE (again.getBundles()[1].types[0].isDuplicateOf (f.catalog->getBundles()[1].types[0]));
    EXPECT_EQ (again.getBlocked(), f.catalog->getBlocked());

    // A marker naming a bundle that is blocked already adds nothing.
    (f.folder / "scanning.txt").replaceWithText ("/x/Old.vst3");
    PluginCatalog third (&vst3Formats(), f.listFile, vn::test::makeSetup ({}, f.folder.folder));
    // The marker names a path already blocked, so the count stays at 2, and this catalog also
    // rewrites the list and removes the marker.
    EXPECT_EQ (third.getBlocked().size(), 2);
}

TEST (PluginCatalog, HostileCatalogFilesAndScanResultsReadAsEmpty)
{
    // "plugins.xml" is read at every start: each of these once hung or
    // crashed the program there.
    for (const auto& c : vn::test::hostileXmlCases ("PLUGINS"))
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        const auto listFile = folder / "plugins.xml";
        ASSERT_TRUE (listFile.replaceWithData (c.bytes.data(), c.bytes.size()));
        PluginCatalog catalog (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        // Whatever bytes the list held, only the built-in entry is offered.
        ASSERT_EQ (catalog.getVisibleList().size(), 1u);
        EXPECT_EQ (catalog.getVisibleList()[0].pluginFormatName, "Built-in");
    }

    vn::test::TempFolder folder;
    const auto result = folder / "result.xml";
    for (const auto& c : vn::test::hostileXmlCases ("SCAN"))
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (result.replaceWithData (c.bytes.data(), c.bytes.size()));
        std::vector<juce::PluginDescription> types;
        // readScanResult reports whether the reader accepted the bytes, as each case expects, but
        // never fills types from them.
        EXPECT_EQ (vn::readScanResult (result, types), c.readerAccepts);
        EXPECT_TRUE (types.empty());
    }
}

namespace
{
/** Whether the folder holds a temporary file a safe write left behind. */
bool hasTemporaryFiles (const juce::File& folder)
{
    // Looks only at the folder itself, not below it, for names matching ".vn*.tmp".
    return ! folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".vn*.tmp").isEmpty();
}

/** A sparse file of the given size: costs no disk, claims every byte. */
void makeSparseFile (const juce::File& file, juce::int64 size)
{
    file.replaceWithText ("/x/");
    // truncate() extends the short file with a hole, so its size is large while almost no disk is
    // used.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
}
}

TEST (PluginCatalog, CrashMarkersThatHoldNoBundlePathAreSetAsideAndLogged)
{
    // The marker is read before the window opens, at every start.
    enum class Kind { text, fifo, folder, sparse };
    struct Case
    {
        const char* name;
        Kind kind;
        std::string text;
        const char* reason;   ///< nullptr: the path is blocked
    };

    // A path holds at most 4095 bytes: PATH_MAX counts the closing zero.
    const auto longest = "/" + std::string (4089, 'b') + ".vst3";
    // longest is 1 + 4089 + 5 = 4095 bytes, the largest path accepted. The next case adds one
    // byte, the NUL case writes 14 bytes with a NUL inside, and the 64 KiB case is 65537 bytes.
    const Case cases[] = {
        { "a path of 4095 bytes",      Kind::text,   longest,                        nullptr },
        { "a path of 4096 bytes",      Kind::text,   "/" + longest,                  "longer than 4095 bytes" },
        { "a NUL byte inside",         Kind::text,   std::string ("/x/A.vst3\0/x/B", 14), "NUL" },
        { "one byte over 64 KiB",      Kind::text,   "/" + std::string (65536, 'c'), "larger than 64 KiB" },
        { "70 MB",                     Kind::sparse, {},                             "larger than 64 KiB" },
        { "a FIFO",                    Kind::fifo,   {},                             "not a regular file" },
        { "a folder",                  Kind::folder, {},                             "not a regular file" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        const auto listFile = folder / "plugins.xml";
        const auto marker = folder / "scanning.txt";

        switch (c.kind)
        {
            case Kind::text:   ASSERT_TRUE (marker.replaceWithData (c.text.data(), c.text.size())); break;
            case Kind::fifo:   ASSERT_TRUE (vn::test::makeFifo (marker)); break;
            case Kind::folder: ASSERT_TRUE (marker.createDirectory().wasOk()); break;
            // 70 << 20 is 73,400,320 bytes, far past the 64 KiB limit.
            case Kind::sparse: makeSparseFile (marker, (juce::int64) 70 << 20); break;
        }

        vn::test::LogLines log;
        std::unique_ptr<PluginCatalog> catalog;
        // Construction must return without blocking on the marker; opening a FIFO for reading
        // would wait for a writer.
        EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (marker, [&]
        {
            catalog = std::make_unique<PluginCatalog> (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        }));
        ASSERT_NE (catalog, nullptr);

        // Afterwards nothing is left at the marker's path, whether it was deleted or set aside.
        EXPECT_FALSE (vn::pathIsTaken (marker)) << "the marker stays in place";
        EXPECT_FALSE (hasTemporaryFiles (folder.folder));

        // The list is written either way, and stays small.
        auto xml = vn::parseXmlFileSafely (listFile);
        ASSERT_NE (xml, nullptr);
        // Even with a 70 MB marker, the list written stays under 8192 bytes.
        EXPECT_LT (listFile.getSize(), 8192);

        if (c.reason == nullptr)
        {
            // An accepted marker becomes the only blocked path, byte for byte, and nothing is set
            // aside.
            EXPECT_EQ (catalog->getBlocked(), juce::StringArray (juce::String (c.text)));
            EXPECT_FALSE (vn::pathIsTaken (folder / "scanning.txt.bad"));
            continue;
        }

        EXPECT_TRUE (catalog->getBlocked().isEmpty());
        // A refused marker adds no path, and the list is written with an empty root.
        EXPECT_EQ (xml->getNumChildElements(), 0);
        EXPECT_TRUE (vn::pathIsTaken (folder / "scanning.txt.bad")) << "set aside, not deleted";
        EXPECT_TRUE (log.all().contains ("Plugin list: ")) << log.all();
        EXPECT_TRUE (log.all().contains (marker.getFullPathName())) << log.all();
        EXPECT_TRUE (log.all().contains (c.reason)) << log.all();
        EXPECT_TRUE (log.all().contains ("set aside as " + (folder / "scanning.txt.bad").getFullPathName())) << log.all();
    }
}

TEST (PluginCatalog, ARefusedListIsSetAsideAndLogged)
{
    enum class Kind { none, text, fifo, folder, sparse };
    struct Case
    {
        const char* name;
        Kind kind;
        std::string text;
        const char* reason;   ///< nullptr: nothing to set aside
    };

    // Each refused kind is moved to "plugins.xml.bad" and logged with a reason. A missing list is
    // not refused and leaves no trace.
    const Case cases[] = {
        { "no list yet",        Kind::none,   {},                       nullptr },
        { "not XML",            Kind::text,   "plug-ins, lots of them", "not XML" },
        { "another root",       Kind::text,   "<SCAN><BUNDLE path=\"/a.vst3\"/></SCAN>", "not a plug-in list" },
        // As an earlier version wrote a bundle path holding ED A0 80.
        { "an unescaped surrogate",
                                Kind::text,   "<PLUGINS><BUNDLE path=\"/x/&#55296;.vst3\" modified=\"1\" failed=\"1\"/>"
                                              "<BLOCKED path=\"/x/Crashy.vst3\"/></PLUGINS>", "not XML" },
        { "a FIFO",             Kind::fifo,   {},                       "not a regular file" },
        { "a folder",           Kind::folder, {},                       "not a regular file" },
        { "larger than the reader takes",
                                Kind::sparse, {},                       "larger than" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        const auto listFile = folder / "plugins.xml";
        const auto aside = folder / "plugins.xml.bad";

        switch (c.kind)
        {
            case Kind::none:   break;
            case Kind::text:   ASSERT_TRUE (listFile.replaceWithData (c.text.data(), c.text.size())); break;
            case Kind::fifo:   ASSERT_TRUE (vn::test::makeFifo (listFile)); break;
            case Kind::folder: ASSERT_TRUE (listFile.createDirectory().wasOk()); break;
            // One byte more than maxXmlBytes, the most the shared reader accepts.
            case Kind::sparse: makeSparseFile (listFile, (juce::int64) (vn::maxXmlBytes + 1)); break;
        }

        vn::test::LogLines log;
        std::unique_ptr<PluginCatalog> catalog;
        // Reading the list must not block either, for the same FIFO reason as the marker.
        EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (listFile, [&]
        {
            catalog = std::make_unique<PluginCatalog> (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        }));
        ASSERT_NE (catalog, nullptr);
        // A refused list is treated as empty, leaving only the built-in entry.
        EXPECT_TRUE (catalog->getBundles().empty());
        EXPECT_TRUE (catalog->getBlocked().isEmpty());
        ASSERT_EQ (catalog->getVisibleList().size(), 1u);

        if (c.reason == nullptr)
        {
            EXPECT_FALSE (vn::pathIsTaken (aside));
            EXPECT_FALSE (log.all().contains ("Plugin list: ")) << log.all();
        }
        else
        {
            ASSERT_TRUE (vn::pathIsTaken (aside)) << "the refused list was not set aside";
            if (c.kind == Kind::text)
            {
                // The file set aside is the refused file itself, unchanged.
                EXPECT_EQ (aside.loadFileAsString(), juce::String (c.text));
            }
            EXPECT_TRUE (log.all().contains ("Plugin list: " + listFile.getFullPathName())) << log.all();
            EXPECT_TRUE (log.all().contains (c.reason)) << log.all();
            EXPECT_TRUE (log.all().contains ("set aside as " + aside.getFullPathName())) << log.all();
        }

        // The next scan writes a list of its own beside what was set aside.
        ASSERT_TRUE (vn::test::scanAndWait (*catalog, false));
        auto xml = vn::parseXmlFileSafely (listFile);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PLUGINS");
        if (c.kind == Kind::text)
        {
            EXPECT_EQ (aside.loadFileAsString(), juce::String (c.text));
        }
    }
}

TEST (PluginCatalog, PathsWithAnyBytesComeBackFromTheListFile)
{
    // Paths come from folders and may hold any byte but NUL and "/". Those a
    // juce::String holds safely (strict UTF-8) come back as they were; for
    // the others the shared reader's rule decides, as for every other
    // document.
    struct Case { const char* name; std::string path; bool keptAsBytes; };
    const Case cases[] = {
        { "UTF-8",                         "/x/\xc3\x9c" "ber.vst3",                        true },
        { "a Latin-1 byte",                "/x/caf\xe9 FX.vst3",                            false },
        { "control characters",            "/x/\x1b[31m\x01\tA\nB\rC.vst3",                 true },
        { "U+FFFE and U+FFFF",             "/x/\xef\xbf\xbe\xef\xbf\xbf.vst3",               true },
        { "the reader's private marker",   "/x/\xf4\x8f\xb0\x80\xf4\x8f\xb0\x81.vst3",       true },
        { "a UTF-16 surrogate (ED A0 80)", "/x/\xed\xa0\x80.vst3",                         false },
        { "lone bytes 80 and FF",          "/x/\x80\xff.vst3",                             false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vn::test::TempFolder folder;
        const auto listFile = folder / "plugins.xml";
        // The raw path bytes go into the marker, with no conversion.
        ASSERT_TRUE ((folder / "scanning.txt").replaceWithData (c.path.data(), c.path.size()));
        // expected is what the shared document rules make of those bytes. For the cases marked
        // kept, that is the same bytes.
        const auto expected = vn::test::throughTheDocumentRules (vn::test::rawString (c.path));
        if (c.keptAsBytes)
        {
            EXPECT_EQ (vn::test::bytesOf (expected), c.path);
        }

        vn::test::LogLines log;
        PluginCatalog first (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        ASSERT_EQ (first.getBlocked().size(), 1);
        // Compared as bytes, since String equality could hide a difference in encoding.
        EXPECT_EQ (vn::test::bytesOf (first.getBlocked()[0]), vn::test::bytesOf (expected));

        // Written as the other documents are: declaration, CR LF, and text
        // the reader takes.
        const auto text = listFile.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << text;
        juce::String why;
        EXPECT_NE (vn::parseXmlFileSafely (listFile, &why), nullptr) << why << "\n" << text;

        // Reading the list back must give the same bytes, with nothing set aside and nothing
        // logged, so the written file is one the reader accepts.
        PluginCatalog second (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        ASSERT_EQ (second.getBlocked().size(), 1);
        EXPECT_EQ (vn::test::bytesOf (second.getBlocked()[0]), vn::test::bytesOf (expected));
        EXPECT_FALSE (vn::pathIsTaken (folder / "plugins.xml.bad"));
        EXPECT_FALSE (log.all().contains ("Plugin list: ")) << log.all();
    }
}

TEST (PluginCatalog, AListThatCannotBeWrittenSaysWhyAndLeavesNothingBehind)
{
    // A list larger than the four kilobytes that "ulimit -f 4" allows.
    vn::test::TempFolder folder;
    const auto listFile = folder / "plugins.xml";
    juce::String xml = "<PLUGINS>";
    // 100 long blocked paths make the list far larger than 4096 bytes.
    for (int i = 0; i < 100; ++i)
        xml << "<BLOCKED path=\"/a/rather/long/path/to/a/plug-in/bundle/number/" << i << ".vst3\"/>";
    xml << "</PLUGINS>";
    ASSERT_TRUE (listFile.replaceWithText (xml));
    ASSERT_TRUE ((folder / "scanning.txt").replaceWithText ("/x/Crashed.vst3"));

    vn::test::LogLines log;
    std::unique_ptr<PluginCatalog> catalog;
    // Under the size limit, writes past 4096 bytes fail; the lambda returns ok, since only the
    // catalog's handling is under test.
    vn::test::withFileSizeLimit (4096, [&]
    {
        catalog = std::make_unique<PluginCatalog> (&vst3Formats(), listFile, vn::test::makeSetup ({}, folder.folder));
        return juce::Result::ok();
    });

    // The 100 read paths plus the marker's make 101, kept in memory even though the new list could
    // not be written.
    EXPECT_EQ (catalog->getBlocked().size(), 101);
    // The failed write leaves the old list file byte-identical and no temporary file behind.
    EXPECT_EQ (listFile.loadFileAsString(), xml) << "the previous list is kept";
    EXPECT_FALSE (hasTemporaryFiles (folder.folder));
    EXPECT_TRUE (log.all().contains ("Plugin list: ")) << log.all();
    EXPECT_TRUE (log.all().contains (listFile.getFullPathName())) << log.all();
    EXPECT_TRUE (log.all().contains ("File too large")) << log.all();
}

/*  A list too large to read before the window opens is read on a thread of
    its own. Meanwhile the catalog knows the built-in entry only, writes
    nothing and starts no scan (one over no bundles would examine them all
    and replace the list); once it is in, the marker is taken, the list is
    announced and the scan asked for meanwhile starts. Looking a plug-in up
    never waits: only the built-in entry is found until the list is in, and
    a catalog that goes away during the read leaves the file as it was. */
TEST (PluginCatalog, ALargeListIsReadInTheBackgroundWithNothingLostMeanwhile)
{
    // Written through a stream: appending to one String copies the whole
    // text at every step, minutes for 2 MB.
    const int count = 5000;
    juce::MemoryOutputStream text;
    text << "<PLUGINS>";
    for (int i = 0; i < count; ++i)
    {
        const auto path = "/x/P" + juce::String (i) + ".vst3";
        text << "<BUNDLE path=\"" << path << "\" modified=\"1\">" << plugin ("Comp " + juce::String (i), "Acme", path)
             << "</BUNDLE>";
    }
    text << "</PLUGINS>";
    const auto xml = text.toString();
    // The text must exceed backgroundReadBytes, or the list would be read during construction
    // instead.
    ASSERT_GT (xml.getNumBytesAsUTF8(), (size_t) PluginCatalog::backgroundReadBytes);

    const auto pumpUntil = [] (const std::function<bool()>& done)
    {
        // Runs the message loop in 5 ms slices for up to 60 s, then checks done() once more.
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    };

    {
        CatalogOnFile f (xml, "/x/Crashed.vst3");
        auto& catalog = *f.catalog;
        // Construction returns while the read is still running, and only the built-in entry is
        // visible.
        EXPECT_TRUE (catalog.isReadingList());
        EXPECT_EQ (catalog.getVisibleList().size(), 1u);

        int changes = 0;
        catalog.onListChanged = [&] { ++changes; };
        // A scan asked for during the read starts no thread yet and leaves the list file
        // unchanged.
        catalog.startScan (false);
        EXPECT_FALSE (catalog.isThreadRunning()) << "a scan over no bundles started";
        EXPECT_EQ (f.listFile.loadFileAsString(), xml);

        // onListChanged fires once the read has finished.
        EXPECT_TRUE (pumpUntil ([&] { return changes > 0; }));
        EXPECT_FALSE (catalog.isReadingList());
        // 5000 read entries plus the built-in one.
        EXPECT_EQ (catalog.getVisibleList().size(), (size_t) count + 1);
        EXPECT_EQ (catalog.getBlocked(), juce::StringArray ({ "/x/Crashed.vst3" }));
        EXPECT_FALSE ((f.folder / "scanning.txt").exists());
        // The wanted scan ran: no bundle is on disk, so none is left.
        EXPECT_TRUE (pumpUntil ([&] { return catalog.getBundles().empty(); }));
        // Cleared because the callback captures changes, a local that ends with this block.
        catalog.onListChanged = nullptr;
    }

    CatalogOnFile lookUp (xml);
    auto& catalog = *lookUp.catalog;
    const auto wanted = stored ("Comp 4999", "Acme", "/x/P4999.vst3");
    const auto builtIn = PluginCatalog::getBuiltInDescription()[0];
    // While the list is being read, a look-up for a plug-in that is not built in reports that it
    // depends on the list, and findInstalled returns nothing without blocking.
    EXPECT_TRUE (catalog.waitsForList (wanted));
    EXPECT_FALSE (catalog.findInstalled (wanted).has_value());
    EXPECT_TRUE (catalog.isReadingList()) << "the look-up waited for the list";
    // The built-in entry never depends on the list and is found at once.
    EXPECT_FALSE (catalog.waitsForList (builtIn));
    EXPECT_TRUE (catalog.findInstalled (builtIn).has_value());
    EXPECT_TRUE (pumpUntil ([&] { return ! catalog.isReadingList(); }));
    EXPECT_FALSE (catalog.waitsForList (wanted));
    EXPECT_TRUE (catalog.findInstalled (wanted).has_value());
    EXPECT_EQ (catalog.getVisibleList().size(), (size_t) count + 1);

    CatalogOnFile leftAtOnce (xml);
    // Destroying the catalog during the read must leave the list file exactly as it was.
    leftAtOnce.catalog.reset();
    EXPECT_EQ (leftAtOnce.listFile.loadFileAsString(), xml);
}
