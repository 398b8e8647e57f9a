#include "Net/Protocol/EntitySyncSupport.h"

#include <cmath>
#include <filesystem>

#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "World/Glass.h"
#include <cstring>
#include <optional>
#include <random>

using namespace entitysync;

namespace
{
bool Near(const Vector& a, const Vector& b, float step = 0.005f)
{
    return std::fabs(a.x - b.x) <= step && std::fabs(a.y - b.y) <= step && std::fabs(a.z - b.z) <= step;
}
} // namespace

// ---------------------------------------------------------------- numbering

TEST_F(EntitySync, SynchronisationGivesNumbersAndSynchronisersByKind)
{
    Entity* crate = Crate(Vector(1, 2, 3));
    ASSERT_NE(nullptr, crate);
    const uint32_t n = server->GetEntityNumber(crate);
    ASSERT_NE(0xFFFFFFFFu, n);
    EXPECT_EQ(crate, server->GetEntityFromNumber(n));
    EXPECT_FALSE(server->FindSynchro(n)->IsModelKind());

    // A plain entity gets a number but no synchroniser.
    Entity plain;
    server->SetSynchroState(&plain, 1);
    plain.synchroState = 1;
    const uint32_t p = server->GetEntityNumber(&plain);
    EXPECT_NE(0xFFFFFFFFu, p);
    EXPECT_EQ(nullptr, server->FindSynchro(p));

    // Off: synchroniser and number go; the number is not handed out again
    // at once.
    crate->SetSynchroState(0);
    EXPECT_EQ(0xFFFFFFFFu, server->GetEntityNumber(crate));
    EXPECT_EQ(nullptr, server->FindSynchro(n));
    Entity* next = Crate(Vector(0, 0, 0));
    EXPECT_NE(n, server->GetEntityNumber(next));
    server->SetSynchroState(&plain, 0);
    plain.synchroState = 0;

    // A deleted entity leaves no synchroniser behind.
    const uint32_t m = server->GetEntityNumber(next);
    GEngine->world->DeleteEntity(next);
    EXPECT_EQ(nullptr, server->FindSynchro(m));
    EXPECT_EQ(nullptr, server->GetEntityFromNumber(m));
}

TEST_F(EntitySync, RecordKeysAreNumberPlusOneTimesFourPlusKind)
{
    struct Case
    {
        bool model;
        uint32_t number;
        uint32_t key;
    } const cases[] = {{true, 0, 5}, {false, 2, 12}, {false, 0, 4}, {true, 40, 165}};
    for (const Case& c : cases)
    {
        std::unique_ptr<EntitySynchro> s;
        if (c.model)
            s = std::make_unique<ModelSynchro>(c.number, nullptr, nullptr);
        else
            s = std::make_unique<MeshSynchro>(c.number, nullptr, nullptr);
        ActionFrame frame;
        frame.snapshot = std::make_unique<FrameSnapshot>();
        UdpMessage m(256);
        s->WriteCreate(&m, serverPeer, &frame);
        m.SeekToBegin();
        EXPECT_EQ(c.key, m.ReadULongOptimized()) << c.number;
    }
}

TEST_F(EntitySync, AnUnchangedUpdateLeavesTheMessageAsItWasAndStillRecordsTheState)
{
    Entity* crate = Crate(Vector(4, 5, 6));
    MeshSynchro* s = static_cast<MeshSynchro*>(server->FindSynchro(server->GetEntityNumber(crate)));
    ActionFrame first, second;
    first.snapshot = std::make_unique<FrameSnapshot>();
    second.snapshot = std::make_unique<FrameSnapshot>();
    UdpMessage scratch(256);
    s->WriteCreate(&scratch, serverPeer, &first);
    const EntityNetState* base = first.snapshot->Find(s->number);
    ASSERT_NE(nullptr, base);

    UdpMessage m(256);
    m.WriteByte(0xAB);
    m.WriteULong(0x01020304);
    const std::vector<uint8_t> before(m.GetBuffer(), m.GetBuffer() + 5);
    EXPECT_FALSE(s->WriteUpdate(&m, serverPeer, &second, base));
    EXPECT_EQ(5, m.GetPos());
    EXPECT_EQ(before, std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + 5));
    m.Seek(5);
    EXPECT_EQ(0, m.Remaining()); // nothing of the record can be read back
    ASSERT_NE(nullptr, second.snapshot->Find(s->number));

    // A moved entity writes key, flags and the position alone.
    crate->SetPosition(Vector(4, 5, 7));
    ActionFrame third;
    third.snapshot = std::make_unique<FrameSnapshot>();
    EXPECT_TRUE(s->WriteUpdate(&m, serverPeer, &third, second.snapshot->Find(s->number)));
    EXPECT_EQ(5 + 1 + 1 + 8, m.GetPos());
    EXPECT_EQ(0x10, uint8_t(m.GetBuffer()[6]));
}

TEST_F(EntitySync, StringsTravelWithTheirTextUntilTheOtherSideIsKnownToHoldThem)
{
    UdpMessage m(64);
    serverPeer->strings.WriteString(&m, "a");
    serverPeer->strings.WriteString(&m, "b");
    serverPeer->strings.WriteString(&m, "a");
    const uint8_t expect[] = {0, 0, 'a', 0, 1, 0, 'b', 0, 0, 0, 'a', 0};
    ASSERT_EQ(int(sizeof(expect)), m.GetPos());
    EXPECT_EQ(0, std::memcmp(expect, m.GetBuffer(), sizeof(expect)));

    // Once the threshold covers the number, the number alone.
    serverPeer->strings.SetFirstUnsureStringNumberToSend(2);
    UdpMessage n(64);
    serverPeer->strings.WriteString(&n, "a");
    EXPECT_EQ(2, n.GetPos());

    // A receiver that never saw number 1 refuses it without its text.
    StringHashSystem2 receiver;
    receiver.SetFirstUnsureStringNumberToReceive(2);
    const uint8_t bare[] = {1, 0, 'x', 0};
    UdpMessage r(reinterpret_cast<char*>(const_cast<uint8_t*>(bare)), 4);
    EXPECT_STREQ("", receiver.ReadString(&r).AsChar());
    EXPECT_TRUE(r.Failed());
}

