#!/usr/bin/env python3
"""Kelvo Torvic in a real DAW: headless Ardour 7 (ardour7-lua, the Dummy backend, ardour7-export).

For the VST3 and the LV2 build in turn: a new session with a stereo track holding a test signal (half a
second of silence, then a swelling tone, because Ardour mutes and fades in the first frames of
playback), the plug-in inserted on the track, a few parameters set (Drive Mode and Detector Mode by
name), the session saved; then, each in a new process, the session reopened and inspected, and
exported. The export must equal kelvo-render's output for the same settings from the end of the
silence on, which holds only when Ardour compensates the plug-in's reported latency; the reopened
session must hold the plug-in and the settings.

usage: run_ardour_test.py ARTEFACTS_DIR KELVO_RENDER WORK_DIR
(ARTEFACTS_DIR holds the VST3/ and LV2/ folders of the build; WORK_DIR is emptied and reused.)
Exit status 0 passed, 1 failed, 77 skipped (Ardour is not installed).
"""

import array
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

RATE = 48000
SILENCE = RATE // 2  # the signal starts after half a second
RECORD_SECONDS = 2.0
LV2_URI = "https://kelvosound.com/plugins/kelvo-torvic"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"

# (parameter ID, label the host shows, value: a choice by name, or a number in the parameter's unit,
# and for numbers the range and skew that a VST3 host normalises with). The lookahead adds to the
# latency the plug-in reports, so Ardour has more than the oversampler's few samples to compensate.
SETTINGS = [
    ("driveMode", "Drive Mode", "Hard Clip", None),
    ("detectorMode", "Detector Mode", "RMS", None),
    ("dryWetPct", "Dry/Wet", 70.0, (0.0, 100.0, 1.0)),
    ("outputGainDb", "Output Gain", -3.0, (-24.0, 24.0, 1.0)),
    ("distortionBias", "Bias", 0.2, (-1.0, 1.0, 1.0)),
    ("lookaheadMs", "Lookahead", 5.0, (0.0, 500.0, 0.5)),
]

# How Ardour prints these values of the LV2 (from the units in its metadata and the LV2 units
# vocabulary, which every LV2 system has): each ends with its unit.
LV2_UNITS = { "Dry/Wet": "%", "Output Gain": " dB", "Lookahead": " ms" }
UNITS_BUNDLE = "/usr/lib/lv2/units.lv2"


class Failure (Exception):
    pass


# --- WAV files (32-bit float and integer PCM; what Ardour, kelvo-render and this test write) ---

