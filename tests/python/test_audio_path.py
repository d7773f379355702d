"""process on the audio path: the GIL released while the plug-ins run, and no heap call once
a block of the given length has been seen and out= arrays are given."""

import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import subbandmixer as sbm


def test_two_threads_process_at_once():
    # A slow configuration, so that one call lasts long enough to be seen from outside.
    bank = sbm.Bank(tree="uniform", stages=8, filter="64E", block=256)
    blocks = 3000
    bands = [np.zeros(blocks * n) for n in bank.subband_lengths]
    mixers = [bank.mixer(), bank.mixer()]
    outs = [np.empty(blocks * bank.block) for _ in mixers]
    started = [threading.Event() for _ in mixers]

    def work(i):
        started[i].set()
        mixers[i].process(bands, out=outs[i])

    call_line = work.__code__.co_firstlineno + 2
    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for s in started:
        s.wait()
    # Held by either call, the GIL would keep this thread out until that call returns: it
    # would never see both threads inside process, let alone at several moments.
    seen, deadline = 0, time.monotonic() + 20
    while seen < 3 and any(t.is_alive() for t in threads) and time.monotonic() < deadline:
        frames = sys._current_frames()
        if all(t.ident in frames and frames[t.ident].f_lineno == call_line for t in threads):
            seen += 1
        time.sleep(0.005)
    for t in threads:
        t.join()
    assert seen >= 3, "the two calls never ran at the same time"
    np.testing.assert_array_equal(outs[0], outs[1])


COUNT = textwrap.dedent("""
    import ctypes, numpy as np, subbandmixer as sbm
    heap = ctypes.CDLL(None)
    heap.heap_count_stop.restype = ctypes.c_long
    bank = sbm.Bank(layout="{layout}")
    split, mix = bank.splitter(2), bank.mixer(2)
    x = np.random.default_rng(1).uniform(-1, 1, (2, 2 * bank.block))
    bands = [np.empty((2, 2 * n)) for n in bank.subband_lengths]
    y = np.empty((2, 2 * bank.block))
    axis = {axis}
    if axis == 0:  # (frames, channels), through the stream's own scratch
        x, bands, y = x.T.copy(), [b.T.copy() for b in bands], y.T.copy()
    x, bands, y = x.astype("{dtype}"), [b.astype("{dtype}") for b in bands], y.astype("{dtype}")

    def loop(k):
        for _ in range(k):
            split.process(x, out=bands, axis=axis)
            mix.process(bands, out=y, axis=axis)

    def count(k):
        heap.heap_count_start()
        loop(k)
        return heap.heap_count_stop()

    loop(2)  # the first blocks of this length
    heap.heap_count_start()
    mix.process(bands, axis=axis)
    fresh = heap.heap_count_stop()
    print(count(0), count(200), fresh)
""")


@pytest.mark.parametrize("layout,axis,dtype", [("parallel", -1, "float64"), ("serial", -1, "float64"),
                                               ("parallel", 0, "float64"),
                                               ("parallel", -1, "float32")])
def test_process_with_out_makes_no_heap_call(layout, axis, dtype):
    preload = os.environ.get("SUBBANDMIXER_HEAP_COUNT")
    if not preload:
        pytest.skip("the heap counter is built by the native preset (SUBBANDMIXER_HEAP_COUNT)")
    env = dict(os.environ, LD_PRELOAD=preload)
    done = subprocess.run([sys.executable, "-c", COUNT.format(layout=layout, axis=axis, dtype=dtype)], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    base, many, fresh = map(int, done.stdout.split())
    assert many == base, f"{many - base} heap calls in 200 rounds of process with out="
    # The counter sees the heap: an output array made for the caller is one call at least.
    assert fresh > base