// ---------------------------------------------------------------- frames

TEST_F(EntitySync, TheClientMirrorsCreationMovementAndDeletion)
{
    Entity* a = Crate(Vector(10.0f, 2.0f, -3.0f));
    a->SetSynchroString("door");
    Entity* b = Crate(Vector(-1.0f, 0.5f, 7.25f));
    ASSERT_TRUE(Join());
    const uint32_t na = server->GetEntityNumber(a), nb = server->GetEntityNumber(b);
    ASSERT_NE(nullptr, ClientEntity(na));
    ASSERT_NE(nullptr, ClientEntity(nb));
    EXPECT_NE(a, ClientEntity(na));
    EXPECT_TRUE(Near(a->GetWorldPosition(), ClientEntity(na)->GetWorldPosition()));
    EXPECT_TRUE(Near(b->GetWorldPosition(), ClientEntity(nb)->GetWorldPosition()));
    EXPECT_STREQ("door", ClientEntity(na)->GetSynchroString());

    // Moves reach the client; an unchanged entity costs nothing.
    a->SetPosition(Vector(11.5f, 2.0f, -3.0f));
    Act();
    std::vector<uint8_t> f = Build();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(0x02, f[1]); // updates only
    ASSERT_TRUE(Read(f));
    EXPECT_TRUE(Near(Vector(11.5f, 2.0f, -3.0f), ClientEntity(na)->GetWorldPosition()));
    EXPECT_TRUE(Near(b->GetWorldPosition(), ClientEntity(nb)->GetWorldPosition()));

    // Nothing changed: the frame is the header alone.
    Act();
    f = Build();
    ASSERT_EQ(10u, f.size());
    EXPECT_EQ(0x00, f[1]);
    ASSERT_TRUE(Read(f));

    // A lost frame: the next one is a delta against what the client saw.
    a->SetPosition(Vector(20, 2, -3));
    Act();
    ASSERT_FALSE(Build().empty());
    a->SetPosition(Vector(21, 2, -3));
    ASSERT_TRUE(Exchange());
    EXPECT_TRUE(Near(Vector(21, 2, -3), ClientEntity(na)->GetWorldPosition()));

    // Deletion and creation.
    GEngine->world->DeleteEntity(b);
    Entity* c = Crate(Vector(3, 3, 3));
    Act();
    f = Build();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(0x11, f[1] & 0x13);
    ASSERT_TRUE(Read(f));
    EXPECT_EQ(nullptr, client->FindSynchro(nb));
    ASSERT_NE(nullptr, ClientEntity(server->GetEntityNumber(c)));
    EXPECT_TRUE(Near(Vector(3, 3, 3), ClientEntity(server->GetEntityNumber(c))->GetWorldPosition()));
}

TEST_F(EntitySync, FramesGoOutOnlyAfterANewActionAndAtTheServerRate)
{
    Crate(Vector(0, 0, 0));
    ASSERT_TRUE(Join());
    // No action: nothing.
    Now() += 100;
    EXPECT_TRUE(Build().empty());
    // 60 actions a second: one frame per 40 ms (25 a second), each
    // acknowledging the newest action.
    int frames = 0;
    uint32_t lastAck = 0;
    for (int i = 0; i < 60; ++i)
    {
        uint32_t acked = 0;
        for (auto& fr : clientPeer->actionFrames)
            if (fr->snapshot)
                acked = fr->number;
        const uint32_t n = clientPeer->nextActionFrameNumber++;
        for (NetworkPeer2* p : {clientPeer, serverPeer})
        {
            auto fr = std::make_unique<ActionFrame>();
            fr->number = n;
            fr->actionsSinceAck = uint16_t(n - acked);
            fr->time = Now();
            p->actionFrames.push_back(std::move(fr));
        }
        Now() += 1000 / 60;
        const std::vector<uint8_t> f = Build();
        if (f.empty())
            continue;
        ++frames;
        uint32_t ack;
        std::memcpy(&ack, f.data() + 6, 4);
        EXPECT_EQ(n, ack);
        EXPECT_GT(ack, lastAck);
        lastAck = ack;
        ASSERT_TRUE(Read(f));
    }
    EXPECT_GE(frames, 24);
    EXPECT_LE(frames, 26);
}

TEST_F(EntitySync, AStaleFrameIsIgnoredWithItsEvents)
{
    Crate(Vector(0, 0, 0));
    ASSERT_TRUE(Join());
    Act();
    const std::vector<uint8_t> older = Build();
    Act();
    const std::vector<uint8_t> newer = Build();
    ASSERT_TRUE(Read(newer));
    EXPECT_FALSE(Read(older));
}

TEST_F(EntitySync, BadDownstreamFramesAreRefused)
{
    Entity* a = Crate(Vector(1, 1, 1));
    ASSERT_TRUE(Join());
    const uint32_t na = server->GetEntityNumber(a);
    a->SetPosition(Vector(2, 2, 2));
    Act();
    const std::vector<uint8_t> good = Build();
    ASSERT_EQ(0x02, good[1]);
    // Header (10), count (1), key (1), flags (1), position (8).
    struct Case
    {
        const char* what;
        int at;
        uint8_t value;
    } const cases[] = {
        {"unknown flag bit", 1, 0x42},
        {"key of kind 2", 11, uint8_t((na + 1) * 4 + 2)},
        {"key of no entity number", 11, 2},
        {"update of an unknown number", 11, uint8_t((na + 9) * 4)},
        {"update of the other kind", 11, uint8_t((na + 1) * 4 + 1)},
        {"update flags of a body", 12, 0x11},
        {"count beyond the records", 10, 2},
        {"creations flag without records", 1, 0x03},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        bad[size_t(c.at)] = c.value;
        // The client still holds the frames it had.
        EXPECT_FALSE(Read(bad)) << c.what;
    }
    // A frame cut short.
    EXPECT_FALSE(Read(std::vector<uint8_t>(good.begin(), good.end() - 3)));
    EXPECT_TRUE(Read(good));
}

