#!/usr/bin/env bash
# KilnEditor's script options and script-error box under a virtual X
# display: "-script" runs its text and ends (0 when it ran cleanly, else
# not), "-cfg" names the configuration file, Retry opens the failing script
# in the script editor (a stand-in scite on PATH records its arguments) and
# only for a message that names a file and a line, Abort ends the editor
# with failure.
#   EditorScript.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
command -v Xvfb >/dev/null || { echo "skipped: Xvfb missing"; exit 77; }
[ -x "$BUILD/Bin/KilnEditor" ] || { echo "skipped: no KilnEditor"; exit 77; }
make_tree "$BUILD"
cp "$BUILD/Bin/KilnEditor" "$TREE/Bin/"
export HOME="$TREE/home" XDG_CONFIG_HOME="$TREE/home/.config"
mkdir -p "$HOME" "$TREE/fake"
# The stand-in script editor: its arguments, one a line, into a file of
# its own (two may run at once).
cat >"$TREE/fake/scite" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$TREE/scite.\$\$.part"
mv "$TREE/scite.\$\$.part" "$TREE/scite.\$\$.args"
SH
chmod +x "$TREE/fake/scite"
export PATH="$TREE/fake:$PATH"
XVFB=
trap 'kill $XVFB 2>/dev/null; wait_programs || STOP_FAILED=1; [ -n "${KEEP_TREE:-}" ] || rm -rf "$TREE"; [ -z "${STOP_FAILED:-}" ] || exit 1' EXIT
start_virtual_display 541 590 1024x768
cd "$TREE/Bin"

KILNEDITOR_BOX_ANSWERS=ignore ./KilnEditor -script 'io.open("x","w"):write("ok")' >"$TREE/out1" 2>&1
check_eq "clean script exit code" "0" "$?"
check_eq "clean script ran" "ok" "$(cat x 2>/dev/null)"
KILNEDITOR_BOX_ANSWERS=ignore ./KilnEditor -script 'error("boom")' >"$TREE/out2" 2>&1
check_eq "failing script exit code" "1" "$?"
check_contains "failing script box" "$(cat "$TREE/out2")" "Script Error: "
check_contains "failing script log" "$(cat script_error.log)" "boom"

# Retry on the three forms of message: a chunk named by its file, a file
# and line, and one beginning with its separator (nothing starts); then
# Abort, which ends the run with failure.
printf -- '-- x\n' >.x.lua
cat >"$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
print("CFGFILE " .. tostring(CfgFile))
_ALERT('[string "../Data/LScripts/Main/Cfg.lua"]:123: x')
_ALERT("x.lua:7: y")
_ALERT(":7: z")
print("BEFORE ABORT")
_ALERT("the last error")
print("AFTER ABORT")
LUA
KILNEDITOR_BOX_ANSWERS=retry,retry,retry,abort ./KilnEditor -cfg my.ini >"$TREE/out3" 2>&1
check_eq "abort exit code" "1" "$?"
check_contains "-cfg" "$(cat "$TREE/out3")" "CFGFILE my.ini"
check_contains "ran to the abort" "$(cat "$TREE/out3")" "BEFORE ABORT"
case "$(cat "$TREE/out3")" in *"AFTER ABORT"*) fail "the editor went on after Abort" ;; *) echo "ok: abort ends at once" ;; esac
check_contains "no script editor for a bare separator" "$(cat "$TREE/out3")" "ERROR: the script editor is not started"
for _ in $(seq 1 100); do [ "$(ls "$TREE"/scite.*.args 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.1; done
# Each start's arguments joined on one line, in a fixed order.
STARTS=$(for f in "$TREE"/scite.*.args; do tr '\n' ' ' <"$f"; echo; done | sort)
check_eq "script editor arguments" "$(printf -- '-open:../Data/LScripts/Main/Cfg.lua -goto:123 \n-open:.x.lua -goto:7 ')" \
    "$STARTS"
[ $FAILED -eq 0 ] || { echo "--- out3"; grep -v "ALSA\|AL lib" "$TREE/out3" | tail -30; }
exit $FAILED
