// Relay frames: capture, full snapshots, deltas and reading them back.

#include <gtest/gtest.h>

#include <memory>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/Message/UdpMessage.h"
#include "World/World.h"

namespace
{
std::unique_ptr<IWTVRecord> Record(uint32_t kind, uint32_t id, float x, const char* resource = "sample_chain")
{
    auto r = IWTVRecord::ForKind(kind);
    r->kind = kind;
    r->identity->id = id;
    r->identity->resourceName = String(resource);
    r->identity->name = String::Sprintf("e%u", id);
    r->position = Vector(x, 1, 2);
    return r;
}

std::unique_ptr<IWTVFrame> Frame(uint32_t number, uint32_t time, std::vector<std::unique_ptr<IWTVRecord>> records)
{
    auto f = std::make_unique<IWTVFrame>();
    f->number = number;
    f->time = time;
    f->mapName = String("DM_Sacred");
    f->records = std::move(records);
    f->Sort();
    return f;
}

std::vector<std::unique_ptr<IWTVRecord>> Records(std::initializer_list<std::pair<uint32_t, float>> ids)
{
    std::vector<std::unique_ptr<IWTVRecord>> v;
    for (auto [id, x] : ids)
        v.push_back(Record(id % 2 ? EntityKindModel : EntityKindWorldMesh, id, x));
    return v;
}

std::unique_ptr<UdpMessage> Copy(const UdpMessage& m)
{
    auto copy = std::make_unique<UdpMessage>(m.GetSize());
    copy->WriteData(m.GetBuffer(), m.GetSize());
    copy->EndWriting(true);
    return copy;
}

// Reads a message back against a base: the ids and x positions, in order.
std::vector<std::pair<uint32_t, float>> ReadBack(const UdpMessage& m, const IWTVFrame* base, bool* valid = nullptr)
{
    IWTVFrame f;
    auto copy = std::make_unique<UdpMessage>(m.GetSize());
    copy->WriteData(m.GetBuffer(), m.GetSize());
    copy->EndWriting(true);
    const bool ok = f.ReadMessage(std::move(copy), base);
    if (valid)
        *valid = ok;
    std::vector<std::pair<uint32_t, float>> out;
    for (const auto& r : f.records)
        out.emplace_back(r->Id(), r->position.x);
    return out;
}

// The operations of a delta: two bits each, high bit first, from each
// byte's lowest bit; offset is where the count stands.
std::vector<int> Operations(const UdpMessage& m, int countAt)
{
    const auto* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    const int count = b[countAt] | b[countAt + 1] << 8;
    std::vector<int> ops;
    for (int k = 0; k < count; ++k)
    {
        const uint8_t byte = b[countAt + 2 + k / 4];
        const int shift = (k % 4) * 2;
        ops.push_back(((byte >> shift) & 1) << 1 | ((byte >> (shift + 1)) & 1));
    }
    return ops;
}

// Header: diff u16, varint number (< 128: one byte), map flag [+ name], 3 + 3
// floats, fov, three bools, warp.
int CountOffset(bool withMap) { return 2 + 1 + 1 + (withMap ? 10 : 0) + 28 + 3 + 4; }

TEST(RelayFrames, UnchangedFramesGiveAllUnchangedOperationsAndNoRecordData)
{
    auto a = Frame(1, 100, Records({{5, 1.0f}, {9, 2.0f}, {3, 3.0f}}));
    auto b = Frame(2, 150, Records({{5, 1.0f}, {9, 2.0f}, {3, 3.0f}}));
    const auto m = b->BuildMessage(a.get());
    ASSERT_TRUE(m);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), Operations(*m, CountOffset(false)));
    EXPECT_EQ(CountOffset(false) + 2 + 1, m->GetSize()) << "no record data follows the operation byte";
    EXPECT_EQ((std::vector<std::pair<uint32_t, float>>{{9, 2.0f}, {5, 1.0f}, {3, 3.0f}}), ReadBack(*m, a.get()));
}

