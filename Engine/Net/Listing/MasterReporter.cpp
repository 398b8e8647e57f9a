/*
 * Keeps one server reported to its listing master. A thread resolves the master's name, and Tick
 * picks up the result, sends the first heartbeat and from then on decides when the next is due.
 * Challenges arrive through the reporter's own socket, read in Tick, or through Receive when a
 * send function was given; both ways end in TakeChallenge, which answers through Send. The mutex
 * covers only the lookup's result, so Tick, Receive, SetVersion and Exiting must not run at the
 * same time.
 */
#include "Net/Listing/MasterReporter.h"

#include <cstring>

#include "Platform/Sockets/PlatformSockets.h"

MasterReporter::MasterReporter(const char* text, uint16_t port, std::function<void(int, const char*)> r)
    : masterText(text ? text : ""), gamePort(port), report(std::move(r))
{
    socket = SocketsUdpOpen(nullptr, 0);
    StartLookup();
}

// The socket stays at -1 here, so Tick skips its receive loop and every heartbeat goes through the
// send function.
MasterReporter::MasterReporter(const char* text, uint16_t port, std::function<void(int, const char*)> r, SendFn s)
    : sendFn(std::move(s)), masterText(text ? text : ""), gamePort(port), report(std::move(r))
{
    StartLookup();
}

bool MasterReporter::Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now)
{
    if (!resolved || from != master)
        return false;
    std::string c;
    if (ParseChallenge(bytes, n, c))
    {
        // Receive is given no state, so the last one sent is repeated. It is copied because Send
        // assigns lastState from the pointer it gets.
        const std::string state = lastState;
        TakeChallenge(c, state.c_str(), now);
    }
    return true;
}

void MasterReporter::TakeChallenge(const std::string& c, const char* state, uint32_t now)
{
    // The master answers every heartbeat in this server's name without its
    // right challenge, forged ones too, and the challenge holds for a minute
    // or two: only a new one is taken and sent back, so that a flood of
    // forged heartbeats does not make this server send as many.
    if (c == challenge)
    {
        awaitingChallenge = false;
        return;
    }
    // Set before Send, which puts it in the heartbeat and starts no new wait once a challenge is
    // held.
    challenge = c;
    awaitingChallenge = false;
    Send(state, now);
}

MasterReporter::~MasterReporter()
{
    // Destroying a joinable thread ends the program, and this one writes to members. The join can
    // wait as long as the lookup takes.
    if (lookup.joinable())
        lookup.join();
    SocketsClose(socket);
}

void MasterReporter::StartLookup()
{
    if (lookup.joinable())
        lookup.join();
    {
        std::lock_guard<std::mutex> g(lock);
        // Cleared before the thread starts, or Tick would take the last lookup's failure for the
        // new one's.
        lookupDone = false;
    }
    const std::string text = masterText;
    lookup = std::thread([this, text] {
        IpAddress a;
        // A name without a port counts as failed. The lock is taken only after the lookup, so Tick
        // never waits for it.
        const bool ok = ResolveAddress(text.c_str(), &a) && a.port != 0;
        std::lock_guard<std::mutex> g(lock);
        lookupOk = ok;
        lookupResult = a;
        lookupDone = true;
    });
}

void MasterReporter::SetVersion(const std::string& v)
{
    // Cleared first, so a refused text leaves no version rather than the previous one. The limits
    // are those of MasterProtocol's Split, which refuses a whole datagram for one bad text.
    version.clear();
    if (v.size() > 64)
        return;
    for (char c : v)
        if (c < 0x21 || c > 0x7E || c == '\\')
            return;
    version = v;
}

// Empty optional texts are left out with their keys. The state goes in unchecked, so it must hold
// no backslash or space.
std::string MasterReporter::Heartbeat(uint16_t port, const char* state, const std::string& c, const std::string& v,
                                      const std::string& p)
{
    std::string s = "\\heartbeat\\" + std::to_string(port) + "\\gamename\\grimholdpc\\statechanged\\" + state;
    if (!v.empty())
        s += "\\gamever\\" + v;
    if (!p.empty())
        s += "\\private\\" + p;
    if (!c.empty())
        s += "\\challenge\\" + c;
    return s;
}

