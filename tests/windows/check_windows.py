#!/usr/bin/python3
"""The Windows build's checks, run under Wine by scripts/check-windows.sh: the plug-in's exports,
the unit tests, a rendered voice through the Windows bundle, the VST2 and VST3 test instruments
found in the system's plug-in folders and playing at the right pitch, the user folders given by
the shell, the VST2 editor's host window, and the standalone program's window, which shows the page of a
clicked tab and a value chosen in a list. Closes with `N passed, N failed`."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import melody_material as mm  # noqa: E402
import midi_compare as mc     # noqa: E402
from e2e_common import Checks  # noqa: E402

# Unit tests that the Linux build runs and this one leaves out, with the reason.
LEFT_TO_LINUX = [
    ("RealtimeSafety.*", "counts allocations by replacing glibc's allocator functions (not built here)"),
    ("Debian/RealVst2Instruments.*:InstrumentLoading.*:InstrumentScan.ProbesOnce*:InstrumentScan.AFileThatCrashed*"
     ":HostState.EveryPartRoundTrips*:HostState.TheBuiltBundleRoundTrips*:HostState.ASaveBeforeTheRestore*"
     ":HostState.ASavedInstrumentIsOnlyLoaded*:HostState.AnAutosaveNever*:HostState.ARestoreIntoALiveInstance*"
     ":InstrumentMenuTest.TheDebianVst2Instruments*:InstrumentScan.AHostileCache*"
     ":MissingProjectFiles.AnInstrumentNotFoundAtOpen*",
     "host Debian's Linux VST2 plug-ins (amsynth, Kars, Nekobi, ZynAddSubFX)"),
    ("PitchDetectorOnVoices.*:NonFiniteInputNotes.*:Spoils/NonFiniteInput.*:PluginBundle.PlaysASungMelody*"
     ":PluginBundle.BypassAndBlocksWithoutSamples*",
     "render their material with fluidsynth, sox or espeak-ng (Linux programs); the tests that skip"
     " themselves without those say so below"),
    ("SynthPitch.EveryPresetPlaysInTuneByBothDetectors:SynthPitch.OctaveShifts*", "compare with aubiopitch (a Linux program)"),
    ("MidiFileReader.AgreesWithAnIndependentReader*:MidiFileWriter.AnIndependentReader*:TimelineFiles.*",
     "read the files with python3-mido (a Linux program)"),
    ("HostState.HostileBytesChangeNothingAndCrashNothing:UserFiles/DevicesAndPipes.*", "needs a FIFO in the file system"),
    ("InstrumentScan.APlugInThatCrashesOrHangsTheScan*", "runs the scan tool as a child process on plug-ins that crash or hang it"),
    ("HostState.TheTakeFileNamedByAState*:Vst3Instruments.TheTestSynthIsScanned*:Vst3Instruments.TheSystemsOwnBundle*"
     ":InstrumentMenuTest.TheTestSynthIsChosen*:InstrumentMenuTest.AMenuAnsweredAfter*:InstrumentMenuTest.BrowseOpens*",
     "make symbolic links, which Wine does not"),
    ("ShortcutFile.WithoutAUsableHome*:ShortcutFile.FoldersLieUnderTheProductName*",
     "Linux HOME and ~/.config rules (the Windows folders come from the shell: checked below)"),
]

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winspool.drv", "shell32.dll", "ole32.dll",
               "oleaut32.dll", "comdlg32.dll", "advapi32.dll", "winmm.dll", "ws2_32.dll", "wininet.dll",
               "version.dll", "imm32.dll", "shlwapi.dll", "rpcrt4.dll", "opengl32.dll", "dxgi.dll",
               "dwmapi.dll", "crypt32.dll", "wsock32.dll", "msvcrt.dll", "comctl32.dll", "uuid.dll", "setupapi.dll",
               "api-ms-win-crt-runtime-l1-1-0.dll"}


class Windows:
    def __init__(self, build, wine, work):
        self.build = build
        self.wine = wine
        self.work = work
        self.prefix = os.environ["WINEPREFIX"]
        self.bundle = os.path.join(build, "LumvoStudio_artefacts", "Release", "VST3", "Lumvo Studio.vst3")
        self.module = os.path.join(self.bundle, "Contents", "x86_64-win", "Lumvo Studio.vst3")
        self.render = os.path.join(build, "tests", "lumvo-render.exe")
        self.tests = os.path.join(build, "tests", "lumvo-tests.exe")
        self.standalone = os.path.join(build, "LumvoStudio_artefacts", "Release", "Standalone", "Lumvo Studio.exe")
        self.synth_bundle = os.path.join(build, "tests", "LumvoTestSynth_artefacts", "Release", "VST3",
                                         "Lumvo Test Synth.vst3")
        self.fixtures = os.path.join(build, "tests", "vst2-fixtures")

    def run(self, args, timeout=300, env=None, cwd=None):
        return subprocess.run([self.wine, *args], capture_output=True, text=True, timeout=timeout,
                              env=env, cwd=cwd or self.work, errors="replace")

    def c_drive(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def windows_variable(self, name):
        out = self.run(["cmd", "/c", "echo", f"%{name}%"]).stdout.strip()
        return out.splitlines()[-1].strip() if out else ""


def objdump(path):
    return subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True,
                          check=True).stdout


def check_binaries(w):
    faults = []
    dump = objdump(w.module)
    for name in ("GetPluginFactory", "InitDll", "ExitDll"):
        if not re.search(r"\]\s+" + name + r"\s*$", dump, re.M):
            faults.append(f"the VST3 module does not export {name}")
    for path in (w.module, w.standalone, w.render, w.tests, os.path.join(w.fixtures, "fixture-tone.dll")):
        dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", objdump(path))}
        foreign = sorted(d for d in dlls if d not in SYSTEM_DLLS and not d.startswith("api-ms-"))
        if foreign:
            faults.append(f"{os.path.basename(path)} needs DLLs that are not the system's: {foreign}")
    return faults


def unit_test_filter():
    return "-" + ":".join(pattern for pattern, _ in LEFT_TO_LINUX)


def check_unit_tests(w, shards):
    print("  left to the Linux build:")
    for pattern, reason in LEFT_TO_LINUX:
        print(f"    {pattern}: {reason}")

    def shard(index):
        """One shard of the tests in a process of its own; its output goes to unit-N.log as it runs."""
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(index))
        cwd = os.path.join(w.work, f"unit-{index}")
        os.makedirs(cwd, exist_ok=True)
        log_path = os.path.join(w.work, f"unit-{index}.log")
        with open(log_path, "w") as log:
            try:
                code = subprocess.run([w.wine, w.tests, "--gtest_filter=" + unit_test_filter()], stdout=log,
                                      stderr=subprocess.STDOUT, env=env, cwd=cwd, timeout=600).returncode
            except subprocess.TimeoutExpired:
                code = "a timeout of 600 s"
        with open(log_path, errors="replace") as log:
            return code, log.read()

    with ThreadPoolExecutor(max_workers=shards) as pool:
        results = list(pool.map(shard, range(shards)))
    faults, ran = [], 0
    for index, (code, output) in enumerate(results):
        ran += sum(int(n) for n in re.findall(r"\[==========\] (\d+) tests? from .* ran", output)[-1:])
        failed = re.findall(r"^\[  FAILED  \] (\S+) \(", output, re.M)
        for name in sorted(set(failed)):
            faults.append(f"unit test failed under Wine: {name}")
        if code != 0 and not failed:
            faults.append(f"shard {index} ended with {code}: {output[-600:]}")
    skipped = sorted({name for _, output in results
                      for name in re.findall(r"^\[  SKIPPED \] (\S+) \(", output, re.M)})
    if skipped:
        print("  skipped themselves under Wine (their material needs a Linux program; reasons in unit-N.log):")
        for name in skipped:
            print(f"    {name}")
    print(f"  {ran} unit tests ran under Wine")
    if ran == 0:
        faults.append("no unit test ran")
    return faults


def check_render(w, linux_render):
    """A sung melody through the Windows bundle: the notes of the melody, and the same MIDI as the
    Linux build's in-process run when that build is there."""
    rate = 44100
    wav = mm.render_melody(w.work, "detached", mm.MELODIES["detached"], rate)
    csv = os.path.join(w.work, "detached-windows.csv")
    proc = w.run([w.render, wav, "--plugin", w.bundle, "--out-midi", csv, "--tail", "0.5"])
    if proc.returncode != 0 or not os.path.exists(csv):
        return [f"lumvo-render.exe exited {proc.returncode}: {(proc.stdout + proc.stderr)[-600:]}"]
    if "(hosted VST3)" not in proc.stdout:
        return ["lumvo-render.exe did not run the bundle: " + proc.stdout.strip()]
    events = mc.read_csv(csv)
    pairing = mc.pair_notes(events)
    match = mc.match_notes(mm.MELODIES["detached"], pairing.notes, rate)
    faults = [f"missed note {mm.MELODIES['detached'][i].note} at {mm.MELODIES['detached'][i].on:.2f}s"
              for i in match.missed]
    faults += ["extra " + mc.describe(n, rate) for n, _ in match.extras]
    faults += ["stuck " + mc.describe(n, rate) for n in pairing.stuck]
    print(f"  {match.right} of {len(mm.MELODIES['detached'])} notes right through the Windows bundle")
    if linux_render:
        reference = os.path.join(w.work, "detached-linux.csv")
        subprocess.run([linux_render, wav, "--out-midi", reference, "--tail", "0.5"], check=True,
                       capture_output=True, timeout=300,
                       env=dict(os.environ, HOME=os.path.join(w.work, "linux-home")))
        with open(reference) as a, open(csv) as b:
            if a.read() != b.read():
                faults.append("the Windows bundle's MIDI differs from the Linux build's in-process run")
            else:
                print("  the same MIDI, event for event, as the Linux build in-process")
    return faults


