/*
 * Tests PluginWindow on a real X display, skipping each test when there is none. Each test wraps a
 * processor in a PluginWindow: a small processor defined here, the catalog's built-in amp, or VST3
 * bundles loaded from disk. It then checks which editor the window holds, whether it resizes, what
 * its close button does, and that destroying it leaves the processor with no active editor. The
 * helpers below ask the X server, through xwininfo and xprop on the window's native handle, so
 * placement and title checks see what the server reports rather than what JUCE believes. After a
 * window is shown, the message loop is pumped so the peer and the window manager can catch up.
 */
#include "PluginTestSupport.h"
#include "TestDisplay.h"
#include "plugins/PluginWindow.h"

#include <gtest/gtest.h>

using vn::PluginWindow;

namespace
{
/** A small processor with two parameters; with or without an editor of its own. */
struct TestProcessor : juce::AudioProcessor
{
    // withEditor decides whether createEditor makes an Editor or returns null, and hasEditor
    // reports the same flag; resizable only reaches that Editor.
    explicit TestProcessor (bool withEditor, bool resizable = false)
        : ownEditor (withEditor), editorResizable (resizable)
    {
        // Parameters give a generic editor something to list; the 1 in each ID is its version
        // hint.
        addParameter (new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        addParameter (new juce::AudioParameterBool ({ "on", 1 }, "On", true));
    }

    // A plain editor of a fixed 320 x 180 that is resizable only when the processor was built with
    // resizable set.
    struct Editor : juce::AudioProcessorEditor
    {
        Editor (juce::AudioProcessor& p, bool resizable) : AudioProcessorEditor (p)
        {
            // The false keeps JUCE from adding its own corner resizer, so only the resizable flag
            // differs between cases.
            setResizable (resizable, false);
            setSize (320, 180);
        }
    };

    // With no editor of its own this returns null, the case in which the window is expected to
    // fall back to a generic editor.
    juce::AudioProcessorEditor* createEditor() override { return ownEditor ? new Editor (*this, editorResizable) : nullptr; }
    bool hasEditor() const override { return ownEditor; }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool ownEditor, editorResizable;
};

bool haveDisplay()
{
    return vn::test::hasDisplay();
}

// Runs the message loop for ms milliseconds, so peer creation and window manager events queued so
// far are handled before the next check.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::String windowId (juce::Component& window)
{
    // The native handle as "0x" plus hex is the form xwininfo and xprop accept after -id; without
    // a peer the id is empty.
    auto* peer = window.getPeer();
    return peer == nullptr ? juce::String() : "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
}

juce::String windowInfo (juce::Component& window)
{
    return vn::test::runCommand ({ "xwininfo", "-id", windowId (window) });
}

/** The window manager's frame around the window: "left, right, top,
    bottom", or empty while it has none. */
juce::String frameExtents (juce::Component& window)
{
    // xprop prints the property as a name followed by " = " and its values; an unset property has
    // no " = ", so the result is empty, which is what the framing loop waits on.
    return vn::test::runCommand ({ "xprop", "-id", windowId (window), "_NET_FRAME_EXTENTS" })
               .fromFirstOccurrenceOf (" = ", false, false).trim();
}

/** The window's title as task bars read it, quoted as xprop shows it. */
juce::String netWmName (juce::Component& window)
{
    return vn::test::runCommand ({ "xprop", "-id", windowId (window), "_NET_WM_NAME" })
               .fromFirstOccurrenceOf (" = ", false, false).trim();
}

/** Where the X server has the window, and its size, as xwininfo reports
    them (what a user sees, whatever JUCE believes). */
juce::Rectangle<int> serverGeometry (juce::Component& window)
{
    const auto info = windowInfo (window);
    // Takes the text after key up to the end of that line as an integer, so a line reading "Width:
    // 320" gives 320 and a missing key gives 0.
    auto value = [&] (const char* key) { return info.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue(); };
    return { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:") };
}

std::unique_ptr<juce::AudioProcessor> createZam (const char* name)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> types;
    // Uses the first registered format on the bundle at the given name; a result is made only when
    // exactly one type is found.
    formats.getFormat (0)->findAllTypesForFile (types, juce::String ("/usr/lib/vst3/") + name + ".vst3");
    juce::String error;
    return types.size() == 1 ? formats.createPluginInstance (*types[0], 48000.0, 512, error) : nullptr;
}
}

TEST (PluginWindow, EditorsTitleResizingAndClose)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    // The last two flags are the outcomes expected for the first two.
    struct Case { const char* name; bool withEditor, editorResizable; bool expectGeneric, expectResizable; };
    const Case cases[] = {
        { "no editor: the generic one, resizable", false, false, true,  true },
        { "own editor, fixed size",                true,  false, false, false },
        { "own editor, resizable",                 true,  true,  false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor processor (c.withEditor, c.editorResizable);
        int closes = 0;

        // The callback only counts calls, so the test can see how often the close button reached
        // the owner.
        auto window = std::make_unique<PluginWindow> (juce::String::fromUTF8 ("2 \xc2\xb7 Test"), processor,
                                                      [&closes] { ++closes; });
        EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("2 \xc2\xb7 Test"));
        // Built but not yet shown: it is on the desktop with a peer, yet not visible.
        EXPECT_FALSE (window->isVisible());
        EXPECT_TRUE (window->isOnDesktop());

        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content) != nullptr, c.expectGeneric);
        EXPECT_EQ (window->isResizable(), c.expectResizable);
        // The content is the processor's active editor only when the processor made its own; in
        // the generic case it is not.
        EXPECT_EQ (processor.getActiveEditor() == content, c.withEditor);
        EXPECT_GT (content->getWidth(), 0);

        window->setVisible (true);
        pump (50);

        // The close button only asks the owner.
        window->closeButtonPressed();
        EXPECT_EQ (closes, 1);
        // The window stays visible after the callback, so hiding or deleting it is left to the
        // owner.
        EXPECT_TRUE (window->isVisible());

        window.reset();
        // Destroying the window must clear the processor's active editor, or a later window could
        // not show the processor's own one.
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
}