TEST(RelayFrames, DeltasWalkBothListsInTheirSortOrder)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<uint32_t, float>> base, next;
        std::vector<int> ops;
    } const cases[] = {
        // One new entity with a higher id than all: one new record, the rest
        // unchanged (not every record removed and new again).
        {"new highest", {{5, 1}, {3, 1}}, {{7, 1}, {5, 1}, {3, 1}}, {2, 1, 1}},
        {"new lowest", {{5, 1}, {3, 1}}, {{5, 1}, {3, 1}, {1, 1}}, {1, 1, 2}},
        {"new between", {{5, 1}, {3, 1}}, {{5, 1}, {4, 1}, {3, 1}}, {1, 2, 1}},
        {"removed and changed", {{9, 1}, {5, 1}, {3, 1}}, {{9, 2}, {3, 1}}, {3, 0, 1}},
        {"all replaced", {{4, 1}, {2, 1}}, {{5, 1}, {3, 1}}, {2, 0, 2, 0}},
        {"emptied", {{4, 1}}, {}, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = Frame(1, 100, Records(c.base));
        auto b = Frame(2, 150, Records(c.next));
        const auto m = b->BuildMessage(a.get());
        ASSERT_TRUE(m);
        EXPECT_EQ(c.ops, Operations(*m, CountOffset(false)));
        std::vector<std::pair<uint32_t, float>> expected;
        for (const auto& r : b->records)
            expected.emplace_back(r->Id(), r->position.x);
        bool valid = false;
        EXPECT_EQ(expected, ReadBack(*m, a.get(), &valid));
        EXPECT_TRUE(valid);
    }
}

TEST(RelayFrames, RecordsReadBackWithTheirFields)
{
    auto a = Frame(1, 100, {});
    auto r = Record(EntityKindModel, 12, 4.5f);
    r->rotation = Quaternion{0.5f, 0.5f, -0.5f, 0.5f};
    r->scale = 0.155f;
    r->flags = 0x260;
    r->parentId = 3;
    r->parentJoint = 7;
    static_cast<IWTVModelRecord*>(r.get())->materialName = String("skin");
    std::vector<std::unique_ptr<IWTVRecord>> v;
    v.push_back(std::move(r));
    auto b = Frame(2, 140, std::move(v));
    for (const IWTVFrame* base : {static_cast<const IWTVFrame*>(nullptr), static_cast<const IWTVFrame*>(a.get())})
    {
        const auto m = b->BuildMessage(base);
        IWTVFrame f;
        ASSERT_TRUE(f.ReadMessage(Copy(*m), base));
        ASSERT_EQ(1u, f.records.size());
        const IWTVRecord& got = *f.records[0];
        EXPECT_EQ(0u, got.Compare(*b->records[0]));
        EXPECT_STREQ("sample_chain", got.identity->resourceName.AsChar());
        EXPECT_STREQ("e12", got.identity->name.AsChar());
        EXPECT_STREQ("skin", static_cast<const IWTVModelRecord&>(got).materialName.AsChar());
        EXPECT_EQ(base ? 140u : 0u, f.time);
        EXPECT_EQ(2u, f.number);
        EXPECT_STREQ("DM_Sacred", f.mapName.AsChar()) << "full snapshots name the map; deltas keep the base's";
    }
}

TEST(RelayFrames, ARotationWithEveryComponentNegatedIsNoChange)
{
    auto a = Record(EntityKindModel, 1, 0);
    auto b = Record(EntityKindModel, 1, 0);
    a->rotation = Quaternion{0.6f, 0.0f, 0.8f, 0.0f};
    b->rotation = Quaternion{-0.6f, -0.0f, -0.8f, -0.0f};
    EXPECT_EQ(0u, b->Compare(*a));
    b->rotation.w = 0.6f;
    EXPECT_EQ(uint32_t(RecordRotation), b->Compare(*a));
}

