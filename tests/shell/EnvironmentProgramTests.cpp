#include "TestDisplay.h"
#include "SpecialFiles.h"
#include "TestSupport.h"
#include "app/SafeText.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

/*  The program started as a user would, from a session whose environment
    another system or a broken script left: values that are not UTF-8, and
    the desktop's own files where something else stands. Each start shows its
    window with a running device (jackd's dummy driver), creates no folder
    under the name the bytes would become, and ends on SIGTERM with 0. */
namespace vn::test
{
namespace
{
/** namesNotUtf8Below, each found one then removed, so the next row starts
    clean. */
std::vector<std::string> takeNamesNotUtf8Below (const std::string& folder)
{
    const auto found = namesNotUtf8Below (folder);
    for (auto& path : found)
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    return found;
}

class EnvironmentProgramTest : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        jack = std::make_unique<DummyJack> ("vn-env-" + juce::String ((int) ::getpid()));
        VN_NEEDS_PART (jack->ready) << jack->why;
    }

    Environment env() const override
    {
        auto e = ProgramSandbox::env();
        if (jack != nullptr)
            jack->addTo (e);
        for (auto& [name, value] : overrides)
            e[name] = value;
        return e;
    }

    /** Settings that point the program at the dummy server, in the
        settings folder of the given home. */
    static void writeDeviceSettings (const juce::File& homeFolder)
    {
        juce::XmlElement properties ("PROPERTIES");
        DummyJack::addDeviceSetting (properties);
        const auto file = homeFolder.getChildFile (".config/Feldmoor/Vantrelo/Vantrelo.settings");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (properties.writeTo (file));
    }

    /** Runs the program to its window and ends it with SIGTERM; the wrapper,
        when given, runs before the program in the same process. */
    void runToWindowAndQuit (const juce::StringArray& wrapper = {})
    {
        auto args = wrapper;
        args.add (program);
        TestProcess process;
        ASSERT_TRUE (process.start (args, env()));
        watchProgram (process);

        const auto window = findWindow ("Vantrelo", 0, 60000);
        EXPECT_TRUE (window.isNotEmpty()) << "no window: the start is stuck or ended";

        process.kill (SIGTERM);
        if (! process.waitForExit (20000))
        {
            ADD_FAILURE() << "SIGTERM did not end it";
            process.kill (SIGKILL);
            process.waitForExit (5000);
            return;
        }
        EXPECT_EQ (process.getExitCode(), 0);
        EXPECT_EQ (process.getTermSignal(), 0);
    }

    std::unique_ptr<DummyJack> jack;
    Environment overrides;
};
}

