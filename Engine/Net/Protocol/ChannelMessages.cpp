// The channel messages of a peer packet (types below 16; the type is the
// low four bits of the first byte):
//   10 client open    client -> server  (nothing)
//   11 load map       server -> client  map name, physics tweaks, map size
//                                       (u32), physics step rate (i32)
//   12 map loaded     client -> server  loaded flag byte
//   13 synchronised   server -> client  (nothing)
//   14 client ready   client -> server  (nothing)
//   15 variable       both              name, value (texts)
// Types 16 and above are frames; they come with the frame code. Content
// that starts with 00 is a notice of the server's: 00 0C the client's frame
// overflowed, 00 0F the client is banned; both end the connection.
//
// A client that refuses a load-map message (a damaged tweak block, a map
// name it cannot load) or is told one of the notices leaves the server as
// from a lost connection: the reason is shown, the server told (it frees the
// slot), and the engine goes back to its default state. A server whose
// client could not load the map drops it.

#include <algorithm>
#include <cstdlib>

#include "Core/System/LogBuffer.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/PlayerActions.h"
#include "Net/Protocol/GameHooks.h"
#include "Physics/PhysicsEngine.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "Core/System/Refusals.h"

namespace
{
// The map size the scripts give for a map name.
uint32_t LevelMapSize(const String& map)
{
    if (!ScriptHasFunction("Game_GetLevelMapSize"))
        return 0;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    GScript.Call("Game_GetLevelMapSize", 1, "%s", map.AsChar() ? map.AsChar() : "");
    const uint32_t n = lua_isnumber(L, -1) ? uint32_t(lua_tonumber(L, -1)) : 0;
    lua_settop(L, top);
    return n;
}

// A level name the client may load: a plain file name of the level folder
// (no path, no control characters).
bool PlausibleLevelName(const String& name)
{
    if (name.Len() == 0 || name.Len() > 64)
        return false;
    for (int i = 0; i < name.Len(); ++i)
    {
        const char c = name.AsChar()[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' '))
            return false;
    }
    return std::string(name.AsChar()).find("..") == std::string::npos;
}

// Whether the scripts know the level (Game_LevelExists), or, without that
// hook, whether its name is plausible.
bool LevelExists(const String& name)
{
    if (!PlausibleLevelName(name))
        return false;
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Game_LevelExists");
    const bool hook = lua_isfunction(L, -1);
    lua_settop(L, top);
    if (!hook)
        return true;
    GScript.Call("Game_LevelExists", 1, "%s", name.AsChar());
    const bool yes = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return yes;
}
} // namespace

void NetworkDevice2::SendLoadMap(NetworkPeer2* peer, const String& map)
{
    if (!peer)
        return;
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    m.WriteByte(11);
    m.WriteString(map.AsChar());
    // The server's movement rules and step rate, which its clients predict
    // by. Without a physics engine the block holds only its length.
    PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr;
    if (!physics || !physics->PackTweaksIntoMessage(&m))
        m.WriteUShort(2);
    m.WriteULong(LevelMapSize(map));
    m.WriteLong(physics ? physics->stepsPerSecond : 0);
    m.WriteCheckToken(11);
    GUdpMessageNr = 4;
    m.EndWriting(false);
    peer->SendMessage(true, &m);
    peer->timeOut = 120000;
    peer->state = EStateConnected;
}

void NetworkDevice2::SendMapLoaded(NetworkPeer2* peer, bool loaded)
{
    if (!peer)
        return;
    UdpMessage m(8);
    m.WriteByte(12);
    m.WriteByte(loaded ? 1 : 0);
    m.WriteCheckToken(12);
    m.EndWriting(true);
    peer->SendMessage(true, &m);
    peer->state = loaded ? EStateSynchronizing : EStateDisconnected;
    if (loaded)
        peer->RestartActionFrames();
}

bool NetworkDevice2::SendVariable(NetworkPeer2* peer, const char* name, const char* value)
{
    if (!peer)
        return false;
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    m.WriteByte(15);
    m.WriteString(name);
    m.WriteString(value);
    m.WriteCheckToken(26);
    m.EndWriting(true);
    return peer->SendMessage(true, &m);
}

