#include "SongTestSupport.h"
#include "TestDisplay.h"
#include "resources/Resources.h"

#include <map>
#include <sys/stat.h>

/*  Keys, menus and tooltips as a user meets them: the program on a display
    of the test's own (so its keyboard focus is ours alone), real key presses
    and mouse moves through XTest (xdotool), and what the program then shows
    (window shots checked by pixel), logs or writes. Positions are given in
    the window's 920 x 552 design units and scaled to the window's size. */
namespace vn::test
{
namespace
{
/** The average colour of an area. */
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double r = 0, g = 0, b = 0;
    const double n = juce::jmax (1, area.getWidth() * area.getHeight());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed(); g += c.getGreen(); b += c.getBlue();
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

/** Teal, the colour of a control that is on: green and blue well above red. */
bool isTeal (juce::Colour c)   { return c.getGreen() > c.getRed() + 30 && c.getBlue() > c.getRed() + 30; }
bool isDark (juce::Colour c)   { return c.getPerceivedBrightness() < 0.35f; }
bool isLight (juce::Colour c)  { return c.getPerceivedBrightness() > 0.7f; }

/** True when the two areas hold the same pixels (give or take rounding). */
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    if (! a.isValid() || ! b.isValid())
        return false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 6 || std::abs (p.getGreen() - q.getGreen()) > 6
                || std::abs (p.getBlue() - q.getBlue()) > 6)
                return false;
        }
    return true;
}

/** The key cap of a tooltip in the area: the light box among the tooltip's
    letters, found as the rows with a long run of light pixels between dark
    ones (the tooltip's own background). Invalid when there is none. */
juce::Rectangle<int> keyCapIn (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    juce::Rectangle<int> cap;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int runStart = -1;
        bool darkBefore = false;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto b = image.getPixelAt (x, y).getPerceivedBrightness();
            if (b > 0.8f)
            {
                if (runStart < 0)
                    runStart = x;
                continue;
            }
            if (runStart >= 0 && darkBefore && b < 0.35f && x - runStart >= 14)
            {
                const juce::Rectangle<int> row (runStart, y, x - runStart, 1);
                cap = cap.isEmpty() ? row : cap.getUnion (row);
            }
            runStart = -1;
            darkBefore = b < 0.35f;
        }
    }
    return cap;
}

class KeysEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    KeysEndToEnd() : KeysEndToEnd (1920, 1200) {}
    KeysEndToEnd (int screenWidth, int screenHeight) : ProgramSandbox (screenWidth, screenHeight) {}

    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        for (auto* f : { "music", "bin" })
            (root / f).createDirectory();
    }

    void TearDown() override
    {
        if (program != nullptr)
        {
            program->kill (SIGTERM);
            program->waitForExit (20000);
        }
    }

    /** The sandbox's environment, our stand-ins first on PATH, and the
        dummy JACK server when one runs. */
    Environment env() const override
    {
        auto e = ProgramSandbox::env();
        e["PATH"] = (root / "bin").getFullPathName().toStdString() + ":" + std::string (std::getenv ("PATH"));
        if (jack != nullptr)
            jack->addTo (e);
        return e;
    }

    /** Settings for the next start: the given values, and the dummy JACK
        device when one runs. */
    void writeSettings (const juce::StringPairArray& values)
    {
        juce::XmlElement properties ("PROPERTIES");
        if (jack != nullptr)
            DummyJack::addDeviceSetting (properties);
        for (auto& key : values.getAllKeys())
        {
            auto* value = properties.createNewChildElement ("VALUE");
            value->setAttribute ("name", key);
            value->setAttribute ("val", values[key]);
        }
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    juce::String settingsText() const { return settingsFile().loadFileAsString(); }

    bool startJack()
    {
        jack = std::make_unique<DummyJack> ("vn-keys-" + juce::String ((int) ::getpid()));
        return jack->ready;
    }

    /** Starts the program and waits for its window; false without one.
        With a programPath, the program (and only it, not the tools the
        test runs) finds its helpers on that PATH alone. */
    bool start()
    {
        if (programPath.isEmpty())
        {
            program = startProgram();
        }
        else
        {
            auto e = env();
            e["PATH"] = programPath.toStdString();
            program = std::make_unique<TestProcess>();
            program->start ({ VN_PROGRAM }, e);
            watchProgram (*program);
        }
        if (! program->isRunning())
            return false;
        window = findWindow ("Vantrelo");
        if (window.isEmpty() || (jack != nullptr && ! waitForJackDevice()))
            return false;
        // The keys go to the window that has the focus: make it ours.
        xdo ({ "windowactivate", "--sync", window });
        juce::Thread::sleep (300);
        return true;
    }

    /** Ends the program as the window manager would, so it saves its settings. */
    void quit()
    {
        program->kill (SIGTERM);
        EXPECT_TRUE (program->waitForExit (20000));
        program.reset();
    }

    /** Presses and releases keys (xdotool names), a little apart. */
    void press (const juce::StringArray& keys)
    {
        auto args = keys;
        args.insert (0, "60");
        args.insert (0, "--delay");
        args.insert (0, "key");
        xdo (args);
    }

    /** Window pixels of a design position. */
    juce::Rectangle<int> toWindow (juce::Rectangle<int> design) const
    {
        const double s = geometry (window).getWidth() / 920.0;
        return design.toDouble().transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer();
    }

    /** Screen pixels of a design point. */
    juce::Point<int> toScreen (juce::Point<int> design) const
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        return g.getPosition() + juce::Point<int> (juce::roundToInt (design.x * s), juce::roundToInt (design.y * s));
    }

    void moveTo (juce::Point<int> design)
    {
        const auto p = toScreen (design);
        // Two steps: a move that ends where the pointer already is sends nothing.
        xdo ({ "mousemove", juce::String (p.x - 2), juce::String (p.y - 2) });
        juce::Thread::sleep (80);
        xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    }

    void click (juce::Point<int> design)
    {
        moveTo (design);
        juce::Thread::sleep (150);
        xdo ({ "click", "1" });
    }

    /** The window's content as the screen shows it now. */
    juce::Image shot()
    {
        const auto file = (root / "tmp").getChildFile ("shot.png");
        file.deleteFile();
        runCommand ({ "import", "-window", window, file.getFullPathName() }, env(), 20000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** Keeps a shot beside the test's build folder, for a person to look at. */
    void keepShot (const juce::String& name)
    {
        runCommand ({ "import", "-window", window, juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName() },
                    env(), 20000);
    }

    juce::Colour colourAt (juce::Rectangle<int> design) { return meanColour (shot(), toWindow (design)); }

    /** Takes shots until the area's colour passes the check; its last colour. */
    bool waitForColour (juce::Rectangle<int> design, std::function<bool (juce::Colour)> check, int timeoutMs = 5000)
    {
        return waitUntil ([&] { return check (colourAt (design)); }, timeoutMs);
    }

    std::unique_ptr<DummyJack> jack;
    std::unique_ptr<TestProcess> program;
    juce::String programPath;
    juce::String window;
};

// Design positions of the main page.
const juce::Rectangle<int> playButton { 74, 180, 34, 28 };
const juce::Rectangle<int> countInButton { 776, 180, 34, 28 };
const juce::Rectangle<int> clickButton { 814, 180, 34, 28 };
const juce::Rectangle<int> readout { 312, 182, 330, 24 };       // bar, beat and times beside REC
const juce::Rectangle<int> underTheTuner { 300, 300, 60, 40 };  // an empty slot card, dark under the tuner
const juce::Point<int> saveButton { 410, 529 };
const juce::Point<int> gearButton { 881, 26 };
const juce::Point<int> helpButton { 841, 26 };
const juce::Point<int> tipsButton { 801, 26 };
const juce::Point<int> fileButton { 870, 80 };
const juce::Point<int> tunerButton { 526, 244 };     // beside "No input"
const juce::Point<int> loadAudioFileItem { 780, 104 };   // the load menu's first entry
const juce::Point<int> chooserFileField { 460, 462 };    // JUCE's chooser, centred on the page

/** The inner part of a button, away from its rounded edge. */
juce::Rectangle<int> inner (juce::Rectangle<int> r) { return r.reduced (6, 6); }
}

