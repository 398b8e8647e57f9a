/*
 * Runs the client and server ends of a negotiation as small state machines that own no socket and
 * no clock: datagrams leave through the send callback, and the caller passes in each received
 * datagram and the time in milliseconds. Receive moves a Side forward on what arrives, Resend
 * picks the datagram that fits its state, and Tick repeats that datagram and ends a Side that has
 * run too long. There is one client Side, while the server Sides sit in a map keyed by cookie
 * text, so one host can be joined by several clients at once.
 */
#include "Net/Listing/NatNegotiation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Net/Listing/MasterProtocol.h"

using namespace MasterProtocol;

NatNegotiation::NatNegotiation(SendFn s, ProgressFn p, DoneFn d)
    : send(std::move(s)), progress(std::move(p)), done(std::move(d))
{
}

std::string NatNegotiation::CookieText(uint32_t cookie)
{
    // Eight digits and the terminator. The fixed width matters because cookies are compared and
    // looked up as text: 0x2A has to become "0000002a", not "2a".
    char t[9];
    std::snprintf(t, sizeof(t), "%08x", cookie);
    return t;
}

bool NatNegotiation::IsNegotiation(const uint8_t* bytes, int n)
{
    static const char* const heads[] = {"\\challenge\\", "\\natack\\", "\\natfail\\", "\\natcookie\\", "\\natpeer\\",
                                        "\\natpunch\\"};
    for (const char* h : heads)
    {
        const size_t l = std::strlen(h);
        // The length is compared before the bytes, so a datagram shorter than a heading is not
        // read past its end.
        if (bytes && n >= int(l) && std::memcmp(bytes, h, l) == 0)
            return true;
    }
    return false;
}

