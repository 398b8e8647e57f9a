#!/usr/bin/env bash
# KilnEditor's dedicated-server front end under a virtual X display:
# "-dedicated -start" with the "Local" mode and one map serves that map on
# the configured port (quakestat sees it), sets KilnMenu.mapsOnServer, keeps
# config.ini private, and a script error's Retry opens the script editor
# with the file and line (a stand-in scite on PATH records its arguments).
#   EditorServer.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
for tool in Xvfb quakestat; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
PORT=$(free_port)
printf 'ServerPort = %s\nPublicServer = false\nServerName = "Editor Arena"\n' "$PORT" >"$TREE/Bin/config.ini"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME" "$TREE/fake"
# The stand-in script editor: one argument a line.
cat >"$TREE/fake/scite" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$TREE/scite.args"
SH
chmod +x "$TREE/fake/scite"
export PATH="$TREE/fake:$PATH"
export KILNEDITOR_BOX_ANSWERS=retry,ignore,ignore,ignore
XVFB=
EDITOR_PID=
trap 'kill $EDITOR_PID $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 491 540 1024x768

cat >> "$TREE/Data/LScripts/Loader.lua" <<LUA
io.stdout:setvbuf("line")
local ticks = 0
local previous = Game_GC
function Game_GC(...)
    if previous then previous(...) end
    ticks = ticks + 1
    if ticks == 5 then
        local names = {}
        for i, name in ipairs(KilnMenu.mapsOnServer or {}) do names[i] = name end
        print("MAPS " .. table.getn(names) .. " " .. table.concat(names, ","))
        -- The sample scripts' own EDITOR stand-in leaves the editor's
        -- library alone: PostMessage is still the editor's (a C function,
        -- which string.dump refuses).
        print("EDITOR " .. tostring(EDITOR.OutputText ~= nil) .. " " .. tostring(not pcall(string.dump, EDITOR.PostMessage)))
        -- A script error pointing at a file that exists.
        local f = io.open("x.lua", "w") f:write("-- x\n") f:close()
        local g = io.open(".x.lua", "w") g:write("-- x\n") g:close()
        _ALERT("x.lua:7: y")
        print("ALERTED")
    end
end
LUA

(cd "$TREE/Bin" && exec ./KilnEditor -dedicated -start) >"$TREE/out" 2>"$TREE/err" &
EDITOR_PID=$!
wait_for_out "Serving DM_Sacred" || fail "the server did not start"
check_contains "command line" "$(cat "$TREE/out")" "(+dedicatedserver +map DM_Sacred +port $PORT +private"
wait_for_out "ALERTED" || fail "the script error was not raised"
A=""
for _ in $(seq 1 100); do
    A=$(quakestat -retry 1 -timeout 2 -gs4 "127.0.0.1:$PORT" -raw , 2>/dev/null | head -1)
    case "$A" in "GS4,127.0.0.1:$PORT,Editor Arena,DM_Sacred,"*) break ;; esac
    sleep 0.2
done
case "$A" in
    "GS4,127.0.0.1:$PORT,Editor Arena,DM_Sacred,"*) echo "ok: quakestat sees the server" ;;
    *) fail "quakestat: [$A]" ;;
esac
check_contains "maps on server" "$(cat "$TREE/out")" "MAPS 1 DM_Sacred"
check_contains "the editor's EDITOR library" "$(cat "$TREE/out")" "EDITOR true true"
for _ in $(seq 1 100); do [ -s "$TREE/scite.args" ] && break; sleep 0.1; done
check_eq "script editor arguments" "$(printf -- '-open:.x.lua\n-goto:7')" "$(cat "$TREE/scite.args" 2>/dev/null)"
check_contains "error log" "$(cat "$TREE/Bin/script_error.log" 2>/dev/null)" $':\nx.lua:7: y'
kill "$EDITOR_PID"
wait "$EDITOR_PID" 2>/dev/null
EDITOR_PID=
check_eq "config.ini mode" "600" "$(stat -c %a "$TREE/Bin/config.ini")"

# No map on the server list: Start says so and serves nothing.
printf 'ServerPort = %s\nPublicServer = false\nServerMapsFFA = {}\n' "$PORT" >"$TREE/Bin/config.ini"
(cd "$TREE/Bin" && exec ./KilnEditor -dedicated -start) >"$TREE/out2" 2>"$TREE/err2" &
EDITOR_PID=$!
for _ in $(seq 1 300); do grep -q "Please select a map!" "$TREE/err2" && break; sleep 0.1; done
check_contains "no map" "$(cat "$TREE/err2")" ": Please select a map!"
kill "$EDITOR_PID"; wait "$EDITOR_PID" 2>/dev/null; EDITOR_PID=

# A value outside its field's limits: the field's message, nothing served
# and the configuration left as it was.
printf 'ServerPort = %s\nPublicServer = false\nMaxPlayers = 40\n' "$PORT" >"$TREE/Bin/config.ini"
(cd "$TREE/Bin" && exec ./KilnEditor -dedicated -start) >"$TREE/out4" 2>"$TREE/err4" &
EDITOR_PID=$!
for _ in $(seq 1 300); do grep -q "Please enter an integer" "$TREE/err4" && break; sleep 0.1; done
check_contains "a value out of range" "$(cat "$TREE/err4")" ": Please enter an integer between 1 and 16."
kill "$EDITOR_PID"; wait "$EDITOR_PID" 2>/dev/null; EDITOR_PID=
case "$(cat "$TREE/out4")" in *Serving*) fail "a refused value still started the server" ;; *) echo "ok: a refused value starts nothing" ;; esac
check_contains "the refused value stays in the file" "$(cat "$TREE/Bin/config.ini")" "MaxPlayers = 40"

# The port taken by another program: the start is reported and the front
# end stays stopped.
python3 -c 'import socket,sys,time; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(("0.0.0.0",int(sys.argv[1]))); open(sys.argv[2],"w").close(); time.sleep(60)' "$PORT" "$TREE/bound" &
HOLDER=$!
for _ in $(seq 1 100); do [ -e "$TREE/bound" ] && break; sleep 0.1; done
printf 'ServerPort = %s\nPublicServer = false\n' "$PORT" >"$TREE/Bin/config.ini"
(cd "$TREE/Bin" && exec ./KilnEditor -dedicated -start) >"$TREE/out3" 2>"$TREE/err3" &
EDITOR_PID=$!
for _ in $(seq 1 300); do grep -q "the server did not start" "$TREE/err3" && break; sleep 0.1; done
check_contains "a failed start is reported" "$(cat "$TREE/err3")" "ERROR: the server did not start"
case "$(cat "$TREE/out3")" in *Serving*) fail "a failed start said it serves" ;; *) echo "ok: a failed start stays stopped" ;; esac
kill "$EDITOR_PID" "$HOLDER"; wait "$EDITOR_PID" "$HOLDER" 2>/dev/null; EDITOR_PID=
[ $FAILED -eq 0 ] || { echo "--- out"; cat "$TREE/out"; echo "--- stderr"; grep -v "ALSA\|AL lib" "$TREE/err" | tail -30; }
exit $FAILED