TEST_F (KeysEndToEnd, KeysDriveThePlayerAndADialogsTextFieldKeepsItsKeys)
{
    VN_NEEDS_PART (startJack()) << jack->why;
    const auto song = writeSong ((root / "music").getChildFile ("clicks.wav"), makeClicks (60.0, 120.0));
    juce::StringPairArray values;
    values.set ("recentFiles", song.getFullPathName());
    writeSettings (values);
    ASSERT_TRUE (start());

    // The song from the load menu's recent list (its only entry, the last item).
    click (fileButton);
    juce::Thread::sleep (500);
    click ({ 766, 147 });
    ASSERT_TRUE (waitForLog ("Song loaded: 60.0 s")) << log();
    ASSERT_TRUE (waitForColour (inner (playButton), isDark)) << "the transport never became usable";

    // P turns the count-in off (so playback moves at once); C turns the click on.
    ASSERT_TRUE (isTeal (colourAt (inner (countInButton))));
    ASSERT_FALSE (isTeal (colourAt (inner (clickButton))));
    press ({ "p", "c" });
    EXPECT_TRUE (waitForColour (inner (countInButton), [] (juce::Colour c) { return ! isTeal (c); }));
    EXPECT_TRUE (waitForColour (inner (clickButton), isTeal));

    // Space plays: the play button shows pause (on) and the read-out moves.
    press ({ "space" });
    EXPECT_TRUE (waitForColour (inner (playButton), isTeal)) << "Space did not start playback";
    {
        const auto before = shot();
        juce::Thread::sleep (1100);
        EXPECT_FALSE (samePixels (before, shot(), toWindow (readout))) << "the position stands still while playing";
    }

    // Space again pauses: the button is off and the read-out stands still.
    press ({ "space" });
    EXPECT_TRUE (waitForColour (inner (playButton), [] (juce::Colour c) { return ! isTeal (c); }));
    {
        juce::Thread::sleep (300);
        const auto before = shot();
        juce::Thread::sleep (1100);
        EXPECT_TRUE (samePixels (before, shot(), toWindow (readout))) << "the position moves while paused";
    }

    // Enter goes to the start, → jumps forward 5 s and ← back 5 s, each
    // position read off the read-out. Held, ← jumps on every repeat: from
    // 10 s it reaches the start, where one jump would stop at 5 s.
    auto readoutAfter = [&] (const juce::StringArray& keys)
    {
        press (keys);
        juce::Thread::sleep (400);
        return shot();
    };
    const auto atStart = readoutAfter ({ "Return" });
    const auto at5 = readoutAfter ({ "Right" });
    const auto at10 = readoutAfter ({ "Right" });
    const auto r = toWindow (readout);
    EXPECT_FALSE (samePixels (atStart, at5, r));
    EXPECT_FALSE (samePixels (at5, at10, r));
    EXPECT_TRUE (samePixels (readoutAfter ({ "Left" }), at5, r)) << "one press of Left is not one jump back";
    press ({ "Right" });
    xdo ({ "keydown", "Left", "sleep", "1.3", "keyup", "Left" });
    juce::Thread::sleep (400);
    const auto afterHeld = shot();
    EXPECT_FALSE (samePixels (afterHeld, at5, r)) << "holding Left jumped only once";
    EXPECT_TRUE (samePixels (afterHeld, atStart, r));

    // T while playing: the tuner opens (logged once), playback pauses; T again
    // closes it and logs nothing.
    press ({ "space" });
    ASSERT_TRUE (waitForColour (inner (playButton), isTeal));
    ASSERT_TRUE (isLight (colourAt (underTheTuner)));
    press ({ "t" });
    EXPECT_TRUE (waitForLog ("Tuner opened", 60000));
    EXPECT_TRUE (waitForColour (underTheTuner, isDark)) << "no tuner panel";
    EXPECT_TRUE (waitForColour (inner (playButton), [] (juce::Colour c) { return ! isTeal (c); }))
        << "the tuner did not pause playback";
    keepShot ("keys-tuner.png");
    press ({ "t" });
    EXPECT_TRUE (waitForColour (underTheTuner, isLight)) << "T did not close the tuner";
    EXPECT_FALSE (isTeal (colourAt (inner (playButton)))) << "closing the tuner resumed playback";
    EXPECT_EQ (log().indexOf ("Tuner opened"), log().lastIndexOf ("Tuner opened"));

    // In the save dialog's name field, Space and the bound letters are typed
    // into the name; Return saves under it. Nothing reaches the transport.
    click (saveButton);
    juce::Thread::sleep (500);
    click ({ 531, 192 });   // the name field
    juce::Thread::sleep (200);
    press ({ "ctrl+a" });
    xdo ({ "type", "--delay", "60", "take two" });
    press ({ "Return" });
    const auto project = (root / "home").getChildFile (".config/Feldmoor/Vantrelo/Projects/take two.vantrelo");
    EXPECT_TRUE (waitUntil ([&] { return project.existsAsFile(); }, 60000)) << "no project saved as \"take two\"";
    EXPECT_FALSE (isTeal (colourAt (inner (playButton)))) << "Space in the name field started playback";
    EXPECT_EQ (log().indexOf ("Tuner opened"), log().lastIndexOf ("Tuner opened")) << "T in the name field opened the tuner";

    // The click key's change is in the settings.
    quit();
    EXPECT_TRUE (settingsText().contains ("name=\"clickOn\" val=\"1\"")) << settingsText();
}

