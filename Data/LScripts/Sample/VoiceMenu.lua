-- The voice-message menu: two groups of short calls a player picks with the
-- number keys (a group, then a message; Escape closes it). The key that
-- opens it is Cfg.KeyVoiceMenu of config.ini ("V" unless set). A chosen
-- message plays its sound and shows its text; the engine hands it to
-- Hud_OnSayVoiceChat as "audiomsg:<sound>|<text number>".
VoiceMenu = {
    Filled = false,
    -- Text numbers of Languages.Texts, the localised texts.
    Texts = {
        [9001] = "Follow me!", [9002] = "Hold this position!", [9003] = "Fall back!",
        [9004] = "Yes.", [9005] = "No.", [9006] = "Thanks!",
    },
}
Cfg.KeyVoiceMenu = Cfg.KeyVoiceMenu or "V"
Languages = Languages or {}
Languages.Texts = Languages.Texts or {}
for n, text in pairs(VoiceMenu.Texts) do Languages.Texts[n] = Languages.Texts[n] or text end

function VoiceMenu:Fill()
    NET.ClearVoiceMsgData()
    NET.SetupVoiceMsgWindow("Voice messages", 40, 200, 0xFFFFE6B4, 0xFFB48C50, 0xC8140E0A, 0xFF503A22,
                            0xFFE6E6E6)
    local orders = NET.AddVoiceMsgGroup("Orders", false)
    local replies = NET.AddVoiceMsgGroup("Replies", false)
    if not orders or not replies then return false end
    -- Each message: up to four variants of a sound and a text number.
    NET.AddVoiceMsg(orders, "shot", "", "", "", 9001, 0, 0, 0)
    NET.AddVoiceMsg(orders, "tone", "", "", "", 9002, 0, 0, 0)
    NET.AddVoiceMsg(orders, "noise", "", "", "", 9003, 0, 0, 0)
    NET.AddVoiceMsg(replies, "jump", "", "", "", 9004, 0, 0, 0)
    NET.AddVoiceMsg(replies, "noise", "", "", "", 9005, 0, 0, 0)
    NET.AddVoiceMsg(replies, "shot", "tone", "", "", 9006, 9006, 0, 0)
    self.Filled = true
    return true
end

function VoiceMenu:Open()
    if not self.Filled and not self:Fill() then return end
    NET.ActivateVoiceMsg(true)
    print("VOICE MENU open")
    io.stdout:flush()
end

-- The engine's call with the chosen message: its sound and its text.
function Hud_OnSayVoiceChat(text, flag)
    local sound, number = string.match(tostring(text), "^audiomsg:([^|]*)|(%-?%d+)$")
    if not sound then return end
    local said = Languages.Texts[tonumber(number)] or ""
    if Sounds and Sounds.Play then Sounds:Play(sound) end
    if Sample and Sample.Say then Sample:Say(said) end
    print("VOICE " .. sound .. " " .. said)
    io.stdout:flush()
end

function VoiceMenu:Bind() INP.BindKeyCommand(Cfg.KeyVoiceMenu, "VoiceMenu:Open()") end
local configured = Cfg_BindKeyCommands
function Cfg_BindKeyCommands()
    if configured then configured() end
    VoiceMenu:Bind()
end
