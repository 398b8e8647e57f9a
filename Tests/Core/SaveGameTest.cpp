#include "Core/System/SaveChunk.h"
#include "Core/System/SaveGame.h"
#include "Core/System/Refusals.h"

#include "Core/Files/GFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A growing in-memory stream.
class MemStream
{
public:
    // Starts with no content and room for 16 bytes. The saves written here are longer, so the
    // stream has to grow.
    MemStream() { m_file.OpenBlock(std::malloc(16), 0, 16, true); }
    explicit MemStream(Bytes const& bytes)
    {
        // The extra byte keeps the request above zero, since malloc(0) may return null. The stream
        // is told the true size and the larger capacity separately.
        void* block = std::malloc(bytes.size() + 1);
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        m_file.OpenBlock(block, std::int32_t(bytes.size()), std::int32_t(bytes.size() + 1), true);
    }
    GFile* operator->() { return &m_file; }
    GFile* get() { return &m_file; }
    Bytes Contents()
    {
        // Takes the full size, not the current position, so the result is the same wherever the
        // stream was left.
        auto* p = static_cast<std::uint8_t*>(m_file.GetPtr());
        return Bytes(p, p + m_file.GetSize());
    }

private:
    GMemFile m_file;
};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Includes the closing zero, as the tag in a chunk does: "A" gives two bytes and goes with a count
// of 2.
Bytes Str(char const* s) { return Bytes(s, s + std::strlen(s) + 1); }

// Lowest byte first, so 9 becomes 09 00 00 00.
Bytes U32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// --------------------------------------------------------------- SaveChunk

TEST(SaveChunkTest, HeaderBytesAndSizeCountFromStart)
{
    // A header is the tag count, the tag bytes, the start position and the size, four bytes for
    // each number. A null tag and an empty one both give a count of 0 and no tag bytes, so their
    // header is 12 bytes long.
    struct Case
    {
        char const* tag;
        Bytes header; // tag count and tag bytes
    };
    Case const cases[] = {
        {"AUDIOv01", Cat({U32(9), Str("AUDIOv01")})},
        {"A", Cat({U32(2), Str("A")})},
        {nullptr, U32(0)},
        {"", U32(0)},
    };
    for (auto const& c : cases)
    {
        MemStream s;
        // Three bytes in front make the stored start differ from 0, so a chunk that ignored its
        // position would fail.
        s->Write("xyz", 3); // the chunk starts at position 3
        SaveChunk chunk;
        ASSERT_TRUE(chunk.Begin(s.get(), c.tag));
        s->Write("payload", 7);
        ASSERT_TRUE(chunk.End(s.get()));
        EXPECT_EQ(s->Tell(), std::int64_t(3 + c.header.size() + 8 + 7));
        // The size covers the header too. For AUDIOv01 that is 13 + 8 + 7 = 28, so the chunk runs
        // from 3 to 31.
        std::uint32_t size = std::uint32_t(c.header.size() + 8 + 7);
        Bytes expected = Cat({Bytes{'x', 'y', 'z'}, c.header, U32(3), U32(size), Bytes{'p', 'a', 'y', 'l', 'o', 'a', 'd'}});
        EXPECT_EQ(s.Contents(), expected) << (c.tag ? c.tag : "(null)");

        // Reading it back and skipping lands after the chunk.
        s->Write("!", 1);
        // The extra byte just written marks the first position after the chunk, which Skip has to
        // reach from the end of the header.
        ASSERT_EQ(s->Seek(3, 0), 0);
        SaveChunk read;
        ASSERT_TRUE(read.Open(s.get()));
        // An empty tag is compared as "" without asking the string for its characters.
        EXPECT_STREQ(read.tag.Len() ? read.tag.AsChar() : "", c.tag ? c.tag : "");
        EXPECT_EQ(read.start, 3u);
        EXPECT_EQ(read.size, size);
        EXPECT_EQ(read.headerLength, std::uint32_t(c.header.size() + 8));
        EXPECT_FALSE(read.IsEmpty());
        ASSERT_TRUE(read.Skip(s.get()));
        EXPECT_EQ(s->GetC(), '!');
    }
}

