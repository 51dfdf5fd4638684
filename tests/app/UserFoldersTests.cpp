/*
 * Tests that folder lookups treat an environment value or a user-dirs.dirs line that is not strict
 * UTF-8 as absent, and that they reject a dirs file that is not a small regular file with a logged
 * reason. RawEnvironment sets raw bytes for one scope and restores them afterwards.
 * EnvironmentRepair checks which variables repairEnvironment removes, replaces or keeps, and that
 * logEnvironmentRepairs reports each one once. UserDirsFile points HOME at a temporary home,
 * plants a dirs file for each case, and compares the program's lookups and JUCE's
 * getSpecialLocation against the same expectations.
 */
#include "AppTestSupport.h"
#include "SpecialFiles.h"
#include "app/Log.h"
#include "app/PrivateTempFolder.h"
#include "app/SafeText.h"
#include "app/UserFolders.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

/*  The environment and the desktop's own files, as a user's session may
    hold them: values in another encoding, an overlong form, a FIFO or a
    device where a small text file should be. None may make the program wait,
    read without bound, or create a folder under a repaired name. */
namespace vn::test
{
namespace
{
/** Sets variables to raw bytes (nullptr removes one) for the life of this
    object: ScopedEnvironment takes Strings, which can't carry these. */
struct RawEnvironment
{
    // Each entry saves the variable's current state before changing it. If a name is listed twice,
    // as HOME is in the first test, the second entry saves the first entry's value, and the
    // reverse restore puts the original back last.
    explicit RawEnvironment (std::vector<std::pair<std::string, const char*>> values)
    {
        for (auto& [name, value] : values)
        {
            // The old value is copied into saved before setenv or unsetenv runs, because the
            // pointer getenv returns may not outlive a change to the environment.
            const char* old = std::getenv (name.c_str());
            saved.push_back ({ name, old != nullptr, old != nullptr ? old : "" });
            if (value == nullptr)
                ::unsetenv (name.c_str());
            else
                ::setenv (name.c_str(), value, 1);
        }
    }

    // Restores in reverse order of setting, so that repeated names end at the value they had
    // before the constructor ran.
    ~RawEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->wasSet)
                ::setenv (it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv (it->name.c_str());
        }
    }

    // wasSet tells an unset variable apart from one set to the empty string; value is only used
    // when wasSet is true.
    struct Saved { std::string name; bool wasSet; std::string value; };
    std::vector<Saved> saved;
};

// The home folder from the password database, which does not depend on HOME. It is empty when the
// account has no entry, and it is what a HOME lookup is expected to fall back to.
std::string accountHome()
{
    const auto* pw = ::getpwuid (::getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// ftruncate extends the file without writing to it, so a 2 GiB file costs almost no disk. The
// result is false if either open or ftruncate fails, and the descriptor is closed in both cases.
bool makeSparseFile (const juce::File& file, juce::int64 size)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok = fd >= 0 && ::ftruncate (fd, (off_t) size) == 0;
    if (fd >= 0)
        ::close (fd);
    return ok;
}

// A lone continuation byte (a CP1252 or CP437 byte left by another system)
// and overlong forms of "/" and of NUL: each reads as another text in JUCE.
const char* const badTails[] = { "x\x80y", "\xc0\xaf" "etc", "\xe0\x80\xaf", "\xc0\x80" };
}

