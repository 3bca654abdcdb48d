#!/usr/bin/python3
"""The plugin binaries keep to themselves: each exports its format's entry points and nothing
else (no JUCE symbol, none process-wide unique), and two copies of Zelmor in one process, a
system and a home install say, load, run, unload and load again.

    binaries_test.py BUILD_DIR
"""

import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from hostkit import LV2_URI, Build, run

EXPORTS = {
    "VST3/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so": {"GetPluginFactory", "ModuleEntry", "ModuleExit"},
    "LV2/Zelmor.lv2/libZelmor.so": {"lv2_descriptor"},
    "LV2/Zelmor.lv2/libZelmorUI.so": {"lv2ui_descriptor"},
}


def exported(path):
    """The symbols a binary defines for others to use, and how many are process-wide unique."""
    names = {line.split()[-1] for line in run(["nm", "-D", "--defined-only", path]).stdout.splitlines()
             if line.split() and line.split()[1] not in ("A",)}
    names -= {"_init", "_fini", "_edata", "_end", "__bss_start"}
    unique = sum(1 for line in run(["readelf", "--dyn-syms", "-W", path]).stdout.splitlines() if " UNIQUE " in line)
    return names, unique


# The child process: what a host does with two installs. It runs on its own so that a crash is
# a failure of this test, not of the test runner.
CHILD = r'''
import ctypes, sys

RTLD_NOW, RTLD_LOCAL = 2, 0
libdl = ctypes.CDLL("libdl.so.2")
libdl.dlclose.argtypes = [ctypes.c_void_p]

class Feature(ctypes.Structure):
    _fields_ = [("URI", ctypes.c_char_p), ("data", ctypes.c_void_p)]

MapFunction = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p, ctypes.c_char_p)

class Map(ctypes.Structure):
    _fields_ = [("handle", ctypes.c_void_p), ("map", MapFunction)]

class Option(ctypes.Structure):
    _fields_ = [("context", ctypes.c_int), ("subject", ctypes.c_uint32), ("key", ctypes.c_uint32),
                ("size", ctypes.c_uint32), ("type", ctypes.c_uint32), ("value", ctypes.c_void_p)]

class Descriptor(ctypes.Structure):
    _fields_ = [("URI", ctypes.c_char_p),
                ("instantiate", ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double, ctypes.c_char_p, ctypes.c_void_p)),
                ("connect_port", ctypes.c_void_p), ("activate", ctypes.c_void_p), ("run", ctypes.c_void_p),
                ("deactivate", ctypes.c_void_p), ("cleanup", ctypes.CFUNCTYPE(None, ctypes.c_void_p)),
                ("extension_data", ctypes.c_void_p)]

uris = {}
@MapFunction
def map_uri(handle, uri):
    return uris.setdefault(uri, len(uris) + 1)

urid_map = Map(None, map_uri)
block = ctypes.c_int32(512)
options = (Option * 2)(Option(0, 0, map_uri(None, b"http://lv2plug.in/ns/ext/buf-size#maxBlockLength"), 4,
                              map_uri(None, b"http://lv2plug.in/ns/ext/atom#Int"), ctypes.cast(ctypes.pointer(block), ctypes.c_void_p)),
                       Option())
features = (ctypes.POINTER(Feature) * 4)(
    ctypes.pointer(Feature(b"http://lv2plug.in/ns/ext/urid#map", ctypes.cast(ctypes.pointer(urid_map), ctypes.c_void_p))),
    ctypes.pointer(Feature(b"http://lv2plug.in/ns/ext/options#options", ctypes.cast(options, ctypes.c_void_p))),
    ctypes.pointer(Feature(b"http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", None)),
    None)

def lv2_instance(bundle):
    library = ctypes.CDLL(bundle + "/libZelmor.so", mode=RTLD_NOW | RTLD_LOCAL)
    library.lv2_descriptor.restype = ctypes.POINTER(Descriptor)
    descriptor = library.lv2_descriptor(0).contents
    handle = descriptor.instantiate(None, 48000.0, (bundle + "/").encode(), ctypes.cast(features, ctypes.c_void_p))
    if not handle or descriptor.URI != sys.argv[3].encode():
        sys.exit("LV2 copy in %s: no instance of %s" % (bundle, descriptor.URI))
    return library, descriptor, handle

def vst3_factory(path):
    library = ctypes.CDLL(path, mode=RTLD_NOW | RTLD_LOCAL)
    library.ModuleEntry.argtypes = [ctypes.c_void_p]
    library.GetPluginFactory.restype = ctypes.c_void_p
    if not library.ModuleEntry(ctypes.c_void_p(library._handle)) or not library.GetPluginFactory():
        sys.exit("VST3 copy in %s: no factory" % path)
    return library

first, second = sys.argv[1], sys.argv[2]
vst3 = [vst3_factory(copy + "/Zelmor.vst3/Contents/x86_64-linux/Zelmor.so") for copy in (first, second)]
a_library, a_descriptor, a_handle = lv2_instance(first + "/Zelmor.lv2")

for round in range(3):
    b_library, b_descriptor, b_handle = lv2_instance(second + "/Zelmor.lv2")
    b_descriptor.cleanup(b_handle)
    libdl.dlclose(b_library._handle)

a_descriptor.cleanup(a_handle)
print("OK two copies, the second loaded, run and unloaded three times")
'''


def main():
    build = Build(sys.argv[1])
    release = build.folder / "Zelmor_artefacts" / "Release"
    problems = []

    for binary, expected in EXPORTS.items():
        names, unique = exported(release / binary)
        print("%s exports %s, %d process-wide unique" % (binary, sorted(names)[:10], unique))
        if names != expected:
            extra = sorted(names - expected)
            problems.append("%s exports %d symbols, expected %s only (also: %s%s)"
                            % (binary, len(names), sorted(expected), ", ".join(extra[:8]), ", ..." if len(extra) > 8 else ""))
        if unique:
            problems.append("%s has %d process-wide unique symbols" % (binary, unique))

    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for name in ("system", "home"):
            copy = pathlib.Path(tmp) / name
            shutil.copytree(release / "VST3" / "Zelmor.vst3", copy / "Zelmor.vst3")
            shutil.copytree(release / "LV2" / "Zelmor.lv2", copy / "Zelmor.lv2")
            copies.append(str(copy))

        env = dict(os.environ, HOME=tmp)
        child = subprocess.run([sys.executable, "-c", CHILD] + copies + [LV2_URI], capture_output=True, text=True,
                               timeout=120, env=env)
        print(child.stdout + child.stderr[-3000:])
        if child.returncode != 0:
            problems.append("two copies in one process: exit %d" % child.returncode)

    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


sys.exit(main())
