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
mkdir -p "$work/corpus" tests/fixtures/midi-fuzz

modules=/usr/share/juce/modules
defines=(-DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=0 -DJUCE_USE_CURL=0
         -DJUCE_WEB_BROWSER=0 -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_audio_basics=1 -DNDEBUG=1)
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. -I"$modules" "${defines[@]}")

if [ ! -x "$work/midi-reader-fuzz" ] || [ engine/take/MidiFileReader.cpp -nt "$work/midi-reader-fuzz" ]; then
    clang++ "${flags[@]}" -c "$modules/juce_core/juce_core.cpp" -o "$work/juce_core.o" -w
    clang++ "${flags[@]}" -c "$modules/juce_audio_basics/juce_audio_basics.cpp" -o "$work/juce_audio_basics.o" -w
    clang++ "${flags[@]}" tests/fuzz/MidiReaderFuzz.cpp engine/take/MidiFileReader.cpp \
        "$work/juce_core.o" "$work/juce_audio_basics.o" -o "$work/midi-reader-fuzz" -lz -lpthread -ldl
fi

for f in /usr/share/games/openttd/baseset/openmsx/*.mid /usr/share/planetblupi/music/*.mid; do
    [ -f "$f" ] && cp -n "$f" "$work/corpus/" || true
done

# A crash, a hang over 5 s, or a single allocation over 256 MB stops the run. The run happens
# inside the work folder, where libFuzzer leaves its per-job logs (fuzz-N.log).
fixtures=$PWD/tests/fixtures/midi-fuzz/
cd "$work"
./midi-reader-fuzz corpus -max_total_time="$seconds" -timeout=5 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -max_len="${FUZZ_MAX_LEN:-65536}" -jobs="$jobs" -workers="$jobs" -artifact_prefix="$fixtures" -print_final_stats=1
