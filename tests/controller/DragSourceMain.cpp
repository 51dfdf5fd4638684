#include <juce_gui_basics/juce_gui_basics.h>

/*  A drag source for the end-to-end tests: a small window titled
    "DragSource" that drags the files named on its command line out of the
    program over XDND as soon as the mouse is dragged in it, as a file
    manager would. It quits by itself after two minutes. */
namespace
{
class Source : public juce::Component
{
public:
    explicit Source (juce::StringArray f) : files (std::move (f)) {}

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgreen); }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! dragging && e.getDistanceFromDragStart() > 4)
        {
            dragging = true;
            // The program ends once the drop is over, which tells the test so.
            juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, []
            {
                juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            });
        }
    }

private:
    juce::StringArray files;
    bool dragging = false;
};

class Window : public juce::DocumentWindow
{
public:
    explicit Window (juce::StringArray files)
        : juce::DocumentWindow ("DragSource", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new Source (std::move (files)), false);
        setBounds (20, 20, 200, 200);
        setVisible (true);
    }
};
}

int main (int argc, char** argv)
{
    juce::StringArray files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI gui;
    auto window = std::make_unique<Window> (files);
    juce::Timer::callAfterDelay (120000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    window.reset();
    return 0;
}
