#include "SetMainTestSupport.h"
#include "panels/SpeedKeyPanel.h"
#include "panels/TempoPanel.h"
#include "setlist/SongStrip.h"
#include "song/ChipTempo.h"

#include <cmath>

using namespace vn;
using vn::test::SetFixture;

TEST (MainTempo, TheChipTheSpeedPanelTheSetCardAndTheSummaryShowOneTempo)
{
    // A steady song at 140 whose stored beats wander around it by 20 ms
    // over every six bars, as detected beats do: the eight-beat tempo reads
    // 139 a second after the start and 141 five seconds after it.
    SetFixture f;
    auto& main = *f.main;
    const auto file = f.song ("Steady.wav", 30.0, 140.0);
    auto grid = std::make_shared<BeatGrid>();
    for (int i = 0; i * 60.0 / 140.0 < 31.0; ++i)
        grid->beats.push_back (i * 60.0 / 140.0 + 0.02 * std::sin (2.0 * M_PI * i / 24.0));
    grid->updateDerived();
    ASSERT_EQ (ChipTempo::wholeTempo (grid->getTempoAt (1.0)), 139);
    ASSERT_EQ (ChipTempo::wholeTempo (grid->getTempoAt (5.0)), 141);

    // In a set, as its file gives it back, and loaded from there.
    SetList set;
    set.name = "Gig";
    SetEntry entry;
    entry.state.file = file.getFullPathName();
    entry.state.grid = grid;
    entry.state.songStart = 0.0;
    entry.length = 30.0;
    set.songs.push_back (entry);
    const auto setFile = f.setFileFor ("Gig");
    setFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (set.saveToFile (setFile));
    ASSERT_TRUE (main.openSet (setFile));
    main.loadSong (file.getFullPathName(), main.setList.songs[0].state);
    ASSERT_TRUE (test::waitForSong (main, false));

    main.updateControls();
    EXPECT_EQ (main.tempoChip.getButtonText(), juce::String::fromUTF8 ("140 BPM \xc2\xb7 4/4"));
    EXPECT_TRUE (SongStrip::getInfoText (main.setList.songs[0], {}).startsWith ("140 BPM"))
        << SongStrip::getInfoText (main.setList.songs[0], {});
    EXPECT_TRUE (main.getSongDescription().contains (", 140 BPM")) << main.getSongDescription();
    main.showSpeedKeyPanel();
    ASSERT_NE (main.overlay, nullptr);
    const auto* panel = dynamic_cast<SpeedKeyPanel*> (main.overlay->getPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (ChipTempo::wholeTempo (panel->getOriginalBpm()), 140);
    main.closeOverlay();

    // The tempo panel's range is the sections', one tempo here.
    EXPECT_FALSE (TempoPanel::getStatusText (grid.get()).contains ("song "))
        << TempoPanel::getStatusText (grid.get());
}
