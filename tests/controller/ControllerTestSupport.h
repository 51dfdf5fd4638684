#pragma once

#include "TestSupport.h"
#include "controller/MainComponent.h"

#include <cstdlib>

/*  A main component as the controller tests build it: no audio device, a
    fresh settings folder, HOME pointed into it, and a plug-in scan with no
    folders (so no scan child runs). */
namespace vn::test
{
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
    }

    juce::String previous;
};

inline MainComponent::Options withoutAudio()
{
    MainComponent::Options options;
    options.runsWithAudio = false;
    options.scanSetup.folders = {};
    return options;
}

struct MainFixture
{
    MainFixture() = default;

    /** The folder the component keeps its files in. */
    juce::File settingsFolder() const { return temp / "settings"; }

    /** Writes a settings file with the given values before the component exists. */
    void writeSettings (const juce::StringPairArray& values) const
    {
        settingsFolder().createDirectory();
        juce::XmlElement root ("PROPERTIES");
        for (auto& key : values.getAllKeys())
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", values[key]);
        }
        root.writeTo (settingsFolder().getChildFile ("Vantrelo.settings"));
    }

    std::unique_ptr<MainComponent> make() const
    {
        return std::make_unique<MainComponent> (settingsFolder(), withoutAudio());
    }

    /** The settings file as the next start would read it. */
    std::unique_ptr<juce::XmlElement> readSettings() const
    {
        return juce::parseXML (settingsFolder().getChildFile ("Vantrelo.settings"));
    }

    TempFolder temp;
    ScopedHome home { temp.folder };
};
}
