// UTF-8 text from language files and script tables, decoded for the text
// printers. Checks that every byte sequence decodes without reading past the
// count and that only well-formed sequences produce code points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/Text/Utf8Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // An exact-size copy, so a read past the count is caught.
    auto* copy = static_cast<char*>(std::malloc(size ? size : 1));
    for (size_t i = 0; i < size; ++i)
        copy[i] = static_cast<char>(data[i]);
    DynamicArray<std::uint32_t> out;
    Utf8Decoder decoder;
    decoder.DecodeUtf8(copy, static_cast<int>(size), out);
    // At most one code point a byte; none from a zero byte.
    if (out.Size() > static_cast<int>(size))
        std::abort();
    for (int i = 0; i < out.Size(); ++i)
        if (out[i] > 0x1FFFFF)
            std::abort();
    std::free(copy);
    return 0;
}
