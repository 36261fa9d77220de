#!/usr/bin/python3
"""lumvo-render, through the built VST3 bundle and in process, on a sung melody and on speech.

Checks that the output WAV and the MIDI list are written and well formed, that both ways of
running the processor agree, that block sizes change nothing, that --set reaches the hosted
plug-in, and that bad input ends with a non-zero exit and a message.
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import sys

import mido
import numpy as np

from e2e_common import Checks, parse_args

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
MELODY = [(60, 0.25, 0.75), (62, 1.0, 1.5), (64, 1.75, 2.25), (65, 2.5, 3.0), (67, 3.25, 3.75)]  # note, on, off (s)
CSV_LINE = re.compile(r"^(\d+\.\d{6}),(\d+),(\d+),(\d+),(\d+)$")


# ---------------------------------------------------------------------------------------------
# Test material

def write_melody_midi(path):
    mid = mido.MidiFile(ticks_per_beat=480)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    track.append(mido.Message("program_change", program=53, channel=0, time=0))  # Voice Oohs
    now = 0
    for note, on, off in MELODY:
        on_tick, off_tick = round(on * 960), round(off * 960)
        track.append(mido.Message("note_on", note=note, velocity=100, time=on_tick - now))
        track.append(mido.Message("note_off", note=note, velocity=0, time=off_tick - on_tick))
        now = off_tick
    mid.save(path)


def make_material(work):
    midi = os.path.join(work, "melody.mid")
    melody = os.path.join(work, "melody.wav")
    speech = os.path.join(work, "speech.wav")
    write_melody_midi(midi)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", "48000", "-F", melody,
                    "-T", "wav", "-O", "s16", SOUNDFONT, midi], check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["espeak-ng", "-w", speech, "-s", "120", "a voice sings to the machine"], check=True, timeout=60)
    return melody, speech


# ---------------------------------------------------------------------------------------------
# Readers that also say whether a file is well formed

def read_wav(path):
    """Returns (rate, bits, is_float, samples[frames, channels]); raises ValueError on a bad file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    if struct.unpack("<I", data[4:8])[0] + 8 != len(data):
        raise ValueError(f"RIFF size {struct.unpack('<I', data[4:8])[0] + 8} != file size {len(data)}")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk_id, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) != size:
            raise ValueError(f"chunk {chunk_id!r} runs past the end of the file")
        if chunk_id == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk_id == b"data":
            if fmt is None:
                raise ValueError("data before fmt")
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("missing fmt or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = np.frombuffer(samples, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 24:
        raw = np.frombuffer(samples, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        values = (raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16))
        values = np.where(values >= 1 << 23, values - (1 << 24), values) / float(1 << 23)
    elif tag == 1 and bits == 16:
        values = np.frombuffer(samples, dtype="<i2") / 32768.0
    else:
        raise ValueError(f"unexpected format tag {tag} with {bits} bits")
    if len(values) % channels:
        raise ValueError("data is not a whole number of frames")
    return rate, bits, tag == 3, values.reshape(-1, channels)


def read_midi_csv(path, rate, length):
    """Returns [(sample, status, data1, data2)]; raises ValueError on a malformed list."""
    events = []
    with open(path, "r", encoding="ascii") as f:
        text = f.read()
    if text and not text.endswith("\n"):
        raise ValueError("last line is not ended")
    for number, line in enumerate(text.splitlines(), 1):
        m = CSV_LINE.match(line)
        if not m:
            raise ValueError(f"line {number} is malformed: {line!r}")
        seconds, sample, status, d1, d2 = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))
        if seconds != f"{sample / rate:.6f}":
            raise ValueError(f"line {number}: {seconds} s is not sample {sample} at {rate} Hz")
        if not (128 <= status <= 255 and 0 <= d1 <= 127 and 0 <= d2 <= 127):
            raise ValueError(f"line {number}: bytes out of range: {line!r}")
        if events and sample < events[-1][0]:
            raise ValueError(f"line {number}: goes back in time")
        if sample >= length:
            raise ValueError(f"line {number}: sample {sample} after the end ({length})")
        events.append((sample, status, d1, d2))
    return events


