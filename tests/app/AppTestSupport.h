#pragma once

#include "TestSupport.h"
#include "app/Log.h"
#include "app/SystemOpen.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <gtest/gtest.h>

/*  Shared by the log, crash and report tests. The log is process-wide, so
    each fixture starts it in a temp folder of its own and ends it again. */
namespace vn::test
{
/** Catches what an open came to, which arrives as a posted call. */
struct OpenVerdict
{
    std::shared_ptr<std::optional<juce::Result>> result = std::make_shared<std::optional<juce::Result>>();

    SystemOpenCallback callback() const  { return [r = result] (const juce::Result& v) { *r = v; }; }

    /** Runs the message loop until the verdict came, for at most 10 s. */
    juce::Result wait() const
    {
        for (int i = 0; i < 1000 && ! result->has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return result->value_or (juce::Result::fail ("<no verdict>"));
    }
};

/** A plug-in description as the catalog would hand it over. */
inline juce::PluginDescription makePlugin (const juce::String& maker, const juce::String& name, int uid = 0x1234)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/usr/lib/vst3/" + name + ".vst3";
    d.version = "1.2.0";
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    return d;
}

/** A temp folder holding a started log; the log is ended with the fixture. */
class LogFolderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (isLogOpen())
            endLog();
    }

    juce::File logFile() const      { return temp / "Vantrelo.log"; }
    juce::String logText() const    { return logFile().loadFileAsString(); }

    TempFolder temp;
};
}
