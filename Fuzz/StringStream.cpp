// Strings stored in files (a 32-bit count, then the bytes), read back through
// a memory file, then taken apart with the path and token helpers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Text/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    if (!file.Open(block, static_cast<std::int32_t>(size), true))
    {
        std::free(block);
        return 0;
    }
    DynamicArray<String> tokens;
    for (int guard = 0; guard < 64; ++guard)
    {
        std::int64_t const before = file.Tell();
        String s;
        file >> s;
        if (file.Tell() == before)
            break;
        if (s.count == 0)
            continue;
        // A String read from a file is always terminated within its count.
        if (s.AsChar()[s.count - 1] != '\0' || s.capacity != s.count)
            std::abort();
        String::BaseName(s);
        String::GetPath(s);
        String::StripExtension(s);
        String::GetExtension(s);
        String::CorrectLineEnds(s.AsChar());
        s.SubStr(s.Len() / 2 + 1, s.Len() / 3);
        String::Tokenize(s.AsChar(), " ,;", tokens);
        String::TokenizeWithLiteral(s.AsChar(), " ,", tokens, '"');
        HashString(s.AsChar());
        s.LowerCase().EqualsNoCase(s);
    }
    return 0;
}
