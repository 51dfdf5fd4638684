#include "SongTestSupport.h"
#include "TestDisplay.h"

#include "app/SafeText.h"
#include "documents/Project.h"
#include "plugins/PluginCatalog.h"
#include "ui/Look.h"
#include "ui/Widgets.h"

#include "TakeFeeder.h"

/*  Songs as a user brings them in: the program on a display of the test's
    own, files dragged onto its window over XDND from a small drag-source
    program, and what the log, the settings and a screenshot then show. */
namespace vn::test
{
namespace
{
class SongsEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        (root / "music").createDirectory();
    }

    /** Drags file from a drag-source window to the middle of the program's waveform. */
    void dragOnto (const juce::String& window, const juce::File& file)
    {
        dragOnto (window, file.getFullPathName());
    }

    /** The same for a path or a "file://" URI, which the drag source sends as it is. */
    void dragOnto (const juce::String& window, const juce::String& pathOrUri)
    {
        TestProcess source;
        ASSERT_TRUE (source.start ({ VN_DRAG_SOURCE, pathOrUri }, env()));
        // The window manager may hold the new window back while the
        // program keeps it busy: map and raise it ourselves.
        juce::String sourceId;
        for (int i = 0; i < 200 && sourceId.isEmpty(); ++i)
        {
            sourceId = findWindows ("DragSource", 0, false)[0];
            if (sourceId.isEmpty())
                juce::Thread::sleep (100);
        }
        ASSERT_TRUE (sourceId.isNotEmpty());
        xdo ({ "windowmap", "--sync", sourceId });
        xdo ({ "windowraise", sourceId });
        for (int i = 0; i < 100 && geometry (sourceId).getWidth() < 150; ++i)
            juce::Thread::sleep (100);
        const auto from = geometry (sourceId).getCentre();
        const auto target = geometry (window);
        const juce::Point<int> to (target.getX() + target.getWidth() / 2, target.getY() + target.getHeight() * 3 / 10);

        xdo ({ "mousemove", juce::String (from.x), juce::String (from.y) });
        juce::Thread::sleep (200);
        xdo ({ "mousedown", "1" });
        for (int i = 1; i <= 20; ++i)
        {
            const auto p = from + (to - from) * i / 20;
            xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            juce::Thread::sleep (60);
        }
        // XDND answers each move with a status message: give the target
        // time to say it takes the drop before letting go.
        for (int i = 0; i < 5; ++i)
        {
            juce::Thread::sleep (200);
            xdo ({ "mousemove", juce::String (to.x + 2 * (i % 2)), juce::String (to.y + 2) });
        }
        juce::Thread::sleep (500);
        xdo ({ "mouseup", "1" });
        EXPECT_TRUE (source.waitForExit (15000)) << "the drop never ended";
    }

    /** Sends SIGTERM and expects the program to end by itself with exit code 0. */
    static void quitCleanly (TestProcess& program)
    {
        program.kill (SIGTERM);
        EXPECT_TRUE (program.waitForExit (20000));
        EXPECT_EQ (program.getTermSignal(), 0) << "ended by a signal";
        EXPECT_EQ (program.getExitCode(), 0);
    }
};

/** Renames file within its folder to a name of raw bytes, which need not be
    UTF-8 (as an archive from another system or an old disk leaves them). */
bool renameToBytes (const juce::File& file, const std::string& name)
{
    const auto target = file.getParentDirectory().getFullPathName().toStdString() + "/" + name;
    return ::rename (file.getFullPathName().toRawUTF8(), target.c_str()) == 0;
}

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
}

