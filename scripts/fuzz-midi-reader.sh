#!/usr/bin/env bash
# Fuzzes the .mid reader with libFuzzer for a bounded time, seeded with real .mid files from
# Debian packages (openttd-openmsx, planetblupi-music-midi). Crashing inputs are written to
# tests/fixtures/midi-fuzz/, which the unit tests replay.
#   scripts/fuzz-midi-reader.sh [SECONDS (default 300)] [JOBS (default 1)]
# FUZZ_MAX_LEN (default 65536) bounds the inputs: smaller ones run many times faster.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=${2:-1}
work=${FUZZ_WORK:-build-fuzz}
corpus=$work/corpus-midi-reader
mkdir -p "$corpus" tests/fixtures/midi-fuzz

CC=clang CXX=clang++ cmake -S . -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMVO_SANITIZE=ON \
    -DLUMVO_FUZZ=ON -DLUMVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$work" --parallel "${FUZZ_BUILD_JOBS:-4}" --target midi-reader-fuzz

for f in /usr/share/games/openttd/baseset/openmsx/*.mid /usr/share/planetblupi/music/*.mid; do
    [ -f "$f" ] && cp -n "$f" "$corpus/" || true
done

# A crash, a hang over 5 s, or a single allocation over 256 MB stops the run. The run happens
# inside the work folder, where libFuzzer leaves its per-job logs (fuzz-N.log).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
fixtures=$PWD/tests/fixtures/midi-fuzz/
cd "$work"
./tests/midi-reader-fuzz corpus-midi-reader -max_total_time="$seconds" -timeout=5 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -max_len="${FUZZ_MAX_LEN:-65536}" -jobs="$jobs" -workers="$jobs" -artifact_prefix="$fixtures" -print_final_stats=1
