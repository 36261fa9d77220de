"""Reads the MIDI that lumvo-render wrote (CSV lines `seconds,sample,status,data1,data2`),
pairs note-ons with their note-offs and matches the notes against a melody's ground truth."""

from dataclasses import dataclass, field


@dataclass
class Event:
    index: int
    seconds: float
    sample: int
    status: int
    data1: int
    data2: int

    @property
    def kind(self):
        return self.status & 0xF0

    @property
    def is_note_on(self):
        return self.kind == 0x90 and self.data2 > 0

    @property
    def is_note_off(self):
        return self.kind == 0x80 or (self.kind == 0x90 and self.data2 == 0)


@dataclass
class Note:
    note: int
    channel: int
    velocity: int
    on: Event
    off: Event = None

    def on_seconds(self, rate):
        return self.on.sample / rate

    def off_seconds(self, rate):
        return None if self.off is None else self.off.sample / rate


@dataclass
class Pairing:
    notes: list
    stuck: list = field(default_factory=list)        # note-ons never ended
    orphan_offs: list = field(default_factory=list)  # note-offs with no such note sounding
    overlaps: list = field(default_factory=list)     # a note-on while another note sounds
    out_of_order: list = field(default_factory=list) # sample index going backwards


def read_csv(path):
    events = []
    with open(path) as f:
        for number, line in enumerate(f):
            line = line.strip()
            if not line:
                continue
            parts = line.split(",")
            if len(parts) != 5:
                raise ValueError(f"{path}:{number + 1}: expected 5 fields, got {line!r}")
            events.append(Event(len(events), float(parts[0]), int(parts[1]), int(parts[2]),
                                int(parts[3]), int(parts[4])))
    return events


def pair_notes(events):
    """The tracker is monophonic: every note-on must be ended by a note-off of the same note
    and channel before (or on the same sample as) the next note-on."""
    result = Pairing(notes=[])
    sounding = {}   # (channel, note) -> Note
    last_sample = None
    for e in events:
        if last_sample is not None and e.sample < last_sample:
            result.out_of_order.append(e)
        last_sample = e.sample
        key = (e.status & 0x0F, e.data1)
        if e.is_note_on:
            if sounding:
                result.overlaps.append(e)
            n = Note(e.data1, (e.status & 0x0F) + 1, e.data2, e)
            if key in sounding:
                result.stuck.append(sounding[key])
            sounding[key] = n
            result.notes.append(n)
        elif e.is_note_off:
            n = sounding.pop(key, None)
            if n is None:
                result.orphan_offs.append(e)
            else:
                n.off = e
    result.stuck.extend(sounding.values())
    return result


@dataclass
class Match:
    truth: list
    detected: list
    matched: dict = field(default_factory=dict)    # truth index -> Note
    extras: list = field(default_factory=list)     # (Note, truth index or -1)
    missed: list = field(default_factory=list)     # truth indices

    def delays(self, rate):
        return [self.matched[i].on_seconds(rate) - self.truth[i].on for i in sorted(self.matched)]

    @property
    def right(self):
        return len(self.matched)


def match_notes(truth, notes, rate, early=0.005):
    """Gives each detected note to the truth note sounding when it starts (from `early`
    seconds before its onset to the next truth onset); the first one of the right pitch is
    the match, any other is extra. Notes before the first onset are extra too."""
    m = Match(truth, notes)
    owners = []
    for n in notes:
        t = n.on_seconds(rate)
        owner = -1
        for i, tn in enumerate(truth):
            if tn.on - early <= t:
                owner = i
        owners.append(owner)
    for n, owner in zip(notes, owners):
        if owner >= 0 and owner not in m.matched and n.note == truth[owner].note:
            m.matched[owner] = n
        else:
            m.extras.append((n, owner))
    m.missed = [i for i in range(len(truth)) if i not in m.matched]
    return m


def legato_faults(match, events):
    """For each legato truth note: its note-on must come right after the note-off of whatever
    note was sounding, on the same sample, so the voice never drops out between them."""
    faults = []
    for i, tn in enumerate(match.truth):
        if not tn.legato or i not in match.matched:
            continue
        on = match.matched[i].on
        prev = events[on.index - 1] if on.index > 0 else None
        if prev is None or not prev.is_note_off or prev.sample != on.sample:
            faults.append((i, prev, match.matched[i]))
    return faults


def median(values):
    s = sorted(values)
    if not s:
        return float("nan")
    mid = len(s) // 2
    return s[mid] if len(s) % 2 else 0.5 * (s[mid - 1] + s[mid])


def describe(note, rate):
    off = note.off_seconds(rate)
    off_text = "never" if off is None else f"{off:.3f}s"
    return f"note {note.note} ch{note.channel} vel {note.velocity} on {note.on_seconds(rate):.3f}s off {off_text}"
