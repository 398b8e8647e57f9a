#!/usr/bin/env bash
# GHServer without a terminal: commands from standard input, messages on
# standard output. Checks that hostile config.ini values round-trip as data
# and never run, and that a script error is reported and ends the server
# with a failure code.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
SERVER=
trap '[ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null; wait_programs || STOP_FAILED=1; rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
PORT=$(free_port)

# Values that would run code if they were ever spliced into script text.
NAME='Bob"]] io.open("PWNED1","w"):close() --[['
MAP="DM_Odd]]x"
cat > "$TREE/Bin/config.ini" <<INI
ServerPort = $PORT
PlayerName = "Bob\"]] io.open(\"PWNED1\",\"w\"):close() --[["
ServerName = "tab\there\nnew line \\\\ back\\092slash"
Resolution = io.open("PWNED2","w"):close()
GameMode = "Free For All"
ServerMapsFFA = {"$MAP", 'Two'}
INI

OUT=$(cd / && printf 'status\necho hello #2world\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>"$TREE/stderr")
RC=$?
check_eq "quit from standard input ends with code 0" "0" "$RC"
check_contains "server announces its map" "$OUT" "Serving $MAP on port $PORT"
check_contains "status answers on standard output" "$OUT" "maps: $MAP, Two  port: $PORT"
check_contains "typed # is dropped like at the keyboard" "$OUT" "hello 2world"
[ ! -e "$TREE/Bin/PWNED1" ] && [ ! -e "$TREE/Bin/PWNED2" ] && [ ! -e /PWNED1 ] && echo "ok: no value ran as code" ||
    fail "a config.ini value ran as code"

CFG=$(cat "$TREE/Bin/config.ini")
check_contains "quoted name saved back as the same text" "$CFG" 'PlayerName = "Bob\"]] io.open(\"PWNED1\",\"w\"):close() --[["'
check_contains "escapes saved on one line" "$CFG" "ServerName = \"tab$(printf '\t')here\\nnew line \\\\ back\\\\slash\""
check_contains "a value that is code is not taken" "$CFG" 'Resolution = "800X600"'
check_contains "map list saved" "$CFG" "ServerMaps = {\"$MAP\", \"Two\"}"

# The saved file loads back to the same values: a second start saves it
# unchanged.
cp "$TREE/Bin/config.ini" "$TREE/first.ini"
printf 'quit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" >/dev/null 2>&1
check_eq "config.ini round-trips unchanged" "$(cat "$TREE/first.ini")" "$(cat "$TREE/Bin/config.ini")"

# A refused port: reported once, the server uses 3455 and says so wherever
# it reports the port, and config.ini keeps what the user wrote.
if (ss -Hlnu "sport = :3455"; ss -Hlnt "sport = :3455") 2>/dev/null | grep -q .; then
    echo "SKIP: port 3455 is taken, the refused-port checks do not run"
else
    printf 'ServerPort = 70000\n' > "$TREE/Bin/config.ini"
    for run in first second; do
        OUT=$(cd / && printf 'status\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>"$TREE/refused.err")
        ERR=$(cat "$TREE/refused.err")
        check_eq "$run start: the refused port is reported once, on standard error" "1" \
            "$(grep -c '^ERROR: server port 70000 refused' <<<"$ERR")"
        check_eq "$run start: standard output does not repeat the refusal" "0" "$(grep -c 'server port 70000 refused' <<<"$OUT")"
        check_contains "$run start: the fallback port is served" "$OUT" "Serving DM_Sacred on port 3455"
        check_contains "$run start: status shows the port in use" "$OUT" "port: 3455  frames:"
        check_contains "$run start: config.ini keeps the refused port" "$(cat "$TREE/Bin/config.ini")" "ServerPort = 70000"
    done
fi

# A port that is taken: the server says so and ends with a failure code.
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
server_start
server_wait Serving || fail "the first server did not start"
mkdir -p "$TREE/second" && cp -r "$TREE/Bin" "$TREE/second/Bin" && ln -s ../Data "$TREE/second/Data"
OUT=$(printf 'quit\n' | timeout --foreground "$(time_left)" "$TREE/second/Bin/GHServer" 2>&1)
RC=$?
[ "$RC" -ne 0 ] && echo "ok: busy port ends with a failure code ($RC)" || fail "busy port exit code was 0"
check_contains "busy port is reported" "$OUT" "did not start (map DM_Sacred, port $PORT)"
check_contains "the engine's refusal names the port" "$OUT" "ERROR: could not start the dedicated server on port $PORT"
case "$OUT" in *"ERROR: ERROR:"*) fail "a refusal repeats its prefix" ;; *) echo "ok: each refusal says ERROR once" ;; esac
server_stop

