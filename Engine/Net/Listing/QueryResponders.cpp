/*
 * Answers server-browser queries from the device's reportInfo, in several wire formats, on the
 * game port and on a second status port. HandleGamePortQuery and ServiceStatusPort each take a
 * request, have a Build method fill a buffer, charge its size to the budgets in Pay and only then
 * send; a size of 0 means no answer. Source addresses can be forged, so full answers go only to an
 * address that has returned a challenge sent to it. Forms that carry a challenge are checked
 * directly, and a success is remembered by Prove, which opens the forms that have no room for one.
 */
#include "Net/Listing/QueryResponders.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "Core/System/Refusals.h"
#include "Net/Listing/MasterReporter.h"
#include "Net/NetworkDevice2.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// A text for a reply: printable characters only, at most 200 of them.
std::string Clean(const char* text)
{
    std::string s;
    // A null text counts as empty. Bytes from 0x80 up pass unchanged; only control characters and
    // 0x7F turn into a question mark.
    for (const char* p = text ? text : ""; *p && s.size() < 200; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        s += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    return s;
}

void PutText(UdpMessage& m, const char* text) { m.WriteString(Clean(text).c_str()); }

void PutCounted(UdpMessage& m, const std::string& text)
{
    const std::string s = Clean(text.c_str());
    // The length byte counts itself: "dm" is sent as 3, 'd', 'm', and an empty text as a lone 1.
    // The 200-character limit in Clean keeps the value at 201 or less, so it fits the byte.
    m.WriteByte(uint8_t(s.size() + 1));
    m.WriteData(s.data(), int(s.size()));
}

std::string Num(int v) { return std::to_string(v); }

// A 16-bit count, high byte first.
void PutCountBE(UdpMessage& m, int v)
{
    // 300 goes out as 0x01, 0x2C.
    m.WriteByte(uint8_t(v >> 8));
    m.WriteByte(uint8_t(v));
}

ScriptObject Cfg(const char* key)
{
    // Queries can come before the script is up; a default object then stands for an unset key.
    if (!GScript.Initialized())
        return ScriptObject();
    return GScript.Globals()["Cfg"][key];
}

std::string CfgText(const char* key)
{
    const ScriptObject v = Cfg(key);
    if (v.IsString())
        return v.GetString();
    // Numbers lose their fraction: 2.9 gives "2". A value that is neither text nor number reads as
    // empty, which AddRules takes as not set.
    if (v.IsNumber())
        return Num(int(v.GetFloat()));
    return "";
}
} // namespace

QueryResponders::QueryResponders(NetworkDevice2* d) : device(d)
{
    // The key for ChallengeFor is drawn anew for each responder, so challenges given out by an
    // earlier one are no longer accepted.
    if (sodium_init() >= 0)
        randombytes_buf(secret.data(), secret.size());
}

QueryResponders::~QueryResponders() { SocketsClose(statusSocket); }

bool QueryResponders::OpenStatusPort(uint16_t gamePort)
{
    // An earlier socket is closed first, so the port can be opened again when the game port
    // changes.
    SocketsClose(statusSocket);
    // The status port sits at a fixed distance from the game port: 20000 gives 20123.
    statusSocket = SocketsUdpOpenOn(Ipv4Bytes{0, 0, 0, 0}, uint16_t(gamePort + 123));
    return statusSocket >= 0;
}

bool QueryResponders::Pay(const IpAddress& to, int n)
{
    const uint32_t now = GNetClockMs();
    // The host's own budget is charged first and the shared one only if that succeeds. In the
    // other order, one flooding host would use up the shared budget with answers it is not even
    // sent.
    const bool host = perHost.Spend(to.Host(), uint32_t(n), now);
    if (host && allHosts.Spend(0, uint32_t(n), now))
        return true;
    // Told once a kind for the responder's life: a flood would otherwise
    // fill the console with the same line.
    bool& told = host ? toldAllHosts : toldPerHost;
    if (!told)
    {
        told = true;
        ReportRefusal("WARNING: a listing query from %s was not answered: %s; such refusals are not reported again",
                      to.ToString().AsChar(),
                      host ? "the answers to all hosts are over 64 KiB a second"
                           : "the answers to its host are over 8 KiB a second");
    }
    return false;
}

