#!/usr/bin/env bash
# lv2info-check.sh <bundle folder> <plug-in URI>: lilv finds the plug-in in the bundle with its
# name, its class (an analyser, as hosts file it), its maker's mail address, two audio inputs, two
# audio outputs and the state interface, and no nameless preset.
set -euo pipefail
bundle="$1"
uri="$2"
# Beside the bundle, LV2's core vocabulary (lv2core.ttl) as every host has it (lv2-dev): without its list of
# plug-in classes lilv reads any class as the bare base class. Nothing else installed is seen.
core=/usr/lib/lv2/core.lv2
[[ -f "$core/lv2core.ttl" ]] || { echo "lv2info-check: no LV2 core vocabulary at $core (lv2-dev)" >&2; exit 1; }
specs="$(mktemp -d)"
trap 'rm -rf "$specs"' EXIT
ln -s "$core" "$specs/core.lv2"
info="$(LV2_PATH="$(dirname "$bundle"):$specs" lv2info "$uri")"
echo "$info"

expect() {
  if ! grep -Eq "$1" <<<"$info"; then
    echo "lv2info-check: missing: $1" >&2
    exit 1
  fi
}
count() {
  local n
  n="$(grep -Ec "$1" <<<"$info" || true)"
  if [[ "$n" != "$2" ]]; then
    echo "lv2info-check: expected $2 lines matching '$1', found $n" >&2
    exit 1
  fi
}

expect "^$uri\$"
expect "Name: +Quorvane Analysis\$"
expect "Class: +Analyser Plugin\$"
expect "Extension Data: +http://lv2plug.in/ns/ext/state#interface"
expect "Author Email: +mailto:support@quorvane.com\$"
# A preset is listed under "Presets:" by its label; a nameless one shows as a line of blanks.
count "^[[:space:]]+\$" 0
count "Symbol: +audio_in_[0-9]+\$" 2
count "Symbol: +audio_out_[0-9]+\$" 2