// Every variable is tried with every bad tail, and the lookup must equal what the variable gives
// when unset. HOME is also set to the temporary home so that the XDG_STATE_HOME fallback lands
// inside temp.
TEST (UserFolders, ValuesThatAreNotUtf8ReadAsUnset)
{
    TempFolder temp;
    const auto base = temp.folder.getFullPathName().toStdString();
    const auto home = temp / "home";
    home.createDirectory();

    struct Case
    {
        const char* variable;
        std::function<juce::File()> lookup;
        std::function<juce::File()> expected;   // what the variable unset gives
    };
    const Case cases[] = {
        { "HOME",           [] { return getHomeFolder(); },       [] { return juce::File (accountHome()); } },
        { "HOME",           [] { return getConfigFolder(); },     [] { return juce::File (accountHome()).getChildFile (".config"); } },
        { "TMPDIR",         [] { return getSystemTempFolder(); }, [] { return juce::File ("/tmp"); } },
        { "XDG_STATE_HOME", [] { return getStateHomeFolder(); },  [&] { return home.getChildFile (".local/state"); } },
        { "XDG_STATE_HOME", [] { return getDefaultLogsFolder(); },
                            [&] { return home.getChildFile (".local/state/Feldmoor/Vantrelo/Logs"); } },
    };

    for (auto& c : cases)
    {
        for (const char* tail : badTails)
        {
            // The tail is traced in hex because its raw bytes would not print as readable text.
            SCOPED_TRACE (std::string (c.variable) + " ending in " + juce::String::toHexString (tail, (int) std::strlen (tail)).toStdString());
            const auto value = base + "/" + tail;
            RawEnvironment env ({ { "HOME", home.getFullPathName().toRawUTF8() }, { c.variable, value.c_str() } });
            EXPECT_EQ (c.lookup().getFullPathName(), c.expected().getFullPathName());
        }
    }

    // The private folder: neither XDG_RUNTIME_DIR nor TMPDIR of that kind is
    // used, and nothing is created under the name the bytes would become.
    const auto tmp = temp / "tmp";
    tmp.createDirectory();
    // The lone 80 byte makes XDG_RUNTIME_DIR unusable, so the private folder is expected under the
    // strict TMPDIR instead.
    const auto runtime = base + "/run\x80";
    {
        RawEnvironment env ({ { "XDG_RUNTIME_DIR", runtime.c_str() }, { "TMPDIR", tmp.getFullPathName().toRawUTF8() } });
        EXPECT_EQ (claimPrivateTempFolder().folder.getParentDirectory().getFullPathName(), tmp.getFullPathName());
    }
    // With XDG_RUNTIME_DIR removed and TMPDIR holding an overlong "/", the only parent left to
    // expect is /tmp.
    const auto badTmp = base + "/tmp\xc0\xaf";
    {
        RawEnvironment env ({ { "XDG_RUNTIME_DIR", nullptr }, { "TMPDIR", badTmp.c_str() } });
        EXPECT_EQ (claimPrivateTempFolder().folder.getParentDirectory().getFullPathName(), "/tmp");
    }
    // No case above may have left an entry under base whose name is not UTF-8.
    EXPECT_EQ (namesNotUtf8Below (base), std::vector<std::string>());
}

// Routes juce::Logger into bridge for each test, and clears it before the base TearDown runs so
// nothing logs into the fixture afterwards.
class EnvironmentRepair : public LogFolderTest
{
protected:
    void SetUp() override    { juce::Logger::setCurrentLogger (&bridge); }
    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); LogFolderTest::TearDown(); }

    LogBridge bridge;
};

