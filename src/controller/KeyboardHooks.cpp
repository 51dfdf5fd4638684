// JUCE's X window system (its display connection and key states) is only
// declared with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "controller/KeyboardHooks.h"

#include <X11/extensions/record.h>

#include <cstring>
#include <poll.h>

namespace vn
{
namespace
{
// JUCE's key codes mark non-character keys with this bit, their keysym's low
// byte below it (see juce::KeyPress on Linux).
constexpr int juceExtendedKey = 0x10000000;

struct KeysymEntry { unsigned long keysym; int virtualKey; };

// The one table from X keysyms to virtual keys. Letters, digits and
// function keys are ranges (virtualKeyFromKeysym); everything else is here.
constexpr KeysymEntry keysymTable[] = {
    { XK_BackSpace, vk::backspace },  { XK_Tab, vk::tab },  { XK_ISO_Left_Tab, vk::tab },
    { XK_Clear, vk::clear },          { XK_Return, vk::enter },  { XK_KP_Enter, vk::enter },
    { XK_Pause, vk::pause },          { XK_Escape, vk::escape },  { XK_space, vk::space },
    { XK_KP_Space, vk::space },
    { XK_Prior, vk::pageUp },         { XK_Next, vk::pageDown },  { XK_End, vk::end },
    { XK_Home, vk::home },            { XK_Left, vk::left },      { XK_Up, vk::up },
    { XK_Right, vk::right },          { XK_Down, vk::down },      { XK_Print, vk::printScreen },
    { XK_Insert, vk::insert },        { XK_Delete, vk::deleteKey }, { XK_Menu, vk::apps },
    // keypad without Num Lock: the navigation keys, as on Windows
    { XK_KP_Prior, vk::pageUp },      { XK_KP_Next, vk::pageDown },  { XK_KP_End, vk::end },
    { XK_KP_Home, vk::home },         { XK_KP_Left, vk::left },      { XK_KP_Up, vk::up },
    { XK_KP_Right, vk::right },       { XK_KP_Down, vk::down },      { XK_KP_Begin, vk::clear },
    { XK_KP_Insert, vk::insert },     { XK_KP_Delete, vk::deleteKey },
    // keypad with Num Lock
    { XK_KP_Multiply, vk::multiply }, { XK_KP_Add, vk::add },        { XK_KP_Separator, vk::separator },
    { XK_KP_Subtract, vk::subtract }, { XK_KP_Decimal, vk::decimal }, { XK_KP_Divide, vk::divide },
    // modifiers
    { XK_Shift_L, vk::leftShift },    { XK_Shift_R, vk::rightShift },
    { XK_Control_L, vk::leftCtrl },   { XK_Control_R, vk::rightCtrl },
    { XK_Alt_L, vk::leftAlt },        { XK_Alt_R, vk::rightAlt },    { XK_ISO_Level3_Shift, vk::rightAlt },
    { XK_Meta_L, vk::leftAlt },       { XK_Meta_R, vk::rightAlt },
    { XK_Super_L, vk::leftWin },      { XK_Super_R, vk::rightWin },
    { XK_Caps_Lock, vk::capsLock },   { XK_Num_Lock, vk::numLock },  { XK_Scroll_Lock, vk::scrollLock },
    // volume and media keys (XF86 keysyms)
    { 0x1008ff12, vk::volumeMute },   { 0x1008ff11, vk::volumeDown }, { 0x1008ff13, vk::volumeUp },
    { 0x1008ff17, vk::nextTrack },    { 0x1008ff16, vk::previousTrack },
    { 0x1008ff15, vk::mediaStop },    { 0x1008ff14, vk::playPause },  { 0x1008ff31, vk::playPause },
    // punctuation, by the US layout's positions as Windows numbers them
    { XK_semicolon, 186 }, { XK_colon, 186 },      { XK_equal, 187 },      { XK_plus, 187 },
    { XK_comma, 188 },     { XK_less, 188 },       { XK_minus, 189 },      { XK_underscore, 189 },
    { XK_period, 190 },    { XK_greater, 190 },    { XK_slash, 191 },      { XK_question, 191 },
    { XK_grave, 192 },     { XK_asciitilde, 192 }, { XK_bracketleft, 219 }, { XK_braceleft, 219 },
    { XK_backslash, 220 }, { XK_bar, 220 },        { XK_bracketright, 221 }, { XK_braceright, 221 },
    { XK_apostrophe, 222 }, { XK_quotedbl, 222 },
};

/** The keysym a virtual key stands for in the table (its first entry). */
unsigned long keysymForVirtualKey (int virtualKey)
{
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        return (unsigned long) virtualKey;
    if (virtualKey >= vk::numpad0 && virtualKey <= vk::numpad0 + 9)
        return XK_KP_0 + (unsigned long) (virtualKey - vk::numpad0);
    if (virtualKey >= vk::f1 && virtualKey <= vk::f24)
        return XK_F1 + (unsigned long) (virtualKey - vk::f1);

    for (auto& entry : keysymTable)
        if (entry.virtualKey == virtualKey)
            return entry.keysym;

    return 0;
}

int modifiersFromXState (unsigned int state)
{
    return ((state & ShiftMask) != 0 ? KeyStroke::shift : 0)
         | ((state & ControlMask) != 0 ? KeyStroke::ctrl : 0)
         | ((state & Mod1Mask) != 0 ? KeyStroke::alt : 0)
         | ((state & Mod4Mask) != 0 ? KeyStroke::win : 0);
}

::Display* getJuceDisplay()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        return windowSystem->getDisplay();
    return nullptr;
}

/** JUCE's own record of which keys are down, kept in the order its events
    are handled; asked by keysym. */
bool isKeysymDown (unsigned long keysym)
{
    if (keysym >= 0xff00 && keysym <= 0xffff)
        return juce::KeyPress::isKeyCurrentlyDown (juceExtendedKey | (int) (keysym & 0xff));
    if (keysym < 0x100)
        return juce::KeyPress::isKeyCurrentlyDown ((int) keysym);
    return false;
}

/** The keypad twin of a character JUCE reports: JUCE folds the keypad's
    digits, operators and Enter into the main keys, so the keypad key is the
    one when JUCE has it down. */
unsigned long keypadTwin (int juceCode)
{
    if (juceCode >= '0' && juceCode <= '9') return XK_KP_0 + (unsigned long) (juceCode - '0');
    switch (juceCode)
    {
        case '*':  return XK_KP_Multiply;
        case '+':  return XK_KP_Add;
        case '-':  return XK_KP_Subtract;
        case '.':  return XK_KP_Decimal;
        case '/':  return XK_KP_Divide;
        case 13:   return XK_KP_Enter;
        default:   return 0;
    }
}

/** The keysym of the physical key behind a JUCE key press: its unshifted
    symbol, so that Shift+1 is the key 1 and Shift+A the key A. */
unsigned long keysymFromJuceKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (auto twin = keypadTwin (code); twin != 0 && isKeysymDown (twin))
        return twin;

