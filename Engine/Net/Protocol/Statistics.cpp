// Traffic statistics of NetworkDevice2 and the queries scripts, the HUD and
// the physics make about the connection.

#include <algorithm>
#include <cmath>

#include "Net/NetworkDevice2.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

// Closes one device period and refreshes the sums over the peers' rings. The low counters become
// the last ones that GetLastUpdateStats and GetNetstat report, so readers see a finished period
// rather than a half-filled one.
void NetworkDevice2::StatsPeriod()
{
    const uint32_t now = GNetClockMs();
    // The unsigned difference stays right when the millisecond clock wraps: 5 - 4294967290 gives
    // 11.
    if (uint32_t(now - lastStatsUpdate) <= statsUpdateDelay)
        return;
    lastBytesSent = lowBytesSent;
    lastBytesReceived = lowBytesReceived;
    lastPacketsSent = lowPacketsSent;
    lastPacketsReceived = lowPacketsReceived;
    lowBytesSent = lowBytesReceived = lowPacketsSent = lowPacketsReceived = 0;
    lastStatsUpdate = now;
    // Without peers the earlier sums stay as they were, while the low counters above have already
    // been restarted.
    if (peers.empty())
        return;
    StatsInterval s{};
    uint32_t oldest = now;
    for (auto& p : peers)
    {
        p->StatsPeriod(now);
        s.bytesSent += p->sums.bytesSent;
        s.bytesReceived += p->sums.bytesReceived;
        s.packetsSent += p->sums.packetsSent;
        s.packetsReceived += p->sums.packetsReceived;
        s.framesSent += p->sums.framesSent;
        s.framesReceived += p->sums.framesReceived;
        s.packetsExpected += p->sums.packetsExpected;
        s.packetsLost += p->sums.packetsLost;
        // Compared by signed difference, so a tick from just before a clock wrap still counts as
        // older than one after it.
        if (int32_t(p->oldestTick - oldest) < 0)
            oldest = p->oldestTick;
    }
    sums = s;
    oldestStatsTime = oldest;
}

// Sets how many periods the averages span, 1 to 1023, the same range RebuildStatsRing clamps to.
// The rebuild empties each peer's ring, so its history starts anew; an unchanged number returns
// early and keeps it.
void NetworkDevice2::SetStatsNumberToAverage(int n)
{
    if (n == statsNumberToAverage || n < 1 || n > 1023)
        return;
    if (GScript.Initialized())
        GScript.DoString("Cfg.NetcodeStatsNumberToAverageFrom = %d", n);
    statsNumberToAverage = uint16_t(n);
    for (auto& p : peers)
        p->RebuildStatsRing(n);
}

void NetworkDevice2::GetLastUpdateStats(uint32_t* sent, uint32_t* received) const
{
    if (sent)
        *sent = lastBytesSent;
    if (received)
        *received = lastBytesReceived;
}

// Client 255 means this machine's own link: 0 on the server, the ping of ClientPeer on a client.
// An unknown client or a missing peer reads as 9999, while a peer without samples yet reads as 0.
double NetworkDevice2::Ping(uint8_t clientId) const
{
    if (clientId == 255)
    {
        if (IsServer())
            return 0.0;
        const NetworkPeer2* p = ClientPeer();
        return p ? double(p->PingAverage(10)) : 9999.0;
    }
    for (const auto& p : peers)
        if (p->clientId == clientId)
            return double(p->PingAverage(10));
    return 9999.0;
}

// Gives the lost share as a fraction from 0 to 1. It reads the ring directly, so the current
// unfinished period counts too, unlike in the stored sums.
float NetworkDevice2::PacketLoss(uint8_t clientId) const
{
    const NetworkPeer2* peer = nullptr;
    if (clientId == 255)
    {
        if (IsServer())
            return 0.0f;
        peer = ClientPeer();
    }
    else
    {
        for (const auto& p : peers)
            if (p->clientId == clientId)
                peer = p.get();
    }
    if (!peer)
        return 0.0f;
    uint32_t expected = 0, lost = 0;
    for (const auto& e : peer->ring)
    {
        expected += e.packetsExpected;
        lost += e.packetsLost;
    }
    return expected ? float(lost) / float(expected) : 0.0f;
}

uint32_t NetworkDevice2::GetLastFrameLatency() const
{
    return IsClient() && ClientPeer() ? ClientPeer()->lastFrameLatency : 0;
}