TEST_F (EnvironmentProgramTest, ValuesThatAreNotUtf8AreIgnoredAndLogged)
{
    const auto base = root.folder.getFullPathName().toStdString();
    const auto dejaVuMono = std::string ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

    struct Case
    {
        const char* label;
        Environment values;
        const char* logged;   // the log line's start
    };
    const Case cases[] = {
        { "TMPDIR with 0x80, no runtime folder", { { "TMPDIR", base + "/tmp\x80" }, { "XDG_RUNTIME_DIR", "" } },
          "TMPDIR \"" },
        { "TMPDIR overlong, no runtime folder",  { { "TMPDIR", base + "/tmp\xc0\xaf" "x" }, { "XDG_RUNTIME_DIR", "" } },
          "TMPDIR \"" },
        { "XDG_RUNTIME_DIR with 0x80",           { { "XDG_RUNTIME_DIR", base + "/runtime\x80" } }, "XDG_RUNTIME_DIR \"" },
        { "XDG_STATE_HOME overlong",             { { "XDG_STATE_HOME", base + "/state\xe0\x80\xaf" } }, "XDG_STATE_HOME \"" },
        { "XDG_STATE_HOME with 0x80",            { { "XDG_STATE_HOME", base + "/state\x80" } }, "XDG_STATE_HOME \"" },
        { "VANTRELO_FONTS with 0x80",            { { "VANTRELO_FONTS", dejaVuMono + ";/fonts/b\x80.ttf" } }, "VANTRELO_FONTS \"" },
        { "VANTRELO_FONTS overlong",             { { "VANTRELO_FONTS", dejaVuMono + ";\xc0\xaf" + dejaVuMono.substr (1) } },
          "VANTRELO_FONTS \"" },
        { "LANG with 0x80",                      { { "LANG", "de_DE.\x80" } }, "LANG \"" },
        { "LC_ALL overlong",                     { { "LC_ALL", "\xc0\x80" "de_DE" } }, "LC_ALL \"" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        home().deleteRecursively();
        home().createDirectory();
        writeDeviceSettings (home());
        overrides = c.values;

        runToWindowAndQuit();

        // The state home may be the one that was ignored: the log is then in
        // the default one, which is the sandbox's own.
        EXPECT_TRUE (log().contains (juce::String ("  ") + c.logged)) << log();
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
        EXPECT_FALSE (logsFolder().getChildFile ("Vantrelo-crash.dmp").exists());
        EXPECT_EQ (takeNamesNotUtf8Below (base), std::vector<std::string>());
    }
}

TEST_F (EnvironmentProgramTest, AHomeThatIsNotUtf8GivesWayToTheAccountsHome)
{
    // The account's home from the password database, replaced for the
    // program alone (a mount namespace of its own) by a folder of the test:
    // the settings must land there. Needs root, as on CI.
    const auto* pw = ::getpwuid (::getuid());
    ASSERT_NE (pw, nullptr);
    const std::string accountHome (pw->pw_dir);
    int exitCode = -1;
    runCommand ({ "unshare", "-m", "true" }, {}, 10000, &exitCode);
    if (::getuid() != 0 || exitCode != 0)
        GTEST_SKIP() << "no mount namespace here";

    const auto standIn = root / "account";
    standIn.createDirectory();
    writeDeviceSettings (standIn);
    const auto base = root.folder.getFullPathName().toStdString();

    for (const char* bad : { "/home\x80", "/home\xc0\xaf" "x" })
    {
        SCOPED_TRACE (juce::String::toHexString (bad, (int) std::strlen (bad)));
        standIn.getChildFile (".local").deleteRecursively();
        overrides = { { "HOME", base + bad } };

        runToWindowAndQuit ({ "unshare", "-m", "--propagation", "private", "sh", "-c",
                              "mount --bind \"$1\" \"$2\" || exit 77; shift 2; exec \"$@\"", "sh",
                              standIn.getFullPathName(), accountHome });

        EXPECT_TRUE (log().contains ("  HOME \"")) << log();
        EXPECT_TRUE (log().contains ("is not UTF-8: using the account's home " + juce::String (accountHome))) << log();
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
        EXPECT_TRUE (standIn.getChildFile (".config/Feldmoor/Vantrelo/session.vantrelo").existsAsFile())
            << "the session was not saved in the account's home";
        EXPECT_EQ (takeNamesNotUtf8Below (base), std::vector<std::string>());
    }
}

TEST_F (EnvironmentProgramTest, DesktopFilesThatAreNotSmallRegularFilesNeitherBlockNorFloodTheStart)
{
    const auto dirs = home().getChildFile (".config/user-dirs.dirs");
    struct Case { const char* label; std::function<bool()> plant; Environment values; const char* logged; };
    const Case cases[] = {
        { "user-dirs.dirs a FIFO", [&] { return makeFifo (dirs); }, {}, nullptr },
        { "VANTRELO_FONTS naming /dev/zero", [] { return true; }, { { "VANTRELO_FONTS", "/dev/zero;/dev/zero" } },
          "VANTRELO_FONTS not used, the built-in typefaces instead: /dev/zero: not a regular file" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        home().deleteRecursively();
        home().createDirectory();
        writeDeviceSettings (home());
        ASSERT_TRUE (c.plant());
        overrides = c.values;

        {
            // A start stuck opening the FIFO is let through, so the test
            // fails instead of hanging.
            FifoRelease release (dirs);
            runToWindowAndQuit();
            EXPECT_FALSE (release.hadToRelease()) << "the start waited in opening the FIFO";
        }
        if (c.logged != nullptr)
            EXPECT_TRUE (log().contains (c.logged)) << log();
        EXPECT_TRUE (log().trimEnd().endsWith ("  Quit")) << log();
    }
}

/*  Patchbays list the program by its JACK client's name. */
TEST_F (EnvironmentProgramTest, ItsJackClientIsCalledVantrelo)
{
    writeDeviceSettings (home());
    TestProcess process;
    ASSERT_TRUE (process.start ({ program }, env()));
    watchProgram (process);
    ASSERT_TRUE (findWindow ("Vantrelo", process.getPid(), 60000).isNotEmpty());

    juce::String ports;
    EXPECT_TRUE (waitUntil ([&]
                            {
                                ports = runCommand ({ "jack_lsp", "-s", jack->name }, env());
                                return ports.contains ("Vantrelo:");
                            }, 60000)) << ports;
    EXPECT_FALSE (ports.contains ("JUCEJack")) << ports;

    process.kill (SIGTERM);
    ASSERT_TRUE (process.waitForExit (20000));
    EXPECT_EQ (process.getExitCode(), 0);
}

/*  The programs Vantrelo runs on the desktop: zenity, the file chooser
    (without it JUCE shows its own), and xdg-open, the opener of the
    manuals, folders and mail links. The test command installs what is
    missing first (scripts/deps.sh), as on a fresh machine; here both are
    found where the program looks for them, on PATH. */
TEST (DesktopHelpers, TheChooserAndTheOpenerAreInstalled)
{
    const auto path = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
    for (const char* helper : { "zenity", "xdg-open" })
    {
        bool found = false;
        for (const auto& folder : path)
            found = found || ::access ((folder + "/" + helper).toRawUTF8(), X_OK) == 0;
        EXPECT_TRUE (found) << helper << " is not installed: scripts/deps.sh installs it";
    }
}
}
