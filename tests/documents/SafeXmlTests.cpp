/*
 * Tests the bounded XML reader against what JUCE writes, against shared tables of hostile texts
 * and byte runs, and against files that are not plain documents, then checks that the Project and
 * SetList loaders built on it refuse, repair or fall back to defaults. readXmlSafely returns a
 * root together with the repairs it made, and those repairs only match elements of that same tree
 * whose values are unchanged; fromXml takes both so it can flag repaired file names. The plain
 * parser, the file reader and the binary-state checks are each tested both on what they accept and
 * on what they refuse. Many checks compare raw UTF-8 bytes rather than juce::String values, so
 * replacement characters and escaped bytes are seen exactly.
 */
#include "documents/Project.h"
#include "documents/SafeXml.h"
#include "documents/SetList.h"
#include "DocumentTestSupport.h"
#include "HostileBytes.h"
#include "HostileXml.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
// Passes the pointer and the size rather than a C string, so embedded NUL bytes (as in the UTF-16
// case) reach the reader instead of ending the text early; the error pointer is optional and
// forwarded as is.
std::unique_ptr<juce::XmlElement> parse (const std::string& s, juce::String* error = nullptr)
{
    return vn::parseXmlSafely (s.data(), s.size(), error);
}

// Builds a document whose depth equals levels, for example 2 gives "<a><a></a></a>", so the limit
// test can sit exactly at maxXmlDepth and one level past it.
std::string nestedText (int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    return s;
}

// ASSERT_TRUE in a void helper only returns from the helper, so a failed write is recorded but the
// calling test carries on.
void writeBytes (const juce::File& f, const std::string& bytes)
{
    ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
}
}

TEST (SafeXml, ReadsWhatJuceWritesToTheSameTree)
{
    // Everything our writers produce: declaration, CR LF and width 60,
    // escaped quotes and line breaks in attributes, text with entities,
    // non-ASCII names and values, empty elements, mixed content.
    juce::XmlElement root ("VANTRELO");
    root.setAttribute ("version", 1);
    root.setAttribute ("name", "Caf\xc3\xa9 \"live\" <A&B>\nline two\r\tend");
    auto* sound = root.createNewChildElement ("SOUND");
    sound->setAttribute ("blend", 0.25);
    sound->createNewChildElement ("SLOT")->addTextElement ("12.abc+/=");
    auto* beats = root.createNewChildElement ("BEATS");
    beats->addTextElement ("0.5000 1.0000 <&> \xe6\x97\xa5");
    root.createNewChildElement ("EMPTY");

    // Written once in JUCE's default text format; the parsed tree must serialise back to exactly
    // these bytes, so no escape, line break or attribute order may be lost.
    const auto written = root.toString();
    auto read = vn::parseXmlSafely (written);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->toString(), written);
    // Comparing against the original tree, with attribute order counted, shows the read matches
    // what was built and not merely its own output.
    EXPECT_TRUE (read->isEquivalentTo (&root, false));
}

TEST (SafeXml, RefusesOrDefusesEveryHostileText)
{
    // Each shared case carries its bytes and whether the reader should accept them; the root name
    // is a parameter so the same cases are reused later with the project and set roots.
    for (const auto& c : vn::test::hostileXmlCases ("VANTRELO"))
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        auto xml = parse (c.bytes, &error);
        // The reader's message is printed when acceptance differs from the table, and any refusal
        // must come with a non-empty message.
        EXPECT_EQ (xml != nullptr, c.readerAccepts) << error;
        if (! c.readerAccepts)
            EXPECT_TRUE (error.isNotEmpty());
    }

    // The instruction is skipped; the text after it is kept.
    auto pi = parse ("<VANTRELO><?pi?>x</VANTRELO>");
    // A processing instruction inside an element is dropped rather than refused.
    ASSERT_NE (pi, nullptr);
    EXPECT_EQ (pi->getAllSubText(), "x");
}

