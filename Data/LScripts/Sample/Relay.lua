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
