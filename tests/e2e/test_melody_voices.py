#!/usr/bin/python3
"""End-to-end test of the melody engine on rendered voices: sung melodies (detached, legato,
mixed) at 44.1 and 48 kHz, in-process, through the VST3 bundle, with random block sizes and
with the most sensitive gate; a second set (detached, repeated notes, legato, octave leaps)
sung by TimGM6mb's and FluidR3's "Voice Oohs"; speech, whisper and noise; glides and vibrato.
Default parameters unless a case says otherwise. Prints the figures, writes them to
<work>/figures.txt and closes with `N passed, N failed`."""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import melody_material as mm  # noqa: E402
import midi_compare as mc     # noqa: E402
from e2e_common import Checks, parse_args  # noqa: E402

# Onset bounds, in seconds after the note-on of the .mid. The patch takes about 20 ms to
# rise above the gate, the detector needs a full 17 ms window of the new note and the tracker
# waits for 5 frames whose smoothed slope stays under 3.5 semitones per second: a first frame
# read off the note (the previous note's release tail is still sounding) costs tens of ms more.
ONSET_AFTER_GAP_WORST = 0.130
ONSET_AFTER_GAP_MEDIAN = 0.075
# Legato: the previous note's release tail beats against the new note for ~0.2 s and keeps
# the raw pitch from settling at once.
ONSET_LEGATO_WORST = 0.230
ONSET_LEGATO_MEDIAN = 0.125
# An octave leap is first taken for a detector octave error and folded back for 60 ms.
ONSET_LEAP_WORST = 0.150
# The patch's release tail stays above the -48 dB gate for about 0.2 s after its note-off.
NOTE_OFF_WORST = 0.300
# At the most sensitive gate, -70 dB, it stays above it for up to 0.4 s.
NOTE_OFF_WORST_SENSITIVE = 0.450

# Speech: vowels are voiced and sound as notes, one per vowel or two on a gliding one. What is
# not accepted: octave errors (a note more than a fifth from the utterance's median note), a
# note rate beyond 4 per second (espeak at 120 words per minute speaks about 3 syllables per
# second), and more than a few blips per sentence.
SPEECH_RANGE = 7
SPEECH_MAX_NOTES_PER_SECOND = 4.0
SPEECH_BLIP = 0.030
SPEECH_MAX_BLIPS = 3

# Glides: a note changes only once the pitch is 0.71 semitone past the sounding note (the
# default hysteresis of 0.42 beyond the half-way point). The patch is in tune within about
# 11 cents, 37 ms at 3 semitones per second, so a step may seem that much early; without the
# hysteresis it would come 70 ms early.
GLIDE_STEP_EARLY = 0.040
GLIDE_STEP_LATE = 0.160
GLIDE_ARRIVAL_LATE = 0.100

# The second set. FluidR3's recorded voice scoops into its notes, and the tracker waits until
# the pitch is steady (or forces the note after 0.15 s), so its notes come later. At most one
# extra note-on per ten notes, on either font.
SECOND_SET_BOUNDS = {
    "TimGM6mb": {"worst": 0.230, "median": 0.100},
    "FluidR3": {"worst": 0.260, "median": 0.160},
}
SECOND_SET_EXTRAS_PER_NOTE = 0.1

CHANNEL = 1
VELOCITY_RANGE = (50, 127)   # dynamic velocity: 50 at the gate, 127 at 36 dB above it