TEST(RelayFrames, OnlyAChangedMapTravelsInADelta)
{
    auto a = Frame(1, 100, Records({{1, 0}}));
    auto b = Frame(2, 150, Records({{1, 0}}));
    const auto same = b->BuildMessage(a.get());
    EXPECT_EQ(0, same->GetBuffer()[3]) << "map flag";
    b->mapChanged = true;
    const auto changed = b->BuildMessage(a.get());
    EXPECT_EQ(1, changed->GetBuffer()[3]);
    const auto full = Frame(3, 0, {})->BuildMessage(nullptr);
    EXPECT_EQ(1, full->GetBuffer()[3]) << "a full snapshot always names its map";
}

TEST(RelayFrames, InvalidMessagesStopReadingAndKeepWhatWasRead)
{
    auto a = Frame(1, 100, Records({{5, 1}, {3, 1}}));
    auto b = Frame(2, 150, Records({{7, 1}, {5, 1}, {3, 1}}));
    const auto full = b->BuildMessage(nullptr);
    const auto delta = b->BuildMessage(a.get());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const IWTVFrame* base;
        size_t kept;
    };
    auto bytesOf = [](const UdpMessage& m) {
        return std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    };
    std::vector<Case> cases;
    {
        // The second record's kind byte names no record class.
        auto bytes = bytesOf(*full);
        const int firstRecord = CountOffset(true) + 2;
        IWTVFrame probe;
        UdpMessage one(256);
        one.WriteByte(uint8_t(b->records[0]->GetKind()));
        b->records[0]->WriteFull(&one);
        bytes[size_t(firstRecord + one.GetPos())] = 5; // a region
        cases.push_back({"unknown kind", bytes, nullptr, 1});
    }
    {
        auto bytes = bytesOf(*full);
        bytes.resize(bytes.size() - 3);
        cases.push_back({"cut short", bytes, nullptr, 2});
    }
    cases.push_back({"delta without base", bytesOf(*delta), nullptr, 0});
    // New 7, then two unchanged where the base has one record.
    auto one = Frame(1, 100, Records({{3, 1}}));
    cases.push_back({"more base operations than base records", bytesOf(*delta), one.get(), 2});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IWTVFrame f;
        auto m = std::make_unique<UdpMessage>(int(c.bytes.size()));
        m->WriteData(reinterpret_cast<const char*>(c.bytes.data()), int(c.bytes.size()));
        m->EndWriting(true);
        EXPECT_FALSE(f.ReadMessage(std::move(m), c.base));
        EXPECT_EQ(c.kept, f.records.size());
    }
}

TEST(RelayFrames, CaptureTakesTheDynamicEntitiesButPlayerBoxesAndShadows)
{
    World world;
    struct Case
    {
        int kind;
        const char* resource;
        uint32_t flags;
    } const cases[] = {
        {EntityKindModel, "sample_chain", 0},  {EntityKindModel, "player_box", 0},
        {EntityKindDecal, "shadow", 0},        {EntityKindDecal, "scorch", 0},
        {EntityKindRegion, "region", 0},       {EntityKindModel, "pawn", EntityFlagNoDraw},
        {EntityKindDecal, "hidden", EntityFlagNoDraw},
    };
    for (const Case& c : cases)
    {
        Entity* e = c.kind == EntityKindModel ? new Model : new Entity(c.kind);
        e->ResourceName = String(c.resource);
        e->Flags = c.flags;
        world.AddEntity(e);
    }
    auto resources = [](const IWTVFrame& f) {
        std::vector<std::string> v;
        for (const auto& r : f.records)
            v.push_back(r->identity->resourceName.AsChar());
        return v;
    };
    IWTVFrame local;
    local.Capture(&world, false);
    EXPECT_EQ((std::vector<std::string>{"scorch", "sample_chain"}), resources(local));
    // A hosted game's pawns are drawn nowhere but are watched.
    IWTVFrame hosted;
    hosted.Capture(&world, true);
    EXPECT_EQ((std::vector<std::string>{"pawn", "scorch", "sample_chain"}), resources(hosted));
}
} // namespace
