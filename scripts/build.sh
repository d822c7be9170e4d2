#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
set -euo pipefail
dir=$1
shift
# The same sources are built several ways; ccache keeps repeated builds short.
if command -v ccache >/dev/null 2>&1 && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The sources are beside this script, wherever it is called from; DIR is taken from
# where it is called. The configure step speaks only when it fails.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! log=$(cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "build.sh: configuring $dir failed" >&2
    exit 1
fi
cmake --build "$dir" --parallel "$(nproc)"