def read_wav (path):
    with open (path, "rb") as f:
        data = f.read ()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure ("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len (data):
        chunk, size = data[pos:pos + 4], struct.unpack ("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack ("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack ("<H", body[24:26])[0]
            fmt = (tag, channels, bits)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise Failure ("%s has no fmt or data chunk" % path)

    tag, channels, bits = fmt
    if tag == 3 and bits == 32:
        values = array.array ("f", samples[:len (samples) // 4 * 4])
    elif tag == 1 and bits in (16, 24, 32):
        width, scale = bits // 8, float (1 << (bits - 1))
        values = array.array ("f", (int.from_bytes (samples[i:i + width], "little", signed = True) / scale
                                    for i in range (0, len (samples) - width + 1, width)))
    else:
        raise Failure ("%s: unsupported WAV format %s" % (path, fmt))
    if sys.byteorder != "little":
        values.byteswap ()
    return [values[c::channels] for c in range (channels)]


def write_wav (path, channels):
    frames = len (channels[0])
    interleaved = array.array ("f", [0.0]) * (frames * len (channels))
    for c, channel in enumerate (channels):
        interleaved[c::len (channels)] = array.array ("f", channel)
    if sys.byteorder != "little":
        interleaved.byteswap ()
    payload = interleaved.tobytes ()
    header = struct.pack ("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len (payload), b"WAVE", b"fmt ", 16, 3,
                          len (channels), RATE, RATE * 4 * len (channels), 4 * len (channels), 32,
                          b"data", len (payload))
    with open (path, "wb") as f:
        f.write (header + payload)


def make_test_signal (frames):
    """Silence, then a tone on each side that swells from quiet to loud, so the detector and the
    drive move; left and right differ so that a swapped or summed channel shows."""
    left, right = array.array ("f", [0.0]) * frames, array.array ("f", [0.0]) * frames
    active = frames - SILENCE
    for n in range (SILENCE, frames):
        t = (n - SILENCE) / RATE
        swell = 0.02 + 0.88 * (n - SILENCE) / active
        left[n] = swell * math.sin (2 * math.pi * 220.0 * t)
        right[n] = 0.8 * swell * math.sin (2 * math.pi * (150.0 + 300.0 * t) * t + 0.5)
    return [left, right]


# --- What each host is told -------------------------------------------------------------------

def plugin_choices (render):
    """Choice names in index order, from the plug-in itself (kelvo-render --list-params)."""
    listing = subprocess.run ([render, "--list-params"], capture_output = True, text = True, check = True).stdout
    choices, current = {}, None
    for line in listing.splitlines ():
        head = re.match (r"\s{2}(\w+)\s", line)
        if head and not line.startswith ("    "):
            current = head.group (1)
        elif current and re.match (r"\s+0 ", line):
            choices[current] = [name.strip () for _, name in re.findall (r"(\d+) ([^,]+)", line)]
    return choices


def listed_values (bundle):
    """Scale points as an LV2 host reads them from the bundle: {parameter ID: {label: value}}."""
    with open (os.path.join (bundle, "dsp.ttl"), encoding = "utf-8") as f:
        text = f.read ()
    result = {}
    for block in re.split (r"\n\s*\n", text):
        head = re.match (r"\s*plug:(\w+)\s*\n\s*a lv2:Parameter", block)
        if head:
            # A switch's values are the literals false and true, which a host's control takes as 0 and 1.
            result[head.group (1)] = { label: {"false": 0.0, "true": 1.0}.get (value) if value in ("false", "true") else float (value)
                                       for label, value in re.findall (r"rdfs:label \"([^\"]*)\" ;\s*rdf:value (\S+) ;", block) }
    return result


def host_values (kind, choices, listed):
    """{label: value} in the unit each host's controls take: VST3 normalised, LV2 the real value."""
    values = {}
    for pid, label, value, linear in SETTINGS:
        if isinstance (value, str):
            if kind == "VST3":
                names = choices[pid]
                values[label] = names.index (value) / (len (names) - 1)
            else:
                if value not in listed.get (pid, {}):
                    raise Failure ("the LV2 metadata lists no %r for %s" % (value, pid))
                values[label] = listed[pid][value]
        else:
            low, high, skew = linear
            values[label] = ((value - low) / (high - low)) ** skew if kind == "VST3" else value
    return values


def factory_programs (bundle):
    """The plug-in's program names, as its LV2 bundle lists them for hosts (JUCE writes one preset per
    program into manifest.ttl, in program order)."""
    with open (os.path.join (bundle, "manifest.ttl"), encoding = "utf-8") as f:
        text = f.read ()
    return re.findall (r"a pset:Preset ;\s*lv2:appliesTo <[^>]*> ;\s*rdfs:label \"([^\"]*)\"", text)


def saved_lv2_parameters (session_dir):
    """The plug-in's own parameter values in the state Ardour saved for it: JUCE writes its state as
    "<size>.<6-bit characters>" around the binary XML of getStateInformation."""
    # Each save writes a new state folder; the newest is the session's.
    found = [os.path.join (root, n) for root, _, names in os.walk (os.path.join (session_dir, "plugins"))
             for n in names if n == "state.ttl"]
    texts = [open (max (found, key = os.path.getmtime), encoding = "utf-8").read ()] if found else []
    encoded = [m for t in texts for m in re.findall (r"StateString> \"(\d+)\.([^\"]*)\"", t)]
    if len (encoded) != 1:
        raise Failure ("expected one saved plug-in state in the session, found %d" % len (encoded))

    size, characters = int (encoded[0][0]), encoded[0][1]
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = 0
    for i, c in enumerate (characters):
        bits |= alphabet.index (c) << (6 * i)
    blob = (bits & ((1 << (8 * size)) - 1)).to_bytes (size, "little")
    if blob[:4] != struct.pack ("<I", 0x21324356):
        raise Failure ("the saved plug-in state is not the plug-in's XML")
    xml = blob[8:8 + struct.unpack ("<I", blob[4:8])[0]].decode ("utf-8", "replace")
    # The parameters are the active A/B settings; the other ones follow in their own element.
    active = xml.split ("<OtherSettings")[0]
    return { pid: float (v) for pid, v in re.findall (r"<PARAM id=\"(\w+)\" value=\"([^\"]+)\"", active) }


# --- Running Ardour -----------------------------------------------------------------------------

def run (command, env, what, timeout = 180, attempts = 1):
    """Runs an Ardour tool; a tool that dies of a signal or hangs is run again, up to attempts times."""
    started = time.monotonic ()
    for attempt in range (1, attempts + 1):
        try:
            result = subprocess.run (command, env = env, capture_output = True, text = True, timeout = timeout)
        except subprocess.TimeoutExpired:
            if attempt == attempts:
                raise Failure ("%s hung %d times in a row" % (what, attempts))
            print ("  %s hung; again" % what)
            continue
        if result.returncode >= 0 or attempt == attempts:
            break
        print ("  %s died of signal %d (%s); again" % (what, -result.returncode, (result.stdout + result.stderr).strip ().splitlines ()[-1:]))
    elapsed = time.monotonic () - started
    output = result.stdout + result.stderr
    errors = [line for line in output.splitlines () if line.startswith ("KELVO-ERROR") or line.startswith ("Error:")]
    if result.returncode != 0 or errors:
        raise Failure ("%s failed (status %d):\n%s" % (what, result.returncode, output[-3000:]))
    print ("  %-28s %5.1f s" % (what, elapsed))
    return output


def lua (script, env, mode, what, timeout = 180):
    return run (["ardour7-lua", script], dict (env, KELVO_ARDOUR_MODE = mode), what, timeout = timeout)


def replace_recording (session_dir, signal):
    """Ardour recorded silence into one file per channel; put the test signal in their place."""
    folder = os.path.join (session_dir, "interchange")
    files = {}
    for root, _, names in os.walk (folder):
        for name in names:
            side = re.search (r"%([LR])\.wav$", name)
            if side:
                files[side.group (1)] = os.path.join (root, name)
    if sorted (files) != ["L", "R"]:
        raise Failure ("expected one recorded file per side, found %s" % sorted (files))

    frames = len (read_wav (files["L"])[0])
    if frames < SILENCE + RATE:
        raise Failure ("the recording is only %d frames long" % frames)
    channels = [c[:frames] for c in signal (frames)]
    write_wav (files["L"], [channels[0]])
    write_wav (files["R"], [channels[1]])
    return channels


SUPERCLOCK_RATE = 282240000  # Ardour 7's audio time unit per second


def region_lag (session_dir, name):
    """Samples by which the recorded region's audio lands later on the timeline than in its file.

    The recording only makes the files that the test signal replaces; when and where Ardour placed its
    region is Ardour's timing: a region that starts into its file moves the whole export, plug-in or not."""
    with open (os.path.join (session_dir, name + ".ardour")) as f:
        text = f.read ()
    playlist = re.search (r'<Playlist [^>]*name="Signal"[^>]*>(.*?)</Playlist>', text, re.S)
    regions = re.findall (r"<Region ([^>]*)>", playlist.group (1) if playlist else "")
    if len (regions) != 1:
        raise Failure ("the track's playlist holds %d regions, not one" % len (regions))
    attributes = dict (re.findall (r'([\w-]+)="([^"]*)"', regions[0]))
    start = re.fullmatch (r"a(\d+)", attributes.get ("start", ""))
    position = re.fullmatch (r"a\d+@a(\d+)", attributes.get ("length", ""))
    if not start or not position:
        raise Failure ("cannot read the region's start and position from %r" % regions[0][:300])
    return (int (position.group (1)) - int (start.group (1))) * RATE // SUPERCLOCK_RATE


def compare (exported, expected, what, lag = 0):
    """Largest difference from the end of the silence on at the given lag; where it is too large, the
    lag within 16 samples of it that would fit best, and that fit's difference."""
    frames = min (len (exported[0]), len (expected[0]))
    if frames < SILENCE + RATE // 2:
        raise Failure ("%s: the export holds only %d frames" % (what, frames))

    def difference (shift):
        worst = 0.0
        for e, x in zip (exported, expected):
            for n in range (SILENCE, min (frames, len (e) - shift) - 64):
                worst = max (worst, abs (e[n + shift] - x[n]))
        return worst

    exact = difference (lag)
    peak = max (abs (v) for channel in expected for v in channel[SILENCE:frames])
    best = (exact, lag)
    if exact > 1.0e-4:
        best = min ((difference (lag + d), lag + d) for d in range (-16, 17) if d != 0)
    return exact, peak, best


def main (argv):
    if len (argv) != 4:
        print (__doc__)
        return 2
    artefacts, render, work = (os.path.abspath (a) for a in argv[1:4])

    if not all (shutil.which (tool) for tool in ("ardour7-lua", "ardour7-export")) or not os.path.exists (SCANNER):
        print ("Ardour 7 is not installed (Debian package ardour): skipped")
        return 77

    vst3 = os.path.join (artefacts, "VST3", "Kelvo Torvic.vst3")
    lv2 = os.path.join (artefacts, "LV2", "Kelvo Torvic.lv2")
    script = os.path.join (os.path.dirname (os.path.abspath (__file__)), "session.lua")
    for path in (vst3, lv2, render):
        if not os.path.exists (path):
            raise Failure ("missing %s: build it first" % path)

    shutil.rmtree (work, ignore_errors = True)
    home = os.path.join (work, "home")
    for folder, bundle in ((".vst3", vst3), (".lv2", lv2)):
        os.makedirs (os.path.join (home, folder))
        os.symlink (bundle, os.path.join (home, folder, os.path.basename (bundle)))
    if os.path.isdir (UNITS_BUNDLE):
        os.symlink (UNITS_BUNDLE, os.path.join (home, ".lv2", os.path.basename (UNITS_BUNDLE)))

    # A home of its own: Ardour finds exactly this build's bundles and starts from a fresh configuration.
    env = dict (os.environ, HOME = home, XDG_CONFIG_HOME = os.path.join (home, ".config"),
                XDG_CACHE_HOME = os.path.join (home, ".cache"), LV2_PATH = os.path.join (home, ".lv2"))
    env.pop ("DISPLAY", None)
    started = time.monotonic ()
    run ([SCANNER, "-f", "-q", os.path.join (home, ".vst3", os.path.basename (vst3))],
         dict (env, LD_LIBRARY_PATH = "/usr/lib/ardour7"), "VST3 scan")

    choices, listed, programs = plugin_choices (render), listed_values (lv2), factory_programs (lv2)
    if len (programs) < 13 or programs[0] != "Default":
        raise Failure ("the LV2 bundle lists the programs %s" % programs)
    failures = []

    for kind, plugin_id in (("VST3", "Kelvo Torvic"), ("LV2", LV2_URI)):
        print ("%s:" % kind)
        try:
            name = "kelvo-" + kind.lower ()
            session = os.path.join (work, name)
            values = host_values (kind, choices, listed)
            session_env = dict (env, KELVO_SESSION_DIR = session, KELVO_SESSION_NAME = name,
                                KELVO_PLUGIN_TYPE = kind, KELVO_PLUGIN_ID = plugin_id,
                                KELVO_RECORD_SECONDS = str (RECORD_SECONDS),
                                KELVO_SETTINGS = ";".join ("%s=%.9g" % lv for lv in values.items ()),
                                KELVO_PROGRAMS = ";".join (programs))

            lua (script, session_env, "create", "new session, record, save")
            signal = replace_recording (session, make_test_signal)

            # Reopened, then a preset of the user's saved, the settings changed and the preset loaded:
            # Ardour 7.3 froze for good there on a JUCE VST3, so a hang fails the test.
            report = lua (script, session_env, "inspect", "reopen, inspect, preset", timeout = 60)
            facts = dict (re.findall (r"^KELVO (\w+) (.*)$", report, re.M))
            held = dict (re.findall (r"^KELVO value ([^=\n]+)=(\S+)$", report, re.M))
            changed = dict (re.findall (r"^KELVO changed ([^=\n]+)=(\S+)$", report, re.M))
            after_preset = dict (re.findall (r"^KELVO after_preset ([^=\n]+)=(\S+)$", report, re.M))
            print ("  reopened controls %s" % held)
            formats = dict (re.findall (r"^KELVO format ([^=\n]+)=(.*)$", report, re.M))
            for label, unit in LV2_UNITS.items () if kind == "LV2" and os.path.isdir (UNITS_BUNDLE) else ():
                shown = formats.get (label, "") % values[label] if "%" in formats.get (label, "") else ""
                if not shown.endswith (unit):
                    raise Failure ("Ardour prints %s with the format %r, without its unit %r"
                                   % (label, formats.get (label), unit.strip ()))
                print ("  Ardour prints %s as %s" % (label, shown))
            if int (facts.get ("preset_load_seconds", "99")) > 3:
                raise Failure ("loading a preset took Ardour %s s" % facts.get ("preset_load_seconds"))
            # The preset holds the settings; after it is loaded the host shows them again.
            for label, value in values.items () if kind == "VST3" else ():
                if abs (float (changed.get (label, "nan")) - value) < 1.0e-4:
                    raise Failure ("%s was not changed before the preset was loaded" % label)
                if abs (float (after_preset.get (label, "nan")) - value) > 1.0e-4:
                    raise Failure ("after loading the preset Ardour shows %s = %s, the preset holds %s"
                                   % (label, after_preset.get (label), value))
            if "Kelvo Torvic" not in facts.get ("plugin", ""):
                raise Failure ("the reopened session holds %r, not the plug-in" % facts.get ("plugin"))
            offered = re.findall (r"^KELVO preset (.*)$", report, re.M)
            missing = [p for p in programs if p not in offered]
            if missing:
                raise Failure ("Ardour's preset list lacks %s (it offers %s)" % (missing, offered))
            latency = int (facts.get ("latency", "-1"))
            if latency <= 0:
                raise Failure ("Ardour sees a latency of %d samples; the plug-in reports one" % latency)
            if kind == "VST3" or any (held.get (label) not in (None, "missing", "0.000000") for label in values):
                for label, value in values.items ():
                    if held.get (label) == "missing" or abs (float (held.get (label, "nan")) - value) > 1.0e-4:
                        raise Failure ("the reopened session holds %s = %s, %s was set" % (label, held.get (label), value))
            else:
                # Ardour 7.3 reads none of an LV2 plug-in's property values back: its property control
                # holds only what the host set, and saves no value (PluginPropertyControl::get_value and
                # get_state in plugin_insert.cc); a patch:Set from the plug-in updates neither the
                # control nor, for an Int or Bool, even its own copy (LV2Plugin::connect_and_run).
                # So the reopened controls all read 0 there. The values are checked in the state
                # Ardour saved after loading the preset: the plug-in's own, restored by the preset.
                print ("  Ardour reads no LV2 property values back (after the preset load its controls show %s);"
                       " the saved state is checked instead" % after_preset)
                saved = saved_lv2_parameters (session)
                for pid, _, value, _ in SETTINGS:
                    expected = choices[pid].index (value) if isinstance (value, str) else value
                    if abs (saved.get (pid, float ("nan")) - expected) > 1.0e-4:
                        raise Failure ("after loading the preset the session holds %s = %s, the preset holds %s"
                                       % (pid, saved.get (pid), expected))

            exported = os.path.join (work, name + ".wav")
            # ardour7-export 7.3 itself sometimes dies at the start of an export (about one run in
            # five here, with or without a plug-in in the session): a crash is retried.
            export = ["ardour7-export", "-b", "float", "-o", exported, session, name]
            run (export, env, "export", timeout = 60, attempts = 10)

            source_file, reference = os.path.join (work, name + "-in.wav"), os.path.join (work, name + "-render.wav")
            write_wav (source_file, signal)
            command = [render, "--quiet", "--format", "float32"]
            for pid, _, value, _ in SETTINGS:
                command += ["--set", "%s=%s" % (pid, value)]
            subprocess.run (command + [source_file, reference], check = True)

            lag = region_lag (session, name)
            if lag != 0:
                print ("  Ardour placed the recorded region %d samples off its file's start" % lag)
            difference, peak, (fit, fit_lag) = compare (read_wav (exported), read_wav (reference), kind, lag)
            if difference > 1.0e-4 and fit <= 1.0e-4:
                # The whole export a few samples early or late, and otherwise exact: seen twice, once in
                # CI and once in about 45 runs here, both for the LV2 and 16 samples early, cause not
                # found. The same session is exported again by a new Ardour process;
                # a plug-in that reports a latency other than its own delay fails both times.
                os.replace (exported, os.path.join (work, name + "-shifted.wav"))
                print ("  the export is exact %d samples %s of where it belongs; exported again"
                       % (abs (fit_lag - lag), "early" if fit_lag < lag else "late"))
                run (export, env, "export again", timeout = 60, attempts = 10)
                difference, peak, (fit, fit_lag) = compare (read_wav (exported), read_wav (reference), kind, lag)
            if difference > 1.0e-4:
                raise Failure ("%s: the export differs from kelvo-render by up to %.6f (signal peak %.3f) at the"
                               " region's lag of %d samples; best fit at a lag of %d samples (difference %.6f)"
                               % (kind, difference, peak, lag, fit_lag, fit))
            print ("  latency %d samples compensated; export equals kelvo-render within %.2g (peak %.2f)"
                   % (latency, difference, peak))

            # A program chosen from Ardour's list, a value changed after it, the session saved and
            # reopened: Ardour sends the program again after restoring the plug-in's state, which
            # must keep the changed value.
            gain = 19.2
            change = dict (session_env, KELVO_PROGRAM = "Transient Bite",
                           KELVO_CHANGE = "Output Gain=%.9g" % (((gain + 24.0) / 48.0) if kind == "VST3" else gain))
            chosen = lua (script, change, "program", "choose a program, change a value, save", timeout = 60)
            if "KELVO after_program" not in chosen:
                raise Failure ("the program was not loaded")
            reopened = lua (script, change, "reopen", "reopen after a program", timeout = 60)
            shown = float (re.search (r"^KELVO control (\S+)$", reopened, re.M).group (1))
            if kind == "VST3":
                shown = shown * 48.0 - 24.0
            else:
                # Ardour 7.3 reads no LV2 property values back; the state it saved after the reopen tells.
                shown = saved_lv2_parameters (session).get ("outputGainDb", float ("nan"))
            if abs (shown - gain) > 1.0e-3:
                raise Failure ("after a program, a change to Output Gain %.1f dB, saving and reopening, the"
                               " plug-in holds %.2f dB" % (gain, shown))
            print ("  program, change, save, reopen: Output Gain stays %.1f dB" % shown)
        except (Failure, subprocess.SubprocessError, OSError) as e:
            failures.append ("%s: %s" % (kind, e))
            print ("  FAILED: %s" % e)

    print ("Ardour test took %.1f s" % (time.monotonic () - started))
    for failure in failures:
        print (failure, file = sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit (main (sys.argv))
    except Failure as e:
        print (e, file = sys.stderr)
        sys.exit (1)