TEST_F(EntitySync, BadCreateRecordsAreRefused)
{
    // A snapshot naming a package outside the data tree, a missing
    // resource, a body kind, an unknown string number.
    struct Case
    {
        const char* what;
        const char* resource;
        uint8_t bodyKind;
        bool bareString;
    } const cases[] = {
        {"parent folder", "../netsync_items.dat", 0, false},
        {"absolute path", "/etc/passwd", 0, false},
        {"missing resource", "nothing.dat", 0, false},
        {"rigid body cut short", kItems, 1, false},
        {"body kind beyond the kinds", kItems, 7, false},
        {"string number never told", kItems, 0, true},
    };
    auto record = [](UdpMessage& m, const Case& c) {
        m.WriteByte(18);
        m.WriteUShort(1);
        m.WriteULongOptimized(4); // mesh 0
        m.WriteShort(-1);
        m.WriteUShort(0);
        if (!c.bareString)
            m.WriteString(c.resource);
        m.WriteUShort(1);
        m.WriteString("crate");
        m.WriteFloat(1.0f);
        m.WriteULong(0);
        m.WriteByte(c.bodyKind);
        m.WritePositionOptimized(Vector(0, 0, 0));
        Quaternion q(1, 0, 0, 0);
        m.WriteQuaternionOptimized(q);
        m.WriteByte(0);
    };
    for (const Case& c : cases)
    {
        UdpMessage m(256);
        record(m, c);
        m.EndWriting(true);
        m.SeekToBegin();
        client->ClearEntityNumbering();
        clientPeer->strings.Clear();
        clientPeer->RestartActionFrames();
        EXPECT_FALSE(client->ReadWorldSnapshot(clientPeer, &m)) << c.what;
    }
    // A rigid body naming a dictionary entry the client never got.
    UdpMessage m(256);
    record(m, {"", kItems, 1, false});
    m.WriteUShort(5);
    m.WriteLinearVelocityOptimized(Vector(0, 0, 0));
    m.WriteAngularVelocityOptimized(Vector(0, 0, 0));
    m.EndWriting(true);
    m.SeekToBegin();
    client->ClearEntityNumbering();
    clientPeer->strings.Clear();
    clientPeer->RestartActionFrames();
    EXPECT_FALSE(client->ReadWorldSnapshot(clientPeer, &m)) << "dictionary index beyond the entries";
}

TEST_F(EntitySync, RigidBodiesTravelWithNumberedPropertiesAndDeltas)
{
    PhysicsEngine engine;
    PhysicsWorld* physics = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    GEngine->world->physicsWorld = physics;
    // The entities and their bodies go before the physics engine does.
    struct Detach
    {
        NetworkDevice2* devices[2];
        ~Detach()
        {
            for (NetworkDevice2* d : devices)
                d->ClearEntityNumbering();
            delete GEngine->world;
            GEngine->world = new World;
        }
    } detach{{server.get(), client.get()}};
    auto body = [physics](Entity* e) {
        PhysicsObject* po = physics->CreatePhysicsObject(e->GetPosition(), e->GetRotation(), 1, e, 1.0f, 3, false);
        if (po)
        {
            e->SetPO(po);
            po->SetMass(20.0f);
        }
        return po;
    };
    Entity* a = Crate(Vector(1, 5, 1));
    ASSERT_NE(nullptr, body(a));
    Entity* b = Crate(Vector(4, 5, 1));
    ASSERT_NE(nullptr, body(b));
    ASSERT_TRUE(Join());
    Entity* ma = ClientEntity(server->GetEntityNumber(a));
    ASSERT_NE(nullptr, ma);
    ASSERT_NE(nullptr, ma->GetPO());
    EXPECT_EQ(20.0f, ma->GetPO()->GetMass());
    EXPECT_EQ(3, ma->GetPO()->GetCollisionGroup());
    // Both bodies share one dictionary entry on both sides.
    EXPECT_EQ(1u, serverPeer->bodyDictionary.size());
    EXPECT_EQ(1u, clientPeer->bodyDictionary.size());

    // An unchanged body costs nothing; a changed velocity is a rigid delta.
    ASSERT_TRUE(Exchange());
    a->GetPO()->SetVel(Vector(0, 0, 2.0f));
    Act();
    std::vector<uint8_t> f = Build();
    ASSERT_FALSE(f.empty());
    ASSERT_TRUE(Read(f));
    EXPECT_NEAR(2.0f, ma->GetPO()->GetVel().z, 0.05f);
    Act();
    f = Build();
    ASSERT_EQ(10u, f.size()) << "nothing changed";
    ASSERT_TRUE(Read(f));

    // Once the client is known to hold the entry, a new body sends its
    // index alone: the create is 31 bytes shorter than the first one.
    Entity* c = Crate(Vector(8, 5, 1));
    ASSERT_NE(nullptr, body(c));
    Act();
    f = Build();
    ASSERT_FALSE(f.empty());
    ASSERT_TRUE(Read(f));
    Entity* mc = ClientEntity(server->GetEntityNumber(c));
    ASSERT_NE(nullptr, mc);
    ASSERT_NE(nullptr, mc->GetPO());
    EXPECT_EQ(20.0f, mc->GetPO()->GetMass());
    EXPECT_EQ(1u, clientPeer->bodyDictionary.size());
    EXPECT_LT(f.size(), 10u + 1 + 40u);

    // The body goes: the client's entity loses it and keeps the place.
    b->RemovePhysicsObject();
    b->SetPosition(Vector(4, 0, 1));
    ASSERT_TRUE(Exchange());
    Entity* mb = ClientEntity(server->GetEntityNumber(b));
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(nullptr, mb->GetPO());
    EXPECT_TRUE(Near(Vector(4, 0, 1), mb->GetWorldPosition()));
}

