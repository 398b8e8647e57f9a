/*
 * Turns UTF-8 bytes into 32-bit code points appended to the caller's array. The main loop classes
 * each lead byte and passes longer sequences to a reader, which fetches its continuation bytes
 * through one bounds-checked helper. Loop, reader and helper share a cursor that tells the loop
 * where to resume. Bad input travels as an exception caught within the loop, so decoding continues
 * behind it.
 */
#include "Core/Text/Utf8Decoder.h"

#include "Script/Script.h"

namespace
{
// Tells the script log which scripts called the printer that met bad text.
void ReportMalformedText()
{
    GScript.DoString("Log(GetCallStackInfo(2))");
    GScript.DoString("Log(GetCallStackInfo(3))");
}

// Reads the next continuation byte after the cursor; never past count.
std::uint32_t NextContinuation(std::uint8_t const* bytes, int count, int& cursor)
{
    // Tested before the cursor moves, so a cut-off sequence never makes the caller resume beyond
    // count.
    if (cursor + 1 >= count)
        throw InvalidFormatException();
    ++cursor;
    return Utf8Decoder::Utf8ContinuationBits(bytes[cursor]);
}
} // namespace

char const* InvalidFormatException::what() const noexcept
{
    return "Invalid UTF-8 format!!!!";
}

Utf8Decoder::~Utf8Decoder() = default;

std::uint32_t Utf8Decoder::Utf8ContinuationBits(std::uint8_t c)
{
    if ((c & 0xC0) != 0x80)
        throw InvalidFormatException();
    return c & 0x3Fu;
}

std::uint32_t Utf8Decoder::DecodeUtf8TwoByte(std::uint8_t const* bytes, int count, int& cursor)
{
    std::uint32_t const lead = bytes[cursor] & 0x1Fu;
    std::uint32_t const c1 = NextContinuation(bytes, count, cursor);
    // For C3 A9 the lead gives 3 and c1 is 0x29: 0xC0 | 0x29 = 0xE9.
    return (lead << 6) | c1;
}

std::uint32_t Utf8Decoder::DecodeUtf8ThreeByte(std::uint8_t const* bytes, int count, int& cursor)
{
    std::uint32_t const lead = bytes[cursor] & 0x0Fu;
    std::uint32_t const c1 = NextContinuation(bytes, count, cursor);
    std::uint32_t const c2 = NextContinuation(bytes, count, cursor);
    // The separate locals fix the reading order, which operands of | would not. E2 82 AC gives
    // 0x2000 | 0x80 | 0x2C = 0x20AC.
    return (lead << 12) | (c1 << 6) | c2;
}

std::uint32_t Utf8Decoder::DecodeUtf8FourByte(std::uint8_t const* bytes, int count, int& cursor)
{
    std::uint32_t const lead = bytes[cursor] & 0x07u;
    std::uint32_t const c1 = NextContinuation(bytes, count, cursor);
    std::uint32_t const c2 = NextContinuation(bytes, count, cursor);
    std::uint32_t const c3 = NextContinuation(bytes, count, cursor);
    return (lead << 18) | (c1 << 12) | (c2 << 6) | c3;
}

void Utf8Decoder::DecodeUtf8(char const* text, int count, DynamicArray<std::uint32_t>& out)
{
    if (!text || count <= 0)
        return;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text);
    int p = 0;
    while (p < count)
    {
        std::uint8_t const b = bytes[p];
        // Stays on the lead byte for one-byte characters and invalid leads, so those advance p by
        // exactly one.
        int cursor = p;
        try
        {
            if (IsUtf8OneByte(b))
            {
                // Keeps a counted terminator from becoming a code point.
                if (b != 0)
                    out.Add(b);
            }
            else if (IsUtf8TwoByteLead(b))
                out.Add(DecodeUtf8TwoByte(bytes, count, cursor));
            else if (IsUtf8ThreeByteLead(b))
                out.Add(DecodeUtf8ThreeByte(bytes, count, cursor));
            else if (IsUtf8FourByteLead(b))
                out.Add(DecodeUtf8FourByte(bytes, count, cursor));
            else
                throw InvalidFormatException();
        }
        catch (InvalidFormatException const&)
        {
            ReportMalformedText();
        }
        // Past the last byte examined: on a malformed sequence everything
        // read so far, the offending byte included, is dropped.
        p = cursor + 1;
    }
}

void Utf8Decoder::DecodeUtf8(DynamicArray<char> const& bytes, DynamicArray<std::uint32_t>& out)
{
    DecodeUtf8(bytes.Elements(), bytes.Size(), out);
}
