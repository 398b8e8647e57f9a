-- The sample game's sounds (made by Tools/SoundGen): footsteps, the jump and the shot
-- as 2D sounds, and an ambient loop that hums in the hall.
Sounds = {
    Volume = { step = 70, jump = 60, shot = 80 },
    AmbientAt = { x = 8, y = 3, z = 8 },
}

function Sounds:Available() return SOUND and SOUND.GetNumOfProviders() > 0 end

function Sounds:Play(name)
    if not self:Available() then return -1 end
    self.Last = name
    return SOUND.Play2D(name, self.Volume[name] or 60)
end

function Sounds:StartAmbient()
    if self.Ambient or not self:Available() then return end
    local h = SOUND3D.Create("ambient")
    if h < 0 then return end
    local p = self.AmbientAt
    SOUND3D.SetPosition(h, p.x, p.y, p.z)
    SOUND3D.SetHearingDistance(h, 4, 40)
    SOUND3D.SetLoopCount(h, 0)
    SOUND3D.SetVolume(h, 50)
    SOUND3D.Play(h)
    self.Ambient = h
end
