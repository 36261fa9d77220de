#!/usr/bin/python3
"""A real DAW reopens a project: Ardour's headless Lua session runner puts the built VST3 on a
track of a new session, the session is given a project of ours (parameters, amsynth as the
hosted instrument with its state, a take), and two later runs reopen it: every parameter, the
instrument and the take come back, and the second reopening saves the same bytes as the first.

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
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
