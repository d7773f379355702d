"""Arrays as their readers give them: the time axis anywhere, the dtypes NumPy users hand
over, every layout read where it lies, and synthesize(analyze(x)) giving x back, shape
and all."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import noise, snr_db, snr_floors


def bank():
    return sbm.Bank(stages=3, block=128)


def same(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g.dtype == w.dtype and g.shape == w.shape
        np.testing.assert_array_equal(g, w)


@pytest.mark.parametrize("shape,axis", [((3000,), -1), ((2, 3000), -1), ((3000, 2), 0),
                                        ((3, 3000), 1), ((3000, 1), 0)],
                         ids=["mono", "channels_first", "frames_first", "axis_1", "mono_2d"])
def test_synthesize_of_analyze_gives_x_back_shape_and_all(shape, axis):
    b = bank()
    x = noise(int(np.prod(shape)), seed=2).reshape(shape)
    bands = b.analyze(x, axis=axis)
    assert bands.length == 3000 and bands.axis == axis
    y = b.synthesize(bands)
    assert y.shape == x.shape and y.dtype == x.dtype
    assert snr_db(x, y) >= snr_floors()["32C"]
    # align=False keeps the plug-in's delayed output, whole blocks of it.
    delayed = b.synthesize(bands, align=False)
    frames = np.moveaxis(delayed, axis, -1)
    np.testing.assert_array_equal(frames[..., b.delay:b.delay + 3000], np.moveaxis(y, axis, -1))
    assert frames.shape[-1] % b.block == 0


def test_the_axis_reads_the_same_samples_as_the_transpose():
    b = bank()
    x = noise(2 * 1000, seed=3).reshape(2, 1000)
    channels_first = b.analyze(x)
    frames_first = b.analyze(np.ascontiguousarray(x.T), axis=0)
    same([f.T for f in frames_first], channels_first)
    assert all(f.flags.c_contiguous for f in frames_first)
    np.testing.assert_array_equal(b.synthesize(frames_first).T, b.synthesize(channels_first))
    # The streams take the axis too, and give the very bits.
    split, mix = b.splitter(2), b.mixer(2)
    block = np.ascontiguousarray(x[:, :256].T)
    bands = split.process(block, axis=0)
    same([f.T for f in bands], b.splitter(2).process(x[:, :256]))
    np.testing.assert_array_equal(mix.process(bands, axis=0).T,
                                  b.mixer(2).process([f.T.copy() for f in bands]))


# (name, what x becomes, the dtype that comes out, what it must equal computed in float64)
DTYPES = [
    ("float32", lambda x: x.astype(np.float32), np.float32, lambda x: x.astype(np.float32)),
    ("float16", lambda x: x.astype(np.float16), np.float32, lambda x: x.astype(np.float16)),
    ("int16_by_value", lambda x: (x * 3e4).astype(np.int16), np.float64,
     lambda x: (x * 3e4).astype(np.int16)),
    ("uint8", lambda x: (x * 100 + 128).astype(np.uint8), np.float64,
     lambda x: (x * 100 + 128).astype(np.uint8)),
    ("bool", lambda x: x > 0, np.float64, lambda x: x > 0),
    ("big_endian", lambda x: x.astype(">f8"), np.float64, lambda x: x),
    ("strided", lambda x: np.repeat(x, 2)[::2], np.float64, lambda x: x),
    ("reversed", lambda x: x[::-1].copy()[::-1], np.float64, lambda x: x),
    ("list", lambda x: list(x), np.float64, lambda x: x),
]


@pytest.mark.parametrize("make,dtype,reference", [d[1:] for d in DTYPES],
                         ids=[d[0] for d in DTYPES])
def test_dtypes_as_scipy_takes_them(make, dtype, reference):
    b = bank()
    x = noise(700, seed=4)
    bands = b.analyze(make(x))
    # The plug-ins compute in float64: float32 subbands are the float64 ones rounded once.
    want = b.analyze(np.asarray(reference(x), dtype=np.float64))
    same(bands, [w.astype(dtype) for w in want])
    y = b.synthesize(bands)
    assert y.dtype == dtype
    if dtype == np.float32:
        widened = sbm.Bands([a.astype(np.float64) for a in bands], bands.length, bands.axis)
        np.testing.assert_array_equal(y, b.synthesize(widened).astype(np.float32))


def test_mixed_subband_dtypes_rebuild_in_float64():
    b = bank()
    bands = b.analyze(noise(600, seed=5))
    mixed = sbm.Bands([a.astype(np.float32) if p % 2 else a for p, a in enumerate(bands)],
                      bands.length, bands.axis)
    y = b.synthesize(mixed)
    assert y.dtype == np.float64
    np.testing.assert_array_equal(
        y, b.synthesize([a.astype(np.float32).astype(np.float64) if p % 2 else a
                         for p, a in enumerate(bands)], length=600))


def test_a_plain_list_of_bands_rebuilds_all_it_holds():
    b = bank()
    bands = b.analyze(noise(600, seed=6))
    y = b.synthesize(list(bands))
    assert y.shape == (bands[0].size * b.block // b.subband_lengths[0] - b.delay,)
    np.testing.assert_array_equal(y[:600], b.synthesize(bands))


PEAK = textwrap.dedent("""
    import resource, sys, numpy as np, subbandmixer as sbm
    bank = sbm.Bank()
    x = np.zeros({shape})
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        bands = bank.analyze(x{axis})
        outcome = "done"
    except ValueError as e:
        outcome = str(e)
        bands = []
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(grown * 1024, sum(b.nbytes for b in bands) + x.nbytes)
    print(outcome)
""")


def peak(shape, axis=""):
    done = subprocess.run([sys.executable, "-c", PEAK.format(shape=shape, axis=axis)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    numbers, outcome = done.stdout.splitlines()
    grown, result = map(int, numbers.split())
    return grown, result, outcome


def test_frames_channels_without_axis_is_refused_before_allocating():
    # A 6-second stereo file as soundfile reads it: 288000 "channels" of 2 samples each.
    grown, _, outcome = peak("(288000, 2)")
    assert "(axis=-1) holds 2 samples, fewer than one 1024-sample block" in outcome
    assert "takes axis=0" in outcome
    assert grown < 16 << 20, f"the refusal grew the process by {grown >> 20} MB"


def test_many_channels_take_what_the_result_takes():
    # 1500 short channels: each used to hold an instance of each half for the whole call.
    # (The allowance is the result and x.)
    grown, result, outcome = peak("(1500, 1000)")
    assert outcome == "done"
    assert grown < result + (40 << 20), f"{grown >> 20} MB for a {result >> 20} MB result"