bool MasterReporter::ParseChallenge(const uint8_t* bytes, int n, std::string& out)
{
    static const char prefix[] = "\\challenge\\";
    const int p = int(sizeof(prefix) - 1);
    if (!bytes || n <= p || n > p + 64 || std::memcmp(bytes, prefix, size_t(p)) != 0)
        return false;
    std::string c;
    for (int i = p; i < n; ++i)
    {
        const uint8_t ch = bytes[i];
        if (ch == 0 && i == n - 1)
            break; // a terminating zero is allowed
        if (ch < 0x21 || ch > 0x7E || ch == '\\')
            return false;
        c += char(ch);
    }
    // Reached by a prefix followed by nothing but the terminating zero.
    if (c.empty())
        return false;
    out = c;
    return true;
}

void MasterReporter::Send(const char* state, uint32_t now)
{
    const std::string hb = Heartbeat(gamePort, state, challenge, version, privateEndpoint);
    if (sendFn)
        sendFn(master, reinterpret_cast<const uint8_t*>(hb.data()), int(hb.size()));
    else
    {
        Ipv4Bytes to{};
        std::memcpy(to.data(), master.bytes, 4);
        SocketsSend(socket, hb.data(), int(hb.size()), to, master.port);
    }
    ++sent;
    lastState = state;
    // The wait runs from the first heartbeat without a challenge; later ones do not move sentAt,
    // so state changes cannot put off the time-out.
    if (!awaitingChallenge && challenge.empty())
    {
        awaitingChallenge = true;
        sentAt = now;
    }
}

void MasterReporter::Tick(uint32_t now, const char* state)
{
    if (socket < 0 && !sendFn)
        return;
    lastNow = now;
    if (!resolved)
    {
        bool done, ok;
        IpAddress a;
        {
            std::lock_guard<std::mutex> g(lock);
            done = lookupDone;
            ok = lookupOk;
            a = lookupResult;
        }
        // Tested before done, which is still true from the lookup that failed.
        if (retrying)
        {
            // The signed difference holds when the clock wraps: with now at 5 and retryAt at
            // 0xFFFFFFFB it is 10, so the retry is due.
            if (int32_t(now - retryAt) < 0)
                return;
            retrying = false;
            StartLookup();
            return;
        }
        if (!done)
            return;
        if (!ok)
        {
            report(0, "GameSpyDNSLookUpFailed");
            retrying = true;
            retryAt = now + kRetryMs;
            return;
        }
        resolved = true;
        master = a;
        if (sendFn)
        {
            Ipv4Bytes to{}, local{};
            std::memcpy(to.data(), master.bytes, 4);
            // The local address of the route to the master, with the game port, becomes the
            // private endpoint. If no route is found, the heartbeats go without one.
            if (SocketsRouteAddress(to, master.port, local))
            {
                IpAddress p;
                std::memcpy(p.bytes, local.data(), 4);
                p.port = gamePort;
                privateEndpoint = std::string(p.ToString().AsChar());
            }
        }
        Send(state, now);
        nextHeartbeat = now + kHeartbeatIntervalMs;
        return;
    }
    // The master's answers; nothing from anyone else is heard.
    uint8_t buffer[1400];
    // At most 16 datagrams a call, so a flood cannot hold up the frame.
    for (int i = 0; i < 16 && socket >= 0; ++i)
    {
        int n = 0;
        Ipv4Bytes from{};
        uint16_t port = 0;
        if (SocketsReceive(socket, buffer, sizeof(buffer), n, from, port) != SocketOk)
            break;
        IpAddress sender;
        std::memcpy(sender.bytes, from.data(), 4);
        sender.port = port;
        std::string c;
        if (sender == master && ParseChallenge(buffer, n, c))
            TakeChallenge(c, state, now); // the next heartbeat carries it
    }
    if (awaitingChallenge && now - sentAt > kChallengeTimeoutMs)
    {
        awaitingChallenge = false;
        report(0, "GameSpyNoChallengeFromMaster");
        // The challenge is still empty, so the heartbeat sent then starts a new wait.
        nextHeartbeat = now + kRetryMs;
    }
    // A changed state is sent at once and starts the interval anew.
    if (lastState != state || int32_t(now - nextHeartbeat) >= 0)
    {
        Send(state, now);
        nextHeartbeat = now + kHeartbeatIntervalMs;
    }
}

// Nothing is sent before the name is resolved. This should be the last call, as a later Tick with
// another state would report the server again.
void MasterReporter::Exiting()
{
    if (resolved && (socket >= 0 || sendFn))
        Send("exiting", lastNow);
}