TEST (SafeXml, LimitsAndWhatStaysAllowed)
{
    struct Case { const char* name; std::string text; bool accepted; };
    std::string manyAttributes = "<a";
    // The loop runs from 0 up to the limit inclusive, so the element gets one attribute more than
    // maxXmlAttributesPerElement; a limit of 2 would give a0, a1 and a2.
    for (int i = 0; i <= vn::maxXmlAttributesPerElement; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";
    manyAttributes += "/>";

    // Each text is parsed on its own; the declared encoding is ignored in favour of UTF-8, and the
    // UTF-16 text is built with an explicit length of 10 because it holds NUL bytes.
    const Case cases[] = {
        { "nesting at the limit",       nestedText (vn::maxXmlDepth),     true },
        { "one level more",             nestedText (vn::maxXmlDepth + 1), false },
        { "too many attributes",        manyAttributes,                   false },
        { "declared Latin-1, is UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xc3\xa9\"/>", true },
        { "UTF-8 byte order mark",      "\xef\xbb\xbf<a/>",               true },
        { "predefined and numeric",     "<a>&lt;&amp;&#233;&#x1F3B8;</a>", true },
        { "comment and CDATA",          "<a><!-- c --><![CDATA[<x>]]></a>", true },
        { "overlong UTF-8",             "<a>\xc0\xaf</a>",                false },
        { "UTF-8 surrogate",            "<a>\xed\xa0\x80</a>",            false },
        { "above U+10FFFF",             "<a>\xf4\x90\x80\x80</a>",        false },
        { "UTF-16",                     std::string ("\xff\xfe<\0a\0/\0>\0", 10), false },
        { "two roots",                  "<a/><b/>",                       false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.text) != nullptr, c.accepted);
    }

    // These results are dereferenced without a null check, relying on the table above having shown
    // that these texts are accepted.
    EXPECT_EQ (parse ("<a b=\"\xc3\xa9\"/>")->getStringAttribute ("b"), juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_EQ (parse ("<a>&lt;&amp;&#233;</a>")->getAllSubText(), juce::String::fromUTF8 ("<&\xc3\xa9"));
    EXPECT_EQ (parse ("<a><![CDATA[<x>]]></a>")->getAllSubText(), "<x>");
}

TEST (SafeXml, FilesOverTheSizeLimitAreNotRead)
{
    vn::test::TempFolder temp;
    const auto big = temp / "big.vantrelo";
    {
        juce::FileOutputStream out (big);
        out.writeText ("<VANTRELO>", false, false, nullptr);
        // A sparse tail: the file claims the size without using the disk.
        ASSERT_TRUE (out.setPosition ((juce::int64) vn::maxXmlBytes));
        out.writeText ("</VANTRELO>", false, false, nullptr);
    }
    juce::String error;
    EXPECT_EQ (vn::parseXmlFileSafely (big, &error), nullptr);
    EXPECT_TRUE (error.contains ("MB")) << error;
    // A missing file gives null, and passing no error pointer is allowed.
    EXPECT_EQ (vn::parseXmlFileSafely (temp / "missing.xml"), nullptr);
}

TEST (SafeXml, OnlyRegularFilesAreReadAndNothingWaitsForAFifo)
{
    // Every document reader, handed a FIFO, a folder and a link to a real
    // document: the first two give nothing at once, the link reads.
    vn::test::TempFolder temp;
    const auto fifo = temp / "Live set.vantrelo";
    // The FIFO has no writer, so a reader that opened and read it would block.
    ASSERT_TRUE (vn::test::makeFifo (fifo));
    const auto real = temp / "real.vantrelo";
    writeBytes (real, "<VANTRELO/>");
    const auto link = temp / "link.vantrelo";
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    // Each lambda reduces a reader's result to a bool so one loop can check the plain file reader,
    // the project loader and the set loader alike.
    const std::function<bool (const juce::File&)> readers[] = {
        [] (const juce::File& f) { return vn::parseXmlFileSafely (f) != nullptr; },
        [] (const juce::File& f) { return vn::Project::loadFromFile (f).has_value(); },
        [] (const juce::File& f) { return vn::SetList::loadFromFile (f).has_value(); },
    };

    for (size_t i = 0; i < std::size (readers); ++i)
    {
        // read starts true, so the check below passes only if the reader ran and itself returned
        // false.
        bool read = true;
        EXPECT_TRUE (vn::test::returnsWithoutWaitingFor (fifo, [&] { read = readers[i] (fifo); })) << "reader " << i;
        EXPECT_FALSE (read) << "reader " << i;
        // A folder is refused by every reader as well.
        EXPECT_FALSE (readers[i] (temp.folder)) << "reader " << i;
    }

    juce::String error;
    EXPECT_EQ (vn::parseXmlFileSafely (fifo, &error), nullptr);
    EXPECT_EQ (error, "not a regular file");
    // A symbolic link to a regular file is followed and read, both by the plain reader and by the
    // project loader.
    EXPECT_NE (vn::parseXmlFileSafely (link), nullptr);
    EXPECT_TRUE (vn::Project::loadFromFile (link).has_value());
}

TEST (SafeXml, BinaryXmlAndMemoryBlockSizes)
{
    juce::XmlElement e ("Ampriva");
    e.setAttribute ("program0", 3);
    // The test support wraps single-line text as binary XML; the bare text tried below has no such
    // header and gives null.
    juce::MemoryBlock block = vn::test::asBinaryXml (e.toString (juce::XmlElement::TextFormat().singleLine()).toStdString());
    auto back = vn::xmlFromBinarySafely (block.getData(), block.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getIntAttribute ("program0"), 3);
    EXPECT_EQ (vn::xmlFromBinarySafely ("<a/>", 4), nullptr);   // no header

    struct Case { const char* text; bool safe; };
    // Each text is a memory block's size, a point and base64; the size must fit in what the base64
    // can hold, so four characters allow at most 3 bytes, while negative, overflowing or
    // trailing-junk sizes are refused and leading spaces are allowed.
    const Case sizes[] = {
        { "0.",                      true  },
        { "3.ABCD",                  true  },   // 24 bits hold 3 bytes
        { "4.ABCD",                  false },
        { "-5.ABCD",                 false },
        { "2147483647.AB",           false },
        { "99999999999999999999.A",  false },
        { "  2.AB",                  true  },
        { "2x.AB",                   false },
        { "no point",                true  },   // JUCE decodes nothing
    };
    for (const auto& c : sizes)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (vn::isMemoryBlockTextSafe (c.text), c.safe);
    }

    // An attribute prefixed base64: is held as a memory block; hasOnlySafeBase64Values walks the
    // whole tree, and this single negative size makes it false.
    auto withBase64 = parse ("<Ampriva><PARAM base64:blob=\"-1.AAAA\"/></Ampriva>");
    ASSERT_NE (withBase64, nullptr);
    EXPECT_FALSE (vn::hasOnlySafeBase64Values (*withBase64));
    EXPECT_TRUE (vn::hasOnlySafeBase64Values (*parse ("<Ampriva><PARAM base64:blob=\"3.ABCD\"/></Ampriva>")));
}