// For 255 the server answers with its own flag and a client with the one stored in its peer; an
// unknown client is no spectator.
bool NetworkDevice2::IsSpectator(uint8_t clientId) const
{
    if (clientId == 255)
    {
        if (IsServer())
            return localSpectator;
        return ClientPeer() ? ClientPeer()->spectator : false;
    }
    for (const auto& p : peers)
        if (p->clientId == clientId)
            return p->spectator;
    return false;
}

void NetworkDevice2::SetSpectator(uint8_t clientId, bool on)
{
    if (clientId == 255)
    {
        if (IsServer())
            localSpectator = on;
        else if (ClientPeer())
            ClientPeer()->spectator = on;
        return;
    }
    for (auto& p : peers)
        if (p->clientId == clientId)
            p->spectator = on;
}

// A server reports 255, and so does a client without a peer, so 255 alone does not tell the two
// apart.
uint8_t NetworkDevice2::GetClientID() const
{
    if (IsServer())
        return 255;
    return ClientPeer() ? ClientPeer()->clientId : 255;
}

// Sends the peer its notices and marks it as disconnected; the peer stays in the list during this
// loop.
void NetworkDevice2::DisconnectClient(uint8_t clientId)
{
    if (!IsServer() || clientId == 255)
        return;
    for (auto& p : peers)
        if (p->clientId == clientId)
            p->Disconnect();
}

// Asks the script function GetPlayerEntityByClient for an entity index and returns null when the
// hook is missing, the answer is no number, or the index falls outside the list. Index 0 is
// refused, which also lets it stand for no answer.
Entity* NetworkDevice2::GetPlayerByIndex(uint8_t clientId)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || !GScript.Initialized())
        return nullptr;
    lua_State* L = GScript.GetState();
    // Going back to this height drops what the lookup and the call leave behind, so the Lua stack
    // does not grow with the number of queries.
    const int top = lua_gettop(L);
    lua_getglobal(L, "GetPlayerEntityByClient");
    const bool hook = lua_isfunction(L, -1);
    lua_settop(L, top);
    if (!hook)
        return nullptr;
    GScript.Call("GetPlayerEntityByClient", 1, "%d", int(clientId));
    const int index = lua_isnumber(L, -1) ? int(lua_tonumber(L, -1)) : 0;
    lua_settop(L, top);
    if (index <= 0 || index >= world->entities.Size())
        return nullptr;
    return world->entities[index];
}

Entity* NetworkDevice2::GetLocalPlayer()
{
    if (!IsServer() && ClientPeer())
        return GetPlayerByIndex(ClientPeer()->clientId);
    return GetPlayerByIndex(255);
}

// Counts slots separately for players and spectators. With 8 player slots, a playing listen-server
// host and one pending player in state 2, the limit drops to 6, so a newcomer fits while fewer
// than 6 connected players are counted.
bool NetworkDevice2::CanConnectNewClient(bool spectator) const
{
    int limit = spectator ? reportInfo.maxSpectators : reportInfo.maxPlayers;
    if (GEngine && GEngine->state == EngineStateListenServer && localSpectator == spectator)
        --limit;
    // Pending connections in this state hold a slot, or two joiners could both be promised the
    // last one.
    for (const auto& p : pendingConnections)
        if (p.state == 2 && (p.spectator != 0) == spectator)
            --limit;
    int have = 0;
    for (const auto& p : peers)
        if (p->spectator == spectator && !p->disconnected)
            ++have;
    return have < limit;
}

