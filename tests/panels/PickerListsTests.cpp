/*
 * Checks that PickerLists reads its four string lists from stored XML text, writes them back, and
 * updates the recent list. fromXmlString gets a table of malformed, edge-case and oversized
 * inputs, and its favorites, recent, hidden and open fields are compared with the expected lists.
 * A default and a filled PickerLists are written with toXmlString and parsed again. addRecent is
 * checked for moving an id to the front, dropping duplicates and keeping five entries, with the
 * other lists left alone. The stored helper wraps bare attributes in a declaration and a
 * self-closing element, so each case only spells out its attributes.
 */
#include "panels/PickerLists.h"

#include <gtest/gtest.h>

namespace
{
// Builds text in the saved layout: an XML declaration, CR LF, then one self-closing element. The
// tag defaults to PICKER, and root lets a case try another tag name.
juce::String stored (const char* attributes, const char* root = "PICKER")
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + root + " " + attributes + "/>";
}
}

TEST (PickerLists, ReadingKeepsEveryNonBlankLineAndNeverFails)
{
    using SA = juce::StringArray;
    SA lines;
    // There are 10001 entries, one over the 10,000 cap, so the capped case shows that only the
    // extra last line is dropped and the rest of the list is kept.
    for (int i = 0; i < 10001; ++i)
        lines.add ("VST3-" + juce::String (i));
    // "&#10;" is the XML character reference for a newline, so after parsing, each entry is one
    // line of the attribute value.
    const auto longList = lines.joinIntoString ("&#10;");
    // The expected capped result is the first 10000 entries in order, VST3-0 through VST3-9999.
    const SA firstTenThousand (lines.begin(), 10000);
    struct Case { const char* name; juce::String text; SA favorites, recent, hidden, open; };
    // Per the expectations, text that does not parse gives four empty lists rather than an error,
    // and the root's tag name is not checked. Blank and space-only lines are dropped, but spaces
    // inside a line stay. CR LF, lone CR and LF all end a line. Duplicates survive loading. Recent
    // is cut to five after blanks are removed (1..7 with one blank gives 1..5). A missing
    // attribute gives an empty list. An unexpanded DTD entity or a huge base64 size empties every
    // list, even the plain open attribute.
    const Case cases[] = {
        { "empty text", "", {}, {}, {}, {} },
        { "not XML", "favorites=A", {}, {}, {}, {} },
        { "half a tag", "<PICKER favorites=\"A", {}, {}, {}, {} },
        { "another root name", stored ("favorites=\"A\" open=\"Zam\"", "SOMETHING"), { "A" }, {}, {}, { "Zam" } },
        { "blank and space-only lines", stored ("favorites=\"A&#10;&#10;   &#10;B\""), { "A", "B" }, {}, {}, {} },
        { "spaces around stay", stored ("hidden=\"  A &#10;B\""), {}, {}, { "  A ", "B" }, {} },
        { "CR LF and lone CR", stored ("recent=\"A&#13;&#10;B&#13;C&#10;D\""), {}, { "A", "B", "C", "D" }, {}, {} },
        { "duplicates kept", stored ("favorites=\"A&#10;A\" recent=\"1&#10;1\""), { "A", "A" }, { "1", "1" }, {}, {} },
        { "recent cut to five", stored ("recent=\"1&#10;&#10;2&#10;3&#10;4&#10;5&#10;6&#10;7\""),
          {}, { "1", "2", "3", "4", "5" }, {}, {} },
        { "the others cut to 10,000", stored (("favorites=\"" + longList + "\" hidden=\"" + longList + "\" open=\""
                                               + longList + "\"").toRawUTF8()),
          firstTenThousand, {}, firstTenThousand, firstTenThousand },
        { "missing properties", stored ("open=\"#hidden\""), {}, {}, {}, { "#hidden" } },
        { "instruction then text", "<PICKER favorites=\"A\"><?pi?>x</PICKER>", { "A" }, {}, {}, {} },   // no hang
        { "a DTD entity", "<!DOCTYPE P [<!ENTITY e \"A\">]><PICKER favorites=\"&e;\"/>", {}, {}, {}, {} },
        { "a huge base64 value", stored ("base64:favorites=\"2000000000.AAAA\" open=\"Zam\""), {}, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE labels any failing expectation with the case name.
        SCOPED_TRACE (c.name);
        // Nothing is checked for failure here because fromXmlString returns lists by value for any
        // input.
        const auto lists = PickerLists::fromXmlString (c.text);
        EXPECT_EQ (lists.favorites, c.favorites);
        EXPECT_EQ (lists.recent, c.recent);
        EXPECT_EQ (lists.hidden, c.hidden);
        EXPECT_EQ (lists.open, c.open);
    }
}

TEST (PickerLists, WritingGivesThePickerElementAndReadsBack)
{
    // Even with nothing stored, all four attributes must be written, as empty values on a PICKER
    // root after a declaration that ends in CR LF.
    const PickerLists empty;
    const auto text = empty.toXmlString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PICKER");
    // hasAttribute is checked on its own because getStringAttribute also returns an empty string
    // for a missing attribute.
    for (auto* key : { "favorites", "recent", "hidden", "open" })
    {
        EXPECT_TRUE (xml->hasAttribute (key)) << key;
        EXPECT_EQ (xml->getStringAttribute (key), "") << key;
    }

    // These entries carry spaces, doubled spaces, a leading '#' and the XML-special characters <,
    // & and double quotes, and each list must come back unchanged after a round trip.
    PickerLists lists;
    lists.favorites = { "VST3-ZamComp-d3b4f1aa-5a616d43", "Built-in-Amp-1-2" };
    lists.recent = { "VST3-ZamEQ2-11-22", "a b  c" };
    lists.hidden = { "VST3-ZamGate-33-44" };
    lists.open = { "Damien Zammit", "#hidden", "Unknown", "x<y&\"z\"" };
    const auto back = PickerLists::fromXmlString (lists.toXmlString());
    EXPECT_EQ (back.favorites, lists.favorites);
    EXPECT_EQ (back.recent, lists.recent);
    EXPECT_EQ (back.hidden, lists.hidden);
    EXPECT_EQ (back.open, lists.open);
}

TEST (PickerLists, AddRecentPutsTheIdFirstAndKeepsFive)
{
    using SA = juce::StringArray;
    struct Case { const char* name; SA before; const char* id; SA after; };
    // addRecent removes every copy of the id, puts it first, then keeps five entries. Tracing "7
    // loaded, twice in": {A,X,C,X,E,F,G} loses both X to give {A,C,E,F,G}, X is prepended, and the
    // list is cut to {X,A,C,E,F}. The comparison is case-sensitive, so "a" stays beside "A".
    const Case cases[] = {
        { "empty",              {},                                  "A", { "A" } },
        { "already at 4",       { "A", "B", "C", "D", "E" },         "E", { "E", "A", "B", "C", "D" } },
        { "already first",      { "A", "B" },                        "A", { "A", "B" } },
        { "new on a full list", { "A", "B", "C", "D", "E" },         "F", { "F", "A", "B", "C", "D" } },
        { "7 loaded",           { "A", "B", "C", "D", "E", "F", "G" }, "X", { "X", "A", "B", "C", "D" } },
        { "7 loaded, twice in", { "A", "X", "C", "X", "E", "F", "G" }, "X", { "X", "A", "C", "E", "F" } },
        { "case differs",       { "a", "B" },                        "A", { "A", "a", "B" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PickerLists lists;
        lists.recent = c.before;
        // This is a marker value in favorites, used to show that addRecent changes only recent.
        lists.favorites = { "kept" };
        lists.addRecent (c.id);
        EXPECT_EQ (lists.recent, c.after);
        EXPECT_EQ (lists.favorites, SA { "kept" });
    }
}
