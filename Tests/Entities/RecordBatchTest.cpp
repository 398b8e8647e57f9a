#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Files/GFile.h"
#include "Entities/RecordIO.h"

namespace
{
// A memory file that grows as it is written.
struct GrowingFile
{
    GMemFile file;
    GrowingFile() { file.OpenBlock(std::malloc(16), 0, 16, true); }
    std::string Bytes() { return std::string(static_cast<const char*>(file.GetPtr()), size_t(file.GetSize())); }
};

// The fields of a record: n bytes each, every byte numbered in turn; a
// negative size writes -n bytes straight to the file after a flush.
struct BatchCase
{
    const char* name;
    std::vector<int> fields;
};

// A batch hands the file the bytes field-by-field writes would, in order,
// however the fields fall against its block.
TEST(RecordBatch, WritesTheBytesOfFieldByFieldWrites)
{
    std::vector<int> ones(1500, 1);
    const BatchCase cases[] = {
        {"small fields", {4, 4, 12, 16, 1, 4}},
        {"a field larger than the block", {3, 600, 2}},
        {"fields across the block's end", {500, 20, 511, 1, 1}},
        {"the block filled exactly", {512, 512, 1}},
        {"many one-byte fields", ones},
        {"direct writes between flushes", {7, -9, 5, -600, 3}},
        {"nothing", {}},
    };
    for (const BatchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrowingFile direct, batched;
        unsigned counter = 0;
        {
            Record::Batch out(&batched.file);
            for (int n : c.fields)
            {
                std::vector<unsigned char> field(size_t(n < 0 ? -n : n));
                for (auto& b : field)
                    b = static_cast<unsigned char>(counter++ * 7 + 1);
                Record::WriteBytes(&direct.file, field.data(), int64_t(field.size()));
                if (n < 0)
                {
                    out.Flush();
                    Record::WriteBytes(&batched.file, field.data(), int64_t(field.size()));
                }
                else if (n == 4)
                {
                    uint32_t v;
                    std::memcpy(&v, field.data(), 4);
                    out.Put(v);
                }
                else
                    out.Bytes(field.data(), n);
            }
        }
        EXPECT_EQ(direct.Bytes(), batched.Bytes());
    }
}
} // namespace
