/*
 * Checks vn::formatDuration and vn::SaveDialog. The duration tests cover rounding and the guard
 * against negative, non-finite and huge lengths. The dialog tests build the dialog through
 * makeDialog, with or without a take page, under the WithLook fixture. They check which page,
 * tabs, selectors and buttons each construction shows, and how the what selector enables or locks
 * the length selector. They also check what onExport, onSave and onCancel receive, when SAVE reads
 * REPLACE, and the fixed layout at 540 by 262.
 */
#include "PanelsTestSupport.h"
#include "panels/SaveDialog.h"

#include <limits>

TEST (FormatDuration, RoundsToWholeSecondsAndGuardsDamagedLengths)
{
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        { 42.4, "0:42" },
        { 119.6, "2:00" },
        { 3725.0, "62:05" },
        { 59.5, "1:00" },
        { 0.0, "0:00" },
        { -3.0, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
        { -std::numeric_limits<double>::infinity(), "0:00" },
        { 1e300, "6000:00" },             // limited to 100 hours
        { 360000.4, "6000:00" },
    };

    // The streamed seconds value names the failing case, since several cases expect the same text.
    for (const auto& c : cases)
        EXPECT_EQ (vn::formatDuration (c.seconds), c.text) << c.seconds;
}

//==============================================================================
#include "documents/DocumentTestSupport.h"
#include "documents/Project.h"
#include "ui/Style.h"

#include <cmath>

using SaveDialogTest = vn::test::WithLook;
using vn::test::typeInto;

namespace
{
// Records onExport calls: how many arrived and the arguments of the last one. The defaults only
// stand for "not yet called".
struct Exported
{
    int calls = 0;
    vn::TakeExport what = vn::takeExportTake;
    bool whole = false;
};

// A negative take builds a dialog without a take page, and the song length is then 0. With song
// false the summary passed in is empty, which the dialog replaces by its own "No audio file
// loaded." text.
std::unique_ptr<vn::SaveDialog> makeDialog (double take, bool song, bool openOnTake, int what, bool whole,
                                            bool includePlayback = true)
{
    vn::TakeExportInfo info;
    info.takeSeconds = take;
    // 200.4 rounds to 200 s, which the WHOLE SONG label shows as 3:20.
    info.songSeconds = take >= 0 ? 200.4 : 0.0;
    info.what = what;
    info.wholeSong = whole;
    auto d = std::make_unique<vn::SaveDialog> ("New project", includePlayback,
                                               song ? "song.flac, 120 BPM, count-in 1 bar" : "", info, openOnTake);
    // Setting the size runs the layout; the Layout test expects its bounds for exactly 540 by 262.
    d->setSize (540, 262);
    return d;
}
}

