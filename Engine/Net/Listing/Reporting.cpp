// Server reporting: the report record's derived game state, the keys
// scripts add, and the listing responders a server runs.

#include <cstdlib>
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Net/Listing/MasterReporter.h"
#include "Net/Listing/NatNegotiation.h"
#include "Net/Listing/QueryResponders.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/GameHooks.h"
#include "Script/Script.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "System/VyxSystem.h"

namespace
{
int gNextKeyNumber = 103;
}

void NetworkDevice2::LowLayer_StartServer()
{
    if (state == DeviceServer)
        return;
    if (state > DeviceOpen)
        LowLayer_Disconnect();
    state = DeviceServer;
    // A master list of our own protocol is told of a public server when one
    // is set (MasterReporter.h); unset, nothing leaves the machine. A server
    // that is not public (PublicListing off: "+private", or the menu's
    // choice) sends no heartbeat and takes no part in negotiations through
    // the master, so the master never queries nor lists it; it still
    // answers the queries of the local network below.
    if (GScript.Initialized())
    {
        const ScriptObject master = GScript.Globals()["Cfg"]["ListingMaster"];
        if (PublicListing && master.IsString() && master.GetString()[0] && !masterReporter)
        {
            // From the game socket, so that the master sees the game port's
            // public mapping and can reach the server behind a router.
            masterReporter = std::make_unique<MasterReporter>(
                master.GetString(), port, [this](int code, const char* key) { Report(code, key); },
                [this](const IpAddress& to, const uint8_t* b, int n) { SendRawDatagram(to, b, n); });
            EnsureNatNegotiation();
            // Clients ask the master for servers of their own version.
            const ScriptObject v = GScript.Globals()["IW_VERSION"];
            if (v.IsString())
                masterReporter->SetVersion(v.GetString());
            reportingActive = true;
        }
        if (ScriptHasFunction("Game_SetupCustomGameSpyVariables"))
            GScript.Call("Game_SetupCustomGameSpyVariables", 0, "");
    }
    if (!responders)
    {
        responders = std::make_unique<QueryResponders>(this);
        aseActive = responders->OpenStatusPort(port) ? 1 : 0;
        if (!aseActive)
            GLog.Print("WARNING: the status query port %d could not be bound\n", int(port) + 123);
    }
}

void NetworkDevice2::ServiceResponders()
{
    if (masterReporter)
    {
        masterReporter->Tick(GNetClockMs(), reportInfo.reportedGameState.AsChar() ? reportInfo.reportedGameState.AsChar()
                                                                                 : "");
        // The server believes cookies only from the master it reports to.
        if (natNegotiation && state == DeviceServer)
            natNegotiation->SetMaster(masterReporter->Master());
    }
    if (natNegotiation)
        natNegotiation->Tick(GNetClockMs());
    if (responders && aseActive)
    {
        aseActive = responders->ServiceStatusPort() ? 1 : 0;
    }
}

void NetworkDevice2::UpdateReportedGameState()
{
    const char* text = nullptr;
    switch (reportInfo.gamePhase)
    {
    case 0:
        text = "closedwaiting";
        break;
    case 1:
        text = CanConnectNewClient(false) ? "openwaiting" : "closedwaiting";
        break;
    case 2:
        text = CanConnectNewClient(false) ? "openplaying" : "closedplaying";
        break;
    case 3:
        text = "exiting";
        break;
    default:
        return;
    }
    if (reportInfo.reportedGameState != String(text))
    {
        reportInfo.reportedGameState = String(text);
        if (reportingActive)
            reportInfo.stateChangePending = true;
    }
    if (reportInfo.stateChangePending && reportInfo.UsedPlayers() > 0)
        reportInfo.stateChangePending = false;
}

bool NetworkDevice2::SetupGameSpyVariable(String name, bool text, String value)
{
    if (!name.AsChar() || name.Len() == 0 || std::strchr(name.AsChar(), ' '))
        return false;
    if (gNextKeyNumber >= 252)
        return false;
    ServerReportInfo::Key k;
    k.number = gNextKeyNumber++;
    k.name = name;
    k.text = text;
    k.value = value;
    k.intValue = text ? 0 : std::atoi(value.AsChar() ? value.AsChar() : "0");
    reportInfo.keys.push_back(k);
    return true;
}

void NetworkDevice2::SetGameSpyVariable(String name, String value)
{
    if (!name.AsChar() || std::strchr(name.AsChar(), ' '))
        return;
    for (auto& k : reportInfo.keys)
        if (k.name == name)
        {
            k.value = value;
            if (!k.text)
                k.intValue = std::atoi(value.AsChar() ? value.AsChar() : "0");
        }
}

void NetworkDevice2::EnsureNatNegotiation()
{
    if (natNegotiation)
        return;
    natNegotiation = std::make_unique<NatNegotiation>(
        [this](const IpAddress& to, const uint8_t* b, int n) { SendRawDatagram(to, b, n); },
        [this](int s) { NatProgress(s); }, [this](int r, const IpAddress& peer) { NatDone(r, peer); });
    natNegotiation->SetCookieHandler(
        [this](uint32_t cookie) { Report(0, "NATNegRevicedClientCookie", String::Sprintf("%d", int(cookie))); });
}

void NetworkDevice2::SendRawDatagram(const IpAddress& to, const uint8_t* bytes, int n)
{
    if (socket < 0 || !bytes || n <= 0)
        return;
    Ipv4Bytes b;
    std::memcpy(b.data(), to.bytes, 4);
    if (SocketsSend(socket, bytes, n, b, to.port) == SocketOk)
        lowBytesSent += uint32_t(n);
}

void NetworkDevice2::NatProgress(int s) const
{
    if (s == 1)
        Report(0, "NATNegConnectionAccknowledged");
    else if (s == 2)
        Report(0, "NATNegDirectNegStarted");
    else
        Report(0, "NATNegUnknownStateReturned", String::Sprintf("%d", s));
}

void NetworkDevice2::NatDone(int result, const IpAddress& peer)
{
    if (state == DeviceServer)
    {
        // The server's state does not change; the client starts its
        // handshake through the opened mapping.
        switch (result)
        {
        case 0:
            Report(0, "NATNegSuccesfull", peer.ToString());
            break;
        case 1:
            Report(0, "NATNegErrorPartnerNotReg");
            break;
        case 2:
            Report(0, "NATNegErrorUnableToCommunicate");
            break;
        case 3:
            Report(0, "NATNegErrorPingTimeout");
            break;
        default:
            Report(0, "NATNegErrorUnknown");
            break;
        }
        return;
    }
    if (state != DeviceNatNegotiating)
        return;
    if (result == 0)
    {
        serverAddress = peer;
        challengeSentAt = double(GNetClockMs()) / 1000.0;
        Report(0, "NATNegComplete", peer.ToString());
        state = DeviceChallenging;
        SendGetChallenge();
        challengeSendCount = 0;
        return;
    }
    Report(1, result == 1 ? "NATNegErrorPartnerNotReg" : result == 2 ? "NATNegErrorUnableToCommunicate"
                                                                      : "NATNegErrorUnknown");
    state = DeviceOpen;
}