String NetworkDevice2::GetNetstat() const
{
    String t("NETWORK PROTOCOL STATISTICS\n\n");
    t += String::Sprintf("    FPS: %d", GEngine ? int(GEngine->framesPerSecond) : 0);
    // A minFrameTime of 0 has no rate to print; 0.016 gives 62.000, rounded down from 62.5.
    if (GEngine && GEngine->minFrameTime != 0.0)
        t += String::Sprintf("        Max FPS: %.3f", std::floor(1.0 / GEngine->minFrameTime));
    t += String::Sprintf("\n    Stats update period: %d ms", int(statsUpdateDelay));
    const NetworkPeer2* first = ClientPeer();
    if (IsServer())
        t += "\n    Server";
    else
    {
        t += "\n    Client";
        if (first)
        {
            static const char* const words[] = {", disconnected", " ,connecting", ", connected",
                                                ", synchronizing entities", ", playing"};
            if (first->state >= 0 && first->state <= 4)
                t += words[first->state];
        }
    }
    // The speeds below divide by the delay, so a delay of 0 ends the report here.
    if (statsUpdateDelay == 0)
        return t;
    // Scales one period to a second: with a delay of 500 ms the factor is 2, and 3000 bytes print
    // as 6000 Bps.
    const double f = 1000.0 / double(statsUpdateDelay);
    t += "\n\n    SPEEDS\n";
    t += String::Sprintf("        Sent: %.0f Bps, %.0f packets per sec\n", lastBytesSent * f, lastPacketsSent * f);
    t += String::Sprintf("        Received: %.0f Bps, %.0f packets per sec", lastBytesReceived * f,
                         lastPacketsReceived * f);
    if (peers.empty())
    {
        t += "\n\n    No peers.";
        return t;
    }
    // The sums span this many periods, so dividing gives an average per period, not per second.
    const double n = statsNumberToAverage;
    t += String::Sprintf("\n\n    THROUGH CHANNELS - avg of last %d updates\n", int(statsNumberToAverage));
    t += String::Sprintf("        Sent: %.0f bytes, %.0f packets, %.0f frames", sums.bytesSent / n,
                         sums.packetsSent / n, sums.framesSent / n);
    t += sums.framesSent ? String::Sprintf(", %.0f bytes per frame\n", double(sums.bytesSent) / sums.framesSent)
                         : String("\n");
    t += String::Sprintf("        Received: %.0f bytes, %.0f packets, %.0f frames", sums.bytesReceived / n,
                         sums.packetsReceived / n, sums.framesReceived / n);
    if (sums.framesReceived)
        t += String::Sprintf(", %.0f bytes per frame", double(sums.bytesReceived) / sums.framesReceived);
    t += String::Sprintf("\n        Packets lost ( in last %d updates ): %d", int(statsNumberToAverage),
                         int(sums.packetsLost));
    // Whole percent, rounded down: 3 lost of 200 expected prints 1%.
    if (sums.packetsExpected)
        t += String::Sprintf(" ( %d%% packet loss )", int(sums.packetsLost * 100 / sums.packetsExpected));
    auto sections = [&](const NetworkPeer2* p) {
        t += "\n        Last downstream frame stats";
        t += String::Sprintf("\n            Entity creation: %u, update: %u, deletion: %u", p->sectionSizes[0],
                             p->sectionSizes[1], p->sectionSizes[2]);
        t += String::Sprintf("\n            script reliables: %u, unreliables: %u", p->sectionSizes[3],
                             p->sectionSizes[4]);
        t += "\n        Last upstream frame stats";
        // Slot 7 holds the reliables and slot 6 the unreliables, so the arguments are not in index
        // order.
        t += String::Sprintf("\n            player deltas: %u, script reliables: %u, unreliables: %u",
                             p->sectionSizes[5], p->sectionSizes[7], p->sectionSizes[6]);
    };
    auto pingLines = [&](const NetworkPeer2* p) {
        // No ping line appears while the average is 0, as it is without samples.
        if (const uint32_t avg = p->PingAverage(10))
            t += String::Sprintf("\n        Ping: %d ms (averaged %d ms)", int(p->lastPing), int(avg));
        t += String::Sprintf("\n        Server framerate: %d frames per second", int(p->serverFramerate));
    };
    if (peers.size() == 1)
    {
        sections(first);
        pingLines(first);
        if (!IsServer())
        {
            if (bandwidthLimit < 0)
                t += "\n        Client bandwidth limiter off.";
            else
                t += String::Sprintf("\n        Client bandwidth limiter set to: %d bytes per second (%.2f kBps)",
                                     int(bandwidthLimit), bandwidthLimit / 1024.0);
        }
        return t;
    }
    for (size_t i = 0; i < peers.size(); ++i)
    {
        const NetworkPeer2* p = peers[i].get();
        t += String::Sprintf("\n\n    PEER %d - average of last %d updates", int(i), int(statsNumberToAverage));
        t += String::Sprintf("\n        Sent: %.0f bytes, %.0f packets, %.0f frames", p->sums.bytesSent / n,
                             p->sums.packetsSent / n, p->sums.framesSent / n);
        t += String::Sprintf("\n        Received: %.0f bytes, %.0f packets, %.0f frames", p->sums.bytesReceived / n,
                             p->sums.packetsReceived / n, p->sums.framesReceived / n);
        pingLines(p);
        sections(p);
    }
    return t;
}