// The 21 bytes are 4 for the count, 9 for the tag, 4 for the start and 4 for the size. A chunk is
// empty when its size equals its header length.
TEST(SaveChunkTest, EmptyAudioChunkIs21Bytes)
{
    MemStream s;
    SaveChunk chunk;
    chunk.Begin(s.get(), "AUDIOv01");
    chunk.End(s.get());
    EXPECT_EQ(s.Contents(), Cat({U32(9), Str("AUDIOv01"), U32(0), U32(21)}));
    s->Seek(0, 0);
    SaveChunk read;
    ASSERT_TRUE(read.Open(s.get()));
    EXPECT_EQ(read.headerLength, 21u);
    EXPECT_TRUE(read.IsEmpty());
}

TEST(SaveChunkTest, DamagedHeadersAreRefused)
{
    // Open must fail both when the stream ends early and when the numbers make no sense. In the
    // last case the header alone takes 4 + 2 + 8 = 14 bytes, so a size of 4 would make Skip go
    // backwards.
    Bytes const cases[] = {
        Bytes{9, 0, 0},                                      // count cut short
        Cat({U32(9), Str("AUD")}),                           // tag cut short
        Cat({U32(0xFFFFFFF0u), Str("x")}),                   // absurd tag count
        Cat({U32(2), Str("A"), U32(0)}),                     // size missing
        Cat({U32(2), Str("A"), U32(0), U32(4)}),             // size smaller than its own header
    };
    for (auto const& bytes : cases)
    {
        MemStream s(bytes);
        SaveChunk chunk;
        EXPECT_FALSE(chunk.Open(s.get())) << bytes.size();
    }
}

// --------------------------------------------------------------- SaveGame

// Stand-ins for the parts that keep game state: each section writes its name
// and reads it back, recording every call.
struct StandIns
{
    // Shared by all the callbacks, so the order across sections and hooks can be checked in one
    // list.
    std::vector<std::string> calls;
    std::string failWrite;
    std::string failRead;

    SaveGame::Writer Writer(std::string name)
    {
        // The callback keeps a pointer to this object, which must stay in place for as long as the
        // SaveGame may call it. The name is copied into it.
        return [this, name](GFile* f) {
            // Logged before the failure check, so a failing section still appears as the last one
            // called.
            calls.push_back("save " + name);
            if (name == failWrite)
                return false;
            return f->Write(name.c_str(), int(name.size())) > 0;
        };
    }
    SaveGame::Reader Reader(std::string name)
    {
        return [this, name](GFile* f) {
            calls.push_back("load " + name);
            std::string got(name.size(), '\0');
            // Comparing the bytes with the name catches a reader that starts at the wrong offset,
            // not just a short read.
            if (f->Read(got.data(), int(got.size())) != int(got.size()) || got != name)
                return false;
            // A requested failure comes only after the bytes were read correctly, like a section
            // that rejects its content.
            return name != failRead;
        };
    }
    // Without sound only the audio section is left out. The pause, resume and reset hooks are
    // still set, so a test can see that they are not called.
    void Install(SaveGame& g, bool sound)
    {
        struct
        {
            SaveGame::Section section;
            char const* name;
        } const sections[] = {
            {SaveGame::Glasses, "glass"},       {SaveGame::Audio, "audio"},         {SaveGame::Physics, "physics"},
            {SaveGame::Pathfinding, "paths"},   {SaveGame::Entities, "entities"},   {SaveGame::PortalState, "portals"},
            {SaveGame::ZoneState, "zones"},
        };
        for (auto const& s : sections)
            if (sound || s.section != SaveGame::Audio)
                g.Register(s.section, Writer(s.name), Reader(s.name));
        g.pauseSounds = [this] { calls.push_back("pause"); };
        g.resumeSounds = [this] { calls.push_back("resume"); };
        g.loadReset = [this] { calls.push_back("reset"); };
        g.deleteDelayedEntities = [this] { calls.push_back("delete delayed"); };
        g.afterLoadEntities = [this] { calls.push_back("after entities"); };
        g.versionWarning = [this](std::int32_t v) { calls.push_back("version " + std::to_string(v)); };
    }
};

