#!/usr/bin/python3
"""A real DAW reopens a project: Ardour's headless Lua session runner puts the built VST3 on a
track of a new session, the session is given a project of ours (parameters, amsynth as the
hosted instrument with its state, a take), and two later runs reopen it: every parameter, the
instrument and the take come back, and the second reopening saves the same bytes as the first.

A second session puts the plug-in on a mono track whose input is connected to both of the plug-in's
inputs (the form README gives for Ardour before 7.4) and on a stereo track, with the dummy backend's
sine as the live input and the voice heard through the plug-in: tracks armed for recording take what
each track puts out, and both recordings hold the input. With Ardour before 7.4 a plain mono track
mostly records silence, which is why the pins are connected.

The project reaches the plug-in in the saved session file, as it would after a host's save:
loading a preset from the Lua runner waits forever on Ardour's missing GUI thread."""

import base64
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

from e2e_common import Checks, parse_args

LUA = "/usr/bin/ardour7-lua"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
AMSYNTH = "/usr/lib/vst/amsynth_vst.so"
TAKE_NOTES = "0.5000,1.2500,60,100,-1,0;1.5000,2.0000,64,90,-1,1;2.1250,3.0625,67,127,-1,0"
SETTINGS = {"gate": "-30.0", "bpm": "97.5", "preset": "5.0", "transpose": "3.0"}


def run_lua(script_text, path, env, timeout=90):
    with open(path, "w") as f:
        f.write(script_text)
    return subprocess.run([LUA, path], env=env, capture_output=True, text=True, timeout=timeout)


def session_script(session, snapshot_in, snapshot_out, create):
    opening = (f'create_session ("{session}", "lumvo", 48000)' if create
               else f'load_session ("{session}", "{snapshot_in}")')
    adding = """
local t = Session:new_audio_track (2, 2, nil, 1, "voix", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (Session, "Lumvo Studio", ARDOUR.PluginType.VST3, "")
assert (not p:isnil (), "Lumvo Studio not found")
t:add_processor_by_index (p, 0, nil, true)
""" if create else ""
    return f"""AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
{opening}
assert (Session, "no session")
{adding}
ARDOUR.LuaAPI.usleep (300000)
Session:save_state ("{snapshot_out}", false, false, false, false, false)
close_session ()
print ("session saved")
"""


def ardour_version():
    """(major, minor) of the Lua session runner's Ardour."""
    found = re.search(r"version (\d+)\.(\d+)", subprocess.run([LUA, "--version"], capture_output=True, text=True).stdout)
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def pins_script(session):
    """Three tracks with the plug-in, the voice heard through it, and a recorder for each."""
    return f"""local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Sine Wave")
AudioEngine:start (false)
create_session ("{session}", "pins", 48000)
assert (Session, "no session")
local audio = ARDOUR.DataType ("audio")
local function track (name, inputs, both_pins)
  local t = Session:new_audio_track (inputs, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  local p = ARDOUR.LuaAPI.new_plugin (Session, "Lumvo Studio", ARDOUR.PluginType.VST3, "")
  assert (not p:isnil (), "Lumvo Studio not found")
  t:add_processor_by_index (p, 0, nil, true)
  local plugin = p:to_insert ():plugin (0)
  for j = 0, plugin:parameter_count () - 1 do
    local label = plugin:parameter_label (j)
    if label == "Voix en direct" or label == "Voix (dry)" then ARDOUR.LuaAPI.set_processor_param (p, j, 1) end
  end
  if both_pins then
    -- the processor's Pin Connections: two plug-in inputs, both fed by the track's one channel
    local two = ARDOUR.ChanCount (audio, 2)
    assert (t:customize_plugin_insert (p, 1, two, two), "no custom configuration")
    local map = ARDOUR.ChanMapping ()
    map:set (audio, 0, 0)
    map:set (audio, 1, 0)
    p:to_insert ():set_input_map (0, map)
  end
  local r = Session:new_audio_track (2, 2, nil, 1, "rec-" .. name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  r:input ():disconnect_all (nil)
  for c = 0, 1 do r:input ():audio (c):connect (t:output ():audio (c):name ()) end
  r:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
end
track ("stereo", 2, false)
track ("mono", 1, false)
track ("monopins", 1, true)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
for i = 1, 300 do
  if Session:transport_sample () > 2 * 48000 then break end
  ARDOUR.LuaAPI.usleep (20000)
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
for i = 1, 300 do
  if Session:transport_stopped_or_stopping () and not Session:actively_recording () then break end
  ARDOUR.LuaAPI.usleep (20000)
end
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("session saved")
"""


