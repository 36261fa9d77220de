#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in the release build, then the
# Windows build's checks under Wine, then once more with AddressSanitizer and
# UndefinedBehaviorSanitizer (framework code included), and the unit tests with
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${LUMVO_JOBS:-$(nproc)}
BUILD_DIR=build bash scripts/build.sh
(cd build && ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 900)

# The Windows build, cross-built here and checked under Wine.
if [ "${LUMVO_SKIP_WINDOWS:-0}" != "1" ]; then
    BUILD_DIR=build-windows bash scripts/build-windows.sh
    BUILD_DIR=build-windows LINUX_BUILD_DIR=build bash scripts/check-windows.sh
fi

if [ "${LUMVO_SKIP_SANITIZERS:-0}" != "1" ]; then
    BUILD_DIR=build-asan BUILD_TYPE=RelWithDebInfo bash scripts/build.sh -DLUMVO_SANITIZE=ON -DLUMVO_BUILD_BENCH=OFF
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp"
    (cd build-asan && ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 1800)
fi

# The unit tests once more with ThreadSanitizer: the threading ones (hosting, instrument swaps,
# host state, capture queues, calibration) and the rest, which cost little more. Any report
# fails its test; tests/sanitizer/tsan.supp names the third-party ones left aside.
if [ "${LUMVO_SKIP_TSAN:-0}" != "1" ]; then
    BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo bash scripts/build.sh -DLUMVO_TSAN=ON -DLUMVO_BUILD_BENCH=OFF
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizer/tsan.supp"
    (cd build-tsan && ctest --output-on-failure --no-tests=error --parallel "$jobs" --timeout 1800 -E '^e2e\.')
fi