TEST_F (EnvironmentRepair, RemovesWhatIsNotUtf8KeepsTheRestAndLogsIt)
{
    // HOME holds a Latin-1 byte and should be replaced by the account's home. The next seven
    // variables should be removed. XDG_DATA_HOME and LC_MESSAGES are strict and should be kept.
    // VN_OTHER_TEST_VALUE is outside the names the repair judges, so it should keep its raw byte.
    RawEnvironment env ({ { "HOME", "/home/caf\xe9" },
                          { "TMPDIR", "/tmp/\xc0\xaf" },
                          { "XDG_RUNTIME_DIR", "/run/user/\x80" },
                          { "XDG_STATE_HOME", "/state/\xe0\x80\xaf" },
                          { "XDG_VN_TEST_DIR", "/any/\xff" },
                          { "VANTRELO_FONTS", "/a\x80.ttf;/b.ttf" },
                          { "LANG", "de_DE.\x80" },
                          { "LC_ALL", "\xc0\x80" },
                          { "XDG_DATA_HOME", "/data/fine" },
                          { "LC_MESSAGES", "fr_FR.UTF-8" },
                          { "VN_OTHER_TEST_VALUE", "\x80" } });
    repairEnvironment();

    for (const char* gone : { "TMPDIR", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_VN_TEST_DIR", "VANTRELO_FONTS",
                              "LANG", "LC_ALL" })
        EXPECT_EQ (std::getenv (gone), nullptr) << gone;

    EXPECT_STREQ (std::getenv ("HOME"), accountHome().c_str());
    EXPECT_STREQ (std::getenv ("XDG_DATA_HOME"), "/data/fine");
    EXPECT_STREQ (std::getenv ("LC_MESSAGES"), "fr_FR.UTF-8");
    EXPECT_STREQ (std::getenv ("VN_OTHER_TEST_VALUE"), "\x80");   // not ours to judge

    // Calling logEnvironmentRepairs twice checks that the repairs recorded earlier are written
    // only on the first call.
    startLog (temp.folder);
    logEnvironmentRepairs();
    logEnvironmentRepairs();   // once only
    const auto log = logText();
    EXPECT_TRUE (log.contains (juce::String::fromUTF8 ("HOME \"/home/caf\xef\xbf\xbd\" is not UTF-8: using the account's home ")
                               + juce::String (accountHome())))
        << log;
    EXPECT_TRUE (log.contains ("TMPDIR \"/tmp/\xef\xbf\xbd\xef\xbf\xbd\" is not UTF-8: ignored")) << log;
    // Each repaired name gets a line that starts with two spaces and the name. indexOf equal to
    // lastIndexOf proves the line appears exactly once.
    for (const char* name : { "HOME ", "TMPDIR ", "XDG_RUNTIME_DIR ", "XDG_STATE_HOME ", "XDG_VN_TEST_DIR ",
                              "VANTRELO_FONTS ", "LANG ", "LC_ALL " })
    {
        const auto line = "  " + juce::String (name);
        EXPECT_TRUE (log.contains (line) && log.indexOf (line) == log.lastIndexOf (line)) << name << log;
    }
    // A variable that was left unchanged must produce no line at all.
    EXPECT_FALSE (log.contains ("XDG_DATA_HOME")) << log;
}

//==============================================================================
/*  ~/.config/user-dirs.dirs, which the desktop writes and JUCE's reader (as
    the build's copy is patched) reads for the program and the file chooser
    alike. */
class UserDirsFile : public ::testing::Test
{
protected:
    // dirsFile is the user-dirs.dirs file under the temporary home. When it is ignored, the
    // expected music folder is home/Music.
    juce::File home() const     { return temp / "home"; }
    juce::File dirsFile() const { return home().getChildFile (".config/user-dirs.dirs"); }

    // .config must exist before a case can write the file. Songs is the folder the good lines
    // name, and elsewhere is the target for the absolute-path case.
    void SetUp() override
    {
        home().getChildFile (".config").createDirectory();
        home().getChildFile ("Songs").createDirectory();
        (temp / "elsewhere").createDirectory();
    }

    TempFolder temp;
    // env is declared after temp, so temp already exists when HOME is pointed at it.
    RawEnvironment env { { { "HOME", (temp / "home").getFullPathName().toRawUTF8() } } };
};