def wav_peak(path):
    """The largest sample of a WAV file, read by hand: Ardour records 32-bit float, which the wave module refuses."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    position, tag, bits, samples = 12, None, None, None
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if kind == b"fmt ":
            tag, bits = struct.unpack("<H", body[:2])[0], struct.unpack("<H", body[14:16])[0]
        elif kind == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if samples is None or bits not in (16, 32):
        return None
    if bits == 32 and tag in (3, 0xFFFE):
        values = struct.unpack(f"<{len(samples) // 4}f", samples[:len(samples) // 4 * 4])
        return max([0.0] + [abs(v) for v in values])
    code, scale = ("h", 32768.0) if bits == 16 else ("i", 2147483648.0)
    values = struct.unpack(f"<{len(samples) // (bits // 8)}{code}", samples[:len(samples) // (bits // 8) * (bits // 8)])
    return max([0.0] + [abs(v) / scale for v in values])


def recorded_peak(session, track):
    """The largest sample of what the recorder of `track` took, both channels; None without files."""
    folder = os.path.join(session, "interchange", os.path.basename(session), "audiofiles")
    peaks = [wav_peak(os.path.join(folder, name)) for name in (sorted(os.listdir(folder)) if os.path.isdir(folder) else [])
             if re.match(rf"Take\d+_rec-{track}-\d+%[LR]\.wav$", name)]
    return None if not peaks or None in peaks else max(peaks)


def check_mono_track_with_both_pins(checks, work, env):
    session = os.path.join(work, "pins-session")
    made = run_lua(pins_script(session), os.path.join(work, "pins.lua"), env, timeout=120)
    if not checks.check("a session recording the plug-in on stereo and mono tracks", "session saved" in made.stdout,
                        (made.stdout + made.stderr)[-600:]):
        return
    text = open(os.path.join(session, "pins.ardour")).read()
    route = text[text.find('name="monopins"'):]
    route = route[:route.find("</Route>")]
    checks.check("the mono track's plug-in has both inputs connected to its channel", 'custom="1"' in route
                 and re.search(r'<InputMap-0>\s*<Channelmap type="audio" from="0" to="0"/>\s*'
                               r'<Channelmap type="audio" from="1" to="0"/>\s*</InputMap-0>', route) is not None, route[-1500:])
    # The dummy sine comes in at -18 dBFS; through the voice at full level the recordings hold it.
    for track in ("stereo", "monopins"):
        peak = recorded_peak(session, track)
        checks.check(f"the plug-in on the {track} track hears its input", peak is not None and peak > 0.01, f"peak {peak}")
    # Ardour's own fault, not ours: before 7.4 a plain mono track hands the plug-in a blank buffer on
    # most runs, but not on every one (a loaded machine sometimes hears the input), so what it gave
    # is told, not checked.
    if ardour_version() < (7, 4):
        print(f"info    a plain mono track in Ardour {'.'.join(map(str, ardour_version()))} gave the plug-in a peak of "
              f"{recorded_peak(session, 'mono')}")


def plugin_state(session_file):
    """The plug-in's own bytes (the binary XML) and its port values, from a saved session."""
    text = open(session_file).read()
    chunk = base64.b64decode(re.search(r"<chunk>([^<]*)</chunk>", text).group(1))
    start = chunk.find(b"VC2!")
    length = struct.unpack("<I", chunk[start + 4:start + 8])[0]
    ports = re.findall(r'<Port id="(\d+)" value="([^"]*)"', text)
    return chunk[start:start + 8 + length + 1], chunk[start + 8:start + 8 + length].decode("utf-8"), ports


def preset_container(class_id, state):
    """A VST3 preset stream holding one component state, as Ardour keeps it in <chunk>."""
    header = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(state))
    return header + state + b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(state))


