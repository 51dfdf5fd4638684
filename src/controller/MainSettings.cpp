#include "controller/MainSettings.h"
#include "app/Log.h"
#include "documents/SafeXml.h"

#include <cmath>

namespace vn
{
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& folder)
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Vantrelo";
    o.filenameSuffix = ".settings";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;

    // JUCE's properties file parses its file with JUCE's own XML parser,
    // which hangs or crashes on some texts. The file is checked first; one
    // the reader refuses is set aside (never deleted: it may be the user's
    // only copy of their settings) and the defaults are used.
    const auto file = folder.getChildFile ("Vantrelo.settings");
    if (file.existsAsFile())
    {
        juce::String why;
        if (parseXmlFileSafely (file, &why) == nullptr)
        {
            const auto aside = file.getSiblingFile (file.getFileName() + ".bad");
            aside.deleteFile();
            const bool moved = file.moveFileTo (aside);
            writeLogLine ("Settings file refused (" + why + "), "
                          + (moved ? "set aside as " + aside.getFileName() : juce::String ("could not be set aside"))
                          + "; defaults used");
            if (! moved)
                o.doNotSave = true;   // never let JUCE's parser at it, and keep it as it is
        }
    }

    if (o.doNotSave && file.existsAsFile())
        return std::make_unique<juce::PropertiesFile> (folder.getNonexistentChildFile ("Vantrelo-unread", ".settings"), o);
    return std::make_unique<juce::PropertiesFile> (file, o);
}

double readSettingDouble (const juce::PropertySet& set, juce::StringRef key, double fallback)
{
    if (! set.containsKey (key))
        return fallback;
    // JUCE reads "nan" and "inf" as numbers; neither is a usable setting.
    const auto v = set.getDoubleValue (key, fallback);
    return std::isfinite (v) ? v : fallback;
}

double readSettingDouble (const juce::PropertySet& set, juce::StringRef key, double fallback, double lo, double hi)
{
    return juce::jlimit (lo, hi, readSettingDouble (set, key, fallback));
}

int readSettingInt (const juce::PropertySet& set, juce::StringRef key, int fallback, int lo, int hi)
{
    return juce::jlimit (lo, hi, set.getIntValue (key, fallback));
}

bool readSettingBool (const juce::PropertySet& set, juce::StringRef key, bool fallback)
{
    return set.getBoolValue (key, fallback);
}

juce::StringArray readSettingLines (const juce::PropertySet& set, juce::StringRef key)
{
    juce::StringArray lines;
    lines.addTokens (set.getValue (key), "\n", {});
    lines.removeEmptyStrings (false);
    return lines;
}

double clampScale (double s) noexcept
{
    if (! std::isfinite (s))
        s = settingLimits::scale;
    return juce::jlimit (settingLimits::scaleMin, settingLimits::scaleMax, s);
}

double readStoredScale (const juce::PropertySet& set)
{
    using namespace settingLimits;
    if (set.containsKey (settingKeys::size))
        return clampScale (readSettingDouble (set, settingKeys::size, size) * sizePerScale);
    return clampScale (readSettingDouble (set, settingKeys::scale, scale));
}

double storeScale (juce::PropertySet& set, double s)
{
    s = clampScale (s);
    set.setValue (settingKeys::size, s / settingLimits::sizePerScale);
    set.removeValue (settingKeys::scale);
    return s;
}
}
