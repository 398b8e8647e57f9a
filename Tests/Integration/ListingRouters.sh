#!/usr/bin/env bash
# Joining a listed server behind another router, with the real programs in
# network namespaces the test makes itself (inside a user, network and
# mount namespace of its own, so no traffic leaves them):
#   the "Internet" (the test's own network namespace): a bridge with
#       GHMaster on 198.18.0.1;
#   router A (198.18.0.2) and router B (198.18.0.3), each masquerading its
#       home's traffic (nftables source NAT) and letting in nothing but
#       replies;
#   home A (198.19.1.2) behind router A: GHServer "Far Arena";
#   home B (198.19.2.2) behind router B: the launcher, its window on a
#       virtual display.
# The master lists the server at router A's mapping of its game port; a
# datagram from home B straight to that mapping is dropped by router A;
# requests forged in the master's name draw no more than three times their
# size;
# the launcher's Internet list shows the server with its name, map and
# players; a click on its row and "Join" negotiate through the master
# ("NATNegComplete") and reach play on the server.
#   ListingRouters.sh BUILD
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
[ -e "$BUILD/Bin/Grimhold" ] && [ -e "$BUILD/Bin/Lumen10.so" ] && [ -e "$BUILD/Bin/GHMaster" ] ||
    { echo "FAIL: the launcher, its render device and the master were not built"; exit 1; }
for tool in unshare ip nft Xvfb xdotool import python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done

if [ -z "${GH_ROUTERS_NAMESPACE:-}" ]; then
    unshare -rnm --propagation private true 2>/dev/null ||
        { echo "skipped: this machine allows no user, network and mount namespace of a test's own"; exit 77; }
    export GH_ROUTERS_NAMESPACE=1
    exec unshare -rnm --propagation private bash "$0" "$@"
fi

# `ip netns` keeps its namespaces under /run/netns: a folder of this mount
# namespace's own.
{ mkdir -p /run/netns 2>/dev/null && mount -t tmpfs tmpfs /run/netns 2>/dev/null; } ||
    { mount -t tmpfs tmpfs /run 2>/dev/null && mkdir -p /run/netns; } ||
    { echo "skipped: no folder for the test's network namespaces"; exit 77; }
ip link set lo up

# router NAME WAN-ADDRESS HOME-PREFIX: a router namespace on the bridge and
# the home namespace NAME-home behind it (HOME-PREFIX.2, the router .1).
router() {
    local r=$1 wan=$2 home=$3
    ip netns add "$r" && ip netns add "$r-home" || return 1
    ip link add "$r-wan" type veth peer name "$r-up" &&
        ip link set "$r-up" master br0 up &&
        ip link set "$r-wan" netns "$r" &&
        ip -n "$r" link set lo up &&
        ip -n "$r" addr add "$wan/24" dev "$r-wan" &&
        ip -n "$r" link set "$r-wan" up &&
        ip link add "$r-lan" netns "$r" type veth peer name eth0 netns "$r-home" &&
        ip -n "$r" addr add "$home.1/24" dev "$r-lan" &&
        ip -n "$r" link set "$r-lan" up &&
        ip -n "$r-home" link set lo up &&
        ip -n "$r-home" addr add "$home.2/24" dev eth0 &&
        ip -n "$r-home" link set eth0 up &&
        ip -n "$r-home" route add default via "$home.1" &&
        ip netns exec "$r" sysctl -qw net.ipv4.ip_forward=1 || return 1
    # Out: the home's datagrams leave with the router's address. In: only
    # replies to what the home sent; a new datagram to the router's address
    # or through it is counted and dropped.
    ip netns exec "$r" nft -f - <<NFT
table ip nat {
    chain outgoing {
        type nat hook postrouting priority srcnat;
        oifname "$r-wan" masquerade
    }
}
table ip filter {
    chain forwarding {
        type filter hook forward priority filter; policy drop;
        ct state established,related accept
        iifname "$r-lan" oifname "$r-wan" accept
        counter
    }
    chain incoming {
        type filter hook input priority filter; policy accept;
        iifname "$r-wan" ct state new counter drop
    }
}
NFT
}
ip link add br0 type bridge && ip addr add 198.18.0.1/24 dev br0 && ip link set br0 up ||
    { echo "skipped: no bridge in the test's network namespace"; exit 77; }