int32_t QueryResponders::ChallengeFor(const IpAddress& from, uint32_t minute) const
{
    // Ten bytes: four of address, two of port, four of minute. Hashing them with the secret lets
    // the server check a returned challenge by computing it again, so nothing is stored for a
    // sender that has not yet answered.
    uint8_t in[10];
    std::memcpy(in, from.bytes, 4);
    in[4] = uint8_t(from.port);
    in[5] = uint8_t(from.port >> 8);
    std::memcpy(in + 6, &minute, 4);
    uint8_t tag[8];
    crypto_shorthash(tag, in, sizeof(in), secret.data());
    // Half of the eight-byte tag is enough. A v of 5 becomes 0x01000005, or 16777221, and the
    // largest result is 1073741823, so the value is always positive as an int32_t.
    uint32_t v;
    std::memcpy(&v, tag, 4);
    // Never 0 (query tools read 0 as "no challenge") and at least eight
    // digits (their shortest challenge answer is 12 bytes).
    return int32_t((v & 0x3FFFFFFF) | 0x01000000);
}

// Writes the rules of the status answer as pairs of counted texts. The caller adds the byte that
// ends the list.
void QueryResponders::AddRules(UdpMessage& m) const
{
    const ServerReportInfo& r = device->reportInfo;
    auto rule = [&](const char* key, const std::string& value) {
        PutCounted(m, key);
        PutCounted(m, value);
    };
    rule("gamevariant", Num(r.gameVariant));
    // AsChar may give null, and building a std::string from null is undefined; the same guard
    // stands at the other report texts.
    rule("gamestate", r.gameState.AsChar() ? r.gameState.AsChar() : "");
    rule("teamplay", Num(r.teamPlay));
    rule("fraglimit", Num(r.fragLimit));
    rule("teamfraglimit", Num(r.teamFragLimit));
    rule("timeelapsed", Num(r.timeElapsed));
    rule("timelimit", Num(r.timeLimit));
    rule("numplayers", Num(r.numPlayers));
    rule("numspectators", Num(r.numSpectators));
    rule("maxplayers", Num(r.maxPlayers));
    rule("maxspectators", Num(r.maxSpectators));
    std::string mode;
    if (GScript.Initialized())
    {
        const ScriptObject v = GScript.Globals()["MPCfg"]["GameMode"];
        if (v.IsString())
            mode = v.GetString();
    }
    // Only the team modes listed here get red and blue scores and member lists; in other modes
    // those four rules are left out.
    if (mode == "Team Deathmatch" || mode == "Capture The Flag" || mode == "Last Man Standing" ||
        mode == "Capture The Artifact" || mode == "Gas Attack")
    {
        int red = 0, blue = 0;
        std::string redList, blueList;
        for (int i = 0; i < 16; ++i)
        {
            const auto& p = r.players[i];
            if (!p.used)
                continue;
            // Team 1 is red, and any other team number counts as blue.
            std::string& list = p.team == 1 ? redList : blueList;
            (p.team == 1 ? red : blue) += p.score;
            // Slots are numbered from 1: used slots 0 and 3 on one team give "1 4 ", and the
            // trailing space is taken off below.
            list += Num(i + 1) + " ";
        }
        // pop_back on an empty string is undefined, so a side without players is skipped.
        if (!redList.empty())
            redList.pop_back();
        if (!blueList.empty())
            blueList.pop_back();
        rule("redteamscore", Num(red));
        rule("blueteamscore", Num(blue));
        rule("redteam", redList);
        rule("blueteam", blueList);
    }
    static const char* const info[][2] = {{"admin", "Admin"}, {"email", "Email"}, {"url", "URL"},
                                          {"location", "Location"}, {"modname", "ModName"}};
    for (const auto& i : info)
    {
        const std::string v = CfgText(i[1]);
        // An unset contact entry is left out altogether, unlike the settings below, which are sent
        // whether set or not.
        if (!v.empty())
            rule(i[0], v);
    }
    if (GEngine && GEngine->driver.GetOSName().Len())
        rule("os", GEngine->driver.GetOSName().AsChar());
    // Rule name, script key and kind. The kind picks the form of the value: f gives true or false,
    // n a whole number, t the text, p only whether a text is set.
    static const char* const cfgRules[][3] = {
        {"cfg_allowbrightskins", "AllowBrightskins", "f"}, {"cfg_allowbunnyhopping", "AllowBunnyhopping", "f"},
        {"cfg_allowforwardrj", "AllowForwardRJ", "f"},     {"cfg_capturelimit", "CaptureLimit", "n"},
        {"cfg_dedicatedserver", "DedicatedServer", "f"},   {"cfg_fraglimit", "FragLimit", "n"},
        {"cfg_gamemode", "GameMode", "t"},                 {"cfg_limitfps", "LimitServerFPS", "f"},
        {"cfg_maxplayers", "MaxPlayers", "n"},             {"cfg_maxspectators", "MaxSpectators", "n"},
        {"cfg_nowarmup", "NoWarmup", "f"},                 {"cfg_powerupdrop", "PowerupDrop", "f"},
        {"cfg_powerups", "Powerups", "f"},                 {"cfg_public", "PublicServer", "f"},
        {"cfg_serverfps", "ServerFPS", "n"},               {"cfg_servername", "ServerName", "t"},
        {"cfg_serverport", "ServerPort", "n"},             {"cfg_password", "ServerPassword", "p"},
        {"cfg_stopmatchonteamquit", "StopMatchOnTeamQuit", "f"}, {"cfg_teamdamage", "TeamDamage", "f"},
        {"cfg_timelimit", "TimeLimit", "n"},               {"cfg_warmuptime", "WarmUpTime", "n"},
        {"cfg_weaponrespawntime", "WeaponRespawnTime", "n"}, {"cfg_weaponsstay", "WeaponsStay", "f"},
    };
    for (const auto& c : cfgRules)
    {
        const ScriptObject v = Cfg(c[1]);
        switch (c[2][0])
        {
        case 'f':
            rule(c[0], v.GetBool() ? "true" : "false");
            break;
        case 'n':
            // A setting that is not a number is sent as 0.
            rule(c[0], Num(v.IsNumber() ? int(v.GetFloat()) : 0));
            break;
        case 'p':
            // The password itself stays here; the rule tells only that there is one.
            rule(c[0], CfgText(c[1]).empty() ? "0" : "1");
            break;
        default:
            rule(c[0], CfgText(c[1]));
        }
    }
    // The order is part of the answer: each name owns the digit at its index, so with only
    // UserBankick allowed the fourth digit is 1 and the other nineteen are 0. A new name also
    // needs the length and the loop bound of 20 changed.
    static const char* const votes[] = {
        "UserAllowBrightskins", "UserAllowBunnyhopping", "UserAllowForwardRJ", "UserBankick", "UserCaptureLimit",
        "UserFragLimit", "UserGameMode", "UserKick", "UserLMSLives", "UserMapChange", "UserMaxPlayers",
        "UserMaxSpectators", "UserPowerupDrop", "UserPowerups", "UserReloadMap", "UserTeamDamage", "UserTimeLimit",
        "UserWeaponRespawnTime", "UserWeaponsStay", "UserStartupWeapon"};
    std::string voting(20, '0');
    for (int i = 0; i < 20; ++i)
        if (Cfg(votes[i]).GetBool())
            voting[size_t(i)] = '1';
    rule("cfg_votingallowed", voting);
    rule("IWTVProxy", r.iwtvProxy.AsChar() ? r.iwtvProxy.AsChar() : "");
    for (const auto& k : r.keys)
        rule(k.name.AsChar() ? k.name.AsChar() : "", k.value.AsChar() ? k.value.AsChar() : "");
}