    if ((code & juceExtendedKey) != 0)
        return 0xff00 | (unsigned long) (code & 0xff);

    if (code == 8 || code == 9 || code == 13 || code == 27)
        return 0xff00 | (unsigned long) code;

    const unsigned long symbol = code < 0x100 ? (unsigned long) code : 0x01000000ul | (unsigned long) code;

    if (auto* display = getJuceDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        if (const auto keycode = XKeysymToKeycode (display, symbol); keycode != 0)
            if (const auto base = XkbKeycodeToKeysym (display, keycode, 0, 0); virtualKeyFromKeysym (base) != 0)
                return base;
    }

    return symbol;
}
}

//==============================================================================
int virtualKeyFromKeysym (unsigned long keysym) noexcept
{
    if (keysym >= 'a' && keysym <= 'z') return (int) (keysym - 'a' + 'A');
    if (keysym >= 'A' && keysym <= 'Z') return (int) keysym;
    if (keysym >= '0' && keysym <= '9') return (int) keysym;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return vk::numpad0 + (int) (keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24) return vk::f1 + (int) (keysym - XK_F1);

    for (auto& entry : keysymTable)
        if (entry.keysym == keysym)
            return entry.virtualKey;

    return 0;
}

bool isExtendedKeysym (unsigned long keysym) noexcept
{
    switch (keysym)
    {
        case XK_KP_Enter: case XK_KP_Divide: case XK_Control_R: case XK_Alt_R: case XK_ISO_Level3_Shift:
        case XK_Prior: case XK_Next: case XK_End: case XK_Home: case XK_Left: case XK_Up:
        case XK_Right: case XK_Down: case XK_Insert: case XK_Delete:
            return true;
        default:
            return false;
    }
}