router ra 198.18.0.2 198.19.1 && router rb 198.18.0.3 198.19.2 ||
    { echo "skipped: the routers' namespaces, links or source NAT could not be made here"; exit 77; }
# Dropped new datagrams that came in from the Internet, by router.
dropped() { # router
    ip netns exec "$1" nft list chain ip filter incoming 2>/dev/null | sed -n 's/.*counter packets \([0-9]*\).*/\1/p'
}

net_tree "$BUILD"
MASTER= XVFB=
cleanup() {
    [ -n "$MASTER" ] && kill "$MASTER" 2>/dev/null
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
    net_tree_cleanup
}
trap cleanup EXIT
PORT=3455
MPORT=3470

(cd / && exec timeout --foreground "$(time_left)" "$TREE/Bin/GHMaster" +port $MPORT +interface 198.18.0.1 +timeout 30 \
    </dev/null >"$TREE/master.out" 2>&1) &
MASTER=$!
wait_for "$TREE/master.out" "Listing master on port $MPORT" "$(time_left)" || { fail "the master did not start"; cat "$TREE/master.out"; exit 1; }

printf 'ServerPort = %s\nServerName = "Far Arena"\nMaxPlayers = 8\nListingMaster = "198.18.0.1:%s"\n' \
    "$PORT" "$MPORT" >"$TREE/Bin/config.ini"
(cd / && exec ip netns exec ra-home timeout --foreground "$(time_left)" "$TREE/Bin/GHServer" </dev/null >"$TREE/server.out" 2>&1) &
SERVER=$!
wait_for "$TREE/master.out" "Listed 198.18.0.2:" "$(time_left)" && echo "ok: the master lists the server at router A's address" ||
    { fail "the master did not list the server"; cat "$TREE/master.out" "$TREE/server.out"; exit 1; }
PUBLIC=$(sed -n 's/^Listed \(198\.18\.0\.2:[0-9]*\) .*/\1/p' "$TREE/master.out" | head -n 1)

# Straight from home B to the server's public mapping: router A drops it.
BEFORE=$(dropped ra)
ip netns exec rb-home python3 - "${PUBLIC%:*}" "${PUBLIC#*:}" <<'PY'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.sendto(b"\xff\xff\xff\xff\x02", (sys.argv[1], int(sys.argv[2])))
PY
AFTER=$BEFORE
for _ in $(seq 1 100); do
    AFTER=$(dropped ra)
    [ "${AFTER:-0}" -gt "${BEFORE:-0}" ] && break
    sleep 0.1
done
[ "${AFTER:-0}" -gt "${BEFORE:-0}" ] && echo "ok: router A drops a datagram from home B to the server's mapping" ||
    fail "router A did not drop the direct datagram (dropped $BEFORE, then $AFTER)"

# Requests forged in the master's name (from its address and port, sent
# from the Internet's namespace by a raw socket, as anyone on the master's
# path could): they pass router A as replies to the server's heartbeats.
# The master has just queried the server back with its challenge; that
# must not open full answers to them: each gets no more than three times
# its size. A challenge request after each (its answer always comes)
# marks the end of what came back; a raw socket sees what arrives for the
# master.
FORGED=$(timeout --foreground "$(time_left)" python3 - "${PUBLIC%:*}" "${PUBLIC#*:}" "$MPORT" <<'PY'
import select, socket, struct, sys, time
public, port, mport = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP)
raw.bind(("198.18.0.1", 0))
def send(payload):
    raw.sendto(struct.pack("!HHHH", mport, port, 8 + len(payload), 0) + payload, (public, 0))
marker = b"\xfe\xfd\x09\x07\x07\x07\x07"
for name, ask in (("text", b"\\status\\"), ("sections", b"\xfe\xfd\x00\x01\x02\x03\x04\xff\xff\xff")):
    send(ask)
    send(marker)
    got, marked = 0, False
    while not marked and select.select([raw], [], [], 30)[0]:
        p = raw.recv(65535)
        at = (p[0] & 15) * 4
        sport, dport = struct.unpack("!HH", p[at:at + 4])
        data = p[at + 8:]
        if socket.inet_ntoa(p[12:16]) != public or sport != port or dport != mport:
            continue
        if data[:5] == b"\x09\x07\x07\x07\x07":
            marked = True
        elif data[:1] == b"\\" or data[1:5] == b"\x01\x02\x03\x04":
            got += len(data)
    print("%s %d %d %s" % (name, len(ask), got, "marked" if marked else "unmarked"))
