#pragma once

#include "Core/Math/Vector.h"

class Entity;

// The game-side glue between the engine and a host program. Each host
// derives from it and hands a factory to the engine through OurGame; the
// state machine makes the object when a state needs one and the frame calls
// Tick, whose order of work depends on the engine state.
class EngineGame
{
public:
    EngineGame() = default;
    EngineGame(const EngineGame&) = default;
    EngineGame& operator=(const EngineGame&) = default;
    virtual ~EngineGame() = default;

    // The host's per-frame input handling, after the input system's tick.
    virtual void HandleInput() = 0;
    // The host applies the video settings.
    virtual void ApplyVideoSettings(bool apply) = 0;
    // Called first by Close.
    virtual void OnClose() {}
    virtual bool QueryFlag() = 0;

    // Makes the view, picks the 3D sound provider and starts the game
    // scripts ("Game:Init()").
    void Initialize();
    void Tick(bool inactive, float dt);
    // OnClose, then releases the engine's loaded level.
    void Close();

    void ShowMenu(bool inGame);
    void HideMenu();
    void SwitchMenu(bool force);
    void SwitchMapSelect(bool force);
    void SwitchConsole();
    void ShowMPStats();
    void HideMPStats();
    // Shows the card board in the graphics device's slot (the map-select
    // screen closes first, the world stays hidden behind the board), or
    // hides it when shown.
    void SwitchMagicBoard(bool force);

    // A player model entity with its two physics bodies, placed at
    // (0, 100, 0); null (after an error box) when it cannot be made.
    Entity* CreatePlayer(char const* modelName, bool keepRagdoll);
    // While a demo plays back: puts the camera at the player's head and
    // turns it to the recorded angles (pitch in degrees, yaw in radians or
    // the marker 1000 for "keep").
    void RecordingUpdateViewFromPlayer(Entity* player, float pitch, float yaw);

    Vector demoViewPosition{0, 0, 0};
    bool paused = false;
    bool initialised = false;
    bool inGameMenu = false;
    // The per-frame script hooks ("Game_Tick", "Game_Tick2", "Game_Tick3",
    // "Game_Render", "Game_PostRender") run only while this is true. Off
    // after construction: each host's game turns it on; the editor's
    // "Disable Scripts" flips it.
    bool scriptHooks = false;

private:
    void Hook(char const* function, float dt);
    void LocalPlayerMove(float dt);
};
