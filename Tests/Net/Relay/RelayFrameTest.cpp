// Relay frames: capture, full snapshots, deltas and reading them back.

#include <gtest/gtest.h>

#include <memory>

#include "Entities/Billboard.h"
#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Entities/Models/Model.h"
#include "Entities/ParticleEffect.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/Message/UdpMessage.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Position y and z stay fixed at 1 and 2, so x alone tells two versions of a record apart, and the
// name follows from the id: id 12 gives "e12".
std::unique_ptr<IWTVRecord> Record(uint32_t kind, uint32_t id, float x, const char* resource = "sample_chain")
{
    // ForKind picks the record class that belongs to the kind. That is why a test may cast the
    // result, as with IWTVModelRecord for EntityKindModel.
    auto r = IWTVRecord::ForKind(kind);
    r->kind = kind;
    r->identity->id = id;
    r->identity->resourceName = String(resource);
    r->identity->name = String::Sprintf("e%u", id);
    r->position = Vector(x, 1, 2);
    return r;
}

// Takes ownership of the records and sorts them, so callers may list ids in any order. An index
// into records afterwards means the sorted position, highest id first.
std::unique_ptr<IWTVFrame> Frame(uint32_t number, uint32_t time, std::vector<std::unique_ptr<IWTVRecord>> records)
{
    auto f = std::make_unique<IWTVFrame>();
    f->number = number;
    f->time = time;
    f->mapName = String("DM_Sacred");
    f->records = std::move(records);
    // BuildMessage and ReadMessage walk base and frame side by side, so both lists must be in the
    // same order before a delta is built.
    f->Sort();
    return f;
}

std::vector<std::unique_ptr<IWTVRecord>> Records(std::initializer_list<std::pair<uint32_t, float>> ids)
{
    std::vector<std::unique_ptr<IWTVRecord>> v;
    // Odd ids become models and even ids world meshes, so a list such as {5, 4, 3} mixes record
    // kinds within one message.
    for (auto [id, x] : ids)
        v.push_back(Record(id % 2 ? EntityKindModel : EntityKindWorldMesh, id, x));
    return v;
}

// ReadMessage takes its message by unique_ptr and consumes it. A test that still needs the built
// message, for instance to inspect its bytes, hands over a copy instead.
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
    // The result is kept rather than asserted, because records read before a failure are still
    // returned. A caller that cares passes valid.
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
    // Read as unsigned bytes: with a signed char, a byte of 0x80 or more would extend its sign
    // into the count.
    const auto* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    // The count is 16 bits, low byte first, and the packed operations follow it directly, four to
    // a byte.
    const int count = b[countAt] | b[countAt + 1] << 8;
    std::vector<int> ops;
    for (int k = 0; k < count; ++k)
    {
        const uint8_t byte = b[countAt + 2 + k / 4];
        const int shift = (k % 4) * 2;
        // The first bit of each pair is the operation's high bit, so the pair is swapped on
        // reading. Operations {2, 1, 1} are packed as 0x29: bits 0 and 1 are 1, 0 (2), bits 2 and
        // 3 are 0, 1 (1), bits 4 and 5 are 0, 1 (1).
        ops.push_back(((byte >> shift) & 1) << 1 | ((byte >> (shift + 1)) & 1));
    }
    return ops;
}

// Header: diff u16, varint number (< 128: one byte), map flag [+ name], 3 + 3
// floats, fov, three bools, warp.
int CountOffset(bool withMap) { return 2 + 1 + 1 + (withMap ? 10 : 0) + 28 + 3 + 4; }

TEST(RelayFrames, UnchangedFramesGiveAllUnchangedOperationsAndNoRecordData)
{
    // Ids are given unsorted on purpose: Frame sorts them to 9, 5, 3, the order expected when the
    // message is read back.
    auto a = Frame(1, 100, Records({{5, 1.0f}, {9, 2.0f}, {3, 3.0f}}));
    auto b = Frame(2, 150, Records({{5, 1.0f}, {9, 2.0f}, {3, 3.0f}}));
    const auto m = b->BuildMessage(a.get());
    ASSERT_TRUE(m);
    EXPECT_EQ((std::vector<int>{1, 1, 1}), Operations(*m, CountOffset(false)));
    // 39 header bytes without the map name, 2 for the count and 1 for three packed operations make
    // 42.
    EXPECT_EQ(CountOffset(false) + 2 + 1, m->GetSize()) << "no record data follows the operation byte";
    // The message holds no positions here, so the values read back can only come from the base's
    // records.
    EXPECT_EQ((std::vector<std::pair<uint32_t, float>>{{9, 2.0f}, {5, 1.0f}, {3, 3.0f}}), ReadBack(*m, a.get()));
}

