#pragma once

#include "app/SystemOpen.h"

/*  Opening a document compiled into the program (the manuals) with the
    desktop's viewer: it is copied into the private temporary folder first,
    unless a copy with the same bytes is already there, so opening a manual
    twice writes nothing the second time and a viewer that still shows the
    first copy is not disturbed. Message thread; nothing waits for the viewer.
*/
namespace vn
{
/** Makes target hold exactly these bytes: nothing is written when it already
    does, else it is replaced safely. */
juce::Result placeEmbeddedDocument (const void* data, size_t numBytes, const juce::File& target);

/** Places the bytes as fileName (a plain file name, no folders) in
    getScratchFolder() and opens that file with openWithSystemHandler.
    Returns at once; onResult gets what became of it on the message thread,
    a copy that could not be placed included. */
void openEmbeddedDocument (const void* data, size_t numBytes, const juce::String& fileName,
                           SystemOpenCallback onResult);
}