def install_test_instruments(w):
    """The VST2 test DLL in the folder the registry names, the VST3 test instrument in Common Files."""
    vst2_folder = w.c_drive("Lumvo VST2")
    shutil.rmtree(vst2_folder, ignore_errors=True)
    os.makedirs(vst2_folder)
    shutil.copy(os.path.join(w.fixtures, "fixture-tone.dll"), vst2_folder)
    proc = w.run(["reg", "add", r"HKLM\SOFTWARE\VST", "/v", "VSTPluginsPath", "/t", "REG_SZ",
                  "/d", r"C:\Lumvo VST2", "/f"])
    if proc.returncode != 0:
        raise RuntimeError("reg add failed: " + proc.stdout + proc.stderr)
    vst3_folder = w.c_drive("Program Files", "Common Files", "VST3")
    os.makedirs(vst3_folder, exist_ok=True)
    target = os.path.join(vst3_folder, "Lumvo Test Synth.vst3")
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(w.synth_bundle, target)
    return (r"C:\Lumvo VST2\fixture-tone.dll",
            r"C:\Program Files\Common Files\VST3\Lumvo Test Synth.vst3\Contents\x86_64-win\Lumvo Test Synth.vst3")


def scan(w):
    proc = w.run([w.render, "--scan"])
    if proc.returncode != 0:
        raise RuntimeError(f"lumvo-render.exe --scan exited {proc.returncode}: {proc.stderr[-400:]}")
    return proc.stdout.splitlines()


