#!/usr/bin/python3
"""The built-in synthesiser heard end to end: a sung "Voice Oohs" melody through lumvo-render,
in process and through the built VST3 bundle. The output's pitch, read by aubio note by note,
must follow the notes sent to the host; `dryOn`, `volume` and `soundOn` must act on the output
as they should; an engine switch in the middle of a note must not leave it sounding. Prints the figures and closes with `N passed, N failed`."""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import melody_material as mm  # noqa: E402
import midi_compare as mc     # noqa: E402
from e2e_common import Checks, parse_args  # noqa: E402
from test_render_tool import read_wav  # noqa: E402

# "Lead - Square" (index 4) reads within a cent of its note; without glide each note is at
# its pitch from its first sample.
PRESET = 4
SETTLE = 0.030      # s after a note-on before its pitch is read (the detector's window)
CENTS_BOUND = 5.0   # the synthesiser is in tune within a cent; aubio's frames near the edges vary
TAIL = 1.0


class Renderer:
    def __init__(self, render, plugin, work):
        self.render, self.plugin, self.work = render, plugin, work
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, wav, label, settings, vst3=False, changes=(), tail=TAIL):
        out_wav, out_csv = self.path(f"{label}.wav"), self.path(f"{label}.csv")
        cmd = [self.render, wav, "--out-wav", out_wav, "--out-midi", out_csv, "--tail", str(tail)]
        for key, value in settings.items():
            cmd += ["--set", f"{key}={value}"]
        for change in changes:
            cmd += ["--change", change]
        if vst3:
            cmd += ["--plugin", self.plugin]
        proc = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=300)
        if proc.returncode != 0:
            raise AssertionError(f"lumvo-render exited {proc.returncode}: {proc.stderr.strip()[-400:]}")
        rate, _, _, audio = read_wav(out_wav)
        return rate, audio, mc.read_csv(out_csv), out_wav


def aubio_frames(wav, rate):
    out = subprocess.run(["/usr/bin/aubiopitch", "-p", "yin", "-B", "2048", "-H", "256", "-s", "-100", "-i", wav],
                         capture_output=True, text=True, check=True, timeout=120)
    frames = []
    for line in out.stdout.splitlines():
        t, f = line.split()
        frames.append((float(t), float(f)))
    return frames


def note_pitch_faults(label, wav, rate, events, figures):
    """Every note sent to the host must sound at its own pitch for as long as it is held."""
    pairing = mc.pair_notes(events)
    faults = [f"{label}: stuck note {mc.describe(n, rate)}" for n in pairing.stuck]
    frames = aubio_frames(wav, rate)
    # aubio stamps a frame at the start of its hop; its 2048-sample window reaches further.
    window = 2048 / rate
    deviations = []
    for n in pairing.notes:
        start, end = n.on_seconds(rate) + SETTLE, n.off_seconds(rate)
        readings = [f for t, f in frames if t >= start and t + window <= end and f > 0]
        if len(readings) < 3:
            continue
        expected = 440.0 * 2 ** ((n.note - 69) / 12)
        cents = 1200 * np.log2(np.median(readings) / expected)
        deviations.append(abs(cents))
        if abs(cents) > CENTS_BOUND:
            faults.append(f"{label}: note {n.note} at {n.on_seconds(rate):.3f}s sounds {cents:+.1f} cents off "
                          f"({np.median(readings):.2f} Hz for {expected:.2f} Hz)")
    if len(deviations) < len(pairing.notes) // 2:
        faults.append(f"{label}: only {len(deviations)} of {len(pairing.notes)} notes long enough to read")
    line = (f"{label}: {len(pairing.notes)} notes sent, {len(deviations)} read by aubio, "
            f"deviation median {np.median(deviations):.2f} cents, worst {max(deviations):.2f} cents")
    print("  " + line)
    figures.append(line)
    return faults


