// NET: multiplayer for scripts: script messages (UdpMessage as light user
// data), client queries and management, netcode settings and the values
// reported to game-listing queries. Functions that need the network device
// do nothing (or give their default) without one.
//
// A message is known to the library from MsgCreate or MsgReadFromFile
// until MsgWriteToFile frees it; any other light user data counts as no
// message.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/NetMessages.h"
#include "Script/Script.h"

#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Listing/OnlineServices.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

#include <cmath>
#include <unordered_set>

namespace
{
// Gives scripts messages to fill, read, send and store, and passes client, server and statistics
// calls to the network device. Scripts hold a message as a bare pointer, so two sets record which
// pointers count: Live has the messages the scripts own, Lent those that NetMessageLend added. Msg
// accepts both and OwnMsg just the first. MsgCreate and MsgReadFromFile add to Live; MsgSend takes
// a message out when the device takes it over, and MsgWriteToFile when it frees it. After that the
// old handle finds nothing. Net is looked up on every call and may be null.
std::unordered_set<UdpMessage*>& Live()
{
    static std::unordered_set<UdpMessage*> live;
    return live;
}

// Messages the device lends to the scripts (the received event): read,
// never freed or sent by them.
std::unordered_set<UdpMessage*>& Lent()
{
    static std::unordered_set<UdpMessage*> lent;
    return lent;
}

// The pointer is compared with the sets and not followed, because a script may still hold the
// address of a message that is gone. The extra type test is needed as lua_touserdata answers for
// full user data as well.
UdpMessage* Msg(lua_State* L, int i)
{
    void* p = lua_touserdata(L, i);
    if (!p || !lua_islightuserdata(L, i))
        return nullptr;
    UdpMessage* m = static_cast<UdpMessage*>(p);
    return Live().count(m) || Lent().count(m) ? m : nullptr;
}

// Only the scripts' own messages.
UdpMessage* OwnMsg(lua_State* L, int i)
{
    UdpMessage* m = Msg(L, i);
    return m && Live().count(m) ? m : nullptr;
}

NetworkDevice2* Net() { return GEngine ? GEngine->network : nullptr; }

// Client numbers are one byte, so larger values wrap: 256 becomes 0 and -1 becomes 255. An
// argument that is present but isn't a number is a script error.
uint8_t ClientArg(lua_State* L, int i, int def) { return uint8_t(luaL_optinteger(L, i, def)); }

// The message goes into Live before the script sees its handle; without that entry every other
// function would treat it as no message.
int MsgCreate(lua_State* L)
{
    UdpMessage* m = new UdpMessage(65536);
    Live().insert(m);
    lua_pushlightuserdata(L, m);
    return 1;
}

// The first letter of the type text is what counts, and an empty text passes the terminating zero.
// The value to write is the script's third argument, hence the 3.
int MsgWriteVar(lua_State* L)
{
    UdpMessage* m = Msg(L, 1);
    const char* type = luaL_optstring(L, 2, "");
    if (m)
        NetMessageWriteVar(L, m, type[0], 3);
    return 0;
}

int MsgReadVar(lua_State* L)
{
    UdpMessage* m = Msg(L, 1);
    const char* type = luaL_optstring(L, 2, "");
    if (!m)
    {
        lua_pushnil(L);
        return 1;
    }
    // One result is promised to Lua here, so NetMessageReadVar must leave exactly one value on the
    // stack for whatever type letter it gets.
    NetMessageReadVar(L, m, type[0]);
    return 1;
}

int MsgSend(lua_State* L)
{
    static uint32_t counter = 0;
    UdpMessage* m = OwnMsg(L, 1);
    if (!m)
        return 0;
    // The first option is on when missing or nil and the second is off. lua_toboolean takes the
    // number 0 as true, so a script must pass false to switch an option off.
    const bool a = lua_isnoneornil(L, 2) ? true : lua_toboolean(L, 2) != 0;
    const bool b = lua_toboolean(L, 3) != 0;
    const uint8_t client = ClientArg(L, 4, 255);
    const bool wantId = lua_toboolean(L, 5) != 0;
    // Set ahead of EndWriting, which closes the message; nothing more is written to it here before
    // it is sent.
    GUdpMessageNr = 23;
    m->EndWriting(false);
    // The id the script gets back is the one "AcknowledgeNetMsgDelivery"
    // names when a peer acknowledges the message.
    const int id = wantId ? int(int32_t(counter++)) : -1;
    // Once handed over, the handle is no longer in Live, so a second send of the same message does
    // nothing. Without a device the message stays in Live and still belongs to the script.
    if (NetworkDevice2* n = Net())
    {
        // The device owns the message from here on.
        Live().erase(m);
        n->SendScriptMessage(m, a, b, client, id);
    }
    // -1 marks that no id was asked for, and then nothing is returned. The counter moves just for
    // sends that want an id, so the first of them gets 0 and the next 1.
    if (id == -1)
        return 0;
    lua_pushinteger(L, id);
    return 1;
}

int MsgWriteToFile(lua_State* L)
{
    // A lent message does not pass this test: it can't be freed from here, and the script gets
    // false.
    UdpMessage* m = OwnMsg(L, 1);
    const char* name = luaL_optstring(L, 2, "menustate.ini");
    if (!m)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool ok = m->WriteToFile(String(name));
    // The message is freed whether or not the writing worked, so a script that gets false can't
    // try again with the same handle. It leaves the set first, so that Live holds no pointer to
    // freed memory.
    Live().erase(m);
    delete m;
    lua_pushboolean(L, ok);
    return 1;
}

int MsgReadFromFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "menustate.ini");
    UdpMessage* m = new UdpMessage(MAX_UDP_PACKET_SIZE);
    // A failed read frees the message before it was ever in Live, and the script gets nil in place
    // of a handle.
    if (!m->ReadFromFile(String(name)))
    {
        delete m;
        lua_pushnil(L);
        return 1;
    }
    // Puts the position back to the start, so that the first MsgReadVar gets the first value of
    // the file.
    m->SeekToBegin();
    Live().insert(m);
    lua_pushlightuserdata(L, m);
    return 1;
}

