#!/usr/bin/python3
"""The zelmor Python module's costs, in one run (not a test; run on an otherwise idle machine):

    PYTHONPATH=build/python python3 bench/python-bench.py [BUILD_DIR]

1. Cost per frame of one effect over a long signal against zelmor-render's for the same settings
   (CPU seconds; the renderer's from its own process).
2. Thread scaling: two Python threads, an effect each, against one (throughput ratio).
3. A Dask batch of 24 stems on a two-worker LocalCluster against zelmor-render -j 2 on the same
   files (wall time ratio: the scheduler's cost).
"""

import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import threading
import time

import numpy

BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))

import zelmor  # noqa: E402
from conftest import signal, write_wav  # noqa: E402

ENGAGED = dict(tract=True, gain=12.0, soft=True, amt=1.0, thres=-24.0, hpf=80.0, air=6.0, lift=6.0)
ENGAGED_ARGS = [a for k, v in ENGAGED.items() for a in ("--set", "%s=%s" % (k, int(v) if isinstance(v, bool) else v))]
RATE, SECONDS = 48000, 60


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_of(runs, measure):
    return min(measure() for _ in range(runs))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        audio = signal(2, RATE * SECONDS, RATE)
        write_wav(tmp / "long.wav", audio, RATE)
        frames = audio.shape[1]

        def render_cost():
            before = children_cpu()
            subprocess.run([str(BUILD / "zelmor-render"), *ENGAGED_ARGS, "--float", str(tmp / "long.wav"), str(tmp / "out.wav")], check=True,
                           stdout=subprocess.DEVNULL)
            return children_cpu() - before

        fx = zelmor.Zelmor(RATE, **ENGAGED)

        def module_cost():
            before = time.process_time()
            fx(audio)
            return time.process_time() - before

        rendered, module = best_of(5, render_cost), best_of(5, module_cost)
        print("cost per frame, %d s stereo at %d Hz, everything engaged (best of 5):" % (SECONDS, RATE))
        print("  zelmor-render  %.1f ns/frame" % (rendered / frames * 1e9))
        print("  zelmor module  %.1f ns/frame  (module / renderer %.3f)" % (module / frames * 1e9, module / rendered))

        def throughput(threads):
            effects = [zelmor.Zelmor(RATE, **ENGAGED) for _ in range(threads)]
            workers = [threading.Thread(target=effect, args=(audio,)) for effect in effects]
            start = time.perf_counter()
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
            return threads * frames / (time.perf_counter() - start)

        one = max(throughput(1) for _ in range(3))
        two = max(throughput(2) for _ in range(3))
        print("threads: one %.0f frames/s, two %.0f frames/s, scaling %.2fx (on %d cores)" % (one, two, two / one, os.cpu_count()))

        stems = []
        for i in range(24):
            name = "stem%02d.wav" % i
            write_wav(tmp / name, signal(2, RATE * 20, RATE, seed=i), RATE, bits=16)
            stems.append(name)

        def wall(command):
            start = time.perf_counter()
            subprocess.run(command, cwd=tmp, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, PYTHONPATH=str(BUILD / "python")))
            return time.perf_counter() - start

        native = best_of(3, lambda: wall([str(BUILD / "zelmor-render"), *ENGAGED_ARGS, "-j", "2", "--output-dir", "native", *stems]))
        dask = best_of(3, lambda: wall([sys.executable, "-m", "zelmor.batch", *ENGAGED_ARGS, "--workers", "2", "--output-dir", "dask", *stems]))
        print("24 stems of 20 s: zelmor-render -j 2 %.2f s, Dask LocalCluster of 2 %.2f s (Dask / native %.2f)" % (native, dask, dask / native))


if __name__ == "__main__":
    main()
