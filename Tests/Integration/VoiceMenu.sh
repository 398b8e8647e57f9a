#!/usr/bin/env bash
# The sample's voice-message menu as a player reaches it under a virtual
# display: in the level the key named by Cfg.KeyVoiceMenu of config.ini
# (set to "B" here) opens the filled menu, which draws its window over the
# top left; the number keys pick a group and a message (1 "Orders", 2 "Hold
# this position!"), which reaches the scripts with its sound and text and
# closes the menu.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
launcher_screen "$BUILD" 1421 1460
printf 'KeyVoiceMenu = "B"\n' >"$TREE/Bin/config.ini"
launcher_run +map DM_Sacred
wait_for_out "Playing DM_Sacred" "$(time_left)" || { fail "the level did not come"; tail -20 "$TREE/out"; exit 1; }
# The level's picture before the menu: once the launcher reports its window
# focused with a frame drawn.
launcher_focused || { fail "the launcher's window never had the keyboard"; tail -20 "$TREE/out"; exit 1; }
launcher_shot "$TREE/before.png"
key_until_out b "VOICE MENU open" && echo "ok: the configured key opens the voice menu" ||
    { fail "the voice menu did not open"; tail -20 "$TREE/out"; exit 1; }
# The window's background over the level at (40, 200) in menu units: the
# screen there changes once the menu draws (the view waits for its frame).
mean() { convert "$1" -crop 120x40+40+170 -colorspace gray -format "%[fx:int(255*mean)]" info: 2>/dev/null; }
B0=$(mean "$TREE/before.png")
END=$((SECONDS + $(time_left)))
while [ "$SECONDS" -lt "$END" ]; do
    launcher_shot "$TREE/open.png"
    [ "$(mean "$TREE/open.png")" != "$B0" ] && break
done
B1=$(mean "$TREE/open.png")
[ "$B1" != "$B0" ] && echo "ok: the menu's window is drawn ($B0 -> $B1)" || { fail "no menu window on the screen ($B0)"; exit 1; }
# One press each, in order: the first picks the group, the second its
# message.
xdotool key 1 2
wait_for_out "VOICE tone Hold this position!" 60 && echo "ok: the chosen message reaches the scripts" ||
    { fail "the message did not come"; grep "^VOICE" "$TREE/out"; }
kill "$GAME" 2>/dev/null
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
