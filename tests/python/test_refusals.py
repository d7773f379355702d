"""What the module refuses, in kvhost's words where kvhost refuses the same: one line, a
ValueError for what the caller gave, an OSError for a library, and nothing written."""

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import BIN, noise

BANK = dict(stages=4, block=1024)


def bands_of(bank, blocks=1):
    return [np.zeros(blocks * n) for n in bank.subband_lengths]


def bank():
    return sbm.Bank(**BANK)


# (name, the call, the error, part of its one line)
REFUSALS = [
    ("stages_out_of_range", lambda: sbm.Bank(stages=9), ValueError,
     "stages takes a number of stages from 1 to 8, not '9'"),
    ("unknown_filter", lambda: sbm.Bank(filter="32X"), ValueError,
     "filter takes 32C, 32D, 32E, 64E or 0 to 3, not '32X'"),
    ("unknown_tree", lambda: sbm.Bank(tree="dyadic"), ValueError,
     "tree takes octave or uniform, not 'dyadic'"),
    ("unknown_layout", lambda: sbm.Bank(layout="pins"), ValueError,
     "layout takes parallel or serial, not 'pins'"),
    ("block_not_a_multiple", lambda: sbm.Bank(stages=4, block=1000), ValueError,
     "the block length 1000 is not a multiple of 2^4 = 16"),
    ("block_too_long", lambda: sbm.Bank(block=1 << 21), ValueError,
     "block takes a block length in samples from 1 to 1048576"),
    ("rate_zero", lambda: sbm.Bank(rate=0), ValueError, "rate takes a rate in Hz from 1 to 10000000"),
    ("plugin_name_without_a_slash", lambda: sbm.Bank(plugin="libc.so.6"), OSError,
     "cannot load ./libc.so.6"),
    ("plugin_missing", lambda: sbm.Bank(plugin="/nonexistent/SubbandMixer.so"), OSError,
     "cannot load /nonexistent/SubbandMixer.so"),
    ("plugin_not_this_plug_in", lambda: sbm.Bank(plugin=str(BIN / "SubbandSplitter.so")), OSError,
     "not SubbandMixer: name the library of the synthesis half"),
    ("bands_too_few", lambda: bank().synthesize(bands_of(bank())[:4]), ValueError,
     "expected 5 subbands for the octave tree, 4 stages (one array per subband, lowest first), got 4"),
    ("bands_of_unequal_length", lambda: bank().synthesize(bands_of(bank())[:4] + [np.zeros(300)]),
     ValueError, "bands[4]: 300 samples, expected 512 to last as long as bands[0] (64 samples)"),
    ("bands_not_whole_blocks", lambda: bank().synthesize([np.zeros(65)] + bands_of(bank())[1:]),
     ValueError, "bands[0]: 65 samples, not a whole number of blocks of 64"),
    ("bands_of_other_channels",
     lambda: bank().synthesize([np.zeros((2, 64))] + bands_of(bank())[1:]), ValueError,
     "bands[1] has another shape than bands[0]"),
    ("bands_shorter_than_the_delay", lambda: sbm.Bank(stages=4, block=16).synthesize(
        bands_of(sbm.Bank(stages=4, block=16)), align=True), ValueError,
     "the subbands are shorter than the bank delay"),
    ("gain_of_no_band", lambda: bank().synthesize(bands_of(bank()), gains={7: 3.0}), ValueError,
     "gains[7]: there is no subband 7 (this bank has 5, 0 to 4)"),
    ("gain_not_a_number", lambda: bank().synthesize(bands_of(bank()), gains={1: "loud"}), ValueError,
     "gains[1] = loud: the gain is a number of dB up to +120, or None (or 'mute') to mute"),
    ("gain_too_high", lambda: bank().response(gains={1: 121}), ValueError,
     "gains[1] = 121: the gain is a number of dB up to +120"),
    ("split_block_of_another_length", lambda: bank().splitter().process(np.zeros(1000)), ValueError,
     "the block holds 1000 samples per channel; the bank takes whole blocks of 1024"),
    ("split_channels_differ", lambda: bank().splitter(2).process(np.zeros(1024)), ValueError,
     "this stream runs 2 channels"),
    ("split_out_of_another_shape",
     lambda: bank().splitter().process(np.zeros(1024), out=bands_of(bank(), 2)), ValueError,
     "out[0] must be a writable float64 C-contiguous array of shape (64,)"),
    ("mix_out_of_another_dtype",
     lambda: bank().mixer().process(bands_of(bank()), out=np.zeros(1024, np.float32)), ValueError,
     "out must be a writable float64 C-contiguous array of shape (1024,)"),
    ("mix_not_a_list", lambda: bank().mixer().process(np.zeros(1024)), ValueError,
     "bands must be a list of arrays"),
    # Wrong types, each in one line naming the argument (pybind11's own were four).
    ("stages_a_str", lambda: sbm.Bank(stages="4"), TypeError,
     "stages takes a number of stages from 1 to 8, not the str '4'"),
    ("stages_a_fraction", lambda: sbm.Bank(stages=4.5), TypeError, "not the float '4.5'"),
    ("stages_a_bool", lambda: sbm.Bank(stages=True), TypeError, "not the bool 'True'"),
    ("block_past_64_bits", lambda: sbm.Bank(block=2**64), ValueError,
     "block takes a block length in samples from 1 to 1048576, not '18446744073709551616'"),
    ("rate_nan", lambda: sbm.Bank(rate=float("nan")), ValueError,
     "rate takes a rate in Hz from 1 to 10000000, not 'nan'"),
    ("rate_a_fraction", lambda: sbm.Bank(rate=44100.5), ValueError, "not '44100.5'"),
    ("tree_a_number", lambda: sbm.Bank(tree=1), TypeError,
     "tree takes octave or uniform, not the int '1'"),
    ("length_past_64_bits", lambda: bank().synthesize(bands_of(bank(), 2), length=2**70),
     ValueError, "length takes a number of samples per channel, or None, not '1180591620717411303424'"),
    ("length_past_the_bands", lambda: bank().synthesize(bands_of(bank(), 2), length=2000),
     ValueError, "length takes 0 to 1583 samples, what these bands rebuild once the bank delay is dropped"),
    ("align_not_a_bool", lambda: bank().synthesize(bands_of(bank()), align="yes"), TypeError,
     "align takes True or False, not the str 'yes'"),
    ("axis_out_of_bounds", lambda: bank().analyze(np.zeros((2, 2048)), axis=2), ValueError,
     "axis 2 is out of bounds for x, 2-dimensional"),
    ("axis_a_float", lambda: bank().analyze(np.zeros(2048), axis=0.0), TypeError,
     "axis takes an axis of the array"),
    ("frames_channels_without_axis", lambda: bank().analyze(np.zeros((48000, 2))), ValueError,
     "a (frames, channels) array, as soundfile and scipy.io.wavfile read it, takes axis=0"),
    ("a_block_of_frames_channels", lambda: bank().splitter(2).process(np.zeros((1024, 2))),
     ValueError, "takes axis=0"),
    ("analyze_complex", lambda: bank().analyze(np.ones(2048) + 1j), TypeError,
     "x holds complex numbers (complex128): the bank takes real samples"),
    ("analyze_datetime", lambda: bank().analyze(np.arange(2048).astype("datetime64[s]")),
     TypeError, "x holds datetime64[s] values, not samples"),
    ("analyze_objects", lambda: bank().analyze(np.array([None] * 2048)), TypeError,
     "x must be an array of numbers, not of object"),
    ("analyze_3d", lambda: bank().analyze(np.zeros((2, 2, 2048))), ValueError,
     "x must be (frames,), (channels, frames), or (frames, channels) with axis=0, not 3-dimensional"),
    ("split_complex_block", lambda: bank().splitter().process(np.zeros(1024, np.complex64)),
     TypeError, "the block holds complex numbers (complex64)"),
    ("stream_of_10000_channels", lambda: bank().splitter(channels=10000), ValueError,
     "channels takes 1 to 1024 (one plug-in instance each), not '10000'"),
    ("mixer_of_a_float_channel_count", lambda: bank().mixer(channels=2.0), TypeError,
     "channels takes 1 to 1024, not the float '2.0'"),
    ("analyze_nothing", lambda: bank().analyze(np.zeros(0)), ValueError, "x holds no samples"),
    ("analyze_not_numbers", lambda: bank().analyze(["a", "b"]), TypeError,
     "x must be an array of numbers, not of <U1"),
]


@pytest.mark.parametrize("call,error,expected", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refused_in_one_line(call, error, expected):
    with pytest.raises(error) as caught:
        call()
    message = str(caught.value)
    assert "\n" not in message
    assert expected in message


def test_a_refused_call_writes_nothing():
    b = bank()
    mix = b.mixer()
    out = np.full(1024, np.nan)
    with pytest.raises(ValueError):
        mix.process(bands_of(b)[:4] + [np.zeros(300)], out=out)
    assert np.isnan(out).all()
    split = b.splitter()
    outs = [np.full(n, np.nan) for n in b.subband_lengths]
    outs[3] = np.full(b.subband_lengths[3], np.nan, np.float32)
    with pytest.raises(ValueError):
        split.process(noise(1024), out=outs)
    assert all(np.isnan(o).all() for o in outs)
    # And the stream goes on as if the refused call had not been made.
    x = noise(1024, seed=9)
    np.testing.assert_array_equal(mix.process(split.process(x)),
                                  b.mixer().process(b.splitter().process(x)))
