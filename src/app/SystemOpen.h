#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vn
{
/** What became of an open: handed to the caller on the message thread. */
using SystemOpenCallback = std::function<void (const juce::Result&)>;

/** How long a handler may take to say that it failed before it counts as
    started (some keep xdg-open waiting until their window closes). */
constexpr int systemOpenVerdictMs = 5000;

/** Hands a file, folder or URL (a mailto link, for one) to the desktop's
    handler by running "xdg-open" with it as its one argument: no shell sees
    it. Returns at once: under a plain window manager xdg-open may wait for
    the viewer, and nothing may wait for that on the message thread.

    A thread of its own watches the child and always reaps it. onResult (when
    set) runs once, on the message thread: ok when xdg-open ended with status
    0 or was still running after verdictMs; otherwise the failure, which names
    what failed: xdg-open missing, the target not found, no handler, or the
    handler's failure. The caller guards whatever onResult touches, since it
    may outlive the caller. Any thread but the audio thread. */
void openWithSystemHandler (const juce::String& target, SystemOpenCallback onResult = {},
                            int verdictMs = systemOpenVerdictMs);
}
