# Helpers of the integration tests: a temporary run tree and checks.
set -u

# make_tree BUILD_DIR: copies the programs, the engine library and the
# staged data into a fresh folder; sets TREE.
make_tree() {
    local build=$1
    TREE=$(mktemp -d "${TMPDIR:-/tmp}/gh-it.XXXXXX")
    mkdir -p "$TREE/Bin"
    cp "$build/Bin/libEngine.so" "$TREE/Bin/"
    for f in GHServer GHMaster Grimhold Lumen.so Lumen10.so; do
        [ -e "$build/Bin/$f" ] && cp "$build/Bin/$f" "$TREE/Bin/"
    done
    cp -r "$build/Data" "$TREE/Data"
    # The loading screen's letter holds the end of every level load for its
    # fade (255 frames, half a minute on a loaded machine under the
    # sanitizers): off in the tests' trees but the loading screen's own,
    # which sets LoadingLetter = true in its config.ini.
    sed -i 's/^    LoadingLetter = true,$/    LoadingLetter = false,/' "$TREE/Data/LScripts/Main/Cfg.lua"
}

# The seconds this test has left before its own time limit runs out
# (GH_TEST_TIMEOUT, which the test's registration sets from its TIMEOUT; 300
# when the script is run by hand), less a margin to end and report: the
# bound for a program the test starts with `timeout`, so that a slow machine
# never ends the program before the test's own limit would.
time_left() {
    local left=$((${GH_TEST_TIMEOUT:-300} - 10 - SECONDS))
    [ "$left" -gt 5 ] || left=5
    echo "$left"
}

# The programs a test starts are bounded with `timeout --foreground`, which
# passes a stop on to the program alone. Without it, timeout follows its
# signal with a SIGCONT to the program and its group; one that lands while
# the leak checker at the program's exit is stopping the program's threads
# takes away the stop the checker waits for, and the program then spins
# at exit for ever.

# A process and what it started, as "pid state command" lines, parents first.
process_tree() { # pid
    local child
    [ -r "/proc/$1/status" ] || return 0
    echo "$1 $(sed -n 's/^State:\t//p' "/proc/$1/status") $(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null)"
    for child in $(pgrep -P "$1"); do
        process_tree "$child"
    done
}
# The programs of those given that still run; with "1" first, every
# background job of this shell that still runs.
programs_running() { # 1 | pid...
    local p
    if [ "${1:-}" = 1 ]; then
        jobs -pr
        return
    fi
    for p in "$@"; do kill -0 "$p" 2>/dev/null && echo "$p"; done
}
# Waits until the programs given after "--" (every program this shell
# started in the background without them) have ended, for what the test has
# left. One still running then is named with what it started, and all of
# them are ended by force: false then, since a program that is told to stop
# must end.
wait_programs() { # [-- pid...]
    local end=$((SECONDS + $(time_left))) all=1 pid tree stuck= traced=
    [ "${1:-}" = -- ] && { all=; shift; }
    while [ -n "$(programs_running $all "$@")" ] && [ "$SECONDS" -lt "$end" ]; do
        sleep 0.1
    done
    for pid in $(programs_running $all "$@"); do
        tree=$(process_tree "$pid")
        [ -n "$tree" ] || continue
        stuck=1
        echo "FAIL: a program did not stop when told to:"
        printf '%s\n' "$tree" | sed 's/^/  /'
        # Where the first one stands, for its cause (the test has some
        # seconds left past its own limit).
        if [ -z "${traced:-}" ] && command -v gdb >/dev/null; then
            traced=$(printf '%s\n' "$tree" | awk '$4 != "timeout" { print $1; exit }')
            [ -n "$traced" ] && timeout 8 gdb -batch -ex 'thread apply all bt 25' -p "$traced" 2>/dev/null |
                grep -E '^(#|Thread)' | head -n 100 | sed 's/^/    /'
        fi
        kill -KILL $(printf '%s\n' "$tree" | cut -d' ' -f1) 2>/dev/null
    done
    if [ -n "$all" ]; then
        wait 2>/dev/null
    else
        for pid in "$@"; do wait "$pid" 2>/dev/null; done
    fi
    [ -z "$stuck" ]
}

