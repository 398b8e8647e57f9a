-- The spectator relay in the sample game: the console's "watch HOST
-- [password]" watches a server's match through its relay, "tvrecord NAME"
-- records what the relay shows to "../Recordings/NAME.iwtv", "tvstop" ends
-- the recording.
Game.AddCommand("watch", "watches a server's match (watch HOST[:PORT] [password])", function(rest)
    if not rest or rest == "" then return Sample:Say("watch: a host to watch") end
    KMENU.JoinIWTV(rest)
    Sample:Say("watching " .. string.gsub(rest, "%s.*", ""))
end)
Game.AddCommand("tvrecord", "records the watched match (tvrecord NAME)", function(rest)
    if not rest or not string.find(rest, "^[%w_%-]+$") or string.len(rest) > 32 then
        return Sample:Say("tvrecord: a name is up to 32 letters, digits, _ or -")
    end
    KMENU.IWTVRecordStart(rest)
    Sample:Say("recording " .. rest)
end)
Game.AddCommand("tvstop", "ends the recording of the watched match", function()
    KMENU.IWTVRecordStop()
    Sample:Say("recording stopped")
end)

-- The spectator's free camera: the mouse turns it, the movement keys fly it
-- along the view. It starts above the yard where joining players appear.
Spectator = { X = 19, Y = 4, Z = -4, Yaw = 0, Pitch = 25, Speed = 6, LookSpeed = 0.2 }

function Spectator:Tick(dt)
    local dx, dy = MOUSE.GetDelta()
    local k = self.LookSpeed * (Tweak and Tweak.MouseSensitivity or 1)
    self.Yaw = (self.Yaw + dx * k) % 360
    self.Pitch = math.max(-80, math.min(80, self.Pitch + dy * k))
    local forward = (INP.Key(87) == 1 and 1 or 0) - (INP.Key(83) == 1 and 1 or 0) -- W, S
    local right = (INP.Key(68) == 1 and 1 or 0) - (INP.Key(65) == 1 and 1 or 0)   -- D, A
    if forward ~= 0 or right ~= 0 then
        local fx, fy, fz = CAM.GetForwardVector()
        local rx, ry, rz = CAM.GetRightVector()
        local s = self.Speed * dt
        self.X = self.X + (fx * forward + rx * right) * s
        self.Y = self.Y + (fy * forward + ry * right) * s
        self.Z = self.Z + (fz * forward + rz * right) * s
    end
    CAM.SetPos(self.X, self.Y, self.Z)
    CAM.SetAng(self.Yaw, self.Pitch, 0)
end

local sampleTick = Sample.Tick
function Sample:Tick(dt)
    if Game.State == Definitions.EngineStates.Spectator then
        -- The menu gives way to the match, as in a network game.
        PauseMenu:Tick()
        return Spectator:Tick(dt)
    end
    return sampleTick(self, dt)
end