Bytes Text(char const* s) { return Bytes(s, s + std::strlen(s)); }

TEST(SaveGameTest, RoundTripWithSoundHasTheLayoutAndOrder)
{
    StandIns parts;
    SaveGame g;
    parts.Install(g, true);
    MemStream s;
    ASSERT_TRUE(g.Write(s.get()));
    // Two magic bytes, four for version 3 and five for "glass" put the audio chunk at position 11.
    // Its size is the 21-byte header plus 5 for "audio". The other sections follow one another
    // without any header, so each reader must consume exactly what its writer wrote.
    Bytes const expected = Cat({Bytes{0x43, 0x5E, 3, 0, 0, 0}, Text("glass"), U32(9), Str("AUDIOv01"), U32(11),
                                U32(21 + 5), Text("audio"), Text("physics"), Text("paths"), Text("entities"),
                                Text("portals"), Text("zones")});
    EXPECT_EQ(s.Contents(), expected);
    // Delayed entities are deleted and sounds paused before the first section is written, and
    // sounds resume after the last.
    EXPECT_EQ(parts.calls,
              (std::vector<std::string>{"delete delayed", "pause", "save glass", "save audio", "save physics",
                                        "save paths", "save entities", "save portals", "save zones", "resume"}));

    parts.calls.clear();
    s->Seek(0, 0);
    ASSERT_TRUE(g.Read(s.get()));
    // The entity hook runs right after the entities are read and before portals and zones. Loading
    // does not pause the sounds.
    EXPECT_EQ(parts.calls,
              (std::vector<std::string>{"load glass", "load audio", "load physics", "load paths", "load entities",
                                        "after entities", "load portals", "load zones"}));
}

TEST(SaveGameTest, SaveWithoutSoundHasEmptyChunkThatLoadsWithOrWithoutSound)
{
    StandIns writer;
    SaveGame quiet;
    writer.Install(quiet, false);
    MemStream s;
    ASSERT_TRUE(quiet.Write(s.get()));
    Bytes const chunk = Cat({U32(9), Str("AUDIOv01"), U32(11), U32(21)});
    Bytes contents = s.Contents();
    ASSERT_GE(contents.size(), 11u + 21u);
    // The chunk is written even with no audio section, and its size of 21 marks it as empty.
    // Without it, the reader would find physics data where it expects a chunk.
    EXPECT_EQ(Bytes(contents.begin() + 11, contents.begin() + 32), chunk);
    EXPECT_EQ(std::count(writer.calls.begin(), writer.calls.end(), "pause"), 0);

    // With a sound engine the empty chunk resets the sound state.
    StandIns loud;
    SaveGame withSound;
    loud.Install(withSound, true);
    s->Seek(0, 0);
    ASSERT_TRUE(withSound.Read(s.get()));
    // Entry 0 is "load glass", so the reset takes the place where the audio reader would have run.
    EXPECT_EQ(loud.calls[1], "reset");
    EXPECT_EQ(std::count(loud.calls.begin(), loud.calls.end(), "load audio"), 0);

    // Without one, a save made with sound skips the chunk by its size.
    StandIns soundWriter;
    SaveGame full;
    soundWriter.Install(full, true);
    MemStream s2;
    ASSERT_TRUE(full.Write(s2.get()));
    StandIns reader;
    SaveGame noSound;
    reader.Install(noSound, false);
    s2->Seek(0, 0);
    ASSERT_TRUE(noSound.Read(s2.get()));
    // Physics comes straight after glass, and its reader checks its own name, so the full 26 bytes
    // from position 11 to 37 must have been skipped.
    EXPECT_EQ(reader.calls[1], "load physics");
}

