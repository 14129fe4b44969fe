#!/usr/bin/env bash
# Makes the release twice from two clones at different paths, the second as
# another machine would: another time zone, TMPDIR on tmpfs and umask 077.
# Both runs must give the same SHA256SUMS and leave nothing in their TMPDIR.
# Slow (two whole releases), so not a part of ./test.sh.
#
#   tests/scripts/release-reproducible.sh [COMMIT]     (default: HEAD)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
fail() { echo "FAIL: $*"; exit 1; }

[ "$(stat -f -c %T /dev/shm 2> /dev/null)" = tmpfs ] || fail "/dev/shm is not a tmpfs here: the second run needs one for TMPDIR"
scratch=$(mktemp -d /var/tmp/ostrid-reproducible.XXXXXX)
shm=$(mktemp -d /dev/shm/ostrid-reproducible.XXXXXX)
trap 'rm -rf "$scratch" "$shm"' EXIT

release() { # clone folder, TMPDIR, output folder, then the environment's changes
    local where="$1" tmp="$2" out="$3"
    shift 3
    git clone -q "$repo" "$where"
    git -C "$where" checkout -q --detach "$commit"
    mkdir -p "$tmp"
    (cd "$where" && env TMPDIR="$tmp" "$@" scripts/release.sh "$out") > "$where.log" 2>&1 \
        || { tail -40 "$where.log"; fail "release in $where"; }
    left=$(ls -A "$tmp")
    [ -z "$left" ] || fail "the release in $where left in its TMPDIR: $left"
}

start=$(date +%s)
release "$scratch/a/ostrid" "$scratch/tmp" "$scratch/a/dist"
echo "first run ($scratch/a, TZ ${TZ:-unset}, TMPDIR on $(stat -f -c %T "$scratch")): $(($(date +%s) - start)) s"
cat "$scratch/a/dist/SHA256SUMS"

start=$(date +%s)
(umask 077 && release "$scratch/b/elsewhere/OSTRID-clone" "$shm/tmp" "$scratch/b/dist" TZ=Pacific/Auckland)
echo "second run ($scratch/b/elsewhere, TZ Pacific/Auckland, TMPDIR on tmpfs, umask 077): $(($(date +%s) - start)) s"
cat "$scratch/b/dist/SHA256SUMS"

for deb in "$scratch"/b/dist/*.deb; do
    lintian --pedantic "$deb" > "$scratch/lintian.txt" 2> /dev/null || true
    if grep -E '^[EW]: ' "$scratch/lintian.txt"; then fail "lintian --pedantic on $(basename "$deb"), made under umask 077"; fi
done
echo "ok - lintian --pedantic: no error or warning on the packages made under umask 077"
diff "$scratch/a/dist/SHA256SUMS" "$scratch/b/dist/SHA256SUMS" > /dev/null || fail "the two runs' SHA256SUMS differ"
echo "ok - the release of $commit is the same bytes from both runs"