TEST_F(EntitySync, AModelAndItsAnimationsReachTheClient)
{
    // The engine reads the staged sample model relative to the working
    // folder: the test runs in the build's Tests folder wherever the
    // program was started.
    struct InTestsFolder
    {
        std::filesystem::path saved;
        InTestsFolder()
        {
            std::error_code ec;
            saved = std::filesystem::current_path(ec);
            std::filesystem::current_path(GH_TEST_BINARY_DIR "/Tests", ec);
        }
        ~InTestsFolder()
        {
            std::error_code ec;
            std::filesystem::current_path(saved, ec);
        }
    } inTestsFolder;
    World* w = GEngine->world;
    Entity* e = w->CreateEntity(EntityKindModel, "sample_chain", "walker", 1.0f, false, -1);
    ASSERT_NE(nullptr, e) << "the staged sample model is missing";
    w->AddEntity(e);
    Model* model = static_cast<Model*>(e);
    const int walk = model->LoadAnimation("walk", true, 1);
    ASSERT_GE(walk, 0);
    model->ActivateAnimation(walk, true, 1.0f, 0.0f, 0.0f, false);
    e->SetPosition(Vector(5, 0, 5));
    e->SetSynchroState(9);
    ASSERT_TRUE(Join());
    Entity* mirror = ClientEntity(server->GetEntityNumber(e));
    ASSERT_NE(nullptr, mirror);
    ASSERT_EQ(EntityKindModel, mirror->Kind);
    Model* m = static_cast<Model*>(mirror);
    EXPECT_TRUE(Near(Vector(5, 0, 5), mirror->GetPosition()));
    ASSERT_EQ(1, m->activeAnimations.count);
    ASSERT_NE(nullptr, m->activeAnimations.data[0].animation);
    EXPECT_STREQ("walk", m->activeAnimations.data[0].animation->name.AsChar());

    // Animation blocks out of range refuse the snapshot.
    UdpMessage scratch(1024);
    ActionFrame frame;
    frame.snapshot = std::make_unique<FrameSnapshot>();
    NetworkPeer2* fresh = AddPeer(*server, 9);
    server->FindSynchro(server->GetEntityNumber(e))->WriteCreate(&scratch, fresh, &frame);
    const int size = scratch.GetPos();
    // The active entry's slot is the 18th byte from the end.
    struct Case
    {
        const char* what;
        int fromEnd;
        uint8_t value;
    } const cases[] = {{"slot beyond the table", 18, 200}, {"loop flag 2", 9, 2}};
    for (const Case& c : cases)
    {
        std::vector<char> bytes(size_t(size) + 3);
        bytes[0] = 18;
        bytes[1] = 1;
        bytes[2] = 0;
        std::memcpy(bytes.data() + 3, scratch.GetBuffer(), size_t(size));
        bytes[bytes.size() - size_t(c.fromEnd)] = char(c.value);
        UdpMessage in(bytes.data(), int(bytes.size()));
        client->ClearEntityNumbering();
        clientPeer->strings.Clear();
        clientPeer->RestartActionFrames();
        EXPECT_FALSE(client->ReadWorldSnapshot(clientPeer, &in)) << c.what;
    }
}

// ---------------------------------------------------------------- events

TEST_F(EntitySync, AReliableEventForOneClientIsUnreliableForTheOthers)
{
    NetworkPeer2* four = AddPeer(*server, 4);
    NetworkPeer2* syncing = AddPeer(*server, 5);
    syncing->state = EStateSynchronizing;
    NetworkPeer2* connecting = AddPeer(*server, 6);
    connecting->state = EStateConnected;
    server->SendScriptMessage(new UdpMessage(16), true, false, 3);
    server->SendScriptMessage(new UdpMessage(16), true, false, 255);
    server->SendScriptMessage(new UdpMessage(16), false, true, 4);
    server->DistributeScriptMessages();
    ASSERT_EQ(2u, serverPeer->events.size());
    EXPECT_TRUE(serverPeer->events[0].reliable);
    EXPECT_EQ(1, serverPeer->events[0].serial);
    EXPECT_TRUE(serverPeer->events[1].reliable);
    EXPECT_EQ(2, serverPeer->events[1].serial);
    ASSERT_EQ(3u, four->events.size());
    EXPECT_FALSE(four->events[0].reliable);
    EXPECT_EQ(-1, four->events[0].serial);
    EXPECT_TRUE(four->events[1].reliable);
    EXPECT_FALSE(four->events[2].reliable);
    // A synchronising client gets the unreliable copy of the first only.
    ASSERT_EQ(1u, syncing->events.size());
    EXPECT_FALSE(syncing->events[0].reliable);
    EXPECT_TRUE(connecting->events.empty());
    EXPECT_EQ(3u, server->dispatchedScriptMessages.size());
    EXPECT_EQ(3, server->dispatchedScriptMessages[0]->refCount);

    // Released entries free their message at the next clearing.
    four->ReleaseEvents(true);
    syncing->ReleaseEvents(true);
    server->ClearDispatchedMessages();
    EXPECT_EQ(2u, server->dispatchedScriptMessages.size());
    serverPeer->AcknowledgeEvents(2);
    four->ReleaseEvents(false);
    server->ClearDispatchedMessages();
    EXPECT_TRUE(server->dispatchedScriptMessages.empty());
}

TEST_F(EntitySync, ARepeatedEventReachesTheScriptsOnce)
{
    ASSERT_TRUE(Join());
    UdpMessage* hello = new UdpMessage(64);
    hello->WriteString("hello");
    hello->EndWriting(true);
    server->SendScriptMessage(hello, true, false, 255);
    UdpMessage* shout = new UdpMessage(64);
    shout->WriteString("shout");
    shout->EndWriting(true);
    server->SendScriptMessage(shout, false, false, 255);
    server->DistributeScriptMessages();
    // The first action drops unreliable events queued before it; use two.
    ASSERT_TRUE(Exchange());
    ASSERT_EQ(1, LuaCount("events"));
    EXPECT_EQ("hello@255", LuaItem("events", 1));
    // Not acknowledged: the next frame repeats it, the client skips it.
    Act();
    const std::vector<uint8_t> f = Build();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(0x04, f[1] & 0x04);
    ASSERT_TRUE(Read(f));
    EXPECT_EQ(1, LuaCount("events"));

    // An unreliable event after the first action arrives once.
    UdpMessage* again = new UdpMessage(64);
    again->WriteString("again");
    again->EndWriting(true);
    server->SendScriptMessage(again, false, false, 255);
    server->DistributeScriptMessages();
    ASSERT_TRUE(Exchange());
    ASSERT_EQ(2, LuaCount("events"));
    EXPECT_EQ("again@255", LuaItem("events", 2));
    ASSERT_TRUE(Exchange());
    EXPECT_EQ(2, LuaCount("events"));
}

