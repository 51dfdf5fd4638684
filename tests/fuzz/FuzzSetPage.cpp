// A set read from the input, shown on the set page and written back: the
// song strip and the set bar painted at the window scales the program
// takes, with the strip at its start, middle and end, then the set written
// through the document writer, which refuses a text the reader would not
// take back. A set of tens of thousands of songs once placed a card where
// the renderer's edge tables overflow.
#include "FuzzSupport.h"

#include "documents/SafeXml.h"
#include "documents/SetList.h"
#include "setlist/SetView.h"
#include "ui/Look.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vn::fuzz::initialiseJuceOnce();
    [[maybe_unused]] static const bool lookSet = []
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&vn::fuzz::keptForTheRun<vn::Look>());
        return true;
    }();

    const auto xml = vn::readXmlSafely (data, size);
    if (xml.root == nullptr)
        return 0;
    auto set = vn::SetList::fromXml (*xml.root, xml.repairs);
    if (! set.has_value())
        return 0;

    auto& view = vn::fuzz::keptForTheRun<vn::SetView>();
    view.setSize (880, 118);
    vn::SetViewState state;
    state.set = &*set;
    state.current = (int) set->songs.size() / 2;
    state.progress = 0.5;
    state.elapsed = 1.0e9;
    view.setState (state);

    for (const float scale : { 0.75f, 1.25f, 2.0f })
        for (const float where : { 0.0f, 0.5f, 1.0f })
        {
            view.strip.setScroll (view.strip.getMaxScroll() * where);
            juce::Image image (juce::Image::ARGB, juce::roundToInt (880 * scale), juce::roundToInt (118 * scale), true);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paintEntireComponent (g, false);
        }
    view.setState ({});     // the set goes with this input

    (void) set->saveToFile (vn::fuzz::writeScratchFile (data, 0, ".vantreloset"));
    return 0;
}