bool QueryResponders::FromListingMaster(const IpAddress& from) const
{
    // Without a device or a reporter, no address counts as the master.
    return device && device->masterReporter && device->masterReporter->Master() == from;
}

uint64_t QueryResponders::ProvenKey(const IpAddress& from)
{
    // The address and its port: another port of the same host has shown
    // nothing, and anyone may send from it in that host's name.
    return uint64_t(from.Host()) << 16 | from.port;
}

bool QueryResponders::Proven(const IpAddress& from) const
{
    const auto it = proven.find(ProvenKey(from));
    // An entry that is too old no longer counts, though it stays in the table until Prove needs
    // the room.
    return it != proven.end() && GNetClockMs() - it->second < kProvenMs;
}

// Records that an address returned a valid challenge, or renews the time of one already recorded.
void QueryResponders::Prove(const IpAddress& from)
{
    const uint32_t now = GNetClockMs();
    const uint64_t key = ProvenKey(from);
    // Renewing a known address does not make the table grow, so the sweep runs only for a new one
    // at the limit.
    if (proven.size() >= kMaxProven && !proven.count(key))
    {
        // The table is bounded: the stale entries go, else the oldest one.
        for (auto it = proven.begin(); it != proven.end();)
            it = now - it->second >= kProvenMs ? proven.erase(it) : std::next(it);
        // Still full after the sweep means that every entry is fresh, and one has to make way.
        if (proven.size() >= kMaxProven)
        {
            auto oldest = proven.begin();
            // Ages are compared, not raw times, so the choice stays right after the clock wraps.
            for (auto it = proven.begin(); it != proven.end(); ++it)
                if (now - it->second > now - oldest->second)
                    oldest = it;
            proven.erase(oldest);
        }
    }
    proven[key] = now;
}

