#!/usr/bin/env bash
# Grimhold with no display.
#   Launcher.sh BUILD start   single instance, host script functions, script
#                             errors at start-up (needs no render device)
#   Launcher.sh BUILD frames  ticks a few frames through the sample scripts,
#                             ends through "Exit", config.ini round trip
#                             through both render-device plug-ins
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
MODE=${2:-start}
make_tree "$BUILD"
trap 'rm -rf "$TREE"; [ -n "${HOLDER:-}" ] && { pkill -P "$HOLDER" sleep; kill "$HOLDER"; } 2>/dev/null' EXIT
export XDG_RUNTIME_DIR="$TREE/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

run() { (cd / && timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" +map DM_Sacred "$@"); }

if [ "$MODE" = start ]; then
    # A second instance says so and ends with code 0. The lock is held until
    # the holder is ended below (the sleep only bounds a holder left behind),
    # and the run starts once it is taken.
    flock -o "$XDG_RUNTIME_DIR/Grimhold.lock" sleep 300 >/dev/null 2>&1 &
    HOLDER=$!
    for _ in $(seq 1 300); do flock -n "$XDG_RUNTIME_DIR/Grimhold.lock" true 2>/dev/null || break; sleep 0.1; done
    ERR=$(run 2>&1 >/dev/null)
    RC=$?
    check_eq "second instance exits with 0" "0" "$RC"
    check_contains "second instance says so" "$ERR" "Already running!"
    pkill -P "$HOLDER" sleep 2>/dev/null; kill "$HOLDER" 2>/dev/null; wait "$HOLDER" 2>/dev/null; HOLDER=

    # Host functions from the start-up scripts, then a script error.
    cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
MsgBox("version " .. GetIronwakeVersionString())
DoFile("../Data/LScripts/NoSuchFile.lua")
DoFile("../Data/LScripts/NoSuchFile2.lua", false)
DSConsole_AddMessage("ignored"); DSConsole_SetCurrText({})
error("broken loader")
LUA
    for n in 1 2; do
        ERR=$(run 2>&1 >/dev/null)
        RC=$?
    done
    [ "$RC" -ne 0 ] && echo "ok: script error ends with a failure code ($RC)" || fail "script error exit code was 0"
    check_contains "MsgBox shows its text without blocking" "$ERR" "version 1.4"
    check_contains "DoFile with false reports a missing file" "$ERR" "File not found: ../Data/LScripts/NoSuchFile2.lua"
    case "$ERR" in *NoSuchFile.lua*) fail "DoFile without a flag must be quiet" ;; *) echo "ok: DoFile is quiet by default" ;; esac
    check_contains "error box text" "$ERR" "broken loader"
    check_contains "error box tells about Retry" "$ERR" 'Press "Retry" to Debug.'
    LOG=$(cat "$TREE/Bin/script_error.log" 2>/dev/null)
    check_contains "script_error.log holds the message" "$LOG" "broken loader"
    check_eq "script_error.log is appended, not replaced" "2" "$(grep -c 'broken loader' "$TREE/Bin/script_error.log" 2>/dev/null)"
else
    # The sample configuration chooses the second plug-in (RenderDevice = 2).
    if [ ! -e "$TREE/Bin/Lumen10.so" ] || [ ! -e "$TREE/Bin/Lumen.so" ]; then
        echo "FAIL: the render-device plug-ins Lumen.so and Lumen10.so were not built"
        exit 1
    fi
    cat > "$TREE/Bin/config.ini" <<'INI'
Resolution = "640x480\",true) io.open(\"PWNED\",\"w\"):close() --"
PlayerName = "[[Name]] \"quoted\""
INI
    cat > "$TREE/Data/LScripts/Loader.lua" <<'LUA'
DoFile("../Data/LScripts/Game.lua")
local passes = 0
function Game_GC()
    passes = passes + 1
    if passes == 5 then Exit() end
end
LUA
    run >"$TREE/out" 2>&1
    RC=$?
    check_eq "Exit ends the launcher with code 0" "0" "$RC"
    [ ! -e "$TREE/Bin/PWNED" ] && [ ! -e /PWNED ] && echo "ok: the resolution text ran nothing" || fail "the resolution text ran as code"
    CFG=$(cat "$TREE/Bin/config.ini")
    check_contains "resolution saved back unchanged" "$CFG" 'Resolution = "640x480\",true) io.open(\"PWNED\",\"w\"):close() --"'
    check_contains "name saved back unchanged" "$CFG" 'PlayerName = "[[Name]] \"quoted\""'
    [ "$FAILED" -eq 0 ] || cat "$TREE/out"

    # A hook the scripts do not define ends the launcher, naming it.
    cp "$TREE/Data/LScripts/Loader.lua" "$TREE/Loader.lua"
    printf 'DoFile("../Data/LScripts/Game.lua")\nGame_Render = nil\n' > "$TREE/Data/LScripts/Loader.lua"
    OUT=$(run 2>&1)
    RC=$?
    check_eq "a missing hook ends the launcher with code 1" "1" "$RC"
    check_contains "a missing hook is named" "$OUT" 'the scripts do not define the function "Game_Render"'
    cp "$TREE/Loader.lua" "$TREE/Data/LScripts/Loader.lua"

    # The same frames through the first plug-in, chosen in config.ini.
    printf 'RenderDevice = 1\n' > "$TREE/Bin/config.ini"
    run >"$TREE/out" 2>&1
    RC=$?
    check_eq "the first plug-in runs the frames too" "0" "$RC"
    check_contains "device choice saved back" "$(cat "$TREE/Bin/config.ini")" "RenderDevice = 1"
    [ "$RC" -eq 0 ] || cat "$TREE/out"
fi

[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