FAILED=0
fail() {
    echo "FAIL: $*"
    FAILED=$((FAILED + 1))
}
check_eq() { # name expected actual
    if [ "$2" != "$3" ]; then
        fail "$1"
        echo "  expected: [$2]"
        echo "  actual:   [$3]"
    else
        echo "ok: $1"
    fi
}
check_contains() { # name haystack needle
    case "$2" in
        *"$3"*) echo "ok: $1" ;;
        *) fail "$1"; echo "  missing: [$3]"; echo "  in: [$2]" ;;
    esac
}

# A free UDP/TCP port in a high range, whose status port (+ 123, which every
# server binds beside its game port) is free too. Both stay below the
# system's range of ephemeral ports (32768 and up), where any other
# program's client sockets may take them at any time.
free_port() {
    local p
    for _ in $(seq 1 50); do
        p=$((20000 + RANDOM % 12500))
        if ! (ss -Hlnu "sport = :$p or sport = :$((p + 123))"; ss -Hlnt "sport = :$p or sport = :$((p + 123))") 2>/dev/null | grep -q .; then
            echo "$p"
            return
        fi
    done
    echo 34555
}

# Runs a command in a network namespace of its own where the system allows
# one (a user namespace, no root needed): its loopback is up and every port
# on it is free, so a program that binds fixed ports never meets another
# test's, or another checkout's, on the same machine. Elsewhere the command
# runs as it is (the tests that bind those ports then share a resource lock).
# It takes the shell's place, as exec does: call it in a subshell.
own_network() { # command...
    if [ -z "${OWN_NETWORK_OK+x}" ]; then
        OWN_NETWORK_OK=0
        command -v unshare >/dev/null && command -v ip >/dev/null &&
            unshare -rn ip link set lo up 2>/dev/null && OWN_NETWORK_OK=1
    fi
    if [ "$OWN_NETWORK_OK" = 1 ]; then
        exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
    fi
    exec "$@"
}

# Runs the rest of the calling script in a network namespace of its own,
# where the relay's fixed ports and the loopback addresses 127.0.0.2 and up
# belong to this test alone (another checkout's suite on the same machine
# binds the same ones). Where the system allows no such namespace the script
# goes on as it is. Call it first thing, with the script's own arguments.
own_network_script() { # "$0" "$@"
    [ -n "${GH_OWN_NETWORK:-}" ] && return 0
    command -v unshare >/dev/null && command -v ip >/dev/null &&
        unshare -rn ip link set lo up 2>/dev/null || return 0
    export GH_OWN_NETWORK=1
    exec unshare -rn bash -c 'ip link set lo up && exec bash "$@"' bash "$@"
}

# A desktop session of our own for the launcher: a private runtime folder,
# X11 video, no sound device, and an Xvfb display on the first free number
# from $1 to $2 (the tests that run side by side take ranges apart). Sets
# XVFB (its pid, for the caller's trap) and DISPLAY; fails the test when no
# display starts.
start_virtual_display() { # first last [screen size, 1024x768 unless given]
    export XDG_RUNTIME_DIR="$TREE/run"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
    export SDL_AUDIODRIVER=dummy
    XVFB=
    local n
    for n in $(seq "$1" "$2"); do
        # A lock whose server is gone (a test ended by force) does not hold
        # the number: the new server replaces the stale lock and socket.
        if [ -e "/tmp/.X$n-lock" ]; then
            kill -0 "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" 2>/dev/null && continue
        elif [ -e "/tmp/.X11-unix/X$n" ]; then
            continue
        fi
        # -noreset: by default the server starts itself over whenever its
        # last client leaves, and every xdotool or import call of a test is
        # a client that leaves: a full restart each time (its keymap built
        # again by a child process, its GL screen made again), which took
        # 1.5 s a call on a loaded machine and held every client that
        # connected meanwhile, the launcher's first connection among them.
        Xvfb ":$n" -screen 0 "${3:-1024x768}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
        XVFB=$!
        # The display is ours only when its lock names our server: two tests
        # that pick the same free number at once both start one, and the
        # loser sees the winner's socket before it exits. Until the server
        # shows its socket under its own lock or ends, for what the test
        # has left: a loaded machine may take long to start one.
        local end=$((SECONDS + $(time_left)))
        while kill -0 "$XVFB" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
            if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$XVFB" ]; then
                export DISPLAY=":$n"
                # The socket is there before the server has set itself up
                # (a client may even be refused then): it is ready once it
                # answers one.
                command -v xdotool >/dev/null || return 0
                until timeout "$(time_left)" xdotool getdisplaygeometry >/dev/null 2>&1; do
                    kill -0 "$XVFB" 2>/dev/null && [ "$SECONDS" -lt "$end" ] ||
                        { echo "FAIL: the virtual display $DISPLAY did not answer"; exit 1; }
                    sleep 0.1
                done
                return
            fi
            sleep 0.1
        done
        kill "$XVFB" 2>/dev/null
        wait "$XVFB" 2>/dev/null
        XVFB=
    done
    echo "FAIL: no virtual display"
    exit 1
}

