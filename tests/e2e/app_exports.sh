#!/usr/bin/env bash
# Fails when the App library exports any symbol besides the Qt plugin entry
# points. The linker's own section markers (_edata, _end, __bss_start) are
# not code and are ignored.
set -euo pipefail
library="$1"
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | grep -vxE '_edata|_end|__bss_start' | sort)
expected=$(printf '%s\n' qt_plugin_instance qt_plugin_query_metadata_v2)
if [ "$exported" != "$expected" ]; then
  echo "App exports more than its plugin entry points:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi
echo "App exports only: $(echo $exported)"
