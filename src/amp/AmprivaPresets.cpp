// The amp's user presets: one small XML file per preset in the preset folder.
// All of it runs on the message thread.
#include "amp/AmprivaProcessor.h"
#include "documents/NumberText.h"
#include "documents/SafeXml.h"

#include "app/SafeFileWrite.h"
#include "app/SafeText.h"
#include "app/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const char* const presetExtension = ".ampreset";

bool namesMatch (const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.equalsIgnoreCase (b);
}

/** A preset file of the folder: directly inside it, with our extension. */
bool isPresetFileOf (const juce::File& folder, const juce::File& file)
{
    return file.getParentDirectory() == folder
        && namesMatch (file.getFileExtension(), presetExtension)
        && ! file.isDirectory();
}
}

juce::File getPresetFolder()
{
    // The design's user profile folder is the home folder here.
    const auto home = vn::getHomeFolder();
    const juce::String relative ("Library/Audio/Presets/Feldmoor/Ampriva");

    if (home.getFullPathName().isEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (relative);
    return home.getChildFile (relative);
}

juce::String sanitisePresetName (const juce::String& name)
{
    auto cleaned = vn::removeUnsafeNameCharacters (name).removeCharacters ("/\\:*?\"<>|").trim();

    // A name of only points and spaces names no file of its own ("." and
    // "..", or a hidden one), so it is no name.
    if (vn::isOnlyDotsAndSpaces (cleaned))
        return {};

    cleaned = cleaned.substring (0, 60);
    return vn::limitUtf8Bytes (cleaned, vn::maxFileNameBytes - (int) std::strlen (presetExtension));
}

bool comparePresetFiles (const juce::File& a, const juce::File& b)
{
    return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension(), false) < 0;
}

bool presetNamesClash (const juce::String& a, const juce::String& b)
{
    return namesMatch (a, b);
}

//==============================================================================
juce::Array<juce::File> AmprivaProcessor::getPresetFiles() const
{
    if (! presetFolder.isDirectory())
        return {};

    // JUCE's wildcard ignores case everywhere; the extension must follow the
    // file system's rules, as it does for deleting.
    // A name JUCE can't hold is left out (see app/SafeText.h).
    auto files = vn::findChildFilesSafely (presetFolder, juce::File::findFiles, juce::String ("*") + presetExtension);
    files.removeIf ([this] (const juce::File& f) { return ! isPresetFileOf (presetFolder, f); });
    std::sort (files.begin(), files.end(), comparePresetFiles);
    return files;
}

bool AmprivaProcessor::loadPreset (const juce::File& file)
{
    // Presets are passed between players: a file the reader refuses, or
    // anything that throws on the way, is a preset that could not be loaded.
    try
    {
        return applyPreset (file);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool AmprivaProcessor::applyPreset (const juce::File& file)
{
    const auto xml = vn::parseXmlFileSafely (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("AmprivaPreset"))
        return false;

    const int instrument = xml->getStringAttribute ("instrument").equalsIgnoreCase ("Bass") ? 1 : 0;
    const int modelCount = instrument == 1 ? numBassModels : numGuitarModels;
    const auto modelName = xml->getStringAttribute ("model");

    int model = 0;
    for (int m = 0; m < modelCount; ++m)
    {
        if (modelName.equalsIgnoreCase (getModelInfo (instrument, m).name))
        {
            model = m;
            break;
        }
    }

    // A missing value, or one that is not a finite number, takes the value
    // of the instrument's first factory program.
    const auto& fallback = factoryPrograms[instrument == 1 ? 7 : 0];
    auto number = [&xml] (const char* attribute, float defaultValue)
    {
        if (! xml->hasAttribute (attribute))
            return defaultValue;
        const auto v = vn::parseDoubleText (xml->getStringAttribute (attribute));
        return v.has_value() && std::isfinite ((float) *v) ? (float) *v : defaultValue;
    };

    applySettings (instrument, model,
                   number ("gain", fallback.gain),
                   number ("tone", fallback.tone),
                   number (instrument == 1 ? "comp" : "reverb", fallback.reverbOrComp));

    programs[instrument] = -1;
    presetNames[instrument] = file.getFileNameWithoutExtension();
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}

juce::File AmprivaProcessor::savePreset (const juce::String& name)
{
    const auto cleaned = sanitisePresetName (name);
    const auto folder = presetFolder;

    if (cleaned.isEmpty() || ! folder.createDirectory())
        return {};

    // Built by hand rather than with getChildFile, which would read a
    // leading "~" or ".." as a path of its own.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + cleaned + presetExtension);
    if (file.getParentDirectory() != folder)
        return {};

    const int i = getCurrentInstrument();
    // The values sit on the 0.1 grid; rounding the float's binary tail away
    // writes 6.1 rather than 6.099999904632568.
    auto value = [this, i] (int k) { return std::round ((double) rawValues[1 + 6 * i + k]->load() * 1.0e4) / 1.0e4; };

    juce::XmlElement root ("AmprivaPreset");
    root.setAttribute ("name", cleaned);
    root.setAttribute ("version", "0.2.1");
    root.setAttribute ("instrument", i == 1 ? "Bass" : "Guitar");
    root.setAttribute ("model", getModelInfo (i, (int) std::lround (value (modelIndex))).name);
    root.setAttribute ("gain", value (gainIndex));
    root.setAttribute ("tone", value (toneIndex));
    root.setAttribute (i == 1 ? "comp" : "reverb", value (amountIndex));

    // The default text format, through the one safe write: an existing
    // preset keeps its permissions, and a link to it stays a link.
    if (vn::writeTextSafely (file, root.toString(), vn::FileSync::toDisk, vn::MissingFolder::create).failed())
        return {};

    programs[i] = -1;
    presetNames[i] = cleaned;
    return file;
}

bool AmprivaProcessor::deletePreset (const juce::File& file)
{
    // Only a preset file of the folder, never anything else a caller names.
    if (! isPresetFileOf (presetFolder, file))
        return false;

    if (! file.deleteFile())
        return false;

    const auto name = file.getFileNameWithoutExtension();
    for (int i = 0; i < 2; ++i)
        if (programs[i] < 0 && namesMatch (presetNames[i], name))
            presetNames[i] = {};

    return true;
}