PY
)
echo "$FORGED" | sed 's/^/  forged in the master'"'"'s name (form, bytes sent, bytes back): /'
while read -r form asked back mark; do
    [ "$mark" = marked ] || { fail "no answer came back to the $form request forged in the master's name"; continue; }
    [ "$back" -le $((3 * asked)) ] && echo "ok: the $form request forged in the master's name draws $back bytes for $asked" ||
        fail "the $form request forged in the master's name drew $back bytes for $asked"
done <<<"$FORGED"
[ -n "$FORGED" ] || fail "the forged requests were not sent"

# The launcher behind router B.
start_virtual_display 911 960 800x600
export ALSOFT_DRIVERS=null
unset SDL_VIDEODRIVER
source "$(dirname "$0")/menu_mouse.sh"
menu_cursor_reporter >>"$TREE/Data/LScripts/Loader.lua"
cat >>"$TREE/Data/LScripts/Loader.lua" <<'LUA'
io.stdout:setvbuf("line")
local opened, pick
local report = KilnMenu_MultiplayerErrorCallback
function KilnMenu_MultiplayerErrorCallback(code, text)
    print("REPORT " .. tostring(code) .. " " .. tostring(text))
    if report then return report(code, text) end
end
local gc = Game_GC
function Game_GC()
    if gc then gc() end
    if not opened and KilnMenu.Screen == MainMenu then
        opened = true
        MultiplayerMenu.Internet = true
        KilnMenu:ActivateScreen(MultiplayerMenu)
        print("INTERNET PAGE")
    end
    local p = KMENU.GetSelectedServerIP() .. ":" .. tostring(KMENU.GetSelectedServerPort())
    if p ~= pick then pick = p print("PICK " .. p) end
end
LUA
printf 'ListingMaster = "198.18.0.1:%s"\n' "$MPORT" >"$TREE/client/Bin/config.ini"
(cd / && exec ip netns exec rb-home timeout --foreground "$(time_left)" "$TREE/client/Bin/Grimhold" >"$TREE/out" 2>&1) &
CLIENT=$!
GAME=$CLIENT
wait_for "$TREE/out" "server list finished" "$(time_left)" ||
    { fail "the launcher's Internet list did not finish"; tail -40 "$TREE/out"; exit 1; }
ROWS=$(grep "server list row" "$TREE/out")
echo "$ROWS" | sed 's/^/  /'
printf '%s\n' "$ROWS" | grep -qE "server list row 1: Far Arena( \(v[^)]*\))?, DM_Sacred, 0/8, [0-9]+, $PUBLIC\$" &&
    echo "ok: the Internet list shows the server behind router A with its name, map and players" ||
    { fail "the server's row is missing"; cat "$TREE/master.out"; exit 1; }

menu_window || { fail "the launcher's window did not show"; exit 1; }
xdotool mousemove --window "$WIN" 400 300
# The first row below the header (menu top 130), then "Join" at menu
# (160, 640).
click 120 139
wait_for_out "PICK $PUBLIC" 60 && echo "ok: the row picked is the server at $PUBLIC" ||
    fail "the row did not pick the server ($(grep '^PICK' "$TREE/out" | tail -1))"
click 150 510
wait_for_out "REPORT 0 NATNegComplete" 60 && echo "ok: joining the entry negotiates through the master" ||
    { fail "no negotiation completed"; grep '^REPORT' "$TREE/out"; }
wait_for_out "Playing DM_Sacred" 120 && echo "ok: the launcher reaches play on the server" || fail "the launcher did not reach play"
wait_for "$TREE/server.out" "connected" 30 && echo "ok: the server took the client" || fail "the server saw no client"
if grep -q '^REPORT 0 NATNegComplete 198\.19\.' "$TREE/out"; then
    fail "the negotiation ended at a private address"
fi

[ "$FAILED" -eq 0 ] || { tail -30 "$TREE/out"; tail -20 "$TREE/server.out"; }
[ "$FAILED" -eq 0 ] || { echo "$FAILED checks failed"; exit 1; }
echo "all checks passed"
