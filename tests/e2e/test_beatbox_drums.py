#!/usr/bin/python3
"""End-to-end test of the beatbox engine on recorded drums: one bar of sixteenths at 90 and
140 BPM from three hydrogen kits (WAV 44.1 kHz, FLAC 48 kHz, AIFF 44.1 kHz) with every hit soft,
medium or loud, run through lumvo-render; one beat also at 96 kHz and one through the VST3
bundle. Every hit must give exactly one note-on where the detector accepts it, 32 ms after the
hop in which it rose, with its note-off 80 ms later; nothing from silence, breath, whisper or
speech under the sensitivity; the onsets agree with aubioonset's. Prints the figures, writes
them to <work>/figures.txt and closes with `N passed, N failed`."""

import os
import statistics
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import beatbox_material as bm  # noqa: E402
import midi_compare as mc      # noqa: E402
from e2e_common import Checks, parse_args  # noqa: E402

CHANNEL = 10                 # bbCh's default
SENSITIVITY = -24.0          # bbSens's default, dB
TEMPI = (90, 140)
# Peak level of every hit of a beat, dBFS: 4, 12 and 21 dB above the sensitivity.
LEVELS = {"soft": -20.0, "medium": -12.0, "loud": -3.0}
# Inside bbHold a hit is dropped unless it is at least as loud as the one before. The hits all
# peak alike but their measured levels differ by a dB or so, so at 140 BPM, where sixteenths
# are 107 ms apart, the hold goes under that spacing; at 90 BPM (167 ms) the default stays.
HOLD_FOR = {90: 130.0, 140: 90.0}

# Where the note-on is due: the detector measures one level per hop (2.5 ms) and finds the onset
# in the first hop whose level is above the sensitivity and 8 dB above the hops before it. For a
# hit after silence that is the hop holding the first sample of the hit above the sensitivity;
# the note-on comes at the last sample of the 32 ms window that starts with that hop
# (1411 samples at 44.1 kHz, 1536 at 48 kHz, 3072 at 96 kHz). A hit that lands on the tail of
# the one before may rise a hop sooner (the tail adds to it) or need up to two hops more for
# its 8 dB (the tail raises the levels before it).
EARLY_HOPS, LATE_HOPS = 1, 2
# The rise an onset needs: more than 8 dB over the lowest of the four hop levels before it.
ONSET_RISE, ONSET_HOPS = 8.0, 4
# aubioonset (its default method) and we must agree on the onset of every hit it finds, within
# two of its 256-sample hops at 44.1 kHz.
AUBIO_FOUND = 0.015
AUBIO_AGREEMENT = 0.012


def window_and_hop(rate):
    return int(rate * 0.032 + 0.5), max(32, int(rate * 0.0025 + 0.5))


def due_note_on(hit, rate):
    """The sample at which the note-on of a hit is due (see LATE_HOPS)."""
    window, hop = window_and_hop(rate)
    threshold = 10.0 ** (SENSITIVITY / 20.0)
    above = np.nonzero(np.abs(hit.audio * hit.gain) > threshold)[0]
    crossing = hit.start + int(above[0])
    return (crossing // hop) * hop + window - 1


class Runner:
    def __init__(self, render, plugin, work):
        self.render = render
        self.plugin = plugin
        self.work = work
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.figures = []

    def run(self, wav, label, settings=(), how="in-process", extra=()):
        csv = os.path.join(self.work, f"{label}.csv")
        cmd = [self.render, wav, "--out-midi", csv, "--tail", "0.3", "--set", "engine=1", "--set", "bbMidiOut=1"]
        for s in settings:
            cmd += ["--set", s]
        cmd += list(extra)
        if how == "vst3":
            cmd += ["--plugin", self.plugin]
        if os.path.exists(csv):
            os.remove(csv)
        proc = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=300)
        if proc.returncode != 0:
            raise AssertionError(f"lumvo-render exited {proc.returncode}: {proc.stderr.strip()[-400:]}")
        return mc.read_csv(csv)

    def figure(self, line):
        print("  " + line)
        self.figures.append(line)


def note_ons(events):
    return [e for e in events if e.is_note_on]


