#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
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

// One read of a record's fields, done both through the reader and through
// the file's own reads.
struct ReadStep
{
    enum Kind
    {
        Word, // Get of a u32 / Read of a u32
        Triple, // Get of 12 bytes
        Peek, // Peek of 4 bytes / Tell, Read, Seek back
        Raw, // Bytes of 5 / Read of 5
        Whole, // GetBytes of 6 / ReadBytes of 6
        Count, // GetCount of 3-byte elements / ReadCount
        Handed, // Release, the file read itself (2 bytes), Resume
    } kind;
};

struct ReadResult
{
    std::vector<int> returns;
    std::string bytes;
    int64_t position = 0;
    bool operator==(const ReadResult& o) const
    {
        return returns == o.returns && bytes == o.bytes && position == o.position;
    }
};

void Note(ReadResult& r, int got, const void* data, size_t n)
{
    r.returns.push_back(got);
    r.bytes.append(static_cast<const char*>(data), n);
}

ReadResult ThroughTheFile(GFile* file, const std::vector<ReadStep>& steps)
{
    ReadResult r;
    for (const ReadStep& s : steps)
    {
        // Every field starts filled, so that a field cut short shows what
        // it kept.
        unsigned char field[12];
        std::memset(field, 0xAA, sizeof field);
        switch (s.kind)
        {
        case ReadStep::Word: Note(r, file->Read(field, 4), field, 4); break;
        case ReadStep::Triple: Note(r, file->Read(field, 12), field, 12); break;
        case ReadStep::Peek:
        {
            const int64_t at = file->Tell();
            Note(r, file->Read(field, 4), field, 4);
            file->Seek(at, 0);
            break;
        }
        case ReadStep::Raw: Note(r, file->Read(field, 5), field, 5); break;
        case ReadStep::Whole: Note(r, Record::ReadBytes(file, field, 6), field, 6); break;
        case ReadStep::Count:
        {
            uint32_t n = 0xAAAAAAAA;
            Note(r, Record::ReadCount(file, n, 3), &n, 4);
            break;
        }
        case ReadStep::Handed: Note(r, file->Read(field, 2), field, 2); break;
        }
    }
    r.position = file->Tell();
    return r;
}

ReadResult ThroughAReader(GFile* file, const std::vector<ReadStep>& steps)
{
    ReadResult r;
    {
        Record::Reader in(file);
        for (const ReadStep& s : steps)
        {
            unsigned char field[12];
            std::memset(field, 0xAA, sizeof field);
            switch (s.kind)
            {
            case ReadStep::Word:
            {
                uint32_t v = 0xAAAAAAAA;
                Note(r, in.Get(v) ? 4 : -1, &v, 4);
                break;
            }
            case ReadStep::Triple:
            {
                struct Twelve
                {
                    unsigned char b[12];
                } v;
                std::memset(v.b, 0xAA, sizeof v.b);
                Note(r, in.Get(v) ? 12 : -1, v.b, 12);
                break;
            }
            case ReadStep::Peek: Note(r, in.Peek(field, 4), field, 4); break;
            case ReadStep::Raw: Note(r, in.Bytes(field, 5), field, 5); break;
            case ReadStep::Whole: Note(r, in.GetBytes(field, 6), field, 6); break;
            case ReadStep::Count:
            {
                uint32_t n = 0xAAAAAAAA;
                Note(r, in.GetCount(n, 3), &n, 4);
                break;
            }
            case ReadStep::Handed:
                in.Release();
                Note(r, file->Read(field, 2), field, 2);
                in.Resume();
                break;
            }
        }
    }
    r.position = file->Tell();
    return r;
}

// The file's reads report a cut-short u32 or 12-byte field by their count;
// the reader's Get reports false. Both keep the same bytes.
void MatchGets(ReadResult& fileSide, const std::vector<ReadStep>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const int whole = steps[i].kind == ReadStep::Word ? 4 : steps[i].kind == ReadStep::Triple ? 12 : 0;
        if (whole && fileSide.returns[i] != whole)
            fileSide.returns[i] = -1;
    }
}

// A reader takes the bytes the file's own reads take, reports what they
// report and leaves the file where they leave it: for a memory file (read
// from its block) and a disk file (read through it), whole and cut short
// at every length, from the file's start and from a later position.
TEST(RecordReader, ReadsWhatTheFilesOwnReadsRead)
{
    const std::vector<std::vector<ReadStep>> sequences = {
        {{ReadStep::Word}, {ReadStep::Triple}, {ReadStep::Raw}, {ReadStep::Whole}},
        {{ReadStep::Peek}, {ReadStep::Word}, {ReadStep::Handed}, {ReadStep::Count}, {ReadStep::Raw}},
        {{ReadStep::Count}, {ReadStep::Peek}, {ReadStep::Triple}, {ReadStep::Handed}, {ReadStep::Word}},
        {{ReadStep::Handed}, {ReadStep::Whole}, {ReadStep::Handed}, {ReadStep::Triple}},
    };
    unsigned char content[40];
    for (int i = 0; i < int(sizeof content); ++i)
        content[i] = static_cast<unsigned char>(i * 11 + 3);
    content[0] = 2; // a small count where the count reads start
    const std::string path = std::string(GH_TEST_BINARY_DIR) + "/record-reader.bin";
    for (size_t q = 0; q < sequences.size(); ++q)
        for (int start = 0; start <= 3; start += 3)
            for (int size = 0; size <= int(sizeof content); ++size)
            {
                SCOPED_TRACE(testing::Message() << "sequence " << q << ", from " << start << ", " << size << " bytes");
                for (bool disk : {false, true})
                {
                    SCOPED_TRACE(disk ? "disk file" : "memory file");
                    ReadResult sides[2];
                    for (int side = 0; side < 2; ++side)
                    {
                        std::unique_ptr<GFile> file;
                        if (disk)
                        {
                            std::FILE* out = std::fopen(path.c_str(), "wb");
                            ASSERT_NE(out, nullptr);
                            std::fwrite(content, 1, size_t(size), out);
                            std::fclose(out);
                            file = std::make_unique<GFile>();
                            ASSERT_TRUE(file->Open(path.c_str(), "rb"));
                        }
                        else
                        {
                            auto mem = std::make_unique<GMemFile>();
                            ASSERT_TRUE(mem->Open(content, size, false));
                            file = std::move(mem);
                        }
                        file->Seek(start, 0);
                        sides[side] = side == 0 ? ThroughTheFile(file.get(), sequences[q])
                                                : ThroughAReader(file.get(), sequences[q]);
                    }
                    MatchGets(sides[0], sequences[q]);
                    EXPECT_EQ(sides[0].returns, sides[1].returns);
                    EXPECT_EQ(sides[0].bytes, sides[1].bytes);
                    EXPECT_EQ(sides[0].position, sides[1].position);
                }
            }
    std::remove(path.c_str());
}
} // namespace
