-- Demos of the sample game: the console's "record NAME", "stop",
-- "play NAME" and "timedemo NAME", and the hooks the demo recorder calls.
-- A recording is "../Recordings/NAME.iwd"; the engine takes a NAME of 1 to
-- 32 letters, digits, "_" or "-" only.
Demo = {}

-- The level being recorded.
function Game_DemoGetMapName() return Game.Level or "" end

-- Playback: the recorded level, without the game's own player (the
-- recording brings the camera and the entities it saw).
function Game_DemoLoadLevel(name)
    Player.Id = nil
    if not Game:LoadLevel(name) then
        Sample:Say("play: the level " .. tostring(name) .. " is not in the data tree")
    end
end

-- One view record a step: the camera.
function Game:RecordPlayers() CONSOLE.DemoRecordPlayer(0, 0, 0) end

-- After playback the game goes back to its menu scene: no level.
function Game:NewLevel(name)
    Game.Level = nil
    Player.Id = nil
    Sample.Started = false
    print("DEMO menu scene")
    io.stdout:flush()
end

-- The stream volumes (percent) that the end of a playback gives back:
-- slot 0 holds the game's music loop.
if Cfg.AmbientVolume == nil then Cfg.AmbientVolume = 60 end
if Cfg.MusicVolume == nil then Cfg.MusicVolume = 60 end

-- A playback brings its own sounds: the game's start-up sounds wait for
-- its end.
local startSound = Game.StartSound
function Game:StartSound()
    if CONSOLE.DemoIsPlaying() then return end
    return startSound(self)
end

-- The game has no AI to hold during playback.
GlobalAIDisable = GlobalAIDisable or function() end

-- While a demo plays the recording moves the camera, not the player.
local placeCamera = Player.PlaceCamera
function Player:PlaceCamera()
    if Game.CameraFromPlayer == false then return end
    return placeCamera(self)
end

-- The recorder's console messages go to standard output too, as the
-- game's own answers do (DSConsole_AddMessage prints those itself).
if CONSOLE and CONSOLE.AddMessage then
    local consoleAdd = CONSOLE.AddMessage
    local answering = false
    function CONSOLE.AddMessage(text, ...)
        if not answering then
            print(tostring(text))
            io.stdout:flush()
        end
        return consoleAdd(text, ...)
    end
    local say = DSConsole_AddMessage
    function DSConsole_AddMessage(text)
        answering = true
        say(text)
        answering = false
    end
end

Game.AddCommand("record", "records a demo (record NAME)", function(rest)
    CONSOLE.DemoRecord(rest)
end)
Game.AddCommand("stop", "stops recording or playing a demo", function() CONSOLE.DemoStop() end)
Game.AddCommand("play", "plays a demo at its pace (play NAME)", function(rest) CONSOLE.DemoPlay(rest) end)
Game.AddCommand("timedemo", "plays a demo as fast as it can (timedemo NAME)", function(rest)
    CONSOLE.DemoPlay(rest, true)
end)
