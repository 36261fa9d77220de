#!/usr/bin/env bash
# Runs the Windows build's checks under Wine (tests/windows/check_windows.py), in a Wine prefix
# inside the build folder with a virtual display, both started and ended here. BUILD_DIR is the
# Windows build (default: build-windows); LINUX_BUILD_DIR (default: build), when built, gives the
# Linux test driver whose MIDI the Windows bundle's must equal.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=$(cd "${BUILD_DIR:-build-windows}" && pwd)
LINUX_BUILD_DIR=${LINUX_BUILD_DIR:-build}

source scripts/wine-session.sh
wine_session_start "$BUILD_DIR"
trap wine_session_end EXIT

linux=()
if [ -x "$LINUX_BUILD_DIR/tests/lumvo-render" ]; then
    linux=(--linux-render "$(cd "$LINUX_BUILD_DIR" && pwd)/tests/lumvo-render")
fi
/usr/bin/python3 tests/windows/check_windows.py --build "$BUILD_DIR" --wine "$WINE_RUN" \
    --work "$BUILD_DIR/check" --shards "${LUMVO_WINE_SHARDS:-4}" "${linux[@]}"
