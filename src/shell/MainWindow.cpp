#include "shell/MainWindow.h"

#include <cmath>

namespace vn
{
double getFittingWindowScale (juce::Rectangle<int> userArea, double wantedScale)
{
    // 4 % of the area stays free, and 32 px of the height for the title bar.
    const double fit = juce::jmin ((userArea.getHeight() * 0.96 - 32.0) / windowSize::designHeight,
                                   userArea.getWidth() * 0.96 / windowSize::designWidth);

    if (wantedScale > fit)
        return juce::jmax (fit, windowSize::smallestScale);

    return wantedScale;
}

juce::Rectangle<int> getContentSizeForScale (double scale)
{
    return { juce::roundToInt (windowSize::designWidth * scale),
             juce::roundToInt (windowSize::designHeight * scale) };
}

//==============================================================================
ScaledContent::ScaledContent (const juce::File& settingsFolder, MainComponent::Options options)
{
    mainComponent = std::make_unique<MainComponent> (settingsFolder, std::move (options));
    addAndMakeVisible (*mainComponent);

    const auto size = getContentSizeForScale (mainComponent->getScale());
    setSize (size.getWidth(), size.getHeight());
}

ScaledContent::~ScaledContent() = default;

void ScaledContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (windowSize::background));
}

void ScaledContent::resized()
{
    const double w = getWidth(), h = getHeight();
    const double s = juce::jmin (h / windowSize::designHeight, w / windowSize::designWidth);

    if (! (s > 0.0))
        return;   // not laid out yet

    mainComponent->setBounds (0, 0, windowSize::designWidth, windowSize::designHeight);
    mainComponent->setTransform (juce::AffineTransform::scale ((float) s)
                                     .translated ((float) ((w - windowSize::designWidth * s) / 2.0),
                                                  (float) ((h - windowSize::designHeight * s) / 2.0)));
    mainComponent->setScale (s);
}

//==============================================================================
MainWindow::MainWindow (const juce::File& settingsFolder, MainComponent::Options options)
    : DocumentWindow ("Vantrelo", juce::Colour (windowSize::background),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      false)
{
    // Everything is set before the window goes on the desktop: on it, the
    // title bar and resizability each make JUCE replace its X window (and
    // map the new one), which flashes at start and shows scripts a window
    // that goes away again.
    setUsingNativeTitleBar (true);

    content = new ScaledContent (settingsFolder, std::move (options));
    setContentOwned (content, true);

    auto& main = content->getMainComponent();
    main.onScaleChange = [this] (double s) { applyScale (s); };

    // The first size fits the user area; where that is smaller than the
    // usual smallest window, the limits let the window be that small.
    const auto stored = main.getScale();
    auto first = stored;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        first = getFittingWindowScale (display->userArea, stored);

    setResizable (true, true);
    lowestScale = juce::jmin (windowSize::minScale, first);
    setSizeLimits();
    getConstrainer()->setFixedAspectRatio ((double) windowSize::designWidth / windowSize::designHeight);

    if (first != stored)
    {
        const auto size = getContentSizeForScale (first);
        setContentComponentSize (size.getWidth(), size.getHeight());
    }

    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

MainWindow::~MainWindow()
{
    if (content != nullptr)
        content->getMainComponent().onScaleChange = nullptr;

    clearContentComponent();
}

void MainWindow::applyScale (double scale)
{
    // A size from the menu fits as the first size does: a window past the
    // screen's edge would take the gear with it, and with it every way back
    // to a smaller size.
    const auto area = getUserArea();
    const auto shown = area.isEmpty() ? scale : getFittingWindowScale (area, scale);
    if (shown < lowestScale)
    {
        // A display smaller than the one the window opened on.
        lowestScale = shown;
        setSizeLimits();
    }

    const auto size = getContentSizeForScale (shown);
    setContentComponentSize (size.getWidth(), size.getHeight());
    if (! area.isEmpty())
        keepOnScreen (area);

    content->getMainComponent().setScale (shown);
}

juce::Rectangle<int> MainWindow::getUserArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isOnDesktop() ? displays.getDisplayForRect (getScreenBounds()) : nullptr;
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

void MainWindow::setSizeLimits()
{
    // Below the usual smallest window only as far as a small user area needs.
    setResizeLimits (juce::roundToInt (windowSize::designWidth * lowestScale),
                     juce::roundToInt (windowSize::designHeight * lowestScale),
                     juce::roundToInt (windowSize::designWidth * windowSize::maxScale),
                     juce::roundToInt (windowSize::designHeight * windowSize::maxScale));
}

void MainWindow::keepOnScreen (juce::Rectangle<int> userArea)
{
    // The frame the window manager adds counts: its title bar is where the
    // window is dragged from.
    auto frame = getScreenBounds();
    if (auto* peer = getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame = border->addedTo (frame);

    const auto inside = frame.constrainedWithin (userArea);
    if (inside.getPosition() != frame.getPosition())
        setTopLeftPosition (getPosition() + (inside.getPosition() - frame.getPosition()));
}

void MainWindow::resized()
{
    DocumentWindow::resized();

    // A window manager may size the window without asking JUCE's constrainer
    // (a tiling request, a script, a manager that ignores the hints): bring it
    // back to 5/3 within the limits once the resize is over. Only once per
    // size we were given, so a manager that insists does not start a loop.
    juce::Component::SafePointer<MainWindow> safe (this);
    juce::MessageManager::callAsync ([safe] { if (safe != nullptr) safe->keepAspectRatio(); });
}

void MainWindow::keepAspectRatio()
{
    if (content == nullptr || isMinimised())
        return;

    const auto size = content->getLocalBounds();
    if (size.isEmpty() || size == lastCorrectedSize)
        return;

    const double s = juce::jlimit (lowestScale, windowSize::maxScale,
                                   juce::jmin (size.getWidth() / (double) windowSize::designWidth,
                                               size.getHeight() / (double) windowSize::designHeight));
    const auto wanted = getContentSizeForScale (s);

    if (std::abs (wanted.getWidth() - size.getWidth()) <= 1 && std::abs (wanted.getHeight() - size.getHeight()) <= 1)
        return;

    lastCorrectedSize = size;
    setContentComponentSize (wanted.getWidth(), wanted.getHeight());
}

void MainWindow::closeButtonPressed()
{
    // The window's close (its button or the window manager's) asks about a
    // take nobody exported before the application quits; the quit signals
    // go to the application directly.
    getScaledContent().getMainComponent().requestClose ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}
}