TEST(RelayFrames, DeltasWalkBothListsInTheirSortOrder)
{
    struct Case
    {
        const char* name;
        // An initializer_list only refers to its array. Aggregate initialisation keeps these
        // arrays alive as long as cases; giving Case a constructor that copies the lists would
        // leave them dangling.
        std::initializer_list<std::pair<uint32_t, float>> base, next;
        // Operation codes: 0 removes a base record, 1 keeps it unchanged, 2 adds a new record, 3
        // changes a base record. In "all replaced" the walk meets 5, 4, 3, 2 in turn, giving new,
        // removed, new, removed.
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
        // Taken from the built frame rather than from the case's list, since Frame has sorted it
        // into the order in which records travel.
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
    // An empty base makes the record a new one in the delta, so the loop below sends its full data
    // once in a full snapshot and once behind an operation.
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
        // Compare returns a mask with a bit for each difference, so 0 means equal. The strings are
        // checked separately below.
        EXPECT_EQ(0u, got.Compare(*b->records[0]));
        EXPECT_STREQ("sample_chain", got.identity->resourceName.AsChar());
        EXPECT_STREQ("e12", got.identity->name.AsChar());
        EXPECT_STREQ("skin", static_cast<const IWTVModelRecord&>(got).materialName.AsChar());
        // A full snapshot carries no time and there is no base to reckon it from, so it reads as
        // 0. The delta carries the difference, 40, which is added to the base's 100.
        EXPECT_EQ(base ? 140u : 0u, f.time);
        EXPECT_EQ(2u, f.number);
        EXPECT_STREQ("DM_Sacred", f.mapName.AsChar()) << "full snapshots name the map; deltas keep the base's";
    }
}

// A quaternion and its negation describe the same rotation, so a sign flip of the whole must not
// cost a changed record.
TEST(RelayFrames, ARotationWithEveryComponentNegatedIsNoChange)
{
    auto a = Record(EntityKindModel, 1, 0);
    auto b = Record(EntityKindModel, 1, 0);
    a->rotation = Quaternion{0.6f, 0.0f, 0.8f, 0.0f};
    b->rotation = Quaternion{-0.6f, -0.0f, -0.8f, -0.0f};
    EXPECT_EQ(0u, b->Compare(*a));
    // With only w altered, b is neither equal to a nor its full negation, so the rotation bit must
    // appear, and no other.
    b->rotation.w = 0.6f;
    EXPECT_EQ(uint32_t(RecordRotation), b->Compare(*a));
}

TEST(RelayFrames, OnlyAChangedMapTravelsInADelta)
{
    auto a = Frame(1, 100, Records({{1, 0}}));
    auto b = Frame(2, 150, Records({{1, 0}}));
    const auto same = b->BuildMessage(a.get());
    // Byte 3 is the map flag: the time difference takes bytes 0 and 1, and the frame number byte 2
    // as long as it is below 128.
    EXPECT_EQ(0, same->GetBuffer()[3]) << "map flag";
    // Both frames name the same map, so it is this flag, not a comparison of names, that puts the
    // name into the delta.
    b->mapChanged = true;
    const auto changed = b->BuildMessage(a.get());
    EXPECT_EQ(1, changed->GetBuffer()[3]);
    // mapChanged is not set here, yet the flag must be 1, because a reader without a base has no
    // other source for the name.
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
        // Not owned: the frame pointed to must outlive the loop that reads the cases.
        const IWTVFrame* base;
        // The number of records left in the frame after ReadMessage has returned false.
        size_t kept;
    };
    auto bytesOf = [](const UdpMessage& m) {
        return std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    };
    std::vector<Case> cases;
    {
        // The second record's kind byte names no record class.
        auto bytes = bytesOf(*full);
        // In a full snapshot the records follow the two count bytes directly, with no operation
        // bits between: 49 header bytes with the map name plus 2 put the first kind byte at 51.
        const int firstRecord = CountOffset(true) + 2;
        IWTVFrame probe;
        // Writing the first record alone into a scratch message measures its length. Added to
        // firstRecord, that gives the position of the second record's kind byte.
        UdpMessage one(256);
        one.WriteByte(uint8_t(b->records[0]->GetKind()));
        b->records[0]->WriteFull(&one);
        bytes[size_t(firstRecord + one.GetPos())] = 5; // a region
        cases.push_back({"unknown kind", bytes, nullptr, 1});
    }
    {
        auto bytes = bytesOf(*full);
        // Three bytes less cut into the last of the three records only, so 7 and 5 are read whole
        // before the data runs out.
        bytes.resize(bytes.size() - 3);
        cases.push_back({"cut short", bytes, nullptr, 2});
    }
    cases.push_back({"delta without base", bytesOf(*delta), nullptr, 0});
    // New 7, then two unchanged where the base has one record.
    auto one = Frame(1, 100, Records({{3, 1}}));
    // The delta's operations are 2, 1, 1. The first unchanged takes the base's only record, 3, and
    // the second finds none left, so 7 and 3 are kept.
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

