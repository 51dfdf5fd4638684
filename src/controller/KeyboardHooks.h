#pragma once

#include "panels/KeyBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <bitset>
#include <memory>
#include <thread>

/*  Key strokes for the key bindings, whatever widget has the focus and, with
    global keys on, while another program is in front.

    Key codes are the Windows virtual-key numbers that the "keys" text stores;
    one table maps X keysyms to them (virtualKeyFromKeysym). Two hooks make
    strokes and hand them to onKey on the message thread:
    - the thread hook: a juce::KeyListener on every top-level window of ours
      and on the focused component, so onKey sees a key before any widget
      does and may swallow it (a key the callback refuses goes on to the
      focused widget as usual);
    - the global hook, only while global keys are on: the X RECORD extension
      on a display connection of its own, read by a thread that posts each
      key event to the message thread, where onKey is called only while no
      window of ours is active. It never grabs a key: the program in front
      gets every key as well, and onKey's answer is ignored.

    One instance at a time, created and deleted on the message thread (the
    main component owns it).
*/
namespace vn
{
/** The virtual-key numbers this program names or treats specially. */
namespace vk
{
constexpr int backspace = 8, tab = 9, clear = 12, enter = 13, shift = 16, ctrl = 17, alt = 18,
              pause = 19, capsLock = 20, escape = 27, space = 32, pageUp = 33, pageDown = 34,
              end = 35, home = 36, left = 37, up = 38, right = 39, down = 40, printScreen = 44,
              insert = 45, deleteKey = 46, leftWin = 91, rightWin = 92, apps = 93,
              numpad0 = 96, multiply = 106, add = 107, separator = 108, subtract = 109,
              decimal = 110, divide = 111, f1 = 112, f24 = 135, numLock = 144, scrollLock = 145,
              leftShift = 160, rightShift = 161, leftCtrl = 162, rightCtrl = 163, leftAlt = 164,
              rightAlt = 165, volumeMute = 173, volumeDown = 174, volumeUp = 175, nextTrack = 176,
              previousTrack = 177, mediaStop = 178, playPause = 179;
}

/** The virtual key of an X keysym; 0 for a keysym without one. The keypad's
    keysyms give the keypad keys (KP_7 is 103, KP_Enter is Enter), Super is
    the Win key. */
int virtualKeyFromKeysym (unsigned long keysym) noexcept;

/** True when the keysym is one that Windows calls extended (KP_Enter,
    KP_Divide, the navigation block and arrows beside the keypad, right Ctrl
    and Alt): Enter then reads "Num Enter". */
bool isExtendedKeysym (unsigned long keysym) noexcept;

/** Shift, Ctrl, Alt, Win, Caps, Num and Scroll Lock, and their left and
    right forms: keys that never trigger an action by themselves. */
bool isModifierKey (int virtualKey) noexcept;

/** A stroke for the key: the modifiers' words ("Ctrl+", "Alt+", "Shift+",
    "Win+", in this order) before getKeyName. */
KeyStroke makeKeyStroke (int virtualKey, int scanCode, bool extended, int modifiers, bool repeat);

/** The key's display name: the fixed names of the special keys ("Space",
    "Num Enter", "←", "F5", "Num 7", ...), else its character in upper case,
    else the X name of its keysym, else "Key " and the number. scanCode (the
    X key code) takes no part here. */
juce::String getKeyName (int virtualKey, int scanCode, bool extended);

//==============================================================================
class KeyboardHooks : private juce::KeyListener,
                      private juce::FocusChangeListener,
                      private juce::Timer
{
public:
    /** Becomes the process's instance and installs the thread hook on every
        window of ours (and on windows that appear later). */
    KeyboardHooks();

    /** Removes both hooks (stopping the global hook's thread). */
    ~KeyboardHooks() override;

    /** Called on the message thread with each stroke; true = handled (the
        thread hook then swallows the key). Set by the owner. */
    std::function<bool (const KeyStroke&)> onKey;

    /** Installs (true) or removes the global hook; nothing when it already
        is as asked. Installing clears its 256 key-down flags. */
    void setGlobalHook (bool on);
    bool hasGlobalHook() const noexcept { return globalHook != nullptr; }

    /** The instance, or null. Message thread. */
    static KeyboardHooks* getInstance() noexcept;

    /** True while a window of ours is the active one. */
    static bool isOwnWindowActive();

private:
    struct RecordThread;

    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void globalFocusChanged (juce::Component*) override;
    void timerCallback() override;

    void attachToWindows();
    void attachTo (juce::Component*);
    void handleGlobalKey (int virtualKey, int scanCode, bool extended, int modifiers, bool isDown);

    std::vector<juce::Component::SafePointer<juce::Component>> attached;
    std::bitset<256> threadKeysDown;          // keys down, seen by the thread hook
    std::array<int, 256> threadKeysyms {};    // the keysym each of them came from
    std::bitset<256> globalKeysDown;          // keys down, seen by the global hook
    std::unique_ptr<RecordThread> globalHook;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardHooks)
};
}
