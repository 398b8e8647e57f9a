// Reads arrays of the three shapes the stored files hold (bitwise elements,
// strings, arrays of arrays) from the input, one after the other, then checks
// that what was read is stored and read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFile.h"
#include "Core/Text/String.h"

namespace
{
struct Arrays
{
    DynamicArray<int32_t> numbers;
    DynamicArray<String> names;
    DynamicArray<DynamicArray<int32_t>> lists;
};

void ReadAll(GFile& f, Arrays& a)
{
    f >> a.numbers;
    f >> a.names;
    f >> a.lists;
}

std::vector<uint8_t> WriteAll(const Arrays& a)
{
    GMemFile out;
    if (!out.Open(std::malloc(64), 0, true))
        std::abort();
    out << a.numbers;
    out << a.names;
    out << a.lists;
    auto p = static_cast<const uint8_t*>(out.GetPtr());
    return std::vector<uint8_t>(p, p + out.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    GMemFile in;
    if (!in.Open(bytes.data(), static_cast<int32_t>(bytes.size()), false))
        return 0;
    Arrays first;
    ReadAll(in, first);

    const std::vector<uint8_t> stored = WriteAll(first);
    std::vector<uint8_t> copy = stored;
    GMemFile again;
    if (!again.Open(copy.data(), static_cast<int32_t>(copy.size()), false))
        __builtin_trap();
    Arrays second;
    ReadAll(again, second);
    if (WriteAll(second) != stored)
        __builtin_trap();
    return 0;
}