// An engine whose active view is in its tenth frame, with a camera set
// apart from its defaults in every value the header carries.
class RelayCapture : public ::testing::Test
{
protected:
    // Capture finds the camera and the current frame number through GEngine's active view, so the
    // whole chain from engine to view has to exist before a test runs.
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        view = new View;
        view->scene = new SceneRender(&view->MainViewport);
        // Entities whose visibleFrame equals this stamp count as drawn in the current frame; 9 or
        // 0 do not.
        view->scene->frameStamp = 10;
        view->camera.SetRotation(Vector(10, 20, 30));
        view->camera.SetDispRotation(Vector(5, 0, 0)); // not part of the raw rotation
        view->camera.SetPosition(Vector(1, 2, 3));
        // Unlike the rotation's offset, this one is part of what is sent: (1, 2, 3) plus (0.5, 0,
        // -1) gives (1.5, 2, 2).
        view->camera.SetDispPosition(Vector(0.5f, 0, -1));
        view->camera.SetFOV(75.0f);
        GEngine->graphics->activeView = view;
    }
    void TearDown() override
    {
        // Cleared first so that the graphics device never points at a deleted view. The device
        // goes before the engine, since it is reached through GEngine.
        GEngine->graphics->activeView = nullptr;
        delete view;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    // Held apart from activeView, because a test may set that to null and TearDown must still
    // delete the view.
    View* view = nullptr;
};

// Each row is there for one rule: two are left out by resource name, the region by its kind,
// others by the no-draw flag or by the frame they were last drawn in. Which of these rules apply
// depends on the second argument of Capture.
TEST_F(RelayCapture, TakesTheDynamicEntitiesButPlayerBoxesAndShadows)
{
    World world;
    struct Case
    {
        int kind;
        const char* resource;
        uint32_t flags;
        uint32_t drawnIn; // the frame the view last drew it in
    } const cases[] = {
        {EntityKindModel, "sample_chain", 0, 10},  {EntityKindModel, "player_box", 0, 10},
        {EntityKindDecal, "shadow", 0, 10},        {EntityKindDecal, "scorch", 0, 10},
        {EntityKindRegion, "region", 0, 10},       {EntityKindModel, "pawn", EntityFlagNoDraw, 10},
        {EntityKindDecal, "hidden", EntityFlagNoDraw, 10}, {EntityKindLight, "lamp", 0, 10},
        {EntityKindBillboard, "flare", 0, 10},     {EntityKindParticleEffect, "smoke", 0, 10},
        {EntityKindModel, "behind", 0, 9},         {EntityKindLight, "unseen", 0, 0},
    };
    for (const Case& c : cases)
    {
        // Kinds with an entity class of their own get that class; decals and regions are plain
        // entities that are told their kind.
        Entity* e = c.kind == EntityKindModel       ? new Model
                    : c.kind == EntityKindLight     ? new Light
                    : c.kind == EntityKindBillboard ? new Billboard
                    : c.kind == EntityKindParticleEffect ? static_cast<Entity*>(new ParticleEffect)
                                                         : new Entity(c.kind);
        e->ResourceName = String(c.resource);
        e->Flags = c.flags;
        world.AddEntity(e);
        e->visibleFrame = c.drawnIn;
    }
    auto resources = [](const IWTVFrame& f) {
        std::vector<std::string> v;
        for (const auto& r : f.records)
            v.push_back(r->identity->resourceName.AsChar());
        return v;
    };
    // A game feeding a relay sends what its view drew in this frame.
    IWTVFrame local;
    local.Capture(&world, false);
    // Names come in the reverse of the order in which the entities were added. "pawn" is missing
    // for its no-draw flag, "behind" and "unseen" because they were not drawn in frame 10.
    EXPECT_EQ((std::vector<std::string>{"smoke", "flare", "lamp", "scorch", "sample_chain"}), resources(local));
    // A hosted game's pawns are drawn nowhere but are watched, and its
    // spectators look where they like.
    IWTVFrame hosted;
    hosted.Capture(&world, true);
    // Hosted, the last drawn frame does not matter, and a no-draw model is taken. A no-draw decal
    // ("hidden") stays out, as do the player box, the shadow and the region.
    EXPECT_EQ((std::vector<std::string>{"unseen", "behind", "smoke", "flare", "lamp", "pawn", "scorch", "sample_chain"}),
              resources(hosted));
    // Without a view a game draws nothing.
    GEngine->graphics->activeView = nullptr;
    // The entities still carry visibleFrame 10, so it is the missing view alone that empties this
    // capture.
    IWTVFrame blind;
    blind.Capture(&world, false);
    EXPECT_TRUE(blind.records.empty());
}

