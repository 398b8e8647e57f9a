/*
 * Searches for game servers and keeps what they answer. Requests go out by broadcast, to one
 * address, or to the addresses a master lists, and each leaves an entry in asked that a later
 * answer is matched against. LanUpdate, QueryServer or InternetUpdate starts a search; Think must
 * then be called again and again to read the socket, until it reports UpdateComplete or Halt drops
 * the search. Answers pass through the parsers to Arrived, which adds to servers or refreshes it.
 * positionOf holds each server's index in servers, so the two must change together.
 */
#include "Net/Listing/ServerQuery.h"

#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Net/Listing/MasterProtocol.h"

namespace
{
// Counted from the last request sent, not from the start of the search: every further ask restarts
// the wait.
constexpr uint32_t kWaitMs = 1500;

// The last revision handed to a stored answer; the menu and its searches
// run on one thread.
uint64_t lastRevision = 0;

// The 32-bit count wraps after about 49 days; unsigned differences between two readings stay right
// across the wrap.
uint32_t SteadyMs()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A 00-ended text at p of at most MaxText bytes; false at the end of the
// bytes or for a longer one.
bool ReadText(uint8_t const* bytes, int n, int& p, std::string& out)
{
    int e = p;
    while (e < n && bytes[e] != 0)
        ++e;
    // A text cut off before its 00 is refused rather than shortened, and p and out keep their
    // values.
    if (e >= n || e - p > ServerQuery::MaxText)
        return false;
    out.assign(reinterpret_cast<char const*>(bytes + p), size_t(e - p));
    p = e + 1;
    return true;
}

uint64_t PlaceKey(ServerRecord const& r)
{
    return uint64_t(r.address[0]) << 40 | uint64_t(r.address[1]) << 32 | uint64_t(r.address[2]) << 24 |
           uint64_t(r.address[3]) << 16 | r.port;
}

} // namespace

// Send times, pings and the final wait are all read through this pointer, so a replacement must be
// in place before a search starts; changing it midway would mix two time bases.
uint32_t (*ServerQuery::Clock)() = SteadyMs;

std::string ServerInfo::Key(char const* name, char const* def) const
{
    for (auto const& [k, v] : keys)
        if (k == name)
            return v;
    return def ? def : "";
}

// Gives a pointer into the stored value, without a copy; it goes stale when a new answer replaces
// the keys. Names match by exact case, and the first of two equal names wins.
char const* ServerInfo::FindKey(char const* name) const
{
    const size_t n = std::strlen(name);
    for (auto const& [k, v] : keys)
        if (k.size() == n && std::memcmp(k.data(), name, n) == 0)
            return v.c_str();
    return nullptr;
}

// def stands in for a missing key only: a value without leading digits gives 0, "12abc" gives 12,
// and "3000000000" is held at 2147483647.
int ServerInfo::IntKey(char const* name, int def) const
{
    char const* v = FindKey(name);
    if (!v)
        return def;
    const long n = std::strtol(v, nullptr, 10);
    return n > 2147483647L ? 2147483647 : n < -2147483647L ? -2147483647 : int(n);
}

std::string ServerInfo::AddressText() const
{
    char text[16];
    return std::string(text, size_t(AddressText(text)));
}

int ServerInfo::AddressText(char* out) const
{
    int n = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            out[n++] = '.';
        const unsigned v = record.address[size_t(i)];
        if (v >= 100)
            out[n++] = char('0' + v / 100);
        // Tests the whole number, not the digit, so the inner zero of 105 is written.
        if (v >= 10)
            out[n++] = char('0' + v / 10 % 10);
        out[n++] = char('0' + v % 10);
    }
    out[n] = '\0';
    return n;
}

// All or nothing: on false, keys is empty, so a damaged answer leaves no partial list. Bytes after
// the empty key, such as player and team sections, are not read.
bool ParseServerAnswer(uint8_t const* bytes, int n, uint8_t const id[4],
                       std::vector<std::pair<std::string, std::string>>& keys)
{
    keys.clear();
    if (!bytes || n < 6 || bytes[0] != 0x00 || std::memcmp(bytes + 1, id, 4) != 0)
        return false;
    int p = 5;
    std::string key, value;
    for (;;)
    {
        if (!ReadText(bytes, n, p, key))
            break;
        if (key.empty())
            return true; // the end of the key section
        // One key beyond MaxKeys fails the whole answer instead of cutting the list.
        if (int(keys.size()) >= ServerQuery::MaxKeys || !ReadText(bytes, n, p, value))
            break;
        // The key-value answer starts with its split marker.
        if (!(keys.empty() && key == "splitnum"))
            keys.emplace_back(key, value);
    }
    keys.clear();
    return false;
}

