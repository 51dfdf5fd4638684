#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

/*  Number formatting and whole writes for the crash path: fixed buffers on
    the stack, write(2) only, nothing that allocates or locks, so every
    function here is async-signal-safe. Used by the log's raw writers, the
    crash handler and its dump file. */
namespace vn::raw
{
/** Writes all bytes, repeating partial writes; false when a write fails. */
inline bool writeAll (int fd, const void* data, size_t size) noexcept
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::write (fd, p, size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        p += n;
        size -= (size_t) n;
    }

    return true;
}

inline size_t length (const char* text) noexcept
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

inline bool writeText (int fd, const char* text) noexcept
{
    return text == nullptr || writeAll (fd, text, length (text));
}

/** "0x" and 16 lower-case digits; buffer of at least 19 bytes. */
inline const char* formatHex (char* buffer, uint64_t value) noexcept
{
    static constexpr char digits[] = "0123456789abcdef";
    buffer[0] = '0';
    buffer[1] = 'x';

    for (int i = 0; i < 16; ++i)
        buffer[2 + i] = digits[(value >> (60 - 4 * i)) & 15];

    buffer[18] = 0;
    return buffer;
}

/** "0x" and lower-case digits without leading zeros; buffer of 19 bytes. */
inline const char* formatShortHex (char* buffer, uint64_t value) noexcept
{
    formatHex (buffer, value);
    int first = 2;
    while (first < 17 && buffer[first] == '0')
        ++first;

    int out = 2;
    for (int i = first; i <= 18; ++i)
        buffer[out++] = buffer[i];

    return buffer;
}

/** A signed decimal; buffer of at least 21 bytes. */
inline const char* formatDecimal (char* buffer, int64_t value) noexcept
{
    char reversed[20];
    int n = 0;
    auto magnitude = value < 0 ? (uint64_t) 0 - (uint64_t) value : (uint64_t) value;

    do
    {
        reversed[n++] = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    int out = 0;
    if (value < 0)
        buffer[out++] = '-';

    while (n > 0)
        buffer[out++] = reversed[--n];

    buffer[out] = 0;
    return buffer;
}

inline bool writeHex (int fd, uint64_t value) noexcept
{
    char buffer[20];
    return writeText (fd, formatHex (buffer, value));
}

inline bool writeDecimal (int fd, int64_t value) noexcept
{
    char buffer[24];
    return writeText (fd, formatDecimal (buffer, value));
}
}
