#!/usr/bin/env python3
"""subbandmixer beside PyWavelets, measured in one run on the same array.

The peer: pywt.wavedec / pywt.waverec with a Daubechies wavelet as long as the bank's
prototype (db16: 32 taps, db32: 64 taps), to the same depth as the octave tree's stages.
Three rows per configuration:
  whole signal   analyze + synthesize against wavedec + waverec, on the whole array
  1024 blocks    Splitter.process + Mixer.process (out= arrays, state kept) against
                 wavedec + waverec of each block on its own, in a Python loop
  per call       one Mixer.process on the shortest block the tree takes, the cost of a call
                 with next to no samples (the module's and the plug-in's fixed cost)
Each time is the best of several repeats. Run it pinned to one core:

  PYTHONPATH=build/bench/bin taskset -c 2 /usr/bin/python3 bench/python/pywt_bench.py
"""

import argparse
import time
import warnings

import numpy as np
import pywt

import subbandmixer as sbm


def best(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=10.0, help="signal length (default 10)")
    parser.add_argument("--repeats", type=int, default=5, help="repeats per figure (default 5)")
    args = parser.parse_args()
    rate, block = 48000, 1024
    n = int(args.seconds * rate) // block * block
    x = np.random.default_rng(1).uniform(-1.0, 1.0, n)
    print(f"{n} samples ({n / rate:.1f} s at {rate} Hz), best of {args.repeats}; "
          "ratio = PyWavelets time / subbandmixer time (above 1: subbandmixer faster)")
    print("PyWavelets filters the two bands of a node apart, with twice the multiply-adds of "
          "subbandmixer's fused nodes,\nwhich share them: a ratio of 2 is the same speed per "
          "multiply-add")
    print(f"{'configuration':<24} {'row':<14} {'subbandmixer':>14} {'PyWavelets':>14} {'ratio':>7}")
    for filter, wavelet in (("32C", "db16"), ("64E", "db32")):
        for stages in (4, 8):
            bank = sbm.Bank(tree="octave", stages=stages, filter=filter, block=block, rate=rate)
            assert pywt.Wavelet(wavelet).dec_len == len(bank.taps)
            name = f"{filter}/{wavelet}, {stages} stages"

            def ours_whole():
                bank.synthesize(bank.analyze(x), align=True, length=n)

            def theirs_whole():
                pywt.waverec(pywt.wavedec(x, wavelet, level=stages), wavelet)

            split, mix = bank.splitter(), bank.mixer()
            bands = [np.empty(length) for length in bank.subband_lengths]
            y = np.empty(block)
            blocks = [x[k:k + block] for k in range(0, n, block)]

            def ours_blocks():
                for b in blocks:
                    split.process(b, out=bands)
                    mix.process(bands, out=y)

            # PyWavelets keeps no state between calls: each block is transformed on its own,
            # its edges extended, which is what a block loop over it can do (at 8 levels a
            # 1024-sample block is all edge, and PyWavelets warns so; the work is the same).
            def theirs_blocks():
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", UserWarning)
                    for b in blocks:
                        pywt.waverec(pywt.wavedec(b, wavelet, level=stages), wavelet)

            rows = [("whole signal", best(ours_whole, args.repeats),
                     best(theirs_whole, args.repeats)),
                    (f"{block} blocks", best(ours_blocks, args.repeats),
                     best(theirs_blocks, args.repeats))]
            for row, ours, theirs in rows:
                print(f"{name:<24} {row:<14} {ours * 1e3:>11.2f} ms {theirs * 1e3:>11.2f} ms "
                      f"{theirs / ours:>7.2f}")

    # The fixed cost of one call: the shortest block of a one-stage bank, many calls.
    bank = sbm.Bank(stages=1, block=2)
    mix = bank.mixer()
    bands = [np.zeros(1), np.zeros(1)]
    y = np.empty(2)
    calls = 20000

    def many_calls():
        for _ in range(calls):
            mix.process(bands, out=y)

    per_call = best(many_calls, args.repeats) / calls
    print(f"{'per call':<24} {'2 samples':<14} {per_call * 1e6:>11.2f} us  (Mixer.process with out=, "
          "1 stage)")


if __name__ == "__main__":
    main()
