#pragma once

#include "resources/Resources.h"

#include <juce_core/juce_core.h>

#include <vector>

/*  The amp's manual: found among the embedded resources, shown from a copy in
    our private temporary folder, or saved where the user chooses. Message
    thread only.
*/

/** The bytes of the first resource whose file name ends with ".pdf" and
    contains "Ampriva" (both ignoring case); empty when there is none. */
juce::MemoryBlock findEmbeddedManual (const std::vector<vn::ResourceInfo>& resources);

/** Writes bytes to a hidden temporary file beside target and moves it over
    target; false (target untouched) when either step fails. */
bool replaceFileWith (const juce::File& target, const juce::MemoryBlock& bytes);

/** Shows a document: a copy in our private temporary folder (rewritten
    unless a copy with exactly these bytes is there) handed to the desktop's
    handler. Fails when no copy can be made or nothing can show it. */
juce::Result showEmbeddedDocument (const juce::MemoryBlock& bytes, const juce::String& fileName);