TEST (SafeXml, PluginStatesAreCheckedRewrittenOrPassedOn)
{
    // Not binary XML: the plug-in's own bytes pass unchanged.
    juce::MemoryBlock raw ("\x01\x02state", 7);
    // The copy lets the test prove that a notXml result left the bytes untouched.
    const auto rawCopy = raw;
    EXPECT_EQ (vn::checkBinaryXmlState (raw), vn::BinaryStateCheck::notXml);
    EXPECT_EQ (raw, rawCopy);

    // Accepted binary XML comes back as JUCE's writer puts it: the
    // instruction that hung JUCE's parser is gone, the content stays.
    auto hang = vn::test::asBinaryXml ("<VST3PluginState><?pi?>x<IComponent>3.ABCD</IComponent></VST3PluginState>");
    // rewritten means the block was replaced in place by the rewritten state, which the safe
    // binary reader below must accept.
    ASSERT_EQ (vn::checkBinaryXmlState (hang), vn::BinaryStateCheck::rewritten);
    auto xml = vn::xmlFromBinarySafely (hang.getData(), hang.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("IComponent")->getAllSubText(), "3.ABCD");
    // Skips the eight-byte header and the final terminating byte of JUCE's binary XML layout, so
    // only the text is searched for the dropped instruction.
    EXPECT_FALSE (juce::String::fromUTF8 ((const char*) hang.getData() + 8, (int) hang.getSize() - 9).contains ("<?pi"));

    // Sizes too large for their base64, negative sizes in element text or in a base64: attribute,
    // and broken references must each make the whole state refused.
    const char* refused[] = {
        "<VST3PluginState><IComponent>2000000000.AB</IComponent></VST3PluginState>",
        "<VST3PluginState><IEditController>-1.AB</IEditController></VST3PluginState>",
        "<Ampriva base64:x=\"-1.AB\"/>",
        "<A>&<f>&#x;",
    };
    for (auto* text : refused)
    {
        SCOPED_TRACE (text);
        auto state = vn::test::asBinaryXml (text);
        EXPECT_EQ (vn::checkBinaryXmlState (state), vn::BinaryStateCheck::refused);
    }
}

