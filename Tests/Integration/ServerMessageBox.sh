#!/usr/bin/env bash
# A message box on the dedicated server: on its curses console (tmux, 80 x
# 24) a question of the scripts shows as a framed window over the message
# lines, with its caption and text; the server does not wait on it (the
# question takes its default answer and the server goes on to serve), a key
# closes the window, and the box stays among the message lines. With its
# output not a terminal the same box goes to standard error.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

make_tree "$BUILD"
SOCK="gh-it-$$"
SERVER=
cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
    wait_programs || STOP_FAILED=1
    rm -rf "$TREE"
    [ -z "${STOP_FAILED:-}" ] || exit 1
}
trap cleanup EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"
cat >> "$TREE/Data/LScripts/Loader.lua" <<'LUA'
local answer = _PROMPT("Serve the sample maps\nin their order?", "Server Question")
DSConsole_AddMessage("question answered " .. tostring(answer))
LUA

tmux -L "$SOCK" new-session -d -x 80 -y 24 \
    "env LANG=C.UTF-8 TERM=screen timeout --foreground $(time_left) '$TREE/Bin/GHServer' 2>'$TREE/stderr'; echo \$? > '$TREE/rc'; sleep 60"
screen() { tmux -L "$SOCK" capture-pane -p -t 0; }
keys() { tmux -L "$SOCK" send-keys -t 0 "$@"; }
wait_screen() { # text [absent]
    local end=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$end" ]; do
        if [ -n "${2:-}" ]; then screen | grep -qF -- "$1" || return 0
        else screen | grep -qF -- "$1" && return 0; fi
        [ -s "$TREE/rc" ] && break
        sleep 0.1
    done
    return 1
}

wait_screen "Serving" || { fail "server did not start"; screen; cat "$TREE/stderr"; exit 1; }
S=$(screen)
echo "ok: the server went on to serve under the box"
check_contains "the box's frame holds its caption" "$S" "Server Question"
# The frame's sides are drawn with the terminal's line characters (tmux
# gives them back as "x" or as box-drawing characters).
framed() { grep -qE -- "^ +[x|│] $1 +[x|│]\$" <<<"$S"; }
framed "Serve the sample maps" && echo "ok: the text's first line is inside the frame" || { fail "first line not framed"; echo "$S"; }
framed "in their order\\?" && echo "ok: and its second line" || fail "second line not framed"
framed " +\\[any key\\]" && echo "ok: and the hint" || fail "no hint in the frame"
grep -q "Server Question" "$TREE/stderr" && fail "the box also went to standard error" || echo "ok: nothing on standard error"
keys x
wait_screen "[any key]" absent && echo "ok: a key closes the box" || fail "the box stayed after a key"
S=$(screen)
check_contains "the box stays among the message lines" "$S" "Server Question: Serve the sample maps"
case "$(screen | tail -1)" in ">") echo "ok: the closing key is not typed" ;; *) fail "the closing key reached the edit line"; screen | tail -1 ;; esac
keys -l quit; keys Enter
for _ in $(seq 1 100); do [ -s "$TREE/rc" ] && break; sleep 0.1; done
check_eq "quit ends the server" "0" "$(cat "$TREE/rc" 2>/dev/null)"

# Plain lines: the box goes to standard error and the server goes on.
(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/plain.out" 2>"$TREE/plain.err") &
SERVER=$!
wait_for "$TREE/plain.out" "Serving" 60 || fail "the plain server did not start"
check_eq "the box goes to standard error once" 1 "$(grep -c "^Server Question: Serve the sample maps" "$TREE/plain.err")"
grep -q "question answered true" "$TREE/plain.out" && echo "ok: the default answer" || fail "no default answer"
kill "$SERVER"; wait "$SERVER" 2>/dev/null; SERVER=
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