TEST_F(EntitySync, AMapChangeDropsEveryQueuedEvent)
{
    UdpMessage* m = new UdpMessage(16);
    m->WriteByte(1);
    m->EndWriting(true);
    server->SendScriptMessage(m, true, false, 255);
    server->DistributeScriptMessages();
    ASSERT_EQ(1u, serverPeer->events.size());
    server->ClearScriptMessagesList();
    EXPECT_TRUE(serverPeer->events.empty());
    EXPECT_TRUE(server->dispatchedScriptMessages.empty());
}

// ---------------------------------------------------------------- overflow and references

TEST_F(EntitySync, AnOverflowingFrameIsNotBuilt)
{
    ASSERT_TRUE(Join());
    for (int i = 0; i < 200; ++i)
        Crate(Vector(float(i), 0, 0));
    Act();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    EXPECT_EQ(NetworkDevice2::FrameOverflow, server->BuildDownstreamFrame(serverPeer, Now(), m));
}

// The server's notices "00 0C" (a frame overflowed) and "00 0F" (banned):
// the client reports the reason once and leaves. The peer whose dispatch
// reads the notice outlives that dispatch (its loop still runs on it); the
// connection ends after it, and the client goes back to the menu on its
// next frame.
TEST_F(EntitySync, TheServersNoticesTellTheClientWhyItWasDroppedAndItLeaves)
{
    struct Case
    {
        char code;
        const char* reason;
    } cases[] = {{0x0C, "MaxFrameSizeExceeded"}, {0x0F, "Banned"}};
    for (const Case& c : cases)
    {
        GScript.DoString("reports = {}");
        client->state = DeviceClient;
        client->SetSwitchToDefaultOnTick(false);
        client->peers.clear();
        clientPeer = AddPeer(*client, 3);
        // The notice, and a variable behind it that must not be read.
        char bytes[] = {0x00, c.code, 0x0F, 'x', 0, 'y', 0};
        UdpMessage m(bytes, sizeof bytes);
        clientPeer->DispatchContent(&m);
        EXPECT_TRUE(clientPeer->disconnected) << c.reason;
        EXPECT_EQ(EStateDisconnected, clientPeer->state) << c.reason;
        client->PreTick(0);
        clientPeer = nullptr; // gone with the connection
        ASSERT_EQ(1, LuaCount("reports")) << c.reason;
        EXPECT_EQ(c.reason, LuaItem("reports", 1));
        EXPECT_TRUE(client->peers.empty()) << c.reason;
        EXPECT_FALSE(client->IsClient()) << c.reason;
        EXPECT_TRUE(client->SwitchToDefaultOnTick()) << c.reason;
    }
    // Other content after a zero byte ends the datagram silently.
    client->state = DeviceClient;
    NetworkPeer2* other = AddPeer(*client, 7);
    char plain[] = {0x00, 0x0B};
    UdpMessage n(plain, 2);
    EXPECT_FALSE(client->DispatchMessage(other, &n));
    EXPECT_FALSE(other->disconnected);
    EXPECT_EQ(1, LuaCount("reports"));
}

TEST_F(EntitySync, ADamagedDatagramIsRefusedWithOneLineNamingItsSender)
{
    // A load-map message cut inside its map name: the reader runs past the
    // end, and the rest of the datagram is dropped.
    char bytes[] = {0x0B, 'D', 'M'};
    UdpMessage m(bytes, 3);
    testing::internal::CaptureStderr();
    clientPeer->DispatchContent(&m);
    EXPECT_EQ("WARNING: a damaged datagram from " + std::string(clientPeer->address.ToString().AsChar()) +
                  " was refused\n",
              testing::internal::GetCapturedStderr());
    // A datagram that ends where its messages end says nothing.
    char notice[] = {0x00, 0x0B};
    UdpMessage n(notice, 2);
    testing::internal::CaptureStderr();
    clientPeer->DispatchContent(&n);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST_F(EntitySync, EntityReferencesNameNumbersOrMapMeshes)
{
    Entity* crate = Crate(Vector(0, 0, 0));
    WorldMesh* map = static_cast<WorldMesh*>(
        GEngine->world->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0));
    ASSERT_NE(nullptr, map);
    GEngine->world->AddEntity(map);
    map->meshNumber = 17;
    UdpMessage m(64);
    m.WriteEntityPtr(nullptr);
    m.WriteEntityPtr(crate);
    m.WriteEntityPtr(map);
    const uint8_t none[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(none, m.GetBuffer(), 4));
    uint32_t word;
    std::memcpy(&word, m.GetBuffer() + 4, 4);
    EXPECT_EQ(server->GetEntityNumber(crate), word);
    std::memcpy(&word, m.GetBuffer() + 8, 4);
    EXPECT_EQ(0x80000011u, word);
    m.SeekToBegin();
    EXPECT_EQ(nullptr, m.ReadEntityPtr());
    EXPECT_EQ(crate, m.ReadEntityPtr());
    EXPECT_EQ(map, m.ReadEntityPtr());
    EXPECT_EQ(nullptr, m.ReadEntityPtr()); // past the end

    // A glass pane is looked for first: a pane and a mesh of the table
    // earlier than it with the same load number give the pane, broken or
    // whole.
    World* w = GEngine->world;
    WorldMesh* pane = static_cast<WorldMesh*>(w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0));
    ASSERT_NE(nullptr, pane);
    w->AddEntity(pane);
    pane->meshNumber = 17;
    w->glasses.Add(new Glass(pane));
    UdpMessage r(16);
    r.WriteULong(0x80000000u | 17u);
    r.WriteULong(0x80000000u | 17u);
    r.WriteULong(0x80000000u | 18u);
    r.SeekToBegin();
    EXPECT_EQ(pane, r.ReadEntityPtr());
    w->glasses.data[0]->Break(Vector(0, 0, 0), 1.0f, Vector(0, 0, 1));
    EXPECT_EQ(pane, r.ReadEntityPtr());
    EXPECT_EQ(nullptr, r.ReadEntityPtr()); // no mesh has this number
}