TEST_F (SongsEndToEnd, DroppedSongsLoadAndAreRememberedTextIsRefused)
{
    const auto song = writeSong ((root / "music").getChildFile ("clicks.wav"), makeClicks (60.0, 120.0));
    const auto text = (root / "music").getChildFile ("notes.txt");
    text.replaceWithText ("just words");
    const auto fake = (root / "music").getChildFile ("song.wav");
    fake.replaceWithText ("just words in a wav");

    {
        auto program = startProgram();
        const auto window = findWindow ("Vantrelo");
        ASSERT_TRUE (window.isNotEmpty());

        dragOnto (window, text);
        EXPECT_FALSE (log().contains ("Loading song: ")) << "a text file was taken";

        // A drop that the loaded machine lost on the way is tried again.
        for (int attempt = 0; attempt < 3 && ! waitForLog ("Loading song: clicks.wav", attempt == 0 ? 0 : 5000); ++attempt)
            dragOnto (window, song);
        ASSERT_TRUE (waitForLog ("Song loaded: 60.0 s, file 44100 Hz, ")) << log();
        EXPECT_TRUE (log().contains ("Loading song: clicks.wav"));

        // For a person: the bars of the analysed song.
        juce::Thread::sleep (4000);
        const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("songs-dropped.png");
        runCommand ({ "import", "-window", "root", shot.getFullPathName() }, env(), 20000);
        EXPECT_TRUE (shot.existsAsFile());

        for (int attempt = 0; attempt < 3 && ! waitForLog ("Loading song: song.wav", attempt == 0 ? 0 : 5000); ++attempt)
            dragOnto (window, fake);
        EXPECT_TRUE (waitForLog ("Song failed: Can't read ", 60000)) << log();

        program->kill (SIGTERM);
        EXPECT_TRUE (program->waitForExit (20000));
    }

    // The next start's load menu lists what was loaded: the settings hold it.
    juce::Array<juce::File> settingsFiles;
    home().findChildFiles (settingsFiles, juce::File::findFiles, true, "Vantrelo.settings");
    ASSERT_EQ (settingsFiles.size(), 1);
    const auto settings = settingsFiles[0].loadFileAsString();
    EXPECT_TRUE (settings.contains (song.getFullPathName())) << settings;
    EXPECT_TRUE (settings.contains (fake.getFullPathName()) == false);
}

// A song whose name is Latin-1, dropped from a file manager: no String holds
// such a name, so the program can't open the file, and says its name can't
// be read, though a song carrying the repaired name lies beside it. That
// song, dropped itself (its name holds U+FFFD as text), loads.
TEST_F (SongsEndToEnd, ADroppedNameThatIsNotUtf8SaysItsNameCantBeRead)
{
    const auto song = writeSong ((root / "music").getChildFile ("latin.wav"), makeClicks (10.0, 120.0));
    ASSERT_TRUE (renameToBytes (song, "caf\xe9.wav"));
    const auto lookalike = writeSong ((root / "music").getChildFile (utf8 ("caf\xef\xbf\xbd.wav")), makeClicks (6.0, 120.0));
    const auto uri = "file://" + (root / "music").getFullPathName() + "/caf%E9.wav";

    auto program = startProgram();
    const auto window = findWindow ("Vantrelo");
    ASSERT_TRUE (window.isNotEmpty());

    const auto refused = "Song failed: " + unreadableNameText (utf8 ("caf\xef\xbf\xbd.wav"));
    for (int attempt = 0; attempt < 3 && ! waitForLog (refused, attempt == 0 ? 0 : 5000); ++attempt)
        dragOnto (window, uri);
    EXPECT_TRUE (waitForLog (refused, 60000)) << log();
    EXPECT_FALSE (log().contains ("Song loaded: ")) << "another file was read";

    for (int attempt = 0; attempt < 3 && ! waitForLog ("Song loaded: 6.0 s", attempt == 0 ? 0 : 5000); ++attempt)
        dragOnto (window, lookalike);
    EXPECT_TRUE (waitForLog ("Song loaded: 6.0 s", 60000)) << log();
    EXPECT_TRUE (program->isRunning());
    quitCleanly (*program);
}

// LOAD on a music folder holding a name with a CP1252 euro sign: JUCE's own
// chooser does not list a name that is not UTF-8 (chooser-name-not-utf8.png),
// so a double-click where it would be chooses nothing; the program carries on.
TEST_F (SongsEndToEnd, TheLoadChooserListsANameThatIsNotUtf8AndTheProgramCarriesOn)
{
    const auto music = home().getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto song = writeSong (music.getChildFile ("euro.wav"), makeClicks (10.0, 120.0));
    ASSERT_TRUE (renameToBytes (song, "\x80 live at the town hall, second night, last encore.wav"));

    auto program = startProgram();
    const auto window = findWindow ("Vantrelo");
    ASSERT_TRUE (window.isNotEmpty());
    xdo ({ "windowactivate", "--sync", window });

    // The file button (right end of the top row), then the menu's first item.
    const auto g = geometry (window);
    const double s = g.getWidth() / 920.0;
    const auto fileButton = g.getPosition() + juce::Point<int> (juce::roundToInt (860 * s), juce::roundToInt (80 * s));
    xdo ({ "mousemove", juce::String (fileButton.x), juce::String (fileButton.y) });
    juce::Thread::sleep (200);
    xdo ({ "click", "1" });
    juce::Thread::sleep (600);
    xdo ({ "key", "Down" });
    xdo ({ "key", "Return" });

    const auto chooser = findWindow ("Load an audio file", 0, 20000);
    ASSERT_TRUE (chooser.isNotEmpty()) << "no chooser";
    juce::Thread::sleep (1500);   // the folder is listed on a thread of its own
    ASSERT_TRUE (program->isRunning()) << "listing the folder took the program down";

    // The only entry is the first row of the list, below the folder box.
    const auto c = geometry (chooser);
    const auto row = c.getPosition() + juce::Point<int> (c.getWidth() / 3, c.getHeight() * 18 / 100);
    xdo ({ "mousemove", juce::String (row.x), juce::String (row.y) });
    juce::Thread::sleep (200);
    xdo ({ "click", "--repeat", "2", "--delay", "80", "1" });
    juce::Thread::sleep (1000);

    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("chooser-name-not-utf8.png");
    runCommand ({ "import", "-window", "root", shot.getFullPathName() }, env(), 20000);

    EXPECT_TRUE (program->isRunning());
    EXPECT_FALSE (log().contains ("Loading song: ")) << log();
    EXPECT_EQ (findWindows ("Load an audio file").size(), 1) << "the chooser closed";
    quitCleanly (*program);
}