class Outcome:
    """A beat's note-ons held against its truth list: each note-on belongs to the hit whose due
    sample is nearest."""

    def __init__(self, truth, events, rate):
        self.rate = rate
        self.window, self.hop = window_and_hop(rate)
        self.ons = note_ons(events)
        dues = [due_note_on(hit, rate) for hit in truth]
        mine = [[] for _ in truth]
        for e in self.ons:
            nearest = min(range(len(dues)), key=lambda k: abs(e.sample - dues[k]))
            mine[nearest].append(e)
        self.errors = []          # note-on sample minus its due sample
        self.after_start = []     # note-on sample minus (recording start + window - 1), seconds
        self.missed, self.untimely, self.doubles = [], [], []
        for hit, due, ons in zip(truth, dues, mine):
            if not ons:
                self.missed.append(hit)
                continue
            error = ons[0].sample - due
            self.errors.append(error)
            self.after_start.append((ons[0].sample - (hit.start + self.window - 1)) / rate)
            if not -EARLY_HOPS * self.hop <= error <= LATE_HOPS * self.hop:
                self.untimely.append((hit, error))
            self.doubles += [(hit, e) for e in ons[1:]]

    def onsets_seconds(self):
        return [(e.sample - (self.window - 1)) / self.rate for e in self.ons]


def beat_faults(outcome, events, rate):
    faults = []
    for hit in outcome.missed:
        faults.append(f"{hit.part} at {hit.start / rate:.3f} s gave no note-on")
    for hit, error in outcome.untimely:
        faults.append(f"{hit.part} at {hit.start / rate:.3f} s: note-on {error} samples from its due sample")
    for hit, e in outcome.doubles:
        faults.append(f"{hit.part} at {hit.start / rate:.3f} s: a second note-on {e.data1} at {e.sample / rate:.3f} s")
    for e in outcome.ons:
        if (e.status & 0x0F) + 1 != CHANNEL:
            faults.append(f"note-on on channel {(e.status & 0x0F) + 1}")
    pairing = mc.pair_notes(events)
    length = int(0.08 * rate)
    for n in pairing.notes:
        if n.off is None:
            faults.append(f"note {n.note} at {n.on.sample / rate:.3f} s never ended")
        elif n.off.sample - n.on.sample != length:
            faults.append(f"note {n.note} at {n.on.sample / rate:.3f} s lasted {n.off.sample - n.on.sample} "
                          f"samples, not {length}")
    if pairing.orphan_offs or pairing.out_of_order:
        faults.append(f"{len(pairing.orphan_offs)} note-offs without a note, {len(pairing.out_of_order)} events out of order")
    return faults


def aubio_agreement(wav, truth, outcome):
    """aubioonset's onsets held against the truth and against ours: (hits it found, its false
    onsets, differences aubio minus ours in seconds for the hits both found)."""
    theirs = bm.aubio_onsets(wav)
    rate = outcome.rate
    ours = outcome.onsets_seconds()
    found, used, diffs = 0, set(), []
    for hit in truth:
        t = hit.start / rate
        near = [a for a in theirs if abs(a - t) <= AUBIO_FOUND]
        if not near:
            continue
        a = min(near, key=lambda x: abs(x - t))
        found += 1
        used.add(a)
        mine = min(ours, key=lambda x: abs(x - t)) if ours else None
        if mine is not None and abs(mine - t) <= AUBIO_FOUND:
            diffs.append(a - mine)
    return found, len(theirs) - len(used), diffs