def main():
    args = parse_args()
    checks = Checks()
    if not os.path.exists(LUA) or not os.path.exists(AMSYNTH):
        print("skipped: Ardour 7 (package ardour) or amsynth is not installed; scripts/install-deps.sh installs both")
        print("0 passed, 0 failed")
        return 0

    binary = os.path.join(args.plugin, "Contents", "x86_64-linux", "Lumvo Studio.so")
    if os.path.exists(binary) and b"__asan_init" in open(binary, "rb").read():
        print("skipped: a sanitizer build of the bundle cannot be loaded by Ardour, which is not one")
        print("0 passed, 0 failed")
        return 0

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".vst3"))
    os.makedirs(os.path.join(home, ".vst"))
    env = dict(os.environ, HOME=home, LD_LIBRARY_PATH="/usr/lib/ardour7")
    env.pop("DISPLAY", None)
    bundle = os.path.join(home, ".vst3", "Lumvo Studio.vst3")
    os.symlink(os.path.abspath(args.plugin), bundle)
    amsynth = os.path.join(home, ".vst", "amsynth_vst.so")
    os.symlink(AMSYNTH, amsynth)
    scan = subprocess.run([SCANNER, bundle], env=env, capture_output=True, text=True, timeout=120)
    if not checks.check("Ardour's scanner finds the bundle", "Found Plugin: Lumvo Studio" in scan.stdout + scan.stderr,
                        (scan.stdout + scan.stderr)[-400:]):
        return checks.finish()

    # The project: saved by the system itself with amsynth loaded through its own path, plus a take.
    wav = os.path.join(work, "silence.wav")
    with wave.open(wav, "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(48000)
        w.writeframes(b"\0\0" * 4800)
    state_file = os.path.join(work, "project.state")
    command = [args.render, wav, "--tail", "0", "--instrument", amsynth, "--state-out", state_file]
    for key, value in SETTINGS.items():
        command += ["--set", f"{key}={value}"]
    render = subprocess.run(command, env=dict(os.environ, HOME=home), capture_output=True, text=True, timeout=120)
    if not checks.check("lumvo-render saves a project with amsynth", render.returncode == 0, render.stderr[-400:]):
        return checks.finish()
    raw = open(state_file, "rb").read()
    magic, length = struct.unpack("<II", raw[:8])
    xml = raw[8:8 + length].decode("utf-8").replace(
        "</PARAMS>", f'<TAKE bpm="97.25" dur="3.5" bar="0.125" file="" notes="{TAKE_NOTES}"/></PARAMS>')
    project = struct.pack("<II", magic, len(xml.encode())) + xml.encode() + b"\0"

    session = os.path.join(work, "session")
    made = run_lua(session_script(session, "", "", True), os.path.join(work, "create.lua"), env)
    if not checks.check("a session with the plug-in on a track", "session saved" in made.stdout, (made.stdout + made.stderr)[-600:]):
        return checks.finish()
    session_file = os.path.join(session, "lumvo.ardour")
    text = open(session_file).read()
    class_id = base64.b64decode(re.search(r"<chunk>([^<]*)</chunk>", text).group(1))[8:40]
    text = re.sub(r"<chunk>[^<]*</chunk>", "<chunk>" + base64.b64encode(preset_container(class_id, project)).decode() + "</chunk>", text)
    with open(session_file, "w") as f:
        f.write(text)

    first = run_lua(session_script(session, "lumvo", "reopened", False), os.path.join(work, "reopen1.lua"), env)
    second = run_lua(session_script(session, "reopened", "reopened-again", False), os.path.join(work, "reopen2.lua"), env)
    for name, result in (("first", first), ("second", second)):
        checks.check(f"the {name} reopening runs and saves", "session saved" in result.stdout, (result.stdout + result.stderr)[-600:])
    if checks.failed:
        return checks.finish()

    bytes1, state1, ports1 = plugin_state(os.path.join(session, "reopened.ardour"))
    bytes2, state2, ports2 = plugin_state(os.path.join(session, "reopened-again.ardour"))
    params = dict(re.findall(r'<PARAM id="([^"]+)" value="([^"]*)"', state1))
    for key, value in SETTINGS.items():
        checks.check(f"parameter {key} as saved", params.get(key) == value, f"{params.get(key)} != {value}")
    checks.check("the hosted instrument came back and plays", "<HOSTED" in state1 and 'name="amsynth"' in state1
                 and 'active="1"' in state1 and params.get("source") == "1.0", state1[-800:])
    checks.check("the take came back", f'notes="{TAKE_NOTES}"' in state1 and 'bpm="97.25"' in state1, state1[-800:])
    checks.check("a second reopening saves the same bytes", bytes1 == bytes2, "")
    checks.check("and the same parameter values in the session", ports1 == ports2 and len(ports1) >= 50, f"{len(ports1)} ports")

    check_mono_track_with_both_pins(checks, work, env)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
