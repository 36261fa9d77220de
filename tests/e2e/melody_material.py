"""Sung-voice test material made at test time: melodies rendered by fluidsynth with the
"Voice Oohs" patch (the .mid written here is the ground truth), speech and whisper from
espeak-ng, noise, glides and vibrato from sox and fluidsynth pitch bends."""

import os
import subprocess
from dataclasses import dataclass

import mido

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
FLUIDR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2"   # package fluid-soundfont-gm
VOICE_OOHS = 53          # GM program 54, counted from 0
TICKS_PER_SECOND = 960   # 480 ticks per beat at 120 bpm


@dataclass
class TrueNote:
    note: int
    on: float        # seconds from the file start
    off: float
    velocity: int = 90
    legato: bool = False   # starts on the tick the previous note ends


def phrase(start, items):
    """Lays out (note, duration, gap after, velocity) items one after another from `start`.
    A gap of 0 makes the next note legato: it starts on the tick the previous one ends."""
    notes = []
    t = start
    previous_gap = None
    for note, dur, gap, vel in items:
        notes.append(TrueNote(note, round(t, 4), round(t + dur, 4), vel, previous_gap == 0))
        t += dur + gap
        previous_gap = gap
    return notes


# Detached phrasing, middle range: a repeated note with a clear gap, another with a short
# gap (the release tail has not died yet), and two octave leaps.
DETACHED = phrase(0.5, [
    (60, 0.32, 0.20, 90), (62, 0.32, 0.20, 85), (64, 0.32, 0.20, 90), (65, 0.32, 0.20, 80),
    (67, 0.32, 0.25, 95), (67, 0.32, 0.20, 95), (64, 0.32, 0.20, 85), (60, 0.32, 0.20, 90),
    (72, 0.40, 0.20, 100), (71, 0.32, 0.20, 85), (69, 0.32, 0.20, 85), (67, 0.40, 0.25, 90),
    (55, 0.40, 0.20, 95), (57, 0.32, 0.20, 85), (59, 0.32, 0.20, 85), (60, 0.32, 0.10, 90),
    (60, 0.50, 0.00, 90),
])

# Legato phrasing, low range: every note starts on the tick the previous one ends,
# with an octave leap up and one down.
LEGATO = phrase(0.5, [
    (52, 0.35, 0, 90), (53, 0.30, 0, 85), (55, 0.30, 0, 90), (57, 0.40, 0, 90),
    (55, 0.30, 0, 85), (53, 0.30, 0, 85), (52, 0.35, 0, 90), (50, 0.40, 0, 90),
    (62, 0.40, 0, 100), (60, 0.30, 0, 85), (59, 0.30, 0, 85), (57, 0.35, 0, 90),
    (55, 0.30, 0, 85), (57, 0.30, 0, 90), (45, 0.45, 0, 95), (48, 0.60, 0, 90),
])

# Mixed phrasing, high range, quicker notes (170..260 ms).
MIXED = phrase(0.4, [
    (64, 0.20, 0, 90), (67, 0.20, 0, 90), (69, 0.20, 0.15, 85), (71, 0.20, 0, 90),
    (72, 0.26, 0.20, 95), (72, 0.20, 0.15, 90), (71, 0.17, 0, 85), (69, 0.17, 0, 85),
    (67, 0.26, 0.20, 90), (64, 0.20, 0, 90), (76, 0.26, 0, 100), (74, 0.20, 0.15, 90),
    (72, 0.20, 0, 85), (71, 0.20, 0, 85), (69, 0.20, 0.15, 85), (67, 0.20, 0, 90),
    (64, 0.40, 0, 90),
])

MELODIES = {"detached": DETACHED, "legato": LEGATO, "mixed": MIXED}

# A second set, sung by both sound fonts. FluidR3's "Voice Oohs" is a recorded voice: each
# attack is a level burst with a 10-15 dB dip some 40 ms later, and the pitch scoops into the note.
# Detached, middle range, with an octave leap up and down.
DETACHED_2 = phrase(0.5, [
    (62, 0.35, 0.20, 90), (65, 0.35, 0.20, 85), (69, 0.40, 0.25, 95), (67, 0.35, 0.20, 85),
    (64, 0.35, 0.20, 90), (76, 0.40, 0.25, 100), (64, 0.40, 0.20, 90), (62, 0.35, 0.20, 85),
    (60, 0.50, 0.00, 90),
])

