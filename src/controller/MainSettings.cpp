#include "controller/MainSettings.h"
#include "documents/DocumentFiles.h"
#include "documents/SafeXml.h"
#include "app/SetAside.h"

#include <cmath>
#include <map>

namespace vn
{
SettingsFile::SettingsFile (const juce::File& folder, int delayMs)
    : file (folder.getChildFile (fileName)), saveDelayMs (delayMs)
{
    load();
}

SettingsFile::~SettingsFile()
{
    stopTimer();
    saveIfNeeded();
}

void SettingsFile::load()
{
    if (! pathIsTaken (file))
        return;   // the first start: every key has its default

    juce::String why;
    ParsedXml parsed;

    // A pipe or a device would block the start on opening it. The program
    // writes a few kilobytes: one far larger, or with far more values, is not
    // its own, and reading it would hold up the start for seconds.
    if (! isRegularFile (file))
        why = "not a plain file";
    else if (file.getSize() > SettingsFile::maxBytes)
        why = "larger than " + juce::String (SettingsFile::maxBytes >> 20) + " MB";
    else if ((parsed = readXmlFileSafely (file, &why)).root != nullptr && ! parsed.root->hasTagName ("PROPERTIES"))
        why = "not a settings file";
    else if (parsed.root != nullptr && parsed.root->getNumChildElements() > SettingsFile::maxValues)
        why = "more than " + juce::String (SettingsFile::maxValues) + " values";

    const auto* xml = parsed.root.get();

    if (xml != nullptr && why.isEmpty())
    {
        // Gathered in a map: setting the values one by one would search the
        // keys each time.
        std::map<juce::String, juce::String> values;
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");
            if (name.isEmpty())
                continue;

            const juce::XmlElement* element = nullptr;
            for (auto* child : e->getChildIterator())
                if (! child->isTextElement())
                {
                    element = child;
                    break;
                }

            auto value = element != nullptr
                           ? element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                           : e->getStringAttribute ("val");

            // A path an earlier version wrote with a byte that is not UTF-8
            // comes back repaired and may name another, real file: the open
            // set (which "Delete set…" would trash), the export folder and
            // the recent songs leave it out.
            if (element == nullptr && parsed.repairs.contains (*e, "val"))
            {
                if (name == settingKeys::recentFiles)
                {
                    juce::StringArray lines, kept;
                    lines.addLines (value);
                    for (const auto& line : lines)
                        if (! line.containsChar ((juce::juce_wchar) 0xfffd))
                            kept.add (line);
                    value = kept.joinIntoString ("\n");
                }
                else if (name == settingKeys::setFile || name == settingKeys::takeExportDir)
                {
                    value = {};
                }
                juce::Logger::writeToLog ("Settings: " + name + " holds a name that is not UTF-8; left out");
            }
            values[name] = value;
        }
        getAllProperties().addMap (values);
        return;
    }

    // Never deleted and never saved over: it may be the user's only copy of
    // their settings.
    setAside = setFileAside (file);
    if (setAside == juce::File())
        mayWrite = false;

    juce::Logger::writeToLog ("Settings: " + file.getFullPathName() + " can't be read (" + why + "); "
                              + (mayWrite ? "set aside as " + setAside.getFullPathName()
                                          : juce::String ("it couldn't be set aside and is left as it is"))
                              + "; the defaults are used");
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return changed;
}

bool SettingsFile::saveIfNeeded()
{
    return ! needsToBeSaved() || save();
}

bool SettingsFile::save()
{
    stopTimer();
    if (! mayWrite)
        return false;

    juce::StringArray keys, values;
    {
        const juce::ScopedLock sl (getLock());
        keys = getAllProperties().getAllKeys();
        values = getAllProperties().getAllValues();
        changed = false;
    }

    // Every value as plain text in "val", never parsed on the way out. The
    // elements are linked from the back: appending walks the list each time.
    juce::XmlElement root ("PROPERTIES");
    for (int i = keys.size(); --i >= 0;)
    {
        auto* e = new juce::XmlElement ("VALUE");
        e->setAttribute ("name", keys[i]);
        e->setAttribute ("val", values[i]);
        root.prependChildElement (e);
    }

    const auto result = writeXmlSafely (root, file);
    if (result.wasOk())
    {
        failureLogged = false;
        return true;
    }

    // The previous file stays; the next change or the end tries again.
    {
        const juce::ScopedLock sl (getLock());
        changed = true;
    }
    if (! failureLogged)
        juce::Logger::writeToLog ("Settings: couldn't write " + file.getFullPathName() + " (" + result.getErrorMessage() + ")");
    failureLogged = true;
    return false;
}

void SettingsFile::propertyChanged()
{
    {
        const juce::ScopedLock sl (getLock());
        changed = true;
    }
    startTimer (saveDelayMs);
}

void SettingsFile::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}

std::unique_ptr<SettingsFile> openSettingsFile (const juce::File& folder, int saveDelayMs)
{
    return std::make_unique<SettingsFile> (folder, saveDelayMs);
}

std::unique_ptr<juce::XmlElement> readDeviceState (const juce::PropertySet& set)
{
    const auto text = set.getValue (settingKeys::audioDevice);
    if (text.isEmpty())
        return nullptr;

    juce::String why;
    auto xml = parseXmlSafely (text, &why);
    if (xml != nullptr && ! xml->hasTagName ("DEVICESETUP"))
    {
        why = "not a device set-up";
        xml.reset();
    }

    if (xml == nullptr)
        juce::Logger::writeToLog ("Audio: the stored device set-up can't be read (" + why + "); the default device is used");
    return xml;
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

juce::StringArray readSettingLines (const juce::PropertySet& set, juce::StringRef key, int maxLines)
{
    // Split as far as the lines kept go: what lies beyond is never looked at.
    const auto text = set.getValue (key);
    juce::StringArray lines;
    auto p = text.getCharPointer();
    while (! p.isEmpty() && lines.size() < maxLines)
    {
        const auto start = p;
        while (! p.isEmpty() && *p != '\n')
            ++p;
        if (p != start)
            lines.add (juce::String (start, p));
        if (! p.isEmpty())
            ++p;
    }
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