TEST_F (KeysEndToEnd, WithGlobalKeysOnTheTunerKeyWorksBehindAnotherProgramOnly)
{
    for (const bool globalKeys : { true, false })
    {
        SCOPED_TRACE (globalKeys ? "global keys on" : "global keys off");
        juce::StringPairArray values;
        values.set ("globalKeys", globalKeys ? "1" : "0");
        writeSettings (values);
        (root / "home").getChildFile (".local/state/Feldmoor/Vantrelo/Logs/Vantrelo.log").deleteFile();
        window.clear();
        ASSERT_TRUE (start());

        const auto typed = (root / "tmp").getChildFile ("typed.txt");
        typed.deleteFile();
        TestProcess xterm;
        ASSERT_TRUE (xterm.start ({ "xterm", "-name", "vnkeys", "-e", "sh", "-c", "cat > '" + typed.getFullPathName() + "'" },
                                  env()));
        const auto xtermWindow = runCommand ({ "xdotool", "search", "--sync", "--onlyvisible", "--classname", "vnkeys" },
                                             env(), 20000).trim();
        ASSERT_TRUE (xtermWindow.isNotEmpty());
        // The other program is in front before a key is typed: on a busy
        // machine the window manager can take a while to hand it the focus.
        ASSERT_TRUE (waitUntil ([&]
                                {
                                    if (xdo ({ "getactivewindow" }).trim() == xtermWindow)
                                        return true;
                                    xdo ({ "windowactivate", "--sync", xtermWindow });
                                    return false;
                                }, 60000))
            << "the other program never came to the front; in front: " << xdo ({ "getactivewindow", "getwindowname" });
        juce::Thread::sleep (500);
        ASSERT_EQ (xdo ({ "getactivewindow" }).trim(), xtermWindow)
            << "the focus left the other program by itself; in front: " << xdo ({ "getactivewindow", "getwindowname" });

        press ({ "t", "Return" });
        EXPECT_TRUE (waitUntil ([&] { return typed.loadFileAsString() == "t\n"; }, 60000))
            << "the program in front did not get its key: " << typed.loadFileAsString();
        if (globalKeys)
            EXPECT_TRUE (waitForLog ("Tuner opened", 60000)) << log();
        else
            EXPECT_FALSE (waitForLog ("Tuner opened", 1500)) << "a key for another program reached us";

        xterm.kill (SIGTERM);
        xterm.waitForExit (5000);
        quit();
    }
}

/*  Where the desktop has no chooser (no zenity or kdialog), JUCE's own opens
    inside the main window, over the page, and the keys are its own until it
    closes: a file name typed into it never runs the program's keys, with
    global keys on too. Before, it opened as a window of its own at the
    screen's corner while the keys stayed with the page, so typing the name
    opened the tuner, made a loop and toggled count-in and click. */