TEST_F(EntitySync, AScriptMessageCarriesAnEntityToTheClientsMirrorOfIt)
{
    Entity* crate = Crate(Vector(2, 0, 2));
    ASSERT_TRUE(Join());
    ASSERT_TRUE(Exchange()); // past the first action
    GScript.DoBuffer("got = {}\n"
                     "function GetNetEvent(m, from)\n"
                     "  got.text = NET.MsgReadVar(m, 's') got.e = NET.MsgReadVar(m, 'e')\n"
                     "  got.none = NET.MsgReadVar(m, 'e') got.past = NET.MsgReadVar(m, 'e') end\n",
                     "event test");
    GScript.SetGlobalString("crateHandle", std::to_string(crate->Id).c_str());
    GScript.DoBuffer("local m = NET.MsgCreate() NET.MsgWriteVar(m, 's', 'open')\n"
                     "NET.MsgWriteVar(m, 'e', tonumber(crateHandle)) NET.MsgWriteVar(m, 'e', 0)\n"
                     "NET.MsgSend(m, true)\n"
                     "sentAgain = NET.MsgSend(m, true, false, 255, true)\n",
                     "send test");
    server->DistributeScriptMessages();
    ASSERT_EQ(1u, serverPeer->events.size()); // the second send found no message of the scripts
    Act();
    const std::vector<uint8_t> f = Build();
    GEngine->network = client.get();
    ASSERT_TRUE(Read(f));
    GEngine->network = server.get();
    lua_State* L = GScript.GetState();
    GScript.DoBuffer("gotText = got.text gotE = got.e gotNone = tostring(got.none) gotPast = tostring(got.past)\n"
                     "sentAgain = tostring(sentAgain)",
                     "read test");
    lua_getglobal(L, "gotText");
    EXPECT_STREQ("open", lua_tostring(L, -1));
    lua_getglobal(L, "gotE");
    Entity* mirror = ClientEntity(server->GetEntityNumber(crate));
    ASSERT_NE(nullptr, mirror);
    EXPECT_EQ(mirror->Id, int(lua_tointeger(L, -1)));
    lua_getglobal(L, "gotNone");
    EXPECT_STREQ("nil", lua_tostring(L, -1));
    lua_getglobal(L, "gotPast");
    EXPECT_STREQ("nil", lua_tostring(L, -1));
    lua_getglobal(L, "sentAgain");
    EXPECT_STREQ("nil", lua_tostring(L, -1));
    lua_pop(L, 5);
}

TEST_F(EntitySync, OverLossAndReorderingTheClientConvergesToTheServer)
{
    std::vector<Entity*> crates;
    for (int i = 0; i < 12; ++i)
        crates.push_back(Crate(Vector(float(i), 0, 0)));
    ASSERT_TRUE(Join());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<uint8_t> held;
    auto converged = [&] {
        for (Entity* e : crates)
        {
            Entity* m = ClientEntity(server->GetEntityNumber(e));
            if (!m || !Near(e->GetWorldPosition(), m->GetWorldPosition()))
                return false;
        }
        return true;
    };
    // 10 % of the frames lost, 10 % held back behind the next one; entities
    // appear, vanish and move meanwhile.
    auto frame = [&](bool moving, int i) {
        if (moving)
        {
            for (Entity* e : crates)
                if (u(rng) < 0.5f)
                    e->SetPosition(e->GetPosition() + Vector(u(rng) - 0.5f, 0, u(rng) - 0.5f));
            if (i % 25 == 0)
            {
                GEngine->world->DeleteEntity(crates.front());
                crates.erase(crates.begin());
                crates.push_back(Crate(Vector(float(i), 1, 1)));
            }
        }
        Act();
        std::vector<uint8_t> f = Build();
        if (f.empty())
            return;
        const float r = u(rng);
        if (r < 0.1f)
            return;
        if (r < 0.2f && held.empty())
        {
            held = f;
            return;
        }
        Read(f);
        if (!held.empty())
        {
            Read(held); // older: ignored
            held.clear();
        }
    };
    for (int i = 1; i <= 200; ++i)
        frame(true, i);
    int settle = 0;
    while (!converged() && settle < 20)
    {
        frame(false, 0);
        ++settle;
    }
    EXPECT_TRUE(converged()) << "after " << settle << " quiet frames";
    EXPECT_EQ(crates.size(), client->synchronisers.size());
}

TEST_F(EntitySync, ASnapshotRecordLargerThanAPacketIsRefusedNotQueued)
{
    // The crate's synchro string sets the size of its create record, so the
    // snapshot message can be made exactly as large as a packet carries,
    // and one byte larger.
    Entity* e = Crate(Vector(1, 2, 3));
    ASSERT_NE(nullptr, e);
    bool queued = false;
    auto snapshot = [&](size_t textLength) {
        e->SetSynchroString(std::string(textLength, 's').c_str());
        serverPeer->ClearReliableQueue();
        serverPeer->strings.Clear();
        queued = server->SendWorldSnapshot(serverPeer);
        std::vector<int> sizes;
        for (const auto& m : serverPeer->reliableQueue)
            sizes.push_back(m->GetSize());
        return sizes;
    };
    const std::vector<int> base = snapshot(1);
    ASSERT_TRUE(queued);
    ASSERT_EQ(1u, base.size());
    const size_t fits = size_t(kMaxPacketContent - base[0] + 1);
    EXPECT_EQ(std::vector<int>{kMaxPacketContent}, snapshot(fits));
    EXPECT_TRUE(queued);
    for (size_t over : {fits + 1, fits + 16, fits + 200})
    {
        SCOPED_TRACE(over);
        EXPECT_TRUE(snapshot(over).empty()) << "nothing that can never be sent is queued";
        EXPECT_FALSE(queued) << "the caller learns it";
    }
    serverPeer->ClearReliableQueue();

    // A client that says it has loaded the map, with such a record in the
    // world, is dropped instead of left waiting for a world that never comes.
    serverPeer->state = EStateConnected;
    UdpMessage loaded(8);
    loaded.WriteByte(12);
    loaded.WriteByte(1);
    loaded.EndWriting(true);
    loaded.SeekToBegin();
    EXPECT_FALSE(server->DispatchMessage(serverPeer, &loaded));
    EXPECT_TRUE(serverPeer->disconnected);
}

