#include "plugins/ScanChild.h"
#include "ui/Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  Process entry: the application object and its main window. */
namespace vn
{
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colour (palette::window), DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        centreWithSize (920, 552);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class Application : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Vantrelo"; }
    const juce::String getApplicationVersion() override { return VN_VERSION; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    void initialise (const juce::String&) override
    {
        look = std::make_unique<Look>();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        window = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        look.reset();
    }

private:
    std::unique_ptr<Look> look;
    std::unique_ptr<MainWindow> window;
};
}

JUCE_CREATE_APPLICATION_DEFINE (vn::Application)

/*  The process entry: the plug-in scan child when the command line asks for
    it (it examines one bundle, writes its result and exits, before any of the
    application, its log or its settings exist); otherwise the application. */
int main (int argc, char* argv[])
{
    vn::runScanChildIfRequested (argc, argv);

    vn::ownExecutableFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