TEST_F (KeysEndToEnd, WithoutTheDesktopsChooserJucesOwnOpensOverTheWindowAndHasTheKeys)
{
    const auto music = (root / "home").getChildFile ("Music");
    ASSERT_TRUE (music.createDirectory());
    const auto song = writeSong (music.getChildFile ("tempo-loop-click.wav"), makeClicks (10.0, 120.0));
    const auto nowhere = root / "no-helpers";
    ASSERT_TRUE (nowhere.createDirectory());
    programPath = nowhere.getFullPathName();
    juce::StringPairArray values;
    values.set ("globalKeys", "1");
    writeSettings (values);
    ASSERT_TRUE (start());

    const juce::Rectangle<int> middle { 360, 250, 200, 100 };   // of the page, under a chooser
    const auto page = shot();
    ASSERT_TRUE (isTeal (colourAt (inner (countInButton))));
    ASSERT_FALSE (isTeal (colourAt (inner (clickButton))));

    // LOAD, "Load audio file…".
    click (fileButton);
    juce::Thread::sleep (500);
    click (loadAudioFileItem);
    EXPECT_TRUE (waitUntil ([&] { return ! samePixels (page, shot(), toWindow (middle)); }, 20000))
        << "no chooser over the page";
    EXPECT_TRUE (findWindows ("Load an audio file", 0, false).isEmpty())
        << "the chooser opened as a window of its own";
    keepShot ("keys-juce-chooser.png");

    // Bound keys typed now are the chooser's, whichever of its widgets has
    // the focus.
    press ({ "t", "l", "p", "c", "space" });
    EXPECT_FALSE (waitForLog ("Tuner opened", 1500)) << "T in the chooser opened the tuner";
    EXPECT_TRUE (isTeal (colourAt (inner (countInButton)))) << "P in the chooser turned the count-in off";
    EXPECT_FALSE (isTeal (colourAt (inner (clickButton)))) << "C in the chooser turned the click on";

    // The name typed into its file field opens that song.
    click (chooserFileField);
    juce::Thread::sleep (300);
    press ({ "ctrl+a" });
    xdo ({ "type", "--delay", "60", song.getFileName() });
    press ({ "Return" });
    EXPECT_TRUE (waitForLog ("Song loaded: 10.0 s", 60000)) << log();
    EXPECT_FALSE (log().contains ("Tuner opened")) << "typing the name opened the tuner";
    EXPECT_TRUE (isTeal (colourAt (inner (countInButton)))) << "typing the name turned the count-in off";
    EXPECT_FALSE (isTeal (colourAt (inner (clickButton)))) << "typing the name turned the click on";

    // Closed, the keys are the program's again.
    press ({ "t" });
    EXPECT_TRUE (waitForLog ("Tuner opened", 60000)) << "the keys did not come back after the chooser";
}