// Builds the answer of the status port: a heading, nine counted texts, the rules, then the
// players. Returns its size, or 0 for no answer.
int QueryResponders::BuildStatusAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out,
                                       int capacity)
{
    // A one-byte request leaves no room for an answer to an address that
    // has not shown it receives.
    if (n != 1 || bytes[0] != 's' || !Proven(from))
        return 0;
    const ServerReportInfo& r = device->reportInfo;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    // Four plain bytes without a length, unlike the fields that follow.
    m.WriteData("EYE1", 4);
    PutCounted(m, "grimholdpc");
    PutCounted(m, Num(device->port));
    PutCounted(m, r.hostName.AsChar() ? r.hostName.AsChar() : "");
    PutCounted(m, r.gameType.AsChar() ? r.gameType.AsChar() : "");
    PutCounted(m, r.mapName.AsChar() ? r.mapName.AsChar() : "");
    PutCounted(m, r.gameVersion.AsChar() ? r.gameVersion.AsChar() : "");
    PutCounted(m, r.passworded ? "1" : "0");
    PutCounted(m, Num(r.UsedPlayers()));
    PutCounted(m, Num(r.maxPlayers));
    AddRules(m);
    // This is what an empty counted text looks like. Standing where the next rule's key would be,
    // it ends the rules.
    m.WriteByte(1);
    for (int i = 0; i < 16; ++i)
    {
        const auto& p = r.players[i];
        if (!p.used)
            continue;
        // A team number outside 0 to 15 falls back to 0, so that it cannot index past the team
        // names.
        const int team = p.team >= 0 && p.team < 16 ? p.team : 0;
        m.WriteByte(0x3F);
        PutCounted(m, p.name.AsChar() ? p.name.AsChar() : "");
        PutCounted(m, r.teams[team].name.AsChar() ? r.teams[team].name.AsChar() : "");
        PutCounted(m, p.team == 1 ? "english" : "german");
        PutCounted(m, Num(p.score));
        PutCounted(m, Num(p.ping));
        PutCounted(m, "");
    }
    // An answer too large for one datagram is not sent at all rather than
    // cut in the middle of a field.
    return m.Failed() ? 0 : m.GetPos();
}

namespace
{
// A text of the key-value answers of the text query: as Clean, and no
// backslash (the separator).
std::string GpsText(const char* text)
{
    // The backslash parts keys from values, so one inside a name would shift every later pair:
    // "a\b" is sent as "a?b".
    std::string s = Clean(text);
    for (auto& c : s)
        if (c == '\\')
            c = '?';
    return s;
}

const char* Text(const String& s) { return s.AsChar() ? s.AsChar() : ""; }

// One of the three sections of a key-list request: how many keys (0xFF:
// every key, as a key-value list) and which.
struct KeySection
{
    int count = 0;
    // Points into the request and owns nothing, so a section is usable only while the request's
    // bytes are.
    const uint8_t* ids = nullptr;
};

// Reads "count, ids" three times from bytes [at, n); true when that is the
// whole rest and no count is 0xFF (the key-value forms are told apart
// before this).
bool ParseKeyList(const uint8_t* bytes, int at, int n, KeySection (&s)[3])
{
    // Bytes 02 01 03 00 00 ask for server keys 1 and 3, no player keys and no team keys. On
    // failure the sections may be partly filled and must not be used.
    for (auto& section : s)
    {
        if (at >= n || bytes[at] == 0xFF)
            return false;
        section.count = bytes[at++];
        // Checked before ids is used, so a count larger than what is left cannot lead a reader
        // past the request.
        if (section.count > n - at)
            return false;
        section.ids = bytes + at;
        at += section.count;
    }
    // Left-over bytes make the whole list invalid.
    return at == n;
}

// The form of the request that follows the instance id (and the
// challenge, where one is sent): flags for server keys, players and
// teams (each 00 or FF) with the split flag 01, or a key list.
enum class QueryForm
{
    None,
    KeyValues,
    KeyList
};

// Tells the form from the bytes at `at` to the end. The flags are tried first and need exactly
// four bytes, of which the last is not checked: FF 00 00 01 is KeyValues, while 00 00 00 is a key
// list asking for nothing.
QueryForm FormAt(const uint8_t* bytes, int at, int n)
{
    auto flag = [](uint8_t b) { return b == 0x00 || b == 0xFF; };
    if (n - at == 4 && flag(bytes[at]) && flag(bytes[at + 1]) && flag(bytes[at + 2]))
        return QueryForm::KeyValues;
    KeySection s[3];
    return ParseKeyList(bytes, at, n, s) ? QueryForm::KeyList : QueryForm::None;
}
} // namespace

