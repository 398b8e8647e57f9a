#pragma once

// The scene of the entity-frame fuzz targets and of their seeds: a server
// device with three synchronised crates (numbers 0 to 2, one with a synchro
// text, the first with a rigid body), a pawn (number 3), a sample model and
// a spinning missile aligned to its flight, and a client device over the
// same world that has read the server's world snapshot and made two
// actions, three physics steps ago (missiles it is given catch up by as
// many). The frames of the seeds also create a falling missile.

#include <cstdio>
#include <memory>
#include <vector>

#include "Core/Object/ObjectPackage.h"
#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace entityscene
{
constexpr char const* kItems = "fuzz_sync_items.dat";

struct Scene
{
    PhysicsEngine* physics = nullptr;
    NetworkDevice2* server = nullptr;
    NetworkDevice2* client = nullptr;
    NetworkPeer2* serverPeer = nullptr;
    NetworkPeer2* clientPeer = nullptr;
    std::vector<Entity*> crates;
    std::vector<Entity*> missiles;
    std::vector<std::vector<uint8_t>> snapshot; // the world snapshot messages

    Scene()
    {
        GNetClockMs = [] { static uint32_t t = 100000; return t += 5; };
        GScript.Init();
        GScript.DoBuffer("function GetNetEvent(m, from) NET.MsgReadVar(m, 's') end\n"
                         "function Game_GetMsg(...) end\n",
                         "entity scene");
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        {
            ObjectPackage package(kItems);
            package.SetOwnsObjects(true);
            WorldMesh* crate = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", "crate"));
            crate->RecomputeBox();
            package.Save(kItems);
        }
        GEngine->world = new World;
        physics = new PhysicsEngine;
        GEngine->world->physicsWorld = physics->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        server = new NetworkDevice2;
        server->state = DeviceServer;
        client = new NetworkDevice2;
        client->state = DeviceClient;
        GEngine->network = server;
        serverPeer = AddPeer(server);
        clientPeer = AddPeer(client);
        World* w = GEngine->world;
        for (int i = 0; i < 3; ++i)
        {
            Entity* e = w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0);
            if (!e)
                continue;
            w->AddEntity(e);
            e->SetPosition(Vector(float(i) * 3.0f, 1.0f, -2.0f));
            if (i == 1)
                e->SetSynchroString("lift");
            if (i == 0)
                if (PhysicsObject* po = w->physicsWorld->CreatePhysicsObject(e->GetPosition(), e->GetRotation(), 1, e,
                                                                             1.0f, 3, false))
                {
                    e->SetPO(po);
                    po->SetMass(15.0f);
                }
            e->SetSynchroState(1);
            crates.push_back(e);
        }
        // A pawn (with its controller): its record and input block travel,
        // and its moves as short deltas.
        if (Entity* e = w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0))
        {
            w->AddEntity(e);
            e->SetPosition(Vector(-4.0f, 0.5f, 2.0f));
            if (PhysicsObject* po = w->physicsWorld->CreatePhysicsObject(e->GetPosition(), e->GetRotation(), 100, e,
                                                                         1.0f, -1, false))
                e->SetPO(po);
            e->SetSynchroState(1);
            crates.push_back(e);
        }
        if (Entity* m = w->CreateEntity(EntityKindModel, "sample_chain", "walker", 1.0f, false, -1))
        {
            w->AddEntity(m);
            m->SetSynchroState(9);
        }
        Missile(1, Vector(2.0f, 5.0f, 6.0f), Vector(0, 0, 12.0f));
        if (!missiles.empty())
            if (MPMissileController* c = missiles[0]->GetPO()->GetMPMissileController())
            {
                c->ApplyState(60);
                c->SetAngularVelocity(Float4{0, 0, 3.0f, 0});
            }
        w->physicsWorld->SetPhysicsFrame(3);
        server->SendWorldSnapshot(serverPeer);
        for (auto& m : serverPeer->reliableQueue)
        {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(m->GetBuffer());
            snapshot.emplace_back(b, b + m->GetSize());
        }
        serverPeer->ClearReliableQueue();
    }

    // A synchronised crate flown by a missile controller of `type`.
    void Missile(int type, const Vector& at, const Vector& velocity)
    {
        World* w = GEngine->world;
        Entity* e = w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0);
        if (!e)
            return;
        w->AddEntity(e);
        e->SetPosition(at);
        PhysicsObject* po = w->physicsWorld->CreatePhysicsObject(at, e->GetRotation(), 1, e, 0.2f, 3, false);
        if (!po)
            return;
        e->SetPO(po);
        po->SetFriction(0.5f);
        po->SetMPMissileController(type);
        po->SetVel(velocity);
        e->SetSynchroState(1);
        missiles.push_back(e);
    }

    static NetworkPeer2* AddPeer(NetworkDevice2* d)
    {
        IpAddress a;
        a.bytes[0] = 127;
        a.port = 4000;
        d->peers.push_back(std::make_unique<NetworkPeer2>(d, a, SessionKey{}));
        NetworkPeer2* p = d->peers.back().get();
        p->clientId = 0;
        p->state = EStatePlaying;
        return p;
    }

    // The client forgets everything it made.
    void ForgetClient()
    {
        for (EntitySynchro* s : client->synchronisers)
            s->HandleDelete();
        client->ClearEntityNumbering();
        GEngine->world->DeleteDelayedEntities();
        clientPeer->strings.Clear();
        clientPeer->bodyDictionary.clear();
        clientPeer->lastReliableEventSerial = 0;
        clientPeer->RestartActionFrames();
    }

    // The client forgets everything it made, then reads the world snapshot
    // and makes actions 1 and 2.
    void ResetClient(bool withSnapshot)
    {
        ForgetClient();
        if (withSnapshot)
            for (auto& bytes : snapshot)
            {
                std::vector<char> copy(bytes.begin(), bytes.end());
                UdpMessage m(copy.data(), int(copy.size()));
                client->ReadWorldSnapshot(clientPeer, &m);
            }
        for (uint32_t n = 1; n <= 2; ++n)
        {
            auto f = std::make_unique<ActionFrame>();
            f->number = n;
            f->actionsSinceAck = uint16_t(n);
            clientPeer->actionFrames.push_back(std::move(f));
        }
    }

    // The server's frame for action 1 after the crates moved (and an event
    // of each kind was queued), and the one for action 2 against it.
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::vector<std::vector<uint8_t>> out;
        server->SendWorldSnapshot(serverPeer);
        serverPeer->ClearReliableQueue();
        for (uint32_t n = 1; n <= 2; ++n)
        {
            if (n == 1)
                Missile(2, Vector(-2.0f, 4.0f, 0.0f), Vector(3.0f, 1.0f, 0));
            for (size_t i = 0; i < crates.size(); ++i)
                crates[i]->SetPosition(crates[i]->GetPosition() + Vector(0.5f * float(n), 0, float(i)));
            if (!crates.empty() && crates[0]->GetPO())
                crates[0]->GetPO()->SetVel(Vector(0, float(n), 0.5f));
            auto* ev = new UdpMessage(64);
            ev->WriteString(n == 1 ? "reliable" : "again");
            ev->EndWriting(true);
            server->SendScriptMessage(ev, n == 1, false, 255);
            server->DistributeScriptMessages();
            auto f = std::make_unique<ActionFrame>();
            f->number = n;
            f->actionsSinceAck = uint16_t(n);
            serverPeer->actionFrames.push_back(std::move(f));
            serverPeer->lastDownstreamFrameTime = 0;
            UdpMessage m(MAX_UDP_PACKET_SIZE);
            if (server->BuildDownstreamFrame(serverPeer, 1000000 * n, m) == NetworkDevice2::FrameBuilt)
            {
                const uint8_t* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
                out.emplace_back(b, b + m.GetSize());
            }
        }
        return out;
    }
};

inline Scene& Get()
{
    static Scene* s = new Scene;
    return *s;
}
} // namespace entityscene