bool ParseChallengeAnswer(uint8_t const* bytes, int n, uint8_t const id[4], int32_t& challenge)
{
    if (!bytes || n < 7 || n > 17 || bytes[0] != 0x09 || std::memcmp(bytes + 1, id, 4) != 0 || bytes[n - 1] != 0)
        return false;
    // The length check allows at most eleven digits, which fit 64 bits, so the range can be tested
    // once after the loop. With "12345678" the answer has 14 bytes and the digits are bytes 5 to
    // 12.
    int64_t v = 0;
    for (int i = 5; i < n - 1; ++i)
    {
        if (bytes[i] < '0' || bytes[i] > '9')
            return false;
        v = v * 10 + (bytes[i] - '0');
    }
    if (n - 1 == 5 || v > 2147483647)
        return false;
    challenge = int32_t(v);
    return true;
}

// sodium_init returns 1 when the library was already set up, so that counts as success too. The id
// lasts as long as the object and is what the parsers compare answers with.
ServerQuery::ServerQuery(Callback c) : callback(std::move(c))
{
    if (sodium_init() >= 0)
        randombytes_buf(id, sizeof(id));
}

ServerQuery::~ServerQuery() { SocketsClose(socket); }

// The sections form, asking for the server keys alone. It carries no challenge, so the reply may
// be a challenge, which Receive handles.
std::vector<uint8_t> ServerQuery::Request() const
{
    return {0xFE, 0xFD, 0x00, id[0], id[1], id[2], id[3], 0xFF, 0x00, 0x00};
}

// The socket stays open between searches. Keeping its port matters because a server remembers a
// passed challenge by address and port.
bool ServerQuery::Open()
{
    if (socket >= 0)
        return true;
    socket = SocketsUdpOpenOn(Ipv4Bytes{0, 0, 0, 0}, 0);
    if (socket >= 0)
        SocketsAllowBroadcast(socket);
    return socket >= 0;
}

// The challenge goes out high byte first: 0x12345678 is sent as 12 34 56 78.
std::vector<uint8_t> ServerQuery::ChallengedRequest(int32_t c) const
{
    return {0xFE, 0xFD, 0x00, id[0], id[1], id[2], id[3], uint8_t(uint32_t(c) >> 24), uint8_t(uint32_t(c) >> 16),
            uint8_t(uint32_t(c) >> 8), uint8_t(c), 0xFF, 0x00, 0x00, 0x01};
}

// A challenge of 0 means none. The entry is recorded even when the send fails, and it becomes
// asked.back(), which callers use to add details.
bool ServerQuery::Send(Ipv4Bytes const& to, uint16_t port, bool broadcast, int32_t challenge)
{
    const std::vector<uint8_t> r = challenge ? ChallengedRequest(challenge) : Request();
    const uint32_t now = Clock();
    Asked a;
    a.address = to;
    a.port = port;
    a.sentAt = now;
    a.broadcast = broadcast;
    asked.push_back(a);
    lastSend = now;
    busy = true;
    // A broadcast refused (no network) still leaves the loopback request.
    return SocketsSend(socket, r.data(), int(r.size()), to, port) == SocketOk;
}

bool ServerQuery::LanUpdate(uint16_t first, uint16_t last)
{
    if (!Open())
        return false;
    // p is wider than a port so that the loop can end when last is 65535; 16 bits would wrap to 0.
    for (uint32_t p = first; p <= last && p <= 65535; ++p)
    {
        Send(Ipv4Bytes{255, 255, 255, 255}, uint16_t(p), true);
        Send(Ipv4Bytes{127, 0, 0, 1}, uint16_t(p), false);
    }
    return true;
}

