#pragma once

#include <cstdint>
#include <exception>

#include "Core/Containers/DynamicArray.h"

// Raised inside Utf8Decoder for a malformed sequence; it never leaves
// Utf8Decoder::DecodeUtf8.
class InvalidFormatException : public std::exception
{
public:
    char const* what() const noexcept override;
};

// Byte classes of UTF-8 (also offered to the scripts by the HUD library).
inline bool IsUtf8OneByte(std::uint8_t b) { return b < 0x80; }
inline bool IsUtf8TwoByteLead(std::uint8_t b) { return (b & 0xE0) == 0xC0; }
inline bool IsUtf8ThreeByteLead(std::uint8_t b) { return (b & 0xF0) == 0xE0; }
inline bool IsUtf8FourByteLead(std::uint8_t b) { return (b & 0xF8) == 0xF0; }

// Tolerant UTF-8 decoder for the text printers: well-formed sequences become
// code points, a malformed one is reported to the script log and skipped.
// No check is made for overlong forms, surrogates or values above 0x10FFFF.
class Utf8Decoder
{
public:
    virtual ~Utf8Decoder();

    // Appends the code points of bytes[0..count) to out (out is not cleared).
    // Zero bytes are skipped. For a String the count includes its terminator.
    void DecodeUtf8(char const* bytes, int count, DynamicArray<std::uint32_t>& out);
    void DecodeUtf8(DynamicArray<char> const& bytes, DynamicArray<std::uint32_t>& out);

    // The low six bits of a continuation byte; throws InvalidFormatException
    // when c is not of the form 10xxxxxx.
    static std::uint32_t Utf8ContinuationBits(std::uint8_t c);

    // Sequence readers: cursor stands on the lead byte and is moved onto each
    // continuation byte as it is read. A sequence cut off by count throws
    // (the cursor then stands on the last byte that exists).
    static std::uint32_t DecodeUtf8TwoByte(std::uint8_t const* bytes, int count, int& cursor);
    static std::uint32_t DecodeUtf8ThreeByte(std::uint8_t const* bytes, int count, int& cursor);
    static std::uint32_t DecodeUtf8FourByte(std::uint8_t const* bytes, int count, int& cursor);
};
