#include "Net/Listing/ListingMaster.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/ServerQuery.h"

using namespace MasterProtocol;

namespace
{
std::string AddressText(const IpAddress& a)
{
    char t[32];
    std::snprintf(t, sizeof(t), "%d.%d.%d.%d:%d", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3], int(a.port));
    return t;
}

void PutBe16(std::string& s, int v)
{
    s += char(uint8_t(v >> 8));
    s += char(uint8_t(v));
}

void PutAddress(std::string& s, const IpAddress& a)
{
    s.append(reinterpret_cast<const char*>(a.bytes), 4);
    PutBe16(s, a.port);
}
} // namespace

ListingMaster::ListingMaster(Settings s, SendFn sendFn, ReportFn reportFn)
    : settings(std::move(s)), send(std::move(sendFn)), report(std::move(reportFn))
{
    if (sodium_init() >= 0)
        randombytes_buf(secret, sizeof(secret));
    if (settings.timeoutMs < 300)
        settings.timeoutMs = 300;
}

std::string ListingMaster::ChallengeFor(const IpAddress& from, uint32_t minute) const
{
    uint8_t in[10];
    std::memcpy(in, from.bytes, 4);
    in[4] = uint8_t(from.port >> 8);
    in[5] = uint8_t(from.port);
    std::memcpy(in + 6, &minute, 4);
    uint8_t tag[crypto_shorthash_BYTES];
    crypto_shorthash(tag, in, sizeof(in), secret);
    static const char kHex[] = "0123456789abcdef";
    char t[16];
    for (int i = 0; i < 8; ++i)
    {
        t[2 * i] = kHex[tag[i] >> 4];
        t[2 * i + 1] = kHex[tag[i] & 15];
    }
    return std::string(t, 16);
}

bool ListingMaster::ChallengeOk(const std::string& c, const IpAddress& from, uint32_t now) const
{
    const uint32_t minute = now / 60000;
    return IsHex(c, 16) && (c == ChallengeFor(from, minute) || c == ChallengeFor(from, minute - 1));
}

uint32_t ListingMaster::UnprovenKey(const IpAddress& a) const
{
    // The address and port through the keyed hash: a sender cannot choose
    // a pair whose budget is another's.
    uint8_t in[6];
    std::memcpy(in, a.bytes, 4);
    in[4] = uint8_t(a.port >> 8);
    in[5] = uint8_t(a.port);
    uint8_t tag[crypto_shorthash_BYTES];
    crypto_shorthash(tag, in, sizeof(in), secret);
    uint32_t k;
    std::memcpy(&k, tag, 4);
    return k;
}

void ListingMaster::SendSmall(const IpAddress& to, const std::string& answer, int requestSize, uint32_t now)
{
    if (int(answer.size()) > requestSize)
        return Refuse(RefusedShortRequest, to);
    if (!unproven.Spend(UnprovenKey(to), uint32_t(answer.size()), now))
        return Refuse(RefusedUnprovenBytes, to);
    send(to, reinterpret_cast<const uint8_t*>(answer.data()), int(answer.size()));
}

void ListingMaster::Refuse(Refusal why, const IpAddress& from)
{
    static const char* const kWhy[RefusalKinds] = {
        "a datagram of no known form",
        "a heartbeat over its address's budget (a burst of 40, then one each 5 s)",
        "a heartbeat from a port other than the game port it names",
        "a list or negotiation request over its address's budget (a burst of 16, then 4 a second)",
        "a keys request over its address's budget (a burst of 100, then 20 a second)",
        "a challenge answer over the bytes of its address and port (4096, then 2048 a second)",
        "a request too short to carry its challenge answer",
        "a new server beyond the 4096 the master keeps",
        "a new server beyond the 16 of one address",
        "a negotiation beyond the 1024 the master keeps",
    };
    const unsigned bit = 1u << unsigned(why);
    if (refusalsTold & bit)
        return;
    refusalsTold |= bit;
    if (refusal)
        refusal("WARNING: the listing master refused " + std::string(kWhy[why]) + ", from " + AddressText(from) +
                "; such refusals are not reported again");
}

int ListingMaster::Listed() const
{
    int n = 0;
    for (const auto& [k, s] : servers)
        n += s.listed ? 1 : 0;
    return n;
}