// A processor whose own editor is already active in one window gives a second window the generic
// editor, and a null close callback is allowed.
TEST (PluginWindow, EditorShownElsewhereGivesTheGenericOneAndNoCallbackIsFine)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    TestProcessor processor (true);
    PluginWindow first ("1", processor, nullptr);
    auto second = std::make_unique<PluginWindow> ("2", processor, nullptr);

    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (second->getContentComponent()), nullptr);
    second->closeButtonPressed();   // no callback: nothing happens
    second.reset();
    // Destroying the second window leaves the first window's editor as the active one.
    EXPECT_EQ (processor.getActiveEditor(), first.getContentComponent());
}

TEST (PluginWindow, OpensARealPluginsOwnEditor)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> types;
    formats.getFormat (0)->findAllTypesForFile (types, "/usr/lib/vst3/ZamComp.vst3");
    // Fails outright if the bundle does not yield exactly one plug-in type.
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    bool closed = false;
    auto window = std::make_unique<PluginWindow> (juce::String::fromUTF8 ("1 \xc2\xb7 ZamComp"), *instance, [&] { closed = true; });
    auto* content = window->getContentComponent();
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content), nullptr);
    EXPECT_EQ (instance->getActiveEditor(), content);
    // A real plug-in's editor is wider than the 100 pixels that a near-empty component would be.
    EXPECT_GT (content->getWidth(), 100);

    window->setVisible (true);
    pump (300);
    EXPECT_TRUE (window->isShowing());

    window->closeButtonPressed();
    EXPECT_TRUE (closed);
    window.reset();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
    // Pumps after destruction so messages left for the destroyed peer are handled within this
    // test.
    pump (50);
}

TEST (PluginWindow, OpensTheBuiltInAmp)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    // Index 0 of the built-in descriptions, the same plug-in the placement test opens.
    auto amp = vn::PluginCatalog::createBuiltInPlugin (vn::PluginCatalog::getBuiltInDescription()[0]);
    ASSERT_NE (amp, nullptr);

    auto window = std::make_unique<PluginWindow> (juce::String::fromUTF8 ("1 \xc2\xb7 Ampriva"), *amp, nullptr);
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);

    // Its own editor when it has one, else every parameter in the generic one.
    const bool generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (content) != nullptr;
    // Whichever editor the amp has, the window must pick it: its own when hasEditor is true, else
    // the generic one.
    EXPECT_EQ (generic, ! amp->hasEditor());
    EXPECT_EQ (amp->getActiveEditor() == content, amp->hasEditor());

    window->setVisible (true);
    pump (100);
    EXPECT_TRUE (window->isShowing());
    window.reset();
    EXPECT_EQ (amp->getActiveEditor(), nullptr);
}

