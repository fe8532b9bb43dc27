#!/usr/bin/env bash
# scripts/with-display gives every command a private X server even when DISPLAY names one that
# answers (here: a server of its own standing in for the person's screen), and that display
# only when QUORVANE_TEST_REAL_DISPLAY=1 asks for it.
set -euo pipefail
launcher="$1"

if [ "${2:-}" != inside ]; then
  QUORVANE_TEST_REAL_DISPLAY= exec "$launcher" "$0" "$launcher" inside
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
person="$DISPLAY"
xdpyinfo >/dev/null 2>&1 || fail "the stand-in for the person's display does not answer"

a="$(mktemp)"; b="$(mktemp)"
trap 'rm -f "$a" "$b"' EXIT
show='echo "$DISPLAY"; xdpyinfo >/dev/null 2>&1 && echo answers || echo silent; sleep 1'
QUORVANE_TEST_REAL_DISPLAY= "$launcher" sh -c "$show" | tr '\n' ' ' >"$a" &
QUORVANE_TEST_REAL_DISPLAY=0 "$launcher" sh -c "$show" | tr '\n' ' ' >"$b" &
wait
first="$(cat "$a")"; second="$(cat "$b")"
for seen in "$first" "$second"; do
  case "$seen" in
    "$person "*) fail "ran on the person's display $person" ;;
    *" answers ") ;;
    *) fail "no private display: $seen" ;;
  esac
done
[ "$first" != "$second" ] || fail "two runs at once shared a display: $first"

real="$(QUORVANE_TEST_REAL_DISPLAY=1 "$launcher" sh -c 'echo "$DISPLAY"')"
[ "$real" = "$person" ] || fail "the opt-in did not keep the display: $real, not $person"
echo "person's display $person; private displays: $first/ $second; opt-in kept $real"
