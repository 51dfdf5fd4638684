// The amp's editor in a real plug-in window (Xvfb with openbox). The
// AmprivaEditorInWindow cases move the pointer and need the keyboard focus:
// ctest runs them alone.
#include "../amp/AmpEditorTestSupport.h"
#include "amp/AmprivaEditor.h"
#include "plugins/PluginWindow.h"

#include <gtest/gtest.h>

using amptest::pump;

namespace
{
struct WindowFixture : amptest::AmpWithPresets
{
    // Wraps the amp from AmpWithPresets in a plug-in window, shows it, brings it to the front and
    // runs the message loop for 200 ms, so the window is mapped and its editor built before a test
    // touches it.
    WindowFixture()
    {
        window = std::make_unique<vn::PluginWindow> ("1 Ampriva", amp, nullptr);
        window->setVisible (true);
        window->toFront (true);
        pump (200);
    }

    // Dereferences the cast without checking it; the first test asserts that the content is an
    // AmprivaEditor before calling this.
    AmprivaEditor& editor() { return *dynamic_cast<AmprivaEditor*> (window->getContentComponent()); }

    std::unique_ptr<vn::PluginWindow> window;
};

/** Waits on the message loop until the condition holds, at most ms. */
template <typename Condition>
bool waitFor (Condition condition, int ms = 60000)
{
    // Polls in 20 ms steps until the condition holds or ms have passed. The condition is checked
    // once more on return, so a condition that becomes true during the last pump still counts.
    for (int waited = 0; ! condition() && waited < ms; waited += 20)
        pump (20);
    return condition();
}
}