bool isModifierKey (int virtualKey) noexcept
{
    switch (virtualKey)
    {
        case vk::shift: case vk::ctrl: case vk::alt: case vk::capsLock: case vk::leftWin: case vk::rightWin:
        case vk::numLock: case vk::scrollLock:
        case vk::leftShift: case vk::rightShift: case vk::leftCtrl: case vk::rightCtrl:
        case vk::leftAlt: case vk::rightAlt:
            return true;
        default:
            return false;
    }
}

KeyStroke makeKeyStroke (int virtualKey, int scanCode, bool extended, int modifiers, bool repeat)
{
    KeyStroke stroke;
    stroke.keyCode = virtualKey;
    stroke.modifiers = modifiers;
    stroke.repeat = repeat;

    if ((modifiers & KeyStroke::ctrl) != 0)  stroke.name << "Ctrl+";
    if ((modifiers & KeyStroke::alt) != 0)   stroke.name << "Alt+";
    if ((modifiers & KeyStroke::shift) != 0) stroke.name << "Shift+";
    if ((modifiers & KeyStroke::win) != 0)   stroke.name << "Win+";

    stroke.name << getKeyName (virtualKey, scanCode, extended);
    return stroke;
}

juce::String getKeyName (int virtualKey, int, bool extended)
{
    switch (virtualKey)
    {
        case vk::backspace:     return "Backspace";
        case vk::tab:           return "Tab";
        case vk::enter:         return extended ? "Num Enter" : "Enter";
        case vk::pause:         return "Pause";
        case vk::escape:        return "Esc";
        case vk::space:         return "Space";
        case vk::pageUp:        return "Page Up";
        case vk::pageDown:      return "Page Down";
        case vk::end:           return "End";
        case vk::home:          return "Home";
        case vk::left:          return juce::String::fromUTF8 ("\xe2\x86\x90");
        case vk::up:            return juce::String::fromUTF8 ("\xe2\x86\x91");
        case vk::right:         return juce::String::fromUTF8 ("\xe2\x86\x92");
        case vk::down:          return juce::String::fromUTF8 ("\xe2\x86\x93");
        case vk::insert:        return "Insert";
        case vk::deleteKey:     return "Delete";
        case vk::multiply:      return "Num *";
        case vk::add:           return "Num +";
        case vk::subtract:      return "Num -";
        case vk::decimal:       return "Num .";
        case vk::divide:        return "Num /";
        case vk::volumeMute:    return "Mute";
        case vk::volumeDown:    return "Volume Down";
        case vk::volumeUp:      return "Volume Up";
        case vk::nextTrack:     return "Next Track";
        case vk::previousTrack: return "Prev Track";
        case vk::mediaStop:     return "Stop";
        case vk::playPause:     return "Play/Pause";
        default:                break;
    }

    if (virtualKey >= vk::numpad0 && virtualKey <= vk::numpad0 + 9)
        return "Num " + juce::String (virtualKey - vk::numpad0);
    if (virtualKey >= vk::f1 && virtualKey <= vk::f24)
        return "F" + juce::String (virtualKey - vk::f1 + 1);

    const auto keysym = keysymForVirtualKey (virtualKey);

    if (keysym > 32 && keysym < 0x100)
        return juce::String::charToString (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) keysym));

    if (keysym != 0)
        if (const char* name = XKeysymToString (keysym))
            return juce::String::fromUTF8 (name);

    return "Key " + juce::String (virtualKey);
}

//==============================================================================
/*  The global hook: a RECORD context for key presses and releases of every
    client, read on a thread of its own from a display connection of its own
    (the data connection blocks while the context is enabled), posting each
    event to the message thread. */
