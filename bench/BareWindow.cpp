#include <juce_gui_basics/juce_gui_basics.h>

/*  The floor for bench_AppStartup: a JUCE 7 program that opens one empty
    window of Vantrelo's first size with a native title bar, nothing else. */
namespace
{
struct BareWindow : juce::DocumentWindow
{
    BareWindow() : DocumentWindow ("BareWindow", juce::Colours::black, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (1150, 690);
        setVisible (true);
    }
    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

struct BareApp : juce::JUCEApplication
{
    const juce::String getApplicationName() override    { return "BareWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override          { return true; }
    void initialise (const juce::String&) override      { window = std::make_unique<BareWindow>(); }
    void shutdown() override                            { window.reset(); }
    std::unique_ptr<BareWindow> window;
};
}

START_JUCE_APPLICATION (BareApp)
