#pragma once

#include <juce_core/juce_core.h>

/*  Opening a document compiled into the program (the manuals) with the
    desktop's viewer: it is copied into the private temporary folder first,
    unless a copy with the same bytes is already there, so opening a manual
    twice writes nothing the second time and a viewer that still shows the
    first copy is not disturbed. Message thread (it waits for xdg-open).
*/
namespace vn
{
/** Makes target hold exactly these bytes: nothing is written when it already
    does, else it is replaced safely. */
juce::Result placeEmbeddedDocument (const void* data, size_t numBytes, const juce::File& target);

/** Places the bytes as fileName (a plain file name, no folders) in
    getPrivateTempFolder() and opens that file with openWithSystemHandler.
    The result names what failed. */
juce::Result openEmbeddedDocument (const void* data, size_t numBytes, const juce::String& fileName);
}
