// The settings file: bytes as "Vantrelo.settings", read as a start reads it
// (set aside when refused), then the values that are XML or numbers read
// as the main component reads them.
#include "FuzzSupport.h"

#include "controller/MainSettings.h"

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
        (void) vn::readSettingLines (settings, vn::settingKeys::recentFiles);
    }

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "Vantrelo.settings*"))
        f.deleteFile();
    return 0;
}