TEST_F(RelayCapture, AFeedingGameSendsItsViewsCameraAndAHostedGameNone)
{
    World world;
    for (bool hosted : {false, true})
    {
        SCOPED_TRACE(hosted ? "hosted" : "feeding");
        IWTVFrame f;
        f.Capture(&world, hosted);
        f.mapName = String("DM_Sacred");
        // The header is checked after a round trip through a full snapshot, so the test covers
        // writing and reading as well as the capture.
        std::unique_ptr<UdpMessage> m = f.BuildMessage(nullptr);
        ASSERT_NE(nullptr, m);
        IWTVFrame back;
        ASSERT_TRUE(back.ReadMessage(std::move(m), nullptr));
        const Vector zero(0, 0, 0);
        // The raw rotation without the (5, 0, 0) set through SetDispRotation; with it, x would be
        // 15.
        const Vector rotation = hosted ? zero : Vector(10, 20, 30);
        const Vector position = hosted ? zero : Vector(1.5f, 2, 2);
        EXPECT_EQ(rotation.x, back.header.cameraRotation.x);
        EXPECT_EQ(rotation.y, back.header.cameraRotation.y);
        EXPECT_EQ(rotation.z, back.header.cameraRotation.z);
        EXPECT_EQ(position.x, back.header.cameraPosition.x);
        EXPECT_EQ(position.y, back.header.cameraPosition.y);
        EXPECT_EQ(position.z, back.header.cameraPosition.z);
        EXPECT_EQ(hosted ? 0.0f : 75.0f, back.header.fov);
    }
}

// A light, a billboard and a particle effect with every field of their
// blocks set apart from the defaults.
std::vector<std::unique_ptr<IWTVRecord>> BlockRecords()
{
    // The ids run 30, 20, 10, so the sort in Frame keeps this order. Tests rely on it: index 0 is
    // the light, 1 the billboard, 2 the effect.
    std::vector<std::unique_ptr<IWTVRecord>> v;
    auto light = std::make_unique<IWTVLightRecord>();
    light->kind = EntityKindLight;
    light->identity->id = 30;
    light->identity->resourceName = String("lamp");
    light->lightType = 3;
    light->color = 0xFF204080u;
    light->intensity = 1.5f;
    light->direction = Vector(0, -0.6f, 0.8f);
    light->coneAngle = 0.7f;
    light->innerConeAngle = 0.9f;
    light->radius = 12.0f;
    light->falloffStart = 6.0f;
    light->projectorTexture = String("grate");
    v.push_back(std::move(light));
    auto board = std::make_unique<IWTVBillboardRecord>();
    board->kind = EntityKindBillboard;
    board->identity->id = 20;
    board->identity->resourceName = String("flare");
    board->billboardFlags = 1;
    board->coronaMode = 4;
    board->textureName = String("corona");
    board->spriteColor = 0x80FFEEDDu;
    // Twelve different values, 0.25 to 3.0, so two entries swapped on the way would show up as a
    // difference.
    for (int k = 0; k < 12; ++k)
        board->values[k] = 0.25f * float(k + 1);
    board->fadeState = true;
    board->stateOne = true;
    board->trailing[0] = 0.016f;
    board->trailing[1] = 0.1f;
    v.push_back(std::move(board));
    auto effect = std::make_unique<IWTVParticleRecord>();
    effect->kind = EntityKindParticleEffect;
    effect->identity->id = 10;
    effect->identity->resourceName = String("smoke");
    effect->parentOffset = Vector(0, 1, 0);
    effect->hasRotationOffset = true;
    effect->rotationOffset = Quaternion{0.6f, 0.0f, 0.8f, 0.0f};
    effect->secondOffset = Vector(0.5f, 0, 0);
    effect->active = false;
    effect->immortal = true;
    // The emitters differ from each other in name, positions and state, so a reader that repeated
    // or reordered them would not compare equal.
    for (int k = 0; k < 3; ++k)
    {
        IWTVEmitterState e;
        e.name = String::Sprintf("puff%d", k);
        e.rotation = Quaternion{0.0f, 1.0f, 0.0f, 0.0f};
        e.editorPosition = Vector(float(k), 0, 0);
        e.position = Vector(float(k), 2, 0);
        e.state = uint8_t(0x5 + k);
        e.definitionPosition = Vector(0, float(k), 0);
        e.definitionAngles = Vector(0, 0, 90);
        e.trailing = 0x3F800000u;
        effect->emitters.push_back(e);
    }
    v.push_back(std::move(effect));
    return v;
}

