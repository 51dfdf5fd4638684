/*
 * Builds, writes and reads the key-binding table. makeDefaultKeyBindings fills each slot from a
 * fixed table indexed by the action number. toSettingText writes the jump distance, then one line
 * per action. parseKeyBindings starts from the defaults and overwrites them with whatever lines
 * the text holds. For texts without a click binding, it moves the count-in off the click's default
 * key and then gives the click that key if no other action holds it.
 */
#include "KeyBindings.h"

#include <charconv>
#include <cmath>

namespace vn
{
namespace
{
// One row of the factory table: the action's display name, its key code and its key text, all
// without modifiers.
struct DefaultKey
{
    const char* actionName;
    int keyCode;
    const char* keyName;
};

// Rows must stay in KeyAction order, because makeDefaultStroke and getKeyActionName both index
// this array by the action number.
const DefaultKey defaultKeys[numKeyActions] = {
    { "Play / Pause",                32, "Space" },
    { "Back",                        37, "\xe2\x86\x90" },   // ←
    { "Forward",                     39, "\xe2\x86\x92" },   // →
    { "To start point / loop start", 13, "Enter" },
    { "Loop on / off",               76, "L" },
    { "Count-in on / off",           80, "P" },
    { "Tuner open / close",          84, "T" },
    { "Set: next song",              34, "Page Down" },
    { "Set: previous song",          33, "Page Up" },
    { "Click on / off",              67, "C" },
};

// The action must lie in 0..numKeyActions-1; nothing checks the range here.
KeyStroke makeDefaultStroke (KeyAction action)
{
    const auto& d = defaultKeys[(int) action];
    return { d.keyCode, 0, juce::String::fromUTF8 (d.keyName), false };
}

/** Shortest text that reads back as the same double. */
juce::String shortestDecimal (double value)
{
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back exactly, so 7.5 becomes
    // "7.5" and 5.0 becomes "5"; 64 bytes hold any double.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

// Unbound slots never match, so only bound actions other than except, with keyCode and no
// modifiers, count as users.
bool usesPlainKey (const KeyBindings& keys, KeyAction except, int keyCode)
{
    for (int i = 0; i < numKeyActions; ++i)
        if (i != (int) except && keys.bindings[(size_t) i].matches ({ keyCode, 0, {}, false }))
            return true;
    return false;
}
}

//==============================================================================
juce::String KeyStroke::toSettingLine() const
{
    if (! isBound())
        return {};
    return juce::String (keyCode) + ":" + juce::String (modifiers) + ":" + name;
}

KeyStroke KeyStroke::fromSettingLine (const juce::String& line)
{
    const int first = line.indexOfChar (':');
    // The second ':' is searched after the first; a line with fewer than two, including the empty
    // line of an unbound stroke, reads back unbound.
    const int second = first < 0 ? -1 : line.indexOfChar (first + 1, ':');
    if (second < 0)
        return {};

    KeyStroke stroke;
    // getIntValue gives 0 for text that is not a number.
    stroke.keyCode = line.substring (0, first).getIntValue();
    stroke.modifiers = line.substring (first + 1, second).getIntValue();
    stroke.name = line.substring (second + 1);
    return stroke;
}

//==============================================================================
juce::String getKeyActionName (int action)
{
    if (action < 0 || action >= numKeyActions)
        return {};
    return defaultKeys[action].actionName;
}

juce::String getCtrlKeyName()  { return "Ctrl"; }
juce::String getShiftKeyName() { return "Shift"; }
juce::String getAltKeyName()   { return "Alt"; }

//==============================================================================
int KeyBindings::findAction (const KeyStroke& stroke) const
{
    // An unbound incoming stroke finds nothing, since its -1 equals no bound key code.
    for (int i = 0; i < numKeyActions; ++i)
        if (bindings[(size_t) i].matches (stroke))
            return i;
    return -1;
}

juce::String KeyBindings::toSettingText() const
{
    juce::StringArray lines;
    lines.add (shortestDecimal (jumpSeconds));
    for (auto& b : bindings)
        lines.add (b.toSettingLine());
    return lines.joinIntoString ("\n");
}

KeyBindings makeDefaultKeyBindings()
{
    KeyBindings keys;
    for (int i = 0; i < numKeyActions; ++i)
        keys.bindings[(size_t) i] = makeDefaultStroke ((KeyAction) i);
    return keys;
}

KeyBindings parseKeyBindings (const juce::String& text, bool migrateClick)
{
    auto keys = makeDefaultKeyBindings();

    const auto lines = juce::StringArray::fromLines (text);
    // Without at least one binding line, the defaults stand, jump included.
    if (lines.size() < 2)
        return keys;

    // JUCE reads "nan" and "inf" as numbers, and a NaN would pass the limit
    // below and end up as a jump that seeks nowhere.
    auto jump = lines[0].trim().getDoubleValue();
    if (! std::isfinite (jump))
        jump = KeyBindings::defaultJumpSeconds;
    keys.jumpSeconds = juce::jlimit (KeyBindings::minJumpSeconds, KeyBindings::maxJumpSeconds, jump);

    // A missing line keeps that action's default; an empty line makes it unbound.
    for (int i = 0; i < numKeyActions && i + 1 < lines.size(); ++i)
        keys.bindings[(size_t) i] = KeyStroke::fromSettingLine (lines[i + 1]);

    // Texts written before the click action existed had C for the count-in.
    const bool oldText = lines.size() <= numKeyActions;
    if (oldText || (migrateClick && ! keys[KeyAction::click].isBound()))
    {
        const auto p = makeDefaultStroke (KeyAction::countIn);
        const auto c = makeDefaultStroke (KeyAction::click);

        // The count-in moves to P only while it still sits on C and no other action holds plain P.
        if (keys[KeyAction::countIn].matches (c) && ! usesPlainKey (keys, KeyAction::countIn, p.keyCode))
            keys[KeyAction::countIn] = p;

        // Runs after the count-in move. For example, an old count-in on C moves to P, so C is free
        // and the click gets it; if another action holds plain C, the click stays unbound.
        keys[KeyAction::click] = usesPlainKey (keys, KeyAction::click, c.keyCode) ? KeyStroke() : c;
    }
    return keys;
}
}