class Runner:
    def __init__(self, render, plugin, work):
        self.render = render
        self.plugin = plugin
        self.work = work
        self.env = dict(os.environ, HOME=os.path.join(work, "home"))
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.figures = []
        self.per_rate = {}
        self.wavs = {}
        self.outputs = {}

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, wav, label, how="in-process", seed=None, tail=0.5, sets=()):
        csv = self.path(f"{label}.csv")
        cmd = [self.render, wav, "--out-midi", csv, "--tail", str(tail)]
        for setting in sets:
            cmd += ["--set", setting]
        if how == "vst3":
            cmd += ["--plugin", self.plugin]
        elif how == "random-blocks":
            cmd += ["--random-blocks", "--seed", str(seed)]
        if os.path.exists(csv):
            os.remove(csv)
        proc = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=300)
        if proc.returncode != 0:
            raise AssertionError(f"lumvo-render exited {proc.returncode}: {proc.stderr.strip()[-400:]}")
        if not os.path.exists(csv):
            raise AssertionError("lumvo-render wrote no MIDI file")
        return mc.read_csv(csv)

    def figure(self, line):
        print("  " + line)
        self.figures.append(line)

    def melody_wav(self, melody, rate, font="TimGM6mb"):
        """Each melody is rendered once per font and rate, and shared by the cases."""
        key = (melody, rate, font)
        if key not in self.wavs:
            notes = mm.MELODIES[melody] if melody in mm.MELODIES else mm.SECOND_SET[melody]
            soundfont = mm.FLUIDR3 if font == "FluidR3" else mm.SOUNDFONT
            self.wavs[key] = mm.render_melody(self.work, melody, notes, rate, soundfont,
                                              "" if font == "TimGM6mb" else "-" + font)
        return self.wavs[key]

    def prerender(self, keys):
        """Renders the sung melodies side by side: each render is a process of its own."""
        with ThreadPoolExecutor(max_workers=4) as pool:
            for _ in pool.map(lambda key: self.melody_wav(*key), keys):
                pass

    def reference(self, melody, rate):
        """The in-process run with fixed blocks, which the other ways of running must equal."""
        key = (melody, rate)
        if key not in self.outputs:
            self.outputs[key] = self.run(self.melody_wav(melody, rate), f"{melody}-{rate}-in-process")
        return self.outputs[key]


def ms(seconds):
    return "n/a" if seconds is None or seconds != seconds else f"{seconds * 1000:.1f} ms"


def worst(values):
    return max(values, default=None)


def pairing_faults(pairing, rate):
    faults = []
    for n in pairing.stuck:
        faults.append("stuck note: " + mc.describe(n, rate))
    for e in pairing.orphan_offs:
        faults.append(f"note-off of note {e.data1} at {e.sample / rate:.3f}s with no such note sounding")
    for e in pairing.overlaps:
        faults.append(f"note-on of note {e.data1} at {e.sample / rate:.3f}s while another note sounds")
    for e in pairing.out_of_order:
        faults.append(f"event at sample {e.sample} comes after a later one")
    for n in pairing.notes:
        if n.channel != CHANNEL:
            faults.append(f"note {n.note} on channel {n.channel}, expected {CHANNEL}")
        if not VELOCITY_RANGE[0] <= n.velocity <= VELOCITY_RANGE[1]:
            faults.append(f"note {n.note} at {n.on_seconds(rate):.3f}s has velocity {n.velocity}")
    return faults


def is_leap(truth, i):
    return i > 0 and abs(truth[i].note - truth[i - 1].note) == 12


def repeated_notes(truth):
    """Notes sung again on the pitch just sung, after a gap."""
    return [i for i in range(1, len(truth)) if truth[i].note == truth[i - 1].note and not truth[i].legato]