// The port is checked before it is narrowed, since 65537 would otherwise become 1. True means the
// request was tried, not that it was sent.
bool ServerQuery::QueryServer(char const* address, int port)
{
    Ipv4Bytes a;
    if (!address || !SocketsParseDotted(address, a) || port < 1 || port > 65535 || !Open())
        return false;
    Send(a, uint16_t(port), false);
    return true;
}

bool ServerQuery::InternetUpdate(IpAddress const& m, std::string const& g, std::string const& v)
{
    if (m.port == 0 || !Open())
        return false;
    master = m;
    game = g;
    version = v;
    // The parsers check the master's answers against this nonce, which ties them to the present
    // search. The first ask has an empty challenge; MasterAnswer repeats it once the master
    // supplies one.
    nonce = MasterProtocol::NewNonce();
    masterChallenge.clear();
    masterAsks = 0;
    askingMaster = true;
    busy = true;
    AskMaster(0);
    return true;
}

// Past the limit nothing is sent and askingMaster stays set, so the search ends through the wait
// in Think.
void ServerQuery::AskMaster(int from)
{
    // A bounded number of asks a search: its pages and a challenge or two.
    if (++masterAsks > MaxServers / MasterProtocol::kMaxPerAnswer + 4)
        return;
    const std::string ask = MasterProtocol::ListRequest(nonce, game, version, from, masterChallenge);
    Ipv4Bytes to{};
    std::memcpy(to.data(), master.bytes, 4);
    lastSend = Clock();
    SocketsSend(socket, ask.data(), int(ask.size()), to, master.port);
}

bool ServerQuery::MasterAnswer(uint8_t const* bytes, int n)
{
    std::string c;
    if (MasterProtocol::ParseChallenge(bytes, n, nonce, c))
    {
        // A repeated copy of the same challenge causes no new ask.
        if (c != masterChallenge)
        {
            // The list restarts at 0, and servers already asked are skipped as known. For keys,
            // end is fixed before the loop because AskKeys appends to asked; otherwise the loop
            // would ask again for its own new entries.
            masterChallenge = c;
            if (askingMaster)
                AskMaster(0);
            else
                // The challenge went stale under keys asked: they go again.
                for (size_t i = 0, end = asked.size(); i < end && int(asked.size()) < 4 * MaxServers; ++i)
                    if (asked[i].viaMaster && !asked[i].answered)
                    {
                        asked[i].answered = true; // the new ask stands for it
                        AskKeys(asked[i]);
                    }
        }
        return true;
    }
    IpAddress at;
    int ms = 0;
    std::vector<std::pair<std::string, std::string>> keys;
    if (MasterProtocol::ParseKeys(bytes, n, nonce, at, ms, keys))
    {
        Ipv4Bytes b{};
        std::memcpy(b.data(), at.bytes, 4);
        for (Asked& a : asked)
            if (a.viaMaster && !a.answered && a.address == b && a.port == at.port)
            {
                a.answered = true;
                // Time since the ask plus the answer's ms, at most 9998: 40 waited and 25 reported
                // give 65.
                const int ping = int(std::min<uint32_t>(Clock() - a.sentAt + uint32_t(ms), 9998));
                Arrived(a, b, at.port, std::move(keys), ping);
                break;
            }
        return true;
    }
    MasterProtocol::ListAnswer page;
    if (!askingMaster || !MasterProtocol::ParseList(bytes, n, nonce, page))
        return false;
    ownPublic = page.you;
    for (size_t i = 0; i < page.servers.size(); ++i)
    {
        IpAddress const& a = page.servers[i];
        Ipv4Bytes b{};
        std::memcpy(b.data(), a.bytes, 4);
        bool known = false;
        for (Asked const& k : asked)
            known = known || (k.address == b && k.port == a.port && !k.broadcast);
        // A full asked list skips the entry, but the paging goes on.
        if (known || int(asked.size()) >= MaxServers)
            continue;
        Asked entry;
        entry.address = b;
        entry.port = a.port;
        entry.master = master;
        entry.behindRouter = page.behindRouter[i];
        entry.privateEndpoint = page.privateEndpoints[i];
        if (entry.behindRouter)
            AskKeys(entry);
        else
        {
            Send(b, a.port, false);
            asked.back().master = master;
            asked.back().privateEndpoint = entry.privateEndpoint;
        }
    }
    // A page starting at 50 with 20 servers leads to an ask from 70 while total is larger. An
    // empty page ends the paging, as it would ask from the same place again.
    const int next = page.first + int(page.servers.size());
    if (!page.servers.empty() && next < page.total)
        AskMaster(next);
    else
        askingMaster = false;
    return true;
}