// The speed-and-key panel on a real song: FINE held and dragged on past its
// right end. Every key the program goes on to render stays within half a
// semitone of where the drag started.
TEST_F (SongsEndToEnd, FineDraggedPastItsEndMovesTheKeyAtMostHalfASemitone)
{
    const auto song = writeSong ((root / "music").getChildFile ("fine.wav"), makeClicks (20.0, 120.0));

    // Where the chip and the panel's FINE slider lie, in design pixels: the
    // same layout, built here.
    juce::Rectangle<int> chip;
    {
        MainFixture f;
        chip = f.make()->speedKeyChip.getBounds();
    }
    const juce::Point<int> panel (juce::jlimit (8, 582, chip.getX()), chip.getBottom() + 6);
    const auto fine = juce::Rectangle<int> (68, 222, 330 - 138, 24) + panel;

    auto program = startProgram();
    const auto window = findWindow ("Vantrelo");
    ASSERT_TRUE (window.isNotEmpty());
    for (int attempt = 0; attempt < 3 && ! waitForLog ("Loading song: fine.wav", attempt == 0 ? 0 : 5000); ++attempt)
        dragOnto (window, song);
    ASSERT_TRUE (waitForLog ("Song loaded: 20.0 s")) << log();

    const auto area = geometry (window);
    const double scale = area.getWidth() / 920.0;
    auto move = [&] (juce::Point<int> design)
    {
        xdo ({ "mousemove", juce::String (area.getX() + juce::roundToInt (design.x * scale)),
               juce::String (area.getY() + juce::roundToInt (design.y * scale)) });
        juce::Thread::sleep (60);
    };

    juce::Thread::sleep (1000);
    move (chip.getCentre());
    xdo ({ "click", "1" });
    juce::Thread::sleep (800);

    move (fine.getCentre());
    xdo ({ "mousedown", "1" });
    for (int i = 1; i <= 15; ++i)
        move ({ fine.getRight() + 10 * i, fine.getCentreY() });
    xdo ({ "mouseup", "1" });

    ASSERT_TRUE (waitForLog ("Speed & key: ", 60000)) << log();
    juce::Thread::sleep (1500);
    const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("speed-key-fine-drag.png");
    runCommand ({ "import", "-window", "root", shot.getFullPathName() }, env(), 20000);

    juce::StringArray keys;
    for (auto& line : juce::StringArray::fromLines (log()))
        if (line.contains ("Speed & key: "))
            keys.add (line.fromFirstOccurrenceOf ("%, ", false, false).upToFirstOccurrenceOf (" semitones", false, false));
    ASSERT_FALSE (keys.isEmpty());
    for (auto& k : keys)
    {
        EXPECT_GE (k.getDoubleValue(), 0.0) << k;
        EXPECT_LE (k.getDoubleValue(), 0.5) << k;
    }
    EXPECT_GE (keys[keys.size() - 1].getDoubleValue(), 0.45) << "the drag reached the end: " << keys.joinIntoString (", ");

    program->kill (SIGTERM);
    EXPECT_TRUE (program->waitForExit (20000));
}

