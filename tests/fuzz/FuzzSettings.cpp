// The settings file: bytes as "Vantrelo.settings", read as a start reads it
// (set aside when refused), then the values that are XML or numbers read
// as the main component reads them, and every value through JUCE's string
// steps.
#include "FuzzSupport.h"

#include "controller/MainSettings.h"
#include "panels/KeyBindings.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();

    const auto scratch = vn::fuzz::writeScratchFile (data, size, ".settings");
    const auto folder = scratch.getParentDirectory();
    scratch.moveFileTo (folder.getChildFile (vn::SettingsFile::fileName));

    {
        vn::SettingsFile settings (folder);
        (void) vn::readDeviceState (settings);
        (void) vn::readStoredScale (settings);
        (void) vn::readSettingDouble (settings, vn::settingKeys::tunerA4, 440.0, 430.0, 450.0);
        for (const auto& line : vn::readSettingLines (settings, vn::settingKeys::recentFiles))
            vn::fuzz::stepThroughText (line);
        (void) vn::parseKeyBindings (settings.getValue (vn::settingKeys::keys), true);
        for (const auto& value : settings.getAllProperties().getAllValues())
            vn::fuzz::stepThroughText (value);
    }

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "Vantrelo.settings*"))
        f.deleteFile();
    return 0;
}