def notes_of(events):
    """[(note, channel, on sample, off sample)] and the list of problems (stuck notes, stray offs)."""
    sounding, notes, problems = {}, [], []
    for sample, status, d1, d2 in events:
        kind, channel = status & 0xF0, status & 0x0F
        if kind == 0x90 and d2 > 0:
            if (channel, d1) in sounding:
                problems.append(f"note {d1} struck again at {sample}")
            sounding[(channel, d1)] = sample
        elif kind == 0x80 or (kind == 0x90 and d2 == 0):
            if (channel, d1) not in sounding:
                problems.append(f"note-off of silent note {d1} at {sample}")
            else:
                notes.append((d1, channel, sounding.pop((channel, d1)), sample))
    problems += [f"note {n} on channel {c + 1} never ended" for (c, n) in sounding]
    return sorted(notes, key=lambda n: n[2]), problems


# ---------------------------------------------------------------------------------------------

class Renderer:
    def __init__(self, tool, plugin, work):
        self.tool, self.plugin, self.work = tool, plugin, work

    def run(self, *args, hosted=False, timeout=180):
        command = [self.tool] + [str(a) for a in args] + (["--plugin", self.plugin] if hosted else [])
        try:
            result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return -999, "", "timed out"
        return result.returncode, result.stdout, result.stderr

    def path(self, name):
        return os.path.join(self.work, name)


def expect_render(checks, name, r, *args, hosted=False):
    rc, out, err = r.run(*args, hosted=hosted)
    checks.check(f"{name}: exit 0", rc == 0, f"rc={rc} stderr={err.strip()}")
    return rc == 0


def check_outputs(checks, name, wav_path, csv_path, input_frames, rate, tail=1.0, bits=32):
    """Reads both outputs, checks their form, returns (audio, events) or (None, None)."""
    try:
        out_rate, out_bits, is_float, audio = read_wav(wav_path)
    except (OSError, ValueError) as e:
        checks.check(f"{name}: output WAV is well formed", False, str(e))
        return None, None
    expected_frames = input_frames + int(np.ceil(tail * rate))
    checks.check(f"{name}: output WAV is {bits}-bit stereo at {rate} Hz",
                 out_rate == rate and audio.shape[1] == 2 and out_bits == bits and is_float == (bits == 32),
                 f"rate={out_rate} channels={audio.shape[1]} bits={out_bits} float={is_float}")
    checks.check(f"{name}: output holds the file plus {tail} s of tail", audio.shape[0] == expected_frames,
                 f"{audio.shape[0]} frames, expected {expected_frames}")
    checks.check(f"{name}: output samples are finite", bool(np.all(np.isfinite(audio))))
    if csv_path is None:
        return audio, None
    try:
        events = read_midi_csv(csv_path, rate, expected_frames)
    except (OSError, ValueError) as e:
        checks.check(f"{name}: MIDI list is well formed", False, str(e))
        return audio, None
    checks.check(f"{name}: MIDI list is well formed", True)
    return audio, events


def check_melody_notes(checks, name, events, rate):
    notes, problems = notes_of(events)
    checks.check(f"{name}: every note is ended", not problems, "; ".join(problems[:5]))
    sung = [n[0] for n in notes]
    checks.check(f"{name}: the sung notes come out in order", sung == [m[0] for m in MELODY], f"got {sung}")
    if len(notes) == len(MELODY):
        late = [notes[i][2] / rate - MELODY[i][1] for i in range(len(MELODY))]
        checks.check(f"{name}: each note starts within 200 ms of the sung onset", all(0.0 <= d <= 0.2 for d in late),
                     "delays " + ", ".join(f"{d * 1000:.0f} ms" for d in late))