TEST(SaveGameTest, LoadChecksTheMagic)
{
    struct Case
    {
        Bytes start;
        bool accepted;
    };
    Case const cases[] = {
        {{0x43, 0x5E}, true},
        {{0x5E, 0x43}, false},
        {{0x43}, false},
        {{}, false},
    };
    for (auto const& c : cases)
    {
        // A valid save with the first two bytes replaced.
        StandIns parts;
        SaveGame g;
        parts.Install(g, false);
        MemStream out;
        ASSERT_TRUE(g.Write(out.get()));
        Bytes bytes = out.Contents();
        bytes.erase(bytes.begin(), bytes.begin() + 2);
        bytes.insert(bytes.begin(), c.start.begin(), c.start.end());
        // For the short cases the stream must end there. Otherwise the version bytes would move up
        // and stand in for the missing magic.
        if (c.start.size() < 2)
            bytes = c.start;
        parts.calls.clear();
        MemStream in(bytes);
        EXPECT_EQ(g.Read(in.get()), c.accepted);
        if (!c.accepted)
        {
            // A refusal must come before any section or hook runs, so the running game is left as
            // it was.
            EXPECT_TRUE(parts.calls.empty());
            EXPECT_LE(in->Tell(), 2);
        }
    }
}

TEST(SaveGameTest, OtherVersionWarnsAndStillLoads)
{
    StandIns parts;
    SaveGame g;
    parts.Install(g, false);
    MemStream out;
    ASSERT_TRUE(g.Write(out.get()));
    Bytes bytes = out.Contents();
    // Byte 2 is the low byte of the version, right after the magic, so this turns version 3 into
    // 2.
    bytes[2] = 2;
    parts.calls.clear();
    MemStream in(bytes);
    EXPECT_TRUE(g.Read(in.get()));
    ASSERT_FALSE(parts.calls.empty());
    // The warning comes before any section is read, and the load then goes on to the end.
    EXPECT_EQ(parts.calls.front(), "version 2");
    EXPECT_EQ(parts.calls.back(), "load zones");
}

// The failing section is the last one called. The entity hook runs only when the entities were
// read, so it is missing when they fail themselves but present when the portals fail after them.
TEST(SaveGameTest, FailingReaderStopsTheLoad)
{
    struct Case
    {
        char const* failing;
        std::string lastCall;
        bool afterEntities;
    };
    Case const cases[] = {
        {"glass", "load glass", false},
        {"physics", "load physics", false},
        {"entities", "load entities", false},
        {"portals", "load portals", true},
    };
    for (auto const& c : cases)
    {
        StandIns parts;
        SaveGame g;
        parts.Install(g, true);
        MemStream s;
        ASSERT_TRUE(g.Write(s.get()));
        parts.calls.clear();
        // Set after the save was written, so the stream is complete and the failure comes from the
        // reader alone.
        parts.failRead = c.failing;
        s->Seek(0, 0);
        EXPECT_FALSE(g.Read(s.get())) << c.failing;
        EXPECT_EQ(parts.calls.back(), c.lastCall);
        EXPECT_EQ(std::count(parts.calls.begin(), parts.calls.end(), "after entities"), c.afterEntities ? 1 : 0);
    }
}

TEST(SaveGameTest, TruncatedSaveFailsAtTheCutSection)
{
    StandIns parts;
    SaveGame g;
    parts.Install(g, true);
    MemStream out;
    ASSERT_TRUE(g.Write(out.get()));
    Bytes bytes = out.Contents();
    // Tries every length short of the full one, so cuts inside the magic, the version, the chunk
    // header and each section are all covered. Even one missing byte at the end must fail the
    // load.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    {
        MemStream in(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(g.Read(in.get())) << cut;
    }
}

