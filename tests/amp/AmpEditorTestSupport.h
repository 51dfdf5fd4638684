#pragma once

#include "TestSupport.h"
#include "app/AppTestSupport.h"
#include "ui/UiTestSupport.h"
#include "amp/AmprivaProcessor.h"
#include "resources/Resources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

/*  Shared by the amp editor's tests: a processor whose presets live in a
    temporary folder, Lato as the default faces (as the program has them), a
    stand-in desktop for opening files, and the by-eye image writer's folder.
    Header-only: it uses the shared UI test support, no folder above the amp. */
namespace amptest
{
/** The embedded Lato faces for the fonts the amp asks for by style. */
struct LatoLook : juce::LookAndFeel_V4
{
    LatoLook()
    {
        int size = 0;
        auto* r = vn::getNamedResource ("LatoRegular_ttf", size);
        regular = juce::Typeface::createSystemTypefaceFor (r, (size_t) size);
        auto* b = vn::getNamedResource ("LatoBold_ttf", size);
        bold = juce::Typeface::createSystemTypefaceFor (b, (size_t) size);
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& f) override
    {
        if (f.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
            return f.getTypefaceStyle() == "Bold" ? bold : regular;
        return juce::LookAndFeel_V4::getTypefaceForFont (f);
    }

    juce::Typeface::Ptr regular, bold;
};

/** Makes LatoLook the default for the life of this object. */
struct UseLato
{
    // Faces are cached by name and style: drop those found before and after.
    UseLato() { juce::LookAndFeel::setDefaultLookAndFeel (&look); juce::Typeface::clearTypefaceCache(); }
    ~UseLato() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); juce::Typeface::clearTypefaceCache(); }
    LatoLook look;
};

/** A processor whose preset folder is a fresh temporary folder. */
struct AmpWithPresets
{
    AmpWithPresets() { amp.setUserPresetFolder (temp.folder.getChildFile ("Presets")); }

    juce::File folder() const { return amp.getUserPresetFolder(); }

    /** A preset file as the amp writes them. */
    juce::File writePreset (const juce::String& name, const char* instrument = "Guitar", float gain = 7.0f) const
    {
        folder().createDirectory();
        auto f = folder().getChildFile (name + ".ampreset");
        juce::XmlElement root ("AmprivaPreset");
        root.setAttribute ("name", name);
        root.setAttribute ("instrument", instrument);
        root.setAttribute ("model", juce::String (instrument) == "Bass" ? "Growl" : "Chime");
        root.setAttribute ("gain", gain);
        root.setAttribute ("tone", 3.0);
        root.setAttribute (juce::String (instrument) == "Bass" ? "comp" : "reverb", 4.0);
        root.writeTo (f);
        return f;
    }

    float raw (const char* id) const { return amp.parameters.getRawParameterValue (id)->load(); }

    vn::test::TempFolder temp;
    AmprivaProcessor amp;
};

/** Writes an image for checking by eye to build/tests/<folder>/by-eye/<name>.png. */
inline juce::File writeTestPng (const juce::Image& image, const juce::String& name)
{
    return vn::test::writeTestPng (image, "by-eye", name);
}

inline bool haveDisplay()
{
    return vn::test::hasDisplay();
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Counts the change gestures and value changes of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};
}