bool QueryResponders::IsQuery(const uint8_t* bytes, int n)
{
    // This looks only at the heading; BuildGamePortAnswer checks the length and type, so a
    // datagram accepted here may still get no answer.
    return (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFD) || IsTextQuery(bytes, n);
}

bool QueryResponders::IsTextQuery(const uint8_t* bytes, int n)
{
    static const char kStatus[] = "\\status\\";
    // The match is exact: eight bytes, no terminator and nothing after them.
    return n == int(sizeof(kStatus) - 1) && std::memcmp(bytes, kStatus, sizeof(kStatus) - 1) == 0;
}

std::string QueryResponders::ServerKey(int id) const
{
    const ServerReportInfo& r = device->reportInfo;
    switch (id)
    {
    case 1: return Text(r.hostName);
    case 2: return "grimholdpc";
    case 3: return Text(r.gameVersion);
    case 4: return Num(device->port);
    case 5: return Text(r.mapName);
    case 6: return Text(r.gameType);
    case 7: return Num(r.gameVariant);
    case 8: return Num(r.UsedPlayers());
    case 9: return Num(r.UsedTeams());
    case 10: return Num(r.maxPlayers);
    case 11: return Text(r.reportedGameState);
    case 12: return Num(r.teamPlay);
    case 13: return Num(r.fragLimit);
    case 14: return Num(r.teamFragLimit);
    case 15: return Num(r.timeElapsed);
    case 16: return Num(r.timeLimit);
    case 19: return r.passworded ? "1" : "0";
    // An unknown id still yields a text. Key-list answers carry values without their names, so a
    // skipped one would shift all the values after it.
    default: return "";
    }
}

// Player ids for every game-port form with numbered keys. Unknown ids give an empty text, for the
// same reason as in ServerKey.
std::string QueryResponders::PlayerKey(const ServerReportInfo::Player& p, int id)
{
    switch (id)
    {
    case 21: return Text(p.name);
    case 22: return Num(p.score);
    case 24: return Num(p.ping);
    case 25: return Num(p.team);
    case 26: return Num(p.deaths);
    default: return "";
    }
}

std::string QueryResponders::TeamKey(const ServerReportInfo::Team& t, int id)
{
    switch (id)
    {
    case 28: return Text(t.name);
    case 29: return Num(t.score);
    default: return "";
    }
}

// Writes key and value texts in turn with no end mark; both callers follow it with a zero byte.
void QueryResponders::AddServerKeys(UdpMessage& m) const
{
    const ServerReportInfo& r = device->reportInfo;
    auto kv = [&](const char* key, const std::string& value) {
        PutText(m, key);
        PutText(m, value.c_str());
    };
    kv("hostname", Text(r.hostName));
    kv("gamever", Text(r.gameVersion));
    kv("mapname", Text(r.mapName));
    kv("gametype", Text(r.gameType));
    kv("numplayers", Num(r.UsedPlayers()));
    kv("numteams", Num(r.UsedTeams()));
    kv("maxplayers", Num(r.maxPlayers));
    kv("gamemode", Text(r.reportedGameState));
    kv("teamplay", Num(r.teamPlay));
    kv("fraglimit", Num(r.fragLimit));
    kv("timelimit", Num(r.timeLimit));
    kv("password", r.passworded ? "1" : "0");
    kv("max_spectators", Num(r.maxSpectators));
    kv("passworded", r.passworded ? "1" : "0");
    kv("IWTVProxy", Text(r.iwtvProxy));
    // An extra key holds either a text or a number, and k.text tells which one is valid.
    for (const auto& k : r.keys)
        kv(Text(k.name), k.text ? std::string(Text(k.value)) : Num(k.intValue));
}

int QueryResponders::BuildChallengeAnswer(const uint8_t* id, const IpAddress& from, uint8_t* out, int capacity)
{
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    // The answer begins with the type byte of the challenge request and the asker's four id bytes,
    // by which it can match the answer to its request.
    m.WriteByte(0x09);
    m.WriteData(reinterpret_cast<const char*>(id), 4);
    // Sent as decimal text, although the asker returns it as four binary bytes. The minute is part
    // of the hash, so the number changes with it.
    m.WriteString(Num(ChallengeFor(from, GNetClockMs() / 60000)).c_str());
    return m.Failed() ? 0 : m.GetPos();
}