// The bytes of a run of frames to two clients, one reading every frame but
// a lost one, one acknowledging every second frame: creations, updates in
// their order, deletions and empty frames, each byte for byte, whether or
// not the world is held still while both frames of a step are made. How the
// server keeps its snapshots may change; what goes on the wire may not.
class PinnedFrames : public EntitySync
{
protected:
    std::vector<std::string> Run(bool still)
    {
        std::vector<Entity*> crates;
        for (int i = 0; i < 4; ++i)
            crates.push_back(Crate(Vector(float(i) * 2.5f, 1.0f, -float(i))));
        crates[1]->SetSynchroString("lamp");
        NetworkPeer2* other = AddPeer(*server, 5);
        EXPECT_TRUE(Join());
        server->SendWorldSnapshot(other);
        other->ClearReliableQueue();

        auto hex = [](const uint8_t* bytes, int n) {
            static const char digits[] = "0123456789abcdef";
            std::string s;
            for (int i = 0; i < n; ++i)
            {
                s += digits[bytes[i] >> 4];
                s += digits[bytes[i] & 15];
            }
            return s;
        };
        std::vector<std::string> frames;
        uint32_t otherAcked = 0;
        auto step = [&](int i, bool lost) {
            Act();
            const uint32_t n = serverPeer->actionFrames.back()->number;
            auto f = std::make_unique<ActionFrame>();
            f->number = n;
            f->actionsSinceAck = uint16_t(n - otherAcked);
            f->time = Now();
            other->actionFrames.push_back(std::move(f));
            std::optional<NetworkDevice2::StillWorld> world;
            if (still)
                world.emplace(*server);
            const std::vector<uint8_t> mine = Build();
            frames.push_back(hex(mine.data(), int(mine.size())));
            UdpMessage m(MAX_UDP_PACKET_SIZE);
            EXPECT_EQ(NetworkDevice2::FrameBuilt, server->BuildDownstreamFrame(other, Now(), m)) << "step " << i;
            frames.push_back(hex(reinterpret_cast<const uint8_t*>(m.GetBuffer()), m.GetSize()));
            world.reset();
            if (!lost)
            {
                EXPECT_TRUE(Read(mine)) << "step " << i;
            }
            if (i % 2 == 0)
                otherAcked = n;
        };
        crates[0]->SetPosition(Vector(0.75f, 1.0f, 0.5f));
        crates[3]->SetRotation(Quaternion(0.9238795f, 0.0f, 0.3826834f, 0.0f));
        step(1, false);
        step(2, false);
        crates[1]->SetPosition(Vector(3.0f, 1.25f, -1.0f));
        step(3, true);
        crates[1]->SetPosition(Vector(3.5f, 1.25f, -1.0f));
        crates[0]->SetPosition(Vector(0.75f, 2.0f, 0.5f));
        step(4, false);
        GEngine->world->DeleteEntity(crates[2]);
        crates.erase(crates.begin() + 2);
        crates.push_back(Crate(Vector(-4.0f, 0.0f, 8.0f)));
        step(5, false);
        for (Entity* e : crates)
            e->SetPosition(e->GetPosition() + Vector(0.125f, 0.0f, -0.25f));
        step(6, false);
        step(7, false);
        return frames;
    }