def main():
    args = parse_args()
    os.makedirs(args.work, exist_ok=True)
    r = Renderer(os.path.abspath(args.render), os.path.abspath(args.plugin), os.path.abspath(args.work))
    checks = Checks()
    figures = []
    base = {"preset": PRESET, "glide": 0}
    outputs = {}

    def melody(name, rate):
        return mm.render_melody(r.work, name, mm.MELODIES[name], rate)

    def pitch_case(name, rate, vst3):
        label = f"{name} {rate} {'vst3' if vst3 else 'in-process'}"
        out_rate, audio, events, wav = r.run(melody(name, rate), label.replace(" ", "-"), base, vst3)
        outputs[label] = (audio, events)
        faults = [] if out_rate == rate else [f"output at {out_rate} Hz"]
        if float(np.max(np.abs(audio))) < 0.05:
            faults.append("the synthesiser is not heard")
        return faults + note_pitch_faults(label, wav, rate, events, figures)

    def controls_case():
        faults = []
        rate = 44100
        wav = melody("detached", rate)
        _, _, _, voice = read_wav(wav)
        voice = voice.mean(axis=1)
        _, plain, plain_events, _ = r.run(wav, "plain", base)
        with_dry = dict(base, dryOn=1, dry=0.5)
        _, dry, _, _ = r.run(wav, "dry", with_dry)
        _, quiet, _, _ = r.run(wav, "quiet", dict(base, volume=-36))
        _, silent, silent_events, _ = r.run(wav, "silent", dict(with_dry, soundOn=0))

        gain = 10 ** (0.05 * -6)   # the default volume
        added = (dry[:len(voice), 0] - plain[:len(voice), 0]) / gain
        if float(np.max(np.abs(added - 0.5 * voice))) > 1e-4:
            faults.append("dryOn: the output is not the synthesiser plus half the voice before the volume")
        ratio = 10 ** (0.05 * (-36 + 6))
        if float(np.max(np.abs(quiet - plain * ratio))) > 1e-5:
            faults.append("volume -36 dB does not scale the output by 10^(-1.5) against -6 dB")
        if float(np.max(np.abs(silent))) != 0.0:
            faults.append("soundOn off: the output is not silent")
        strip = lambda events: [(e.sample, e.status, e.data1, e.data2) for e in events]
        if strip(silent_events) != strip(plain_events) or not plain_events:
            faults.append("soundOn off changed the MIDI sent to the host")
        figures.append(f"controls: dry voice added before the volume, -36 dB ratio exact, soundOn off silent "
                       f"with {len(plain_events)} MIDI events unchanged")
        return faults

    def same_case():
        a, b = outputs.get("detached 48000 in-process"), outputs.get("detached 48000 vst3")
        if a is None or b is None:
            return ["the runs to compare did not finish"]
        diff = float(np.max(np.abs(a[0] - b[0]))) if a[0].shape == b[0].shape else float("inf")
        figures.append(f"detached 48000: VST3 bundle against in process, largest sample difference {diff:.2e}")
        return [] if diff < 1e-6 else [f"the VST3 bundle's output differs from the in-process one by {diff}"]

    def switch_case(vst3):
        """The engine switched to beatbox in the middle of a held note and back: the note the
        synthesiser started must still end, so that nothing sounds on after the melody."""
        rate = 44100
        wav = melody("detached", rate)
        poly = {"preset": 10, "glide": 0}   # "Organ": poly, holds its level as long as a note is held
        label = "switch-vst3" if vst3 else "switch"
        _, _, plain_events, _ = r.run(wav, label + "-plain", poly, vst3)
        notes = mc.pair_notes(plain_events).notes
        if len(notes) < 4:
            return [f"only {len(notes)} notes in the plain run"]
        # A note whose number does not come again: a later note-off of the same number would
        # end a forgotten voice by chance.
        candidates = [n for i, n in enumerate(notes[1:-2], 1) if n.note not in {m.note for m in notes[i + 1:]}]
        if not candidates:
            return ["no note of the melody is played only once before its last notes"]
        held = candidates[0]
        leave = 0.5 * (held.on_seconds(rate) + held.off_seconds(rate))
        back = leave + 0.5
        changes_args = [f"{leave:.4f}:engine=1", f"{back:.4f}:engine=0"]
        _, audio, events, _ = r.run(wav, label, poly, vst3, changes=changes_args, tail=2.0)
        faults = [f"{label}: stuck note {mc.describe(n, rate)}" for n in mc.pair_notes(events).stuck]
        last_off = max((e.sample for e in events if e.is_note_off), default=0) / rate
        quiet_from = max(last_off + 0.5, len(audio) / rate - 1.0)
        tail_peak = float(np.max(np.abs(audio[int(quiet_from * rate):])))
        figures.append(f"{label}: switched away at {leave:.3f}s in note {held.note}, back at {back:.3f}s; "
                       f"peak after the last note-off + 0.5 s: {tail_peak:.2e}")
        if tail_peak > 1e-5:
            faults.append(f"{label}: a voice still sounds {quiet_from:.2f}s on, after every note-off (peak {tail_peak:.3f})")
        return faults

    cases = [(f"{name} {rate} {'vst3' if vst3 else 'in-process'}", lambda n=name, s=rate, v=vst3: pitch_case(n, s, v))
             for name, rate, vst3 in (("detached", 44100, False), ("mixed", 44100, False), ("legato", 48000, False),
                                      ("detached", 48000, False), ("detached", 48000, True), ("mixed", 44100, True))]
    cases += [("VST3 bundle sounds like the in-process processor", same_case), ("dryOn, volume, soundOn", controls_case),
              ("engine switch mid-note, in process", lambda: switch_case(False)),
              ("engine switch mid-note, VST3 bundle", lambda: switch_case(True))]
    for name, fn in cases:
        checks.case(name, fn)
    with open(os.path.join(args.work, "figures.txt"), "w") as f:
        f.write("\n".join(figures) + "\n")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
