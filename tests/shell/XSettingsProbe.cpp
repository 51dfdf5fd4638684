/*  JUCE's reader of the desktop's settings (XSETTINGS) on properties that
    another client publishes, from empty to whole. A property shorter than
    its own header must be read within its length: the read past it lands in
    the heap and shows only under AddressSanitizer, so this program also runs
    in the sanitizer build (scripts/sanitized-fuzz-replay.sh), where JUCE is
    instrumented. It owns the settings selection itself on a second
    connection, as a desktop's settings daemon does, on an Xvfb of its own.
*/
// GoogleTest first: the X headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "TestDisplay.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <vector>

namespace vn::test
{
namespace
{
/** A settings property holding Gdk/WindowScalingFactor = scale, as the
    desktop writes it: the 12-byte header, then one integer setting. */
std::vector<unsigned char> wholeProperty (int scale)
{
    static const char name[] = "Gdk/WindowScalingFactor";
    const size_t nameLength = sizeof (name) - 1;
    const size_t paddedName = (nameLength + 3) & ~(size_t) 3;
    std::vector<unsigned char> data (24 + paddedName, 0);

    auto put32 = [&] (size_t at, unsigned int v)
    {
        for (int i = 0; i < 4; ++i)
            data[at + (size_t) i] = (unsigned char) (v >> (8 * i));
    };

    data[0] = LSBFirst;
    put32 (4, 1);                                   // serial
    put32 (8, 1);                                   // one setting
    data[12] = 0;                                   // integer
    data[14] = (unsigned char) nameLength;
    std::memcpy (data.data() + 16, name, nameLength);
    put32 (16 + paddedName, 1);                     // its serial
    put32 (20 + paddedName, (unsigned int) scale);  // its value
    return data;
}

/** Another client owning _XSETTINGS_S0 with the given property bytes. */
class SettingsOwner
{
public:
    SettingsOwner (const juce::String& displayName, const std::vector<unsigned char>& bytes)
    {
        display = XOpenDisplay (displayName.toRawUTF8());
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        const auto settings = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
        const auto selection = XInternAtom (display, "_XSETTINGS_S0", False);
        XChangeProperty (display, window, settings, settings, 8, PropModeReplace,
                         bytes.empty() ? nullptr : bytes.data(), (int) bytes.size());
        XSetSelectionOwner (display, selection, window, CurrentTime);
        XSync (display, False);
        owns = XGetSelectionOwner (display, selection) == window;
    }

    ~SettingsOwner()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool ownsTheSelection() const { return owns; }

private:
    ::Display* display = nullptr;
    ::Window window = 0;
    bool owns = false;
};

TEST (XSettingsReader, ReadsEveryLengthOfThePropertyWithinItsBytes)
{
    PrivateDisplay screen;
    VN_NEEDS_PART (screen.isReady()) << "no Xvfb";

    auto* symbols = juce::X11Symbols::getInstance();
    ASSERT_TRUE (symbols->loadAllSymbols());
    auto* reader = symbols->xOpenDisplay (screen.getName().toRawUTF8());
    ASSERT_NE (reader, nullptr);

    const auto whole = wholeProperty (2);
    const auto scaleName = juce::XWindowSystem::getWindowScalingFactorSettingName();

    for (size_t length = 0; length <= whole.size(); ++length)
    {
        SCOPED_TRACE ("property of " + std::to_string (length) + " bytes");
        const SettingsOwner owner (screen.getName(), { whole.begin(), whole.begin() + (std::ptrdiff_t) length });
        ASSERT_TRUE (owner.ownsTheSelection());

        // The reader reads the property as it is made: that it exists shows
        // it found the owner and ran over these bytes.
        const auto settings = juce::XWindowSystemUtilities::XSettings::createXSettings (reader);
        ASSERT_NE (settings, nullptr);

        const auto scale = settings->getSetting (scaleName);
        if (length == whole.size())
            EXPECT_EQ (scale.integerValue, 2);
        else if (length < 12)
            EXPECT_FALSE (scale.isValid());
    }

    symbols->xCloseDisplay (reader);
}
}
}