// Answers the flag form: an optional list of server keys, then optional player and team sections
// laid out field by field. `flags` must point at three or more readable bytes, which FormAt has
// made sure of.
int QueryResponders::BuildKeyValueAnswer(const uint8_t* id, const uint8_t* flags, uint8_t* out, int capacity)
{
    const ServerReportInfo& r = device->reportInfo;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    m.WriteByte(0x00);
    m.WriteData(reinterpret_cast<const char*>(id), 4);
    m.WriteString("splitnum");
    m.WriteByte(0x80);
    m.WriteByte(0x00);
    const bool wantServer = flags[0] == 0xFF;
    const bool wantPlayers = flags[1] == 0xFF;
    // The team section only when teams are in use: query tools read an
    // empty one into the players.
    const bool wantTeams = flags[2] == 0xFF && r.UsedTeams() > 0;
    if (wantServer)
        AddServerKeys(m);
    // Ends the server keys, and is written even when none were asked for.
    m.WriteByte(0);
    if (wantPlayers)
    {
        m.WriteByte(0x01);
        // The two arrays run in parallel: keys[f] is the id whose value goes under fields[f].
        static const int keys[] = {21, 22, 26, 24, 25};
        static const char* const fields[] = {"player_", "score_", "deaths_", "ping_", "team_"};
        // One field for all players, then the next: names, then scores, then deaths. UsedPlayer
        // gives null past the last player, which ends the inner loop.
        for (int f = 0; f < 5; ++f)
        {
            PutText(m, fields[f]);
            m.WriteByte(0);
            for (int i = 0; const ServerReportInfo::Player* p = r.UsedPlayer(i); ++i)
                PutText(m, PlayerKey(*p, keys[f]).c_str());
            // This zero closes one field; the one after the loop closes the whole section.
            m.WriteByte(0);
        }
        m.WriteByte(0);
    }
    if (wantTeams)
    {
        m.WriteByte(0x02);
        static const char* const fields[] = {"team_t", "score_t"};
        for (int f = 0; f < 2; ++f)
        {
            PutText(m, fields[f]);
            m.WriteByte(0);
            for (int i = 0; const ServerReportInfo::Team* t = r.UsedTeam(i); ++i)
                PutText(m, TeamKey(*t, 28 + f).c_str());
            m.WriteByte(0);
        }
        m.WriteByte(0);
    }
    // As in the status answer, a message that ran out of room is dropped whole.
    return m.Failed() ? 0 : m.GetPos();
}

// Answers a request that names the values it wants. Only values are sent, in the order of the ids,
// so the asker has to remember what it asked for.
int QueryResponders::BuildKeyListAnswer(const uint8_t* id, const uint8_t* bytes, int at, int n, uint8_t* out,
                                        int capacity)
{
    KeySection s[3];
    if (!ParseKeyList(bytes, at, n, s))
        return 0;
    const ServerReportInfo& r = device->reportInfo;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    m.WriteByte(0x00);
    m.WriteData(reinterpret_cast<const char*>(id), 4);
    for (int k = 0; k < s[0].count; ++k)
        PutText(m, ServerKey(s[0].ids[k]).c_str());
    // A section with no ids leaves out even its separator and count.
    if (s[1].count > 0)
    {
        m.WriteByte(0);
        m.WriteByte(uint8_t(r.UsedPlayers()));
        // Player by player here, unlike the key-value form: ids 21 and 22 with two players give
        // name, score, name, score.
        for (int i = 0; const ServerReportInfo::Player* p = r.UsedPlayer(i); ++i)
            for (int k = 0; k < s[1].count; ++k)
                PutText(m, PlayerKey(*p, s[1].ids[k]).c_str());
    }
    if (s[2].count > 0)
    {
        m.WriteByte(0);
        m.WriteByte(uint8_t(r.UsedTeams()));
        for (int i = 0; const ServerReportInfo::Team* t = r.UsedTeam(i); ++i)
            for (int k = 0; k < s[2].count; ++k)
                PutText(m, TeamKey(*t, s[2].ids[k]).c_str());
    }
    return m.Failed() ? 0 : m.GetPos();
}