TEST_F (KeysEndToEnd, GearSizeManualAndTooltipsAsTheUserSeesThem)
{
    // A stand-in for xdg-open that notes its arguments.
    const auto calls = (root / "tmp").getChildFile ("xdg-open-calls.txt");
    const auto opener = (root / "bin").getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + calls.getFullPathName() + "'\necho >> '"
                            + calls.getFullPathName() + "'\n", false, false, "\n");
    ::chmod (opener.getFullPathName().toRawUTF8(), 0755);
    writeSettings ({});
    ASSERT_TRUE (start());
    ASSERT_EQ (geometry (window).getWidth(), 1150);

    // Hovering the play button shows its tooltip below it.
    const juce::Rectangle<int> underPlay { 60, 212, 120, 24 };
    const auto quiet = shot();
    moveTo (playButton.getCentre());
    juce::Thread::sleep (2000);
    const auto hovered = shot();
    EXPECT_FALSE (samePixels (quiet, hovered, toWindow (underPlay))) << "no tooltip under the play button";
    EXPECT_TRUE (isDark (meanColour (hovered, toWindow (underPlay)))) << "the tooltip is a dark box";
    keepShot ("keys-tooltip.png");

    // Gear, "Controls (keys)…" opens the settings dialog; its tuner row
    // learns Home. The tuner button's tooltip shows the new key cap at once,
    // Home opens and closes the tuner, and T no longer does.
    const juce::Rectangle<int> besideTuner { 500, 252, 220, 40 };   // the tooltip, right of the pointer
    auto keyCapAtTuner = [&]
    {
        moveTo (tunerButton);
        juce::Rectangle<int> cap;
        waitUntil ([&] { cap = keyCapIn (shot(), toWindow (besideTuner)); return ! cap.isEmpty(); }, 60000);
        return cap;
    };
    const auto capT = keyCapAtTuner();
    ASSERT_FALSE (capT.isEmpty()) << "no tooltip with a key cap at the tuner button";
    click (gearButton);
    juce::Thread::sleep (600);
    click ({ 800, 68 });         // "Controls (keys)…"
    juce::Thread::sleep (800);
    keepShot ("keys-settings.png");
    click ({ 693, 344 });        // LEARN in the tuner's row
    juce::Thread::sleep (300);
    press ({ "Home" });
    juce::Thread::sleep (300);
    click ({ 683, 495 });        // Done
    juce::Thread::sleep (500);
    EXPECT_FALSE (log().contains ("Tuner opened")) << "the learned key also acted";
    const auto capK = keyCapAtTuner();
    ASSERT_FALSE (capK.isEmpty()) << "no tooltip with a key cap at the tuner button";
    // The cap's letters are placed at fractions of a pixel wherever the
    // tooltip lands: the new name shows in the cap's width.
    EXPECT_GT (capK.getWidth(), capT.getWidth() + 10) << "the tooltip kept its old key cap (" << capT.getWidth() << " and " << capK.getWidth() << " px wide)";
    moveTo ({ 460, 40 });
    press ({ "t" });
    EXPECT_FALSE (waitForLog ("Tuner opened", 1000)) << "T still opens the tuner";
    press ({ "Home" });
    EXPECT_TRUE (waitForLog ("Tuner opened", 60000)) << "the learned key does not open the tuner";
    EXPECT_TRUE (waitForColour (underTheTuner, isDark));
    press ({ "Home" });
    EXPECT_TRUE (waitForColour (underTheTuner, isLight));

    // With tips off, hovering shows nothing.
    click (tipsButton);
    moveTo ({ 460, 40 });
    juce::Thread::sleep (1000);
    const auto quietOff = shot();
    moveTo (playButton.getCentre());
    juce::Thread::sleep (2000);
    EXPECT_TRUE (samePixels (quietOff, shot(), toWindow (underPlay))) << "a tooltip shows with tips off";

    // "?": the manual is written to our private folder and handed to xdg-open
    // as its one argument; a second press reuses the file.
    click (helpButton);
    const auto manual = (root / "runtime").getChildFile ("vantrelo/Vantrelo-v1.0-Manual.pdf");
    ASSERT_TRUE (waitUntil ([&] { return calls.loadFileAsString().isNotEmpty(); }, 60000)) << "xdg-open was not run\n" << log();
    EXPECT_EQ (calls.loadFileAsString().trim(), "1|" + manual.getFullPathName() + "|");
    int size = 0;
    getNamedResource ("VantreloManualWindows_pdf", size);
    EXPECT_EQ (manual.getSize(), (juce::int64) size);
    juce::Thread::sleep (1100);   // a rewrite would show in the modification time
    const auto written = manual.getLastModificationTime();
    click (helpButton);
    ASSERT_TRUE (waitUntil ([&] { return juce::StringArray::fromLines (calls.loadFileAsString().trim()).size() == 2; }, 60000));
    EXPECT_EQ (manual.getLastModificationTime(), written) << "the manual was written again";

    // Gear, "Size", "150 %": the window's content grows to 1725 x 1035 and
    // the settings hold the size. The menu scales with the window: its items
    // stand at design positions.
    click (gearButton);
    juce::Thread::sleep (600);
    moveTo ({ 792, 96 });        // "Size"
    juce::Thread::sleep (1000);
    moveTo ({ 700, 96 });        // into the sub-menu, along "75 %"
    juce::Thread::sleep (300);
    click ({ 700, 150 });        // "150 %"
    EXPECT_TRUE (waitUntil ([&] { return geometry (window).getWidth() == 1725; }, 60000)) << geometry (window).toString();
    EXPECT_EQ (geometry (window).getHeight(), 1035);
    juce::Thread::sleep (1500);
    keepShot ("keys-size-150.png");
    quit();
    EXPECT_TRUE (settingsText().contains ("name=\"size\" val=\"1.5\"")) << settingsText();
    EXPECT_TRUE (settingsText().contains ("name=\"tips\" val=\"0\"")) << settingsText();
}
}