def melody_case(runner, melody, rate, how="in-process", seed=None, sets=(), note_off_worst=NOTE_OFF_WORST):
    """No extra note at all: neither a re-strike of a note at its own attack nor one of the old
    note at the next note's attack (while the detector still hears the old pitch)."""
    truth = mm.MELODIES[melody]
    label = f"{melody}-{rate}-{how}" + "".join(f"-{s}" for s in sets)
    if how == "in-process" and not sets:
        events = runner.reference(melody, rate)
    else:
        events = runner.run(runner.melody_wav(melody, rate), label, how=how, seed=seed, sets=sets)
    pairing = mc.pair_notes(events)
    match = mc.match_notes(truth, pairing.notes, rate)
    faults = pairing_faults(pairing, rate)

    if how != "in-process":
        reference = runner.reference(melody, rate)
        strip = [(e.sample, e.status, e.data1, e.data2) for e in events]
        if strip != [(e.sample, e.status, e.data1, e.data2) for e in reference]:
            faults.append(f"{how} output differs from the in-process run with fixed blocks")

    for i in match.missed:
        faults.append(f"missed note {i + 1}: {truth[i].note} at {truth[i].on:.3f}s")
    for n, owner in match.extras:
        where = f"during true note {owner + 1} ({truth[owner].note})" if owner >= 0 else "before the melody"
        faults.append(f"extra {mc.describe(n, rate)} {where}")

    classes = {"gap": [], "legato": [], "leap": []}
    bounds = {"gap": ONSET_AFTER_GAP_WORST, "legato": ONSET_LEGATO_WORST, "leap": ONSET_LEAP_WORST}
    for i in sorted(match.matched):
        d = match.matched[i].on_seconds(rate) - truth[i].on
        kind = "leap" if is_leap(truth, i) else "legato" if truth[i].legato else "gap"
        classes[kind].append(d)
        if d > bounds[kind]:
            faults.append(f"note {i + 1} ({truth[i].note}, {kind}) starts {ms(d)} after its onset "
                          f"{truth[i].on:.3f}s (bound {ms(bounds[kind])})")
    for kind, bound in (("gap", ONSET_AFTER_GAP_MEDIAN), ("legato", ONSET_LEGATO_MEDIAN)):
        if classes[kind] and mc.median(classes[kind]) > bound:
            faults.append(f"median onset delay of {kind} notes {ms(mc.median(classes[kind]))} "
                          f"(bound {ms(bound)})")

    for i, prev, cur in mc.legato_faults(match, events):
        before = "nothing" if prev is None else f"status {prev.status:#x} at {prev.sample / rate:.3f}s"
        faults.append(f"legato note {i + 1} ({cur.note}) at {cur.on_seconds(rate):.3f}s does not replace "
                      f"the sounding note on the same sample (before it: {before})")

    repeats = repeated_notes(truth)
    struck = struck_again(match, repeats)
    for i in repeats:
        if i not in struck:
            faults.append(f"repeated note {i + 1} ({truth[i].note}) at {truth[i].on:.3f}s is not struck again")

    # Note-offs where the melody breaks off: the release tail decides, within bounds.
    offs = []
    for i in sorted(match.matched):
        n = match.matched[i]
        if n.off is None or (i + 1 < len(truth) and truth[i + 1].legato):
            continue
        late = n.off_seconds(rate) - truth[i].off
        offs.append(late)
        if late > note_off_worst:
            faults.append(f"note {i + 1} ({n.note}) ends {ms(late)} after its offset {truth[i].off:.3f}s "
                          f"(bound {ms(note_off_worst)})")

    agg = runner.per_rate.setdefault(rate, {"right": 0, "total": 0, "delays": [], "leaps": []})
    if how == "in-process" and not sets:
        agg["right"] += match.right
        agg["total"] += len(truth)
        agg["delays"] += classes["gap"] + classes["legato"]
        agg["leaps"] += classes["leap"]
    every = classes["gap"] + classes["legato"] + classes["leap"]
    runner.figure(
        f"{label}: notes right {match.right}/{len(truth)}, extra {len(match.extras)}, "
        f"repeated notes struck again {len(struck)}/{len(repeats)}; "
        f"onset delay median {ms(mc.median(every))}, worst {ms(worst(every))} "
        f"[after a gap median {ms(mc.median(classes['gap']))} worst {ms(worst(classes['gap']))}; "
        f"legato median {ms(mc.median(classes['legato']))} worst {ms(worst(classes['legato']))}; "
        f"octave leaps worst {ms(worst(classes['leap']))}]; "
        f"note-off after a true offset median {ms(mc.median(offs))}, worst {ms(worst(offs))}")
    return faults


def struck_again(match, repeats):
    """The repeated notes that got a note-on of their own."""
    return [i for i in repeats if i in match.matched and (i - 1) in match.matched
            and match.matched[i] is not match.matched[i - 1]]