// Answers the form without a challenge. The caller must have checked that the address is proven,
// since nothing here does.
int QueryResponders::BuildSectionsAnswer(const uint8_t* id, const uint8_t* flags, uint8_t* out, int capacity)
{
    const ServerReportInfo& r = device->reportInfo;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    m.WriteByte(0x00);
    m.WriteData(reinterpret_cast<const char*>(id), 4);
    if (flags[0] == 0xFF)
        AddServerKeys(m);
    m.WriteByte(0);
    // The player and team sections are always there (query tools read
    // them whatever they asked for); a section not asked for counts none.
    const int players = flags[1] == 0xFF ? r.UsedPlayers() : 0;
    PutCountBE(m, players);
    static const int playerKeys[] = {21, 22, 26, 24, 25};
    static const char* const playerFields[] = {"player_", "score_", "deaths_", "ping_", "team_"};
    // The names of the fields come once, ahead of the rows, and playerKeys must stay in the same
    // order.
    for (const char* f : playerFields)
        PutText(m, f);
    m.WriteByte(0);
    for (int i = 0; i < players; ++i)
    {
        const ServerReportInfo::Player* p = r.UsedPlayer(i);
        for (int key : playerKeys)
        {
            // An empty value would read as the end of the section.
            const std::string v = PlayerKey(*p, key);
            PutText(m, v.empty() ? "?" : v.c_str());
        }
    }
    // Teams follow the same plan: a two-byte count, the field names, a zero, then one name and
    // score for each team.
    const int teams = flags[2] == 0xFF ? r.UsedTeams() : 0;
    PutCountBE(m, teams);
    PutText(m, "team_t");
    PutText(m, "score_t");
    m.WriteByte(0);
    for (int i = 0; i < teams; ++i)
    {
        const ServerReportInfo::Team* t = r.UsedTeam(i);
        PutText(m, TeamKey(*t, 28).c_str());
        PutText(m, TeamKey(*t, 29).c_str());
    }
    return m.Failed() ? 0 : m.GetPos();
}

// Answers the text query with one string of backslash-separated pairs, built in memory first and
// copied out only if it fits.
int QueryResponders::BuildTextAnswer(uint8_t* out, int capacity)
{
    const ServerReportInfo& r = device->reportInfo;
    std::string a;
    auto kv = [&](const std::string& key, const std::string& value) {
        // Each pair brings its own leading backslashes, as in \mapname\dm1, so pairs can be
        // appended in any number.
        a += '\\';
        a += GpsText(key.c_str());
        a += '\\';
        a += GpsText(value.c_str());
    };
    kv("gamename", "grimholdpc");
    kv("gamever", Text(r.gameVersion));
    kv("hostname", Text(r.hostName));
    kv("hostport", Num(device->port));
    kv("mapname", Text(r.mapName));
    kv("gametype", Text(r.gameType));
    kv("numplayers", Num(r.UsedPlayers()));
    kv("maxplayers", Num(r.maxPlayers));
    kv("gamemode", Text(r.reportedGameState));
    kv("timelimit", Num(r.timeLimit));
    kv("fraglimit", Num(r.fragLimit));
    kv("password", r.passworded ? "1" : "0");
    for (const auto& k : r.keys)
        kv(Text(k.name), k.text ? std::string(Text(k.value)) : Num(k.intValue));
    for (int i = 0; const ServerReportInfo::Player* p = r.UsedPlayer(i); ++i)
    {
        // Numbers run over the used players from 0, not over their slots, so there are no gaps.
        const std::string n = Num(i);
        kv("player_" + n, Text(p->name));
        kv("score_" + n, Num(p->score));
        // The same score goes out under a second name, beside score_.
        kv("frags_" + n, Num(p->score));
        kv("ping_" + n, Num(p->ping));
        kv("team_" + n, Num(p->team));
        kv("deaths_" + n, Num(p->deaths));
    }
    for (int i = 0; const ServerReportInfo::Team* t = r.UsedTeam(i); ++i)
        kv("team_t" + Num(i), Text(t->name));
    a += "\\final\\\\queryid\\1.1";
    // An answer over the capacity is dropped whole; cut short, it would lose the closing part that
    // ends it.
    if (int(a.size()) > capacity)
        return 0;
    std::memcpy(out, a.data(), a.size());
    return int(a.size());
}

