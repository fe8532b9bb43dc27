#!/usr/bin/env bash
# lv2-validate-check.sh <bundle folder>: sord_validate (sordi) checks every description in the
# bundle against the LV2 vocabularies Debian's lv2-dev installs, and the editor's description says
# it can be resized.
set -euo pipefail
bundle="$1"
specs=/usr/lib/lv2
command -v sord_validate >/dev/null || { echo "lv2-validate-check: no sord_validate (sordi)" >&2; exit 1; }
mapfile -t vocabularies < <(find "$specs" -name '*.ttl' | sort)
(( ${#vocabularies[@]} > 0 )) || { echo "lv2-validate-check: no LV2 vocabularies under $specs (lv2-dev)" >&2; exit 1; }
mapfile -t descriptions < <(find "$bundle" -maxdepth 1 -name '*.ttl' | sort)
for name in manifest.ttl dsp.ttl ui.ttl; do
  [[ -f "$bundle/$name" ]] || { echo "lv2-validate-check: no $name in $bundle" >&2; exit 1; }
done

sord_validate -l "${vocabularies[@]}" "${descriptions[@]}"

# The editor is resizable: the host's resize feature is asked for, never noUserResize.
ui="$(tr -d '\n' < "$bundle/ui.ttl")"
grep -Eq 'lv2:optionalFeature[^;.]*ui:resize' <<<"$ui" || { echo "lv2-validate-check: ui.ttl does not ask for ui:resize" >&2; exit 1; }
if grep -q 'ui:noUserResize' <<<"$ui"; then
  echo "lv2-validate-check: ui.ttl names ui:noUserResize for a resizable editor" >&2
  exit 1
fi
