#pragma once

#include <juce_core/juce_core.h>

#include <array>

/*  The key-binding records: one key stroke, the ten bindable actions and the
    table that binds them, with its text in the settings file ("keys").
    Plain values used on the message thread: the keyboard hooks make strokes,
    the main component owns one KeyBindings and the settings dialog edits it. */
namespace vn
{
/** A key event from the keyboard hooks, or a binding in the table.
    keyCode is a Windows virtual-key number (the "keys" text stores those on
    every platform); -1 means unbound. */
struct KeyStroke
{
    enum Modifier : int
    {
        shift = 1,
        ctrl = 2,
        alt = 4,
        win = 8
    };

    int keyCode = -1;
    int modifiers = 0;     // bit set of Modifier
    juce::String name;     // display text, e.g. "Ctrl+Space"
    bool repeat = false;   // the key was already down (auto-repeat)

    bool isBound() const noexcept { return keyCode >= 0; }

    /** True when this stroke is bound and key code and modifiers both equal
        the other's; the name and the repeat flag take no part. */
    bool matches (const KeyStroke& other) const noexcept
    {
        return isBound() && keyCode == other.keyCode && modifiers == other.modifiers;
    }

    /** "keyCode:modifiers:name", or an empty text when unbound. */
    juce::String toSettingLine() const;

    /** Reads a line written by toSettingLine. The name is everything after the
        second ':' so it may hold ':' itself; fewer than three parts give an
        unbound stroke. */
    static KeyStroke fromSettingLine (const juce::String& line);
};

/** The bindable actions, in table order (the order of the "keys" lines). */
enum class KeyAction : int
{
    playPause = 0,
    back,
    forward,
    toStart,
    loop,
    countIn,
    tuner,
    nextSong,
    previousSong,
    click
};

constexpr int numKeyActions = 10;

/** The action's display name ("Play / Pause"), empty for other numbers. */
juce::String getKeyActionName (int action);
inline juce::String getKeyActionName (KeyAction action) { return getKeyActionName ((int) action); }

/** The words for the modifier keys in help texts. */
juce::String getCtrlKeyName();
juce::String getShiftKeyName();
juce::String getAltKeyName();

/** The ten bindings, indexed by KeyAction, and the jump distance of back and
    forward. A new table is all unbound with a 5 s jump; see makeDefaultKeyBindings. */
struct KeyBindings
{
    static constexpr double defaultJumpSeconds = 5.0;
    static constexpr double minJumpSeconds = 1.0;
    static constexpr double maxJumpSeconds = 30.0;

    std::array<KeyStroke, numKeyActions> bindings;
    double jumpSeconds = defaultJumpSeconds;

    KeyStroke& operator[] (KeyAction action) { return bindings[(size_t) action]; }
    const KeyStroke& operator[] (KeyAction action) const { return bindings[(size_t) action]; }

    /** The first action, in table order, whose binding the stroke matches; -1 for none. */
    int findAction (const KeyStroke& stroke) const;

    /** Line 1 the jump distance (shortest decimal text, "5" or "7.5"), then
        one KeyStroke::toSettingLine per action; joined with "\n". */
    juce::String toSettingText() const;
};

/** The factory table: Space, ←, →, Enter, L, P, T, Page Down, Page Up, C,
    all without modifiers, and a 5 s jump. */
KeyBindings makeDefaultKeyBindings();

/** Reads a text written by KeyBindings::toSettingText, starting from the
    defaults. Texts from before the click action existed (at most ten lines,
    or migrateClick with an unbound click) move the count-in from the old C to
    P when P is free, and give the click C when C is free. A jump that is not
    finite reads as the default; any jump is then limited to 1..30 s. */
KeyBindings parseKeyBindings (const juce::String& text, bool migrateClick);
}