def main():
    args = parse_args()
    os.makedirs(args.work, exist_ok=True)
    checks = Checks()
    r = Runner(os.path.abspath(args.render), os.path.abspath(args.plugin), os.path.abspath(args.work))
    kits = [k for k in bm.KITS if bm.available(k)]
    if len(kits) != len(bm.KITS):
        print("hydrogen-drumkits is missing (scripts/install-deps.sh installs it)")
        return 1

    per_kit = {}          # (kit, rate) -> [errors in samples], [after start, s], found, expected, doubles
    aubio_diffs = []
    aubio_tally = [0, 0, 0]   # found, false, expected

    def beat_case(kit, bpm, level_name, rate=None, how="in-process", counted=True):
        level = LEVELS[level_name]
        wav, rate, truth = bm.beat(args.work, kit, bpm, level, rate)
        label = f"beat-{kit}-{bpm}-{level_name}-{rate}-{how}"
        events = r.run(wav, label, [f"bbHold={HOLD_FOR[bpm]}"], how)
        outcome = Outcome(truth, events, rate)
        if not counted:
            return beat_faults(outcome, events, rate), events
        figures = per_kit.setdefault((kit, rate), [[], [], 0, 0, 0])
        figures[0] += outcome.errors
        figures[1] += outcome.after_start
        figures[2] += len(outcome.errors)
        figures[3] += len(truth)
        figures[4] += len(outcome.doubles)
        aubio_found, aubio_false, diffs = aubio_agreement(wav, truth, outcome)
        aubio_diffs.extend(diffs)
        aubio_tally[0] += aubio_found
        aubio_tally[1] += aubio_false
        aubio_tally[2] += len(truth)
        faults = beat_faults(outcome, events, rate)
        for d in diffs:
            if abs(d) > AUBIO_AGREEMENT:
                faults.append(f"an onset {d * 1000:.1f} ms away from aubioonset's")
        r.figure(f"{kit} {bpm} BPM {level_name} ({level:g} dBFS) at {rate} Hz, {how}: {len(outcome.errors)} / "
                 f"{len(truth)} hits, {len(outcome.doubles)} double; note-on minus due "
                 f"{min(outcome.errors, default=0)} .. {max(outcome.errors, default=0)} samples; aubioonset finds "
                 f"{aubio_found} / {len(truth)}, {aubio_false} false")
        return faults, events

    for kit in kits:
        for bpm in TEMPI:
            for level_name in LEVELS:
                checks.case(f"{kit} at {bpm} BPM, {level_name}",
                            lambda kit=kit, bpm=bpm, level_name=level_name: beat_case(kit, bpm, level_name)[0])

    # The window and the hop scale with the rate.
    checks.case("pearl-wav at 90 BPM, medium, resampled to 96 kHz",
                lambda: beat_case("pearl-wav", 90, "medium", rate=96000)[0])

    # The plug-in as a host loads it gives the very same MIDI.
    def through_bundle():
        faults, bundle_events = beat_case("rumpf-flac", 140, "medium", how="vst3")
        _, own_events = beat_case("rumpf-flac", 140, "medium", counted=False)
        strip = lambda evs: [(e.sample, e.status, e.data1, e.data2) for e in evs]  # noqa: E731
        if strip(bundle_events) != strip(own_events):
            faults.append("the VST3 bundle's MIDI differs from the in-process run")
        return faults
    checks.case("rumpf-flac at 140 BPM through the VST3 bundle", through_bundle)

    # Blocks of every size from 1 to 512 samples place every event on the same sample.
    def random_blocks():
        wav, rate, truth = bm.beat(args.work, "bja-aiff", 140, LEVELS["loud"])
        steady = r.run(wav, "blocks-steady", [f"bbHold={HOLD_FOR[140]}"])
        varied = r.run(wav, "blocks-random", [f"bbHold={HOLD_FOR[140]}"], extra=["--random-blocks", "--seed", "3"])
        strip = lambda evs: [(e.sample, e.status, e.data1, e.data2) for e in evs]  # noqa: E731
        faults = beat_faults(Outcome(truth, varied, rate), varied, rate)
        if strip(varied) != strip(steady):
            faults.append("random block sizes moved or changed the MIDI")
        return faults
    checks.case("bja-aiff at 140 BPM in blocks of random sizes", random_blocks)

    # Engine switches while beatbox notes still wait for their note-offs, both ways and back:
    # every note-on is ended, on its channel, before the next one of its note.
    def switches(how):
        wav, rate, truth = bm.beat(args.work, "pearl-wav", 90, LEVELS["medium"])
        plain = note_ons(r.run(wav, f"switch-plain-{how}", [f"bbHold={HOLD_FOR[90]}"], how))
        changes = []
        for k in (2, 7, 11):   # 20 ms into the note of these hits, back to the beatbox 250 ms later
            at = plain[k].sample / rate + 0.02
            changes += ["--change", f"{at:.4f}:engine=0", "--change", f"{at + 0.25:.4f}:engine=1"]
        events = r.run(wav, f"switch-{how}", [f"bbHold={HOLD_FOR[90]}"], how, changes)
        pairing = mc.pair_notes([e for e in events if e.kind in (0x80, 0x90)])
        drums = [n for n in pairing.notes if n.channel == CHANNEL]
        cut = sum(1 for n in drums if n.off is not None and n.off.sample - n.on.sample < int(0.08 * rate))
        r.figure(f"engine switches ({how}): {len(drums)} drum notes, {cut} ended early by a switch, "
                 f"{len(pairing.stuck)} never ended, {len(pairing.orphan_offs)} note-offs of no note")
        faults = [f"note {n.note} on channel {n.channel} at {n.on.sample / rate:.3f} s never ended" for n in pairing.stuck]
        if cut < 3:
            faults.append(f"only {cut} drum notes were cut by the three switches")
        if len(drums) < len(plain) - 6:
            faults.append(f"{len(drums)} drum notes with switches, {len(plain)} without")
        return faults
    for how in ("in-process", "vst3"):
        checks.case(f"engine switches with note-offs pending, {how}", lambda how=how: switches(how))

    # Nothing that is not a hit. Breath swells slowly, however loud: its level never rises 8 dB
    # within 10 ms (the case measures its material: noise that did would hold a hit's rise, which
    # the detector rightly takes for a hit); speech and whisper are made of the same plosives and
    # fricatives as beatboxing, so they stay quiet only while their peaks stay within a few dB of
    # the sensitivity.
    quiet_material = [
        ("silence", lambda: bm.silence(args.work)),
        ("breath peaking at -6 dBFS", lambda: bm.breath(args.work, -6)),
        ("whisper peaking at -22 dBFS", lambda: bm.spoken(args.work, "whisper", "ha he ho, hhhh, fff, shhh",
                                                         "en+whisper", -22)),
        ("French speech peaking at -20 dBFS", lambda: bm.spoken(
            args.work, "speech-fr", "Bonjour, je parle tranquillement devant le micro. Le temps est beau.",
            "fr", -20)),
        ("English speech peaking at -20 dBFS", lambda: bm.spoken(
            args.work, "speech-en", "Hello, I am talking quietly in front of the microphone today.", "en", -20)),
    ]

    def swells_slowly(wav):
        rise = bm.largest_rise(wav, bm.file_rate(wav), SENSITIVITY, ONSET_HOPS)
        r.figure(f"breath: its level rises at most {rise:.2f} dB within {ONSET_HOPS} hops")
        if rise > ONSET_RISE:
            return [f"the breath rises {rise:.2f} dB within {ONSET_HOPS} hops: a hit's rise, not a slow swell"]
        return []

    premises = {"breath peaking at -6 dBFS": swells_slowly}
    for name, make in quiet_material:
        def quiet_case(name=name, make=make):
            wav = make()
            faults = premises[name](wav) if name in premises else []
            events = r.run(wav, "quiet-" + name.split()[0].lower())
            ons = note_ons(events)
            r.figure(f"{name}: {len(ons)} note-ons")
            return faults + [f"note-on {e.data1} at {e.seconds:.3f} s" for e in ons]
        checks.case(name, quiet_case)

    for (kit, rate), (errors, after_start, found, expected, false_hits) in per_kit.items():
        window, hop = window_and_hop(rate)
        r.figure(f"{kit} at {rate} Hz: {found} / {expected} hits, {false_hits} false; note-on minus due sample "
                 f"median {statistics.median(errors) if errors else 0:g}, from {min(errors, default=0)} to {max(errors, default=0)} samples "
                 f"(hop {hop}); note-on after recording start + {window - 1} samples: median "
                 f"{statistics.median(after_start) * 1000 if after_start else 0:.2f} ms, worst "
                 f"{max(after_start, default=0) * 1000:.2f} ms")
    if aubio_diffs:
        r.figure(f"aubioonset (default method) finds {aubio_tally[0]} / {aubio_tally[2]} hits with {aubio_tally[1]} "
                 f"false onsets; its onsets minus ours: median {statistics.median(aubio_diffs) * 1000:.2f} ms, "
                 f"worst {max(aubio_diffs, key=abs) * 1000:.2f} ms")

    with open(os.path.join(args.work, "figures.txt"), "w") as f:
        f.write("\n".join(r.figures) + "\n")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
