#pragma once

#include <juce_core/juce_core.h>

namespace vn
{
/** Hands a file, folder or URL (a mailto link, for one) to the desktop's
    handler by running "xdg-open" with it as its one argument: no shell sees
    it. Waits up to timeoutMs for xdg-open's exit status; a handler that is
    still running then counts as started. The result names what failed:
    xdg-open missing, the target not found, no handler, or the handler's
    failure. Message thread (it blocks for at most timeoutMs). */
juce::Result openWithSystemHandler (const juce::String& target, int timeoutMs = 5000);
}
