#!/usr/bin/env bash
# The Windows part of ./test.sh: the Windows build (with the library cache built first when it
# is missing) and the tests under Wine, compared with the Linux build in the given folder.
#   ci.sh LINUX_BUILD_DIR
set -euo pipefail
dir=$(dirname "${BASH_SOURCE[0]}")
inicio=$SECONDS
"$dir/build.sh"
echo "=== Windows: compilação $((SECONDS - inicio)) s"
"$dir/test.sh" --linux "$1"