TEST_F (SongsEndToEnd, TheSessionComesBackAfterAQuitAndAKilledRunOffersAReport)
{
    const auto song = writeSong ((root / "music").getChildFile ("Song A.wav"), makeClicks (20.0, 120.0));
    const auto settingsFolder = (root / "home").getChildFile (".config/Feldmoor/Vantrelo");
    const auto sessionFile = settingsFolder.getChildFile ("session.vantrelo");
    settingsFolder.createDirectory();
    settingsFolder.getChildFile ("Vantrelo.settings")
        .replaceWithText ("<PROPERTIES><VALUE name=\"projectName\" val=\"Song A\"/></PROPERTIES>");

    Project last;
    last.slots[0] = { true, PluginCatalog::getBuiltInDescription().front(), {}, true };
    last.hasPlayback = true;
    last.playback.file = song.getFullPathName();
    last.playback.loop = true;
    last.playback.loopStart = 4.0;
    last.playback.loopEnd = 8.0;
    ASSERT_TRUE (last.saveToFile (sessionFile));

    {
        auto program = startProgram();
        ASSERT_TRUE (findWindow ("Vantrelo").isNotEmpty());
        ASSERT_TRUE (waitForLog ("Song loaded: 20.0 s")) << log();
        EXPECT_TRUE (log().contains ("Restoring last session"));
        EXPECT_TRUE (log().contains ("Applying project \"Song A\""));
        EXPECT_FALSE (log().contains ("Offering crash report"));
        program->kill (SIGTERM);
        EXPECT_TRUE (program->waitForExit (20000));
    }

    // Quitting wrote the session again: the amp, the song and its loop.
    const auto written = Project::loadFromFile (sessionFile);
    ASSERT_TRUE (written.has_value());
    EXPECT_TRUE (written->slots[0].hasPlugin);
    EXPECT_TRUE (written->slots[0].bypass);
    ASSERT_TRUE (written->hasPlayback);
    EXPECT_EQ (written->playback.file, song.getFullPathName());
    EXPECT_TRUE (written->playback.loop);
    EXPECT_NEAR (written->playback.loopStart, 4.0, 0.01);

    // Killed: the next start offers a report once its window is up.
    {
        auto program = startProgram();
        ASSERT_TRUE (findWindow ("Vantrelo").isNotEmpty());
        ASSERT_TRUE (waitForLog ("Restoring last session"));
        program->kill (SIGKILL);
        EXPECT_TRUE (program->waitForExit (20000));
    }
    {
        auto program = startProgram();
        ASSERT_TRUE (findWindow ("Vantrelo").isNotEmpty());
        EXPECT_TRUE (waitForLog ("Offering crash report")) << log();
        EXPECT_TRUE (log().contains ("Restoring last session"));

        // For a person: the offer over the restored page.
        juce::Thread::sleep (1500);
        const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile ("session-crash-offer.png");
        runCommand ({ "import", "-window", "root", shot.getFullPathName() }, env(), 20000);
        program->kill (SIGTERM);
        EXPECT_TRUE (program->waitForExit (20000));
    }
}

//==============================================================================
namespace
{
/** The program with a running device (jackd's dummy driver), so that what it
    shows is what a player with an interface sees. */
class SongPageEndToEnd : public SongsEndToEnd
{
protected:
    void SetUp() override
    {
        SongsEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        jack = std::make_unique<DummyJack> ("vn-songpage-" + juce::String ((int) ::getpid()));
        VN_NEEDS_PART (jack->ready) << jack->why;
    }

    void TearDown() override
    {
        if (program != nullptr)
        {
            program->kill (SIGTERM);
            program->waitForExit (20000);
        }
    }

    Environment env() const override
    {
        auto e = SongsEndToEnd::env();
        if (jack != nullptr)
            jack->addTo (e);
        return e;
    }

    /** Settings for the next start: the JACK device and the page to show. */
    void writeSettings (bool setPage)
    {
        juce::XmlElement properties ("PROPERTIES");
        DummyJack::addDeviceSetting (properties);
        auto* tab = properties.createNewChildElement ("VALUE");
        tab->setAttribute ("name", "setTab");
        tab->setAttribute ("val", setPage ? "1" : "0");
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    bool start()
    {
        program = startProgram();
        window = findWindow ("Vantrelo");
        if (window.isEmpty() || (jack != nullptr && ! waitForJackDevice()))
            return false;
        xdo ({ "windowactivate", "--sync", window });
        juce::Thread::sleep (300);
        return true;
    }

    /** Design units to window pixels. */
    juce::Rectangle<int> toWindow (juce::Rectangle<int> design) const
    {
        const double s = geometry (window).getWidth() / 920.0;
        return design.toDouble().transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer();
    }

    /** Clicks tab i of the SONG / SET switch, found as the main page lays it out. */
    void clickPageTab (int index)
    {
        TabSwitch tabs ({ "SONG", "SET" });
        const auto playback = makeFont (13.0f, true).withExtraKerningFactor (0.14f);
        const int tabsX = 20 + (int) std::ceil (playback.getStringWidthFloat ("PLAYBACK")) + 28;
        tabs.setBounds (tabsX, 69, tabs.getIdealWidth(), 22);
        const auto c = tabs.getTabBounds (index).getCentre() + tabs.getPosition();
        clickDesignPoint (window, c);
        const auto g = geometry (window);
        juce::Thread::sleep (600);
        // Away again, so no hover look stays in the shots.
        xdo ({ "mousemove", juce::String (g.getRight() - 20), juce::String (g.getBottom() - 20) });
        juce::Thread::sleep (400);
    }

    juce::Image shot (const juce::String& keepAs = {})
    {
        const auto file = keepAs.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (keepAs)
                                              : (root / "tmp").getChildFile ("shot.png");
        file.deleteFile();
        runCommand ({ "import", "-window", window, file.getFullPathName() }, env(), 20000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** The share of pixels in the area that differ from b's. */
    static double differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        if (! a.isValid() || ! b.isValid())
            return 1.0;
        int n = 0, changed = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x, ++n)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                        + std::abs (p.getBlue() - q.getBlue()) > 24)
                    ++changed;
            }
        return n > 0 ? changed / (double) n : 1.0;
    }

