#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build): the program, the tests and the benchmarks.
# LUMVO_JOBS caps the parallel jobs (default: every core), for a machine shared with others.
# Extra arguments go to cmake and override those options (for example -DLUMVO_BUILD_BENCH=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # Worktrees and fresh clones share one cache: paths are taken relative to the build folder.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The options are always given, so a build folder never keeps what an earlier call asked for.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} "${launcher[@]}" \
    -DLUMVO_BUILD_TESTS=ON -DLUMVO_BUILD_BENCH=ON -DLUMVO_SANITIZE=OFF "$@"
cmake --build "$BUILD_DIR" --parallel "${LUMVO_JOBS:-$(nproc)}"