def check_user_folders(w, lines):
    appdata = w.windows_variable("APPDATA")
    documents = w.windows_variable("USERPROFILE") + r"\Documents"
    expected = {"settings folder": appdata + r"\Lumvo Studio", "documents folder": documents + r"\Lumvo Studio"}
    faults = []
    for key, value in expected.items():
        got = next((l.split(": ", 1)[1] for l in lines if l.startswith(key + ": ")), None)
        print(f"  {key}: {got}")
        if got is None or got.lower() != value.lower():
            faults.append(f"{key} is {got!r}, the shell's is {value!r}")
    return faults


def check_found(lines, expected_paths):
    found = [l.split(" | ") for l in lines if l.startswith("instrument: ")]
    faults = []
    for name, fmt, path in expected_paths:
        if not any(f[0] == "instrument: " + name and f[1] == fmt and f[2].lower() == path.lower() for f in found):
            faults.append(f"{name} ({fmt}) not found at {path}; the scan gave {found}")
    return faults


def dominant_frequency(samples, rate):
    window = np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(samples * window, n=len(samples) * 4))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * rate / (len(samples) * 4)


def check_instrument_pitch(w, path, label):
    """A steady sung note played through the instrument: the instrument sounds it at its pitch."""
    import wave
    rate = 44100
    note = 57
    wav = mm.render_melody(w.work, "single", [mm.TrueNote(note, 0.3, 1.8, 100)], rate)
    out_wav = os.path.join(w.work, f"{label}.wav")
    out_csv = os.path.join(w.work, f"{label}.csv")
    proc = w.run([w.render, wav, "--instrument", path, "--out-wav", out_wav, "--bits", "24",
                  "--out-midi", out_csv, "--tail", "0.5"])
    if proc.returncode != 0 or not os.path.exists(out_wav):
        return [f"lumvo-render.exe exited {proc.returncode}: {(proc.stdout + proc.stderr)[-600:]}"]
    notes = mc.pair_notes(mc.read_csv(out_csv)).notes
    if [n.note for n in notes] != [note]:
        return [f"notes sent: {[n.note for n in notes]}, expected [{note}]"]
    with wave.open(out_wav) as f:
        frames = f.readframes(f.getnframes())
        channels = f.getnchannels()
    raw = np.frombuffer(frames, dtype=np.uint8).reshape(-1, 3)
    values = (raw[:, 0].astype(np.int32) | (raw[:, 1].astype(np.int32) << 8) | (raw[:, 2].astype(np.int32) << 16))
    values = np.where(values >= 1 << 23, values - (1 << 24), values).astype(np.float64) / (1 << 23)
    left = values.reshape(-1, channels)[:, 0]
    on, off = notes[0].on.sample, notes[0].off.sample
    start, end = on + int(0.1 * rate), off - int(0.05 * rate)
    if end - start < rate // 4:
        return [f"the note is too short to measure: {mc.describe(notes[0], rate)}"]
    segment = left[start:end]
    if np.sqrt(np.mean(segment ** 2)) < 1e-3:
        return [f"{label} is silent while note {note} is held"]
    expected = 440.0 * 2 ** ((note - 69) / 12)
    measured = dominant_frequency(segment, rate)
    cents = 1200 * np.log2(measured / expected)
    print(f"  {label}: note {note} sounds at {measured:.2f} Hz (expected {expected:.2f} Hz, {cents:+.1f} cents)")
    return [] if abs(cents) < 5 else [f"{label} plays {measured:.2f} Hz for note {note}, expected {expected:.2f} Hz"]


