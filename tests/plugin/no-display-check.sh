#!/usr/bin/env bash
# no-display-check.sh <bare host> <LV2 shared object> <plug-in URI>
# A host started without DISPLAY loads the plug-in, in namespaces of its own where no X server is
# reachable: its own X socket folder (/tmp/.X11-unix, empty), its own network (no abstract X
# sockets), no X authority; everything else (the build tree, wherever it lies) as it is.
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

# The X socket folder exists on nearly every system (systemd creates it at boot, as here: mode
# 1777); in this mount namespace it is an empty one, where the X server below puts its socket too.
[[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY

work="$(mktemp -d)"
stop_server="$(dirname "$0")/../../scripts/stop-server"
trap '[ -z "${xvfb:-}" ] || "$stop_server" "$xvfb"; rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"

fail() { echo "no-display-check: $*" >&2; exit 1; }

# 1. No X server: no connection attempt.
touch "$work/go-1"
strace -f -qq -e trace=connect -o "$work/connects" "$host" "$plugin" "$uri" "$work/ready-1" "$work/go-1" \
  || fail "the host failed without an X server (status $?)"
if grep -q 'X11-unix' "$work/connects"; then
  grep 'X11-unix' "$work/connects" >&2
  fail "the host tried to reach an X server although no display was given"
fi

# 2. An X server on :0 that goes away while the host runs. Its lock file would be in the
# machine's /tmp, where a person's own display :0 may hold it: none. It does not reset when its
# last client leaves (xdpyinfo below), which would refuse connections for a moment.
Xvfb :0 -nolisten tcp -nolock -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  xdpyinfo -display :0 >/dev/null 2>&1 && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
xdpyinfo -display :0 >/dev/null 2>&1 || fail "Xvfb on :0 did not answer"

"$host" "$plugin" "$uri" "$work/ready-2" "$work/go-2" &
running=$!
until [[ -e "$work/ready-2" ]]; do
  kill -0 "$running" 2>/dev/null || { wait "$running" || true; fail "the host ended before it ran audio"; }
  sleep 0.05
done
"$stop_server" "$xvfb"
wait "$xvfb" || true
touch "$work/go-2"
status=0
wait "$running" || status=$?
[[ "$status" == 0 ]] || fail "the host ended with status $status after the X server on :0 went away"
echo "no-display-check: ok"
