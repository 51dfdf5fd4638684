#pragma once

#include "documents/SetList.h"
#include "TestSupport.h"
#include "ui/Look.h"

#include <gtest/gtest.h>

/*  Sets made by hand for the set page's tests: songs whose audio files exist
    (empty files are enough: the page only asks whether they exist), with or
    without a steady beat grid. */
namespace vn::test
{
inline std::shared_ptr<BeatGrid> steadyGrid (double bpm, double length, int beatsPerBar = 4)
{
    return std::make_shared<BeatGrid> (BeatGrid::fromTempo (bpm, 0.0, length, beatsPerBar));
}

struct SetFixture : public ::testing::Test
{
    SetFixture()  { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~SetFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A song of the given length whose file exists, no count-in, start 0. */
    SetEntry song (const juce::String& name, double length)
    {
        const auto file = temp / (name + ".wav");
        file.create();
        SetEntry e;
        e.state.file = file.getFullPathName();
        e.state.songStart = 0.0;
        e.state.countInOn = false;
        e.length = length;
        return e;
    }

    /** A set of songs of these lengths, named "Song 1", "Song 2", ... */
    SetList setOf (std::initializer_list<double> lengths, int pause = 0)
    {
        SetList s;
        s.name = "Test set";
        s.pause = pause;
        int i = 0;
        for (auto length : lengths)
            s.songs.push_back (song ("Song " + juce::String (++i), length));
        return s;
    }

    Look look;
    TempFolder temp;
};
}