    void dropSong (const juce::File& song)
    {
        for (int attempt = 0; attempt < 3 && ! waitForLog ("Loading song: ", attempt == 0 ? 0 : 5000); ++attempt)
            dragOnto (window, song);
        ASSERT_TRUE (waitForLog ("Song loaded: ")) << log();
        juce::Thread::sleep (1500);
    }

    std::unique_ptr<DummyJack> jack;
    std::unique_ptr<TestProcess> program;
    juce::String window;
};

// The REC button, in design units (its inner part, away from the rounded edge).
const juce::Rectangle<int> takeArea { 238, 184, 56, 20 };
}

// Another program's JACK client whose client and port names are not UTF-8
// (lone bytes, an overlong form, Latin-1) runs when the program starts: JUCE
// lists every port while it opens the device.
TEST_F (SongPageEndToEnd, AnotherProgramsJackNamesThatAreNotUtf8LeaveTheStartAlone)
{
    Environment server;
    jack->addTo (server);
    // A client name of this test's own: JACK keeps a client's socket under
    // its name alone, whatever the server, and another test's client of the
    // same name opening at that moment would fail this one's open.
    const auto own = "-" + std::to_string (::getpid());
    TestProcess foreign;
    ASSERT_TRUE (foreign.startRaw ({ VN_FOREIGN_JACK_CLIENT, "vn\x80player" + own, "\x80" + std::string (100, 'b'),
                                     "gt\xc0\x80r", "caf\xe9" }, server, true));
    ASSERT_EQ (foreign.readLine (20000), "ready");
    // Its ports are on the server once JACK lists them (jack_lsp's client is
    // "lsp" in every test, and fails when another test's opens with it).
    ASSERT_TRUE (waitUntil ([&] { return runCommand ({ "jack_lsp" }, server).contains ("player" + own + ":"); }, 60000))
        << "the client's ports are not there";

    writeSettings (false);
    ASSERT_TRUE (start()) << log();
    // The device is open: the program's own client is on the server.
    EXPECT_TRUE (waitUntil ([&] { return runCommand ({ "jack_lsp" }, server).contains ("Vantrelo:"); }, 60000))
        << runCommand ({ "jack_lsp" }, server);
    EXPECT_TRUE (program->isRunning());
    quitCleanly (*program);
    program.reset();
}

TEST_F (SongPageEndToEnd, RecShowsOnlyOnTheSongPageAfterEachSwitch)
{
    const auto song = writeSong ((root / "music").getChildFile ("clicks.wav"), makeClicks (30.0, 120.0));

    // From the song page: a song dropped in, SET, then SONG.
    writeSettings (false);
    ASSERT_TRUE (start());
    dropSong (song);
    const auto songPage = shot ("songpage-rec.png");
    const auto area = toWindow (takeArea);

    clickPageTab (1);
    const auto setPage = shot ("songpage-set.png");
    EXPECT_GT (differing (songPage, setPage, area), 0.3) << "REC still shows on the set page";

    clickPageTab (0);
    EXPECT_LT (differing (songPage, shot(), area), 0.05) << "REC is missing on the song page";

    program->kill (SIGTERM);
    ASSERT_TRUE (program->waitForExit (20000));
    program.reset();

    // From a saved set page: SONG brings REC back without a restart. The
    // session brings the song back (a drop here would go into the set).
    writeSettings (true);
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForLog ("Song loaded: ")) << log();
    juce::Thread::sleep (1500);
    const auto setAgain = shot();
    EXPECT_LT (differing (setPage, setAgain, area), 0.05) << "the set page looks different after a start on it";
    clickPageTab (0);
    const auto songAgain = shot ("songpage-after-set.png");
    EXPECT_LT (differing (songPage, songAgain, area), 0.05) << "no REC on the song page after a start on the set page";
}

