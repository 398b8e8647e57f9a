/*
 * Finds out whether online play is available by asking the configured listing master over a
 * short-lived UDP socket, and counts the starts of the web-request layer. CheckGameSpyStatus reads
 * and resolves the setting, AskMasterAvailability does the exchange, and only a state of 1 stores
 * the master for ListingMasterAddress to hand out. The check blocks its caller until an answer
 * comes or the time is up.
 */
#include "Net/Listing/OnlineServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Net/Listing/MasterProtocol.h"
#include "Net/NetworkDevice2.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
int gWebRequestStarts = 0;
IpAddress gMaster;

void ReportStatus(const char* key)
{
    // Before the engine has a network device there is nobody to report to, so the key goes to
    // stderr.
    if (GEngine && GEngine->network)
        GEngine->network->Report(0, key);
    else
        std::fprintf(stderr, "WARNING: %s\n", key);
}

uint32_t SteadyMs()
{
    // Cut to 32 bits, it wraps after about 49 days; callers use only differences, which survive
    // that.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace

int AskMasterAvailability(const IpAddress& master, const std::string& game, uint32_t timeoutMs)
{
    const int socket = SocketsUdpOpenOn(Ipv4Bytes{0, 0, 0, 0}, 0);
    if (socket < 0)
        return 0;
    const std::string nonce = MasterProtocol::NewNonce();
    const std::string ask = MasterProtocol::AvailabilityRequest(nonce, game);
    Ipv4Bytes to{};
    std::memcpy(to.data(), master.bytes, 4);
    const uint32_t start = SteadyMs();
    uint32_t sentAt = 0;
    // Separate from sentAt, because a clock reading below 500 would otherwise hold back the first
    // request.
    bool sent = false;
    int state = 0;
    while (state == 0 && SteadyMs() - start < timeoutMs)
    {
        if (!sent || SteadyMs() - sentAt >= 500)
        {
            SocketsSend(socket, ask.data(), int(ask.size()), to, master.port);
            sentAt = SteadyMs();
            sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        uint8_t in[600];
        int n = 0;
        Ipv4Bytes from{};
        uint16_t fromPort = 0;
        // Drains what has arrived and stops at the first usable state. A negative parse result
        // becomes 0, so a stray or malformed datagram leaves the wait running.
        while (state == 0 && SocketsReceive(socket, in, sizeof(in), n, from, fromPort) == SocketOk)
            // Only the master asked, with this check's nonce.
            if (from == to && fromPort == master.port)
                state = std::max(0, MasterProtocol::ParseAvailability(in, n, nonce, game));
    }
    SocketsClose(socket);
    return state;
}

bool CheckGameSpyStatus()
{
    // Cleared first, so each failing path below leaves no master from an earlier check.
    gMaster = IpAddress();
    if (!GScript.Initialized())
        return false;
    const ScriptObject setting = GScript.Globals()["Cfg"]["ListingMaster"];
    if (!setting.IsString() || !setting.GetString()[0])
        return false;
    std::string text = setting.GetString();
    // A bare "host" becomes "host:3470"; a port already given is kept.
    if (text.find(':') == std::string::npos)
        text += ":" + std::to_string(MasterProtocol::kDefaultPort);
    IpAddress master;
    if (!ResolveAddress(text.c_str(), &master) || master.port == 0)
    {
        ReportStatus("OnlineSupportNotAvailable");
        return false;
    }
    switch (AskMasterAvailability(master, "grimholdpc", 3000))
    {
    case 1:
        gMaster = master;
        return true;
    case 3:
        ReportStatus("OnlinePlayUnavailableMaintenance");
        return false;
    // Takes both no answer (0) and a master that does not serve this game (2).
    default:
        ReportStatus("OnlineSupportNotAvailable");
        return false;
    }
}

IpAddress ListingMasterAddress() { return gMaster; }

void WebRequestsStartup() { ++gWebRequestStarts; }

void WebRequestsThink() {}

void WebRequestsCleanup()
{
    // An unmatched clean-up leaves the count at 0 rather than below it.
    if (gWebRequestStarts > 0)
        --gWebRequestStarts;
}

int WebRequestsStarted() { return gWebRequestStarts; }
