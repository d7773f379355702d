"""Analysis then synthesis gives the input back, delayed by the reported bank delay, within
each design's SNR floor: a table over designs, trees, stage counts and layouts."""

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import FILTERS, noise, snr_db, snr_floors

# (filter, tree, stages, layout, channels): every design at the default shape, then the
# trees, the ends of the stage range and the single-pin layout crossed with them.
CASES = [(f, "octave", 4, "parallel", 1) for f in FILTERS] + [
    ("32C", "uniform", 3, "serial", 2),
    ("64E", "uniform", 5, "parallel", 1),
    ("32D", "octave", 1, "serial", 1),
    ("32E", "octave", 8, "parallel", 2),
    ("32C", "uniform", 8, "serial", 1),
    ("64E", "octave", 6, "serial", 1),
]


@pytest.mark.parametrize("filter,tree,stages,layout,channels", CASES,
                         ids=[f"{c[0]}_{c[1]}_S{c[2]}_{c[3]}_{c[4]}ch" for c in CASES])
def test_round_trip_within_the_designs_floor(filter, tree, stages, layout, channels):
    bank = sbm.Bank(tree=tree, stages=stages, filter=filter, layout=layout, block=1024)
    taps = 64 if filter == "64E" else 32
    assert bank.delay == (taps - 1) * (2**stages - 1)
    assert len(bank.taps) == taps
    x = noise(12000, channels if channels > 1 else None, seed=stages)
    bands = bank.analyze(x)
    assert len(bands) == (stages + 1 if tree == "octave" else 2**stages)
    y = bank.synthesize(bands)  # the bands remember x: aligned, its length
    assert y.shape == x.shape
    floor = snr_floors()[filter]
    for c in range(channels):
        got = snr_db(np.atleast_2d(x)[c], np.atleast_2d(y)[c])
        assert got >= floor, f"channel {c}: {got:.1f} dB, the floor is {floor} dB"
    # Unaligned, the same samples come out delayed by the bank delay.
    delayed = bank.synthesize(bands, align=False)
    np.testing.assert_array_equal(delayed[..., bank.delay:bank.delay + x.shape[-1]], y)


def test_what_the_plug_in_reports_matches_the_tree():
    bank = sbm.Bank(tree="uniform", stages=3, rate=44100, block=512)
    assert bank.subband_lengths == [64] * 8
    assert bank.subband_rates == [44100 / 8] * 8
    width = 44100 / 16
    assert bank.subband_ranges == [(p * width, (p + 1) * width) for p in range(8)]
    assert bank.texts["Info DRUX"] == f"A/S Bank delay: {bank.delay} samples"
    octave = sbm.Bank(stages=4)
    assert octave.subband_lengths == [64, 64, 128, 256, 512]
    assert octave.subband_ranges[0] == (0.0, 1500.0) and octave.subband_ranges[4] == (12000.0, 24000.0)
    # The prototype the plug-in gives back: linear phase, a low-pass of gain about one.
    h = octave.taps
    np.testing.assert_array_equal(h, h[::-1])
    assert abs(h.sum() - 1.0) < 1e-3
