/*  Every writer that replaces a file through the shared safe write: the
    documents, the log's run markers, the plug-in list and the scan's result
    file. Each must leave what stood at the target exactly as it was when the
    write cannot be completed. */
#include "PluginTestSupport.h"
#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "plugins/ScanChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace vn::test;

namespace
{
struct User
{
    const char* name;
    std::function<void (const juce::File& target, const juce::File& scratch)> write;
};

const User users[] = {
    { "document", [] (const juce::File& target, const juce::File&)
      {
          juce::XmlElement root ("PROJECT");
          root.setAttribute ("name", "A project long enough to pass any small limit");
          vn::writeXmlSafely (root, target);
      } },
    { "log marker", [] (const juce::File& target, const juce::File&)
      {
          vn::replaceFileWithText (target, "plugin-id\tMaker: A plug-in with a long name\nsecond line");
      } },
    { "plug-in list", [] (const juce::File& target, const juce::File& scratch)
      {
          // The catalog reads its list when it is made and sets aside what it
          // can't read (see PluginCatalogTests); only its write is tested
          // here, so it is made while what stands at the target is away.
          const auto away = scratch.getChildFile ("away");
          const bool moved = ::rename (target.getFullPathName().toRawUTF8(), away.getFullPathName().toRawUTF8()) == 0;
          vn::PluginCatalog catalog (&vst3Formats(), target, makeSetup ({}, scratch));
          if (moved)
              ::rename (away.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());

          // A scan of no folders still saves the (empty) list when it ends.
          scanAndWait (catalog, true);
      } },
    { "scan result", [] (const juce::File& target, const juce::File&)
      {
          juce::OwnedArray<juce::PluginDescription> types;
          auto* type = types.add (new juce::PluginDescription());
          type->name = "A plug-in with a long name";
          type->pluginFormatName = "VST3";
          vn::writeScanResult (types, target);
      } },
};

/** Holds the process's file size limit at a few bytes while it lives, so a
    write fails half-way as on a full disk (root is not exempt from it). */
struct SmallFileSizeLimit
{
    explicit SmallFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &small);
    }

    ~SmallFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
}

TEST (SafeWrite, EveryWriterLeavesThePreviousStateWhenItCannotComplete)
{
    enum class Situation { folderAtTarget, parentIsAFile, failsHalfWay, succeeds };
    const std::pair<const char*, Situation> situations[] = {
        { "a folder stands at the target",    Situation::folderAtTarget },
        { "the target's parent is a file",    Situation::parentIsAFile },
        { "the write fails half-way",         Situation::failsHalfWay },
        { "a good write replaces the target", Situation::succeeds },
    };

    for (auto& user : users)
    {
        for (auto& [situationName, situation] : situations)
        {
            SCOPED_TRACE (juce::String (user.name) + ": " + situationName);
            TempFolder temp;
            const auto folder = temp / "place";
            const auto scratch = temp / "scratch";
            folder.createDirectory();
            scratch.createDirectory();
            const juce::String previous = "previous";

            switch (situation)
            {
                case Situation::folderAtTarget:
                {
                    const auto target = folder.getChildFile ("target.xml");
                    target.createDirectory();
                    target.getChildFile ("inside.txt").replaceWithText (previous);

                    user.write (target, scratch);

                    EXPECT_TRUE (target.isDirectory());
                    EXPECT_EQ (target.getChildFile ("inside.txt").loadFileAsString(), previous);
                    EXPECT_EQ (namesIn (folder), juce::StringArray ("target.xml"));
                    break;
                }
                case Situation::parentIsAFile:
                {
                    const auto parent = folder.getChildFile ("plain");
                    parent.replaceWithText (previous);

                    user.write (parent.getChildFile ("target.xml"), scratch);

                    EXPECT_TRUE (parent.existsAsFile());
                    EXPECT_EQ (parent.loadFileAsString(), previous);
                    EXPECT_EQ (namesIn (folder), juce::StringArray ("plain"));
                    break;
                }
                case Situation::failsHalfWay:
                {
                    const auto target = folder.getChildFile ("target.xml");
                    target.replaceWithText (previous);
                    {
                        SmallFileSizeLimit limit (16);
                        user.write (target, scratch);
                    }

                    EXPECT_EQ (target.loadFileAsString(), previous);
                    EXPECT_EQ (namesIn (folder), juce::StringArray ("target.xml"));
                    break;
                }
                case Situation::succeeds:
                {
                    const auto target = folder.getChildFile ("target.xml");
                    target.replaceWithText (previous);

                    user.write (target, scratch);

                    EXPECT_GT (target.getSize(), 16);
                    EXPECT_NE (target.loadFileAsString(), previous);
                    EXPECT_EQ (namesIn (folder), juce::StringArray ("target.xml"));
                    break;
                }
            }
        }
    }
}
