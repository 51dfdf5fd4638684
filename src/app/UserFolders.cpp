#include "app/UserFolders.h"

#include "app/SafeText.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vn
{
namespace
{
bool isStrict (const char* value) { return isStrictUtf8 (value, std::strlen (value)); }

/** The password database's home for this account, as raw bytes; empty when
    it has none. */
std::string accountHome()
{
    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

/** The value shown in a log line: the bytes with U+FFFD for each bad one. */
juce::String shown (const char* value) { return "\"" + juce::String::fromUTF8 (value) + "\""; }

juce::StringArray& environmentRepairs()
{
    static juce::StringArray lines;   // written before any thread, read once the log is open
    return lines;
}

bool isRepairedName (const std::string& name)
{
    return name == "HOME" || name == "TMPDIR" || name == "VANTRELO_FONTS" || name == "LANG"
        || name.rfind ("XDG_", 0) == 0 || name.rfind ("LC_", 0) == 0;
}

std::mutex loggedLock;
juce::StringArray loggedOnce;   // guarded by loggedLock

/** One line to the run's log, at most once per run: a folder asked for at
    every LOAD would repeat the same finding. */
void logOnce (const juce::String& line)
{
    if (juce::Logger::getCurrentLogger() == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (loggedLock);
        if (loggedOnce.contains (line))
            return;
        loggedOnce.add (line);
    }
    juce::Logger::writeToLog (line);
}
}

juce::String environmentText (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr || ! isStrict (value))
        return {};
    return juce::String::fromUTF8 (value, (int) std::strlen (value));
}

void repairEnvironment()
{
    // The names first: unsetenv changes the array being walked.
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (const char* eq = std::strchr (*entry, '='))
            if (std::string name (*entry, (size_t) (eq - *entry)); isRepairedName (name))
                names.push_back (name);

    auto& lines = environmentRepairs();
    for (const auto& name : names)
    {
        const char* value = std::getenv (name.c_str());
        if (value == nullptr || isStrict (value))
            continue;

        const auto was = shown (value);

        if (name == "HOME")
        {
            if (const auto home = accountHome(); ! home.empty() && home[0] == '/' && isStrict (home.c_str()))
            {
                ::setenv ("HOME", home.c_str(), 1);
                lines.add ("HOME " + was + " is not UTF-8: using the account's home "
                           + juce::String::fromUTF8 (home.c_str()));
                continue;
            }
        }

        ::unsetenv (name.c_str());
        lines.add (juce::String (name) + " " + was + " is not UTF-8: ignored");
    }
}

void logEnvironmentRepairs()
{
    for (auto& line : environmentRepairs())
        logOnce (line);
}

//==============================================================================
juce::File getHomeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && isStrict (home))
        return juce::File (juce::String::fromUTF8 (home));

    if (const auto home = accountHome(); ! home.empty() && home[0] == '/' && isStrict (home.c_str()))
        return juce::File (juce::String::fromUTF8 (home.c_str()));

    return {};
}

juce::File getSystemTempFolder()
{
    const auto tmp = environmentText ("TMPDIR");
    return juce::File::isAbsolutePath (tmp) && tmp.startsWithChar ('/') ? juce::File (tmp) : juce::File ("/tmp");
}

juce::File getStateHomeFolder()
{
    // XDG: a relative XDG_STATE_HOME is invalid and must be ignored.
    if (const auto state = environmentText ("XDG_STATE_HOME"); state.startsWithChar ('/'))
        return juce::File (state);

    const auto home = getHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".local/state");
}

juce::File getConfigFolder()
{
    const auto home = getHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".config");
}

juce::File getUserDirsFolder (juce::File::SpecialLocationType place, juce::String* problem)
{
    if (getHomeFolder() == juce::File())
        return {};

    // JUCE's reader alone decides whether the file is read, and says why
    // not; no such file is the usual case, with nothing to tell.
    juce::String whyIgnored;
    const auto folder = juce::File::getUserDirsLocation (place, whyIgnored);
    if (problem != nullptr && whyIgnored.isNotEmpty())
        *problem = "Ignoring " + getConfigFolder().getChildFile ("user-dirs.dirs").getFullPathName() + ": " + whyIgnored;
    return folder;
}

juce::File getMusicFolder()
{
    juce::String problem;
    const auto folder = getUserDirsFolder (juce::File::userMusicDirectory, &problem);
    if (problem.isNotEmpty())
        logOnce (problem);
    return folder;
}

juce::File getDocumentsFolder()
{
    juce::String problem;
    const auto folder = getUserDirsFolder (juce::File::userDocumentsDirectory, &problem);
    if (problem.isNotEmpty())
        logOnce (problem);
    return folder;
}
}
