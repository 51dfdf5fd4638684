#include "SongTestSupport.h"
#include "TestDisplay.h"

/*  Projects as a user meets them: the program on a display of the test's
    own with a dummy JACK device, a loop dragged onto the bars, a take
    recorded, the project saved by typing its name, then the project arrows
    and the projects menu; window shots show what stayed. Positions are in
    the window's 920 x 552 design units. */
namespace vn::test
{
namespace
{
class ProjectsEndToEnd : public ::testing::Test, protected ProgramSandbox
{
protected:
    void SetUp() override
    {
        VN_NEEDS_PART (isReady()) << "no Xvfb";
        (root / "music").createDirectory();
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
        auto e = ProgramSandbox::env();
        if (jack != nullptr)
            jack->addTo (e);
        return e;
    }

    /** Settings for the first start: the dummy JACK device and one recent song. */
    void writeSettings (const juce::File& song)
    {
        juce::XmlElement properties ("PROPERTIES");
        DummyJack::addDeviceSetting (properties);
        auto* recent = properties.createNewChildElement ("VALUE");
        recent->setAttribute ("name", "recentFiles");
        recent->setAttribute ("val", song.getFullPathName());
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (properties.writeTo (settingsFile()));
    }

    bool start()
    {
        program = startProgram();
        if (! program->isRunning())
            return false;
        window = findWindow ("Vantrelo");
        if (window.isEmpty() || (jack != nullptr && ! waitForJackDevice()))
            return false;
        xdo ({ "windowactivate", "--sync", window });
        juce::Thread::sleep (300);
        return true;
    }

    juce::Point<int> toScreen (juce::Point<int> design) const
    {
        const auto g = geometry (window);
        const double s = g.getWidth() / 920.0;
        return g.getPosition() + juce::Point<int> (juce::roundToInt (design.x * s), juce::roundToInt (design.y * s));
    }

    juce::Rectangle<int> toWindow (juce::Rectangle<int> design) const
    {
        const double s = geometry (window).getWidth() / 920.0;
        return design.toDouble().transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer();
    }

    void moveTo (juce::Point<int> design)
    {
        const auto p = toScreen (design);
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

    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        juce::Thread::sleep (150);
        xdo ({ "mousedown", "1" });
        for (int i = 1; i <= 10; ++i)
        {
            const auto p = toScreen (from + (to - from) * i / 10);
            xdo ({ "mousemove", juce::String (p.x), juce::String (p.y) });
            juce::Thread::sleep (40);
        }
        xdo ({ "mouseup", "1" });
    }

    void press (const juce::StringArray& keys)
    {
        auto args = keys;
        args.insert (0, "60");
        args.insert (0, "--delay");
        args.insert (0, "key");
        xdo (args);
    }

    juce::Image shot (const juce::String& keepAs = {})
    {
        const auto file = keepAs.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (keepAs)
                                              : (root / "tmp").getChildFile ("shot.png");
        file.deleteFile();
        runCommand ({ "import", "-window", window, file.getFullPathName() }, env(), 20000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** True when the two shots hold the same pixels in the area. */
    static bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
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

    std::unique_ptr<DummyJack> jack;
    std::unique_ptr<TestProcess> program;
    juce::String window;
};

// Design positions of the main page.
const juce::Rectangle<int> waveformBand { 34, 104, 852, 70 };
const juce::Rectangle<int> takeArea { 234, 180, 96, 28 };        // the take button and its clear button
const juce::Point<int> takeButton { 266, 194 };
const juce::Point<int> nextProjectButton { 131, 529 };
const juce::Point<int> previousProjectButton { 99, 529 };
const juce::Point<int> projectButton { 262, 529 };
const juce::Point<int> saveButton { 410, 529 };
const juce::Point<int> fileButton { 870, 80 };
}

TEST_F (ProjectsEndToEnd, TheTakeAndTheLoopLabelsOutliveTheArrowsAndAReapply)
{
    jack = std::make_unique<DummyJack> ("vn-projects-" + juce::String ((int) ::getpid()));
    VN_NEEDS_PART (jack->ready) << jack->why;
    const auto song = writeSong ((root / "music").getChildFile ("clicks.wav"), makeClicks (24.0, 120.0));
    writeSettings (song);
    ASSERT_TRUE (start());

    // The song from the load menu's recent list, then its beat analysis.
    click (fileButton);
    juce::Thread::sleep (500);
    click ({ 766, 147 });
    ASSERT_TRUE (waitForLog ("Song loaded: 24.0 s")) << log();
    juce::Thread::sleep (4000);

    // A loop dragged over the middle bars (it snaps to bar lines), then a
    // take recorded over a few seconds of playback.
    const int y = waveformBand.getCentreY();
    drag ({ waveformBand.getX() + waveformBand.getWidth() * 35 / 100, y },
          { waveformBand.getX() + waveformBand.getWidth() * 63 / 100, y });
    juce::Thread::sleep (300);
    click (takeButton);
    ASSERT_TRUE (waitForLog ("Take: REC")) << log();
    press ({ "space" });
    juce::Thread::sleep (4000);
    press ({ "space" });
    juce::Thread::sleep (800);

    // Save, typing the name straight away.
    click (saveButton);
    juce::Thread::sleep (600);
    xdo ({ "type", "--delay", "40", "Practice" });
    press ({ "Return" });
    const auto projectFile = home().getChildFile (".config/Feldmoor/Vantrelo/Projects/Practice.vantrelo");
    ASSERT_TRUE (waitUntil ([&] { return projectFile.existsAsFile(); }, 60000)) << log();
    juce::Thread::sleep (800);
    const auto saved = shot ("projects-saved.png");

    // The only project is the current one: the arrows leave everything be.
    click (nextProjectButton);
    juce::Thread::sleep (600);
    click (previousProjectButton);
    juce::Thread::sleep (1200);
    EXPECT_FALSE (log().contains ("Applying project \"Practice\"")) << log();
    const auto afterArrows = shot();
    EXPECT_TRUE (samePixels (saved, afterArrows, toWindow (waveformBand))) << "the waveform changed";
    EXPECT_TRUE (samePixels (saved, afterArrows, toWindow (takeArea))) << "the take button changed";

    // Applied again from the projects menu: the same song stays loaded with
    // its take, and the loop handles read as they did.
    click (projectButton);
    juce::Thread::sleep (600);
    press ({ "Down", "Return" });
    ASSERT_TRUE (waitForLog ("Applying project \"Practice\"")) << log();
    juce::Thread::sleep (1500);
    const auto reapplied = shot ("projects-reapplied.png");
    EXPECT_EQ (log().indexOf ("Loading song: clicks.wav"), log().lastIndexOf ("Loading song: clicks.wav"))
        << "the song was loaded again";
    EXPECT_TRUE (samePixels (saved, reapplied, toWindow (waveformBand))) << "the waveform changed";
    EXPECT_TRUE (samePixels (saved, reapplied, toWindow (takeArea))) << "the take button changed";
}
}
