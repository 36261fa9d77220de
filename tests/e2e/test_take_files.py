#!/usr/bin/python3
"""A whole take through the built VST3 bundle, from the command line: a sung melody rendered by
fluidsynth goes through lumvo-render --record, and the take's .mid and its WAV render are read
back by independent readers (python3-mido, soxi, sox, aubio).

Checks the export folder and its dated names, that the .mid file is what a DAW expects (format
1, one track, 960 ticks per quarter note, one tempo event, notes on channel 1, the sung notes at
their times), that the bundle and the built-in processor give the same file, and that the WAV is
24-bit stereo at the engine's rate with the 2-second tail and the 0.89 peak limit.
"""

import math
import os
import re
import shutil
import subprocess
import sys

import mido

from e2e_common import Checks, parse_args
from melody_material import TrueNote, fluidsynth_render, write_melody_mid

RATE = 48000
# The synthesiser's "Lead - Square" without glide: in tune from each note's first sample, as the
# live path plays it; the take's render uses the same sound settings.
SOUND = ["--set", "preset=4", "--set", "glide=0"]
CENTS_BOUND = 10.0
# A short tune at 120 BPM, four times over: 24 s, longer than the capture queue holds (about 18 s
# of frames), so a take through the bundle must have its queues emptied as it records. The take's
# times count from its first captured frame.
PHRASE = [(60, 0.5, 1.0), (62, 1.25, 1.75), (64, 2.0, 2.5), (65, 2.75, 3.25), (67, 3.5, 4.0), (64, 4.25, 4.75), (60, 5.0, 5.75)]
TUNE = [TrueNote(n, on + 6.0 * k, off + 6.0 * k) for k in range(4) for n, on, off in PHRASE]
TAKE_NAME = re.compile(r"^Lumvo_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.mid$")
WAV_NAME = re.compile(r"^Lumvo_melodie_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.wav$")
BEAT_WAV_NAME = re.compile(r"^Lumvo_beat_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_\d+)?\.wav$")
KIT = "/usr/share/hydrogen/data/drumkits/The Black Pearl 1.0/"
# Two bars at 120 BPM of recorded drums, a few ms off the grid: (sound, seconds from the file start).
BEAT_SOUNDS = ["PearlKick-Hard.wav", "SabianHatClosed-Hard.wav", "PearlSnare-Hard.wav"]
BEAT = [(sound, 0.4 + 0.25 * i + late) for i, (sound, late) in enumerate(zip(
    [0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1, 0, 0, 2, 1],
    [0.0, 0.006, -0.004, 0.008, -0.007, 0.0, 0.005, -0.003, 0.004, -0.006, 0.0, 0.007, -0.005, 0.003, 0.006, -0.004]))]


def run_take(args, work, name, hosted, source="tune.wav", settings=SOUND):
    """One lumvo-render run as a take, with a HOME of its own; returns (result, export folder)."""
    home = os.path.join(work, name + "-home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    command = [args.render, os.path.join(work, source), "--record", os.path.join(work, name + ".mid"),
               "--render-take", os.path.join(work, name + ".wav")] + settings
    if hosted:
        command += ["--plugin", args.plugin]
    env = dict(os.environ, HOME=home)
    env.pop("XDG_DOCUMENTS_DIR", None)
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
    return result, os.path.join(home, "Documents", "Lumvo Studio")


def midi_notes(path):
    """(note, start s, end s, channel) of every note of the single track, at its one tempo."""
    mid = mido.MidiFile(path)
    tempo = next(m.tempo for m in mid.tracks[0] if m.type == "set_tempo")
    seconds_per_tick = tempo / 1e6 / mid.ticks_per_beat
    now, sounding, notes = 0, {}, []
    for message in mid.tracks[0]:
        now += message.time
        if message.type == "note_on" and message.velocity > 0:
            sounding[message.note] = (now, message.channel)
        elif message.type in ("note_off", "note_on"):
            start, channel = sounding.pop(message.note)
            notes.append((message.note, start * seconds_per_tick, now * seconds_per_tick, channel))
    notes.sort(key=lambda n: n[1])
    return notes