void NatNegotiation::SendText(const IpAddress& to, const std::string& text)
{
    send(to, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
}

bool NatNegotiation::StartClient(const IpAddress& server, uint32_t cookie, uint32_t now)
{
    if (master.port == 0 || client.active || server.port == 0)
        return false;
    // A fresh Side drops the peer, challenge and acked flag of the last negotiation; a peer left
    // over would make Resend punch at once instead of asking the master.
    client = Side{};
    client.active = true;
    client.cookie = CookieText(cookie);
    client.nonce = NewNonce();
    client.target = server;
    client.started = now;
    Resend(client, now);
    return true;
}

void NatNegotiation::Resend(Side& s, uint32_t now)
{
    // The furthest state wins: punch once the peer is known, else a server repeats its answer and
    // a client its request. An acknowledged client without a peer sends nothing and just waits for
    // natpeer.
    s.lastSend = now;
    if (s.peer.port != 0)
        SendText(s.peer, "\\natpunch\\" + s.cookie);
    else if (s.server)
        SendText(master, "\\natneg\\" + s.cookie);
    else if (!s.acked)
        SendText(master, NatRequest(s.nonce, s.cookie, s.target, s.challenge));
}

void NatNegotiation::Finish(Side& s, int result, const IpAddress& peer)
{
    // Cleared before the callback, so a handler that calls StartClient from there is not refused.
    // Erasing a server Side from the map is left to the caller.
    s.active = false;
    if (done)
        done(result, peer);
}

bool NatNegotiation::OnPeer(Side& s, const IpAddress& peer, uint32_t now)
{
    if (s.peer.port != 0)
        return true; // the master's answer again: already punching
    // The client named the server: the master must name the same.
    if (!s.server && peer != s.target)
        return true;
    // Set before Resend, which chooses the punch by the peer's port; the first punch then leaves
    // at once rather than at the next Tick.
    s.peer = peer;
    if (progress)
        progress(2);
    Resend(s, now);
    return true;
}

bool NatNegotiation::Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now)
{
    if (!IsNegotiation(bytes, n))
        return false;
    std::vector<std::string> t;
    if (!Split(bytes, n, t, 4))
        return true;
    const bool fromMaster = master.port != 0 && from == master;
    if (t[0] == "natpunch" && t.size() == 2)
    {
        // From the peer's host (its router may have given the punches
        // another port than the master saw: the source is what answers).
        auto punched = [&](Side& s) {
            if (!s.active || s.cookie != t[1] || s.peer.port == 0 || !s.peer.SameHost(from))
                return false;
            if (s.server)
                SendText(from, "\\natpunch\\" + s.cookie); // answer, so the client's router opens too
            // The result carries the address the punch came from, not the endpoint the master
            // named, as the two ports may differ.
            Finish(s, 0, from);
            return true;
        };
        if (!punched(client))
        {
            // Only a cookie the client Side did not take is looked up among the servers, and a
            // finished entry is erased at once.
            const auto it = servers.find(t[1]);
            if (it != servers.end() && punched(it->second))
                servers.erase(it);
        }
        return true;
    }
    // Punches come from peers and are dealt with above; everything below is taken from the master
    // alone.
    if (!fromMaster)
        return true;
    if (t[0] == "challenge" && t.size() == 3)
    {
        if (client.active && !client.acked && t[2] == client.nonce && IsHex(t[1], 16) && client.challenge.empty())
        {
            // Kept so that this request and its later repeats carry it; a second challenge is
            // ignored because this one is no longer empty.
            client.challenge = t[1];
            Resend(client, now);
        }
        return true;
    }
    if ((t[0] == "natack" || t[0] == "natfail") && t.size() == 3)
    {
        if (!client.active || client.acked || t[1] != client.nonce || t[2] != client.cookie)
            return true;
        if (t[0] == "natfail")
        {
            Finish(client, 1, IpAddress{});
            return true;
        }
        // Ends the repeated requests and lets natpeer through; a natfail that comes after this is
        // ignored.
        client.acked = true;
        if (progress)
            progress(1);
        return true;
    }
    if (t[0] == "natpeer" && t.size() == 3)
    {
        IpAddress peer;
        if (!ParseEndpoint(t[2], peer))
            return true;
        if (client.active && client.acked && t[1] == client.cookie)
            return OnPeer(client, peer, now);
        const auto it = servers.find(t[1]);
        if (it != servers.end())
            return OnPeer(it->second, peer, now);
        return true;
    }
    if (t[0] == "natcookie" && t.size() == 2 && IsHex(t[1], 8))
    {
        // A cookie is taken once; a replay of it does nothing.
        if (seen.count(t[1]) || int(servers.size()) >= kMaxServerSide)
            return true;
        // Bounds the table. The map is ordered by cookie text, so the entry dropped is the lowest
        // text, not the earliest one taken.
        if (seen.size() >= 4096)
            seen.erase(seen.begin());
        seen[t[1]] = now;
        Side s;
        s.active = true;
        s.server = true;
        s.cookie = t[1];
        s.started = now;
        // Resend below must work on the entry in the map, or lastSend would be set on a copy that
        // is then lost.
        Side& stored = servers[t[1]] = s;
        if (cookieHandler)
            cookieHandler(uint32_t(std::strtoul(t[1].c_str(), nullptr, 16)));
        if (progress)
            progress(1);
        Resend(stored, now);
        return true;
    }
    return true;
}

void NatNegotiation::Tick(uint32_t now)
{
    if (client.active)
    {
        // Unsigned differences stay right when the clock wraps: now 5 and a start of 4294967290
        // give 11.
        if (now - client.started > kLifeMs)
            Finish(client, 2, IpAddress{});
        else if (now - client.lastSend >= kResendMs)
            Resend(client, now);
    }
    for (auto it = servers.begin(); it != servers.end();)
    {
        Side& s = it->second;
        if (now - s.started > kLifeMs)
        {
            // With a peer known, only its punch was missing (3); without one the master never
            // named it (2).
            Finish(s, s.peer.port ? 3 : 2, IpAddress{});
            it = servers.erase(it);
            continue;
        }
        if (now - s.lastSend >= kResendMs)
            Resend(s, now);
        ++it;
    }
    // Cookies are remembered for two minutes, twelve times the life of a negotiation, so a late
    // repeat does not open a new Side.
    for (auto it = seen.begin(); it != seen.end();)
        it = now - it->second > 120000 ? seen.erase(it) : std::next(it);
}
