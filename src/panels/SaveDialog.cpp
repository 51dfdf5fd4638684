/*
 * Builds the save dialog's two pages and hands the user's choices to the opener's callbacks. The
 * constructor sets up the project page's name box, playback toggle and help texts. Only with a
 * take does it also add the tab switch, the take page's selectors and the export button. setPage
 * shows one page's children and hides the other's. While the user types, the name box relabels
 * SAVE as REPLACE, and the WHAT choice decides which lengths and help text the take page offers.
 */
#include "panels/SaveDialog.h"

#include "documents/Project.h"
#include "ui/Look.h"
#include "ui/Style.h"

#include <cmath>

namespace vn
{
juce::String formatDuration (double seconds)
{
    // Clamping to 100 hours (360000 s) before rounding keeps the int64 conversion in range.
    constexpr double limit = 100.0 * 3600.0;
    // NaN, infinity and negative lengths all show as "0:00".
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    // For 3725.4 s, s is 3725, which gives 62 minutes and 5 seconds, so "62:05"; minutes are never
    // wrapped into hours.
    const auto s = (juce::int64) std::round (juce::jmin (seconds, limit));
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

namespace
{
    const juce::uint32 takeDot = 0xffc0412a;

    // Indexed by the WHAT segment (TAKE, TAKE + PLAYBACK, DRY (DI)); updateTakeTab clamps the
    // index to 0..2.
    const char* const takeHelpTexts[] = {
        "Your take through your plugins as they are set now, with 1 s to ring out.",
        "Your take through your plugins, mixed with the song as the blend is set now.",
        "Your take straight from the input, without plugins \xe2\x80\x93 for reamping.",
    };

    void styleHelp (juce::Label& label)
    {
        styleLabel (label, 11.5f, juce::Colour (dialogColours::caption), false, 0.0f);
    }
}

//==============================================================================
SaveDialog::SaveDialog (const juce::String& projectName, bool includePlayback, const juce::String& playbackSummary,
                        const TakeExportInfo& info, bool openOnTakeTab)
    : DialogPanel (info.takeSeconds >= 0.0 ? "SAVE" : "SAVE PROJECT"),
      hasPlayback (playbackSummary.isNotEmpty()),
      hasTake (info.takeSeconds >= 0.0)
{
    nameEditor.setText (projectName, juce::dontSendNotification);
    nameEditor.setFont (makeFont (14.0f, false));
    nameEditor.setIndents (10, 6);
    // Return goes through triggerClick, so it takes the same path as clicking SAVE, into
    // confirmSave.
    nameEditor.onReturnKey = [this] { saveButton.triggerClick(); };
    nameEditor.onTextChange = [this] { updateSaveButton(); };
    addAndMakeVisible (nameEditor);

    // Without a song the toggle is off and disabled, so onSave never reports includePlayback as
    // true then.
    includePlaybackToggle.setToggleState (includePlayback && hasPlayback, juce::dontSendNotification);
    includePlaybackToggle.setEnabled (hasPlayback);
    addAndMakeVisible (includePlaybackToggle);

    styleHelp (summaryLabel);
    summaryLabel.setText (hasPlayback ? playbackSummary : juce::String ("No audio file loaded."),
                          juce::dontSendNotification);
    addAndMakeVisible (summaryLabel);

    styleHelp (projectHelp);
    projectHelp.setJustificationType (juce::Justification::topLeft);
    projectHelp.setText (juce::String::fromUTF8 (
                             "A project always keeps the sound: plugins and their settings, order, bypass, input "
                             "and blend. Without playback, loading the project keeps the file that is loaded. The "
                             "audio file is not copied \xe2\x80\x93 if you move it, Vantrelo asks where it went."),
                         juce::dontSendNotification);
    addAndMakeVisible (projectHelp);

    setStyle (cancelButton, "chip", 0, 12.0f, true);
    setStyle (saveButton, "accent", dialogColours::confirm, 12.0f, true);
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    saveButton.onClick = [this] { confirmSave(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (saveButton);

    // Labels the button for the opening name before any typing.
    updateSaveButton();

    if (hasTake)
    {
        // Tab 1 is TAKE; the dot marks that a take is waiting there.
        tabs.setDot (1, juce::Colour (takeDot));
        tabs.repaint();
        tabs.onChange = [this] (int index) { setPage (index); };
        addAndMakeVisible (tabs);

        // A stored choice outside 0..2 is clamped so it always selects an existing segment.
        whatSelector.setSelected (juce::jlimit (0, 2, info.what));
        whatSelector.onChange = [this] (int) { updateTakeTab(); };

        const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
        lengthSelector.getButton (0)->setButtonText ("TAKE ONLY" + dot + formatDuration (info.takeSeconds));
        lengthSelector.getButton (1)->setButtonText ("WHOLE SONG" + dot + formatDuration (info.songSeconds));
        lengthSelector.resized();
        lengthSelector.setSelected (info.wholeSong ? 1 : 0);
        lengthSelector.onChange = [this] (int) { updateTakeTab(); };

        styleHelp (takeHelp);
        takeHelp.setJustificationType (juce::Justification::topLeft);

        setStyle (exportButton, "accent", palette::teal, 12.0f, true);
        exportButton.setButtonText (juce::String::fromUTF8 ("EXPORT\xe2\x80\xa6"));
        exportButton.onClick = [this]
        {
            if (onExport)
                onExport ((TakeExport) whatSelector.getSelected(), lengthSelector.getSelected() == 1);
        };

        addAndMakeVisible (whatSelector);
        addAndMakeVisible (lengthSelector);
        addAndMakeVisible (takeHelp);
        addAndMakeVisible (exportButton);

        // Sets the help text and the length selector's enabled state for the opening choice.
        updateTakeTab();
    }

    // Without a take, the dialog always opens on the PROJECT page, whatever openOnTakeTab says.
    setPage (hasTake && openOnTakeTab ? 1 : 0);

    // Once shown, the name box has the focus with its text selected, so
    // typing replaces it; nothing happens when the dialog is gone by then or
    // opened on its take page.
    juce::MessageManager::callAsync ([field = juce::Component::SafePointer<juce::TextEditor> (&nameEditor)]
    {
        if (field != nullptr && field->isShowing())
        {
            field->grabKeyboardFocus();
            field->selectAll();
        }
    });
}

SaveDialog::~SaveDialog() = default;

//==============================================================================
void SaveDialog::updateSaveButton()
{
    // The file the project save would write; a folder of that name doesn't count.
    const auto t = nameEditor.getText().trim();
    // An empty or blank name skips the file check and keeps the label SAVE.
    const bool exists = t.isNotEmpty() && getProjectFileForName (t).existsAsFile();
    saveButton.setButtonText (exists ? "REPLACE" : "SAVE");
}

void SaveDialog::confirmSave()
{
    const auto t = nameEditor.getText().trim();
    // A blank name only returns focus to the box; onSave is not called, and the dialog stays open
    // either way.
    if (t.isEmpty())
    {
        nameEditor.grabKeyboardFocus();
        return;
    }
    if (onSave)
        onSave (t, includePlaybackToggle.getToggleState());
}

void SaveDialog::updateTakeTab()
{
    const int a = whatSelector.getSelected();
    // Only TAKE + PLAYBACK can span the whole song; the other choices force TAKE ONLY, so onExport
    // then gets wholeSong false.
    lengthSelector.setEnabled (a == 1);
    if (a != 1)
        lengthSelector.setSelected (0);
    takeHelp.setText (juce::String::fromUTF8 (takeHelpTexts[juce::jlimit (0, 2, a)]) + " WAV 24 bit.",
                      juce::dontSendNotification);
}

void SaveDialog::setPage (int index)
{
    // setPage (5) shows page 1 with a take; without one, any index gives page 0.
    page = hasTake ? juce::jlimit (0, 1, index) : 0;
    tabs.setSelected (page);

    const bool projectPage = page == 0;
    nameEditor.setVisible (projectPage);
    includePlaybackToggle.setVisible (projectPage);
    summaryLabel.setVisible (projectPage);
    projectHelp.setVisible (projectPage);
    saveButton.setVisible (projectPage);

    // The take page's parts exist as children only with a take.
    whatSelector.setVisible (! projectPage);
    lengthSelector.setVisible (! projectPage);
    takeHelp.setVisible (! projectPage);
    exportButton.setVisible (! projectPage);

    repaint();
}

//==============================================================================
void SaveDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);
    g.setColour (juce::Colour (dialogColours::caption));
    g.setFont (makeFont (11.0f, true).withExtraKerningFactor (0.12f));
    const auto just = juce::Justification::centredLeft;
    // The captions are painted rather than placed as labels, so they follow the page. WHAT at y 54
    // and LENGTH at y 114 sit 22 px above their selectors at 76 and 136.
    if (page == 1)
    {
        drawTextWithGlyphs (g, "WHAT", { 22.0f, 54.0f, 140.0f, 18.0f }, just, true);
        drawTextWithGlyphs (g, "LENGTH", { 22.0f, 114.0f, 140.0f, 18.0f }, just, true);
    }
    else
    {
        // NAME shares the name box's y and height (58, 30), left of it at x 172.
        drawTextWithGlyphs (g, "NAME", { 22.0f, 58.0f, 140.0f, 30.0f }, just, true);
    }
}

void SaveDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    // The tabs start 34 px past the painted title's width, so they move when the title is "SAVE"
    // rather than "SAVE PROJECT".
    const int tw = (int) std::ceil (glyphTextWidth (makeFont (13.0f, true).withExtraKerningFactor (0.14f), getTitle()));

    tabs.setBounds (tw + 34, 8, tabs.getIdealWidth(), 24);
    nameEditor.setBounds (172, 58, w - 194, 30);
    includePlaybackToggle.setBounds (22, 104, w - 44, 22);
    summaryLabel.setBounds (48, 126, w - 70, 18);
    projectHelp.setBounds (48, 154, w - 70, 60);
    whatSelector.setBounds (22, 76, w - 44, 28);
    // Two thirds of the row less the margins; at w = 500 that is (1000 - 88) / 3 = 304 px.
    lengthSelector.setBounds (22, 136, (2 * w - 88) / 3, 28);
    takeHelp.setBounds (22, 174, w - 44, 36);
    saveButton.setBounds (w - 122, h - 48, 100, 30);
    // Export takes the save button's place; setPage only ever shows one of the two.
    exportButton.setBounds (saveButton.getBounds());
    // Cancel sits 8 px left of the button beside it.
    cancelButton.setBounds (saveButton.getX() - 108, h - 48, 100, 30);
}
}
