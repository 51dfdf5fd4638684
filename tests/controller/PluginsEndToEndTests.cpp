#include "TestSupport.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

/*  Plug-ins as a user handles them: the program on a display of the test's
    own with a fresh home (so its catalog starts empty and scans Debian's zam
    bundles), driven by clicks and keys through xdotool, and checked by its
    log, its windows and what the next start restores. */
namespace vn::test
{
namespace
{
class PluginsEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        VN_NEEDS_PART (juce::File ("/usr/lib/vst3/ZamComp.vst3").isDirectory()) << "zam-plugins is not installed";
    }

    Environment env() const override
    {
        auto e = ProgramSandbox::env();
        e["XDG_CONFIG_HOME"] = home().getChildFile (".config").getFullPathName().toStdString();
        return e;
    }

    /** A window of that name that stays: one may come and go while the
        program starts. */
    juce::String findWindow (const juce::String& name, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            const auto id = ProgramSandbox::findWindow (name, 0, (int) (end > now ? end - now : 0));
            if (id.isEmpty())
                return {};
            juce::Thread::sleep (300);
            if (findWindows (name).size() == 1 && geometry (id).getWidth() > 200)
                return id;
        }
    }

    bool waitForNoWindow (const juce::String& name, int timeoutMs = 10000)
    {
        return waitUntil ([&] { return findWindows (name).isEmpty(); }, timeoutMs);
    }

    juce::String logLine (const juce::String& start) const
    {
        for (auto& line : juce::StringArray::fromLines (log()))
            if (line.contains (start))
                return line.fromFirstOccurrenceOf (start, true, false);
        return {};
    }

    /** A click at a point of the 920 x 552 design, scaled as the window is. */
    void clickAt (const juce::String& window, juce::Point<int> design, int button = 1)
    {
        const auto g = geometry (window);
        const double scale = g.getWidth() / 920.0;
        const auto x = g.getX() + juce::roundToInt (design.x * scale);
        const auto y = g.getY() + juce::roundToInt (design.y * scale);
        xdo ({ "mousemove", juce::String (x), juce::String (y) });
        juce::Thread::sleep (150);
        xdo ({ "click", juce::String (button) });
        juce::Thread::sleep (300);
    }

    void keys (const juce::StringArray& names)
    {
        for (auto& k : names)
        {
            xdo ({ "key", k });
            juce::Thread::sleep (120);
        }
    }

    /** The centre of slot k's card, and of its OPEN button. */
    static juce::Point<int> cardCentre (int k)   { return { 74 + 152 * k + 66, 276 + 93 }; }
    static juce::Point<int> openButton (int k)   { return { 74 + 152 * k + 66, 276 + 133 }; }

    juce::File findSettingsFile (const juce::String& name) const
    {
        juce::Array<juce::File> found;
        home().findChildFiles (found, juce::File::findFiles, true, name);
        return found.isEmpty() ? juce::File() : found[0];
    }

    /** Ends the program as a quit request does (JUCE quits on SIGINT), so
        it saves its session. */
    static void quit (TestProcess& program)
    {
        program.kill (SIGINT);
        EXPECT_TRUE (program.waitForExit (30000)) << "the program did not quit";
    }

};
}

