"""The streams keep their state from one call to the next: block by block, in calls of any
number of whole blocks, they give the very bits of the whole-signal calls."""

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import noise

CHUNKINGS = {"one_block_at_a_time": [1] * 12, "mixed": [3, 1, 5, 2, 1], "all_at_once": [12]}


@pytest.mark.parametrize("channels", [None, 2], ids=["mono", "stereo"])
@pytest.mark.parametrize("chunks", CHUNKINGS.values(), ids=CHUNKINGS.keys())
def test_streaming_equals_whole_signal(chunks, channels):
    bank = sbm.Bank(tree="uniform", stages=3, filter="64E", block=256)
    m = bank.block
    x = noise(m * sum(chunks), channels, seed=3)
    whole_bands = bank.analyze(x)
    whole = bank.synthesize(whole_bands, align=False)  # delayed, as the streams are
    split, mix = bank.splitter(channels or 1), bank.mixer(channels or 1)
    at, pieces, band_pieces = 0, [], []
    for k in chunks:
        bands = split.process(x[..., at * m:(at + k) * m])
        band_pieces.append(bands)
        pieces.append(mix.process(bands))
        at += k
    streamed = np.concatenate(pieces, axis=-1)
    np.testing.assert_array_equal(streamed, whole[..., :streamed.shape[-1]])
    for p, length in enumerate(bank.subband_lengths):
        got = np.concatenate([b[p] for b in band_pieces], axis=-1)
        np.testing.assert_array_equal(got, whole_bands[p][..., :at * length])


def test_out_arrays_are_written_and_returned():
    bank = sbm.Bank()
    x = noise(2 * bank.block, seed=4)
    split, mix = bank.splitter(), bank.mixer()
    expected = bank.mixer().process(bank.splitter().process(x))
    bands_out = [np.full(2 * n, np.nan) for n in bank.subband_lengths]
    y_out = np.full(2 * bank.block, np.nan)
    assert split.process(x, out=bands_out) is bands_out
    assert mix.process(bands_out, out=y_out) is y_out
    np.testing.assert_array_equal(y_out, expected)


def test_reset_forgets_what_was_seen():
    bank = sbm.Bank(stages=2, block=64)
    x = noise(64, seed=5)
    split, mix = bank.splitter(), bank.mixer()
    first = mix.process(split.process(x))
    mix.process(split.process(noise(64, seed=6)))
    split.reset()
    mix.reset()
    np.testing.assert_array_equal(mix.process(split.process(x)), first)
