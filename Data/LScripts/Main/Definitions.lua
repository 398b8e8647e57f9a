-- Constants shared by the sample game's scripts.
Definitions = {
    Version = "1.4",
    EngineStates = {
        Closed = 0,
        Spectator = 1,
        LocalGame = 2,
        DedicatedServer = 3,
        ListenServer = 4,
        Client = 5,
    },
    GameModes = {
        "Free For All",
        "Team Deathmatch",
        "Last Man Standing",
        "Capture The Artifact",
        "Gas Attack",
        "Duelist",
    },
}
