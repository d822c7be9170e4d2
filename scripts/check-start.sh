#!/usr/bin/env bash
# Checks how the program starts without a desktop: scripts/check-start.sh PROGRAM VERSION
# --help and --version answer and exit 0; with no display at all the program says
# so in one line and exits 1 instead of aborting.
set -uo pipefail
program=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vedlaprg-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the program with nothing in its environment but PATH and HOME, so that no
# display, platform or port setting of the caller leaks in.
run_clean() {
    env -i PATH=/usr/bin:/bin HOME="$work" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
}

run_clean --help
status=$?
[ "$status" -eq 0 ] || fail "--help exited $status"
grep -q '^usage: vedlaprg' "$work/out" || fail "--help printed no usage line"
grep -q 'VEDLAPRG_COM1' "$work/out" || fail "--help does not name VEDLAPRG_COM1"
[ ! -s "$work/err" ] || fail "--help wrote to stderr: $(cat "$work/err")"

run_clean -h
status=$?
[ "$status" -eq 0 ] || fail "-h exited $status"
grep -q '^usage: vedlaprg' "$work/out" || fail "-h printed no usage line"

run_clean --version
status=$?
[ "$status" -eq 0 ] || fail "--version exited $status"
[ "$(cat "$work/out")" = "vedlaprg $version" ] ||
    fail "--version printed '$(cat "$work/out")', not 'vedlaprg $version'"

run_clean
status=$?
[ "$status" -eq 1 ] || fail "without a display: exit status $status, not 1"
[ "$(wc -l <"$work/err")" -eq 1 ] ||
    fail "without a display: stderr is not one line: $(cat "$work/err")"
grep -q 'no display' "$work/err" || fail "without a display: no 'no display' in: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "without a display: wrote to stdout: $(cat "$work/out")"

# An empty variable names no display either.
env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= \
    "$program" >"$work/out" 2>"$work/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "with empty display variables: exit status $status, not 1"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "start checks passed"