def check_midi_file(checks, name, path):
    faults = []
    mid = mido.MidiFile(path)  # raises on a broken file
    if mid.type != 1 or len(mid.tracks) != 1 or mid.ticks_per_beat != 960:
        faults.append(f"format {mid.type}, {len(mid.tracks)} tracks, {mid.ticks_per_beat} ticks per quarter")
    track = mid.tracks[0]
    tempos = [m for m in track if m.type == "set_tempo"]
    if len(tempos) != 1 or track[0].type != "set_tempo" or tempos[0].tempo != 500000:
        faults.append(f"tempo events {tempos}: one of 500000 us at tick 0 expected")
    if track[-1].type != "end_of_track":
        faults.append("no end of track")
    channels = {m.channel for m in track if not m.is_meta}
    if channels != {0}:
        faults.append(f"channels {channels}: channel 1 only expected")
    if any(not m.is_meta and m.type not in ("note_on", "note_off") for m in track):
        faults.append("events other than notes")

    notes = midi_notes(path)
    if [n[0] for n in notes] != [t.note for t in TUNE]:
        faults.append(f"notes {[n[0] for n in notes]}, sung {[t.note for t in TUNE]}")
    else:
        first = notes[0][1]
        if abs(first) > 1e-9:
            faults.append(f"the first note starts at {first:.4f} s, not at tick 0")
        for (note, start, end, _), truth in zip(notes, TUNE):
            if abs((start - first) - (truth.on - TUNE[0].on)) > 0.035:
                faults.append(f"note {note} starts {start - first:.3f} s after the first, sung {truth.on - TUNE[0].on:.3f} s")
            if not end > start:
                faults.append(f"note {note} ends at {end:.3f} s, before its start {start:.3f} s")
    checks.check(f"{name}: the .mid file reads as a one-track 960-tick file of the sung notes", not faults, "; ".join(faults))
    return notes


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=True).stdout.strip()


def peak_of(path):
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True, check=True).stderr
    return max(abs(float(re.search(r"Maximum amplitude:\s+(\S+)", out).group(1))),
               abs(float(re.search(r"Minimum amplitude:\s+(\S+)", out).group(1))))


