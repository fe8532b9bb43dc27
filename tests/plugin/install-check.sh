#!/usr/bin/env bash
# install-check.sh <build folder> <plug-in URI>: the README's install commands, each into a
# temporary DESTDIR (with a temporary HOME): the plug-in's component puts both bundles into the
# user's ~/.lv2 and ~/.vst3 and nothing anywhere else, or under P/lib with --prefix P; the
# application's component puts only the application under its prefix. lilv reads the installed
# LV2 bundle.
set -euo pipefail
build="$1"
uri="$2"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
user_home=/home/quorvane-listener
lv2="Quorvane Analysis.lv2"
vst3="Quorvane Analysis.vst3"
arch="$(uname -m)-linux"

fail() { echo "install-check: $*" >&2; exit 1; }

# install <destdir> <cmake --install arguments...>
install_into() {
  local dest="$1"; shift
  HOME="$user_home" DESTDIR="$dest" cmake --install "$build" "$@" >"$tmp/log" 2>&1 \
    || { cat "$tmp/log" >&2; fail "cmake --install $* failed"; }
}

# only_under <destdir> <folder>...: every installed file lies in one of the folders.
only_under() {
  local dest="$1"; shift
  local pattern="" folder
  for folder in "$@"; do pattern+="${pattern:+|}^$dest$folder/"; done
  local stray
  stray="$(find "$dest" -type f | grep -Ev "$pattern" || true)"
  [[ -z "$stray" ]] || fail "installed outside $*: $stray"
}

has() { [[ -f "$1" ]] || fail "missing: $1"; }

# The plug-in for one user, as the README says, without root.
dest="$tmp/user"
install_into "$dest" --component plugin
home="$dest$user_home"
has "$home/.lv2/$lv2/manifest.ttl"
has "$home/.lv2/$lv2/quorvane-webview-helper"
has "$home/.vst3/$vst3/Contents/$arch/Quorvane Analysis.so"
has "$home/.vst3/$vst3/Contents/$arch/quorvane-webview-helper"
only_under "$dest" "$user_home/.lv2" "$user_home/.vst3"
"$here/lv2info-check.sh" "$home/.lv2/$lv2" "$uri" >/dev/null

# The plug-in for every user.
dest="$tmp/system"
install_into "$dest" --component plugin --prefix /usr
has "$dest/usr/lib/lv2/$lv2/manifest.ttl"
has "$dest/usr/lib/vst3/$vst3/Contents/$arch/Quorvane Analysis.so"
only_under "$dest" /usr/lib/lv2 /usr/lib/vst3

# The application, without root.
dest="$tmp/app"
install_into "$dest" --component master --prefix "$user_home/.local"
has "$dest$user_home/.local/bin/quorvane-master"
has "$dest$user_home/.local/bin/quorvane-webview-helper"
has "$dest$user_home/.local/share/applications/com.quorvane.Master.desktop"
only_under "$dest" "$user_home/.local/bin" "$user_home/.local/share"
echo "install-check: ok"
