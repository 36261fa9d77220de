#!/usr/bin/env bash
# Installs what is needed, builds, and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh -DLUMVO_BUILD_TESTS=OFF -DLUMVO_BUILD_BENCH=OFF
exec "${BUILD_DIR:-build}/LumvoStudio_artefacts/Release/Standalone/Lumvo Studio" "$@"