# The map list follows the game mode by exact name; an unknown mode keeps
# the list as loaded; an empty list starts the default map.
while IFS='|' read -r mode lists expected; do
    printf 'ServerPort = %s\nGameMode = "%s"\n%b\n' "$PORT" "$mode" "$lists" > "$TREE/Bin/config.ini"
    OUT=$(printf 'quit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>&1)
    check_contains "game mode [$mode] starts $expected" "$OUT" "Serving $expected on port $PORT"
done <<'CASES'
Duelist|ServerMapsDuelist = {"DM_Duel"}\nServerMaps = {"DM_Loaded"}|DM_Duel
duelist|ServerMapsDuelist = {"DM_Duel"}\nServerMaps = {"DM_Loaded"}|DM_Loaded
Gas Attack|ServerMapsGAT = {}|DM_Sacred
CASES

# A script error: reported, then a failure exit.
cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
for _, name in ipairs({"OnMsg", "AddObjectTemplate", "OutputText", "PostMessage"}) do
    if select("#", EDITOR[name](1, "x", {})) ~= 0 then MsgBox("EDITOR." .. name .. " returned values") end
end
MsgBox("version " .. GetIronwakeVersionString())
DoFile("../Data/LScripts/NoSuchFile.lua")
DoFile("../Data/LScripts/NoSuchFile2.lua", false)
local base = Hud_OnConsoleCommand
function Hud_OnConsoleCommand(text)
    if text == "boom" then error("boom from the test") end
    base(text)
end
LUA
OUT=$(printf 'boom\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>&1)
RC=$?
[ "$RC" -ne 0 ] && echo "ok: script error ends with a failure code ($RC)" || fail "script error exit code was 0"
check_contains "script error reported" "$OUT" "Script Error:"
check_contains "MsgBox prints a script message" "$OUT" "Script Message: version 1.4"
case "$OUT" in *"returned values"*) fail "EDITOR functions return nothing" ;; *) echo "ok: EDITOR functions return nothing" ;; esac
check_contains "DoFile with false reports a missing file" "$OUT" "File not found: ../Data/LScripts/NoSuchFile2.lua"
case "$OUT" in *NoSuchFile.lua*) fail "DoFile without a flag must be quiet" ;; *) echo "ok: DoFile is quiet by default" ;; esac
# The script host reports an error raised inside a call from native code
# as its call stack.
check_contains "script error names where it happened" "$OUT" "LScripts/Loader.lua:10"

# A hook the scripts do not define: a script error that names it.
printf 'DoFile("../Data/LScripts/Game.lua")\nHud_OnConsoleCommand = nil\n' > "$TREE/Data/LScripts/Loader.lua"
OUT=$(printf 'status\nquit\n' | timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" 2>&1)
RC=$?
[ "$RC" -ne 0 ] && echo "ok: a missing hook ends with a failure code ($RC)" || fail "missing hook exit code was 0"
check_contains "a missing hook is named" "$OUT" 'Script Error: the scripts do not define the function "Hud_OnConsoleCommand"'

# No terminal and no input at all: the server still serves until stopped.
timeout -s TERM 2 "$TREE/Bin/GHServer" </dev/null >"$TREE/out" 2>&1
RC=$?
check_eq "server keeps running after its input ends" "124" "$RC"

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; echo "--- stdout"; echo "$OUT"; exit 1; }
echo "all checks passed"
