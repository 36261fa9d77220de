#!/usr/bin/env bash
# Cross-builds for 64-bit Windows with MinGW-w64, from this Debian machine, into BUILD_DIR
# (default: build-windows): the standalone "Lumvo Studio.exe", the VST3 bundle "Lumvo Studio.vst3",
# the test driver lumvo-render.exe, the test instruments (VST2 DLLs, a VST3 bundle) and the unit
# tests lumvo-tests.exe. LUMVO_JOBS caps the parallel jobs (default: every core). The static
# Windows libraries are built once into BUILD_DIR/winlibs and kept between runs.
# scripts/check-windows.sh runs the checks under Wine. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-windows}
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
export LUMVO_JOBS=${LUMVO_JOBS:-$(nproc)}

bash scripts/install-deps.sh windows

PREFIX=$BUILD_DIR/winlibs
bash scripts/build-windows-libs.sh "$PREFIX" "$BUILD_DIR/winlibs-work"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The framework's CMake package is the machine's own: its helper programs run here.
JUCE_DIR=$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -1)")

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" -DJUCE_DIR="$JUCE_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DLUMVO_WINDOWS_PREFIX="$PREFIX" -DGTest_ROOT="$PREFIX" \
    -DLUMVO_BUILD_TESTS=ON -DLUMVO_BUILD_BENCH=OFF -DLUMVO_SANITIZE=OFF "$@"
cmake --build "$BUILD_DIR" --parallel "$LUMVO_JOBS"
