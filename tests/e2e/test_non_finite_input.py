#!/usr/bin/python3
"""NaN and infinite input samples, through the built VST3 bundle and in process.

A sung melody (fluidsynth "Voice Oohs", 48 kHz) is written as a 32-bit float WAV three times:
clean, with bursts of NaN and infinities, and with those bursts replaced by silence; plus
copies with a single bad sample in the middle of a long note. The processor must hear a bad
sample as silence: no bad sample reaches the output (the dry voice is on), the output equals
that of the silenced file, and one bad sample leaves the notes as they are.
"""

import os
import shutil
import struct
import sys

import numpy as np

from e2e_common import Checks, parse_args
from melody_material import phrase, render_melody
from test_render_tool import Renderer, read_midi_csv, read_wav

RATE = 48000
LONG_NOTES = phrase(0.25, [(60, 1.2, 0.3, 90), (64, 1.0, 0.3, 90), (62, 0.9, 0.0, 90)])
DRY = ["--set", "dryOn=1", "--set", "dry=1"]


def write_float_wav(path, samples):
    """samples[frames, channels] as 32-bit float PCM (format tag 3)."""
    data = np.ascontiguousarray(samples, dtype="<f4").tobytes()
    channels = samples.shape[1]
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, RATE, RATE * 4 * channels, 4 * channels, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def spoil(voice, silence):
    """Bursts of 64 samples every 0.37 s: NaN on both channels, then +inf left / -inf right, in turn."""
    out = voice.copy()
    for k, start in enumerate(range(int(0.3 * RATE), len(out) - 64, int(0.37 * RATE))):
        if silence:
            out[start:start + 64, :] = 0.0
        elif k % 2 == 0:
            out[start:start + 64, :] = np.nan
        else:
            out[start:start + 64, 0], out[start:start + 64, 1] = np.inf, -np.inf
    return out


def main():
    args = parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.environ["HOME"] = os.path.join(work, "home")
    os.makedirs(os.environ["HOME"])

    checks = Checks()
    r = Renderer(args.render, os.path.normpath(os.path.abspath(args.plugin)), work)

    rate, _, _, voice = read_wav(render_melody(work, "long-notes", LONG_NOTES, RATE))
    if not checks.check("the melody is rendered at 48 kHz", rate == RATE and len(voice) > 3 * RATE):
        return checks.finish()
    voice = np.repeat(voice[:, :1], 2, axis=1).astype(np.float32)

    inputs = {"clean": voice, "spoiled": spoil(voice, False), "silenced": spoil(voice, True)}
    for name, kind in [("one NaN", np.nan), ("one infinity", np.inf)]:
        one = voice.copy()
        one[int(0.8 * RATE), :] = kind     # in the middle of the first note
        inputs[name] = one
    for name, samples in inputs.items():
        write_float_wav(r.path(f"{name}.wav"), samples)
    bad = int(np.count_nonzero(~np.isfinite(inputs["spoiled"])))
    checks.check("the spoiled file holds bad samples", bad > 1000, f"{bad} bad samples")

    for hosted in (True, False):
        way = "hosted VST3" if hosted else "in process"
        outputs = {}
        for name in inputs:
            wav, csv = r.path(f"{name}-{hosted}.wav"), r.path(f"{name}-{hosted}.csv")
            rc, _, err = r.run(r.path(f"{name}.wav"), "--out-wav", wav, "--out-midi", csv, *DRY, hosted=hosted)
            if not checks.check(f"{way}, {name}: exit 0", rc == 0, f"rc={rc} {err.strip()[:300]}"):
                continue
            _, _, _, audio = read_wav(wav)
            outputs[name] = (audio, read_midi_csv(csv, RATE, len(audio)))

        if {"spoiled", "silenced", "clean"} - outputs.keys():
            continue
        spoiled_audio, spoiled_midi = outputs["spoiled"]
        silenced_audio, silenced_midi = outputs["silenced"]
        left_bad = int(np.count_nonzero(~np.isfinite(spoiled_audio)))
        checks.check(f"{way}: no bad sample reaches the output", left_bad == 0,
                     f"{left_bad} of {spoiled_audio.size} output samples")
        checks.check(f"{way}: the spoiled file sounds like the silenced one",
                     spoiled_audio.shape == silenced_audio.shape and np.array_equal(spoiled_audio, silenced_audio))
        checks.check(f"{way}: the spoiled file sends the MIDI of the silenced one", spoiled_midi == silenced_midi,
                     f"{spoiled_midi} against {silenced_midi}")
        checks.check(f"{way}: the dry voice is heard", float(np.max(np.abs(silenced_audio))) > 0.01)

        _, clean_midi = outputs["clean"]
        checks.check(f"{way}: the clean melody gives its three notes", len(clean_midi) == 6, str(clean_midi))
        for name in ("one NaN", "one infinity"):
            if name in outputs:
                checks.check(f"{way}, {name} in a long note: the notes are those of the clean melody",
                             outputs[name][1] == clean_midi, f"{outputs[name][1]} against {clean_midi}")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