TEST_F (PluginsEndToEnd, ZamCompChosenInThePickerRunsOpensItsWindowMovesAndIsRemembered)
{
    const auto windowTitle = "1" + juce::String::fromUTF8 (" \xc2\xb7 ") + "ZamComp";
    {
        auto program = startProgram();

        // The first start scans the zam bundles into an empty catalog.
        ASSERT_TRUE (waitUntil ([&] { return findSettingsFile ("plugins.xml").loadFileAsString().contains ("ZamVerb.vst3")
                                          && findSettingsFile ("plugins.xml").loadFileAsString().contains ("ZaMaximX2.vst3"); },
                                120000)) << "the scan never wrote the catalog";
        const auto window = findWindow ("Vantrelo");
        ASSERT_TRUE (window.isNotEmpty());

        // A click on slot 1's card opens the picker over the window with the
        // amp and every zam plug-in.
        clickAt (window, cardCentre (0));
        ASSERT_TRUE (waitForLog ("Plugin list shown", 60000)) << log();
        EXPECT_TRUE (logLine ("Opening plugin list for slot 1: ").startsWith ("Opening plugin list for slot 1: 18 plugins, "))
            << logLine ("Opening plugin list for slot 1: ");

        // Search and choose.
        xdo ({ "type", "--delay", "60", "ZamComp" });
        juce::Thread::sleep (300);
        keys ({ "Return" });
        ASSERT_TRUE (waitForLog ("Plugin loaded: ZamComp, latency ", 60000)) << log();
        EXPECT_TRUE (log().contains ("Plugin chosen for slot 1: ")) << log();
        EXPECT_TRUE (logLine ("Plugin chosen for slot 1: ").endsWith (": ZamComp (VST3)")) << logLine ("Plugin chosen for slot 1: ");

        // OPEN shows its window, to the right of and below the main window's corner.
        clickAt (window, openButton (0));
        const auto pluginWindow = findWindow (windowTitle, 20000);
        ASSERT_TRUE (pluginWindow.isNotEmpty()) << log();
        const auto main = geometry (window), editor = geometry (pluginWindow);
        EXPECT_GT (editor.getX(), main.getX());
        EXPECT_GE (editor.getY(), 40);

        // For a person: the card and the plug-in's window.
        const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("plugins-zamcomp.png");
        runCommand ({ "import", "-window", "root", shot.getFullPathName() }, env(), 20000);

        // Moved right through the card's menu, it keeps its window.
        xdo ({ "windowactivate", "--sync", window });
        clickAt (window, cardCentre (0), 3);
        keys ({ "Down", "Down", "Down", "Down", "Return" });   // Open, Bypass, Replace…, Move right
        juce::Thread::sleep (500);
        EXPECT_TRUE (findWindow (windowTitle, 5000).isNotEmpty());

        quit (*program);
    }

    // The next start brings it back in slot 2; removed from there, it
    // takes its window along.
    {
        const auto firstStart = logLine ("Started ");
        auto program = startProgram();
        ASSERT_TRUE (waitUntil ([&] { return logLine ("Started ") != firstStart; }, 60000));
        ASSERT_TRUE (waitForLog ("Restoring last session", 60000)) << log();
        const auto window = findWindow ("Vantrelo");
        ASSERT_TRUE (window.isNotEmpty());

        const auto secondTitle = "2" + juce::String::fromUTF8 (" \xc2\xb7 ") + "ZamComp";
        clickAt (window, openButton (1));
        EXPECT_TRUE (findWindow (secondTitle, 20000).isNotEmpty()) << log();

        xdo ({ "windowactivate", "--sync", window });
        clickAt (window, cardCentre (1), 3);
        keys ({ "Up", "Return" });                               // Remove, the last entry
        EXPECT_TRUE (waitForLog ("Slot 2: removed ZamComp", 60000)) << log();
        EXPECT_TRUE (waitForNoWindow (secondTitle));

        quit (*program);
    }
}
}

namespace vn::test
{
// The scan child started on a bundle whose path is not UTF-8 (a folder
// unpacked from another system's archive): it makes Strings of its command
// line, finds nothing under the repaired name and ends by itself.
TEST_F (PluginsEndToEnd, TheScanChildGivenABundlePathThatIsNotUtf8EndsCleanly)
{
    const auto folder = (root / "vst3").getFullPathName().toStdString();
    ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);
    // Long, so that a String sized by one reading and copied by another
    // runs far past its buffer.
    const auto bundle = folder + "/Amp \x80" + std::string (200, 'x') + " \xc0\xaf.vst3";
    ASSERT_EQ (::mkdir (bundle.c_str(), 0755), 0);
    const auto result = (root / "tmp").getChildFile ("scan-result.xml");

    TestProcess child;
    ASSERT_TRUE (child.startRaw ({ VN_PROGRAM, "--scan-vst3", bundle, result.getFullPathName().toStdString() }, env()));
    ASSERT_TRUE (child.waitForExit (30000)) << "the child hangs";
    EXPECT_EQ (child.getTermSignal(), 0) << "the child was ended by a signal";
    EXPECT_EQ (child.getExitCode(), 0);

    const auto scan = juce::parseXML (result);
    ASSERT_NE (scan, nullptr) << "no result file";
    EXPECT_EQ (scan->getTagName(), "SCAN");
    EXPECT_EQ (scan->getNumChildElements(), 0);
}
}