    void Check(const std::vector<std::string>& frames)
    {
        static const std::vector<std::string> expected = {
        "1002030000000100000002041096000032009001001020987d00000000",
        "1002030000000100000002041096000032009001001020987d00000000",
        "10000300000002000000",
        "1002030000000200000002041096000032009001001020987d00000000",
        "100203000000030000000108105802803e00200380",
        "100203000000030000000108105802803e00200380",
        "1002030000000400000002041096000064009001000810bc02803e00200380",
        "1002030000000400000002041096000064009001000810bc02803e00200380",
        "101103000000050000000114ffff000001000000803f04068000002003200000001900800000000000000102000000",
        "101103000000050000000114ffff000001000000803f04068000002003200000001900800000000000000102000000",
        "1002030000000600000004141007032000003818000410af00006400c800000810d502803e00e803801010f505003200280a80",
        "101303000000060000000114ffff000001000000803f0406800000070320000038180080000000000000030410af00006400c800000810d502803e00e803801010f505003200280a800102000000",
        "10000300000007000000",
        "10000300000007000000",
        };
        ASSERT_EQ(expected.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(expected[i], frames[i]) << "frame " << i / 2 + 1 << (i % 2 ? " (second client)" : "");
    }
};

TEST_F(PinnedFrames, FramesKeepTheirBytes) { Check(Run(false)); }

TEST_F(PinnedFrames, FramesKeepTheirBytesInAStillWorld) { Check(Run(true)); }

// Between two clients' frames an entity moves: outside a still world the
// second frame sees the move at once, inside one once the world is renewed.
TEST_F(EntitySync, AnEntityMovedBetweenTwoClientsFramesReachesTheSecond)
{
    Entity* crate = Crate(Vector(1, 1, 1));
    NetworkPeer2* other = AddPeer(*server, 5);
    ASSERT_TRUE(Join());
    server->SendWorldSnapshot(other);
    other->ClearReliableQueue();
    auto act = [&](NetworkPeer2* p) {
        uint32_t acked = 0;
        for (auto& f : p->actionFrames)
            if (f->snapshot)
                acked = f->number;
        auto f = std::make_unique<ActionFrame>();
        f->number = p->nextActionFrameNumber++;
        f->actionsSinceAck = uint16_t(f->number - acked);
        f->time = Now();
        p->actionFrames.push_back(std::move(f));
    };
    // Every update position this client's frame carries.
    auto positionIn = [&](NetworkPeer2* p) {
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        EXPECT_EQ(NetworkDevice2::FrameBuilt, server->BuildDownstreamFrame(p, Now(), m));
        m.SeekToBegin();
        m.ScrapData(10);
        if (uint8_t(m.GetBuffer()[1]) != 0x02)
            return Vector(-1, -1, -1);
        m.ReadByte(); // count
        m.ReadULongOptimized();
        EXPECT_EQ(0x10, m.ReadByte());
        return m.ReadPositionOptimized();
    };
    for (bool still : {false, true})
    {
        SCOPED_TRACE(still ? "in a still world" : "outside one");
        for (int round = 1; round <= 3; ++round)
        {
            crate->SetPosition(Vector(1.0f + float(round), 1, 1));
            Now() += 40;
            act(serverPeer);
            act(other);
            std::optional<NetworkDevice2::StillWorld> world;
            if (still)
                world.emplace(*server);
            EXPECT_TRUE(Near(Vector(1.0f + float(round), 1, 1), positionIn(serverPeer)));
            crate->SetPosition(Vector(1.5f + float(round), 1, 1));
            if (world)
                world->Renew();
            EXPECT_TRUE(Near(Vector(1.5f + float(round), 1, 1), positionIn(other)));
        }
    }
}

// In one still world the clients whose bases hold the same state are sent
// the same update; a client whose base holds another is sent its own, in
// either order: here one base is where the entity stands again (no update)
// and the other where it stood in between (an update back).
TEST_F(EntitySync, ClientsWithDifferentBasesInOneStillWorldGetTheirOwnUpdates)
{
    const Vector start(1, 1, 1), between(4, 1, 1);
    Entity* crate = Crate(start);
    NetworkPeer2* a = AddPeer(*server, 5);
    NetworkPeer2* b = AddPeer(*server, 6);
    for (NetworkPeer2* p : {a, b})
    {
        server->SendWorldSnapshot(p);
        p->ClearReliableQueue();
    }
    auto act = [&](NetworkPeer2* p) {
        uint32_t acked = 0;
        for (auto& f : p->actionFrames)
            if (f->snapshot)
                acked = f->number;
        auto f = std::make_unique<ActionFrame>();
        f->number = p->nextActionFrameNumber++;
        f->actionsSinceAck = uint16_t(f->number - acked);
        f->time = Now();
        p->actionFrames.push_back(std::move(f));
    };
    // The frame's flags and, with an update, its position.
    struct Seen
    {
        uint8_t flags = 0;
        Vector position{-1, -1, -1};
    };
    auto frameFor = [&](NetworkPeer2* p) {
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        EXPECT_EQ(NetworkDevice2::FrameBuilt, server->BuildDownstreamFrame(p, Now(), m));
        Seen seen;
        seen.flags = uint8_t(m.GetBuffer()[1]);
        if (seen.flags == 0x02)
        {
            m.SeekToBegin();
            m.ScrapData(10);
            m.ReadByte(); // count
            m.ReadULongOptimized();
            EXPECT_EQ(0x10, m.ReadByte());
            seen.position = m.ReadPositionOptimized();
        }
        return seen;
    };
    // a's frame sees the entity where it stood in between; b is sent none.
    crate->SetPosition(between);
    Now() += 40;
    act(a);
    act(b);
    {
        NetworkDevice2::StillWorld still(*server);
        const Seen seen = frameFor(a);
        EXPECT_EQ(0x02, seen.flags);
        EXPECT_TRUE(Near(between, seen.position));
    }
    crate->SetPosition(start);
    for (bool aFirst : {true, false})
    {
        SCOPED_TRACE(aFirst ? "a's frame first" : "b's frame first");
        Now() += 40;
        act(a);
        act(b);
        // a acknowledged the frame in between; b still has the world
        // snapshot, where the entity stands now.
        NetworkDevice2::StillWorld still(*server);
        Seen seenA, seenB;
        if (aFirst)
            seenA = frameFor(a), seenB = frameFor(b);
        else
            seenB = frameFor(b), seenA = frameFor(a);
        EXPECT_EQ(0x00, seenB.flags);
        EXPECT_EQ(0x02, seenA.flags);
        EXPECT_TRUE(Near(start, seenA.position));
        // Both frames are lost: the next round starts from the same bases.
        a->actionFrames.pop_back();
        b->actionFrames.pop_back();
    }
}

// A record written or read for a frame that keeps no snapshot is the same
// record; its state is not kept, and nothing is left behind (the leak
// checker sees any state handed out and never freed).
TEST_F(EntitySync, RecordsForAFrameWithoutASnapshotKeepNoState)
{
    Entity* crate = Crate(Vector(1.5f, 2.0f, -3.0f));
    EntitySynchro* s = server->FindSynchro(server->GetEntityNumber(crate));
    ASSERT_NE(nullptr, s);
    ActionFrame kept;
    kept.snapshot = std::make_unique<FrameSnapshot>();
    UdpMessage expected(256);
    serverPeer->strings.Clear();
    s->WriteCreate(&expected, serverPeer, &kept);
    const EntityNetState* base = kept.snapshot->Find(s->number);
    ASSERT_NE(nullptr, base);
    crate->SetPosition(Vector(2.5f, 2.0f, -3.0f));
    ActionFrame keptToo;
    keptToo.snapshot = std::make_unique<FrameSnapshot>();
    UdpMessage expectedUpdate(256);
    ASSERT_TRUE(s->WriteUpdate(&expectedUpdate, serverPeer, &keptToo, base));
    // The create record as the entity now stands.
    serverPeer->strings.Clear();
    expected.Truncate(0);
    s->WriteCreate(&expected, serverPeer, &keptToo);

    ActionFrame bare;
    for (ActionFrame* frame : {&bare, static_cast<ActionFrame*>(nullptr)})
    {
        SCOPED_TRACE(frame ? "a frame without a snapshot" : "no frame");
        for (int round = 0; round < 2; ++round)
        {
            serverPeer->strings.Clear();
            clientPeer->strings.Clear();
            UdpMessage m(256);
            s->WriteCreate(&m, serverPeer, frame);
            ASSERT_EQ(expected.GetPos(), m.GetPos());
            EXPECT_EQ(0, std::memcmp(expected.GetBuffer(), m.GetBuffer(), size_t(m.GetPos())));
            UdpMessage u(256);
            ASSERT_TRUE(s->WriteUpdate(&u, serverPeer, frame, base));
            ASSERT_EQ(expectedUpdate.GetPos(), u.GetPos());
            EXPECT_EQ(0, std::memcmp(expectedUpdate.GetBuffer(), u.GetBuffer(), size_t(u.GetPos())));

            // The client reads the create record into a frame of no snapshot.
            m.SeekToBegin();
            uint32_t key = m.ReadULongOptimized();
            ASSERT_EQ(s->Key(), key);
            MeshSynchro mirror(s->number, nullptr, nullptr);
            EXPECT_TRUE(mirror.ReadCreate(&m, clientPeer, frame));
            GEngine->world->DeleteEntity(mirror.entity);
        }
    }
    EXPECT_EQ(nullptr, bare.snapshot);
}