TEST (SafeXml, ProjectAndSetListFilesRefuseOrReadDefaults)
{
    vn::test::TempFolder temp;

    // Every hostile case runs once under each root; the file name decides which loader is used,
    // and its base name "x" becomes the set's name.
    for (const auto& [root, isProject] : { std::pair { "VANTRELO", true }, std::pair { "VANTRELOSET", false } })
    {
        for (const auto& c : vn::test::hostileXmlCases (root))
        {
            SCOPED_TRACE (juce::String (root) + ": " + c.name);
            const auto file = temp / (isProject ? "x.vantrelo" : "x.vantreloset");
            writeBytes (file, c.bytes);

            if (isProject)
            {
                const auto project = vn::Project::loadFromFile (file);
                // ASSERT_EQ stops at the first case where a loader disagrees with the plain
                // reader, because the checks below assume the load outcome matched.
                ASSERT_EQ (project.has_value(), c.readerAccepts);
                if (project)
                {
                    // An accepted hostile text carries nothing usable, so each field checked keeps
                    // its default: no playback, an empty first slot and an output of 0.75.
                    EXPECT_FALSE (project->hasPlayback);
                    EXPECT_FALSE (project->slots[0].hasPlugin);
                    EXPECT_EQ (project->out, 0.75f);
                }
            }
            else
            {
                const auto set = vn::SetList::loadFromFile (file);
                ASSERT_EQ (set.has_value(), c.readerAccepts);
                if (set)
                {
                    // A set read from such a text has no songs and takes its name from the file.
                    EXPECT_TRUE (set->songs.empty());
                    EXPECT_EQ (set->name, "x");
                }
            }
        }
    }
}