def check_vst2_editor(w, path, screenshot):
    """The VST2 test DLL's editor opens inside the host window made for it, at the size it asks."""
    tool = os.path.join(w.build, "tests", "vst2-editor-window.exe")
    proc = subprocess.Popen([w.wine, tool, path, "4"], cwd=w.work, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, errors="replace")
    time.sleep(3)
    subprocess.run(["import", "-window", "root", screenshot], capture_output=True, timeout=60)
    try:
        out, _ = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    print(f"  vst2-editor-window.exe: {out.strip()}; screenshot {screenshot}")
    return [] if "editor open 320x180" in out else [f"the editor did not open at 320x180: {out.strip()!r}"]


# The standalone window under Wine: a border of 1 px around the editor (1300 x 672) and the
# framework's title bar above it. Places in the editor, in its own pixels.
EDITOR_HEIGHT = 672
WINDOW_EDGE_X = 1
BEATBOX_TAB = (319, 28)                  # the BEATBOX tab's centre
PAGE_AREA = (20, 120, 1260, 330)         # x, y, width, height: the page below the header
QUANTIZE_BOX = (138, 424)                # the QUANTIZE list's box on the melody and the beatbox page
QUANTIZE_VALUE = (90, 414, 80, 20)       # the value it shows
QUANTIZE_LIST = (87, 439, 102, 86)       # its open list: four rows of 22 px below the box
QUANTIZE_ROWS = {"1/16 (auto)": 0, "1/8": 2}   # beatbox page: the row of each value
HIGHLIGHT = (0x1a, 0x8f, 0xd0)           # the list's highlighted row (the look's second accent)