// Every block field compares equal, the identity too.
void ExpectSame(const IWTVFrame& expected, const IWTVFrame& got)
{
    // A failed ASSERT leaves only this helper, not the calling test. It still keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(expected.records.size(), got.records.size());
    for (size_t i = 0; i < got.records.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected.records[i]->GetKind(), got.records[i]->GetKind());
        EXPECT_EQ(0u, got.records[i]->Compare(*expected.records[i]));
        // Compared in both directions, so a difference that Compare would report from one side
        // only is not missed.
        EXPECT_EQ(0u, expected.records[i]->Compare(*got.records[i]));
        EXPECT_STREQ(expected.records[i]->identity->resourceName.AsChar(), got.records[i]->identity->resourceName.AsChar());
    }
}

TEST(RelayFrames, LightsEffectsAndBillboardsTravelWithTheirBlocks)
{
    auto a = Frame(1, 100, BlockRecords());
    {
        IWTVFrame f;
        ASSERT_TRUE(f.ReadMessage(Copy(*a->BuildMessage(nullptr)), nullptr));
        ExpectSame(*a, f);
        EXPECT_EQ(3u, static_cast<const IWTVParticleRecord&>(*f.records[2]).emitters.size());
    }
    // One field of each block changed at a time: a changed operation whose
    // bits name that field, read back equal.
    using Change = void (*)(IWTVFrame&);
    struct Case
    {
        const char* name;
        // Position of the changed record in the sorted frame, which is also the position of its
        // operation in the delta.
        size_t index;
        // The exact mask Compare must return: a bit too many fails as well as a missing one. For
        // values[8] it is 0x10000 shifted by the index 8, which is 0x1000000.
        uint32_t bits;
        Change change;
    } const cases[] = {
        {"light colour", 0, 0x2000, [](IWTVFrame& f) { static_cast<IWTVLightRecord&>(*f.records[0]).color = 1; }},
        {"light projector", 0, 0x100000,
         [](IWTVFrame& f) { static_cast<IWTVLightRecord&>(*f.records[0]).projectorTexture = String("bars"); }},
        {"billboard far size", 1, 0x10000u << 8,
         [](IWTVFrame& f) { static_cast<IWTVBillboardRecord&>(*f.records[1]).values[8] = 9.0f; }},
        {"billboard second trailing float", 1, 0x80000000u,
         [](IWTVFrame& f) { static_cast<IWTVBillboardRecord&>(*f.records[1]).trailing[1] = 0.0f; }},
        {"effect active", 2, 0x10000,
         [](IWTVFrame& f) { static_cast<IWTVParticleRecord&>(*f.records[2]).active = true; }},
        {"one emitter's name", 2, 0x80000,
         [](IWTVFrame& f) { static_cast<IWTVParticleRecord&>(*f.records[2]).emitters[1].name = String("spark"); }},
        {"an emitter added", 2, 0x40000 | 0x80000,
         [](IWTVFrame& f) {
             auto& r = static_cast<IWTVParticleRecord&>(*f.records[2]);
             // The standard allows push_back of an element of the same vector, even when it
             // reallocates. An added emitter sets both the 0x40000 and the 0x80000 bit, while
             // removing the last one sets only 0x40000.
             r.emitters.push_back(r.emitters[0]);
             r.emitters.back().state = 0;
         }},
        {"an emitter removed", 2, 0x40000,
         [](IWTVFrame& f) { static_cast<IWTVParticleRecord&>(*f.records[2]).emitters.pop_back(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so it differs from a in the one change and nothing carries
        // over from the case before.
        auto b = Frame(2, 150, BlockRecords());
        c.change(*b);
        EXPECT_EQ(c.bits, b->records[c.index]->Compare(*a->records[c.index]));
        const auto m = b->BuildMessage(a.get());
        // Parentheses matter: this is three operations of value 1 (unchanged), where braces would
        // give the two values 3 and 1. The changed record's operation is then set to 3.
        std::vector<int> ops(3, 1);
        ops[c.index] = 3;
        EXPECT_EQ(ops, Operations(*m, CountOffset(false)));
        IWTVFrame f;
        ASSERT_TRUE(f.ReadMessage(Copy(*m), a.get()));
        ExpectSame(*b, f);
    }
}

TEST(RelayFrames, AnEffectWithMoreThanSixteenEmittersIsInvalid)
{
    // The limit from both sides: 16 emitters must still be read, 17 must not.
    for (size_t n : {16u, 17u})
    {
        SCOPED_TRACE(n);
        auto records = BlockRecords();
        // The effect has three emitters, so resize fills the rest with default ones. Only their
        // number matters here.
        static_cast<IWTVParticleRecord&>(*records[2]).emitters.resize(n);
        auto frame = Frame(1, 100, std::move(records));
        IWTVFrame f;
        EXPECT_EQ(n <= 16, f.ReadMessage(Copy(*frame->BuildMessage(nullptr)), nullptr));
        // Records come highest id first: the light and billboard read before
        // the effect are kept.
        EXPECT_EQ(n <= 16 ? 3u : 2u, f.records.size());
    }
}
} // namespace

namespace
{
// A full snapshot carries no time; read after a base it is placed the
// base's step on for each frame number past it, so that the deltas read
// after it keep the sender's times (taking the base's own time, it would
// not advance, and every later frame would be a frame early).
TEST(RelayFrameTime, AFullSnapshotReadMidStreamKeepsItsPlaceAndTheDeltasAfterItTheirs)
{
    struct Sent
    {
        // The sender's own values. The reader has to arrive at the same time even for full
        // snapshots, which do not carry it.
        uint32_t number, time;
        bool full;
    };
    // Full snapshots come right after a delta (2) and after a gap in the numbers (6). With a step
    // of 50, frame 2 is placed at 50 + 1 * 50 = 100 and frame 6 at 150 + 3 * 50 = 300.
    const Sent stream[] = {{0, 0, true}, {1, 50, false}, {2, 100, true}, {3, 150, false}, {6, 300, true}, {7, 350, false}};
    std::unique_ptr<IWTVFrame> sentBefore, readBefore;
    for (const Sent& s : stream)
    {
        SCOPED_TRACE(s.number);
        auto f = Frame(s.number, s.time, Records({{3, float(s.time)}}));
        const auto m = f->BuildMessage(s.full ? nullptr : sentBefore.get());
        auto r = std::make_unique<IWTVFrame>();
        // The reader passes its previous frame even for a full snapshot, which was built without a
        // base: only that frame can supply a time and a step. For the first frame it is null.
        ASSERT_TRUE(r->ReadMessage(Copy(*m), readBefore.get()));
        EXPECT_EQ(s.time, r->time);
        EXPECT_EQ(s.number, r->number);
        // Both sides move on together, so the next delta is built against the sent frame whose
        // counterpart the reader holds.
        sentBefore = std::move(f);
        readBefore = std::move(r);
    }
    // Past a first frame that had no step, and at the base's own number.
    auto first = Frame(0, 0, Records({{3, 0}}));
    // Read without a base, so it has time 0 and no step to carry on from.
    IWTVFrame base;
    ASSERT_TRUE(base.ReadMessage(Copy(*first->BuildMessage(nullptr)), nullptr));
    // Without a step each frame number counts as one unit of time, so number 4 lands at 4. The
    // base's own number stays at the base's time, 0.
    for (auto [number, time] : {std::pair<uint32_t, uint32_t>{4, 4}, {0, 0}})
    {
        IWTVFrame r;
        // The sender's time of 999 does not travel in a full snapshot; were it used, neither
        // expected time would match.
        ASSERT_TRUE(r.ReadMessage(Copy(*Frame(number, 999, Records({{3, 0}}))->BuildMessage(nullptr)), &base));
        EXPECT_EQ(time, r.time) << number;
    }
}
} // namespace