TEST (SafeXml, NumbersBeyondRangeReadAsTheirDefaults)
{
    // JUCE's reader overflowed an int on this exponent and could give a
    // wrong finite number; it must read as infinite, that is as the default.
    auto project = vn::Project::fromXml (*parse (
        "<VANTRELO><SOUND blend=\"2e3080231850\" out=\"-1e999\" inputFirst=\"99999999999\">"
        "<SLOT index=\"4294967296\" bypass=\"1\"><PLUGIN name=\"x\"/></SLOT></SOUND>"
        "<PLAYBACK speed=\"2e3080231850\" countInBars=\"+2\" click=\" 0.25\" position=\"x\">"
        "<BEATS beatsPerBar=\"99999999999\">1 2 2e3080231850 3</BEATS></PLAYBACK></VANTRELO>"));
    // Each value too large, unreadable or out of range reads as its field's default: blend 0, out
    // 0.75, inputFirst 0, speed 1, position 0 and beatsPerBar 4, while "+2" and " 0.25" are still
    // read as numbers.
    ASSERT_TRUE (project.has_value());
    EXPECT_EQ (project->blend, 0.0f);
    EXPECT_EQ (project->out, 0.75f);
    EXPECT_EQ (project->inputFirst, 0);
    EXPECT_FALSE (project->slots[0].hasPlugin);   // no slot 4294967296 wraps round to 0
    EXPECT_EQ (project->playback.speed, 1.0);
    EXPECT_EQ (project->playback.countInBars, 2);
    EXPECT_EQ (project->playback.click, 0.25f);
    EXPECT_EQ (project->playback.position, 0.0);
    ASSERT_NE (project->playback.grid, nullptr);
    // Only the unreadable beat is dropped; the readable beats around it are kept in order.
    EXPECT_EQ (project->playback.grid->beats, (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_EQ (project->playback.grid->beatsPerBar, 4);

    auto set = vn::SetList::fromXml (*parse ("<VANTRELOSET pause=\"99999999999\"><SONG length=\"2e3080231850\" pauseAfter=\"-99999999999\"/></VANTRELOSET>"));
    ASSERT_TRUE (set.has_value());
    // A pause beyond int range gives the default of 2, and an out-of-range pauseAfter gives 0.
    EXPECT_EQ (set->pause, 2);
    ASSERT_EQ (set->songs.size(), 1u);
    EXPECT_EQ (set->songs[0].length, 0.0);
    EXPECT_EQ (set->songs[0].pauseAfter, 0);
}

namespace
{
// toRawUTF8 stops at the first NUL, which is why the awkward texts leave NUL out.
std::string rawBytes (const juce::String& s) { return s.toRawUTF8(); }

juce::String fromRawBytes (const std::string& bytes)
{
    // The sized form keeps the bytes as they are, as a name read from a
    // folder keeps them.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// One case for the round-trip test: a label, the bytes written, and the bytes expected back.
struct AwkwardText
{
    const char* label;
    std::string bytes;
    // Left empty when the bytes should come back unchanged; otherwise it holds the replacement
    // text expected for bytes JUCE's String can't hold.
    std::string readBack = {};   ///< when it differs from bytes
};

std::vector<AwkwardText> awkwardTexts()
{
    std::string controls;
    // Collects every byte from 1 to 31; starting at 1 keeps NUL out.
    for (char c = 1; c < 32; ++c)
        controls += c;
    // Helper from the test support that builds the replacement text used as readBack below.
    const auto r = vn::test::replacementCharacters;

    return {
        { "plain",                          "Gig 12" },
        { "escape",                         "Gig\x1b[31mred" },
        { "every control but NUL",          controls },
        { "DEL and C1 controls",            "a\x7f" "b\xc2\x80\xc2\x9f" },
        { "direction marks",                "\xe2\x80\xae" "3pm.exe \xe2\x80\x8f \xe2\x81\xa6" "x\xe2\x81\xa9" },
        { "noncharacters",                  "\xef\xbf\xbe\xef\xbf\xbf" },
        // Bytes JUCE's String can't hold come back as U+FFFD.
        { "a Latin-1 byte",                 "caf\xe9",   "caf" + r (1) },
        { "invalid sequences",              "\xc0\xaf \xed\xa0\x80 \xed\xb2\x80 \xff \xf4\x90\x80\x80 \xe2\x82",
          r (2) + " " + r (3) + " " + r (3) + " " + r (1) + " " + r (4) + " " + r (2) },
        { "plane 16 private use",           "\xf4\x8f\xb0\x80 \xf4\x8f\xb0\x9b \xf4\x8f\xb4\x80" },
        { "text like references",           "&#27; &#xDC80; &#1113088; &amp;" },
        { "XML specials and line breaks",   "<a> & \"b\" 'c'\r\n\tend" },
        { "astral",                         "\xf0\x9f\x8e\xb8" },
    };
}
}

TEST (SafeXml, NamesAndPathsComeBackAsTheyWereWritten)
{
    // Whatever a name or a path holds (typed, or read from a folder that is
    // not UTF-8), the file the writer made is read back to the same bytes,
    // except for bytes JUCE's String can't hold.
    vn::test::TempFolder temp;
    for (const auto& [label, bytes, readBack] : awkwardTexts())
    {
        SCOPED_TRACE (label);
        const auto text = fromRawBytes (bytes);
        const auto path = fromRawBytes ("/music/" + bytes + ".wav");
        // An empty readBack means the bytes themselves are expected, both on their own and inside
        // the path.
        const auto expected = readBack.empty() ? bytes : readBack;
        const auto expectedPath = "/music/" + expected + ".wav";

        vn::SetList set;
        set.name = text;
        vn::SetEntry entry;
        entry.state.file = path;
        entry.sound = text;
        set.songs.push_back (std::move (entry));
        // One file is reused and overwritten on every iteration, so each label is read back from
        // its own save.
        ASSERT_TRUE (set.saveToFile (temp / "set.vantreloset"));

        const auto setBack = vn::SetList::loadFromFile (temp / "set.vantreloset");
        ASSERT_TRUE (setBack.has_value());
        EXPECT_EQ (rawBytes (setBack->name), expected);
        ASSERT_EQ (setBack->songs.size(), 1u);
        EXPECT_EQ (rawBytes (setBack->songs[0].state.file), expectedPath);
        EXPECT_EQ (rawBytes (setBack->songs[0].sound), expected);

        // The project test sets only the playback file, as that is the one text field checked
        // here.
        vn::Project session;
        session.hasPlayback = true;
        session.playback.file = path;
        ASSERT_TRUE (session.saveToFile (temp / "session.vantrelo"));
        const auto sessionBack = vn::Project::loadFromFile (temp / "session.vantrelo");
        ASSERT_TRUE (sessionBack.has_value());
        EXPECT_EQ (rawBytes (sessionBack->playback.file), expectedPath);
    }
}

TEST (SafeXml, CharacterReferencesXmlForbidsReadOnlyAsTheWriterMeantThem)
{
    struct Case { const char* name; std::string text; const char* expected; };   // nullptr: refused
    // The escape form the writer uses is read back as the byte it stands for, in decimal or hex
    // and in attributes or text, and an escaped byte reads as the case's replacement bytes; NUL,
    // surrogates outside the repaired range, values beyond Unicode and an unterminated reference
    // refuse the whole document.
    const Case cases[] = {
        { "escape as JUCE writes it",    "<a b=\"x&#27;y\"/>",            "x\x1by" },
        { "in hex and in text",          "<a b=\"&#x1B;\">&#x1b;</a>",    "\x1b" },
        { "an escaped Latin-1 byte",     "<a b=\"caf&#56553;\"/>",        "caf\xef\xbf\xbd" },
        { "NUL stays refused",           "<a b=\"&#0;\"/>",               nullptr },
        { "other surrogates refused",    "<a b=\"&#xD800;\"/>",           nullptr },
        { "beyond Unicode refused",      "<a b=\"&#x110000;\"/>",         nullptr },
        { "a reference left open",       "<a b=\"&#27\"/>",               nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto xml = parse (c.text);
        // A null expectation means refusal, and a refused case has nothing more to check.
        ASSERT_EQ (xml != nullptr, c.expected != nullptr);
        if (xml == nullptr)
            continue;
        EXPECT_EQ (rawBytes (xml->getStringAttribute ("b")), c.expected);
        // JUCE holds element text as child elements, so only the case with text content runs this
        // check.
        if (xml->getNumChildElements() > 0)
        {
            EXPECT_EQ (rawBytes (xml->getAllSubText()), c.expected);
        }
    }
}

TEST (SafeXml, EscapedBytesComeBackOnlyWhereJuceCanHoldThem)
{
    // Four escaped bytes could spell an overlong form (F0 86 86 92), which
    // JUCE's String counts as three bytes and copies as four, writing past
    // its buffer; a project's or a set's song path, the set's name and a
    // song's sound all came through the reader that way.
    vn::test::TempFolder temp;
    // Each shared run pairs hostile bytes with the bytes they must read back as; running it 1 and
    // 5000 times also covers long runs.
    for (const auto& run : vn::test::hostileByteRuns())
    {
        for (const int repeats : { 1, 5000 })
        {
            SCOPED_TRACE (juce::String (run.name) + " x " + juce::String (repeats));
            std::string bytes, safe;
            for (int i = 0; i < repeats; ++i)
            {
                bytes += run.bytes;
                safe += run.safe;
            }
            // The same escaped bytes go into a project's playback path, a set's song path, the
            // set's name and a song's sound, the four fields the comment above names.
            const auto path = vn::test::asEscapedBytes (vn::test::pathAround (bytes));
            const auto name = vn::test::asEscapedBytes ("Gig " + bytes);

            writeBytes (temp / "p.vantrelo", "<VANTRELO version=\"1\"><PLAYBACK file=\"" + path + "\"/></VANTRELO>");
            const auto project = vn::Project::loadFromFile (temp / "p.vantrelo");
            ASSERT_TRUE (project.has_value());
            // sameBytes compares raw bytes, so any replacement must match the run's expected bytes
            // exactly.
            EXPECT_TRUE (vn::test::sameBytes (rawBytes (project->playback.file), vn::test::pathAround (safe)));
            vn::test::expectHeldByJuce (project->playback.file);

            writeBytes (temp / "s.vantreloset", "<VANTRELOSET version=\"1\" name=\"" + name + "\">"
                                                 "<SONG file=\"" + path + "\" sound=\"" + name + "\"/></VANTRELOSET>");
            const auto set = vn::SetList::loadFromFile (temp / "s.vantreloset");
            ASSERT_TRUE (set.has_value());
            ASSERT_EQ (set->songs.size(), 1u);
            for (const auto* text : { &set->name, &set->songs[0].sound })
            {
                EXPECT_TRUE (vn::test::sameBytes (rawBytes (*text), "Gig " + safe));
                vn::test::expectHeldByJuce (*text);
            }
            EXPECT_TRUE (vn::test::sameBytes (rawBytes (set->songs[0].state.file), vn::test::pathAround (safe)));
            vn::test::expectHeldByJuce (set->songs[0].state.file);
        }
    }
}

TEST (SafeXml, RepairsComeWithTheTreeTheyBelongTo)
{
    // A set whose songs' names hold an escaped byte that is not UTF-8 (as
    // earlier versions wrote them), beside one written as text; another
    // document is parsed, repairs and all, before the set is read.
    const std::string set = "<VANTRELOSET version=\"1\" name=\"Gig\">"
                            "<SONG file=\"/music/a&#xDC80;.wav\" sound=\"x&#xDC80;\"/>"
                            "<SONG file=\"/music/plain.wav\"/>"
                            "<SONG file=\"/music/b&#xDCE9;.wav\"/></VANTRELOSET>";
    const std::string other = "<VANTRELO version=\"1\"><PLAYBACK file=\"/x/c&#xDC80;.wav\"/></VANTRELO>";

    // Both trees are parsed before either is used, so each one's repairs must stay apart from the
    // other's.
    const auto setXml = vn::readXmlSafely (set.data(), set.size());
    ASSERT_NE (setXml.root, nullptr);
    const auto otherXml = vn::readXmlSafely (other.data(), other.size());
    ASSERT_NE (otherXml.root, nullptr);

    // Every repair, and only those, in the tree it belongs to.
    EXPECT_EQ (setXml.repairs.size(), 3u);
    // Three repairs are expected: the first song's file and sound and the third song's file; the
    // plain song and the root's name have none, and neither another tree's repairs nor an empty
    // set of repairs match the first song.
    auto* first = setXml.root->getChildElement (0);
    EXPECT_TRUE (setXml.repairs.contains (*first, "file"));
    EXPECT_TRUE (setXml.repairs.contains (*first, "sound"));
    EXPECT_FALSE (setXml.repairs.contains (*setXml.root->getChildElement (1), "file"));
    EXPECT_FALSE (setXml.repairs.contains (*setXml.root, "name"));
    EXPECT_FALSE (otherXml.repairs.contains (*first, "file"));
    EXPECT_FALSE (vn::XmlRepairs().contains (*first, "file"));

    // fromXml takes the repairs so each song can report whether its file name was repaired, which
    // the flags below check song by song.
    const auto read = vn::SetList::fromXml (*setXml.root, setXml.repairs);
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->songs.size(), 3u);
    EXPECT_TRUE (read->songs[0].state.fileNameRepaired);
    EXPECT_FALSE (read->songs[1].state.fileNameRepaired);
    EXPECT_TRUE (read->songs[2].state.fileNameRepaired);

    const auto project = vn::Project::fromXml (*otherXml.root, otherXml.repairs);
    ASSERT_TRUE (project.has_value());
    EXPECT_TRUE (project->playback.fileNameRepaired);

    // A value changed since the parse is no longer the one it repaired.
    first->setAttribute ("file", "/music/other.wav");
    // contains also compares the current value, so after the attribute is overwritten the repair
    // no longer matches.
    EXPECT_FALSE (setXml.repairs.contains (*first, "file"));
}

TEST (SafeXml, AReadCanBeStoppedBetweenItsPieces)
{
    // Several megabytes: the reader is asked between pieces whether to go on.
    std::string text = "<PLUGINS>";
    // Repeats the same element until the text reaches 5 << 20 bytes (5,242,880), so the reader
    // works in several pieces.
    while (text.size() < ((size_t) 5 << 20))
        text += "<BUNDLE path=\"/x/a&#xDC80;.vst3\" modified=\"1\"/>";
    text += "</PLUGINS>";

    int asked = 0;
    juce::String why;
    // Returning false means go on; the callback must be asked more than three times over the whole
    // read.
    const auto whole = vn::readXmlSafely (text.data(), text.size(), &why, [&] { ++asked; return false; });
    ASSERT_NE (whole.root, nullptr) << why;
    EXPECT_GT (asked, 3);

    asked = 0;
    // The third call returns true (asked becomes 3, which is greater than 2), so the read stops
    // there.
    const auto stopped = vn::readXmlSafely (text.data(), text.size(), &why, [&] { return ++asked > 2; });
    EXPECT_EQ (stopped.root, nullptr);
    EXPECT_TRUE (stopped.repairs.isEmpty());
    EXPECT_EQ (why, "cancelled");
    // Exactly three calls show the reader asks nothing more once it has been told to stop, and it
    // returns no root, no repairs and "cancelled".
    EXPECT_EQ (asked, 3);
}
