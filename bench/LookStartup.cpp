// Start-up cost of the look: making the two typefaces from the embedded Lato
// bytes and laying out a first line of text, which the program pays before
// its window shows.
#include "ui/Look.h"

#include <chrono>
#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    using clock = std::chrono::steady_clock;

    const auto t0 = clock::now();
    vn::Look look;
    const auto t1 = clock::now();
    const float width = vn::makeFont (13.0f, false).getStringWidthFloat ("Vantrelo 0:00.0 120 BPM");
    const auto t2 = clock::now();

    auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };
    std::printf ("look construction: %.3f ms\n", ms (t1 - t0));
    std::printf ("first text layout: %.3f ms (width %.1f px)\n", ms (t2 - t1), width);
    return 0;
}