bool NetworkDevice2::TransferVariable(uint8_t clientId, const char* name, const char* value)
{
    if (clientId == 255)
    {
        if (IsServer())
        {
            InterpretVariable(clientId, name, value);
            return true;
        }
        return SendVariable(ClientPeer(), name, value);
    }
    bool sent = true;
    for (auto& p : peers)
        if (p->clientId == clientId && !SendVariable(p.get(), name, value))
            sent = false;
    return sent;
}

void NetworkDevice2::InterpretVariable(uint8_t, const char* name, const char* value)
{
    if (ScriptHasFunction("Game_InterpretVariable"))
        GScript.Call("Game_InterpretVariable", 0, "%s,%s", name ? name : "", value ? value : "");
}

void NetworkDevice2::SetServerFramerate(int fps)
{
    if (IsServer() || !ClientPeer())
        return;
    ClientPeer()->serverFramerate = fps;
    SendVariable(ClientPeer(), "=framerate", String::Sprintf("%d", fps).AsChar());
}

bool NetworkDevice2::DispatchMessage(NetworkPeer2* peer, UdpMessage* m)
{
    const uint8_t first = m->PeekByte();
    if (first >= 16)
    {
        // Frames: a client reads the server's world snapshots and
        // downstream frames; a server reads a client's player actions and
        // events.
        if (IsServer())
            return ReadPlayerActionFrame(this, peer, m);
        if (first == 18)
            return ReadWorldSnapshot(peer, m);
        if (first == 16)
            return ReadDownstreamFrame(peer, m);
        return false;
    }
    if (first == 0x00)
    {
        // 00 0C: the server dropped this client because a frame for it
        // overflowed; the client leaves the game as for a lost connection.
        // Any other content starting with 00 ends here.
        m->ReadByte();
        if (!IsServer() && m->PeekByte() == 0x0C && !peer->disconnected)
            LeaveServer(peer, "MaxFrameSizeExceeded");
        // 00 0F: the server banned this client. It leaves the game.
        else if (!IsServer() && m->PeekByte() == 0x0F && !peer->disconnected)
            LeaveServer(peer, "Banned");
        return false;
    }
    m->ReadByte();
    const int type = first & 0x0F;
    const bool server = IsServer();
    switch (type)
    {
    case 10:
        if (!m->ReadCheckToken(19) || !server)
            return !m->Failed();
        // (The peer leaves in the next PreTick: its dispatch is running.)
        if (IsBanned(peer->address))
        {
            if (!peer->disconnected)
            {
                DropWithNotice(peer, 0x0F);
                Report(0, "RefusedBannedClient", peer->address.ToString());
            }
            return false;
        }
        if (!ReadyForNetOpen(&peer->address))
        {
            peer->Disconnect();
            return false;
        }
        if (peer->state > EStateConnecting)
            return true;
        SendLoadMap(peer, GEngine && GEngine->world && GEngine->world->MapName.Len() ? GEngine->world->MapName
                                                                                     : reportInfo.mapName);
        return true;
    case 11:
    {
        peer->strings.Clear();
        const String map = m->ReadString();
        if (m->Failed())
            return false;
        // A client takes the server's movement rules into its physics
        // engine; a server reads the block past. A damaged block (its
        // length below its own field, or reaching into the map size and
        // step rate that follow it) changes nothing and refuses the
        // message; a block merely shorter or longer than ours is read as
        // far as it goes.
        PhysicsEngine* physics = !server && GEngine ? GEngine->physics : nullptr;
        MovementTweaks scratch;
        if (!(physics ? physics->GetTweaksFromMessage(m, 8) : scratch.Unpack(*m, 8)))
        {
            if (!server)
                LeaveServer(peer, "DamagedTweaks");
            return false;
        }
        const uint32_t mapSize = m->ReadULong();
        const int32_t stepRate = m->ReadLong();
        if (!m->ReadCheckToken(11) || server)
            return !m->Failed();
        if (map.Len() > 255 || (map.Len() && !map.TestPrintable()))
        {
            if (physics)
                physics->GetTweaksFromScript();
            LeaveServer(peer, "DifferentMaps");
            return false;
        }
        // The server's step rate holds before the level loads, as its
        // tweaks do: the new physics world steps at it.
        if (physics)
            physics->SetStepsPerSecondFromServer(stepRate);
        if (peer->state < EStateConnected)
        {
            if (mapSize != LevelMapSize(map) || !LevelExists(map))
            {
                if (physics)
                    physics->GetTweaksFromScript();
                LeaveServer(peer, "DifferentMaps");
                return false;
            }
            const bool loaded = LoadLevel(map);
            if (!loaded && physics)
                physics->GetTweaksFromScript();
            SendVariable(peer, "=framerate", String::Sprintf("%d", peer->serverFramerate).AsChar());
            SendVariable(peer, "=lpo", String::Sprintf("%d", peer->localPlayerSynchroEveryNFrames).AsChar());
            SendVariable(peer, "=mpap", String::Sprintf("%d", peer->maxPlayerActionsPassed).AsChar());
            SendMapLoaded(peer, loaded);
            peer->timeOut = 120000;
        }
        else if (mapSize == LevelMapSize(map) && LevelExists(map))
        {
            LoadNewMap(map);
            peer->timeOut = 120000;
        }
        else
        {
            LeaveServer(peer, "DifferentMaps");
            return false;
        }
        return true;
    }
    case 12:
    {
        const bool loaded = m->ReadByte() != 0;
        if (!m->ReadCheckToken(12) || !server)
            return !m->Failed();
        if (peer->state >= EStateSynchronizing)
            return true;
        peer->timeOut = 60000;
        if (loaded)
        {
            if (!SendWorldSnapshot(peer))
            {
                // The client cannot be given the world: it is dropped with
                // the reason a frame overflow gives.
                GLog.Print("Client %d dropped: its world snapshot holds a record larger than a packet\n",
                           int(peer->clientId));
                DropForOversizedFrame(peer);
                return false;
            }
            UdpMessage s(8);
            s.WriteByte(13);
            s.WriteCheckToken(13);
            s.EndWriting(true);
            peer->SendMessage(true, &s);
            peer->state = EStateSynchronizing;
        }
        else
        {
            // A client that could not load the map would sit in the game
            // idle for ever: it is dropped (and told, as any client that
            // leaves the server's side is).
            ReportRefusal("WARNING: client %d was dropped: it could not load the map", int(peer->clientId));
            peer->Disconnect();
        }
        return true;
    }
    case 13:
    {
        if (!m->ReadCheckToken(13) || server)
            return !m->Failed();
        peer->timeOut = 60000;
        UdpMessage r(8);
        r.WriteByte(14);
        r.WriteCheckToken(14);
        r.EndWriting(true);
        peer->SendMessage(true, &r);
        peer->state = EStatePlaying;
        World* world = GEngine ? GEngine->world : nullptr;
        CallGameMethod("AfterWorldSynchronization", world ? world->MapFileName.AsChar() : "",
                       world ? world->MapName.AsChar() : "", 2);
        CallGameMethodBool("OnPlay", true);
        return true;
    }
    case 14:
        if (!m->ReadCheckToken(14) || !server)
            return !m->Failed();
        if (peer->state != EStateSynchronizing)
            return true;
        CallGameMethodInt("AfterNewClientConnected", int(peer->clientId));
        peer->state = EStatePlaying;
        return true;
    case 15:
    {
        const String name = m->ReadString();
        const String value = m->ReadString();
        if (!m->ReadCheckToken(26))
            return false;
        if (name == String("=framerate"))
        {
            const int v = std::atoi(value.AsChar() ? value.AsChar() : "0");
            if (v > 0)
                peer->serverFramerate = v;
        }
        else if (name == String("=lpo"))
            peer->localPlayerSynchroEveryNFrames = std::atoi(value.AsChar() ? value.AsChar() : "0");
        else if (name == String("=mpap"))
            peer->maxPlayerActionsPassed = std::clamp(std::atoi(value.AsChar() ? value.AsChar() : "0"), 1, 50);
        else
            InterpretVariable(peer->clientId, name.AsChar(), value.AsChar());
        return true;
    }
    default:
        if (type < 10)
            return false;
        return true;
    }
}