struct KeyboardHooks::RecordThread
{
    explicit RecordThread (std::weak_ptr<std::atomic<bool>> aliveToken, KeyboardHooks& ownerToUse)
        : alive (std::move (aliveToken)), owner (ownerToUse)
    {
        control = XOpenDisplay (nullptr);
        data = XOpenDisplay (nullptr);
        if (control == nullptr || data == nullptr)
            return;

        int major = 0, minor = 0;
        if (! XRecordQueryVersion (control, &major, &minor))
            return;

        range = XRecordAllocRange();
        if (range == nullptr)
            return;
        range->device_events.first = 2;   // KeyPress
        range->device_events.last = 3;    // KeyRelease

        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext (control, 0, &clients, 1, &range, 1);
        if (context == 0)
            return;

        XSync (control, False);
        thread = std::thread ([this] { run(); });
    }

    ~RecordThread()
    {
        stop = true;
        if (thread.joinable())
            thread.join();

        if (context != 0)
        {
            XRecordDisableContext (control, context);
            XRecordFreeContext (control, context);
            XSync (control, False);
        }
        if (range != nullptr) XFree (range);
        if (data != nullptr)    XCloseDisplay (data);
        if (control != nullptr) XCloseDisplay (control);
    }

    bool isRunning() const noexcept { return thread.joinable(); }

    void run()
    {
        if (! XRecordEnableContextAsync (data, context, &RecordThread::intercept, (XPointer) this))
            return;

        const int fd = ConnectionNumber (data);
        while (! stop)
        {
            XRecordProcessReplies (data);
            pollfd p { fd, POLLIN, 0 };
            ::poll (&p, 1, 50);
        }

        XRecordDisableContext (control, context);
        XSync (control, False);
        XRecordProcessReplies (data);
    }

    static void intercept (XPointer self, XRecordInterceptData* intercepted)
    {
        auto& t = *reinterpret_cast<RecordThread*> (self);

        if (intercepted->category == XRecordFromServer && intercepted->data_len * 4 >= 32)
        {
            const auto* bytes = (const unsigned char*) intercepted->data;
            const int type = bytes[0] & 0x7f;
            const unsigned int keycode = bytes[1];
            uint16_t state = 0;
            std::memcpy (&state, bytes + 28, sizeof (state));

            if (type == 2 || type == 3)
                t.post (keycode, state, type == 2);
        }

        XRecordFreeData (intercepted);
    }

    void post (unsigned int keycode, unsigned int state, bool isDown)
    {
        // The keypad's digits and point follow Num Lock (Mod2), as on Windows.
        auto keysym = XkbKeycodeToKeysym (control, (KeyCode) keycode, 0, 0);
        const auto shifted = XkbKeycodeToKeysym (control, (KeyCode) keycode, 0, 1);
        if ((state & Mod2Mask) != 0 && (shifted == XK_KP_Decimal || (shifted >= XK_KP_0 && shifted <= XK_KP_9)))
            keysym = shifted;

        const int virtualKey = virtualKeyFromKeysym (keysym);
        if (virtualKey <= 0 || virtualKey > 255)
            return;

        const bool extended = isExtendedKeysym (keysym);
        const int modifiers = modifiersFromXState (state);
        auto* hooks = &owner;

        juce::MessageManager::callAsync ([token = alive, hooks, virtualKey, keycode, extended, modifiers, isDown]
        {
            if (auto a = token.lock(); a != nullptr && a->load())
                hooks->handleGlobalKey (virtualKey, (int) keycode, extended, modifiers, isDown);
        });
    }

    std::weak_ptr<std::atomic<bool>> alive;
    KeyboardHooks& owner;
    ::Display* control = nullptr;
    ::Display* data = nullptr;
    XRecordRange* range = nullptr;
    XRecordContext context = 0;
    std::atomic<bool> stop { false };
    std::thread thread;
};

//==============================================================================
namespace
{
KeyboardHooks* currentHooks = nullptr;
}

KeyboardHooks::KeyboardHooks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    currentHooks = this;

    // Auto-repeat as repeated presses without releases between them, so that
    // a held key is one key down.
    if (auto* display = getJuceDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        Bool supported = False;
        XkbSetDetectableAutoRepeat (display, True, &supported);
    }

    juce::Desktop::getInstance().addFocusChangeListener (this);
    attachToWindows();
    startTimer (250);
}