int GetClientPing(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushinteger(L, n ? lua_Integer(std::floor(n->Ping(ClientArg(L, 1, 255)))) : 0);
    return 1;
}

// The loss is a fraction, returned as a whole percentage rounded down: 0.0575 gives 5. Without a
// device it is 0, the same as no loss.
int GetClientPacketLoss(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushinteger(L, n ? lua_Integer(std::floor(n->PacketLoss(ClientArg(L, 1, 255)) * 100.0)) : 0);
    return 1;
}

int Nothing(lua_State*) { return 0; }

// -1 stands for no device, since 0 would be a possible id.
int GetClientID(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushinteger(L, n ? int(n->GetClientID()) : -1);
    return 1;
}

int IsSpectator(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushboolean(L, n ? n->IsSpectator(ClientArg(L, 1, 255)) : false);
    return 1;
}

// The second argument is a number, not a boolean: 0 or nothing switches off, any other number on,
// and true or false is a script error.
int SetSpectator(lua_State* L)
{
    if (NetworkDevice2* n = Net())
        n->SetSpectator(ClientArg(L, 1, 255), luaL_optinteger(L, 2, 0) != 0);
    return 0;
}

// Anyone but a running server gets false, and the argument isn't looked at then. It is a number,
// as in SetSpectator.
int CanConnectNewClient(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushboolean(L, n && n->IsServer() ? n->CanConnectNewClient(luaL_optinteger(L, 1, 0) != 0) : false);
    return 1;
}

int Disconnect(lua_State*)
{
    if (NetworkDevice2* n = Net())
    {
        // The role is read before the connection is closed, because it is needed afterwards and
        // the close may change it. Just a former server gets the switch flag.
        const bool server = n->IsServer();
        n->NetworkClose();
        if (server)
            n->SetSwitchToDefaultOnTick(true);
    }
    return 0;
}

// Acts on a server alone. A missing number means client 0 here and in BanClient, while the queries
// above use 255.
int DisconnectClient(lua_State* L)
{
    NetworkDevice2* n = Net();
    if (n && n->IsServer())
        n->DisconnectClient(ClientArg(L, 1, 0));
    return 0;
}