class StandaloneWindow:
    """The program's window on the virtual display: clicks at places in the editor, and the
    editor's pixels as the screen shows them (its pop-up windows over it included)."""

    def __init__(self, window, x, y, width, height):
        self.window = window
        self.left = WINDOW_EDGE_X
        self.top = height - EDITOR_HEIGHT - 1
        self.x, self.y, self.width, self.height = x, y, width, height

    def click(self, point):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(point[0] + self.left),
                        str(point[1] + self.top), "click", "1"], capture_output=True, timeout=30)

    def pixels(self, path=None):
        """The window's part of the screen as an array of rows of RGB pixels (saved to `path` when given)."""
        crop = f"{self.width}x{self.height}+{self.x}+{self.y}"
        grab = subprocess.run(["import", "-window", "root", "-crop", crop, "-depth", "8", "rgb:-"],
                              capture_output=True, timeout=60)
        picture = np.frombuffer(grab.stdout, dtype=np.uint8)
        if picture.size != self.width * self.height * 3:
            raise RuntimeError(f"import gave {picture.size} bytes for a {self.width}x{self.height} window")
        picture = picture.reshape(self.height, self.width, 3)
        if path:
            subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-", path],
                           input=grab.stdout, capture_output=True, timeout=60)
        return picture

    def area(self, picture, rect):
        x, y, width, height = rect
        return picture[self.top + y:self.top + y + height, self.left + x:self.left + x + width]


def changed_share(before, after):
    """The share of the pixels that differ between two pictures of one area."""
    return float(np.mean(np.any(before != after, axis=2)))


def wait_for_picture(shown, condition, limit):
    """Polls the window's picture until `condition(picture)` holds; the picture, the seconds taken
    and whether it held within `limit` seconds."""
    start = time.time()
    while True:
        picture = shown.pixels()
        if condition(picture):
            return picture, time.time() - start, True
        if time.time() - start > limit:
            return picture, time.time() - start, False
        time.sleep(0.1)


class AreaChanged:
    """Holds when an area of the window differs from a picture taken before by at least `share`."""

    def __init__(self, window, before, rect, share):
        self.window, self.before, self.rect, self.share = window, before, rect, share

    def __call__(self, picture):
        return changed_share(self.window.area(self.before, self.rect), self.window.area(picture, self.rect)) >= self.share


class RowHighlighted:
    """Holds when row `row` of the QUANTIZE list, and no other, shows the highlight."""

    def __init__(self, window, row):
        self.window, self.row = window, row

    def __call__(self, picture):
        return highlighted_rows(self.window, picture) == [self.row]


def highlighted_rows(shown, picture):
    """The rows of the open QUANTIZE list that are mostly the highlight's colour."""
    x, y, width, _ = QUANTIZE_LIST
    rows = []
    for row in range(4):
        pixels = shown.area(picture, (x, y + 22 * row, width, 20)).astype(int)
        close = np.all(np.abs(pixels - np.array(HIGHLIGHT)) < 12, axis=2)
        if np.mean(close) > 0.5:
            rows.append(row)
    return rows


class AreaDrawn:
    """Holds when an area of the window shows more than one colour (the editor has drawn it)."""

    def __init__(self, window, rect):
        self.window, self.rect = window, rect

    def __call__(self, picture):
        return float(np.std(self.window.area(picture, self.rect))) > 5.0


