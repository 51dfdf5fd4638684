#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/*  Numbers from text that may come from anywhere (documents, presets,
    states, settings), read the way JUCE's getDoubleValue and getIntValue
    read them (leading white space, a sign, the number at the start, no
    number giving 0), but through std::from_chars: locale-free, and without
    the undefined behaviour of JUCE's readers on huge digit runs and
    exponents. Depends on juce_core only, so a plug-in build can compile it
    in on its own. Any thread.
*/
namespace vn
{
/** The decimal number at the start of text; 0 when it does not begin with
    one; nothing when it is beyond a double's range or not finite. */
std::optional<double> parseDoubleText (juce::StringRef text);

/** The whole number at the start of text (digits only, as getIntValue
    reads them); 0 when it does not begin with one; nothing when it does
    not fit an int. */
std::optional<int> parseIntText (juce::StringRef text);

/** The text juce::XmlElement::setAttribute (name, double) writes for value
    (the shortest that reads back as the same double). The texts of the last
    few values asked for are kept, per thread: a set writes the same few
    numbers for each of its songs, and JUCE's formatting of a number costs
    more than the rest of the song's element. */
juce::String xmlDoubleText (double value);
}