namespace vn::test
{
namespace
{
/** A screen and the window width each gear-menu size gives on it. */
struct SmallScreen
{
    int width, height;
    std::map<int, int> windowWidths;   // by percent
};

void PrintTo (const SmallScreen& screen, std::ostream* os)
{
    *os << screen.width << " x " << screen.height;
}

class GearOnASmallScreen : public KeysEndToEnd, public ::testing::WithParamInterface<SmallScreen>
{
protected:
    GearOnASmallScreen() : KeysEndToEnd (GetParam().width, GetParam().height) {}
};
}

/*  On a small screen every size of the gear menu leaves the window on the
    screen and the gear in reach, so another size can always be chosen: a
    size that would not fit opens at the largest that does, as at the
    start (the screen less 4 %, and 32 px for the title bar), and that size
    is what the next start finds. The menu is used as a player uses it; a
    shot of each size stays beside the test for a person to look at. */
TEST_P (GearOnASmallScreen, EverySizeLeavesTheGearInReach)
{
    const auto& screen = GetParam();
    const juce::Rectangle<int> screenArea (screen.width, screen.height);
    const juce::Rectangle<int> gear { 864, 12, 34, 28 };
    const juce::Rectangle<int> gearMenu { 760, 48, 100, 40 };   // "Audio settings…" and "Controls (keys)…"
    const juce::Rectangle<int> sizeMenu { 680, 90, 40, 70 };    // the sizes, left of "Size"
    const auto name = juce::String (screen.width) + "x" + juce::String (screen.height);
    writeSettings ({});
    ASSERT_TRUE (start());
    EXPECT_EQ (geometry (window).getWidth(), screen.windowWidths.at (100)) << "the first size fits as well";

    /** Waits until the area of the window shows something else than before. */
    const auto waitForChange = [&] (const juce::Image& before, juce::Rectangle<int> design)
    {
        return waitUntil ([&] { return ! samePixels (before, shot(), toWindow (design)); }, 10000);
    };

    int index = 0;
    for (int percent : { 75, 150, 75, 125, 100, 75, 150 })
    {
        SCOPED_TRACE (juce::String (percent) + " % on " + name);
        const auto g = geometry (window);
        ASSERT_TRUE (screenArea.contains (juce::Rectangle<int> (toScreen (gear.getTopLeft()), toScreen (gear.getBottomRight()))))
            << "the gear is off the screen in " << g.toString();

        auto before = shot();
        click (gear.getCentre());
        ASSERT_TRUE (waitForChange (before, gearMenu)) << "no gear menu";
        before = shot();
        moveTo ({ 792, 96 });   // "Size"
        ASSERT_TRUE (waitForChange (before, sizeMenu)) << "no Size menu";
        moveTo ({ 700, 96 });   // into the sub-menu, along "75 %"
        const int item = percent == 75 ? 0 : percent == 100 ? 1 : percent == 125 ? 2 : 3;
        click ({ 700, 96 + 18 * item });

        const int wanted = screen.windowWidths.at (percent);
        EXPECT_TRUE (waitUntil ([&] { return geometry (window).getWidth() == wanted; }, 10000))
            << "asked for " << wanted << " wide; " << geometry (window).toString();
        // The window settles where the window manager puts it.
        waitUntil ([&] { return screenArea.contains (geometry (window)); }, 5000);
        const auto now = geometry (window);
        EXPECT_TRUE (screenArea.contains (now)) << now.toString();
        EXPECT_NEAR (now.getHeight(), now.getWidth() * 552.0 / 920.0, 1.0);
        runCommand ({ "import", "-window", "root",
                      juce::File::getCurrentWorkingDirectory()
                          .getChildFile ("gear-size-" + name + "-" + juce::String (++index) + "-" + juce::String (percent) + ".png")
                          .getFullPathName() },
                    env(), 20000);
    }

    const auto last = geometry (window);
    EXPECT_TRUE (screenArea.contains (juce::Rectangle<int> (toScreen (gear.getTopLeft()), toScreen (gear.getBottomRight()))))
        << "the gear is off the screen in " << last.toString();
    quit();
    const auto settings = juce::parseXML (settingsFile());
    ASSERT_NE (settings, nullptr);
    double kept = 0.0;
    for (auto* v : settings->getChildWithTagNameIterator ("VALUE"))
        if (v->getStringAttribute ("name") == "size")
            kept = v->getDoubleAttribute ("val");
    EXPECT_NEAR (kept * 1.25 * 920.0, last.getWidth(), 0.6) << "the size kept is not the size shown";
}

INSTANTIATE_TEST_SUITE_P (Screens, GearOnASmallScreen,
                          ::testing::Values (SmallScreen { 1024, 768, { { 75, 862 }, { 100, 983 }, { 125, 983 }, { 150, 983 } } },
                                             SmallScreen { 1280, 1024, { { 75, 862 }, { 100, 1150 }, { 125, 1229 }, { 150, 1229 } } }),
                          [] (const auto& info) { return std::to_string (info.param.width) + "x" + std::to_string (info.param.height); });
}