def check_standalone(w, work):
    """The standalone program under Wine draws its window on the virtual display, a click on the
    BEATBOX tab shows the beatbox page, and a value chosen in the QUANTIZE list shows in its box
    once the list has closed: the window paints what changes in it."""
    proc = subprocess.Popen([w.wine, w.standalone], cwd=w.work, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        window = None
        deadline = time.time() + 90
        while time.time() < deadline and window is None:
            time.sleep(1)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Lumvo Studio$"],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                window = ids[0]
            if proc.poll() is not None:
                return [f"Lumvo Studio.exe ended with {proc.returncode} before its window opened"]
        if window is None:
            return ["no window named Lumvo Studio within 90 s"]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        place = re.search(r"Position: (\d+),(\d+)", geometry)
        print(f"  window {window}: {size.group(0) if size else geometry.strip()}")
        if size is None or place is None or int(size.group(1)) < 1300 or int(size.group(2)) < EDITOR_HEIGHT:
            return [f"the window is too small for the editor: {geometry.strip()}"]
        shown = StandaloneWindow(window, int(place.group(1)), int(place.group(2)), int(size.group(1)), int(size.group(2)))

        _, _, drawn = wait_for_picture(shown, AreaDrawn(shown, PAGE_AREA), 30)
        if not drawn:
            return ["the melody page was never drawn"]
        melody = shown.pixels(os.path.join(work, "standalone.png"))

        shown.click(BEATBOX_TAB)
        beatbox, seconds, held = wait_for_picture(shown, AreaChanged(shown, melody, PAGE_AREA, 0.1), 10)
        shown.pixels(os.path.join(work, "standalone-beatbox.png"))
        share = changed_share(shown.area(melody, PAGE_AREA), shown.area(beatbox, PAGE_AREA))
        print(f"  BEATBOX clicked: {share:.0%} of the page changed after {seconds:.1f} s;"
              f" screenshots {os.path.join(work, 'standalone.png')}, {os.path.join(work, 'standalone-beatbox.png')}")
        if not held:
            return [f"the page did not change within 10 s of the click on BEATBOX ({share:.1%} of it changed)"]

        # The list opens on the value shown, its highlight follows the mouse, and the value clicked
        # shows in the box once the list has closed.
        shown.click(QUANTIZE_BOX)
        _, seconds, held = wait_for_picture(shown, RowHighlighted(shown, QUANTIZE_ROWS["1/16 (auto)"]), 10)
        shown.pixels(os.path.join(work, "standalone-quantize-list.png"))
        print(f"  the QUANTIZE list open after {seconds:.1f} s, its current value highlighted")
        if not held:
            return ["the QUANTIZE list did not open on its value within 10 s"]
        x, y, width, _ = QUANTIZE_LIST
        target = (x + width // 2, y + 22 * QUANTIZE_ROWS["1/8"] + 10)
        subprocess.run(["xdotool", "mousemove", "--window", shown.window, str(target[0] + shown.left),
                        str(target[1] + shown.top)], capture_output=True, timeout=30)
        _, seconds, held = wait_for_picture(shown, RowHighlighted(shown, QUANTIZE_ROWS["1/8"]), 10)
        shown.pixels(os.path.join(work, "standalone-quantize-hover.png"))
        print(f"  the highlight on the row under the mouse after {seconds:.1f} s")
        if not held:
            return ["the QUANTIZE list's highlight did not follow the mouse within 10 s"]
        shown.click(target)
        list_over_page = AreaChanged(shown, beatbox, QUANTIZE_LIST, 0.02)
        value_changed = AreaChanged(shown, beatbox, QUANTIZE_VALUE, 0.02)
        _, seconds, held = wait_for_picture(
            shown, lambda picture: not list_over_page(picture) and value_changed(picture), 10)
        shown.pixels(os.path.join(work, "standalone-quantize-chosen.png"))
        print(f"  1/8 clicked: the list closed and the box shows the value after {seconds:.1f} s")
        if not held:
            return ["10 s after 1/8 was clicked the QUANTIZE list was still open or its box unchanged"]
        return []
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine", required=True, help="runs a Windows program in the session's Wine prefix")
    parser.add_argument("--work", required=True)
    parser.add_argument("--linux-render", help="the Linux build's lumvo-render, to compare the MIDI with")
    parser.add_argument("--shards", type=int, default=4)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    w = Windows(os.path.abspath(args.build), args.wine, os.path.abspath(args.work))
    checks = Checks()

    checks.case("the binaries: VST3 exports, system DLLs only", lambda: check_binaries(w))
    checks.case("unit tests under Wine", lambda: check_unit_tests(w, args.shards))
    checks.case("lumvo-render.exe: a sung melody through the Windows bundle", lambda: check_render(w, args.linux_render))

    vst2_path, vst3_path = install_test_instruments(w)
    lines = scan(w)
    checks.case("user folders from the shell's special folders", lambda: check_user_folders(w, lines))
    checks.case("test instruments found in the VST2 folder of the registry and in Common Files\\VST3",
                lambda: check_found(lines, [("Fixture Synth", "VST2", vst2_path), ("Lumvo Test Synth", "VST3", vst3_path)]))
    checks.case("the VST2 test DLL plays the sung note at its pitch", lambda: check_instrument_pitch(w, vst2_path, "vst2-tone"))
    checks.case("the VST3 test instrument plays the sung note at its pitch", lambda: check_instrument_pitch(w, vst3_path, "vst3-synth"))
    checks.case("the VST2 test DLL's editor opens in its host window",
                lambda: check_vst2_editor(w, vst2_path, os.path.join(w.work, "vst2-editor.png")))
    checks.case("the standalone program opens its window and paints a clicked tab and a chosen value",
                lambda: check_standalone(w, w.work))
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
