#!/usr/bin/env bash
# The Standalone on the command line: --help and --version answer without a
# window, an unknown argument gets the usage and status 2, and with no display
# it says so in one line and exits 1 (no crash).
# Usage: SCRIPT PATH-TO-STANDALONE VERSION
set -uo pipefail
app="$1"
version="$2"
failed=0
check() { if [ "$1" = 0 ]; then echo "ok - $2"; else echo "FAIL: $2"; failed=1; fi; }

out=$(env -u DISPLAY "$app" --help 2>&1); status=$?
[ "$status" = 0 ] && grep -q "^Usage: ostrid" <<<"$out"; check $? "--help answers without a display (status $status)"

out=$(env -u DISPLAY "$app" --version 2>&1); status=$?
[ "$status" = 0 ] && [ "$out" = "OSTRID $version" ]; check $? "--version prints 'OSTRID $version' (got '$out', status $status)"

# A mistake starts nothing: the usage on stderr and status 2, display or not.
for arg in --bogus song.wav; do
    err=$(env -u DISPLAY "$app" "$arg" 2>&1 >/dev/null); status=$?
    [ "$status" = 2 ] && grep -q "^ostrid: unknown .*'$arg'" <<<"$err" && grep -q "^Usage: ostrid" <<<"$err"
    check $? "'ostrid $arg' prints the usage and exits 2 (status $status: $err)"
done

for display in unset ":97"; do
    if [ "$display" = unset ]; then
        err=$(env -u DISPLAY "$app" 2>&1 >/dev/null); status=$?
    else
        err=$(DISPLAY="$display" "$app" 2>&1 >/dev/null); status=$?
    fi
    [ "$status" = 1 ] && [ "$(wc -l <<<"$err")" = 1 ] && grep -q "^ostrid: .*display" <<<"$err"
    check $? "without a display ($display): one line and status 1 (status $status: $err)"
done
exit "$failed"
