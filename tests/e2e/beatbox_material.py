"""Beat sequences for the beatbox end-to-end test: recorded hits of Debian's hydrogen-drumkits
laid with sox at known times (the truth list), and silence, breath and speech without hits."""

import os
import subprocess
from dataclasses import dataclass

import numpy as np

from melody_material import espeak, sox

KITS_ROOT = "/usr/share/hydrogen/data/drumkits"

# Per kit: its format, and the files of its kick, closed hat, snare and clap (a tom in the AIFF
# kit, which has no clap).
KITS = {
    "pearl-wav": {
        "folder": "The Black Pearl 1.0", "format": "WAV 44.1 kHz 16-bit",
        "kick": "PearlKick-Hard.wav", "hat": "SabianHatClosed-Hard.wav",
        "snare": "PearlSnare-Hard.wav", "clap": "HandClap.wav",
    },
    "rumpf-flac": {
        "folder": "rumpf_kit_z01_h2", "format": "FLAC 48 kHz 24-bit",
        "kick": "beats_06-38.flac", "hat": "beats_09-10.flac",
        "snare": "beats_01-21.flac", "clap": "beats_01-26.flac",
    },
    "bja-aiff": {
        "folder": "BJA_Pacific", "format": "AIFF 44.1 kHz 16-bit",
        "kick": "BD_06.aiff", "hat": "HH_06.aiff",
        "snare": "SN_06.aiff", "clap": "TM_06.aiff",
    },
}
PARTS = ("kick", "hat", "snare", "clap")

# One bar of sixteenths: kick and snare on the beats, hats between, a clap.
PATTERN = ["kick", "hat", "hat", "hat", "snare", "hat", "kick", "hat",
           "kick", "hat", "clap", "hat", "snare", "hat", "hat", "kick"]

LEAD = 0.25     # silence before the first hit, seconds
HIT_CUT = 0.4   # each recording is cut (with a 5 ms fade) after this
TAIL = 0.6      # silence after the last hit


@dataclass
class TrueHit:
    start: int        # first sample of the recording in the beat
    part: str
    gain: float       # linear gain on the prepared recording (peak -1 dBFS)
    audio: np.ndarray  # the prepared recording, before the gain


def source_file(kit, part):
    return os.path.join(KITS_ROOT, KITS[kit]["folder"], KITS[kit][part])


def file_rate(path):
    out = subprocess.run(["soxi", "-r", path], check=True, capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip())


def kit_rate(kit):
    return file_rate(source_file(kit, "kick"))


def available(kit):
    return all(os.path.exists(source_file(kit, p)) for p in PARTS)


def read_mono(path):
    """A file's samples as float64, through sox (any format sox reads)."""
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], check=True, capture_output=True,
                         timeout=60).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


_prepared = {}


def prepared_hit(work, kit, part, rate):
    """The recording as mono at `rate`, peak-normalised to -1 dBFS and cut to HIT_CUT: its path
    and its samples. Made once per run."""
    key = (kit, part, rate)
    if key not in _prepared:
        path = os.path.join(work, f"hit-{kit}-{part}-{rate}.wav")
        # Mixed to mono and resampled before the level is set: left to sox's output options,
        # both would come after the gain, and a stereo hit would end up softer than asked.
        sox(source_file(kit, part), "-b", "24", path, "channels", "1", "rate", "-v", rate,
            "trim", "0", HIT_CUT, "fade", "t", "0", HIT_CUT, "0.005", "gain", "-n", "-1")
        _prepared[key] = (path, read_mono(path))
    return _prepared[key]


def beat(work, kit, bpm, level_db, rate=None):
    """One bar of sixteenths at `bpm`, every hit peaking at `level_db` dBFS, at `rate` (the kit's
    own by default). Returns the file, its rate and the truth list of TrueHit."""
    rate = rate or kit_rate(kit)
    step = 60.0 / bpm / 4.0
    gain = 10.0 ** ((level_db + 1.0) / 20.0)
    truth, inputs = [], []
    for i, part in enumerate(PATTERN):
        start = int(round((LEAD + i * step) * rate))
        path, audio = prepared_hit(work, kit, part, rate)
        truth.append(TrueHit(start, part, gain, audio))
        # sox pads in samples with the "s" suffix, so the truth is exact.
        inputs += ["-v", f"{gain:.6f}", f"|sox {path} -p pad {start}s"]
    out = os.path.join(work, f"beat-{kit}-{bpm}-{abs(int(level_db))}-{rate}.wav")
    length = int((LEAD + len(PATTERN) * step + TAIL) * rate)
    sox("-m", *inputs, "-b", "24", out, "trim", "0", f"{length}s")
    return out, rate, truth


def aubio_onsets(path):
    """Onset times in seconds that aubioonset finds with its default method."""
    out = subprocess.run(["aubioonset", "-i", path], check=True, capture_output=True, text=True, timeout=60)
    return [float(x) for x in out.stdout.split() if x.strip()]


def silence(work, rate=44100, seconds=3.0):
    path = os.path.join(work, "silence.wav")
    sox("-n", "-r", rate, "-b", "16", "-c", "1", path, "trim", "0", seconds)
    return path


def breath(work, level_db, rate=44100):
    """Breathing: pink noise swelling in and out, four 1.2 s breaths, peaking at `level_db`.
    The noise is the same at every run (sox's repeatable mode): pink noise of another seed may
    jump 8 dB or more within 10 ms here and there, which is a hit's rise, not a swell's."""
    path = os.path.join(work, f"breath-{abs(int(level_db))}.wav")
    sox("-n", "-r", rate, "-b", "16", "-c", "1", path, "synth", "4.8", "pinknoise",
        "synth", "4.8", "sine", "amod", "0.833", "0", "gain", "-n", level_db)
    return path


def hop_levels(samples, rate):
    """The levels the hit detector measures, one a hop of 2.5 ms: the hop's peak of an envelope
    that jumps up to each sample's magnitude and decays over 40 ms, in dB."""
    hop = max(32, int(rate * 0.0025 + 0.5))
    decay = np.exp(-1.0 / (rate * 0.04))
    envelope = np.empty(len(samples))
    level = 0.0
    for i, magnitude in enumerate(np.abs(samples)):
        level = magnitude if magnitude > level else level * decay
        envelope[i] = level
    hops = len(samples) // hop
    return 20.0 * np.log10(envelope[:hops * hop].reshape(hops, hop).max(axis=1) + 1e-9)


def largest_rise(path, rate, sensitivity_db, hops_before=4):
    """The largest rise, in dB, of a hop level above `sensitivity_db` over the lowest of the
    `hops_before` levels before it (and 0 dB): an onset needs more than 8 dB of it."""
    levels = hop_levels(read_mono(path), rate)
    rises = [levels[k] - min(0.0, levels[k - hops_before:k].min())
             for k in range(hops_before, len(levels)) if levels[k] > sensitivity_db]
    return max(rises, default=float("-inf"))


def spoken(work, name, text, voice, level_db, rate=44100):
    """espeak-ng speech (or whisper, with voice en+whisper) peaking at `level_db` dBFS."""
    raw = espeak(os.path.join(work, f"{name}-raw.wav"), text, voice=voice, rate=rate)
    path = os.path.join(work, f"{name}-{abs(int(level_db))}.wav")
    sox(raw, path, "gain", "-n", level_db)
    return path