def second_set_case(runner, font, rate):
    """The second set on one font and rate: every note right, every repeated note struck again,
    at most one extra note-on per ten notes over the set, onsets within the font's bounds."""
    faults, delays, total, right, extras, repeats_struck, repeats_total = [], [], 0, 0, 0, 0, 0
    bounds = SECOND_SET_BOUNDS[font]
    for melody, truth in mm.SECOND_SET.items():
        label = f"{melody}-{font}-{rate}"
        pairing = mc.pair_notes(runner.run(runner.melody_wav(melody, rate, font), label))
        match = mc.match_notes(truth, pairing.notes, rate)
        faults += [f"{label}: {f}" for f in pairing_faults(pairing, rate)]
        for i in match.missed:
            faults.append(f"{label}: missed note {i + 1}: {truth[i].note} at {truth[i].on:.3f}s")
        repeats = repeated_notes(truth)
        struck = struck_again(match, repeats)
        for i in repeats:
            if i not in struck:
                faults.append(f"{label}: repeated note {i + 1} ({truth[i].note}) at {truth[i].on:.3f}s "
                              f"is not struck again")
        for i in sorted(match.matched):
            d = match.matched[i].on_seconds(rate) - truth[i].on
            if d > bounds["worst"]:
                faults.append(f"{label}: note {i + 1} ({truth[i].note}) starts {ms(d)} after its onset "
                              f"{truth[i].on:.3f}s (bound {ms(bounds['worst'])})")
        melody_delays = match.delays(rate)
        runner.figure(f"{label}: notes right {match.right}/{len(truth)}, extra {len(match.extras)}, "
                      f"repeated notes struck again {len(struck)}/{len(repeats)}; onset delay median "
                      f"{ms(mc.median(melody_delays))}, worst {ms(worst(melody_delays))}"
                      + "".join(f"; extra {mc.describe(n, rate)}" for n, _ in match.extras))
        delays += melody_delays
        total += len(truth)
        right += match.right
        extras += len(match.extras)
        repeats_struck += len(struck)
        repeats_total += len(repeats)
    runner.figure(f"second set {font} {rate}: notes right {right}/{total}, extra {extras}, repeated notes "
                  f"struck again {repeats_struck}/{repeats_total}; onset delay median {ms(mc.median(delays))}, "
                  f"worst {ms(worst(delays))}")
    if extras > SECOND_SET_EXTRAS_PER_NOTE * total:
        faults.append(f"{extras} extra note-ons for {total} notes (bound {SECOND_SET_EXTRAS_PER_NOTE * total:.0f})")
    if mc.median(delays) > bounds["median"]:
        faults.append(f"median onset delay {ms(mc.median(delays))} (bound {ms(bounds['median'])})")
    return faults


def comparator_case(runner):
    """The comparator itself must see a stuck, a wrong and a late legato note."""
    rate = 1000
    truth = [mm.TrueNote(60, 1.0, 1.5), mm.TrueNote(62, 1.5, 2.0, legato=True), mm.TrueNote(64, 2.5, 3.0)]
    good = "1.03,1030,144,60,90\n1.54,1540,128,60,0\n1.54,1540,144,62,90\n2.1,2100,128,62,0\n" \
           "2.53,2530,144,64,90\n3.1,3100,128,64,0\n"
    bad = "1.03,1030,144,60,90\n1.54,1540,128,60,0\n1.56,1560,144,62,90\n2.1,2100,128,62,0\n" \
          "2.6,2600,144,65,90\n2.7,2700,128,65,0\n2.8,2800,144,64,90\n"
    faults = []
    for text, expect_clean in ((good, True), (bad, False)):
        csv = runner.path("comparator.csv")
        with open(csv, "w") as f:
            f.write(text)
        events = mc.read_csv(csv)
        pairing = mc.pair_notes(events)
        match = mc.match_notes(truth, pairing.notes, rate)
        legato = mc.legato_faults(match, events)
        clean = not (pairing.stuck or match.extras or match.missed or legato)
        if clean != expect_clean:
            faults.append(f"comparator called {'clean' if clean else 'faulty'} a case that is not")
        if not expect_clean and not (len(pairing.stuck) == 1 and len(match.extras) == 1 and legato):
            faults.append("comparator missed the stuck note, the wrong note or the late legato note")
        if expect_clean and [round(d, 3) for d in match.delays(rate)] != [0.03, 0.04, 0.03]:
            faults.append(f"comparator delays {match.delays(rate)}")
    return faults


