/*
 * Builds a scripted engine, a one-crate item package and two devices for each test, with a playing
 * peer on each device. The tests then drive the traffic in separate steps: Act records an action
 * on both peers and moves the shared clock, Build returns the server's frame as bytes, and Read
 * gives bytes to the client. Exchange runs the three in that order, while Join carries the
 * reliable world snapshot across.
 */
#pragma once

// A server device and a client device over one world, without sockets:
// the server's frames are built into messages and handed to the client's
// readers, so a test can lose, repeat, reorder or damage them.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/Object/ObjectPackage.h"
#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace entitysync
{
// Nothing here resets this clock, so a later test in the same process starts at the time the
// previous one reached.
inline uint32_t& Now()
{
    static uint32_t now = 500000;
    return now;
}

// Each test process writes its own package (CTest runs them side by side).
inline const std::string kItemsName = "netsync_items_" + std::to_string(getpid()) + ".dat";
// Borrows the buffer of kItemsName, which must stay defined above it so that it is initialised
// first.
inline char const* const kItems = kItemsName.c_str();

class EntitySync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GNetClockMs = [] { return Now(); };
        ASSERT_TRUE(GScript.Init());
        // Script callbacks append to global tables that LuaCount and LuaItem read. An event with
        // text "hi" from sender 3 is stored as "hi@3". The metatable returns any missing key as
        // its own text, so looking up an error message yields its key.
        GScript.DoBuffer("events = {} reports = {} queued = {}\n"
                         "function GetNetEvent(m, from)\n"
                         "  table.insert(events, NET.MsgReadVar(m, 's') .. '@' .. from) end\n"
                         "function KilnMenu_MultiplayerErrorCallback(c, t) table.insert(reports, t) end\n"
                         "function Game_GetMsg(ev, ...) table.insert(queued, ev) end\n"
                         "TXT = { MultiplayerErrors = setmetatable({}, { __index = function(t, k) return k end }) }\n",
                         "entity sync test");
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        {
            ObjectPackage package(kItems);
            package.SetOwnsObjects(true);
            WorldMesh* crate = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", "crate"));
            std::unique_ptr<WorldMesh> shape(worldtest::MakeBox("crate", Vector(0, 0, 0), Vector(1, 1, 1)));
            crate->CopyFrom(*shape);
            // Must follow CopyFrom, so that the box is computed from the copied geometry.
            crate->RecomputeBox();
            ASSERT_TRUE(package.Save(kItems));
        }
        GEngine->world = new World;
        server = std::make_unique<NetworkDevice2>();
        server->state = DeviceServer;
        client = std::make_unique<NetworkDevice2>();
        client->state = DeviceClient;
        // Code that goes through GEngine->network acts as the server; the client is reached only
        // through its own pointer.
        GEngine->network = server.get();
        serverPeer = AddPeer(*server, 3);
        clientPeer = AddPeer(*client, 3);
    }

    void TearDown() override
    {
        // The engine only borrows the server pointer, so it is cleared before the device is freed.
        GEngine->network = nullptr;
        client.reset();
        server.reset();
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
        std::remove(kItems);
    }

    // Puts a peer straight into the playing state, with no handshake. The device owns it; the
    // returned pointer is valid while the peer stays in device.peers.
    static NetworkPeer2* AddPeer(NetworkDevice2& device, uint8_t id)
    {
        IpAddress a;
        a.bytes[0] = 127;
        a.port = uint16_t(4000 + id);
        device.peers.push_back(std::make_unique<NetworkPeer2>(&device, a, SessionKey{}));
        NetworkPeer2* p = device.peers.back().get();
        p->clientId = id;
        p->state = EStatePlaying;
        return p;
    }

    // A synchronised crate on the server.
    Entity* Crate(const Vector& at)
    {
        World* w = GEngine->world;
        Entity* e = w->CreateEntity(EntityKindWorldMesh, kItems, "crate", 1.0f, false, 0);
        // EXPECT does not end the test, so a caller can get null back.
        EXPECT_NE(nullptr, e);
        if (!e)
            return nullptr;
        w->AddEntity(e);
        e->SetPosition(at);
        e->SetSynchroState(1);
        return e;
    }

    // The world snapshot the server queued, read by the client.
    bool Join()
    {
        // Drops messages queued earlier, so that the loop below reads only what the snapshot
        // queues.
        serverPeer->ClearReliableQueue();
        server->SendWorldSnapshot(serverPeer);
        clientPeer->RestartActionFrames();
        bool ok = true;
        for (auto& m : serverPeer->reliableQueue)
        {
            UdpMessage copy(m->GetSize());
            copy.WriteData(m->GetBuffer(), m->GetSize());
            copy.EndWriting(true);
            copy.SeekToBegin();
            // The read stands before "&& ok" so that later messages are still read after one
            // fails.
            ok = client->ReadWorldSnapshot(clientPeer, &copy) && ok;
        }
        serverPeer->ClearReliableQueue();
        return ok;
    }

    // The client makes its next action (acknowledging the newest frame it
    // read), the server receives it; 40 ms pass.
    void Act()
    {
        // Frames are in ascending order, so the last one with a snapshot is the newest. If that is
        // 5 and the next action is 8, actionsSinceAck is 3; with none read, acked stays 0 and the
        // count is the action number itself.
        uint32_t acked = 0;
        for (auto& f : clientPeer->actionFrames)
            if (f->snapshot)
                acked = f->number;
        const uint32_t n = clientPeer->nextActionFrameNumber++;
        for (NetworkPeer2* p : {clientPeer, serverPeer})
        {
            auto f = std::make_unique<ActionFrame>();
            f->number = n;
            f->actionsSinceAck = uint16_t(n - acked);
            f->time = Now();
            p->actionFrames.push_back(std::move(f));
        }
        // Build therefore runs 40 ms after the time stamped on the action.
        Now() += 40;
    }

    // The server's frame for the newest action; empty when none was due.
    std::vector<uint8_t> Build()
    {
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        const NetworkDevice2::FrameBuild r = server->BuildDownstreamFrame(serverPeer, Now(), m);
        EXPECT_NE(NetworkDevice2::FrameOverflow, r);
        if (r != NetworkDevice2::FrameBuilt)
            return {};
        return std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    }

    bool Read(const std::vector<uint8_t>& bytes)
    {
        // Reading works on a copy, so the caller can pass the same bytes again.
        std::vector<char> copy(bytes.begin(), bytes.end());
        UdpMessage m(copy.data(), int(copy.size()));
        return client->ReadDownstreamFrame(clientPeer, &m);
    }

    // One action, its frame and its reading.
    bool Exchange()
    {
        Act();
        const std::vector<uint8_t> f = Build();
        // False means either that no frame was due or that the client refused it; call Build and
        // Read separately to tell these apart.
        return !f.empty() && Read(f);
    }

    Entity* ClientEntity(uint32_t number) const { return client->GetEntityFromNumber(number); }

    int LuaCount(const char* table)
    {
        lua_State* L = GScript.GetState();
        lua_getglobal(L, table);
        const int n = int(lua_objlen(L, -1));
        lua_pop(L, 1);
        return n;
    }

    // The index starts at 1, as in Lua; a missing item gives an empty string.
    std::string LuaItem(const char* table, int i)
    {
        lua_State* L = GScript.GetState();
        lua_getglobal(L, table);
        lua_rawgeti(L, -1, i);
        // Copied before the pop, because Lua owns the text and may free it once it leaves the
        // stack.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 2);
        return s;
    }

    std::unique_ptr<NetworkDevice2> server, client;
    NetworkPeer2* serverPeer = nullptr;
    NetworkPeer2* clientPeer = nullptr;
};
} // namespace entitysync