// Decides which answer a game-port datagram gets and builds it into `out`. It sends nothing, but a
// valid challenge changes the table of proven addresses.
int QueryResponders::BuildGamePortAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out,
                                         int capacity)
{
    if (IsTextQuery(bytes, n))
    {
        if (Proven(from))
            return BuildTextAnswer(out, capacity);
        // An address that is not proven gets the closing part alone: a complete answer that holds
        // no data. The terminator is left out of both the size check and the copy.
        static const char kEnd[] = "\\final\\\\queryid\\1.1";
        if (capacity < int(sizeof(kEnd) - 1))
            return 0;
        std::memcpy(out, kEnd, sizeof(kEnd) - 1);
        return int(sizeof(kEnd) - 1);
    }
    // Two heading bytes, the type and four id bytes make seven, the least that any request below
    // can have.
    if (n < 7 || !IsQuery(bytes, n))
        return 0;
    const uint8_t* id = bytes + 3;
    if (bytes[2] == 0x09)
        return n == 7 ? BuildChallengeAnswer(id, from, out, capacity) : 0;
    if (bytes[2] != 0x00)
        return 0;
    // The one form without a challenge: three section flags.
    if (n == 10)
        return Proven(from) ? BuildSectionsAnswer(id, bytes + 7, out, capacity)
                            : BuildChallengeAnswer(id, from, out, capacity);
    // Challenges change with the minute of the clock, and the one before is accepted too: one
    // given out late in minute 10 works to the end of minute 11. Each is therefore good for
    // between one and two minutes.
    const uint32_t minute = GNetClockMs() / 60000;
    if (n >= 11)
    {
        // The challenge returns high byte first: 01 00 00 05 is 16777221. Flags sent without one
        // are read here as well, but FF FF FF 01 gives a negative number, which ChallengeFor
        // cannot produce, so they are not taken for a match.
        const int32_t asked =
            int32_t(uint32_t(bytes[7]) << 24 | uint32_t(bytes[8]) << 16 | uint32_t(bytes[9]) << 8 | bytes[10]);
        const bool known = asked == ChallengeFor(from, minute) || asked == ChallengeFor(from, minute - 1);
        // The form is read from behind the four challenge bytes; the case of a missing challenge
        // is tried later, from offset 7.
        const QueryForm form = FormAt(bytes, 11, n);
        // The listing master queries back from its one fixed port, every
        // third of its time-out: were that to prove its address, anyone
        // could send requests in the master's name and draw full answers
        // to it, from this server's budget. It reads what it needs with
        // its challenge, as here.
        if (known && form != QueryForm::None && !FromListingMaster(from))
            Prove(from);
        if (known && form == QueryForm::KeyValues)
            return BuildKeyValueAnswer(id, bytes + 11, out, capacity);
        if (known && form == QueryForm::KeyList)
            return BuildKeyListAnswer(id, bytes, 11, n, out, capacity);
        // After the right challenge, bytes of no known form get nothing:
        // they are not read again as a request without one (the challenge
        // itself could pass for the start of a key list).
        if (known)
            return 0;
        // A request of a known form sent without its challenge, or with
        // one that is stale or wrong, gets a fresh challenge to send it
        // again with (as small as the challenge answer, never more).
        if (form != QueryForm::None || FormAt(bytes, 7, n) != QueryForm::None)
            return BuildChallengeAnswer(id, from, out, capacity);
    }
    // Reached by requests too short for a challenge and by those whose form is not known at either
    // offset.
    return 0;
}

void QueryResponders::HandleGamePortQuery(const uint8_t* bytes, int n, const IpAddress& from)
{
    uint8_t out[MAX_UDP_PACKET_SIZE];
    // The size is known before the charge, so the budgets count the bytes of real answers;
    // requests that get none cost nothing.
    const int size = BuildGamePortAnswer(bytes, n, from, out, sizeof(out));
    if (size <= 0 || !Pay(from, size))
        return;
    UdpMessage m(reinterpret_cast<char*>(out), size);
    device->LowLayer_Write(from, &m);
}

// Empties the status socket without blocking. False means only that the port is not open, not that
// nothing came.
bool QueryResponders::ServiceStatusPort()
{
    if (statusSocket < 0)
        return false;
    // At most 64 datagrams a call, so a flood cannot hold the caller here; the rest wait for the
    // next call.
    for (int i = 0; i < 64; ++i)
    {
        uint8_t in[64];
        int n = 0;
        Ipv4Bytes fromBytes{};
        IpAddress from;
        const SocketResult r = SocketsReceive(statusSocket, in, sizeof(in), n, fromBytes, from.port);
        if (r == SocketWouldBlock)
            break;
        // A failed receive uses up one of the 64 turns, so an error that keeps coming back still
        // ends the loop.
        if (r != SocketOk)
            continue;
        // The receive call has already filled in the port; with the address copied, `from` serves
        // for the proof and the budgets.
        std::memcpy(from.bytes, fromBytes.data(), 4);
        uint8_t out[MAX_UDP_PACKET_SIZE];
        const int size = BuildStatusAnswer(in, n, from, out, sizeof(out));
        if (size <= 0 || !Pay(from, size))
            continue;
        // Sent from the status socket itself, so that the answer comes from the port that was
        // asked.
        SocketsSend(statusSocket, out, size, fromBytes, from.port);
    }
    return true;
}