bool ListingMaster::IsListed(const IpAddress& a) const
{
    const auto it = servers.find(Key(a));
    return it != servers.end() && it->second.listed;
}

int ListingMaster::ServersOf(uint32_t host) const
{
    // The map is ordered by host first: the servers of one host are together.
    int n = 0;
    for (auto it = servers.lower_bound(uint64_t(host) << 16); it != servers.end() && (it->first >> 16) == host; ++it)
        ++n;
    return n;
}

void ListingMaster::Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now)
{
    if (!bytes || n <= 0 || from.port == 0)
        return;
    // Only a server's answer of its keys may be longer than a request.
    if (bytes[0] == 0x00 && n <= kMaxKeysDatagram)
    {
        KeysAnswer(bytes, n, from, now);
        return;
    }
    if (n > kMaxDatagram)
        return Refuse(RefusedForm, from);
    if (bytes[0] == 0x09)
    {
        QueryAnswer(bytes, n, from, now);
        return;
    }
    std::vector<std::string> t;
    if (!Split(bytes, n, t))
        return Refuse(RefusedForm, from);
    if (t[0] == "heartbeat")
        Heartbeat(t, n, from, now);
    else if (t[0] == "list")
        List(t, n, from, now);
    else if (t[0] == "available")
        Available(t, n, from, now);
    else if (t[0] == "keys")
        Keys(t, n, from, now);
    else if (t[0] == "natreq")
        NatRequest(t, n, from, now);
    else if (t[0] == "natneg")
        NatNeg(t, from, now);
    else
        Refuse(RefusedForm, from);
}

bool ListingMaster::PrivateOf(const IpAddress& a, IpAddress& out) const
{
    const auto it = servers.find(Key(a));
    if (it == servers.end() || !it->second.listed || it->second.privateAddress.port == 0)
        return false;
    out = it->second.privateAddress;
    return true;
}

void ListingMaster::NatRequest(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now)
{
    // natreq, nonce, cookie, <c>, server, <endpoint>[, challenge, <c>]
    if ((t.size() != 6 && t.size() != 8) || !IsHex(t[1], 8) || t[2] != "cookie" || !IsHex(t[3], 8) ||
        t[4] != "server" || (t.size() == 8 && t[6] != "challenge"))
        return Refuse(RefusedForm, from);
    IpAddress server;
    if (!ParseEndpoint(t[5], server))
        return Refuse(RefusedForm, from);
    if (t.size() != 8 || !ChallengeOk(t[7], from, now))
    {
        SendSmall(from, "\\challenge\\" + ChallengeFor(from, now / 60000) + "\\" + t[1], n, now);
        return;
    }
    if (!requests.Spend(from.Host(), 1, now))
        return Refuse(RefusedRequestBudget, from);
    const std::string& cookie = t[3];
    // A cookie is used once: a replay (or a second asker of a pending
    // cookie) does nothing.
    if (pending.count(cookie) || spent.count({from.Host(), cookie}))
        return;
    const auto it = servers.find(Key(server));
    if (it == servers.end() || !it->second.listed)
    {
        const std::string a = "\\natfail\\" + t[1] + "\\" + cookie;
        send(from, reinterpret_cast<const uint8_t*>(a.data()), int(a.size()));
        return;
    }
    if (int(pending.size()) >= kMaxNegotiations || spent.size() >= 16u * kMaxNegotiations)
        return Refuse(RefusedNegotiationsFull, from);
    pending[cookie] = Negotiation{from, server, now};
    spent[{from.Host(), cookie}] = now;
    const std::string toServer = "\\natcookie\\" + cookie;
    send(server, reinterpret_cast<const uint8_t*>(toServer.data()), int(toServer.size()));
    const std::string ack = "\\natack\\" + t[1] + "\\" + cookie;
    send(from, reinterpret_cast<const uint8_t*>(ack.data()), int(ack.size()));
}

void ListingMaster::NatNeg(const std::vector<std::string>& t, const IpAddress& from, uint32_t now)
{
    if (t.size() != 2 || !IsHex(t[1], 8))
        return;
    const auto it = pending.find(t[1]);
    // Only the server the client named, from the endpoint it is listed at.
    if (it == pending.end() || it->second.server != from || now - it->second.asked > kNatLifeMs)
        return;
    const Negotiation g = it->second;
    pending.erase(it);
    const std::string toServer = "\\natpeer\\" + t[1] + "\\" + EndpointText(g.client);
    const std::string toClient = "\\natpeer\\" + t[1] + "\\" + EndpointText(g.server);
    send(g.server, reinterpret_cast<const uint8_t*>(toServer.data()), int(toServer.size()));
    send(g.client, reinterpret_cast<const uint8_t*>(toClient.data()), int(toClient.size()));
}

