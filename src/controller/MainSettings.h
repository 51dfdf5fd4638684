#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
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
    /** The recent songs: the song pipeline keeps eight, and a longer list
        in the file is cut to them when read, so that a file that grew by
        other hands can't make every menu and every quit slow. */
    inline constexpr int recentFiles = 8;
}

//==============================================================================
/** The settings file, "Vantrelo.settings" in the settings folder: the keys
    above and any others the file holds, as text. The main component owns it;
    message thread only (its lock guards the values against its own timer).

    It reads and writes the XML form of JUCE's properties file (a root
    "PROPERTIES" with one "VALUE" element per key, "name" and "val"), but
    reads only through the safe reader, in time linear in the file's size,
    and writes every value as plain text in "val", so that no value is ever
    parsed as XML on the way. A value that an earlier version stored as an
    element of its own (the device's state always was) reads as that
    element's text. Saves go through the safe write helper.

    A file the reader refuses, one that is no plain file (a pipe would block
    the start) and one beyond maxBytes or maxValues is moved aside (see setFileAside) and every key reads
    as its default; the log says where it went. When it cannot be moved it
    is left as it is and nothing is ever saved over it.
*/
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    static constexpr const char* fileName = "Vantrelo.settings";

    /** The largest file and the most elements read: the program's own file
        holds a few kilobytes in a few dozen values. A larger one is refused
        at once rather than read for seconds at every start. */
    static constexpr juce::int64 maxBytes = (juce::int64) 8 << 20;
    static constexpr int maxValues = 10000;

    /** Opens folder / fileName; saves come saveDelayMs after the last change. */
    explicit SettingsFile (const juce::File& folder, int saveDelayMs = 3000);

    /** Saves what is not saved yet. */
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    /** Where the file the reader refused was moved; none when it was read. */
    const juce::File& getSetAsideFile() const noexcept { return setAside; }

    bool needsToBeSaved() const;

    /** Writes the file now when it has unsaved changes; false when a write failed. */
    bool saveIfNeeded();

    /** Writes the file now; false when it could not be written. */
    bool save();

private:
    void propertyChanged() override;
    void timerCallback() override;
    void load();

    juce::File file, setAside;
    int saveDelayMs;
    bool changed = false, mayWrite = true, failureLogged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

/** The settings file in folder; see SettingsFile. */
std::unique_ptr<SettingsFile> openSettingsFile (const juce::File& folder, int saveDelayMs = 3000);

/** The stored device state ("audioDevice") through the safe reader: the
    "DEVICESETUP" element, or nullptr when there is none or it is refused
    (the reason is logged). */
std::unique_ptr<juce::XmlElement> readDeviceState (const juce::PropertySet&);

/** A number: the default when missing or not finite. */
double readSettingDouble (const juce::PropertySet&, juce::StringRef key, double fallback);

/** A number as above, then limited to lo..hi. */
double readSettingDouble (const juce::PropertySet&, juce::StringRef key, double fallback, double lo, double hi);

/** A whole number: the default when missing, then limited to lo..hi. */
int readSettingInt (const juce::PropertySet&, juce::StringRef key, int fallback, int lo, int hi);

bool readSettingBool (const juce::PropertySet&, juce::StringRef key, bool fallback);

/** Lines of a text ("\n" between them), empty ones dropped; at most
    maxLines of them, the first ones. */
juce::StringArray readSettingLines (const juce::PropertySet&, juce::StringRef key,
                                    int maxLines = std::numeric_limits<int>::max());

/** The scale clamped to its limits; NaN gives the default scale. */
double clampScale (double scale) noexcept;

/** The stored UI scale: "size" x 1.25 when "size" is present, else the legacy
    "scale"; then clamped. */
double readStoredScale (const juce::PropertySet&);

/** Stores a scale as "size" (after clamping) and removes the legacy "scale";
    returns the clamped scale. */
double storeScale (juce::PropertySet&, double scale);
}