TEST(SaveGameTest, FailingWriterStopsAndStillResumesSounds)
{
    StandIns parts;
    parts.failWrite = "paths";
    SaveGame g;
    parts.Install(g, true);
    MemStream s;
    EXPECT_FALSE(g.Write(s.get()));
    // Nothing after the failed section is written, but resume still runs. Without it the game
    // would stay silent after a failed save.
    EXPECT_EQ(parts.calls, (std::vector<std::string>{"delete delayed", "pause", "save glass", "save audio",
                                                     "save physics", "save paths", "resume"}));
}

// Gives each test a new folder of its own and removes it afterwards, so the number of entries in
// it can be checked exactly.
class SaveGameFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be a writable array, because mkdtemp puts the real name in place of the X
        // characters.
        char pattern[] = "/tmp/savegame-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string ReadFile(fs::path const& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Entries() const
    {
        int n = 0;
        for ([[maybe_unused]] auto const& e : fs::directory_iterator(m_dir))
            ++n;
        return n;
    }
    fs::path m_dir;
};

// A save that fails halfway must leave the old file's content untouched. The failing section comes
// late, after others have already been written, so writing straight over the old file would be
// noticed.
TEST_F(SaveGameFile, FailedSaveKeepsThePreviousFile)
{
    fs::path path = m_dir / "slot1.sav";
    std::ofstream(path, std::ios::binary) << "previous save";

    StandIns parts;
    parts.failWrite = "entities";
    SaveGame g;
    parts.Install(g, false);
    EXPECT_FALSE(g.WriteToFile(path.c_str()));
    EXPECT_EQ(ReadFile(path), "previous save");
    EXPECT_EQ(Entries(), 1); // no temporary file left behind

    // An empty name matches no section, so every writer succeeds from here on.
    parts.failWrite.clear();
    ASSERT_TRUE(g.WriteToFile(path.c_str()));
    // Still one entry: the new save replaced the old file and left nothing beside it.
    EXPECT_EQ(Entries(), 1);
    std::string saved = ReadFile(path);
    ASSERT_GE(saved.size(), 6u);
    // The length is given because the version holds zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(saved.substr(0, 6), std::string("\x43\x5E\x03\x00\x00\x00", 6));

    parts.calls.clear();
    EXPECT_TRUE(g.ReadFromFile(path.c_str()));
    EXPECT_EQ(parts.calls.back(), "load zones");
}

TEST_F(SaveGameFile, SaveIntoMissingFolderFails)
{
    SaveGame g;
    // No section is registered, so the missing folder is what makes the write fail.
    EXPECT_FALSE(g.WriteToFile((m_dir / "missing" / "x.sav").c_str()));
    EXPECT_FALSE(g.ReadFromFile((m_dir / "none.sav").c_str()));
}
} // namespace

namespace
{
TEST_F(SaveGameFile, ARefusedSaveIsReportedOnceNamingTheFile)
{
    fs::path const path = m_dir / "slot2.sav";
    std::ofstream(path, std::ios::binary) << "not a save game";
    SaveGame g;
    testing::internal::CaptureStderr();
    // The text does not start with the magic, so the load is refused without any section being
    // registered. The general message is used because no more specific one was reported.
    EXPECT_FALSE(g.ReadFromFile(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: save game " + path.string() + " refused: it is damaged or not a save game\n");

    // A section that says why is the one line, and it names the save.
    StandIns parts;
    parts.Install(g, false);
    ASSERT_TRUE(g.WriteToFile(path.c_str()));
    // Registered after the save was written, so the file is valid and only this new reader refuses
    // it. No writer is needed, as nothing is saved afterwards.
    g.Register(SaveGame::Glasses, nullptr, [](GFile*) {
        ReportRefusal("ERROR: Save game: 3 glass panes, the level has 2");
        return false;
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.ReadFromFile(path.c_str()));
    // The general message must not follow the section's own. The path is added at the end because
    // the section's text does not contain it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Save game: 3 glass panes, the level has 2 (in " + path.string() + ")\n");
}
} // namespace