void ServerQuery::AskKeys(Asked const& entry)
{
    // Copied first, because entry may lie inside asked, which grows below.
    Asked a = entry;
    a.viaMaster = true;
    a.answered = false;
    a.broadcast = false;
    a.sentAt = Clock();
    lastSend = a.sentAt;
    IpAddress server;
    std::memcpy(server.bytes, a.address.data(), 4);
    server.port = a.port;
    asked.push_back(a);
    const std::string ask = MasterProtocol::KeysRequest(nonce, server, masterChallenge);
    Ipv4Bytes to{};
    std::memcpy(to.data(), master.bytes, 4);
    SocketsSend(socket, ask.data(), int(ask.size()), to, master.port);
}

void ServerQuery::Halt()
{
    busy = false;
    askingMaster = false;
    asked.clear();
}

// The state is cleared before the callback, so a search started from within it is not wiped.
void ServerQuery::Complete()
{
    busy = false;
    askingMaster = false;
    asked.clear();
    if (callback)
        callback(UpdateComplete, nullptr);
}

// The pointer goes stale when servers grows or is sorted.
ServerInfo const* ServerQuery::Find(ServerRecord const& r) const
{
    if (!r.valid)
        return nullptr; // every stored record is valid
    auto it = positionOf.find(PlaceKey(r));
    return it == positionOf.end() ? nullptr : &servers[it->second];
}

void ServerQuery::Receive(uint8_t const* bytes, int n, Ipv4Bytes const& from, uint16_t fromPort)
{
    if (!busy)
        return;
    // The master's answers, from its own address and port only.
    if (master.port != 0 && fromPort == master.port && std::memcmp(from.data(), master.bytes, 4) == 0)
    {
        MasterAnswer(bytes, n);
        return;
    }
    // Only from where a request went: the port, and the address unless the
    // request was a broadcast (a server whose keys were asked of the master
    // was sent nothing).
    Asked* match = nullptr;
    // A direct entry beats a broadcast one, and the latest direct entry wins. After a challenge
    // that is the repeated request, so the ping leaves out the first round trip.
    for (Asked& a : asked)
        if (!a.viaMaster && a.port == fromPort && (a.broadcast || a.address == from) && (!match || !a.broadcast))
            match = &a;
    if (!match)
        return;
    // A server that does not know this address yet answers with its
    // challenge: the request goes again with it, to where it came from.
    int32_t challenge = 0;
    if (ParseChallengeAnswer(bytes, n, id, challenge))
    {
        // A broadcast entry stays open, since other servers may still answer it.
        if (!match->broadcast)
            match->answered = true;
        if (int(asked.size()) < 4 * MaxServers)
        {
            // The entry's details from the master's list go with it.
            const IpAddress m = match->master, inside = match->privateEndpoint;
            // Taken before Send, which appends to asked and can leave match dangling.
            const bool behind = match->behindRouter;
            Send(from, fromPort, false, challenge);
            asked.back().master = m;
            asked.back().behindRouter = behind;
            asked.back().privateEndpoint = inside;
        }
        return;
    }
    std::vector<std::pair<std::string, std::string>> keys;
    if (!ParseServerAnswer(bytes, n, id, keys))
        return;
    if (!match->broadcast)
        match->answered = true;
    Arrived(*match, from, fromPort, std::move(keys), int(std::min<uint32_t>(Clock() - match->sentAt, 9998)));
}

