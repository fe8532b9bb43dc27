#!/usr/bin/env bash
# no-display-under-tmp.sh <bare host> <LV2 shared object> <plug-in URI>: the no-display check with
# the host and the plug-in's bundle in a folder under /tmp, as in a checkout that lies there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
copy="$(mktemp -d /tmp/quorvane-checkout.XXXXXX)"
trap 'rm -rf "$copy"' EXIT
bundle="$(dirname "$2")"
cp "$1" "$copy/"
cp -r "$bundle" "$copy/"
"$here/no-display-check.sh" "$copy/$(basename "$1")" "$copy/$(basename "$bundle")/$(basename "$2")" "$3"