# Repeated notes on one pitch, with gaps from 0.08 to 0.25 s: in the short ones the release
# tail is still sounding when the note comes again.
REPEATED = phrase(0.5, [
    (64, 0.35, 0.25, 90), (64, 0.35, 0.15, 95), (64, 0.35, 0.10, 85), (64, 0.45, 0.30, 90),
    (67, 0.30, 0.12, 95), (67, 0.30, 0.12, 90), (67, 0.40, 0.30, 95),
    (60, 0.40, 0.08, 90), (60, 0.40, 0.20, 85), (60, 0.50, 0.00, 90),
])

# Legato, middle range: every note starts on the tick the previous one ends, with steps,
# thirds and two octave leaps.
LEGATO_2 = phrase(0.5, [
    (60, 0.40, 0, 90), (62, 0.35, 0, 85), (64, 0.35, 0, 90), (65, 0.35, 0, 85),
    (67, 0.45, 0, 95), (79, 0.45, 0, 100), (76, 0.35, 0, 90), (72, 0.40, 0, 90),
    (71, 0.35, 0, 85), (69, 0.35, 0, 85), (57, 0.45, 0, 95), (60, 0.60, 0, 90),
])

# Octave leaps on their own, detached and legato, up and down.
LEAPS = phrase(0.5, [
    (60, 0.40, 0.20, 90), (72, 0.40, 0.20, 95), (60, 0.40, 0, 90), (72, 0.40, 0.25, 95),
    (57, 0.40, 0, 90), (69, 0.40, 0.20, 95), (65, 0.40, 0, 90), (53, 0.50, 0.00, 90),
])

SECOND_SET = {"detached2": DETACHED_2, "repeated": REPEATED, "legato2": LEGATO_2, "leaps": LEAPS}


def _ticks(seconds):
    return int(round(seconds * TICKS_PER_SECOND))


def _track_with_voice(program=VOICE_OOHS, bend_range=None):
    mid = mido.MidiFile(type=0, ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    if bend_range is not None:
        # Pitch-bend sensitivity (registered parameter 0) in whole semitones.
        for control, value in ((101, 0), (100, 0), (6, bend_range), (38, 0), (101, 127), (100, 127)):
            track.append(mido.Message("control_change", control=control, value=value, time=0))
    return mid, track


def _write_events(mid, track, events, tail=1.0):
    """events: (seconds, mido.Message) in any order; note-offs sort before note-ons on a tick."""
    order = {"note_off": 0, "pitchwheel": 1, "note_on": 2}
    events = sorted(events, key=lambda e: (_ticks(e[0]), order.get(e[1].type, 1)))
    now = 0
    for seconds, msg in events:
        tick = _ticks(seconds)
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=_ticks(tail)))
    return mid


def write_melody_mid(path, notes, program=VOICE_OOHS):
    mid, track = _track_with_voice(program)
    events = []
    for n in notes:
        events.append((n.on, mido.Message("note_on", note=n.note, velocity=n.velocity)))
        events.append((n.off, mido.Message("note_off", note=n.note, velocity=0)))
    _write_events(mid, track, events).save(path)


def write_bend_mid(path, note, start, curve, hold_after, step=0.005):
    """One held note whose pitch follows curve(t) semitones (t from 0 to the curve's end,
    sampled every `step` seconds) with a bend range of 12 semitones. `curve` is
    (duration, function). The note lasts `hold_after` seconds past the curve's end."""
    duration, fn = curve
    mid, track = _track_with_voice(bend_range=12)
    events = [(start, mido.Message("note_on", note=note, velocity=90))]
    steps = int(round(duration / step))
    for k in range(steps + 1):
        semis = fn(k * step)
        value = max(-8192, min(8191, int(round(semis / 12.0 * 8192))))
        events.append((start + k * step, mido.Message("pitchwheel", pitch=value)))
    end = start + duration + hold_after
    events.append((end, mido.Message("note_off", note=note, velocity=0)))
    _write_events(mid, track, events).save(path)
    return end


def fluidsynth_render(mid_path, wav_path, rate, soundfont=SOUNDFONT):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(rate),
                    "-F", wav_path, "-T", "wav", "-O", "s16", soundfont, mid_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return wav_path


