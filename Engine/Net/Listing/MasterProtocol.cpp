/*
 * Builds and reads the datagrams of the listing master's protocol, and keeps no state between
 * calls. The builders join texts without checking them, so the caller passes only texts that Split
 * would accept. Answers made wholly of text are read through Split, while the server page and the
 * keys answer are matched against a head holding the nonce and then read by offset, since their
 * bytes may be backslashes or unprintable. A caller asks, reads the challenge, and asks again with
 * it. Apart from Split, the parsers write their outputs only after the whole datagram has passed.
 */
#include "Net/Listing/MasterProtocol.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

namespace MasterProtocol
{
// Entry i of this table and of kKeyNumbers belong to the same key, so both change together.
// ParseKeys refuses a name that is not here.
const char* const kKeyNames[kKeyCount] = {"hostname",   "gamever",    "mapname", "gametype",
                                          "numplayers", "maxplayers", "password"};
const uint8_t kKeyNumbers[kKeyCount] = {1, 3, 5, 6, 8, 10, 19};

// Empty texts are kept, so a key without a value does not shift the pairs after it: \a\\b gives
// "a", "", "b". On false, texts may hold the part read so far.
bool Split(const uint8_t* bytes, int n, std::vector<std::string>& texts, int maxTexts)
{
    texts.clear();
    if (!bytes || n < 2 || n > kMaxDatagram || bytes[0] != '\\')
        return false;
    std::string cur;
    for (int i = 1; i < n; ++i)
    {
        const uint8_t c = bytes[i];
        if (c == '\\')
        {
            if (int(texts.size()) >= maxTexts)
                return false;
            texts.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        if (c < 0x21 || c > 0x7E || int(cur.size()) >= kMaxText)
            return false;
        cur += char(c);
    }
    if (int(texts.size()) >= maxTexts)
        return false;
    // The last text has no backslash after it to push it in the loop.
    texts.push_back(std::move(cur));
    return true;
}

// Upper-case digits are refused, so each value has one spelling and can be compared as text.
bool IsHex(const std::string& s, size_t digits)
{
    if (s.size() != digits)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string NewNonce()
{
    uint8_t b[4];
    if (sodium_init() >= 0)
        randombytes_buf(b, sizeof(b));
    char t[9];
    std::snprintf(t, sizeof(t), "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    return t;
}

// An empty version still leaves its place, which Split reads as an empty text. The answer is
// matched by the nonce given here, so the caller keeps it for ParseChallenge and ParseList.
std::string ListRequest(const std::string& nonce, const std::string& game, const std::string& version, int from,
                        const std::string& challenge)
{
    std::string s = "\\list\\" + nonce + "\\gamename\\" + game + "\\gamever\\" + version;
    if (from > 0)
        s += "\\from\\" + std::to_string(from);
    if (!challenge.empty())
        s += "\\challenge\\" + challenge;
    return s;
}

std::string NatRequest(const std::string& nonce, const std::string& cookie, const IpAddress& server,
                       const std::string& challenge)
{
    std::string s = "\\natreq\\" + nonce + "\\cookie\\" + cookie + "\\server\\" + EndpointText(server);
    if (!challenge.empty())
        s += "\\challenge\\" + challenge;
    return s;
}

std::string EndpointText(const IpAddress& a)
{
    char t[32];
    std::snprintf(t, sizeof(t), "%d.%d.%d.%d:%d", a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3], int(a.port));
    return t;
}

bool ParseEndpoint(const std::string& text, IpAddress& out)
{
    IpAddress a;
    size_t i = 0;
    for (int part = 0; part < 5; ++part)
    {
        const size_t start = i;
        long v = 0;
        // Five digits at most keep v below 100000; a sixth stays unread and fails the check of the
        // separator or the end.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5)
            v = v * 10 + (text[i++] - '0');
        const size_t len = i - start;
        if (len == 0 || (len > 1 && text[start] == '0'))
            return false;
        if (part < 4)
        {
            if (v > 255 || i >= text.size() || text[i] != (part < 3 ? '.' : ':'))
                return false;
            a.bytes[part] = uint8_t(v);
            ++i;
        }
        else
        {
            if (v < 1 || v > 65535 || i != text.size())
                return false;
            a.port = uint16_t(v);
        }
    }
    out = a;
    return true;
}

std::string KeysRequest(const std::string& nonce, const IpAddress& server, const std::string& challenge)
{
    return "\\keys\\" + nonce + "\\server\\" + EndpointText(server) + "\\challenge\\" + challenge;
}

// The last text is the digit 0, not a zero byte. It holds the place of the state, which keeps the
// answer as long as the request.
std::string AvailabilityRequest(const std::string& nonce, const std::string& game)
{
    return "\\available\\" + nonce + "\\" + game + "\\0";
}

bool ParseChallenge(const uint8_t* bytes, int n, const std::string& nonce, std::string& challenge)
{
    std::vector<std::string> t;
    if (!Split(bytes, n, t, 4) || t.size() != 3 || t[0] != "challenge" || !IsHex(t[1], 16) || t[2] != nonce)
        return false;
    challenge = t[1];
    return true;
}

namespace
{
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
} // namespace

bool ParseList(const uint8_t* bytes, int n, const std::string& nonce, ListAnswer& out)
{
    const std::string head = "\\servers\\" + nonce + "\\";
    const int h = int(head.size());
    // 11 bytes follow the head before the entries: address 4, port 2, first 2, total 2, count 1. A
    // full page has 18 + 11 + 100 x 13 = 1329 bytes, within the 1400.
    if (!bytes || n < h + 11 || n > 1400 || std::memcmp(bytes, head.data(), size_t(h)) != 0)
        return false;
    const uint8_t* p = bytes + h;
    IpAddress you;
    std::memcpy(you.bytes, p, 4);
    you.port = Be16(p + 4);
    const int first = Be16(p + 6);
    const int total = Be16(p + 8);
    const int count = p[10];
    // The exact length is settled here, before any entry is read, so the loop below cannot run
    // past the datagram. The sum is made in int and does not wrap at 65536.
    if (count > kMaxPerAnswer || total > kMaxServers || first + count > total || n != h + 11 + kEntrySize * count)
        return false;
    ListAnswer a;
    a.you = you;
    a.first = first;
    a.total = total;
    a.servers.reserve(size_t(count));
    a.behindRouter.reserve(size_t(count));
    a.privateEndpoints.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        // Offsets in an entry: address 0, port 4, behind flag 6, private address 7, private port
        // 11.
        const uint8_t* e = p + 11 + kEntrySize * i;
        IpAddress s, inside;
        std::memcpy(s.bytes, e, 4);
        s.port = Be16(e + 4);
        std::memcpy(inside.bytes, e + 7, 4);
        inside.port = Be16(e + 11);
        if (s.port == 0 || e[6] > 1 || (e[6] == 1 && inside.port == 0))
            return false;
        a.servers.push_back(s);
        a.behindRouter.push_back(e[6] == 1);
        // With the flag 0 the private bytes are ignored, whatever they hold.
        a.privateEndpoints.push_back(e[6] == 1 ? inside : IpAddress{});
    }
    out = std::move(a);
    return true;
}

bool ParseKeys(const uint8_t* bytes, int n, const std::string& nonce, IpAddress& server, int& ms,
               std::vector<std::pair<std::string, std::string>>& keys)
{
    const std::string head = "\\keys\\" + nonce + "\\";
    const int h = int(head.size());
    if (!bytes || n < h + 2 || n > kMaxKeysDatagram || std::memcmp(bytes, head.data(), size_t(h)) != 0)
        return false;
    // <endpoint>\<ms>\ as text, then the key section.
    int p = h;
    std::string fields[2];
    for (std::string& f : fields)
    {
        while (p < n && bytes[p] != '\\' && f.size() < 21)
            f += char(bytes[p++]);
        if (p >= n || bytes[p] != '\\')
            return false;
        ++p;
    }
    IpAddress at;
    // Five digits at most keep the round trip below 100000, far from overflowing an int.
    if (!ParseEndpoint(fields[0], at) || fields[1].empty() || fields[1].size() > 5)
        return false;
    int rtt = 0;
    for (char c : fields[1])
    {
        if (c < '0' || c > '9')
            return false;
        rtt = rtt * 10 + (c - '0');
    }
    std::vector<std::pair<std::string, std::string>> got;
    std::string text[2];
    for (;;)
    {
        // Round 0 reads a name, round 1 its value. Only an empty name ends the section; an empty
        // value is an ordinary pair.
        for (int k = 0; k < 2; ++k)
        {
            text[k].clear();
            while (p < n && bytes[p] != 0 && text[k].size() < size_t(kMaxText))
                text[k] += char(bytes[p++]);
            // A text that stopped at 64 bytes must have its zero next, so one of 65 is refused.
            if (p >= n || bytes[p] != 0)
                return false;
            ++p;
            if (k == 0 && text[0].empty())
            {
                // The end of the section is the end of the datagram.
                if (p != n)
                    return false;
                server = at;
                ms = rtt;
                keys = std::move(got);
                return true;
            }
        }
        bool known = false;
        for (const char* name : kKeyNames)
            known = known || text[0] == name;
        // This bounds the pairs, not the distinct names: a repeated name gives two pairs, and
        // fewer than seven keys also pass.
        if (!known || int(got.size()) >= kKeyCount)
            return false;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // refused.
        for (char c : text[1])
            if (uint8_t(c) < 0x20)
                return false;
        got.emplace_back(text[0], text[1]);
    }
}

// The state 0 of a request is refused, so a request echoed back is not taken for an answer.
int ParseAvailability(const uint8_t* bytes, int n, const std::string& nonce, const std::string& game)
{
    std::vector<std::string> t;
    if (!Split(bytes, n, t, 5) || t.size() != 4 || t[0] != "available" || t[1] != nonce || t[2] != game ||
        t[3].size() != 1 || t[3][0] < '1' || t[3][0] > '3')
        return -1;
    return t[3][0] - '0';
}
} // namespace MasterProtocol