TEST_F (UserDirsFile, NamesTheFolderOrIsIgnoredWithAReason)
{
    // Returns a planter rather than writing at once, so each case's content is written only after
    // the previous case's file has been deleted.
    const auto text = [this] (const std::string& content)
    {
        return [this, content] { return dirsFile().replaceWithData (content.data(), content.size()); };
    };
    const auto songs = home().getChildFile ("Songs"), music = home().getChildFile ("Music");
    // Builds a file of exactly size bytes: the key line, '#' padding up to size - 1, then a
    // newline. For example, 65536 resizes to 65535 and the newline makes 65536. size must exceed
    // the key line's length, or resize would cut it short.
    const auto ofSize = [] (size_t size)
    {
        std::string content = "XDG_MUSIC_DIR=\"$HOME/Songs\"\n#";
        content.resize (size - 1, '#');
        return content + "\n";
    };

    struct Case
    {
        const char* name;
        std::function<bool()> plant;
        juce::File expected;
        const char* problem;   // the end of the reason, or "" for none
    };
    const Case cases[] = {
        { "no file",                       [] { return true; },                                        music, "" },
        { "$HOME form, quoted",            text ("# made by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n"), songs, "" },
        { "absolute, spaces and CR LF",    text ("  XDG_MUSIC_DIR = " + (temp / "elsewhere").getFullPathName().toStdString() + "\r\n"),
                                           temp / "elsewhere", "" },
        { "first folder that exists wins", text ("XDG_MUSIC_DIR=\"$HOME/gone\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n"), songs, "" },
        { "a longer name is another key",  text ("XDG_MUSIC_DIRS=\"$HOME/Songs\"\n"),                   music, "" },
        { "relative path",                 text ("XDG_MUSIC_DIR=\"Songs\"\n"),                          music, "" },
        { "missing folder",                text ("XDG_MUSIC_DIR=\"$HOME/gone\"\n"),                     music, "" },
        { "a FIFO",                        [this] { return makeFifo (dirsFile()); },                   music, ": not a regular file" },
        { "/dev/zero",                     [this] { return juce::File ("/dev/zero").createSymbolicLink (dirsFile(), true); },
                                           music, ": not a regular file" },
        { "a folder",                      [this] { return dirsFile().createDirectory().wasOk(); },    music, ": not a regular file" },
        { "2 GB, sparse",                  [this] { return makeSparseFile (dirsFile(), 2LL << 30); },   music, ": larger than 64 KiB" },
        { "64 KiB exactly",                text (ofSize (65536)),                                      songs, "" },
        { "one byte past 64 KiB",          text (ofSize (65537)),                                      music, ": larger than 64 KiB" },
        { "a NUL byte in a comment",       text (std::string ("# \0\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n", 32)), music, ": not UTF-8" },
        { "a Latin-1 byte",                text ("XDG_MUSIC_DIR=\"$HOME/M\xfcsik\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n"), music, ": not UTF-8" },
        { "an overlong \"/\"",             text ("XDG_MUSIC_DIR=\"$HOME\xc0\xafSongs\"\n"),              music, ": not UTF-8" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // deleteRecursively clears whatever the last case left, including a folder, a FIFO or a
        // symlink.
        dirsFile().deleteRecursively();
        ASSERT_TRUE (c.plant());

        juce::File found;
        juce::String problem;
        // A FIFO with no writer could block an open or read, so the lookup runs inside
        // returnsWithoutWaitingFor and a wait counts as a failure.
        EXPECT_TRUE (returnsWithoutWaitingFor (dirsFile(), [&] { found = getUserDirsFolder (juce::File::userMusicDirectory, &problem); }))
            << "waited on the file";
        EXPECT_EQ (found, c.expected);
        // An empty problem field means no reason may be given. Otherwise the reason must be
        // "Ignoring", the file's path, and that ending.
        if (*c.problem == 0)
            EXPECT_TRUE (problem.isEmpty()) << problem;
        else
            EXPECT_EQ (problem, "Ignoring " + dirsFile().getFullPathName() + c.problem);
    }
}

TEST_F (UserDirsFile, MusicAndDocumentsFolderLogAnIgnoredFileOnce)
{
    const auto docs = home().getChildFile ("Papers");
    docs.createDirectory();
    ASSERT_TRUE (dirsFile().replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n"));
    EXPECT_EQ (getDocumentsFolder(), docs);
    EXPECT_EQ (getMusicFolder(), home().getChildFile ("Songs"));

    // The logger is installed only after the good-file lookups, so it records only what the FIFO
    // lookups log.
    struct Lines : juce::Logger
    {
        void logMessage (const juce::String& m) override { lines.add (m); }
        juce::StringArray lines;
    } logger;
    juce::Logger::setCurrentLogger (&logger);

    dirsFile().deleteFile();
    ASSERT_TRUE (makeFifo (dirsFile()));
    EXPECT_EQ (getDocumentsFolder(), home().getChildFile ("Documents"));
    EXPECT_EQ (getMusicFolder(), home().getChildFile ("Music"));
    // Three lookups across two folders must together yield the single line checked below.
    EXPECT_EQ (getMusicFolder(), home().getChildFile ("Music"));

    // Cleared before the local logger goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_EQ (logger.lines, juce::StringArray ({ "Ignoring " + dirsFile().getFullPathName() + ": not a regular file" }));
}
}

namespace vn::test
{
/*  JUCE's file chooser asks JUCE itself for the desktop, home, documents and
    music folders (its list of places), which go through the same file. */
TEST_F (UserDirsFile, JucesOwnFolderLookupsNeitherWaitOnNorFloodFromIt)
{
    using Place = juce::File::SpecialLocationType;
    // The folders the file chooser lists as places.
    const Place places[] = { Place::userDesktopDirectory, Place::userDocumentsDirectory,
                             Place::userMusicDirectory, Place::userHomeDirectory };

    ASSERT_TRUE (dirsFile().replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Songs\"\n"));
    EXPECT_EQ (juce::File::getSpecialLocation (Place::userMusicDirectory), home().getChildFile ("Songs"));

    dirsFile().deleteFile();
    ASSERT_TRUE (makeFifo (dirsFile()));
    for (auto place : places)
    {
        SCOPED_TRACE ((int) place);
        juce::File found;
        EXPECT_TRUE (returnsWithoutWaitingFor (dirsFile(), [&] { found = juce::File::getSpecialLocation (place); }))
            << "waited on the file";
        // Only being inside home or equal to it is checked, since the default for each place is
        // not fixed here.
        EXPECT_TRUE (found.isAChildOf (home()) || found == home()) << found.getFullPathName();
    }

    dirsFile().deleteFile();
    // 2LL << 30 is 2147483648 bytes, far over the 64 KiB limit, so JUCE's lookup must fall back to
    // Music.
    ASSERT_TRUE (makeSparseFile (dirsFile(), 2LL << 30));
    EXPECT_EQ (juce::File::getSpecialLocation (Place::userMusicDirectory), home().getChildFile ("Music"));

    // The chooser's places follow the program's rules for the lines, so it
    // opens where the program's own lookups point.
    struct Case { const char* name; std::string text; juce::File expected; };
    const Case cases[] = {
        { "a longer name is another key", "XDG_MUSIC_DIRS=\"$HOME/Songs\"\n",                        home().getChildFile ("Music") },
        { "a Latin-1 byte",                "XDG_MUSIC_DIR=\"$HOME/M\xfcsik\"\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n", home().getChildFile ("Music") },
        { "spaces around the =",           "  XDG_MUSIC_DIR = \"$HOME/Songs\"\r\n",                 home().getChildFile ("Songs") },
    };
    // Creates the folder that the Latin-1 line's value would become if it were repaired. An
    // expected result of Music then shows the line was rejected, not repaired, and that the later
    // Songs line was not used either.
    home().getChildFile (juce::String::fromUTF8 ("M\xef\xbf\xbdsik")).createDirectory();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dirsFile().deleteRecursively();
        ASSERT_TRUE (dirsFile().replaceWithData (c.text.data(), c.text.size()));
        // JUCE's lookup and the program's lookup must agree for each line.
        EXPECT_EQ (juce::File::getSpecialLocation (Place::userMusicDirectory), c.expected);
        EXPECT_EQ (getMusicFolder(), c.expected);
    }
}
}
