// Feeds the input to the line reader (with a line limit taken from the first
// byte), the token reader and the checksum, through a memory file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x7FFFFFFF)
        return 0;
    int n = 1 + data[0] % 64;
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::vector<char> line(std::size_t(n) + 1);
    GMemFile file;
    void* block = bytes.empty() ? static_cast<void*>(line.data()) : static_cast<void*>(bytes.data());
    if (!file.Open(block, std::int32_t(bytes.size()), false))
        return 0;
    while (file.GetS(line.data(), n) > 0) {
        std::size_t len = std::strlen(line.data());
        if (len > std::size_t(n))
            __builtin_trap();
    }
    file.Seek(0, 0);
    std::uint16_t tag = std::uint16_t(data[0] | (data[0] << 8));
    while (file.Tell() < file.GetSize()) {
        std::int64_t before = file.Tell();
        file.TestToken(tag);
        if (file.Tell() == before)
            __builtin_trap();
    }
    (void)file.GetCRC();
    return 0;
}