def run_render_checks(checks, r, melody, speech):
    melody_rate, _, _, melody_in = read_wav(melody)
    speech_rate, _, _, speech_in = read_wav(speech)

    # The deliverable: the VST3 bundle hosted by the tool.
    hosted_wav, hosted_csv = r.path("hosted.wav"), r.path("hosted.csv")
    hosted_audio, hosted_events = None, None
    if expect_render(checks, "hosted melody", r, melody, "--out-wav", hosted_wav, "--out-midi", hosted_csv,
                     "--set", "dryOn=1", "--set", "dry=1", hosted=True):
        hosted_audio, hosted_events = check_outputs(checks, "hosted melody", hosted_wav, hosted_csv,
                                                    len(melody_in), melody_rate)
        if hosted_events is not None:
            check_melody_notes(checks, "hosted melody", hosted_events, melody_rate)
        if hosted_audio is not None:
            checks.check("hosted melody: the dry voice is heard", float(np.max(np.abs(hosted_audio))) > 0.01)

    # The same processor in process must do exactly the same.
    local_wav, local_csv = r.path("local.wav"), r.path("local.csv")
    if expect_render(checks, "in-process melody", r, melody, "--out-wav", local_wav, "--out-midi", local_csv,
                     "--set", "dryOn=1", "--set", "dry=1"):
        local_audio, local_events = check_outputs(checks, "in-process melody", local_wav, local_csv,
                                                  len(melody_in), melody_rate)
        if local_events is not None and hosted_events is not None:
            checks.check("in process and hosted send the same MIDI", local_events == hosted_events)
        if local_audio is not None and hosted_audio is not None and local_audio.shape == hosted_audio.shape:
            diff = float(np.max(np.abs(local_audio - hosted_audio)))
            checks.check("in process and hosted give the same audio", diff < 1e-6, f"max difference {diff}")

    # --instrument: the bundle loads it through its own loading path, as the built-in processor
    # does, and plays the melody through it instead of the built-in synthesiser.
    amsynth = "/usr/lib/vst/amsynth_vst.so"
    if os.path.exists(amsynth) and hosted_audio is not None:
        played = {}
        for label, hosted in [("hosted", True), ("in-process", False)]:
            wav = r.path(f"instrument-{label}.wav")
            if expect_render(checks, f"{label} melody through amsynth", r, melody, "--out-wav", wav,
                             "--set", "dryOn=1", "--set", "dry=1", "--instrument", amsynth, hosted=hosted):
                played[label] = read_wav(wav)[3]
        if "hosted" in played:
            same_as_built_in = played["hosted"].shape == hosted_audio.shape and \
                float(np.max(np.abs(played["hosted"] - hosted_audio))) < 1e-6
            checks.check("hosted --instrument: amsynth plays, not the built-in synthesiser", not same_as_built_in)
        if len(played) == 2 and played["hosted"].shape == played["in-process"].shape:
            diff = float(np.max(np.abs(played["hosted"] - played["in-process"])))
            checks.check("--instrument: in process and hosted give the same audio", diff < 1e-6, f"max difference {diff}")
    rc, _, err = r.run(melody, "--out-wav", r.path("no-instrument.wav"), "--instrument", melody, hosted=True)
    checks.check("hosted --instrument that is no plug-in: non-zero exit with the reason",
                 rc not in (0, -999) and "cannot load the instrument" in err, f"rc={rc} stderr={err.strip()}")

    # Block sizes: every way of cutting the file gives the same MIDI; the random cut is repeatable.
    if hosted_events is not None:
        for label, args, hosted in [("--block 1 hosted", ["--block", "1"], True),
                                    ("--block 1 in process", ["--block", "1"], False),
                                    ("--random-blocks hosted", ["--random-blocks"], True),
                                    ("--random-blocks --seed 5 --block 2048", ["--random-blocks", "--seed", "5", "--block", "2048"], False),
                                    ("--block 4096 hosted", ["--block", "4096"], True)]:
            csv = r.path("blocks.csv")
            if expect_render(checks, label, r, melody, "--out-midi", csv, *args, hosted=hosted):
                try:
                    events = read_midi_csv(csv, melody_rate, len(melody_in) + melody_rate)
                    checks.check(f"{label}: same MIDI as blocks of 512", events == hosted_events,
                                 f"{len(events)} events against {len(hosted_events)}")
                except ValueError as e:
                    checks.check(f"{label}: MIDI list is well formed", False, str(e))

    first, second = r.path("seed-a.wav"), r.path("seed-b.wav")
    if (expect_render(checks, "random blocks, run 1", r, speech, "--random-blocks", "--seed", "9", "--out-wav", first,
                      "--set", "dryOn=1", "--set", "dry=1", hosted=True)
            and expect_render(checks, "random blocks, run 2", r, speech, "--random-blocks", "--seed", "9",
                              "--out-wav", second, "--set", "dryOn=1", "--set", "dry=1", hosted=True)):
        with open(first, "rb") as a, open(second, "rb") as b:
            checks.check("the same seed gives the same output", a.read() == b.read())

    # A mono file at 22050 Hz feeds both input channels: the dry voice comes out at the full level
    # (volume -6 dB by default) on both sides.
    mono_wav = r.path("speech-out.wav")
    if expect_render(checks, "mono speech 22050 Hz", r, speech, "--out-wav", mono_wav, "--bits", "24",
                     "--set", "dryOn=1", "--set", "dry=1", "--set", "volume=-6", hosted=True):
        audio, _ = check_outputs(checks, "mono speech 22050 Hz", mono_wav, None, len(speech_in), speech_rate, bits=24)
        if audio is not None and audio.shape[0] >= len(speech_in):
            left, right, source = audio[:len(speech_in), 0], audio[:len(speech_in), 1], speech_in[:, 0]
            checks.check("mono speech: both output channels are the same", float(np.max(np.abs(left - right))) < 1e-6)
            ratio = float(np.dot(left, source) / max(np.dot(source, source), 1e-12))
            checks.check("mono speech: the voice is fed to both inputs", abs(ratio - 10 ** (-6 / 20)) < 0.01,
                         f"output/input gain {ratio:.4f}, expected {10 ** (-6 / 20):.4f}")

    # --set reaches the hosted plug-in's parameters by ID.
    silent = r.path("silent.wav")
    if expect_render(checks, "hosted soundOn=0", r, melody, "--out-wav", silent, "--set", "dryOn=1",
                     "--set", "dry=1", "--set", "soundOn=0", hosted=True):
        audio, _ = check_outputs(checks, "hosted soundOn=0", silent, None, len(melody_in), melody_rate)
        if audio is not None:
            checks.check("hosted soundOn=0: the output is silent", float(np.max(np.abs(audio))) == 0.0)
    moved = r.path("moved.csv")
    if hosted_events is not None and expect_render(checks, "hosted midiCh=3 transpose=2", r, melody, "--out-midi", moved,
                                                   "--set", "midiCh=3", "--set", "transpose=2", hosted=True):
        events = read_midi_csv(moved, melody_rate, len(melody_in) + melody_rate)
        expected = [(s, (st & 0xF0) | 2, d1 + 2 if (st & 0xF0) in (0x80, 0x90) else d1, d2)
                    for (s, st, d1, d2) in hosted_events]
        checks.check("hosted midiCh=3 transpose=2: notes two semitones up on channel 3", events == expected,
                     f"first events {events[:2]} against {expected[:2]}")

    # A host transport and a 1-block tail.
    played = r.path("played.csv")
    if expect_render(checks, "--play-head 96 --tail 0.5", r, melody, "--out-midi", played, "--play-head", "96",
                     "--tail", "0.5", hosted=True):
        try:
            read_midi_csv(played, melody_rate, len(melody_in) + melody_rate // 2)
            checks.check("--play-head 96: MIDI list is well formed", True)
        except ValueError as e:
            checks.check("--play-head 96: MIDI list is well formed", False, str(e))

    # Writing over an existing, longer file replaces it.
    replaced = r.path("replaced.wav")
    with open(replaced, "wb") as f:
        f.write(b"\xAB" * (8 << 20))
    if expect_render(checks, "writing over an existing file", r, speech, "--out-wav", replaced, "--out-midi", replaced + ".csv"):
        try:
            _, _, _, audio = read_wav(replaced)
            checks.check("an existing output file is replaced, not appended to",
                         audio.shape[0] == len(speech_in) + speech_rate, f"{audio.shape[0]} frames")
        except ValueError as e:
            checks.check("an existing output file is replaced, not appended to", False, str(e))
    leftovers = [n for n in os.listdir(r.work) if n.startswith(("replaced", "hosted", "local")) and "temp" in n.lower()]
    checks.check("no temporary file is left behind", not leftovers, str(leftovers))


def run_error_checks(checks, r, melody):
    garbage = r.path("garbage.wav")
    with open(garbage, "wb") as f:
        f.write(np.random.default_rng(4).integers(0, 256, 4000, dtype=np.uint8).tobytes())
    # A valid header whose data chunk claims 4 GB: believing it would allocate for audio that is not there.
    lying = r.path("lying.wav")
    with open(lying, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 8000, 32000, 4, 16))
        f.write(b"data" + struct.pack("<I", 0xFFFFFF00) + b"\x00" * 1000)
    empty = r.path("empty.wav")
    open(empty, "wb").close()
    fake_bundle = r.path("Fake.vst3")
    os.makedirs(os.path.join(fake_bundle, "Contents", "x86_64-linux"), exist_ok=True)
    with open(os.path.join(fake_bundle, "Contents", "x86_64-linux", "Fake.so"), "wb") as f:
        f.write(b"\x7fELF not really")
    out = r.path("error-out.wav")
    empty_folder, full_folder = r.path("empty-folder"), r.path("full-folder")
    os.makedirs(empty_folder, exist_ok=True)
    os.makedirs(full_folder, exist_ok=True)
    open(os.path.join(full_folder, "keep.txt"), "w").close()
    pipe = r.path("named-pipe")
    if os.path.exists(pipe):
        os.remove(pipe)
    os.mkfifo(pipe)

    cases = [
        ("missing input file", [r.path("missing.wav")], "not found"),
        ("garbage WAV", [garbage], "cannot read"),
        ("empty file", [empty], "cannot read"),
        ("WAV header claiming 4 GB", [lying], "damaged"),
        ("unknown option", [melody, "--frob"], "unknown option"),
        ("block size 0", [melody, "--block", "0"], "--block"),
        ("block size not a number", [melody, "--block", "abc"], "--block"),
        ("option without its value", [melody, "--out-wav"], "needs a value"),
        ("--set without a value", [melody, "--set", "gate"], "ID=VALUE"),
        ("--set with a non-number", [melody, "--set", "gate=loud"], "ID=VALUE"),
        ("--set of an unknown ID", [melody, "--set", "nope=1"], "unknown parameter"),
        ("--set of an unknown ID, hosted", [melody, "--set", "nope=1", "--plugin", r.plugin], "unknown parameter"),
        ("--change without a time", [melody, "--change", "engine=1"], "SEC:ID=VALUE"),
        ("--change at a negative time", [melody, "--change", "-1:engine=1"], "SEC:ID=VALUE"),
        ("--change of an unknown ID", [melody, "--change", "1:nope=1"], "unknown parameter"),
        ("bad --play-head", [melody, "--play-head", "-5"], "--play-head"),
        ("bad --tail", [melody, "--tail", "1e9"], "--tail"),
        ("no input file", [], "no input"),
        ("missing plug-in", [melody, "--plugin", r.path("nowhere.vst3")], "not found"),
        ("plug-in that is not one", [melody, "--plugin", fake_bundle], "no VST3"),
        ("plain folder as plug-in", [melody, "--plugin", r.work], "no VST3"),
        ("output folder missing", [melody, "--out-wav", r.path("no/such/folder.wav")], "does not exist"),
        ("empty folder as --out-wav", [melody, "--out-wav", empty_folder], "is a folder"),
        ("folder with a file as --out-wav", [melody, "--out-wav", full_folder], "is a folder"),
        ("empty folder as --out-midi", [melody, "--out-midi", empty_folder], "is a folder"),
        ("folder with a file as --out-midi, hosted", [melody, "--out-midi", full_folder, "--plugin", r.plugin], "is a folder"),
        ("named pipe as --out-wav", [melody, "--out-wav", pipe], "not a plain file"),
        ("named pipe as --out-midi", [melody, "--out-midi", pipe], "not a plain file"),
    ]
    for name, args, message in cases:
        extra = ["--out-wav", out] if args and "--out-wav" not in args else []
        rc, _, err = r.run(*(args + extra))
        checks.check(f"error, {name}: non-zero exit with a message",
                     rc > 0 and message.lower() in err.lower() and "error" in err.lower(),
                     f"rc={rc} stderr={err.strip()[:200]!r}")
        if os.path.exists(out):
            checks.check(f"error, {name}: no output file written", False)
            os.remove(out)
    checks.check("a folder given as an output is left as it was",
                 os.path.isdir(empty_folder) and not os.listdir(empty_folder)
                 and os.listdir(full_folder) == ["keep.txt"])
    checks.check("a named pipe given as an output is left as it was", stat.S_ISFIFO(os.lstat(pipe).st_mode))


def main():
    args = parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.environ["HOME"] = os.path.join(work, "home")
    os.makedirs(os.environ["HOME"])

    checks = Checks()
    plugin = os.path.normpath(os.path.abspath(args.plugin))
    r = Renderer(args.render, plugin, work)
    try:
        melody, speech = make_material(work)
    except (OSError, subprocess.SubprocessError) as e:
        checks.check("test material (fluidsynth, espeak-ng)", False, str(e))
    else:
        run_render_checks(checks, r, melody, speech)
        run_error_checks(checks, r, melody)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
