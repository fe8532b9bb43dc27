#!/usr/bin/env bash
# layout-check.sh <source root>: the two deliverables are siblings. app/ and plugin/ include and
# compile nothing of each other; shared/, session/ and platform/ nothing of either.
set -euo pipefail
root="$1"
failed=0

refuse() { # <folder> <pattern> <what>
  local hits
  hits="$(grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' --include='CMakeLists.txt' --include='*.cmake' "$2" "$root/$1" || true)"
  if [[ -n "$hits" ]]; then
    echo "layout-check: $1/ $3:" >&2
    echo "$hits" >&2
    failed=1
  fi
}

refuse plugin '#include +"app/|/app/[A-Za-z]+\.(cpp|h)' "uses the application's files"
refuse app '#include +"plugin/|/plugin/[A-Za-z]+\.(cpp|h)' "uses the plug-in's files"
for common in shared session platform; do
  refuse "$common" '#include +"(app|plugin)/|/(app|plugin)/[A-Za-z]+\.(cpp|h)' "uses a deliverable's files"
done
exit "$failed"
