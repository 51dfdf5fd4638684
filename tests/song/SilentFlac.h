#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

/*  FLAC files of digital silence written frame by frame: each frame of 65535
    samples is one constant subframe per channel, about 15 bytes. So a file
    of half a megabyte can hold half an hour at a rate no encoder offers
    (up to 1,048,575 Hz, the most STREAMINFO holds), which a decoder has to
    work through sample by sample. */
namespace vn::test
{
namespace flac
{
inline juce::uint8 crc8 (const juce::uint8* data, size_t n)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline juce::uint16 crc16 (const juce::uint8* data, size_t n)
{
    juce::uint16 crc = 0;
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= (juce::uint16) (data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

/** A frame number in FLAC's UTF-8-like coding (numbers below 2^21). */
inline void putFrameNumber (std::vector<juce::uint8>& out, juce::uint32 n)
{
    if (n < 0x80)
    {
        out.push_back ((juce::uint8) n);
    }
    else if (n < 0x800)
    {
        out.push_back ((juce::uint8) (0xc0 | (n >> 6)));
        out.push_back ((juce::uint8) (0x80 | (n & 0x3f)));
    }
    else if (n < 0x10000)
    {
        out.push_back ((juce::uint8) (0xe0 | (n >> 12)));
        out.push_back ((juce::uint8) (0x80 | ((n >> 6) & 0x3f)));
        out.push_back ((juce::uint8) (0x80 | (n & 0x3f)));
    }
    else
    {
        out.push_back ((juce::uint8) (0xf0 | (n >> 18)));
        out.push_back ((juce::uint8) (0x80 | ((n >> 12) & 0x3f)));
        out.push_back ((juce::uint8) (0x80 | ((n >> 6) & 0x3f)));
        out.push_back ((juce::uint8) (0x80 | (n & 0x3f)));
    }
}
}

/** Writes seconds of 16-bit silence at rate (1 to 1,048,575 Hz) with 1 to 8
    channels; false when the file can't be written. */
inline bool writeSilentFlac (const juce::File& file, juce::uint32 rate, int channels, double seconds)
{
    constexpr juce::uint32 block = 65535;
    const auto total = (juce::uint64) std::llround (seconds * rate);

    std::vector<juce::uint8> out { 'f', 'L', 'a', 'C', 0x80, 0, 0, 34 };   // the last (only) block: STREAMINFO
    const auto put = [&out] (juce::uint64 v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back ((juce::uint8) (v >> (8 * i)));
    };
    put (block, 2);   // smallest and largest block
    put (block, 2);
    put (0, 3);       // frame sizes unknown
    put (0, 3);
    put (((juce::uint64) rate << 44) | ((juce::uint64) (channels - 1) << 41) | (15ull << 36) | total, 8);
    out.insert (out.end(), 16, 0);   // no MD5

    juce::uint32 frame = 0;
    for (juce::uint64 done = 0; done < total; done += block, ++frame)
    {
        const auto start = out.size();
        const auto samples = (juce::uint32) std::min<juce::uint64> (block, total - done);
        // Fixed blocks, a 16-bit block size after the number, the rate of
        // STREAMINFO, independent channels, 16 bits.
        out.insert (out.end(), { 0xff, 0xf8, 0x70, (juce::uint8) (((channels - 1) << 4) | (4 << 1)) });
        flac::putFrameNumber (out, frame);
        put (samples - 1, 2);
        out.push_back (flac::crc8 (out.data() + start, out.size() - start));
        for (int ch = 0; ch < channels; ++ch)
            out.insert (out.end(), { 0x00, 0x00, 0x00 });   // a constant subframe of value 0
        put (flac::crc16 (out.data() + start, out.size() - start), 2);
    }
    return file.replaceWithData (out.data(), out.size());
}
}