SPEECH = [
    ("en", "The quick brown fox jumps over the lazy dog. Every morning I walk to the station."),
    ("en+f3", "She sells sea shells by the sea shore, and the shells she sells are surely real."),
    ("fr", "Bonjour, je voudrais un cafe et un croissant, s'il vous plait. Merci beaucoup."),
]


def speech_case(runner):
    faults = []
    for rate in (44100, 48000):
        for k, (voice, text) in enumerate(SPEECH):
            label = f"speech {voice} {rate}"
            wav = mm.espeak(runner.path(f"speech{k}-{rate}.wav"), text, voice=voice, rate=rate)
            seconds = soxi_seconds(wav)
            pairing = mc.pair_notes(runner.run(wav, f"speech{k}-{rate}"))
            faults += [f"{label}: {f}" for f in pairing_faults(pairing, rate)]
            notes = [n.note for n in pairing.notes]
            lengths = [n.off_seconds(rate) - n.on_seconds(rate) for n in pairing.notes if n.off is not None]
            blips = [x for x in lengths if x < SPEECH_BLIP]
            centre = mc.median(notes) if notes else 0
            far = [n for n in notes if abs(n - centre) > SPEECH_RANGE]
            per_second = len(notes) / seconds
            runner.figure(f"{label}: {len(notes)} notes in {seconds:.1f} s ({per_second:.2f}/s), "
                          f"notes {min(notes, default='-')}..{max(notes, default='-')} around {centre}, "
                          f"length median {ms(mc.median(lengths))}, shortest {ms(min(lengths, default=None))}, "
                          f"blips under {ms(SPEECH_BLIP)}: {len(blips)}")
            if far:
                faults.append(f"{label}: notes {far} lie more than {SPEECH_RANGE} semitones from {centre}")
            if per_second > SPEECH_MAX_NOTES_PER_SECOND:
                faults.append(f"{label}: {per_second:.2f} notes per second (bound {SPEECH_MAX_NOTES_PER_SECOND})")
            if len(blips) > SPEECH_MAX_BLIPS:
                faults.append(f"{label}: {len(blips)} notes shorter than {ms(SPEECH_BLIP)} "
                              f"(bound {SPEECH_MAX_BLIPS})")
    return faults


def silent_case(runner, items):
    """Each (label, wav, rate) must give no MIDI at all."""
    faults = []
    for label, wav, rate in items:
        events = runner.run(wav, label.replace(" ", "-"))
        runner.figure(f"{label}: {len(events)} MIDI events")
        if events:
            pairing = mc.pair_notes(events)
            notes = ", ".join(mc.describe(n, rate) for n in pairing.notes[:5])
            faults.append(f"{label}: {len(pairing.notes)} notes ({notes})")
    return faults


def whisper_case(runner):
    items = []
    for rate in (44100, 48000):
        wav = mm.espeak(runner.path(f"whisper-{rate}.wav"),
                        "This is a whispered sentence, breathy and without any voice at all. "
                        "Hush now, listen to the wind.", voice="en+whisper", rate=rate)
        items.append((f"whisper {rate}", wav, rate))
    return silent_case(runner, items)


def noise_case(runner):
    items = []
    for kind, level, rate in (("whitenoise", -40, 44100), ("whitenoise", -20, 48000), ("whitenoise", -6, 44100),
                              ("pinknoise", -40, 48000), ("pinknoise", -20, 44100), ("pinknoise", -10, 48000)):
        wav = mm.noise(runner.path(f"{kind}{-level}-{rate}.wav"), kind, level, rate=rate)
        items.append((f"{kind} {level} dBFS {rate}", wav, rate))
    return silent_case(runner, items)