void ServerQuery::Arrived(Asked const& match, Ipv4Bytes const& from, uint16_t fromPort,
                          std::vector<std::pair<std::string, std::string>> keys, int ping)
{
    ServerRecord r;
    r.address = from;
    r.port = fromPort;
    r.valid = true;
    r.master = match.master;
    r.behindRouter = match.behindRouter;
    r.privateEndpoint = match.privateEndpoint;
    r.ownPublic = ownPublic;
    // A known server keeps its place and its record; keys, ping and revision are renewed even when
    // servers is full.
    if (auto it = positionOf.find(PlaceKey(r)); it != positionOf.end())
    {
        ServerInfo& s = servers[it->second];
        s.keys = std::move(keys);
        s.ping = ping;
        s.full = true;
        s.revision = ++lastRevision;
        if (callback)
            callback(ServerUpdated, &s);
        return;
    }
    if (int(servers.size()) >= MaxServers)
        return;
    ServerInfo s;
    s.record = r;
    s.keys = std::move(keys);
    s.ping = ping;
    s.full = true;
    s.revision = ++lastRevision;
    // The size before push_back is the index the new server gets, so this must come first.
    positionOf.emplace(PlaceKey(r), servers.size());
    servers.push_back(std::move(s));
    if (callback)
        callback(ServerAdded, &servers.back());
}

void ServerQuery::Think()
{
    if (!busy)
        return;
    uint8_t buffer[2048];
    // The bound keeps a stream of datagrams from holding the caller; the rest wait for the next
    // call.
    for (int i = 0; i < 256 && socket >= 0; ++i)
    {
        int n = 0;
        Ipv4Bytes from{};
        uint16_t fromPort = 0;
        const SocketResult r = SocketsReceive(socket, buffer, sizeof(buffer), n, from, fromPort);
        if (r == SocketWouldBlock || r == SocketError)
            break;
        if (r == SocketOk)
            Receive(buffer, n, from, fromPort);
        // A callback may have called Halt; going on could still report UpdateComplete.
        if (!busy)
            return;
    }
    // A broadcast has no known number of answers, so it always runs the full wait, while direct
    // requests can finish early.
    bool allAnswered = !asked.empty() && !askingMaster;
    for (Asked const& a : asked)
        allAnswered = allAnswered && !a.broadcast && a.answered;
    if (allAnswered || Clock() - lastSend > kWaitMs)
        Complete();
}

void ServerQuery::Sort(bool ascending, char const* key, int mode)
{
    if (!key)
        return;
    // Each server's key is worked out once: a number, or a text that
    // points into the server's own value (or into sortTexts for the
    // address and the ping).
    const bool byAddress = std::strcmp(key, "hostaddr") == 0, byPing = std::strcmp(key, "ping") == 0;
    const size_t n = servers.size();
    sortKeys.clear();
    sortKeys.reserve(n);
    // Sized before pointers into it are taken, because growing it later would move the texts.
    if (mode != 0 && (byAddress || byPing))
        sortTexts.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        ServerInfo const& s = servers[i];
        SortKey k{0, nullptr, uint32_t(i)};
        if (mode == 0)
        {
            if (byPing)
                k.number = s.ping;
            else
            {
                char const* v = s.FindKey(key);
                k.number = std::strtol(v ? v : "0", nullptr, 10);
            }
        }
        else if (byAddress)
        {
            s.AddressText(sortTexts[i].data());
            k.text = sortTexts[i].data();
        }
        else if (byPing)
        {
            std::snprintf(sortTexts[i].data(), sortTexts[i].size(), "%d", s.ping);
            k.text = sortTexts[i].data();
        }
        else
        {
            char const* v = s.FindKey(key);
            k.text = v ? v : "";
        }
        sortKeys.push_back(k);
    }
    // Descending order swaps the comparison instead of reversing the result, so equal servers keep
    // their former order both ways.
    if (mode == 0)
        std::stable_sort(sortKeys.begin(), sortKeys.end(), [ascending](SortKey const& a, SortKey const& b) {
            return ascending ? a.number < b.number : b.number < a.number;
        });
    else
        std::stable_sort(sortKeys.begin(), sortKeys.end(), [ascending](SortKey const& a, SortKey const& b) {
            const int c = strcasecmp(a.text, b.text);
            return ascending ? c < 0 : c > 0;
        });
    // Servers move only after sorting is done, as the text keys point into their values.
    sortScratch.clear();
    sortScratch.reserve(n);
    for (SortKey const& k : sortKeys)
        sortScratch.push_back(std::move(servers[k.index]));
    servers.swap(sortScratch);
    sortScratch.clear();
    // Every stored server has an entry here, so find succeeds; without this step, lookups would
    // reach the wrong server.
    for (size_t i = 0; i < n; ++i)
        positionOf.find(PlaceKey(servers[i].record))->second = i;
}
