#!/usr/bin/env bash
# Installs what is needed, builds, and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The same build as the test command and the by-hand build, so neither finds it changed.
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh
exec "${BUILD_DIR:-build}/LumvoStudio_artefacts/Release/Standalone/Lumvo Studio" "$@"
