/*
 * Tests key strokes and the key-binding table, including its setting text. That text is a
 * jump-seconds line followed by one "code:modifiers:name" line per action, in KeyAction order.
 * Parsing clamps the jump, unbinds malformed lines and falls back to defaults for a short text.
 * With nine binding lines, or with migration asked for, it gives the click action a plain C where
 * nothing else holds it. findAction resolves a stroke to the first action in table order that
 * matches.
 */
#include <gtest/gtest.h>

#include "panels/KeyBindings.h"

#include <cmath>

namespace vn
{
namespace
{
// Holds the jump line followed by ten binding lines, so line i + 1 belongs to action i. Some names
// are given as UTF-8 bytes, which is why the helpers read them with fromUTF8.
const char* const defaultLines[] = { "5", "32:0:Space", "37:0:\xe2\x86\x90", "39:0:\xe2\x86\x92", "13:0:Enter",
                                      "76:0:L", "80:0:P", "84:0:T", "34:0:Page Down", "33:0:Page Up", "67:0:C" };


// Joined with "\n" and no trailing newline, which is exactly what toSettingText writes for the
// default table.
juce::String defaultText()
{
    juce::StringArray a;
    for (auto& l : defaultLines)
        a.add (juce::String::fromUTF8 (l));
    return a.joinIntoString ("\n");
}

/** The default text with its jump line and binding lines replaced. */
juce::String textWith (juce::String jump, std::vector<std::pair<KeyAction, juce::String>> changes, int bindingLines = numKeyActions)
{
    juce::StringArray a;
    for (auto& l : defaultLines)
        a.add (juce::String::fromUTF8 (l));
    a.set (0, jump);
    for (auto& [action, line] : changes)
        a.set ((int) action + 1, line);
    // Drops the binding lines past bindingLines. For example, 9 removes only the last line (the
    // click), leaving the jump line and nine bindings.
    a.removeRange (bindingLines + 1, numKeyActions - bindingLines);
    return a.joinIntoString ("\n");
}
}

// Only keyCode and modifiers are compared; the name and the repeat flag are ignored. A stroke with
// key code -1 is unbound and matches nothing.
TEST (KeyStroke, MatchesOnBoundKeyCodeAndModifiersOnly)
{
    const KeyStroke space { 32, 0, "Space", false };
    EXPECT_TRUE (space.matches ({ 32, 0, "other name", true }));
    EXPECT_FALSE (space.matches ({ 32, KeyStroke::ctrl, "Ctrl+Space", false }));
    EXPECT_FALSE (space.matches ({ 33, 0, "Space", false }));
    EXPECT_FALSE (KeyStroke().matches (KeyStroke())) << "an unbound stroke matches nothing, not even itself";
}

// The first two ':' split off the code and the modifiers, and the rest, which may contain ':' or
// be empty, is the name. A line with fewer than three parts reads as unbound: code -1, modifiers 0
// and an empty name. In these lines, modifier 1 pairs with Shift, 2 with Ctrl and 6 with Ctrl+Alt.
TEST (KeyStroke, SettingLinesRoundTripAndMalformedLinesAreUnbound)
{
    struct Case { const char* line; int keyCode; int modifiers; const char* name; };
    const Case cases[] = {
        { "32:0:Space",          32, 0, "Space" },
        { "186:6:Ctrl+Alt+:",   186, 6, "Ctrl+Alt+:" },   // the name holds ':'
        { "65:1:Shift+A:B:C",    65, 1, "Shift+A:B:C" },
        { "65:1:",               65, 1, "" },
        { "65:1",                -1, 0, "" },
        { "",                    -1, 0, "" },
        { "Space",               -1, 0, "" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto stroke = KeyStroke::fromSettingLine (c.line);
        EXPECT_EQ (stroke.keyCode, c.keyCode);
        EXPECT_EQ (stroke.modifiers, c.modifiers);
        EXPECT_EQ (stroke.name, juce::String (c.name));
        EXPECT_FALSE (stroke.repeat);
        // Only a bound stroke writes its line back unchanged. An unbound stroke writes an empty
        // line.
        if (stroke.isBound())
        {
            EXPECT_EQ (stroke.toSettingLine(), juce::String (c.line));
        }
    }
    EXPECT_EQ (KeyStroke().toSettingLine(), juce::String());
}

TEST (KeyAction, NamesAndModifierWords)
{
    EXPECT_EQ (getKeyActionName (KeyAction::playPause), "Play / Pause");
    EXPECT_EQ (getKeyActionName (3), "To start point / loop start");
    EXPECT_EQ (getKeyActionName (KeyAction::click), "Click on / off");
    // Indices outside 0..9 give an empty name rather than failing.
    EXPECT_EQ (getKeyActionName (-1), "");
    EXPECT_EQ (getKeyActionName (10), "");
    EXPECT_EQ (getCtrlKeyName() + getShiftKeyName() + getAltKeyName(), "CtrlShiftAlt");
}

// makeDefaultKeyBindings fills every binding, while a default-constructed table has only the jump
// of 5 and unbound strokes. With or without migration, a full default text parses back to itself.
TEST (KeyBindings, DefaultTableWritesTheElevenLinesAndReadsThemBack)
{
    const auto defaults = makeDefaultKeyBindings();
    EXPECT_EQ (defaults.toSettingText(), defaultText());
    EXPECT_EQ (KeyBindings().jumpSeconds, 5.0);
    EXPECT_FALSE (KeyBindings().bindings[0].isBound());

    for (bool migrate : { false, true })
    {
        const auto read = parseKeyBindings (defaultText(), migrate);
        EXPECT_EQ (read.toSettingText(), defaultText());
    }

    auto edited = defaults;
    edited.jumpSeconds = 7.5;
    edited[KeyAction::loop] = {};
    edited[KeyAction::tuner] = { 84, KeyStroke::ctrl | KeyStroke::shift, "Ctrl+Shift+T", false };
    const auto text = edited.toSettingText();
    EXPECT_TRUE (text.startsWith ("7.5\n"));
    EXPECT_EQ (parseKeyBindings (text, false).toSettingText(), text);
}

TEST (KeyBindings, ParseTable)
{
    // Expected: jump, then the key code per action (-1 unbound), as written by toSettingText.
    struct Case
    {
        const char* name;
        juce::String text;
        bool migrateClick;
        double jump;
        std::array<int, numKeyActions> codes;
    };
    // The key codes of the default table in action order: play/pause 32, then back, forward, start
    // point, loop, count-in, tuner, two page keys and click 67.
    const std::array<int, numKeyActions> defaults { 32, 37, 39, 13, 76, 80, 84, 34, 33, 67 };

    // The jump is clamped to 1..30, a non-finite jump falls back to 5, and a non-number reads as 0
    // and is then clamped to 1. A short text gives the defaults. Nine binding lines with a plain C
    // on the count-in move the count-in to P and give C to click, unless the tuner holds P. With a
    // full text, an unbound click gets C only under migration and only if no other action holds C.
    const Case cases[] = {
        { "empty text gives the defaults", "", false, 5, defaults },
        { "one line gives the defaults", "12", false, 5, defaults },
        { "nine binding lines, count-in on C: count-in P, click C",
          textWith ("5", { { KeyAction::countIn, "67:0:C" } }, 9), false, 5, defaults },
        { "nine lines, P taken by the tuner: count-in stays C, click unbound",
          textWith ("5", { { KeyAction::countIn, "67:0:C" }, { KeyAction::tuner, "80:0:P" } }, 9), false, 5,
          { 32, 37, 39, 13, 76, 67, 80, 34, 33, -1 } },
        { "nine lines, Ctrl+C on the count-in is not the old default",
          textWith ("5", { { KeyAction::countIn, "67:2:Ctrl+C" } }, 9), false, 5,
          { 32, 37, 39, 13, 76, 67, 84, 34, 33, 67 } },
        { "eleven lines with an unbound click stay unbound without migration",
          textWith ("5", { { KeyAction::click, "" } }), false, 5, { 32, 37, 39, 13, 76, 80, 84, 34, 33, -1 } },
        { "eleven lines with an unbound click, settings without keysClick",
          textWith ("5", { { KeyAction::click, "" } }), true, 5, defaults },
        { "migration gives C to nobody when the loop uses it",
          textWith ("5", { { KeyAction::click, "" }, { KeyAction::loop, "67:0:C" } }), true, 5,
          { 32, 37, 39, 13, 67, 80, 84, 34, 33, -1 } },
        { "jump 0.5 reads as 1", textWith ("0.5", {}), false, 1, defaults },
        { "jump 60 reads as 30", textWith ("60", {}), false, 30, defaults },
        { "jump nan reads as 5", textWith ("nan", {}), false, 5, defaults },
        { "jump inf reads as 5", textWith ("inf", {}), false, 5, defaults },
        { "jump -inf reads as 5", textWith ("-inf", {}), false, 5, defaults },
        { "jump abc reads as 0, limited to 1", textWith ("abc", {}), false, 1, defaults },
        { "a line with two parts unbinds its action",
          textWith ("5", { { KeyAction::back, "37:0" } }), false, 5, { 32, -1, 39, 13, 76, 80, 84, 34, 33, 67 } },
        { "lines after the eleventh are ignored", textWith ("5", {}) + "\n65:0:A\n66:0:B", false, 5, defaults },
        { "CRLF line ends", textWith ("7", {}).replace ("\n", "\r\n"), false, 7, defaults },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto keys = parseKeyBindings (c.text, c.migrateClick);
        // No input, not even nan or inf, may leave a non-finite jump.
        EXPECT_TRUE (std::isfinite (keys.jumpSeconds));
        EXPECT_EQ (keys.jumpSeconds, c.jump);
        for (int i = 0; i < numKeyActions; ++i)
            EXPECT_EQ (keys.bindings[(size_t) i].keyCode, c.codes[(size_t) i]) << getKeyActionName (i);
    }

    // The name survives with a ':' inside, and migration keeps the names.
    const auto named = parseKeyBindings (textWith ("5", { { KeyAction::loop, "186:0::" } }), false);
    EXPECT_EQ (named[KeyAction::loop].name, ":");
    const auto migrated = parseKeyBindings (textWith ("5", { { KeyAction::countIn, "67:0:C" } }, 9), false);
    // Migration moves the names along with the codes: the count-in now shows "P" and the click
    // shows "C".
    EXPECT_EQ (migrated[KeyAction::countIn].name, "P");
    EXPECT_EQ (migrated[KeyAction::click].name, "C");
}

TEST (KeyBindings, FindActionTakesTheFirstMatchInTableOrder)
{
    auto keys = makeDefaultKeyBindings();
    // The repeat flag does not stop a match: a repeated Space still finds play/pause. Ctrl+Space
    // finds nothing.
    EXPECT_EQ (keys.findAction ({ 32, 0, {}, true }), (int) KeyAction::playPause);
    EXPECT_EQ (keys.findAction ({ 32, KeyStroke::ctrl, {}, false }), -1);
    // With loop's stroke copied to click, L resolves to loop because loop comes first in the
    // table.
    keys[KeyAction::click] = keys[KeyAction::loop];
    EXPECT_EQ (keys.findAction ({ 76, 0, {}, false }), (int) KeyAction::loop);
    EXPECT_EQ (keys.findAction ({ -1, 0, {}, false }), -1);
}
}