namespace
{
// The value of a key among the pairs after the first `skip` texts; null
// when absent.
const std::string* Value(const std::vector<std::string>& t, size_t skip, const char* key)
{
    for (size_t i = skip; i + 1 < t.size(); i += 2)
        if (t[i] == key)
            return &t[i + 1];
    return nullptr;
}
} // namespace

void ListingMaster::Heartbeat(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now)
{
    // heartbeat, port, then pairs.
    if (t.size() < 2 || t.size() % 2 != 0)
        return Refuse(RefusedForm, from);
    char* end = nullptr;
    const long port = std::strtol(t[1].c_str(), &end, 10);
    if (t[1].empty() || *end || port < 1 || port > 65535)
        return Refuse(RefusedForm, from);
    const std::string* game = Value(t, 2, "gamename");
    const std::string* state = Value(t, 2, "statechanged");
    const std::string* version = Value(t, 2, "gamever");
    const std::string* challenge = Value(t, 2, "challenge");
    const std::string* privateText = Value(t, 2, "private");
    IpAddress privateAddress;
    if (!game || !state || *game != settings.game || (privateText && !ParseEndpoint(*privateText, privateAddress)))
        return Refuse(RefusedForm, from);
    // Without a private endpoint the heartbeat must come from the game port
    // it names: any process on a server's host could otherwise name that
    // server's port (a private server's, say) and have it queried and
    // listed. A server sends its heartbeats from its game socket.
    // With one, that endpoint is the game port's own address: it names the
    // same port, and a heartbeat from that address (no router between)
    // comes from that port.
    if ((!privateText && from.port != uint16_t(port)) ||
        (privateText && (privateAddress.port != uint16_t(port) ||
                         (privateAddress.SameHost(from) && from.port != privateAddress.port))))
        return Refuse(RefusedHeartbeatPort, from);
    // The challenge first: until a datagram has shown that its address
    // receives, its source may be forged, and it spends no budget of that
    // address but the bytes of its challenge answer.
    if (!challenge || !ChallengeOk(*challenge, from, now))
    {
        SendSmall(from, "\\challenge\\" + ChallengeFor(from, now / 60000), n, now);
        return;
    }
    if (!heartbeats.Spend(from.Host(), 10, now))
        return Refuse(RefusedHeartbeatBudget, from);
    // From the game socket the source is the game port (or, behind a
    // router, its public mapping).
    const IpAddress game_address = from;
    const uint64_t key = Key(game_address);
    auto it = servers.find(key);
    if (*state == "exiting")
    {
        if (it != servers.end())
        {
            if (it->second.listed)
                report("Forgot " + AddressText(game_address) + ": it closed");
            servers.erase(it);
            listDirty = true;
        }
        return;
    }
    if (it == servers.end())
    {
        if (int(servers.size()) >= kMaxServers)
            return Refuse(RefusedServersFull, from);
        if (ServersOf(from.Host()) >= kMaxPerHost)
            return Refuse(RefusedServersPerHost, from);
        Server s;
        s.address = game_address;
        s.firstHeard = now;
        s.lastAnswer = now;
        if (sodium_init() >= 0)
            randombytes_buf(s.queryId, sizeof(s.queryId));
        it = servers.emplace(key, std::move(s)).first;
        Query(it->second, now);
    }
    Server& s = it->second;
    // A listed server's entry may change (its version, its private
    // endpoint): the list is made again at the next request.
    listDirty = listDirty || s.listed;
    s.game = *game;
    s.version = version ? *version : "";
    s.state = *state;
    s.lastHeartbeat = now;
    s.privateAddress = privateAddress;
}

void ListingMaster::Query(Server& s, uint32_t now)
{
    const uint8_t q[] = {0xFE, 0xFD, 0x09, s.queryId[0], s.queryId[1], s.queryId[2], s.queryId[3]};
    s.lastQuery = now;
    send(s.address, q, sizeof(q));
}

