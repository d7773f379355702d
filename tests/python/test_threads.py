"""Safe from every thread: each pair of a stream's methods driven from two threads at once
leaves it whole, and Ctrl-C stops a long whole-signal call between runs of blocks with the
bank usable afterwards."""

import _thread
import itertools
import pickle
import signal
import sys
import threading

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import noise

BANK = dict(tree="uniform", stages=3, filter="64E", block=64)
BLOCKS = 4000  # one process call: long enough for the other thread to meet it inside


def stream_input(bank, kind):
    if kind == "splitter":
        return noise(BLOCKS * bank.block, 2, seed=21)
    return [noise(BLOCKS * n, 2, seed=22 + p) for p, n in enumerate(bank.subband_lengths)]


def busy(error):
    return isinstance(error, RuntimeError) and "in use in another thread" in str(error)


# Each method of a stream: the call, and the refusals it may meet while another thread runs.
METHODS = {
    "process": (lambda s, x: s.process(x), busy),
    "reset": (lambda s, x: s.reset(), busy),
    "repr": (lambda s, x: repr(s), lambda e: False),
    "properties": (lambda s, x: (s.channels, s.subband_lengths, s.delay), lambda e: False),
    "pickle": (lambda s, x: pickle.dumps(s),
               lambda e: isinstance(e, TypeError) and "does not pickle" in str(e)),
}
PAIRS = list(itertools.combinations_with_replacement(METHODS, 2))


@pytest.mark.parametrize("kind", ["splitter", "mixer"])
@pytest.mark.parametrize("first,second", PAIRS, ids=[f"{a}-{b}" for a, b in PAIRS])
def test_two_threads_on_one_stream(kind, first, second):
    bank = sbm.Bank(**BANK)
    stream = getattr(bank, kind)(2)
    x = stream_input(bank, kind)
    fresh = getattr(bank, kind)(2).process(x)
    # The first thread's calls run while the second's repeat; both must come back whole.
    looping, done = threading.Event(), threading.Event()
    errors, refused = [], {first: 0, second: 0}

    def run(name, repeat):
        # The first thread makes three calls that go through; the second repeats its own
        # until the first is done.
        call, allowed = METHODS[name]
        through = 0
        if not repeat:
            looping.wait(10)
        for i in range(1000000):
            if (not repeat and through == 3) or (repeat and done.is_set() and i > 0):
                break
            looping.set()
            try:
                call(stream, x)
                through += 1
            except Exception as e:  # noqa: BLE001 - judged below
                if allowed(e):
                    refused[name] += 1
                    through += name == "pickle"
                else:
                    errors.append(f"{name}: {type(e).__name__}: {e}")

    one = threading.Thread(target=lambda: (run(first, False), done.set()))
    two = threading.Thread(target=lambda: run(second, True))
    one.start()
    two.start()
    one.join()
    two.join()
    assert errors == []
    guarded = {"process", "reset"}
    if first == "process" and second in guarded:
        assert refused[second] > 0, f"{second} never met process inside the guard"
    # Whatever ran between them, the stream is whole: reset, it gives a fresh stream's bits.
    stream.reset()
    got = stream.process(x)
    for g, w in zip(got if kind == "splitter" else [got], fresh if kind == "splitter" else [fresh]):
        np.testing.assert_array_equal(g, w)


@pytest.mark.parametrize("call", ["analyze", "synthesize"])
def test_ctrl_c_stops_a_long_call_between_runs_of_blocks(call):
    settings = dict(tree="uniform", stages=8, filter="64E", block=256)
    bank = sbm.Bank(**settings)
    n = 4_000_000  # a fifth of a second of work or more
    args = ((np.zeros(n),) if call == "analyze" else
            ([np.zeros(n // bank.block * m) for m in bank.subband_lengths],))
    # Called through the class, the method is the builtin itself, whose calls the profiler
    # sees begin and end.
    method = getattr(sbm.Bank, call).__func__
    inside, handled, ends, seen = threading.Event(), threading.Event(), [], []

    def profile(frame, event, arg):
        if arg is method:
            if event == "c_call":
                inside.set()
            elif event in ("c_return", "c_exception"):
                ends.append(event)

    def interrupt(times):
        inside.wait(10)
        for _ in range(times):
            handled.clear()
            _thread.interrupt_main()
            handled.wait(10)

    def run(handler, times):
        inside.clear()
        ends.clear()
        previous = signal.signal(signal.SIGINT, handler)
        interrupter = threading.Thread(target=interrupt, args=(times,))
        interrupter.start()
        try:
            sys.setprofile(profile)
            try:
                method(bank, *args)
                outcome = "ran to its end"
            except KeyboardInterrupt:
                outcome = "interrupted"
            finally:
                sys.setprofile(None)
            interrupter.join()
        finally:
            signal.signal(signal.SIGINT, previous)
        return outcome

    # A handler that lets the call go on runs at every check: three times within one call.
    def note(signum, frame):
        seen.append(not ends)
        handled.set()

    assert run(note, 3) == "ran to its end"
    assert seen == [True, True, True], "Ctrl-C was seen only once the call had run"

    # Python's own raises KeyboardInterrupt from inside the call.
    def stop(signum, frame):
        handled.set()
        raise KeyboardInterrupt

    assert run(stop, 1) == "interrupted"
    assert ends == ["c_exception"]
    x = noise(5000, seed=23)
    np.testing.assert_array_equal(bank.synthesize(bank.analyze(x)),
                                  sbm.Bank(**settings).synthesize(bank.analyze(x)))