def soxi_seconds(wav):
    out = subprocess.run(["soxi", "-D", wav], capture_output=True, text=True, check=True, timeout=30)
    return float(out.stdout.strip())


def glide_notes(runner, label, wav, rate):
    """A glide is one continuous voice: every note change is a note-off and a note-on on the
    same sample, and the last note is released once."""
    pairing = mc.pair_notes(runner.run(wav, label.replace(" ", "-")))
    faults = pairing_faults(pairing, rate)
    runner.figure(f"{label}: notes " + ", ".join(f"{n.note} at {n.on_seconds(rate):.3f}s" for n in pairing.notes))
    for prev, cur in zip(pairing.notes, pairing.notes[1:]):
        if prev.off is None or prev.off.sample != cur.on.sample:
            faults.append(f"{label}: note {cur.note} at {cur.on_seconds(rate):.3f}s does not replace {prev.note}")
    return pairing.notes, faults


def glide_case(runner):
    faults = []
    note_on, lead = 0.4, 0.3   # the voice holds 60 for 0.3 s before it bends
    for seconds, rate in ((1.0, 48000), (4.0, 44100)):
        label = f"voice glide 60-72 in {seconds:.0f} s {rate}"
        mid = runner.path(f"glide{seconds:.0f}.mid")
        mm.write_bend_mid(mid, 60, note_on, (seconds + lead, lambda t, s=seconds: 12.0 * max(0.0, t - lead) / s),
                          0.6)
        wav = mm.fluidsynth_render(mid, runner.path(f"glide{seconds:.0f}-{rate}.wav"), rate)
        notes, more = glide_notes(runner, label, wav, rate)
        faults += more
        got = [n.note for n in notes]
        bend_start, bend_end = note_on + lead, note_on + lead + seconds
        if seconds <= 1.0:
            # 12 semitones per second never counts as stable: the note waits for the arrival.
            if got != [60, 72]:
                faults.append(f"{label}: notes {got}, expected 60 then 72 on arrival")
            elif not 0 <= notes[1].on_seconds(rate) - bend_end <= GLIDE_ARRIVAL_LATE:
                faults.append(f"{label}: 72 at {notes[1].on_seconds(rate):.3f}s, the glide arrives at {bend_end:.3f}s")
            continue
        if got != list(range(60, 73)):
            faults.append(f"{label}: notes {got}, expected 60..72 step by step")
            continue
        rate_st = 12.0 / seconds
        for n in notes[1:]:
            passes = bend_start + (n.note - 1 + 0.71 - 60) / rate_st
            late = n.on_seconds(rate) - passes
            if not -GLIDE_STEP_EARLY <= late <= GLIDE_STEP_LATE:
                faults.append(f"{label}: {n.note} at {n.on_seconds(rate):.3f}s, the pitch passes "
                              f"{n.note - 1}.71 at {passes:.3f}s")

    # A sine that glides from its first sample: the first note comes before the slope builds up.
    label = "sine glide 261.63-523.25 Hz in 1 s 44100"
    wav = mm.sine_glide(runner.path("sineglide-44100.wav"), 261.63, 523.25, 1.0, 0.6, rate=44100, lead=0.3)
    notes, more = glide_notes(runner, label, wav, 44100)
    faults += more
    got = [n.note for n in notes]
    if got != [60, 72]:
        faults.append(f"{label}: notes {got}, expected 60 then 72 on arrival")
    elif not 0 <= notes[1].on_seconds(44100) - 1.3 <= GLIDE_ARRIVAL_LATE:
        faults.append(f"{label}: 72 at {notes[1].on_seconds(44100):.3f}s, the glide arrives at 1.300s")
    return faults