/*  A first session as a player has it, with a device running: a song
    dropped in, the speed-and-key panel's FINE dragged, Escape, play and
    pause, SET then SONG, then the built-in amp chosen in the picker and
    opened at once. Its window comes up at the editor's size, 40 right of and
    60 below the main window's corner (frame to frame, so client to client
    too), and both windows carry titles that task bars can read. */
TEST_F (SongPageEndToEnd, AmpOpenedRightAfterItsLoadShowsWholeBesideTheMainWindow)
{
    const auto song = writeSong ((root / "music").getChildFile ("clicks.wav"), makeClicks (30.0, 120.0));
    writeSettings (false);
    ASSERT_TRUE (start());
    dropSong (song);

    auto clickAt = [this] (juce::Point<int> design)
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        const auto p = g.getPosition() + juce::Point<int> (juce::roundToInt (design.x * s), juce::roundToInt (design.y * s));
        xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        juce::Thread::sleep (150);
        xdo ({ "click", "1" });
        juce::Thread::sleep (400);
    };
    auto drag = [this] (juce::Point<int> from, juce::Point<int> to)
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        auto screen = [&] (juce::Point<int> d) { return g.getPosition() + juce::Point<int> (juce::roundToInt (d.x * s), juce::roundToInt (d.y * s)); };
        const auto a = screen (from), b = screen (to);
        xdo ({ "mousemove", juce::String (a.x), juce::String (a.y) });
        juce::Thread::sleep (150);
        xdo ({ "mousedown", "1" });
        for (int i = 1; i <= 8; ++i)
        {
            const auto p = a + (b - a) * i / 8;
            xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            juce::Thread::sleep (40);
        }
        xdo ({ "mouseup", "1" });
        juce::Thread::sleep (300);
    };

    // The speed-and-key chip sits right of the SONG / SET switch; its panel
    // opens below it with FINE at (68, 222) inside.
    TabSwitch tabs ({ "SONG", "SET" });
    const auto playback = makeFont (13.0f, true).withExtraKerningFactor (0.14f);
    const int chipX = 20 + (int) std::ceil (playback.getStringWidthFloat ("PLAYBACK")) + 28 + tabs.getIdealWidth() + 10;
    clickAt ({ chipX + 30, 80 });
    drag ({ chipX + 68 + 96, 97 + 234 }, { chipX + 68 + 130, 97 + 234 });
    xdo ({ "key", "Escape" });
    EXPECT_TRUE (waitForLog ("Speed & key: ", 60000)) << "FINE was not dragged";
    xdo ({ "key", "space" });
    juce::Thread::sleep (800);
    xdo ({ "key", "space" });
    juce::Thread::sleep (300);
    clickPageTab (1);
    clickPageTab (0);

    // Slot 1's card, the picker, "Ampriva", Return; then at once OPEN.
    clickAt ({ 74 + 66, 276 + 93 });
    ASSERT_TRUE (waitForLog ("Plugin list shown", 60000)) << log();
    xdo ({ "type", "--delay", "40", "Ampriva" });
    juce::Thread::sleep (200);
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        xdo ({ "mousemove", juce::String (g.getX() + juce::roundToInt ((74 + 66) * s)),
                            juce::String (g.getY() + juce::roundToInt ((276 + 133) * s)) });
    }
    xdo ({ "key", "Return", "click", "1" });

    const auto title = juce::String::fromUTF8 ("1 \xc2\xb7 Ampriva");
    const auto ampWindow = findWindow (title, 0, 20000);
    ASSERT_TRUE (ampWindow.isNotEmpty()) << log();
    // The window manager places the window after it is mapped: wait for it
    // to land where the program asked (a hung placement fails below).
    waitUntil ([&] { return geometry (ampWindow).getPosition() == geometry (window).getPosition() + juce::Point<int> (40, 60); },
               60000);

    const auto main = geometry (window), amp = geometry (ampWindow);
    EXPECT_EQ (amp.getWidth(), 760);
    EXPECT_EQ (amp.getHeight(), 438);
    EXPECT_EQ (amp.getPosition().toString(), (main.getPosition() + juce::Point<int> (40, 60)).toString());
    // For a person: the whole screen.
    runCommand ({ "import", "-window", "root", juce::File::getCurrentWorkingDirectory().getChildFile ("amp-beside-main.png").getFullPathName() },
                env(), 20000);

    auto netWmName = [this] (const juce::String& id)
    {
        return runCommand ({ "xprop", "-id", id, "_NET_WM_NAME" }, env()).fromFirstOccurrenceOf (" = ", false, false).trim();
    };
    EXPECT_EQ (netWmName (window), juce::String ("\"Vantrelo\""));
    EXPECT_EQ (netWmName (ampWindow), "\"" + title + "\"");
    EXPECT_TRUE (log().contains ("Opening plugin window: Ampriva")) << log();
}