void ListingMaster::QueryAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now)
{
    // 09 <id:4> digits 00, from the game port that was asked.
    const auto it = servers.find(Key(from));
    int32_t challenge = 0;
    if (it == servers.end() || !ParseChallengeAnswer(bytes, n, it->second.queryId, challenge))
        return;
    Server& s = it->second;
    if (s.BehindRouter())
    {
        // The keys a browser shows, asked with the server's challenge.
        uint8_t q[7 + 4 + 1 + kKeyCount + 2] = {0xFE, 0xFD, 0x00, s.queryId[0], s.queryId[1], s.queryId[2], s.queryId[3]};
        const uint32_t c = uint32_t(challenge);
        q[7] = uint8_t(c >> 24), q[8] = uint8_t(c >> 16), q[9] = uint8_t(c >> 8), q[10] = uint8_t(c);
        q[11] = kKeyCount;
        std::memcpy(q + 12, kKeyNumbers, kKeyCount);
        q[12 + kKeyCount] = 0; // no player keys
        q[13 + kKeyCount] = 0; // no team keys
        s.keysAsked = true;
        s.keysAskedAt = now;
        send(s.address, q, sizeof(q));
        return;
    }
    s.lastAnswer = now;
    MarkListed(s);
}

void ListingMaster::MarkListed(Server& s)
{
    if (s.listed)
        return;
    s.listed = true;
    listDirty = true;
    report("Listed " + AddressText(s.address) + " (" + s.game + " " + (s.version.empty() ? "-" : s.version) + ")");
}

void ListingMaster::KeysAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now)
{
    // 00 <id:4> then the seven values asked, each 00-ended, and no more.
    const auto it = servers.find(Key(from));
    if (it == servers.end() || n < 5 + kKeyCount || !it->second.keysAsked ||
        std::memcmp(it->second.queryId, bytes + 1, 4) != 0)
        return;
    Server& s = it->second;
    std::vector<std::pair<std::string, std::string>> keys;
    int p = 5;
    for (int k = 0; k < kKeyCount; ++k)
    {
        std::string v;
        while (p < n && bytes[p] != 0)
        {
            // Kept to what a browser reads: 64 bytes, no control bytes.
            if (int(v.size()) < kMaxText)
                v += bytes[p] < 0x20 ? '?' : char(bytes[p]);
            ++p;
        }
        if (p >= n)
            return;
        ++p;
        keys.emplace_back(kKeyNames[k], std::move(v));
    }
    if (p != n)
        return;
    s.keys = std::move(keys);
    s.roundTrip = int(std::min<uint32_t>(now - s.keysAskedAt, 99999));
    s.keysAsked = false;
    s.lastAnswer = now;
    MarkListed(s);
}

void ListingMaster::Keys(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now)
{
    // keys, nonce, server, <endpoint>, challenge, <c>
    IpAddress server;
    if (t.size() != 6 || !IsHex(t[1], 8) || t[2] != "server" || t[4] != "challenge" || !ParseEndpoint(t[3], server))
        return Refuse(RefusedForm, from);
    if (!ChallengeOk(t[5], from, now))
    {
        SendSmall(from, "\\challenge\\" + ChallengeFor(from, now / 60000) + "\\" + t[1], n, now);
        return;
    }
    if (!keyRequests.Spend(from.Host(), 1, now))
        return Refuse(RefusedKeysBudget, from);
    const auto it = servers.find(Key(server));
    if (it == servers.end() || !it->second.listed || !it->second.BehindRouter() || it->second.keys.empty())
        return;
    const Server& s = it->second;
    std::string a = "\\keys\\" + t[1] + "\\" + EndpointText(s.address) + "\\" + std::to_string(s.roundTrip) + "\\";
    for (const auto& [k, v] : s.keys)
    {
        a.append(k).push_back('\0');
        a.append(v).push_back('\0');
    }
    a.push_back('\0');
    send(from, reinterpret_cast<const uint8_t*>(a.data()), int(a.size()));
}

