#!/usr/bin/env bash
# The Chinese configuration's menu under a virtual display on the render
# device given: with Cfg.Language "chinese" the main menu's labels are
# Chinese, printed over the glyph pages of the staged Ming face. Each
# glyph's cell of the first two labels, printed at a known place with the
# menu's font, holds ink inside it (strokes across the cell); the same run
# with a face that lacks the characters (DejaVu Sans in the Ming face's
# place) draws each one as the face's empty box, whose inside stays dark,
# and the page warns once that the characters are missing.
#   ChineseMenu.sh BUILD DEVICE
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
DEVICE=${2:-2}
launcher_screen "$BUILD" 1381 1420
printf 'RenderDevice = %s\nLanguage = "chinese"\n' "$DEVICE" >"$TREE/Bin/config.ini"
{
    launcher_lua_mark
    cat <<'LUA'
io.stdout:setvbuf("line")
local frames = 0
local version = KilnMenu_PrintGameVersion
function KilnMenu_PrintGameVersion()
    version()
    local text = MainMenu:Label("Play") .. MainMenu:Label("Options")
    HUD.PrintXY(100, 100, text, "arialbd", 255, 255, 255, 36)
    frames = frames + 1
    if frames == 5 then
        -- The cells: the widths of the text's prefixes, three bytes a glyph.
        local cells = {}
        for i = 0, string.len(text), 3 do table.insert(cells, 100 + HUD.GetTextWidth(string.sub(text, 1, i))) end
        print("CELLS " .. table.concat(cells, " ") .. " " .. HUD.GetTextHeight(text) .. " " .. Cfg.Language)
        while not mark("cells") do end
        Exit()
    end
end
LUA
} >> "$TREE/Data/LScripts/Loader.lua"

# Ink inside each cell: the pixels brighter than 128 in the cell's middle
# (a fifth of the cell kept clear on every side), one count a cell.
inside() { # ppm top height x0 x1 ...
    python3 - "$@" <<'PY'
import sys
path, top, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
xs = [int(v) for v in sys.argv[4:]]
data = open(path, 'rb').read()
parts = data.split(maxsplit=4)
w = int(parts[1]); px = parts[4]
out = []
for a, b in zip(xs, xs[1:]):
    mx, my = (b - a) // 5, height // 5
    n = 0
    for y in range(top + my, top + height - my):
        for x in range(a + mx, b - mx):
            i = 3 * (y * w + x)
            n += (px[i] + px[i + 1] + px[i + 2]) > 3 * 128
    out.append(str(n))
print(' '.join(out))
PY
}
run() { # name
    rm -f "$TREE/out" "$TREE/cells"
    launcher_run
    launcher_phases cells || { fail "$1: the menu did not come"; tail -20 "$TREE/out"; return 1; }
    launcher_end
    read -r _ X0 X1 X2 X3 X4 H LANGUAGE <<<"$(grep '^CELLS' <<<"$OUT")"
    check_eq "$1: the configuration is Chinese" chinese "$LANGUAGE"
    INK=$(inside "$TREE/cells.ppm" 100 "$H" $X0 $X1 $X2 $X3 $X4)
    cp "$TREE/cells.png" "$TREE/$1.png"
}

run ming
echo "ink inside the Ming face's glyphs: $INK"
for n in $INK; do
    [ "$n" -ge 15 ] || { fail "a glyph of the Ming face is empty inside ($INK)"; break; }
done
[ "$(grep -c "^WARNING: glyph page" <<<"$OUT")" -eq 0 ] && echo "ok: the Ming face has every character" ||
    fail "the Ming face lacks characters: $(grep '^WARNING: glyph page' <<<"$OUT" | head -1)"

cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$TREE/Data/Fonts/mingliu.ttc"
rm -f "$TREE/Data/Fonts/"*.uv
run boxes
echo "ink inside the empty boxes: $INK"
for n in $INK; do
    [ "$n" -le 3 ] || { fail "a missing glyph is not the face's empty box ($INK)"; break; }
done
WARN=$(grep "^WARNING: glyph page" <<<"$OUT")
PAGES=$(grep -c "^WARNING: glyph page" <<<"$OUT")
BUILT=$(grep -o "glyph page [0-9]*" <<<"$WARN" | sort -u | wc -l)
[ "$PAGES" -ge 1 ] && [ "$PAGES" -eq "$BUILT" ] && echo "ok: one warning a page ($PAGES)" ||
    fail "the warnings are not one a page: $WARN"
[ -n "${KEEP_SHOTS:-}" ] && cp "$TREE"/ming.png "$TREE"/boxes.png "$KEEP_SHOTS"/
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
