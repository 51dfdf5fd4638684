/*
 * Reads numbers from text through std::from_chars after skipping leading blanks and one plus sign.
 * A text with no number at its start gives 0, and a value out of range or not finite gives
 * nothing. Doubles are formatted for XML by JUCE's XmlElement, and each thread keeps the last
 * sixteen texts in a ring keyed by the double's bit pattern.
 */
#include "documents/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace vn
{
namespace
{
// The text's bytes from its first non-blank character, with one leading
// plus sign dropped (from_chars takes none).
const char* startOfNumber (juce::StringRef text, const char*& end)
{
    const char* p = text.text.getAddress();
    end = p + std::strlen (p);
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    // "+5" reads as 5, while "+-5", "++5" and a lone "+" keep the plus, so from_chars fails with
    // invalid_argument and the result is 0.
    if (p < end && *p == '+' && end - p > 1 && p[1] != '-' && p[1] != '+')
        ++p;
    return p;
}
}

std::optional<double> parseDoubleText (juce::StringRef text)
{
    const char* end = nullptr;
    const char* p = startOfNumber (text, end);

    double value = 0.0;
    const auto result = std::from_chars (p, end, value, std::chars_format::general);

    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    // Out of range, such as "1e400", gives nothing; isfinite also turns away the "inf" and "nan"
    // that from_chars accepts.
    if (result.ec != std::errc() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int> parseIntText (juce::StringRef text)
{
    const char* end = nullptr;
    const char* p = startOfNumber (text, end);

    int value = 0;
    const auto result = std::from_chars (p, end, value, 10);

    if (result.ec == std::errc::invalid_argument)
        return 0;
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

juce::String xmlDoubleText (double value)
{
    struct Kept
    {
        juce::uint64 bits = 0;
        juce::String text;
        bool used = false;
    };
    thread_local Kept kept[16];
    thread_local int next = 0;

    juce::uint64 bits = 0;
    // Keyed by bits, not by ==, so 0.0 and -0.0 keep their own texts.
    std::memcpy (&bits, &value, sizeof (bits));
    for (auto& k : kept)
        if (k.used && k.bits == bits)
            return k.text;

    // JUCE's own formatting, through the call the writer makes.
    juce::XmlElement probe ("N");
    probe.setAttribute ("v", value);
    auto& slot = kept[next];
    // The slot after index 15 is 0 again, so the oldest text is overwritten.
    next = (next + 1) % (int) std::size (kept);
    slot = { bits, probe.getStringAttribute ("v"), true };
    return slot.text;
}
}
