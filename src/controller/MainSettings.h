#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/*  The settings file's keys, their defaults and limits, and the readers that
    apply them. Kept apart from the main component (which owns the file) so
    that the rules can be checked without a window. Message thread only, like
    the file itself.

    Values are JUCE's text forms. A value of the wrong form reads as JUCE
    converts it (a word reads as 0), except that a value which is not a finite
    number ("nan", "inf") reads as the key's default; limits apply after that.
*/
namespace vn::settingKeys
{
inline constexpr const char* audioDevice        = "audioDevice";
inline constexpr const char* keys               = "keys";
inline constexpr const char* keysClick          = "keysClick";
inline constexpr const char* globalKeys         = "globalKeys";
inline constexpr const char* tips               = "tips";
inline constexpr const char* pluginList         = "pluginList";
inline constexpr const char* tunerMute          = "tunerMute";
inline constexpr const char* tunerA4            = "tunerA4";
inline constexpr const char* includePlayback    = "includePlayback";
inline constexpr const char* recentFiles        = "recentFiles";
inline constexpr const char* setAutoNext        = "setAutoNext";
inline constexpr const char* setTimeMode        = "setTimeMode";
inline constexpr const char* clickOn            = "clickOn";
inline constexpr const char* clickFromSongStart = "clickFromSongStart";
inline constexpr const char* clickOnlyOne       = "clickOnlyOne";
inline constexpr const char* clickAccent        = "clickAccent";
inline constexpr const char* projectName        = "projectName";
inline constexpr const char* setFile            = "setFile";
inline constexpr const char* setCur             = "setCur";
inline constexpr const char* setTab             = "setTab";
inline constexpr const char* size               = "size";
inline constexpr const char* scale              = "scale";
inline constexpr const char* takeExport         = "takeExport";
inline constexpr const char* takeExportWhole    = "takeExportWhole";
inline constexpr const char* takeExportDir      = "takeExportDir";
}

namespace vn
{
/** Defaults and limits of the keys that have them. */
namespace settingLimits
{
    inline constexpr bool globalKeys = false;
    inline constexpr bool tips = true;
    inline constexpr bool tunerMute = false;
    inline constexpr double tunerA4 = 440.0, tunerA4Min = 430.0, tunerA4Max = 450.0;
    inline constexpr bool includePlayback = true;
    inline constexpr bool setAutoNext = true;
    inline constexpr int setTimeMode = 0;
    inline constexpr bool clickOn = false, clickFromSongStart = false, clickOnlyOne = false, clickAccent = true;
    inline constexpr int setCur = -1;
    inline constexpr bool setTab = false;
    inline constexpr double size = 1.0;                  ///< scale / 1.25
    inline constexpr double scale = 1.25;                ///< the legacy key: the scale itself
    inline constexpr double scaleMin = 0.75, scaleMax = 2.0;
    inline constexpr double sizePerScale = 1.25;         ///< "size" 1.0 is scale 1.25
    inline constexpr int takeExport = 0;
    inline constexpr bool takeExportWhole = false;
}

/** The settings file in folder: "Vantrelo.settings", XML, saved 3 s after
    the last change and when the object goes. The file need not exist. */
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& folder);

/** A number: the default when missing or not finite. */
double readSettingDouble (const juce::PropertySet&, juce::StringRef key, double fallback);

/** A number as above, then limited to lo..hi. */
double readSettingDouble (const juce::PropertySet&, juce::StringRef key, double fallback, double lo, double hi);

/** A whole number: the default when missing, then limited to lo..hi. */
int readSettingInt (const juce::PropertySet&, juce::StringRef key, int fallback, int lo, int hi);

bool readSettingBool (const juce::PropertySet&, juce::StringRef key, bool fallback);

/** Lines of a text ("\n" between them), empty ones dropped. */
juce::StringArray readSettingLines (const juce::PropertySet&, juce::StringRef key);

/** The scale clamped to its limits; NaN gives the default scale. */
double clampScale (double scale) noexcept;

/** The stored UI scale: "size" x 1.25 when "size" is present, else the legacy
    "scale"; then clamped. */
double readStoredScale (const juce::PropertySet&);

/** Stores a scale as "size" (after clamping) and removes the legacy "scale";
    returns the clamped scale. */
double storeScale (juce::PropertySet&, double scale);
}