TEST (AmprivaEditorWindow, OpensAtItsSizeInAPluginWindowBuiltInAndAsVst3)
{
    // Without a display these cases are skipped rather than failed.
    VN_NEEDS_PART (amptest::haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    {
        WindowFixture f;
        ASSERT_NE (dynamic_cast<AmprivaEditor*> (f.window->getContentComponent()), nullptr);
        EXPECT_EQ (f.editor().getBounds().getWidth(), 760);
        EXPECT_EQ (f.editor().getHeight(), 438);
        EXPECT_FALSE (f.window->isResizable());
        EXPECT_TRUE (f.editor().isShowing());
        // The tooltip window is a child of the editor, so tooltips draw inside the plug-in window
        // and not as separate desktop windows.
        EXPECT_EQ (f.editor().tooltipWindow.getParentComponent(), &f.editor()) << "tooltips inside the editor";
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // The VST3 bundle built with the project must expose exactly one plug-in type.
    format.findAllTypesForFile (types, VN_AMP_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    auto window = std::make_unique<vn::PluginWindow> ("1 Ampriva", *plugin, nullptr);
    auto* content = window->getContentComponent();
    // A non-generic editor means the plug-in's own editor is shown, at the same 760 by 438 size as
    // the built-in one, even before the window is visible.
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content), nullptr);
    EXPECT_EQ (content->getWidth(), 760);
    EXPECT_EQ (content->getHeight(), 438);
    window->setVisible (true);
    pump (300);
    EXPECT_TRUE (window->isShowing());
    window.reset();
    // Destroying the window releases the editor it created. The plugin is declared before the
    // window, so it outlives it and can report that it has no active editor.
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}

TEST (AmprivaEditorWindow, ClosingWhileThePopupOrTheChooserIsOpenCallsNothing)
{
    VN_NEEDS_PART (amptest::haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    {
        SCOPED_TRACE ("the preset popup");
        WindowFixture f;
        f.editor().presetBox.showPopup();
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        // The window is destroyed while the popup is still modal.
        f.window.reset();
        pump (300);
        // Program 0 is unchanged and no modal component is left, so closing the window chose no
        // preset.
        EXPECT_EQ (f.amp.programs[0], 0);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
    {
        SCOPED_TRACE ("the manual's save chooser");
        WindowFixture f;
        vn::test::FakeOpener desktop (f.temp.folder);
        const auto opening = desktop.use ("3");   // no program for PDF files
        f.editor().openManual();
        // Opening the manual asks the fake desktop once, and that request fails.
        EXPECT_EQ (desktop.waitForCalls (1).size(), 1);
        // After the failure, the editor offers a save chooser instead.
        ASSERT_TRUE (waitFor ([&] { return f.editor().manualChooser != nullptr; })) << "offered to save the manual instead";
        pump (300);
        f.window.reset();
        pump (300);
        // Still one call after the window closed with the chooser open, so closing triggered no
        // further open.
        EXPECT_EQ (desktop.recordedCalls().size(), 1);
    }
}

//==============================================================================
TEST (AmprivaEditorInWindow, PresetPopupOpensInsideTheWindowAndAppliesTheChoice)
{
    VN_NEEDS_PART (amptest::haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    WindowFixture f;
    auto& box = f.editor().presetBox;
    // Combo ids start at 1, so id 1 is the first preset, program 0.
    ASSERT_EQ (box.getSelectedId(), 1);

    box.showPopup();
    ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    auto* menu = juce::Component::getCurrentlyModalComponent();
    // The popup is added to the plug-in window rather than opened as its own desktop window.
    EXPECT_TRUE (f.window->isParentOf (menu)) << "the popup is a child of the plug-in window";
    EXPECT_FALSE (menu->isOnDesktop());

    // The selected item starts highlighted: one down is "British Lead".
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Program index 1 corresponds to combo id 2; choosing it loads that preset's settings,
    // including its gain.
    ASSERT_TRUE (waitFor ([&f] { return f.amp.programs[0] == 1; }));
    EXPECT_FLOAT_EQ (f.raw ("g_gain"), 8.5f);
    EXPECT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), "British Lead");
    EXPECT_FALSE (box.isPopupActive());
}

TEST (AmprivaEditorInWindow, TheNameFieldTakesTheKeys)
{
    VN_NEEDS_PART (amptest::haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    WindowFixture f;
    f.writePreset ("Old");
    // Loading "Old" makes it the current preset, so the save dialog starts with its name.
    f.amp.loadPreset (f.folder().getChildFile ("Old.ampreset"));
    auto& editor = f.editor();
    editor.rebuildPresetMenu();
    // The window must be active before any field can take keyboard focus.
    ASSERT_TRUE (waitFor ([&f] { return f.window->isActiveWindow(); }));

    editor.startSavePreset();
    auto& field = editor.presetDialog.nameEditor;
    // Starting a save focuses the name field, with the current name filled in and selected.
    ASSERT_TRUE (waitFor ([&field] { return field.hasKeyboardFocus (false); }));
    EXPECT_EQ (field.getText(), "Old");

    // Keys arrive through the window, as typed: the selected name is replaced.
    auto* peer = f.window->getPeer();
    ASSERT_NE (peer, nullptr);
    for (auto c : juce::String ("New"))
        peer->handleKeyPress (juce::KeyPress (c, {}, c));
    EXPECT_EQ (field.getText(), "New");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // Return saves the preset under the new name and closes the dialog.
    EXPECT_TRUE (waitFor ([&f] { return f.folder().getChildFile ("New.ampreset").existsAsFile(); }));
    EXPECT_FALSE (editor.presetDialog.isVisible());
}

TEST (AmprivaEditorInWindow, HoverLightsTheComboOutlineAndShowsTooltipsInTheEditor)
{
    VN_NEEDS_PART (amptest::haveDisplay()) << "needs a display (run under xvfb-run with openbox)";

    // A fixed font keeps the snapshot pixels the same from run to run.
    amptest::UseLato lato;
    WindowFixture f;
    auto& editor = f.editor();
    auto& box = editor.presetBox;
    const auto outlineAt = [&editor, &box]
    {
        // Samples one pixel on the top edge of the combo, 98 px in, from a snapshot of the 64 px
        // header.
        return editor.createComponentSnapshot ({ 0, 0, 760, 64 }).getPixelAt (box.getX() + 98, box.getY());
    };

    // The pointer moves as the window system reports it, through the window's peer.
    auto* peer = f.window->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto moveTo = [&] (juce::Component& c, juce::Point<int> p)
    {
        // The peer takes window coordinates. The system pointer is moved to the same global spot,
        // so hover checks agree with the event that is sent.
        const auto inWindow = f.window->getLocalPoint (&c, p).toFloat();
        juce::Desktop::setMousePosition (c.localPointToGlobal (p));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    moveTo (editor, { 300, 300 });
    pump (200);
    // Baseline colour, taken with the pointer well away from the combo.
    const auto plain = outlineAt();
    const auto plainHeader = editor.createComponentSnapshot ({ 0, 0, 760, 64 });

    moveTo (box, { 60, 16 });
    ASSERT_TRUE (waitFor ([&box] { return box.isMouseOver (true); }));
    // The outline has one colour at rest and a lighter one under the pointer.
    EXPECT_EQ (plain, juce::Colour (0xff5a5148));
    EXPECT_EQ (outlineAt(), juce::Colour (0xffa59c8c));

    // The plain header is drawn in the top 64 rows and the hovered header below it, so both can be
    // compared by eye in one image.
    juce::Image sheet (juce::Image::ARGB, 760, 128, true);
    juce::Graphics g (sheet);
    g.drawImageAt (plainHeader, 0, 0);
    g.drawImageAt (editor.createComponentSnapshot ({ 0, 0, 760, 64 }), 0, 64);
    amptest::writeTestPng (sheet, "combo-plain-and-hovered");

    // Resting on the next button brings up its tooltip, as a child of the editor.
    moveTo (editor.nextButton, { 16, 16 });
    // Resting on the button is enough for the tooltip window to appear after its delay.
    ASSERT_TRUE (waitFor ([&editor] { return editor.tooltipWindow.isVisible(); }));
    EXPECT_EQ (editor.tooltipWindow.getParentComponent(), &editor);
    EXPECT_FALSE (editor.tooltipWindow.isOnDesktop());
    EXPECT_EQ (editor.nextButton.getTooltip(), "Next preset");
}
