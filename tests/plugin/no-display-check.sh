#!/usr/bin/env bash
# no-display-check.sh <bare host> <LV2 shared object> <plug-in URI>
# A host started without DISPLAY loads the plug-in, in namespaces of its own where no X server is
# reachable (a private /tmp: no X socket files; a private network: no abstract X sockets):
#   1. with no X server at all, nothing in the host tries to connect to one (strace);
#   2. with an X server on :0 that ends while the host runs audio, the host goes on, passes the
#      audio through and ends by itself with status 0.
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
  exec unshare --map-root-user --mount --net --fork -- "$0" --inside "$@"
fi
shift
host="$1"
plugin="$2"
uri="$3"

mount -t tmpfs tmpfs /tmp
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY
export HOME=/tmp/home
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"

fail() { echo "no-display-check: $*" >&2; exit 1; }

# 1. No X server: no connection attempt.
touch /tmp/go-1
strace -f -qq -e trace=connect -o /tmp/connects "$host" "$plugin" "$uri" /tmp/ready-1 /tmp/go-1 \
  || fail "the host failed without an X server (status $?)"
if grep -q 'X11-unix' /tmp/connects; then
  grep 'X11-unix' /tmp/connects >&2
  fail "the host tried to reach an X server although no display was given"
fi

# 2. An X server on :0 that goes away while the host runs.
Xvfb :0 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  xdpyinfo -display :0 >/dev/null 2>&1 && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat /tmp/xvfb.log)"
  sleep 0.1
done
xdpyinfo -display :0 >/dev/null 2>&1 || fail "Xvfb on :0 did not answer"

"$host" "$plugin" "$uri" /tmp/ready-2 /tmp/go-2 &
running=$!
until [[ -e /tmp/ready-2 ]]; do
  kill -0 "$running" 2>/dev/null || { wait "$running" || true; fail "the host ended before it ran audio"; }
  sleep 0.05
done
kill "$xvfb"
wait "$xvfb" || true
touch /tmp/go-2
status=0
wait "$running" || status=$?
[[ "$status" == 0 ]] || fail "the host ended with status $status after the X server on :0 went away"
echo "no-display-check: ok"
