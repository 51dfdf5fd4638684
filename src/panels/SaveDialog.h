#pragma once

#include "engine/TakeExport.h"
#include "panels/Overlay.h"
#include "panels/Segmented.h"
#include "ui/Widgets.h"

/*  The save and export dialog: its PROJECT page names and saves the project,
    its TAKE page (only while a take exists) chooses what of the take to
    export and how long. It only collects the choice; the main component saves
    and exports through the callbacks. Owned by the overlay; message thread.
*/
namespace vn
{
/** What the opener hands over for the TAKE page. */
struct TakeExportInfo
{
    double takeSeconds = -1.0;   ///< span of the recorded take; -1 without a song or a take
    double songSeconds = 0.0;    ///< length of the loaded song; 0 without a take
    int what = 0;                ///< the last export choice, a vn::TakeExport value
    bool wholeSong = false;      ///< the last length choice was the whole song
};

/** Seconds as m:ss, rounded to the nearest second: minutes unpadded (they
    may pass 59), seconds two digits. Negative and non-finite values count as
    0, and lengths beyond 100 hours as 100 hours, so a damaged length read from
    a file can't overflow the conversion. */
juce::String formatDuration (double seconds);

//==============================================================================
class SaveDialog : public DialogPanel
{
public:
    /** playbackSummary is empty when no song is loaded; info.takeSeconds < 0
        means there is no take (then only the PROJECT page exists). */
    SaveDialog (const juce::String& projectName, bool includePlayback, const juce::String& playbackSummary,
                const TakeExportInfo& info, bool openOnTakeTab);
    ~SaveDialog() override;

    /** The trimmed, non-empty name and whether to keep the song's settings
        (never with no song loaded). The dialog stays open. Set by the opener. */
    std::function<void (const juce::String& name, bool includePlayback)> onSave;
    /** CANCEL was pressed. Set by the opener. */
    std::function<void()> onCancel;
    /** What to export, and whether over the whole song. Set by the opener. */
    std::function<void (TakeExport what, bool wholeSong)> onExport;

    /** Shows page 0 (PROJECT) or 1 (TAKE, only with a take). */
    void setPage (int index);
    int getPage() const noexcept { return page; }
    bool hasTakePage() const noexcept { return hasTake; }

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::ToggleButton& getIncludePlaybackToggle() noexcept { return includePlaybackToggle; }
    juce::Label& getSummaryLabel() noexcept { return summaryLabel; }
    juce::Label& getProjectHelp() noexcept { return projectHelp; }
    juce::Label& getTakeHelp() noexcept { return takeHelp; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    TabSwitch& getTabs() noexcept { return tabs; }
    Segmented& getWhatSelector() noexcept { return whatSelector; }
    Segmented& getLengthSelector() noexcept { return lengthSelector; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    void updateSaveButton();
    void confirmSave();
    void updateTakeTab();

    juce::TextEditor nameEditor;
    juce::ToggleButton includePlaybackToggle { "Include playback" };
    juce::Label summaryLabel, projectHelp, takeHelp;
    juce::TextButton cancelButton { "CANCEL" }, saveButton { "SAVE" }, exportButton;
    TabSwitch tabs { juce::StringArray { "PROJECT", "TAKE" } };
    Segmented whatSelector { juce::StringArray { "TAKE", "TAKE + PLAYBACK", "DRY (DI)" }, false, "chip" };
    Segmented lengthSelector { juce::StringArray { "TAKE ONLY", "WHOLE SONG" }, false, "chip" };
    bool hasPlayback = false;
    bool hasTake = false;
    int page = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveDialog)
};
}