def render_melody(work, name, notes, rate, soundfont=SOUNDFONT, suffix=""):
    """Each render has a .mid of its own, so that renders may run side by side."""
    stem = os.path.join(work, f"{name}{suffix}-{rate}")
    write_melody_mid(stem + ".mid", notes)
    return fluidsynth_render(stem + ".mid", stem + ".wav", rate, soundfont)


def sox(*args):
    """sox in its repeatable mode (-R): its noise and its dither come from the same seed at every
    run, so a run gives the same material as the one before, and a failure can be run again."""
    subprocess.run(["sox", "-R", *map(str, args)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=120)


def espeak(path, text, voice=None, speed=120, rate=44100):
    """espeak-ng speaks at 22050 Hz; the result is resampled to `rate` as a host would."""
    raw = path + ".raw.wav"
    cmd = ["espeak-ng", "-w", raw, "-s", str(speed)]
    if voice:
        cmd += ["-v", voice]
    subprocess.run(cmd + [text], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    sox(raw, "-r", rate, path, "pad", "0.3", "0.5")
    os.remove(raw)
    return path


def noise(path, kind, level_db, seconds=2.5, rate=44100):
    """Noise whose RMS level is `level_db` dBFS (sox's noise is uniform, RMS about -4.8 dBFS
    at full scale, so the gain is set from a measurement of the generated file)."""
    sox("-n", "-r", rate, "-b", "16", "-c", "1", path, "synth", seconds, kind, "gain", "-n", -1)
    rms = rms_db(path)
    scaled = path + ".tmp.wav"
    sox(path, scaled, "gain", level_db - rms)
    os.replace(scaled, path)
    return path


def rms_db(path):
    out = subprocess.run(["sox", path, "-n", "stats"], check=True, capture_output=True,
                         text=True, timeout=60).stderr
    for line in out.splitlines():
        if line.startswith("RMS lev dB"):
            return float(line.split()[3])
    raise RuntimeError("sox stats gave no RMS level for " + path)


def sine_glide(path, f0, f1, seconds, hold, rate=44100, lead=0.3):
    """An exponential sine sweep from f0 to f1 Hz, then `hold` seconds on f1."""
    a, b, c = path + ".a.wav", path + ".b.wav", path + ".c.wav"
    sox("-n", "-r", rate, "-c", "1", a, "synth", lead, "sine", 1, "vol", 0)
    sox("-n", "-r", rate, "-c", "1", b, "synth", seconds, "sine", f"{f0}/{f1}", "vol", 0.3)
    sox("-n", "-r", rate, "-c", "1", c, "synth", hold, "sine", f1, "vol", 0.3, "pad", 0, 0.5)
    sox(a, b, c, path)
    for f in (a, b, c):
        os.remove(f)
    return path


def vibrato_args(cents, rate_hz, seconds, delay):
    """Arguments of sox's `bend` effect for a triangle vibrato of +-`cents` at `rate_hz`,
    starting `delay` seconds in and running `seconds`."""
    half = 1.0 / rate_hz / 2.0
    args = [f"{delay:.4f},{-cents},{half / 2:.4f}"]
    count = int(seconds / half)
    for k in range(count):
        sign = 1 if k % 2 == 0 else -1
        args.append(f"0,{sign * 2 * cents},{half:.4f}")
    return args


def voice_vibrato(work, name, note, cents, rate_hz, rate, start=0.4, length=2.5):
    """A held "Voice Oohs" note with a sox `bend` vibrato over its steady part."""
    mid = os.path.join(work, f"{name}.mid")
    write_melody_mid(mid, [TrueNote(note, start, start + length, 90)])
    dry = fluidsynth_render(mid, os.path.join(work, f"{name}-dry-{rate}.wav"), rate)
    wet = os.path.join(work, f"{name}-{rate}.wav")
    sox(dry, wet, "remix", "-", "bend", "-f", 80, "-o", 32,
        *vibrato_args(cents, rate_hz, length - 0.2, start + 0.1))
    return wet


def saw_vibrato(path, freq, cents, rate_hz, rate, length=2.5, lead=0.3):
    """A band-limited sawtooth of steady level with a sox `bend` vibrato."""
    dry = path + ".dry.wav"
    sox("-n", "-r", rate, "-c", "1", dry, "synth", length, "sawtooth", freq, "lowpass", 1500,
        "vol", 0.3, "pad", lead, 0.3)
    sox(dry, path, "bend", "-f", 80, "-o", 32, *vibrato_args(cents, rate_hz, length - 0.2, lead + 0.1))
    os.remove(dry)
    return path