KeyboardHooks::~KeyboardHooks()
{
    JUCE_ASSERT_MESSAGE_THREAD

    alive->store (false);
    stopTimer();
    globalHook.reset();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    for (auto& c : attached)
        if (c != nullptr)
            c->removeKeyListener (this);

    if (currentHooks == this)
        currentHooks = nullptr;

    onKey = nullptr;
}

KeyboardHooks* KeyboardHooks::getInstance() noexcept
{
    return currentHooks;
}

bool KeyboardHooks::isOwnWindowActive()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return true;
    return false;
}

void KeyboardHooks::setGlobalHook (bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (on == hasGlobalHook())
        return;

    if (! on)
    {
        globalHook.reset();
        return;
    }

    globalKeysDown.reset();
    auto hook = std::make_unique<RecordThread> (alive, *this);

    // A server without RECORD leaves the hook out: keys then only arrive
    // while a window of ours is in front.
    if (hook->isRunning())
        globalHook = std::move (hook);
}

//==============================================================================
void KeyboardHooks::attachToWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        attachTo (desktop.getComponent (i));
}

void KeyboardHooks::attachTo (juce::Component* c)
{
    if (c == nullptr)
        return;

    attached.erase (std::remove_if (attached.begin(), attached.end(),
                                    [] (auto& p) { return p == nullptr; }),
                    attached.end());

    for (auto& p : attached)
        if (p == c)
            return;

    c->addKeyListener (this);
    attached.emplace_back (c);
}

void KeyboardHooks::timerCallback()
{
    attachToWindows();
}

void KeyboardHooks::globalFocusChanged (juce::Component* focused)
{
    // Listening on the focused component gives onKey the first look at a
    // key, before the widget itself (so Escape can end key learning in a
    // dialog that would close on Escape).
    attachToWindows();
    attachTo (focused);
    threadKeysDown.reset();
}

bool KeyboardHooks::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // JUCE offers a key to the focused component first, then to each parent:
    // act once, where the key was first offered.
    auto* first = juce::Component::getCurrentlyFocusedComponent();
    if (first == nullptr)
        first = origin->getTopLevelComponent();
    if (first->isCurrentlyBlockedByAnotherModalComponent())
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            first = modal;

    const bool firstIsOurs = std::any_of (attached.begin(), attached.end(), [first] (auto& p) { return p == first; });
    if (origin != first && (firstIsOurs || origin != origin->getTopLevelComponent()))
        return false;

    const auto keysym = keysymFromJuceKey (key);
    const int virtualKey = virtualKeyFromKeysym (keysym);

    if (virtualKey <= 0 || virtualKey > 255 || isModifierKey (virtualKey) || onKey == nullptr)
        return false;

    const bool repeat = threadKeysDown[(size_t) virtualKey];
    threadKeysDown[(size_t) virtualKey] = true;
    threadKeysyms[(size_t) virtualKey] = (int) keysym;

    const auto& mods = key.getModifiers();
    int modifiers = (mods.isShiftDown() ? KeyStroke::shift : 0)
                  | (mods.isCtrlDown() ? KeyStroke::ctrl : 0)
                  | (mods.isAltDown() ? KeyStroke::alt : 0);
    if (isKeysymDown (XK_Super_L) || isKeysymDown (XK_Super_R))
        modifiers |= KeyStroke::win;

    const auto stroke = makeKeyStroke (virtualKey, 0, isExtendedKeysym (keysym), modifiers, repeat);
    return onKey (stroke);
}

bool KeyboardHooks::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (! isKeyDown)
        for (size_t i = 0; i < threadKeysDown.size(); ++i)
            if (threadKeysDown[i] && ! isKeysymDown ((unsigned long) threadKeysyms[i]))
                threadKeysDown[i] = false;

    return false;
}

void KeyboardHooks::handleGlobalKey (int virtualKey, int scanCode, bool extended, int modifiers, bool isDown)
{
    if (! isDown)
    {
        globalKeysDown[(size_t) virtualKey] = false;
        return;
    }

    const bool wasDown = globalKeysDown[(size_t) virtualKey];
    globalKeysDown[(size_t) virtualKey] = true;

    if (onKey == nullptr || isModifierKey (virtualKey) || isOwnWindowActive())
        return;

    onKey (makeKeyStroke (virtualKey, scanCode, extended, modifiers, wasDown));
}
}