// what and whole are the stored choices, and page is the expected starting page. whatShown and
// lengthShown are checked only with a take. Stored what values outside 0..2 clamp into that range.
// Only what 1 keeps the length selector enabled; with 0 or 2 it shows TAKE ONLY even when whole
// was stored as true.
TEST_F (SaveDialogTest, OpensWithThePagesTabsAndChoicesItWasGiven)
{
    // Separator placed between each length label and its duration.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    struct Case
    {
        const char* name; double take; bool song; bool openOnTake; int what; bool whole;
        const char* title; int page; bool toggleOn; int whatShown; int lengthShown; bool lengthEnabled;
    };
    const Case cases[] = {
        { "no take, no song",          -1.0, false, true,  1, true,  "SAVE PROJECT", 0, false, -1, -1, true },
        { "no take, song",             -1.0, true,  true,  1, true,  "SAVE PROJECT", 0, true,  -1, -1, true },
        { "take, take tab, whole",     42.4, true,  true,  1, true,  "SAVE",         1, true,   1,  1, true },
        { "take, project tab",         42.4, true,  false, 1, false, "SAVE",         0, true,   1,  0, true },
        { "take only kept for take 0", 42.4, true,  true,  0, true,  "SAVE",         1, true,   0,  0, false },
        { "stored -1 clamps to 0",     42.4, true,  true, -1, false, "SAVE",         1, true,   0,  0, false },
        { "stored 5 clamps to 2",      42.4, false, true,  5, true,  "SAVE",         1, false,  2,  0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = makeDialog (c.take, c.song, c.openOnTake, c.what, c.whole);
        // A take page exists exactly when the take length is not negative, so -1.0 stands for "no
        // take".
        const bool take = c.take >= 0;

        EXPECT_EQ (d->getTitle(), c.title);
        EXPECT_EQ (d->hasTakePage(), take);
        EXPECT_EQ (d->getPage(), c.page);
        // Without a take, the tabs, the export button and the what selector are not even children
        // of the dialog, not merely hidden.
        EXPECT_EQ (d->getTabs().getParentComponent(), take ? d.get() : nullptr);
        EXPECT_EQ (d->getExportButton().getParentComponent(), take ? d.get() : nullptr);
        EXPECT_EQ (d->getWhatSelector().getParentComponent(), take ? d.get() : nullptr);
        if (take)
        {
            EXPECT_EQ (d->getTabs().getSelected(), c.page);
            EXPECT_EQ (d->getTabs().getDotIndex(), 1);
            EXPECT_EQ (d->getTabs().getDotColour().getARGB(), 0xffc0412au);
            EXPECT_EQ (d->getLengthSelector().getButton (0)->getButtonText(), "TAKE ONLY" + dot + "0:42");
            EXPECT_EQ (d->getLengthSelector().getButton (1)->getButtonText(), "WHOLE SONG" + dot + "3:20");
            EXPECT_EQ (d->getExportButton().getButtonText(), juce::String::fromUTF8 ("EXPORT\xe2\x80\xa6"));
            EXPECT_EQ (d->getWhatSelector().getSelected(), c.whatShown);
            EXPECT_EQ (d->getLengthSelector().getSelected(), c.lengthShown);
            EXPECT_EQ (d->getLengthSelector().isEnabled(), c.lengthEnabled);
            EXPECT_TRUE (d->getTakeHelp().getText().endsWith (" WAV 24 bit."));
        }

        // What is shown on which page; CANCEL always.
        const bool onProject = c.page == 0;
        EXPECT_EQ (d->getNameEditor().isVisible(), onProject);
        EXPECT_EQ (d->getSaveButton().isVisible(), onProject);
        EXPECT_EQ (d->getIncludePlaybackToggle().isVisible(), onProject);
        EXPECT_EQ (d->getExportButton().isVisible(), take && ! onProject);
        EXPECT_TRUE (d->getCancelButton().isVisible());

        // With includePlayback passed as true, the toggle ends up on only when a song is loaded,
        // and it can be changed only then.
        EXPECT_EQ (d->getIncludePlaybackToggle().getToggleState(), c.toggleOn);
        EXPECT_EQ (d->getIncludePlaybackToggle().isEnabled(), c.song);
        EXPECT_EQ (d->getSummaryLabel().getText(),
                   c.song ? "song.flac, 120 BPM, count-in 1 bar" : "No audio file loaded.");

        if (take)
        {
            Exported ex;
            d->onExport = [&ex] (vn::TakeExport w, bool whole) { ++ex.calls; ex.what = w; ex.whole = whole; };
            // Switching to the take page first makes EXPORT visible. The press reports the clamped
            // choice shown, not the stored one: a stored 5 exports what 2.
            d->setPage (1);
            vn::test::pressButton (d->getExportButton());
            EXPECT_EQ ((int) ex.what, c.whatShown);
            EXPECT_EQ (ex.whole, c.lengthShown == 1);
        }
    }
}

// The what choice decides whether the length selector is enabled, which help text is shown, and
// what onExport receives.
TEST_F (SaveDialogTest, WhatChoosesWhetherLengthMatters)
{
    auto d = makeDialog (42.4, true, true, 1, true);
    auto& what = d->getWhatSelector();
    auto& length = d->getLengthSelector();
    Exported ex;
    d->onExport = [&ex] (vn::TakeExport w, bool whole) { ++ex.calls; ex.what = w; ex.whole = whole; };

    // Help texts indexed by the what selector's segment.
    const juce::String helps[] = {
        "Your take through your plugins as they are set now, with 1 s to ring out. WAV 24 bit.",
        "Your take through your plugins, mixed with the song as the blend is set now. WAV 24 bit.",
        juce::String::fromUTF8 ("Your take straight from the input, without plugins \xe2\x80\x93 for reamping. WAV 24 bit."),
    };
    // The dialog was built with what 1, so the help for that choice is shown first.
    EXPECT_EQ (d->getTakeHelp().getText(), helps[1]);

    // "DRY (DI)" drops WHOLE SONG; back on TAKE + PLAYBACK it stays dropped.
    vn::test::pressButton (*what.getButton (2));
    EXPECT_FALSE (length.isEnabled());
    EXPECT_EQ (length.getSelected(), 0);
    EXPECT_EQ (d->getTakeHelp().getText(), helps[2]);
    vn::test::pressButton (*length.getButton (1));      // disabled: ignored
    EXPECT_EQ (length.getSelected(), 0);

    vn::test::pressButton (*what.getButton (1));
    EXPECT_TRUE (length.isEnabled());
    EXPECT_EQ (length.getSelected(), 0);
    vn::test::pressButton (*length.getButton (1));
    vn::test::pressButton (d->getExportButton());
    EXPECT_EQ (ex.calls, 1);
    EXPECT_EQ (ex.what, vn::takeExportTakeWithPlayback);
    EXPECT_TRUE (ex.whole);

    // Segment 0 also forces TAKE ONLY, so the WHOLE SONG choice made just before is not exported.
    vn::test::pressButton (*what.getButton (0));
    EXPECT_EQ (d->getTakeHelp().getText(), helps[0]);
    vn::test::pressButton (d->getExportButton());
    EXPECT_EQ (ex.what, vn::takeExportTake);
    EXPECT_FALSE (ex.whole);

    // The tabs switch pages; a click on the shown tab does nothing.
    auto& tabs = d->getTabs();
    // Press and release at the centre of tab 0 count as a click, which switches to the project
    // page.
    vn::test::clickOrDrag (tabs, tabs.getTabBounds (0).getCentre().toFloat(), tabs.getTabBounds (0).getCentre().toFloat());
    EXPECT_EQ (d->getPage(), 0);
    EXPECT_TRUE (d->getNameEditor().isVisible());
    EXPECT_FALSE (d->getExportButton().isVisible());
    // Out-of-range pages clamp to the last page, and a dialog without a take has only page 0.
    d->setPage (7);
    EXPECT_EQ (d->getPage(), 1);
    EXPECT_EQ (tabs.getSelected(), 1);

    // Without a take there is no other page.
    auto plain = makeDialog (-1.0, true, false, 0, false);
    plain->setPage (1);
    EXPECT_EQ (plain->getPage(), 0);
}

// The save button reads REPLACE only when the trimmed name maps, through getProjectFileForName, to
// an existing file. A directory of that name does not count, and neither does a blank name. The
// projects are created inside a TemporaryHome.
TEST_F (SaveDialogTest, SaveReadsReplaceForTheFileTheProjectSaveWrites)
{
    vn::test::TemporaryHome home;
    ASSERT_TRUE (vn::getProjectFileForName ("Blues in A").create());
    ASSERT_TRUE (vn::getProjectFileForName ("AC/DC").create());
    ASSERT_TRUE (vn::getProjectFileForName ("Folder").createDirectory());

    auto d = makeDialog (-1.0, true, false, 0, false);
    EXPECT_EQ (d->getSaveButton().getButtonText(), "SAVE");

    struct Case { const char* typed; const char* text; };
    const Case cases[] = {
        { "Blues in A", "REPLACE" },
        { "   Blues in A  ", "REPLACE" },      // surrounding spaces are the same name
        { " AC/DC", "REPLACE" },               // a name the file name must change
        { "Folder", "SAVE" },                  // a folder of that name is no project
        { "Blues in B", "SAVE" },
        { "   ", "SAVE" },
    };
    for (const auto& c : cases)
    {
        // The button text is checked right after typing, with no click in between.
        typeInto (d->getNameEditor(), c.typed);
        EXPECT_EQ (d->getSaveButton().getButtonText(), c.text) << c.typed;
    }
}

TEST_F (SaveDialogTest, SaveHandsOnTheTrimmedNameAndThePlaybackChoice)
{
    // expected is true only when a song is loaded and includePlayback was passed as true.
    struct Case { bool song; bool include; bool expected; };
    for (auto c : { Case { true, true, true }, Case { true, false, false }, Case { false, true, false } })
    {
        SCOPED_TRACE (juce::String ("song ") + (c.song ? "yes" : "no") + ", include " + (c.include ? "yes" : "no"));
        auto d = makeDialog (-1.0, c.song, false, 0, false, c.include);
        juce::StringArray names;
        // playback starts at the opposite of the expected value, so the check below passes only if
        // onSave actually wrote it.
        bool playback = ! c.expected;
        int cancels = 0;
        d->onSave = [&] (const juce::String& n, bool p) { names.add (n); playback = p; };
        d->onCancel = [&] { ++cancels; };

        // Empty and all-space names must not reach onSave at all.
        for (auto* typed : { "", "   " })
        {
            typeInto (d->getNameEditor(), typed);
            vn::test::pressButton (d->getSaveButton());
        }
        EXPECT_TRUE (names.isEmpty());

        typeInto (d->getNameEditor(), "  Lead tone ");
        d->getNameEditor().onReturnKey();           // Return is a click on SAVE
        // The message loop runs before checking, so work the dialog posts to it has completed.
        vn::test::runMessageLoop();
        // onSave receives the name with its surrounding spaces trimmed.
        EXPECT_EQ (names, juce::StringArray { "Lead tone" });
        EXPECT_EQ (playback, c.expected);

        vn::test::pressButton (d->getCancelButton());
        EXPECT_EQ (cancels, 1);
    }
}

TEST_F (SaveDialogTest, Layout)
{
    auto d = makeDialog (42.4, true, false, 1, false);
    using R = juce::Rectangle<int>;
    // Width of the title "SAVE" in the title font, rounded up; the tabs start 34 pixels to its
    // right.
    const int tw = (int) std::ceil (vn::makeFont (13.0f, true).withExtraKerningFactor (0.14f).getStringWidthFloat ("SAVE"));
    EXPECT_EQ (d->getTabs().getBounds(), R (tw + 34, 8, d->getTabs().getIdealWidth(), 24));
    EXPECT_EQ (d->getNameEditor().getBounds(), R (172, 58, 346, 30));
    EXPECT_EQ (d->getWhatSelector().getBounds(), R (22, 76, 496, 28));
    EXPECT_EQ (d->getLengthSelector().getBounds(), R (22, 136, 330, 28));
    EXPECT_EQ (d->getSaveButton().getBounds(), R (418, 214, 100, 30));
    // EXPORT takes the same place as SAVE, since only one of the two is visible on each page.
    EXPECT_EQ (d->getExportButton().getBounds(), d->getSaveButton().getBounds());
    EXPECT_EQ (d->getCancelButton().getBounds(), R (310, 214, 100, 30));
    EXPECT_EQ (vn::readStyle (d->getExportButton()), "accent");
    // The export button carries the accent style together with a colour in its "accent" property.
    EXPECT_EQ ((juce::int64) d->getExportButton().getProperties()["accent"], (juce::int64) 0xff2f6e6a);
}