# Waits for a line of the launcher's output ($TREE/out) that starts with
# the given text, for the seconds given or what the test has left.
wait_for_out() { # text [seconds]
    local end=$((SECONDS + ${2:-$(time_left)}))
    until grep -q "^$1" "$TREE/out" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
# How many lines of the launcher's output start with the text.
count_out() { # text
    grep -c "^$1" "$TREE/out" 2>/dev/null
}
# Waits until at least N lines of the launcher's output start with the
# text (for what the test has left).
wait_for_count() { # text n
    local end=$((SECONDS + $(time_left)))
    until [ "$(count_out "$1")" -ge "$2" ]; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
# Waits for the process to end (for what the test has left).
wait_for_end() { # pid
    local end=$((SECONDS + $(time_left)))
    while kill -0 "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
# Sends keys to the focused window until the launcher's output shows a
# line that starts with the text (for what the test has left): a key sent
# before the game's scripts run their frames (a level still loading) is
# not seen, and a loaded machine's first frames of a level can take
# minutes. A launcher's window is focused first (launcher_focused).
key_until_out() { # key text
    local end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        grep -q "^$2" "$TREE/out" && return 0
        xdotool key "$1"
        sleep 0.25
    done
    grep -q "^$2" "$TREE/out"
}

# What a launcher that has not reported its window is doing, for the test's
# log: its threads' states and stacks (gdb, bounded by the time the test
# has left), whether its display answers, and the windows it shows.
launcher_stuck_report() { # pid (of the launcher or of the timeout that runs it)
    local pid=$1 task child
    child=$(pgrep -P "$pid" -x Grimhold 2>/dev/null | head -1)
    [ -n "$child" ] && pid=$child
    [ -d "/proc/$pid" ] || { echo "the launcher ($pid) has ended"; return; }
    echo "--- the launcher ($pid), $(ps -o etimes= -p "$pid" | tr -d ' ') s old, CPU time $(ps -o time= -p "$pid" | tr -d ' '):"
    for task in /proc/$pid/task/*; do
        echo "thread ${task##*/} $(cat "$task/comm" 2>/dev/null) $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done
    if command -v gdb >/dev/null; then
        timeout 25 gdb -batch -ex 'thread apply all bt 40' -p "$pid" 2>&1 | grep -v '^\[New \|^Reading \|^warning: '
    fi
    if timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "--- the display $DISPLAY answers; its shown windows:"
        local w
        for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
            echo "$w $(xdotool getwindowname "$w" 2>/dev/null)"
        done
        echo "focus: $(xdotool getwindowfocus 2>/dev/null)"
    else
        echo "--- the display $DISPLAY does not answer"
    fi
}

# For the log of a test whose launcher (GAME, a child of this shell) has
# ended by itself: its exit status (the signal's name when a signal ended
# it), the crash.log it wrote beside itself and the crash report in its
# output (the sanitizer's, the crash filter's). Nothing while it runs or
# when it ended cleanly; the test's trap calls it before it ends the
# launcher and removes the tree.
launcher_death_report() { # [program folder, $TREE/Bin unless given]
    local bin=${1:-$TREE/Bin} st
    [ -n "${GAME:-}" ] || return 0
    kill -0 "$GAME" 2>/dev/null && return 0
    wait "$GAME"
    st=$?
    GAME=
    [ "$st" -eq 0 ] && [ ! -s "$bin/crash.log" ] && return 0
    if [ "$st" -gt 128 ]; then
        echo "--- the launcher ended by SIG$(kill -l $((st - 128)) 2>/dev/null || echo $((st - 128)))"
    else
        echo "--- the launcher ended with status $st"
    fi
    [ -s "$bin/crash.log" ] && { echo "--- its crash.log:"; cat "$bin/crash.log"; }
    awk '/^==[0-9]+==ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error:|^SHIT HIT THE FAN|DEADLYSIGNAL/ { p = 1 }
         p { print } /^SUMMARY: / { p = 0 }' "$TREE/out" 2>/dev/null
}

# The launcher's window, focused, for a launcher started with
# GRIMHOLD_WINDOW_REPORT=1 (launcher_run and the tests that start it
# themselves export it): waits until the launcher reports its window
# focused with a frame run so ("WINDOW <id> FOCUSED", after any UNFOCUSED);
# while it does not, a shown window of the launcher's that lacks the
# keyboard is given it. Sets WIN to the window's id. False when the test's
# time runs out first (less half a minute to report what the launcher was
# doing), or when the launcher ends.
launcher_focused() { # [pid of the launcher, GAME unless given]
    local pid=${1:-$GAME} last win left
    left=$(time_left)
    [ "$left" -gt 60 ] && left=$((left - 30))
    local end=$((SECONDS + left))
    WIN=
    while [ "$SECONDS" -lt "$end" ]; do
        last=$(grep -a '^WINDOW 0x[0-9a-f]* [A-Z]*$' "$TREE/out" 2>/dev/null | tail -n 1)
        if [ "${last##* }" = FOCUSED ]; then
            last=${last#WINDOW }
            WIN=$((${last%% *}))
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        win=$(xdotool search --onlyvisible --name "Grimhold" 2>/dev/null | tail -1)
        [ -n "$win" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" != "$win" ] && xdotool windowfocus "$win" 2>/dev/null
        sleep 0.1
    done
    launcher_stuck_report "$pid"
    return 1
}
export GRIMHOLD_WINDOW_REPORT=1

# A screenshot of a window into a file (import's options may follow); false
# at once when the window is gone: import given a window that no longer
# exists waits for a click to pick one, which held a test whose launcher had
# died until its time ran out, with nothing reported.
window_shot() { # window file [option...]
    local win=$1 file=$2
    shift 2
    [ -n "$win" ] && xdotool getwindowname "$win" >/dev/null 2>&1 || return 1
    timeout "$(time_left)" import -window "$win" "$@" "$file" 2>/dev/null
}

# A screenshot of the launcher's window (the last visible one) into a file.
launcher_shot() { # file
    local win
    win=$(xdotool search --onlyvisible --name "Grimhold" 2>/dev/null | tail -1)
    [ -n "$win" ] || win=$(xdotool search --onlyvisible --name "" 2>/dev/null | tail -1)
    window_shot "$win" "$1"
}

# The start of a launcher screenshot test: skips the test (77) when a tool
# it needs is missing, makes the run tree, sets the trap that ends the
# launcher (GAME) and the display (XVFB) and removes the tree (unless
# KEEP_TREE is set), and starts a virtual display of the size given (800 x
# 600 unless given) on the first free number from FIRST to LAST.
launcher_screen() { # build first last [size]
    local tool
    for tool in Xvfb xdotool import convert python3; do
        command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
    done
    make_tree "$1"
    XVFB=
    GAME=
    trap 'kill $GAME $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
    start_virtual_display "$2" "$3" "${4:-800x600}"
}
# launcher_screen with the tree's config.ini naming the render device.
launcher_device_screen() { # build device first last [size]
    launcher_screen "$1" "$3" "$4" "${5:-800x600}"
    printf 'RenderDevice = %s\n' "$2" >"$TREE/Bin/config.ini"
}
# Lua for the test's Loader.lua: mark(name), whether the test has made the
# file $TREE/name (its sign that the script may go on).
launcher_lua_mark() {
    cat <<LUA
local function mark(name)
    local f = io.open("$TREE/" .. name)
    if f then f:close() return true end
    return false
end
LUA
}
# Lua for the test's Loader.lua: pixel(x, y, z), the window pixel of a world
# point, from the camera's axes and field of view (the frame is 800 x 600).
launcher_lua_pixel() {
    cat <<'LUA'
local function pixel(x, y, z)
    local px, py, pz = CAM.GetPos()
    local fx, fy, fz = CAM.GetForwardVector()
    local rx, ry, rz = CAM.GetRightVector()
    local ux, uy, uz = CAM.GetUpVector()
    local dx, dy, dz = x - px, y - py, z - pz
    local f = dx * fx + dy * fy + dz * fz
    local t = math.tan(math.rad(R3D.GetCameraFOV()) / 2)
    local sx = (dx * rx + dy * ry + dz * rz) / f / t
    local sy = (dx * ux + dy * uy + dz * uz) / f / t
    return math.floor(400 + 400 * sx + 0.5), math.floor(300 - 400 * sy + 0.5)
end
LUA
}
# Starts the launcher from the run tree with the arguments given, its
# output into $TREE/out, bounded by the test's time left; sets GAME.
launcher_run() { # argument...
    (cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/Grimhold" "$@" >"$TREE/out" 2>&1) &
    GAME=$!
}
# The screenshots of a launcher test's phases, in order: for each name,
# waits for the output line that starts with it in upper case, takes
# $TREE/name.png and its $TREE/name.ppm, then makes the mark $TREE/name that
# lets the script go on. Returns 1 at the first phase that does not come.
launcher_phases() { # name...
    local phase upper
    for phase in "$@"; do
        upper=$(echo "$phase" | tr a-z A-Z)
        wait_for_out "$upper" || { tail -20 "$TREE/out"; echo "no $upper phase"; return 1; }
        launcher_shot "$TREE/$phase.png"
        convert "$TREE/$phase.png" "$TREE/$phase.ppm" 2>/dev/null
        touch "$TREE/$phase"
    done
}
# Waits for the launcher (GAME) to end; sets RC to its exit code and OUT to
# its output.
launcher_end() {
    wait_for_end "$GAME"
    wait "$GAME"
    RC=$?
    GAME=
    OUT=$(cat "$TREE/out")
}

# A dedicated server fed one line at a time: its console input is a pipe
# this shell holds open, its output goes to $TREE/server.out (stderr to
# $TREE/stderr). Sets SERVER (its pid); the caller's trap ends it.
server_start() { # [seconds the server may run, what the test has left unless given]
    rm -f "$TREE/server.in" "$TREE/server.out"
    mkfifo "$TREE/server.in"
    (cd / && exec timeout --foreground "${1:-$(time_left)}" "$TREE/Bin/GHServer" <"$TREE/server.in" >"$TREE/server.out" 2>"$TREE/stderr") &
    SERVER=$!
    exec {SERVER_IN}>"$TREE/server.in"
    # A server that has ended makes a line sent to it fail, not this shell.
    trap '' PIPE
}
server_send() { # line...
    printf '%s\n' "$@" >&"$SERVER_IN"
}
# How many lines of the server's output match the pattern (grep -E).
server_count() { # pattern
    grep -c -E -- "$1" "$TREE/server.out" 2>/dev/null
}
# Waits until at least COUNT lines of the server's output match the
# pattern (for what the test has left, less when the server ends first).
server_wait() { # pattern [count]
    local n=${2:-1} end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(server_count "$1")" -ge "$n" ] && return 0
        kill -0 "$SERVER" 2>/dev/null || break
        sleep 0.1
    done
    [ "$(server_count "$1")" -ge "$n" ]
}
# Sends a command and waits for its answer: the next line that matches
# the pattern. Prints that line.
server_ask() { # command pattern
    local n
    n=$(server_count "$2")
    server_send "$1"
    server_wait "$2" $((n + 1)) && grep -E -- "$2" "$TREE/server.out" | sed -n "$((n + 1))p"
}
# The sample game's frame count, from its "status" command.
server_frames() {
    server_ask status '^mode: ' | sed -n 's/.*frames: \([0-9]*\).*/\1/p'
}
# Waits until the game has run N more frames (for what the test has left).
server_wait_frames() { # n
    local f0 f end=$((SECONDS + $(time_left)))
    f0=$(server_frames)
    [ -n "$f0" ] || return 1
    while [ "$SECONDS" -lt "$end" ]; do
        f=$(server_frames)
        [ -n "$f" ] || return 1
        [ "$f" -ge $((f0 + $1)) ] && return 0
        sleep 0.2
    done
    return 1
}
# Ends the server with "quit" and the end of its input; sets SERVER_RC to
# its exit code and OUT to its output.
server_stop() {
    server_send quit
    exec {SERVER_IN}>&-
    wait "$SERVER"
    SERVER_RC=$?
    SERVER=
    OUT=$(cat "$TREE/server.out")
}

# A run-time tree for a dedicated server and a headless client on loopback:
# the client runs its own copy of Bin under $TREE/client on the same data,
# with no display, no sound device and a private runtime folder; PORT is a
# free port. SERVER and CLIENT hold the programs' process ids: both are
# ended, and the tree removed, when the script exits.
net_tree() { # BUILD
    make_tree "$1"
    SERVER= CLIENT=
    trap net_tree_cleanup EXIT
    export XDG_RUNTIME_DIR="$TREE/run" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY
    PORT=$(free_port)
    mkdir -p "$TREE/client" && cp -r "$TREE/Bin" "$TREE/client/Bin" && ln -s ../Data "$TREE/client/Data"
}
net_tree_cleanup() {
    exec 3>&- 2>/dev/null
    [ -n "$CLIENT" ] && kill "$CLIENT" 2>/dev/null
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}

# Lua for a test's Loader.lua: Uptime(), the machine's uptime in seconds
# (0 when it cannot be read), one clock for all the programs of a test.
lua_uptime() {
    cat <<'LUA'
local function Uptime()
    local f = io.open("/proc/uptime")
    if not f then return 0 end
    local t = f:read("*n")
    f:close()
    return t
end
LUA
}

# Lua for the dedicated server of a relay test (inside the test's own
# server-only block): the console command "spawn N" makes client N's pawn;
# client 5's pawn walks a circle of radius 2 about (22, 4.5) from the tick
# it exists ("PAWN MADE <id>" then), or stands at RelayPawn.parked ({x, z})
# while that is set; every Game_GC calls RelayPawn.Print(id) for it.
lua_relay_pawn() {
    cat <<'LUA'
RelayPawn = {}
Game.AddCommand("spawn", "test: a pawn for client N", function(rest)
    Multiplayer:SpawnPawn(tonumber(rest))
    DSConsole_AddMessage("SPAWNED " .. rest)
end)
local t0
local pawnTick = Game_Tick
function Game_Tick(dt)
    if pawnTick then pawnTick(dt) end
    local id = Multiplayer.Pawns[5]
    if not (id and ENTITY.Exist(id)) then return end
    if not t0 then
        t0 = INP.GetTime()
        print("PAWN MADE " .. id)
    end
    -- A circle that closes in by 2 mm a second: the pawn never comes back
    -- to a place it printed (a loaded relay may show a place more than a
    -- lap after the server printed it), so each place names one line.
    local t = INP.GetTime() - t0
    local a, r = t * 1.5, 2 - 0.002 * math.min(t, 300)
    local p = RelayPawn.parked
    if p then
        ENTITY.PO_SetPawnHeadPos(id, p[1], 1.2, p[2])
    else
        ENTITY.PO_SetPawnHeadPos(id, 22 + r * math.cos(a), 1.2, 4.5 + r * math.sin(a))
    end
end
local pawnGC = Game_GC
function Game_GC()
    if pawnGC then pawnGC() end
    local id = Multiplayer.Pawns[5]
    if id and ENTITY.Exist(id) and RelayPawn.Print then RelayPawn.Print(id) end
end
LUA
}

# Waits up to SECONDS for TEXT to stand in FILE.
wait_for() { # file text seconds
    local end=$((SECONDS + $3))
    until grep -q "$2" "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# Where the editor's shown windows are: KilnEditor keeps the file named by
# KILNEDITOR_WINDOW_REPORT up to date with one line a window, "number name
# x y width height", and one a notebook tab, "tab page-name x y width
# height" (screen pixels). editor_report sets the file under $TREE.
editor_report() {
    export KILNEDITOR_WINDOW_REPORT="$TREE/windows"
}
# The start of an editor (EDITOR_PID, its output in $TREE/out and its
# standard error in $TREE/err, or both in $TREE/out): waits (for what the
# test has left) until its output shows a line that starts with the text
# (READY unless given), and then until its main frame, a shown window whose
# title matches the pattern ("^KilnEditor$" unless given), is on the screen
# (a frame is mapped some time after the scripts' first frames have run), and
# gives the frame the keyboard. Sets FRAME. False when the time runs out or
# the editor ends first; the editor's standard error is then printed for
# the test's log.
editor_started() { # [text [title pattern]]
    local end=$((SECONDS + $(time_left)))
    FRAME=
    until grep -q "^${1:-READY}" "$TREE/out" 2>/dev/null; do
        if ! kill -0 "$EDITOR_PID" 2>/dev/null || [ $SECONDS -ge $end ]; then
            editor_start_report "no ${1:-READY} line"
            return 1
        fi
        sleep 0.1
    done
    while :; do
        FRAME=$(xdotool search --onlyvisible --name "${2:-^KilnEditor\$}" 2>/dev/null | head -1)
        [ -n "$FRAME" ] && break
        if ! kill -0 "$EDITOR_PID" 2>/dev/null || [ $SECONDS -ge $end ]; then
            editor_start_report "no main frame shown"
            return 1
        fi
        sleep 0.1
    done
    timeout "$(time_left)" xdotool windowfocus --sync "$FRAME" || { editor_start_report "the frame took no focus"; return 1; }
}
# For the log of an editor start that failed: why, whether the editor still
# runs (its exit status when not) and its standard error.
editor_start_report() { # why
    local file="$TREE/err" st
    [ -e "$file" ] || file="$TREE/out"
    if kill -0 "$EDITOR_PID" 2>/dev/null; then
        echo "--- the editor's start failed ($1); it still runs"
    else
        wait "$EDITOR_PID" 2>/dev/null
        st=$?
        echo "--- the editor's start failed ($1); it ended with status $st"
    fi
    echo "--- its standard error:"
    grep -av "ALSA\|AL lib\|Gtk-CRITICAL" "$file" 2>/dev/null | tail -n 40
}
# Waits (for what the test has left) until the report lists the window and
# sets RX RY RW RH to its rectangle, and CX CY to its centre:
#   editor_rect 1014        the shown window numbered 1014 (the first one)
#   editor_rect name 245    the shown window named 245
#   editor_rect tab 244     the tab of the page named 244
editor_rect() { # number | name NAME | tab NAME
    local line end=$((SECONDS + $(time_left)))
    while :; do
        case "$1" in
            name) line=$(awk -v k="$2" '$1 != "tab" && $2 == k { print; exit }' "$KILNEDITOR_WINDOW_REPORT" 2>/dev/null) ;;
            tab) line=$(awk -v k="$2" '$1 == "tab" && $2 == k { print; exit }' "$KILNEDITOR_WINDOW_REPORT" 2>/dev/null) ;;
            *) line=$(awk -v k="$1" '$1 == k { print; exit }' "$KILNEDITOR_WINDOW_REPORT" 2>/dev/null) ;;
        esac
        [ -n "$line" ] && break
        [ $SECONDS -ge $end ] && { echo "no window $* in the editor's report"; return 1; }
        sleep 0.1
    done
    set -- $line
    RX=$3 RY=$4 RW=$5 RH=$6
    CX=$((RX + RW / 2)) CY=$((RY + RH / 2))
}
# Clicks the middle of a window of the report (the same arguments).
editor_click() { # number | name NAME | tab NAME
    editor_rect "$@" || return 1
    xdotool mousemove "$CX" "$CY" click 1
}

# Waits (for what the test has left) until a window of the editor shows a
# focused text field: the toolkit's theme draws its border in the accent
# blue, which a dialog shows nowhere else. A field that was just clicked
# takes the keys only from then on. False once the window is gone.
wait_field_focused() { # window
    local end=$((SECONDS + $(time_left)))
    while [ "$SECONDS" -lt "$end" ]; do
        [ "$(import -window "$1" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' |
            grep -cE '#[0-5][0-9A-F]{3}[C-F][0-9A-F]')" -ge 100 ] && return 0
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 1
        sleep 0.1
    done
    return 1
}