void ListingMaster::Tick(uint32_t now)
{
    for (auto it = pending.begin(); it != pending.end();)
        it = now - it->second.asked > kNatLifeMs ? pending.erase(it) : std::next(it);
    // A challenge lives for two minutes at most: a spent cookie is kept
    // as long, so that a replayed request cannot start it again.
    for (auto it = spent.begin(); it != spent.end();)
        it = now - it->second > 120000 + kNatLifeMs ? spent.erase(it) : std::next(it);
    const uint32_t every = settings.timeoutMs / 3;
    for (auto it = servers.begin(); it != servers.end();)
    {
        Server& s = it->second;
        if (now - s.lastAnswer > settings.timeoutMs)
        {
            report((s.listed ? "Forgot " : "Not listed ") + AddressText(s.address) +
                   (s.listed ? ": no answer" : ": its game port did not answer"));
            it = servers.erase(it);
            listDirty = true;
            continue;
        }
        if (now - s.lastHeartbeat > kHeartbeatSilenceMs + settings.timeoutMs)
        {
            if (s.listed)
                report("Forgot " + AddressText(s.address) + ": no heartbeat");
            it = servers.erase(it);
            listDirty = true;
            continue;
        }
        if (now - s.lastQuery >= every)
            Query(s, now);
        ++it;
    }
}

void ListingMaster::List(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now)
{
    // list, nonce, then pairs.
    if (t.size() < 2 || t.size() % 2 != 0 || !IsHex(t[1], 8))
        return Refuse(RefusedForm, from);
    const std::string* game = Value(t, 2, "gamename");
    const std::string* version = Value(t, 2, "gamever");
    const std::string* fromText = Value(t, 2, "from");
    const std::string* challenge = Value(t, 2, "challenge");
    if (!game || !version)
        return Refuse(RefusedForm, from);
    if (!challenge || !ChallengeOk(*challenge, from, now))
    {
        SendSmall(from, "\\challenge\\" + ChallengeFor(from, now / 60000) + "\\" + t[1], n, now);
        return;
    }
    if (!requests.Spend(from.Host(), 1, now))
        return Refuse(RefusedRequestBudget, from);
    int first = 0;
    if (fromText)
    {
        char* end = nullptr;
        const long v = std::strtol(fromText->c_str(), &end, 10);
        if (fromText->empty() || *end || v < 0 || v > kMaxServers)
            return;
        first = int(v);
    }
    if (listDirty)
        MakeList();
    // The listed servers of the game and version asked, in the order of
    // the table; the page from the first asked.
    matches.clear();
    for (uint32_t i = 0; i < uint32_t(list.size()); ++i)
        if (list[i].game == *game && (version->empty() || list[i].version == *version))
            matches.push_back(i);
    const int total = int(matches.size());
    if (first > total)
        first = total;
    const int count = std::min(kMaxPerAnswer, total - first);
    std::string a = "\\servers\\" + t[1] + "\\";
    a.reserve(a.size() + 11 + size_t(kEntrySize) * size_t(count));
    PutAddress(a, from);
    PutBe16(a, first);
    PutBe16(a, total);
    a += char(uint8_t(count));
    for (int i = 0; i < count; ++i)
        a.append(list[matches[size_t(first + i)]].entry, size_t(kEntrySize));
    send(from, reinterpret_cast<const uint8_t*>(a.data()), int(a.size()));
}

void ListingMaster::MakeList()
{
    static_assert(sizeof(ListEntry::entry) == kEntrySize);
    list.clear();
    for (const auto& [k, s] : servers)
    {
        if (!s.listed)
            continue;
        ListEntry e;
        e.game = s.game;
        e.version = s.version;
        const bool behind = s.BehindRouter();
        std::string bytes;
        PutAddress(bytes, s.address);
        bytes += char(behind ? 1 : 0);
        PutAddress(bytes, behind ? s.privateAddress : IpAddress{});
        std::memcpy(e.entry, bytes.data(), sizeof(e.entry));
        list.push_back(std::move(e));
    }
    listDirty = false;
}

void ListingMaster::Available(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now)
{
    if (t.size() != 4 || !IsHex(t[1], 8) || t[3] != "0" || t[2].empty())
        return Refuse(RefusedForm, from);
    // The check carries no challenge, so its source may be forged: it is
    // paid from the answer bytes alone (never longer than the request), not
    // from the requests of the address it names.
    const char state = settings.maintenance ? '3' : t[2] == settings.game ? '1' : '2';
    SendSmall(from, "\\available\\" + t[1] + "\\" + t[2] + "\\" + state, n, now);
}