namespace
{
constexpr juce::int64 noFrame = std::numeric_limits<juce::int64>::min();

/** Where the feeder's frames start in a recording: the frame whose value
    and the next 31 match the samples from `at` on (24-bit files hold them
    to within 1e-6), less `at`; noFrame when none up to `frames` does. */
juce::int64 findFeederFrame (const juce::AudioBuffer<float>& audio, int at, juce::int64 frames)
{
    const auto* d = audio.getReadPointer (0);
    for (juce::int64 k = 0; k < frames; ++k)
    {
        int i = 0;
        while (i < 32 && std::abs (takeFeederValue ((uint64_t) (k + i)) - d[at + i]) < 2.0e-6f)
            ++i;
        if (i == 32)
            return k - at;
    }
    return noFrame;
}

/** How a recording of the feeder holds its frames: the run from the first
    to the last sample that matches one (after the fade-in, before the
    tail); the JACK periods the server ran without the program (under load
    it may skip a late client: the frames then move on by whole periods, and
    the song with them, with nothing lost in between); and the 256-sample
    blocks inside the run holding any sample that matches no frame where it
    lies, which is what a recorder that loses a block leaves. */
struct FedRun
{
    int first = -1, last = -1, skippedPeriods = 0, badBlocks = 0;
};

FedRun checkFedRun (const juce::AudioBuffer<float>& audio, int tail, int period, juce::int64 frames)
{
    FedRun run;
    const int n = audio.getNumSamples() - tail;
    const auto* d = audio.getReadPointer (0);
    const auto matches = [&] (juce::int64 offset, int i, int count)
    {
        for (int j = i; j < juce::jmin (n, i + count); ++j)
            if (std::abs (takeFeederValue ((uint64_t) (offset + j)) - d[j]) >= 2.0e-6f)
                return false;
        return true;
    };

    // The first frame after the fade-in, and the offset from sample to frame.
    juce::int64 offset = noFrame;
    for (int i = 480; i + 32 < n && offset == noFrame; i += 256)
        offset = findFeederFrame (audio, i, frames);
    if (offset == noFrame)
        return run;

    std::vector<int> bad;   // the first sample of each block that is not a frame, in order
    for (int i = 480; i < n; ++i)
    {
        if (matches (offset, i, 1))
        {
            run.first = run.first < 0 ? i : run.first;
            run.last = i;
            continue;
        }
        if (run.first < 0)
            continue;   // the start of the first chunk, before anything was recorded

        // Periods the program was not given; otherwise a sample that is not
        // the frame played there.
        int skipped = 0;
        for (int m = 1; m <= 400 && skipped == 0; ++m)
            if (matches (offset + (juce::int64) m * period, i, 16))
                skipped = m;
        if (skipped > 0)
        {
            offset += (juce::int64) skipped * period;
            run.skippedPeriods += skipped;
            run.last = i;
            continue;
        }
        if (bad.empty() || bad.back() / 256 != i / 256)
            bad.push_back (i);
    }

    // The end of the last chunk, after the last sample recorded, is no gap.
    run.badBlocks = (int) std::count_if (bad.begin(), bad.end(), [&] (int i) { return i < run.last; });
    return run;
}
}