TEST (PluginWindow, OpensOurAmpsVst3Build)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::OwnedArray<juce::PluginDescription> types;
    // The amp's own VST3 bundle, found at the path given by VN_AMP_VST3_BUNDLE.
    formats.getFormat (0)->findAllTypesForFile (types, VN_AMP_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    auto window = std::make_unique<PluginWindow> ("1", *instance, nullptr);
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content) != nullptr, ! instance->hasEditor());
    EXPECT_GT (content->getHeight(), 0);

    window->setVisible (true);
    pump (200);
    EXPECT_TRUE (window->isShowing());
    window.reset();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}

/*  Opened the moment its plug-in is there, as OPEN right after a load does:
    built, placed, then shown. Until shown the X window stays unmapped (a
    window mapped while it was still empty came up in the screen's corner at
    JUCE's 128 x 128 minimum); shown, its frame's corner is where it was put,
    its client area has the editor's size, and task bars can read its title. */
TEST (PluginWindow, ShowsAtItsEditorsSizeWhereItWasPlaced)
{
    VN_NEEDS_PART (haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    // create builds a fresh processor for each case; place is where the window's frame corner is
    // put.
    struct Case { const char* name; std::function<std::unique_ptr<juce::AudioProcessor>()> create; juce::Point<int> place; };
    const Case cases[] = {
        { "built-in amp", [] { return vn::PluginCatalog::createBuiltInPlugin (vn::PluginCatalog::getBuiltInDescription()[0]); }, { 140, 170 } },
        { "ZamComp",      [] { return createZam ("ZamComp"); },                                                                 { 230, 120 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = c.create();
        ASSERT_NE (processor, nullptr);

        const auto title = juce::String::fromUTF8 ("1 \xc2\xb7 ") + c.name;
        auto window = std::make_unique<PluginWindow> (title, *processor, nullptr);
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        const auto editorSize = content->getLocalBounds();
        // Over 200 pixels wide, so a window left at JUCE's 128 x 128 minimum cannot pass.
        EXPECT_GT (editorSize.getWidth(), 200);

        pump (100);
        // Built and pumped but not shown, the X window must still be unmapped.
        EXPECT_TRUE (windowInfo (*window).contains ("Map State: IsUnMapped")) << "mapped before it was shown";

        // Placing comes before showing so that the window is first mapped at its final spot.
        window->setTopLeftPosition (c.place);
        window->setVisible (true);
        window->toFront (true);

        // Until the window manager has framed it.
        juce::String frame;
        // Waits up to 60 x 50 ms, about 3 s, for the window manager to set the frame extents.
        for (int i = 0; i < 60 && (frame = frameExtents (*window)).isEmpty(); ++i)
            pump (50);

        // Spaces are removed before splitting on commas, so "2, 2, 24, 2" gives four tokens: left,
        // right, top, bottom.
        const auto extents = juce::StringArray::fromTokens (frame.removeCharacters (" "), ",", "");
        ASSERT_EQ (extents.size(), 4) << frame;
        const auto left = extents[0].getIntValue(), top = extents[2].getIntValue();
        // The client area sits inside the frame, so with place (140, 170), left 2 and top 24 it is
        // expected at (142, 194) with the editor's size.
        const auto expected = editorSize.withPosition (c.place.x + left, c.place.y + top);

        // Then until the server has it there and JUCE has heard so (a busy
        // window manager moves it a moment after it framed it).
        for (int i = 0; i < 100 && (serverGeometry (*window) != expected || window->getScreenBounds() != expected); ++i)
            pump (50);
        // Compared as strings so a failure prints both rectangles.
        EXPECT_EQ (serverGeometry (*window).toString(), expected.toString());
        EXPECT_EQ (window->getScreenBounds().toString(), expected.toString());

        // The title where task bars and window lists look for it.
        EXPECT_EQ (netWmName (*window), "\"" + title + "\"");

        window.reset();
        // Pumps so the destroyed window's events are handled before the next case opens its
        // window.
        pump (50);
    }
}