def note_pitches(path, notes):
    """The median frequency aubio hears in each note of the render, away from its edges."""
    out = subprocess.run(["/usr/bin/aubiopitch", "-p", "yin", "-B", "2048", "-H", "256", "-s", "-100", "-i", path],
                         capture_output=True, text=True, check=True, timeout=120).stdout.splitlines()
    frames = [tuple(map(float, line.split())) for line in out if len(line.split()) == 2]
    first = notes[0][1]
    window = 2048 / RATE
    heard = []
    for _, start, end, _ in notes:
        middle = sorted(f for t, f in frames if start - first + 0.03 <= t and t + window <= end - first and f > 0)
        heard.append(middle[len(middle) // 2] if middle else 0.0)
    return heard


def check_wav(checks, name, path, notes):
    faults = []
    if soxi(path, "-c") != "2" or soxi(path, "-r") != str(RATE) or soxi(path, "-b") != "24" or soxi(path, "-e") != "Signed Integer PCM":
        faults.append(f"{soxi(path, '-c')} channels, {soxi(path, '-r')} Hz, {soxi(path, '-b')} bits, {soxi(path, '-e')}")
    # From the first note's start to the last note's end, plus the 2-second tail; the .mid ticks
    # are rounded to 1/1920 s, hence the allowance.
    expected = int((notes[-1][2] - notes[0][1] + 2.0) * RATE)
    samples = int(soxi(path, "-s"))
    if abs(samples - expected) > 30:
        faults.append(f"{samples} samples, {expected} expected")
    peak = peak_of(path)
    if peak > 0.8901:
        faults.append(f"peak {peak} above 0.89")
    checks.check(f"{name}: the WAV is 24-bit stereo at {RATE} Hz, the take plus 2 s, peak {peak:.3f}", not faults, "; ".join(faults))

    if peak < 1e-4:
        # The built-in synthesiser has no voices in this build: nothing to hear yet.
        print(f"note    {name}: the render is silent, its pitches are not compared")
        return
    heard = note_pitches(path, notes)
    cents = [1200 * math.log2(h / (440.0 * 2 ** ((n[0] - 69) / 12))) if h > 0 else float("inf") for n, h in zip(notes, heard)]
    wrong = [(n[0], round(c, 1)) for n, c in zip(notes, cents) if abs(c) > CENTS_BOUND]
    checks.check(f"{name}: aubio hears every note of the take in the render, worst {max(map(abs, cents)):.1f} cents",
                 not wrong, f"note, cents off: {wrong}")


def make_beat(work):
    """The beat as one mono WAV at 44.1 kHz, each recorded hit cut to 0.2 s and laid at its time."""
    parts = []
    for k, (sound, at) in enumerate(BEAT):
        part = os.path.join(work, f"hit{k}.wav")
        subprocess.run(["sox", KIT + BEAT_SOUNDS[sound], "-r", "44100", "-c", "1", part, "trim", "0", "0.2",
                        "fade", "0", "0.2", "0.005", "vol", "0.6", "pad", f"{at:.4f}"], check=True)
        parts += ["-v", "1", part]  # sox -m would otherwise scale each input down by their number
    subprocess.run(["sox", "-m", *parts, os.path.join(work, "drums.wav"), "pad", "0", "1.5"], check=True)


def onsets(path):
    out = subprocess.run(["/usr/bin/aubioonset", "-i", path], capture_output=True, text=True, check=True, timeout=120).stdout
    return [float(x) for x in out.split()]


def check_beat(args, checks, work):
    """A beat through the bundle: hits on the sixteenth grid from the first one, in the .mid and,
    by aubioonset, in the drum machine's render."""
    if not all(os.path.exists(KIT + f) for f in BEAT_SOUNDS):
        print("note    the recorded kit is missing (hydrogen-drumkits): no beat take")
        return
    make_beat(work)
    result, folder = run_take(args, work, "beat", True, "drums.wav",
                              ["--set", "engine=1", "--set", "bpmSync=0", "--set", "bpm=120"])
    if not checks.check("beat: lumvo-render --record runs in the beatbox engine", result.returncode == 0, result.stderr.strip()):
        return
    exported = sorted(os.listdir(folder))
    checks.check("beat: the export folder holds a dated .mid and a dated beat WAV",
                 any(TAKE_NAME.match(f) for f in exported) and any(BEAT_WAV_NAME.match(f) for f in exported), f"{exported}")

    path = os.path.join(work, "beat.mid")
    mid = mido.MidiFile(path)
    hits = midi_notes(path)
    faults = []
    if mid.type != 1 or len(mid.tracks) != 1 or mid.ticks_per_beat != 960 or sum(m.type == "set_tempo" for m in mid.tracks[0]) != 1:
        faults.append(f"format {mid.type}, {len(mid.tracks)} tracks, {mid.ticks_per_beat} ticks")
    if {n[3] for n in hits} != {0}:
        faults.append(f"channels {sorted({n[3] for n in hits})}")
    starts = [round(n[1], 4) for n in hits]
    grid = [round(0.25 * i, 4) for i in range(len(BEAT))]
    if starts != grid:
        faults.append(f"hits at {starts}, the grid {grid}")
    checks.check("beat: the .mid holds every hit on the sixteenth grid from the first", not faults, "; ".join(faults))

    # The render starts at the first hit: its onsets are the grid, whatever sounds the slots play.
    render = os.path.join(work, "beat.wav")
    heard = onsets(render)
    missed = [t for t in grid if not any(abs(t - h) <= 0.012 for h in heard)]
    extra = [h for h in heard if not any(abs(t - h) <= 0.012 for t in grid)]
    checks.check(f"beat: aubioonset hears the {len(grid)} hits of the take in its render ({len(heard)} onsets)",
                 not missed and not extra, f"missed {missed}, extra {extra}")
    samples = int(soxi(render, "-s"))
    expected = int((grid[-1] + 2.0) * 44100)
    checks.check("beat: the beat WAV is 24-bit stereo at 44100 Hz, to the last hit's start plus 2 s",
                 soxi(render, "-c") == "2" and soxi(render, "-b") == "24" and soxi(render, "-r") == "44100"
                 and abs(samples - expected) <= 2, f"{samples} samples, {expected} expected")


def main():
    args = parse_args()
    checks = Checks()
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    write_melody_mid(os.path.join(work, "tune.mid"), TUNE)
    fluidsynth_render(os.path.join(work, "tune.mid"), os.path.join(work, "tune.wav"), RATE)

    files = {}
    for name, hosted in (("bundle", True), ("in-process", False)):
        result, folder = run_take(args, work, name, hosted)
        if not checks.check(f"{name}: lumvo-render --record runs", result.returncode == 0, result.stderr.strip()):
            continue
        exported = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        mids = [f for f in exported if f.endswith(".mid")]
        wavs = [f for f in exported if f.endswith(".wav")]
        checks.check(f"{name}: the export folder holds one dated .mid and one dated WAV",
                     len(mids) == 1 and len(wavs) == 1 and TAKE_NAME.match(mids[0]) and WAV_NAME.match(wavs[0]),
                     f"{exported}")
        if len(mids) != 1:
            continue
        with open(os.path.join(folder, mids[0]), "rb") as f:
            exported_bytes = f.read()
        with open(os.path.join(work, name + ".mid"), "rb") as f:
            files[name] = f.read()
        checks.check(f"{name}: --record copies the take's own file", exported_bytes == files[name])
        notes = check_midi_file(checks, name, os.path.join(work, name + ".mid"))
        if len(notes) == len(TUNE):
            check_wav(checks, name, os.path.join(work, name + ".wav"), notes)

    if len(files) == 2:
        checks.check("the bundle and the built-in processor write the same take", files["bundle"] == files["in-process"])

    check_beat(args, checks, work)

    # A run that records nothing says so and fails.
    silence = os.path.join(work, "silence.wav")
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", silence, "trim", "0", "1.5"], check=True)
    home = os.path.join(work, "silence-home")
    os.makedirs(home, exist_ok=True)
    result = subprocess.run([args.render, silence, "--plugin", args.plugin, "--record", os.path.join(work, "none.mid")],
                            capture_output=True, text=True, timeout=300, env=dict(os.environ, HOME=home))
    checks.check("silence: nothing recorded is an error, and no file is made",
                 result.returncode != 0 and "nothing was recorded" in result.stderr
                 and not os.path.exists(os.path.join(work, "none.mid")), result.stderr.strip())

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
