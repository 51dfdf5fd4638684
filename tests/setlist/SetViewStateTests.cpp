/*
 * Checks SetViewState's default values and shouldPushSetViewState. That function decides whether a
 * new state record should replace the last one pushed, given the two records and flags for a set
 * change or a forced push. Small moves in progress and elapsed time are ignored, while changes in
 * the current song, play state, analysis list or count-in fields cause a push.
 */
#include "setlist/SetViewState.h"

#include <gtest/gtest.h>

#include <functional>

using vn::SetViewState;

TEST (SetViewState, DefaultsShowNothing)
{
    const SetViewState s;
    EXPECT_EQ (s.set, nullptr);
    EXPECT_EQ (s.current, -1);
    EXPECT_EQ (s.progress, 0.0);
    EXPECT_FALSE (s.playing);
    EXPECT_EQ (s.elapsed, 0.0);
    EXPECT_TRUE (s.analysing.isEmpty());
    EXPECT_TRUE (s.missingSounds.isEmpty());
    EXPECT_FALSE (s.countInRunning || s.pickUpPlaying || s.getReady);
    EXPECT_EQ (s.countInBeat, 0);
    // beatsPerBar starts at 4, not 0, while every other count starts at zero.
    EXPECT_EQ (s.beatsPerBar, 4);
    EXPECT_TRUE (s.thenBarText.isEmpty() && s.getReadyText.isEmpty());
}

TEST (SetViewState, PushRule)
{
    // The baseline is the current song 1, halfway through, 100 s elapsed, with one path being
    // analysed.
    vn::SetList set;
    SetViewState last;
    last.set = &set;
    last.current = 1;
    last.progress = 0.5;
    last.elapsed = 100.0;
    last.analysing.add ("/a.wav");

    struct Case
    {
        const char* name;
        std::function<void (SetViewState&)> change;
        bool setChanged, force, pushed;
    };
    // A progress change of 0.001 is ignored and 0.003 is pushed, in either direction, and elapsed
    // behaves the same way with 0.2 s versus 0.3 s. Changes to missingSounds, beatsPerBar or
    // getReadyText alone are never pushed. The change-counter flag and the force flag each push
    // even when the records are equal. Adding a second copy of a path already in analysing is not
    // pushed, but replacing it with a different path is.
    const Case cases[] = {
        { "nothing",                 [] (auto&) {},                                         false, false, false },
        { "progress by 0.001",       [] (auto& s) { s.progress += 0.001; },                 false, false, false },
        { "progress by 0.003",       [] (auto& s) { s.progress += 0.003; },                 false, false, true },
        { "progress back by 0.003",  [] (auto& s) { s.progress -= 0.003; },                 false, false, true },
        { "elapsed by 0.2 s",        [] (auto& s) { s.elapsed += 0.2; },                    false, false, false },
        { "elapsed by 0.3 s",        [] (auto& s) { s.elapsed += 0.3; },                    false, false, true },
        { "only missingSounds",      [] (auto& s) { s.missingSounds.add ("Clean"); },       false, false, false },
        { "only beatsPerBar",        [] (auto& s) { s.beatsPerBar = 3; },                   false, false, false },
        { "only getReadyText",       [] (auto& s) { s.getReadyText = "GET READY"; },        false, false, false },
        { "a new change counter",    [] (auto&) {},                                         true,  false, true },
        { "forced",                  [] (auto&) {},                                         false, true,  true },
        { "current",                 [] (auto& s) { s.current = 2; },                       false, false, true },
        { "playing",                 [] (auto& s) { s.playing = true; },                    false, false, true },
        { "analysing",               [] (auto& s) { s.analysing.clear(); },                 false, false, true },
        { "analysing, one path done", [] (auto& s) { s.analysing.removeString ("/a.wav"); }, false, false, true },
        { "analysing, one path more", [] (auto& s) { s.analysing.add ("/b.wav"); },          false, false, true },
        { "analysing, the same again", [] (auto& s) { s.analysing.add ("/a.wav"); },         false, false, false },
        { "analysing, another path",  [] (auto& s) { s.analysing.removeString ("/a.wav"); s.analysing.add ("/b.wav"); },
                                                                                            false, false, true },
        { "count-in running",        [] (auto& s) { s.countInRunning = true; },             false, false, true },
        { "count-in beat",           [] (auto& s) { s.countInBeat = 2; },                   false, false, true },
        { "get ready",               [] (auto& s) { s.getReady = true; },                   false, false, true },
        { "pick-up",                 [] (auto& s) { s.pickUpPlaying = true; },              false, false, true },
        { "then bar",                [] (auto& s) { s.thenBarText = "THEN BAR 1"; },        false, false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto next = last;      // a copy keeps every field, the lists and texts included
        EXPECT_EQ (next.analysing, last.analysing);
        c.change (next);
        EXPECT_EQ (vn::shouldPushSetViewState (next, last, c.setChanged, c.force), c.pushed);
        // Changing the copy must leave the baseline's list untouched.
        EXPECT_EQ (last.analysing, juce::StringArray ("/a.wav"));   // what the copy changed is its own
    }
}