int BanClient(lua_State* L)
{
    NetworkDevice2* n = Net();
    if (n && n->IsServer())
        n->BanClient(ClientArg(L, 1, 0));
    return 0;
}

// Tests the role of the device: a server gets false, however many clients it has.
int ClientConnected(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushboolean(L, n && n->IsClient());
    return 1;
}

// No role is checked here; the name goes to the device on a client as well as on a server.
int LoadMapOnServer(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "");
    if (NetworkDevice2* n = Net())
        n->LoadNewMap(String(name));
    return 0;
}

int SendVariable(lua_State* L)
{
    const uint8_t client = ClientArg(L, 1, 0);
    const char* name = luaL_optstring(L, 2, "");
    const char* value = luaL_optstring(L, 3, "");
    // False tells the script the variable was not sent (a value too large
    // for a packet, or no connection to send it on).
    NetworkDevice2* n = Net();
    lua_pushboolean(L, n && n->TransferVariable(client, name, value));
    return 1;
}

// The flag sits between name and value, so the value is the third argument here but the second in
// SetGameSpyVariable. Both have an effect on a server alone.
int SetupGameSpyVariable(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "");
    const bool text = lua_toboolean(L, 2) != 0;
    const char* value = luaL_optstring(L, 3, "");
    NetworkDevice2* n = Net();
    if (n && n->IsServer())
        n->SetupGameSpyVariable(String(name), text, String(value));
    return 0;
}

int SetGameSpyVariable(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "");
    const char* value = luaL_optstring(L, 2, "");
    NetworkDevice2* n = Net();
    if (n && n->IsServer())
        n->SetGameSpyVariable(String(name), String(value));
    return 0;
}

// The script gets no result: the answer is stored in the engine for others to read. The check
// itself runs even if there is no engine to store it in.
int CheckGameSpyStatusFn(lua_State*)
{
    const bool ok = CheckGameSpyStatus();
    if (GEngine)
        GEngine->onlineServicesAvailable = ok;
    return 0;
}

int SetStatsNrToAvg(lua_State* L)
{
    if (NetworkDevice2* n = Net())
        n->SetStatsNumberToAverage(int(luaL_optinteger(L, 1, 1)));
    return 0;
}

int SetStatsUpdateDelay(lua_State* L)
{
    const lua_Integer ms = luaL_optinteger(L, 1, 1000);
    NetworkDevice2* n = Net();
    // Values outside 1 to 65535 are ignored, not clamped: 0 or 70000 leaves both the device and
    // the setting as they were.
    if (n && ms >= 1 && ms <= 65535)
    {
        n->SetStatsUpdateDelay(uint32_t(ms));
        // The value is written to the scripts' Cfg table as well, so that the setting there agrees
        // with the device. This runs as a piece of script and needs Cfg to exist.
        GScript.DoString("Cfg.NetcodeStatsUpdateDelay = %d", int(ms));
    }
    return 0;
}

int SetServerFramerate(lua_State* L)
{
    const lua_Integer fps = luaL_optinteger(L, 1, 25);
    NetworkDevice2* n = Net();
    // Accepts 1 to 1000 and ignores the rest, then updates device and Cfg together like
    // SetStatsUpdateDelay.
    if (n && fps > 0 && fps <= 1000)
    {
        n->SetServerFramerate(int(fps));
        GScript.DoString("Cfg.NetcodeServerFramerate = %d", int(fps));
    }
    return 0;
}

int SetClientBandwidth(lua_State* L)
{
    const lua_Integer bps = luaL_optinteger(L, 1, -1);
    NetworkDevice2* n = Net();
    // For clients alone. -1 is allowed and is also the default; the upper bound is the largest
    // 32-bit signed value, so the casts below can't change the number.
    if (n && !n->IsServer() && bps >= -1 && bps <= 0x7FFFFFFF)
    {
        n->SetBandwidthControl(int32_t(bps));
        GScript.DoString("Cfg.NetcodeClientMaxBytesPerSecond = %d", int(bps));
    }
    return 0;
}

