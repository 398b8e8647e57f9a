#!/usr/bin/env bash
# GHServer on the sample level: the sample model made and switched to its
# ragdoll 3 units above the floor falls and comes to lie on the floor, every
# joint down near it.
set -u
. "$(dirname "$0")/common.sh"
BUILD=$1
make_tree "$BUILD"
trap 'rm -rf "$TREE"' EXIT
PORT=$(free_port)
printf 'ServerPort = %s\n' "$PORT" > "$TREE/Bin/config.ini"

OUT=$(cd / && { printf 'ragdoll 4 3 4\ndoll\n'; sleep 6; printf 'doll\nquit\n'; } |
    timeout 40 "$TREE/Bin/GHServer" 2>"$TREE/stderr")
RC=$?
check_eq "the server ends with code 0" "0" "$RC"
check_contains "the model goes limp" "$OUT" "driven true"
START=$(printf '%s\n' "$OUT" | grep '^doll joint 2 at' | head -1 | awk '{print $6}')
awk -v y="$START" 'BEGIN { exit !(y > 4.8 && y <= 5.0) }' && echo "ok: the head starts two units above the root" ||
    fail "the head does not start where the model was put: [$START]"
for j in 0 1 2; do
    LINE=$(printf '%s\n' "$OUT" | grep "^doll joint $j at" | tail -1)
    Y=$(printf '%s\n' "$LINE" | awk '{print $6}')
    awk -v y="$Y" 'BEGIN { exit !(y > -0.05 && y < 0.8) }' && echo "ok: joint $j lies on the floor ($Y)" ||
        fail "joint $j does not lie on the floor: [$LINE]"
done

[ "$FAILED" -eq 0 ] || exit 1
