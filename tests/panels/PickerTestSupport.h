#pragma once

#include "PanelsTestSupport.h"
#include "panels/PluginPicker.h"
#include "plugins/PluginCatalog.h"

/*  The picker's test catalog: the built-in entry and Debian's zam-plugins,
    read with JUCE's VST3 format (once per test program), plus a few made-up
    descriptions for the cases the zam vendor alone can't show. */
namespace vn::test
{
inline const std::vector<juce::PluginDescription>& zamDescriptions()
{
    static const std::vector<juce::PluginDescription> zam = []
    {
        std::vector<juce::PluginDescription> out;
        juce::VST3PluginFormat format;
        auto bundles = juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "Za*.vst3");
        bundles.sort();
        for (auto& bundle : bundles)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, bundle.getFullPathName());
            for (auto* t : types)
                if (! t->isInstrument)
                    out.push_back (*t);
        }
        return out;
    }();
    return zam;
}

inline juce::String zamVendor()
{
    return zamDescriptions().empty() ? juce::String() : zamDescriptions().front().manufacturerName;
}

inline juce::PluginDescription madeUp (const juce::String& name, const juce::String& vendor)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = vendor;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/opt/vst3/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}

/** The built-in entry, the zam plug-ins and extra, in the catalog's order. */
inline std::vector<juce::PluginDescription> catalog (std::vector<juce::PluginDescription> extra = {})
{
    auto all = PluginCatalog::getBuiltInDescription();
    all.insert (all.end(), zamDescriptions().begin(), zamDescriptions().end());
    all.insert (all.end(), extra.begin(), extra.end());
    std::stable_sort (all.begin(), all.end(), PluginCatalog::isBeforeInCatalog);
    return all;
}

inline juce::String idOf (const std::vector<juce::PluginDescription>& all, const juce::String& name)
{
    for (auto& d : all)
        if (d.name == name)
            return d.createIdentifierString();
    ADD_FAILURE() << "no plug-in " << name;
    return {};
}

/** The rows as text: "[TITLE]" or "[TITLE n]" for headers with a group,
    "+" after a header that clears; plug-ins by name, "~" when hidden, "^"
    with the vendor column. */
inline juce::String describeRows (const PluginPicker& picker)
{
    juce::StringArray out;
    for (auto& r : picker.getRows())
    {
        if (r.isGroup)
            out.add ("[" + r.title + (r.groupId.isNotEmpty() ? " " + juce::String (r.count) : juce::String())
                     + "]" + (r.clearable ? "+" : ""));
        else
            out.add (r.title + (r.hidden ? "~" : "") + (r.showVendor ? "^" : ""));
    }
    return out.joinIntoString (" ");
}
}
