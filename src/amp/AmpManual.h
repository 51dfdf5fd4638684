#pragma once

#include "resources/Resources.h"

#include <juce_core/juce_core.h>

#include <vector>

/*  Finding the amp's manual among the embedded resources. The editor shows
    it through the app services' embedded-document helper. Any thread.
*/

/** The bytes of the first resource whose file name ends with ".pdf" and
    contains "Ampriva" (both ignoring case); empty when there is none. */
juce::MemoryBlock findEmbeddedManual (const std::vector<vn::ResourceInfo>& resources);
