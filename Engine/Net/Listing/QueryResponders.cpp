#include "Net/Listing/QueryResponders.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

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
    m.WriteByte(uint8_t(s.size() + 1));
    m.WriteData(s.data(), int(s.size()));
}

std::string Num(int v) { return std::to_string(v); }

ScriptObject Cfg(const char* key)
{
    if (!GScript.Initialized())
        return ScriptObject();
    return GScript.Globals()["Cfg"][key];
}

std::string CfgText(const char* key)
{
    const ScriptObject v = Cfg(key);
    if (v.IsString())
        return v.GetString();
    if (v.IsNumber())
        return Num(int(v.GetFloat()));
    return "";
}
} // namespace

QueryResponders::QueryResponders(NetworkDevice2* d) : device(d)
{
    if (sodium_init() >= 0)
        randombytes_buf(secret.data(), secret.size());
}

QueryResponders::~QueryResponders() { SocketsClose(statusSocket); }

bool QueryResponders::OpenStatusPort(uint16_t gamePort)
{
    SocketsClose(statusSocket);
    statusSocket = SocketsUdpOpenOn(Ipv4Bytes{0, 0, 0, 0}, uint16_t(gamePort + 123));
    return statusSocket >= 0;
}

bool QueryResponders::Pay(const IpAddress& to, int n)
{
    const uint32_t now = GNetClockMs();
    return perHost.Spend(to.Host(), uint32_t(n), now) && allHosts.Spend(0, uint32_t(n), now);
}

int32_t QueryResponders::ChallengeFor(const IpAddress& from, uint32_t minute) const
{
    uint8_t in[10];
    std::memcpy(in, from.bytes, 4);
    in[4] = uint8_t(from.port);
    in[5] = uint8_t(from.port >> 8);
    std::memcpy(in + 6, &minute, 4);
    uint8_t tag[8];
    crypto_shorthash(tag, in, sizeof(in), secret.data());
    int32_t v;
    std::memcpy(&v, tag, 4);
    return v & 0x3FFFFFFF;
}

void QueryResponders::AddRules(UdpMessage& m) const
{
    const ServerReportInfo& r = device->reportInfo;
    auto rule = [&](const char* key, const std::string& value) {
        PutCounted(m, key);
        PutCounted(m, value);
    };
    rule("gamevariant", Num(r.gameVariant));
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
            std::string& list = p.team == 1 ? redList : blueList;
            (p.team == 1 ? red : blue) += p.score;
            list += Num(i + 1) + " ";
        }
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
        if (!v.empty())
            rule(i[0], v);
    }
    if (GEngine && GEngine->driver.GetOSName().Len())
        rule("os", GEngine->driver.GetOSName().AsChar());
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
            rule(c[0], Num(v.IsNumber() ? int(v.GetFloat()) : 0));
            break;
        case 'p':
            rule(c[0], CfgText(c[1]).empty() ? "0" : "1");
            break;
        default:
            rule(c[0], CfgText(c[1]));
        }
    }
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

