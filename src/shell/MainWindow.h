#pragma once

#include "app/DesktopName.h"
#include "controller/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The main window and its scaled content.

    The main component is always laid out at the design size of 920 x 552;
    the scaled content scales it uniformly into whatever size the window has
    and centres it, and the window keeps the 5/3 ratio within 690 x 414 and
    1840 x 1104. Message thread only. The application owns the window, the
    window its content, the content the main component.
*/
namespace vn
{
namespace windowSize
{
constexpr int designWidth = 920;
constexpr int designHeight = 552;
constexpr double minScale = 0.75;
constexpr double maxScale = 2.0;
constexpr double smallestScale = 0.1;             ///< only to fit a small user area
constexpr juce::uint32 background = 0xff2b2824;   ///< window and margin colour
}

/** The scale the window shows a wanted scale at (the stored one at the
    start, a size chosen from the gear menu): the wanted scale, or, when that
    would not fit the display's user area (with room for the title bar), the
    largest that does. Below 0.75 only where the area is that small (a small
    screen, or a desktop that scales everything up): the window always fits,
    down to the smallest scale there is. */
double getFittingWindowScale (juce::Rectangle<int> userArea, double wantedScale);

/** The content size for a scale: round (920 s) x round (552 s). */
juce::Rectangle<int> getContentSizeForScale (double scale);

//==============================================================================
/** Shows the main component at 920 x 552, scaled and centred by a transform;
    the margins show the window colour. */
class ScaledContent : public juce::Component
{
public:
    /** Builds the main component for the settings folder and takes its size
        from the main component's scale. */
    explicit ScaledContent (const juce::File& settingsFolder,
                            MainComponent::Options options = {});

    ~ScaledContent() override;

    MainComponent& getMainComponent() noexcept { return *mainComponent; }

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

private:
    std::unique_ptr<MainComponent> mainComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledContent)
};

//==============================================================================
/** The one main window: native title bar with minimise and close, resizable
    at a fixed 5/3 ratio, first sized from the main display and centred. Its
    close (the button or the window manager's) asks the application to quit,
    once the main component has asked about a take nobody exported. */
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::File& settingsFolder,
                         MainComponent::Options options = {});
    ~MainWindow() override;

    /** The gear menu's window sizes: content round (920 s) x round (552 s)
        for the largest s up to the scale that fits the display the window
        is on, the window moved onto that display where it now reaches past
        it, and s stored as the scale shown. */
    void applyScale (double scale);

    ScaledContent& getScaledContent() noexcept { return *content; }

    /** @internal */
    void closeButtonPressed() override;
    /** @internal */
    void resized() override;

private:
    void keepAspectRatio();
    juce::Rectangle<int> getUserArea() const;
    void setSizeLimits();
    void keepOnScreen (juce::Rectangle<int> userArea);

    DesktopName desktopName { *this };   // before the window goes on the desktop
    ScaledContent* content = nullptr;   // owned by the window as its content
    juce::Rectangle<int> lastCorrectedSize;   // a size the window manager gave and we answered
    double lowestScale = windowSize::minScale; // below 0.75 only where the screen needs it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
}