TEST_F (SongPageEndToEnd, ATakeExportedWhileItIsRecordedHoldsEveryBlockPlayedAndClosingAsksAboutTheRest)
{
    // The player's instrument is a JACK client of the test's own, whose
    // every frame can be told apart. REC, play, export while recording, go
    // on recording, close the window: the question; keep working, stop,
    // export again. Both files hold the frames played without a gap.
    // One server, at the period a player's interface might run, waiting
    // for both clients each cycle: the program then gets the feeder's
    // frames in order, however late a busy machine runs either.
    jack.reset();
    jack = std::make_unique<DummyJack> ("vn-take-" + juce::String ((int) ::getpid()), 60000, 512, true);
    VN_NEEDS_PART (jack->ready) << jack->why;
    const auto song = writeSong ((root / "music").getChildFile ("groove.wav"), makeClicks (120.0, 120.0), 48000.0);
    writeSettings (false);
    ASSERT_TRUE (start());
    dropSong (song);

    TestProcess feeder;
    struct CloseFeeder
    {
        ~CloseFeeder()
        {
            // Before the server goes, however the test ends.
            process.kill (SIGTERM);
            process.waitForExit (10000);
        }
        TestProcess& process;
    } closeFeeder { feeder };
    ASSERT_TRUE (feeder.start ({ VN_TAKE_FEEDER, "Vantrelo" }, env(), true));
    ASSERT_EQ (feeder.readLine (60000).trim(), "connected");
    // Frames are looked for over far more than the test can play.
    const juce::int64 framesFed = 48000 * 600;

    const auto click = [&] (juce::Point<int> design, const char* button = "1")
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        const auto p = g.getPosition() + juce::Point<int> (juce::roundToInt (design.x * s), juce::roundToInt (design.y * s));
        xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        juce::Thread::sleep (150);
        xdo ({ "click", button });
        juce::Thread::sleep (500);
    };
    // The take and play buttons, the save dialog's EXPORT, a message's OK
    // and the close question's KEEP WORKING, where the page lays them out.
    const juce::Point<int> takeButton (266, 194), playButton (91, 194), exportButton (658, 349), okButton (623, 317),
                           keepWorking (420, 316);
    // The take menu's export, its save dialog and the file it suggests
    // (the song's name in the home folder), kept under another name.
    const auto exported = home().getChildFile ("groove - Take.wav");
    const auto exportsLogged = [&]
    {
        const auto text = log();
        int n = 0;
        for (int i = text.indexOf ("Take exported ("); i >= 0; i = text.indexOf (i + 1, "Take exported ("))
            ++n;
        return n;
    };
    const auto exportTake = [&] (const juce::String& keepAs, int exportsBefore)
    {
        click (takeButton, "3");                              // the take menu
        xdo ({ "key", "Down", "Down", "Return" });            // "Export take..."
        juce::Thread::sleep (800);
        click (exportButton);                                 // the save dialog's take page
        const auto chooser = findWindow ("Export take", 0, 20000);
        ASSERT_TRUE (chooser.isNotEmpty()) << "no file chooser";
        xdo ({ "windowactivate", "--sync", chooser });
        juce::Thread::sleep (300);
        xdo ({ "key", "Return" });
        ASSERT_TRUE (waitUntil ([&] { return exportsLogged() > exportsBefore; }, 60000)) << log();
        juce::Thread::sleep (500);
        ASSERT_TRUE (exported.moveFileTo ((root / "music").getChildFile (keepAs)));
    };

    click (takeButton);
    click (playButton);
    ASSERT_TRUE (waitForLog ("Take: REC"));
    juce::Thread::sleep (6000);

    exportTake ("while recording.wav", 0);
    shot ("take-exported-while-recording.png");
    click (okButton);
    juce::Thread::sleep (4000);

    // The window manager's close, with what was recorded since the export.
    xdo ({ "windowactivate", "--sync", window });
    xdo ({ "key", "alt+F4" });
    ASSERT_TRUE (waitForLog ("Close asked for with a take that was not exported")) << log();
    juce::Thread::sleep (800);
    shot ("take-close-question.png");
    EXPECT_TRUE (program->isRunning());
    click (keepWorking);
    ASSERT_TRUE (waitForLog ("Quit called off: the take is kept"));

    click (playButton);          // stop: the take plays
    juce::Thread::sleep (1500);
    exportTake ("after.wav", 1);
    shot ("take-exported-after.png");
    click (okButton);

    juce::WavAudioFormat wav;
    for (const auto* name : { "while recording.wav", "after.wav" })
    {
        SCOPED_TRACE (name);
        const auto file = (root / "music").getChildFile (name);
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        const auto run = checkFedRun (audio, 48000, 512, framesFed);
        if (run.badBlocks != 0 || run.first < 0)
            file.copyFileTo (juce::File::getCurrentWorkingDirectory().getChildFile (name));   // for a person to look at
        ASSERT_GE (run.first, 0) << "the file holds none of the frames played";
        EXPECT_EQ (run.badBlocks, 0);
        EXPECT_LT (run.first, 480 + 2048 + 512) << "frames missing at the start";
        EXPECT_GT (run.last, audio.getNumSamples() - 48000 - 2048 - 512) << "frames missing at the end";
        std::printf ("%s: %d samples, frames played from %d to %d, periods the server skipped: %d, blocks with a gap: %d\n",
                     name, audio.getNumSamples(), run.first, run.last, run.skippedPeriods, run.badBlocks);
    }

    // Exported since the last change: the close quits at once.
    xdo ({ "windowactivate", "--sync", window });
    xdo ({ "key", "alt+F4" });
    EXPECT_TRUE (program->waitForExit (20000));
    EXPECT_EQ (program->getExitCode(), 0);
    program.reset();
}
}