def vibrato_case(runner):
    """Vibrato up to +-50 cents at 5-6 Hz never changes the note. On "Voice Oohs" the patch's
    own level swells (fading by more than 6 dB and coming back) re-strike the same note, joined,
    as any swell of the voice does; on a steady sawtooth there is exactly one note."""
    faults = []
    for cents, hz, rate in ((40, 5.5, 44100), (50, 6.0, 48000), (30, 5.0, 48000)):
        label = f"voice vibrato +-{cents} cents {hz} Hz {rate}"
        wav = mm.voice_vibrato(runner.work, f"vibrato{cents}", 64, cents, hz, rate)
        notes, more = glide_notes(runner, label, wav, rate)
        faults += more
        if not notes or any(n.note != 64 for n in notes):
            faults.append(f"{label}: notes {[n.note for n in notes]}, expected only 64")
    for cents, hz, rate in ((50, 6.0, 48000), (40, 5.5, 44100)):
        label = f"sawtooth vibrato +-{cents} cents {hz} Hz {rate}"
        wav = mm.saw_vibrato(runner.path(f"sawvibrato{cents}-{rate}.wav"), 329.63, cents, hz, rate)
        notes, more = glide_notes(runner, label, wav, rate)
        faults += more
        if [n.note for n in notes] != [64]:
            faults.append(f"{label}: notes {[n.note for n in notes]}, expected one 64")
    return faults


def main():
    args = parse_args()
    os.makedirs(args.work, exist_ok=True)
    runner = Runner(os.path.abspath(args.render), os.path.abspath(args.plugin), os.path.abspath(args.work))

    cases = [("comparator", lambda: comparator_case(runner))]
    for melody in ("detached", "legato", "mixed"):
        for rate in (44100, 48000):
            cases.append((f"{melody} {rate}", lambda m=melody, r=rate: melody_case(runner, m, r)))
    cases += [
        ("detached 48000 vst3", lambda: melody_case(runner, "detached", 48000, "vst3")),
        ("legato 44100 vst3", lambda: melody_case(runner, "legato", 44100, "vst3")),
        ("legato 44100 random blocks", lambda: melody_case(runner, "legato", 44100, "random-blocks", seed=11)),
        ("mixed 48000 random blocks", lambda: melody_case(runner, "mixed", 48000, "random-blocks", seed=5)),
        # The most sensitive gate keeps the release tails above it: each note change follows a
        # fade and an attack on the old pitch.
        ("detached 44100 gate -70", lambda: melody_case(runner, "detached", 44100, sets=("gate=-70",),
                                                        note_off_worst=NOTE_OFF_WORST_SENSITIVE)),
        ("mixed 48000 gate -70", lambda: melody_case(runner, "mixed", 48000, sets=("gate=-70",),
                                                     note_off_worst=NOTE_OFF_WORST_SENSITIVE)),
    ]
    for font in ("TimGM6mb", "FluidR3"):
        for rate in (44100, 48000):
            cases.append((f"second set {font} {rate}", lambda f=font, r=rate: second_set_case(runner, f, r)))
    cases += [
        ("speech", lambda: speech_case(runner)),
        ("whisper", lambda: whisper_case(runner)),
        ("noise", lambda: noise_case(runner)),
        ("glides", lambda: glide_case(runner)),
        ("vibrato", lambda: vibrato_case(runner)),
    ]

    runner.prerender([(m, r, "TimGM6mb") for m in mm.MELODIES for r in (44100, 48000)]
                     + [(m, r, f) for m in mm.SECOND_SET for r in (44100, 48000) for f in ("TimGM6mb", "FluidR3")])
    checks = Checks()
    for name, fn in cases:
        checks.case(name, fn)

    for rate in sorted(runner.per_rate):
        a = runner.per_rate[rate]
        runner.figure(f"rate {rate}: notes right {a['right']}/{a['total']}, onset delay median "
                      f"{ms(mc.median(a['delays'] + a['leaps']))}, worst {ms(worst(a['delays']))}"
                      f" (octave leaps worst {ms(worst(a['leaps']))})")
    with open(os.path.join(args.work, "figures.txt"), "w") as f:
        f.write("\n".join(runner.figures) + "\n")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