// -1 is the answer for a server and without a device, and can also be the value a client has set.
int GetClientBandwidth(lua_State* L)
{
    NetworkDevice2* n = Net();
    lua_pushinteger(L, n && !n->IsServer() ? n->GetBandwidthControl() : -1);
    return 1;
}

// Returns no value without a device, unlike the ping and loss queries, which give 0.
int GetLastFrameLatency(lua_State* L)
{
    NetworkDevice2* n = Net();
    if (!n)
        return 0;
    lua_pushinteger(L, lua_Integer(n->GetLastFrameLatency()));
    return 1;
}

// The active view prints the network statistics while its flag is set.
int SetStatsShow(lua_State* L)
{
    const bool on = lua_toboolean(L, 1) != 0;
    View* view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
    // Changes the one bit and keeps the view's other display flags. The flag belongs to the view
    // that is active now; another view has its own.
    if (view)
        view->DisplayFlags = on ? view->DisplayFlags | View::DisplayNetStats : view->DisplayFlags & ~View::DisplayNetStats;
    return 0;
}

// Zero, False, True and Nothing are fixed answers that several names in the table share.
int Zero(lua_State* L)
{
    lua_pushinteger(L, 0);
    return 1;
}

int False(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int True(lua_State* L)
{
    lua_pushboolean(L, 1);
    return 1;
}

// The names bound to Nothing or to a fixed answer do no work, but a script that calls them goes on
// running; without an entry the call would be an error on a nil value. The null pair ends the
// list.
luaL_Reg const kNET[] = {
    {"MsgCreate", MsgCreate},
    {"MsgWriteVar", MsgWriteVar},
    {"MsgReadVar", MsgReadVar},
    {"MsgSend", MsgSend},
    {"MsgWriteToFile", MsgWriteToFile},
    {"MsgReadFromFile", MsgReadFromFile},
    {"GetClientPing", GetClientPing},
    {"GetClientPacketLoss", GetClientPacketLoss},
    {"ClientPingReset", Nothing},
    {"GetClientID", GetClientID},
    {"IsSpectator", IsSpectator},
    {"SetSpectator", SetSpectator},
    {"CanConnectNewClient", CanConnectNewClient},
    {"Disconnect", Disconnect},
    {"DisconnectClient", DisconnectClient},
    {"BanClient", BanClient},
    {"ClientConnected", ClientConnected},
    {"LoadMapOnServer", LoadMapOnServer},
    {"SendVariable", SendVariable},
    {"SetupGameSpyVariable", SetupGameSpyVariable},
    {"SetGameSpyVariable", SetGameSpyVariable},
    {"CheckGameSpyStatus", CheckGameSpyStatusFn},
    {"SetStatsShow", SetStatsShow},
    {"SetStatsNrToAvg", SetStatsNrToAvg},
    {"SetStatsUpdateDelay", SetStatsUpdateDelay},
    {"SetServerFramerate", SetServerFramerate},
    {"SetClientBandwidth", SetClientBandwidth},
    {"GetClientBandwidth", GetClientBandwidth},
    {"GetLastFrameLatency", GetLastFrameLatency},
    {"GetPushLatency", Zero},
    {"GetSimulatedLatency", Zero},
    {"IsPlayingRecording", False},
    {"PredictionOn", True},
    {"SetPushLatency", Nothing},
    {"SetSimulatedLatency", Nothing},
    {"UpdatePlayerData", Nothing},
    {"SendEmptyPacket", Nothing},
    {"RecordPlayersInfo", Nothing},
    {"DemoPlay", Nothing},
    {"DemoRecord", Nothing},
    {"DemoStop", Nothing},
    {"UpdateFramerateLock", Nothing},
    {nullptr, nullptr},
};
} // namespace

// Lets other code give scripts access to a message it keeps. Afterwards Msg finds it, so it can be
// read, but OwnMsg does not: MsgSend does nothing with it and MsgWriteToFile answers false. Null
// is ignored, and lending the same message twice leaves one entry.
void NetMessageLend(UdpMessage* m)
{
    if (m)
        Lent().insert(m);
}

luaL_Reg const* GetNETLibrary() { return kNET; }