int QueryResponders::BuildStatusAnswer(const uint8_t* bytes, int n, uint8_t* out, int capacity)
{
    if (n != 1 || bytes[0] != 's')
        return 0;
    const ServerReportInfo& r = device->reportInfo;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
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
    m.WriteByte(1);
    for (int i = 0; i < 16; ++i)
    {
        const auto& p = r.players[i];
        if (!p.used)
            continue;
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

int QueryResponders::BuildGamePortAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out,
                                         int capacity)
{
    if (n < 7 || !IsQuery(bytes, n))
        return 0;
    UdpMessage m(reinterpret_cast<char*>(out), capacity);
    const uint32_t minute = GNetClockMs() / 60000;
    if (bytes[2] == 0x09)
    {
        if (n != 7)
            return 0;
        m.WriteByte(0x09);
        m.WriteData(reinterpret_cast<const char*>(bytes + 3), 4);
        m.WriteString(Num(ChallengeFor(from, minute)).c_str());
        return m.Failed() ? 0 : m.GetPos();
    }
    if (bytes[2] != 0x00 || n != 15)
        return 0;
    const int32_t asked = int32_t(uint32_t(bytes[7]) << 24 | uint32_t(bytes[8]) << 16 | uint32_t(bytes[9]) << 8 | bytes[10]);
    if (asked != ChallengeFor(from, minute) && asked != ChallengeFor(from, minute - 1))
        return 0;
    const ServerReportInfo& r = device->reportInfo;
    m.WriteByte(0x00);
    m.WriteData(reinterpret_cast<const char*>(bytes + 3), 4);
    m.WriteString("splitnum");
    m.WriteByte(0x80);
    m.WriteByte(0x00);
    auto kv = [&](const char* key, const std::string& value) {
        PutText(m, key);
        PutText(m, value.c_str());
    };
    const bool wantServer = bytes[11] == 0xFF;
    const bool wantPlayers = bytes[12] == 0xFF;
    // The team section only when teams are in use: query tools read an
    // empty one into the players.
    const bool wantTeams = bytes[13] == 0xFF && r.UsedTeams() > 0;
    if (wantServer)
    {
        kv("hostname", r.hostName.AsChar() ? r.hostName.AsChar() : "");
        kv("gamever", r.gameVersion.AsChar() ? r.gameVersion.AsChar() : "");
        kv("mapname", r.mapName.AsChar() ? r.mapName.AsChar() : "");
        kv("gametype", r.gameType.AsChar() ? r.gameType.AsChar() : "");
        kv("numplayers", Num(r.UsedPlayers()));
        kv("numteams", Num(r.UsedTeams()));
        kv("maxplayers", Num(r.maxPlayers));
        kv("gamemode", r.reportedGameState.AsChar() ? r.reportedGameState.AsChar() : "");
        kv("teamplay", Num(r.teamPlay));
        kv("fraglimit", Num(r.fragLimit));
        kv("timelimit", Num(r.timeLimit));
        kv("password", r.passworded ? "1" : "0");
        kv("max_spectators", Num(r.maxSpectators));
        kv("passworded", r.passworded ? "1" : "0");
        kv("IWTVProxy", r.iwtvProxy.AsChar() ? r.iwtvProxy.AsChar() : "");
        for (const auto& k : r.keys)
            kv(k.name.AsChar() ? k.name.AsChar() : "",
               k.text ? std::string(k.value.AsChar() ? k.value.AsChar() : "") : Num(k.intValue));
    }
    m.WriteByte(0);
    if (wantPlayers)
    {
        m.WriteByte(0x01);
        static const char* const fields[] = {"player_", "score_", "deaths_", "ping_", "team_"};
        for (int f = 0; f < 5; ++f)
        {
            PutText(m, fields[f]);
            m.WriteByte(0);
            for (int i = 0; const ServerReportInfo::Player* p = r.UsedPlayer(i); ++i)
            {
                switch (f)
                {
                case 0: PutText(m, p->name.AsChar()); break;
                case 1: PutText(m, Num(p->score).c_str()); break;
                case 2: PutText(m, Num(p->deaths).c_str()); break;
                case 3: PutText(m, Num(p->ping).c_str()); break;
                default: PutText(m, Num(p->team).c_str()); break;
                }
            }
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
                PutText(m, f == 0 ? t->name.AsChar() : Num(t->score).c_str());
            m.WriteByte(0);
        }
        m.WriteByte(0);
    }
    return m.Failed() ? 0 : m.GetPos();
}

void QueryResponders::HandleGamePortQuery(const uint8_t* bytes, int n, const IpAddress& from)
{
    uint8_t out[MAX_UDP_PACKET_SIZE];
    const int size = BuildGamePortAnswer(bytes, n, from, out, sizeof(out));
    if (size <= 0 || !Pay(from, size))
        return;
    UdpMessage m(reinterpret_cast<char*>(out), size);
    device->LowLayer_Write(from, &m);
}

bool QueryResponders::ServiceStatusPort()
{
    if (statusSocket < 0)
        return false;
    for (int i = 0; i < 64; ++i)
    {
        uint8_t in[64];
        int n = 0;
        Ipv4Bytes fromBytes{};
        IpAddress from;
        const SocketResult r = SocketsReceive(statusSocket, in, sizeof(in), n, fromBytes, from.port);
        if (r == SocketWouldBlock)
            break;
        if (r != SocketOk)
            continue;
        std::memcpy(from.bytes, fromBytes.data(), 4);
        uint8_t out[MAX_UDP_PACKET_SIZE];
        const int size = BuildStatusAnswer(in, n, out, sizeof(out));
        if (size <= 0 || !Pay(from, size))
            continue;
        SocketsSend(statusSocket, out, size, fromBytes, from.port);
    }
    return true;
}
