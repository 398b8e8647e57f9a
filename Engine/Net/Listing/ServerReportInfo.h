#pragma once

#include <cstdint>
#include <vector>

#include "Core/Text/String.h"

class NetworkDevice2;

// The values a server publishes to game-listing queries, filled by the
// scripts (GAMESPY, NET) and the device.
struct ServerReportInfo
{
    struct Player
    {
        bool used = false;
        String name;
        int32_t score = 0;
        uint16_t ping = 999;
        int32_t team = 0;
        int32_t deaths = 0;
    };
    struct Team
    {
        bool used = false;
        String name = String("Undefined");
        int32_t score = 0;
    };
    struct Key
    {
        int32_t number = 0;
        String name;
        bool text = false;
        String value;
        int32_t intValue = 0;
    };

    String hostName = String("Ironwake MP");
    String mapName = String("None");
    String gameType = String("Default");
    int32_t gameVariant = 1;
    String gameState = String("Finished");
    String gameVersion = String("0.0");
    String extraText; // the further text of GAMESPY.SetServerInfo
    String iwtvProxy;
    int32_t maxPlayers = 16;
    int32_t maxSpectators = 1;
    int32_t teamPlay = 0;
    int32_t fragLimit = 0;
    int32_t teamFragLimit = 0;
    int32_t timeLimit = 0;
    int32_t timeElapsed = 0;
    int32_t numPlayers = 0;
    int32_t numSpectators = 0;
    // The server's password is kept only as the key derived from it; this
    // flag says whether one is set.
    bool passworded = false;
    Player players[16];
    Team teams[16];
    String reportedGameState = String("closedwaiting");
    int32_t gamePhase = 0;
    NetworkDevice2* device = nullptr;
    std::vector<Key> keys;
    bool stateChangePending = false;

    int UsedPlayers() const;
    int UsedTeams() const;
    // The n-th used slot, null beyond them.
    const Player* UsedPlayer(int n) const;
    const Team* UsedTeam(int n) const;
};
