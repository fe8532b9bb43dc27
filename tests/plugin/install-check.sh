#!/usr/bin/env bash
# install-check.sh <build folder> <plug-in URI>: the README's install commands, each into a
# temporary DESTDIR (with a temporary HOME): the plug-in's component puts both bundles into the
# user's ~/.lv2 and ~/.vst3 without --prefix, and under P/lib with --prefix P for any P (CMake's
# default /usr/local included), nothing anywhere else; the application's component puts only the
# application under its prefix. lilv reads each installed LV2 bundle.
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

# The plug-in: the arguments after --component plugin, and the folders the two bundles go to.
plugin_cases=(
  "|$user_home/.lv2|$user_home/.vst3"
  "--prefix /usr|/usr/lib/lv2|/usr/lib/vst3"
  "--prefix /usr/local|/usr/local/lib/lv2|/usr/local/lib/vst3"
  "--prefix /opt/quorvane|/opt/quorvane/lib/lv2|/opt/quorvane/lib/vst3"
)
n=0
for case in "${plugin_cases[@]}"; do
  IFS='|' read -r args lv2_dir vst3_dir <<<"$case"
  dest="$tmp/plugin-$((n++))"
  # shellcheck disable=SC2086 # the arguments split as on a command line
  install_into "$dest" --component plugin $args
  has "$dest$lv2_dir/$lv2/manifest.ttl"
  has "$dest$lv2_dir/$lv2/quorvane-webview-helper"
  has "$dest$vst3_dir/$vst3/Contents/$arch/Quorvane Analysis.so"
  has "$dest$vst3_dir/$vst3/Contents/$arch/quorvane-webview-helper"
  only_under "$dest" "$lv2_dir" "$vst3_dir"
  "$here/lv2info-check.sh" "$dest$lv2_dir/$lv2" "$uri" >/dev/null || fail "lilv cannot read the bundle installed with '$args'"
done

# The application, without root.
dest="$tmp/app"
install_into "$dest" --component master --prefix "$user_home/.local"
has "$dest$user_home/.local/bin/quorvane-master"
has "$dest$user_home/.local/bin/quorvane-webview-helper"
has "$dest$user_home/.local/share/applications/com.quorvane.Master.desktop"
only_under "$dest" "$user_home/.local/bin" "$user_home/.local/share"
echo "install-check: ok"
