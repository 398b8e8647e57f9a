# Helpers of the integration tests: a temporary run tree and checks.
set -u

# make_tree BUILD_DIR: copies the programs, the engine library and the
# staged data into a fresh folder; sets TREE.
make_tree() {
    local build=$1
    TREE=$(mktemp -d "${TMPDIR:-/tmp}/gh-it.XXXXXX")
    mkdir -p "$TREE/Bin"
    cp "$build/Bin/libEngine.so" "$TREE/Bin/"
    for f in GHServer Grimhold Lumen.so Lumen10.so; do
        [ -e "$build/Bin/$f" ] && cp "$build/Bin/$f" "$TREE/Bin/"
    done
    cp -r "$build/Data" "$TREE/Data"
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

# A free UDP/TCP port in a high range.
free_port() {
    local p
    for _ in $(seq 1 50); do
        p=$((20000 + RANDOM % 20000))
        if ! (ss -Hlnu "sport = :$p"; ss -Hlnt "sport = :$p") 2>/dev/null | grep -q .; then
            echo "$p"
            return
        fi
    done
    echo 34555
}
