#!/usr/bin/env bash
# Fuzzes the host-state restore (setStateInformation, its completion, a block, a save) with
# libFuzzer for a bounded time, under AddressSanitizer and UndefinedBehaviorSanitizer, seeded
# with states saved by lumvo-render. Crashing inputs go to tests/fixtures/host-state-fuzz/.
#   scripts/fuzz-host-state.sh [SECONDS (default 300)] [JOBS (default 1)]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=${2:-1}
work=${FUZZ_WORK:-build-fuzz}
corpus=$work/corpus-host-state
mkdir -p "$corpus" "$work/home" tests/fixtures/host-state-fuzz

CC=clang CXX=clang++ cmake -S . -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMVO_SANITIZE=ON \
    -DLUMVO_FUZZ=ON -DLUMVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$work" --parallel "${FUZZ_BUILD_JOBS:-4}" --target host-state-fuzz

# Seeds: states the system itself saved (the release build's lumvo-render), empty and with a
# hosted instrument and settings.
export HOME=$PWD/$work/home
python3 - "$work/seed.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 220 * i / 48000))) for i in range(24000)))
PY
render=${LUMVO_RENDER:-build/tests/lumvo-render}
[ -x "$render" ] || BUILD_DIR=build bash scripts/build.sh
"$render" "$work/seed.wav" --tail 0 --state-out "$corpus/plain.state" >/dev/null
"$render" "$work/seed.wav" --tail 0 --set preset=5 --set attack=1.5 --set engine=1 --state-out "$corpus/settings.state" >/dev/null
# The hosted instrument is the project's own VST2 fixture: a real instrument's chunk reader
# may abort on a chunk the fuzzer bent (amsynth asserts), which no host can stop in-process.
fixture=build/tests/vst2-fixtures/fixture-good.so
if [ -f "$fixture" ]; then
    mkdir -p "$HOME/.vst" && cp "$fixture" "$HOME/.vst/fixture-good.so"
    "$render" "$work/seed.wav" --tail 0 --instrument "$HOME/.vst/fixture-good.so" --state-out "$corpus/instrument.state" >/dev/null
fi

# A crash, a hang over 10 s, or a single allocation over 256 MB stops the run.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
fixtures=$PWD/tests/fixtures/host-state-fuzz/
cd "$work"
./tests/host-state-fuzz corpus-host-state -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 -rss_limit_mb=4096 \
    -max_len=200000 -jobs="$jobs" -workers="$jobs" -artifact_prefix="$fixtures" -print_final_stats=1
