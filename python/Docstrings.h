// The module's documentation as help() shows it: numpydoc, each call's first line its
// signature (so that inspect.signature, and the stub's check, read it), and examples that
// the test suite runs with doctest.
#pragma once

namespace doc {

// Becomes the module's __doc__ through module.doc(), and opens with prose because a module has no
// signature. In the example synthesize is given neither axis nor length: the Bands list that
// analyze returns carries axis 0 and length 48000, which is how y gets the shape (48000, 2) again.
inline constexpr char kModule[] = R"doc(The SubbandMixer bank on NumPy arrays.

Two-channel QMF analysis and synthesis trees (octave or uniform, 1 to 8 stages, four
Johnston designs) run through the real plug-in libraries SubbandSplitter and SubbandMixer,
driven by slot as kvhost drives them, so that every output is bit for bit kvhost's on the
same settings and input.

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> bank = sbm.Bank(stages=4, filter="32C")
>>> x = np.random.default_rng(0).uniform(-1, 1, (48000, 2))   # (frames, channels)
>>> bands = bank.analyze(x, axis=0)                             # lowest subband first
>>> y = bank.synthesize(bands)                                  # x back, shape and all
>>> y.shape, bool(np.max(np.abs(y - x)) < 0.01)
((48000, 2), True)
)doc";

// The example's numbers follow from its settings: 32 taps and 3 stages give a delay of
// (32-1)*(2**3-1) = 217, the uniform tree has 2**3 = 8 subbands, and a block of 512 leaves 512/8 =
// 64 samples in each. The doctest compares the repr line as text, so a change in Bank::Describe or
// SettingsText has to be made here too.
inline constexpr char kBank[] =
    R"doc(A configuration of the bank and the plug-in libraries that run it.

Parameters
----------
tree : {'octave', 'uniform'}
    stages+1 subbands of halving width, or 2**stages of equal width.
stages : int
    1 to 8.
filter : {'32C', '32D', '32E', '64E'} or int
    The prototype design, or its number 0 to 3.
layout : {'parallel', 'serial'}
    SubbandMixer's input pins, one per subband or all on one; the arrays are the same
    either way.
block : int
    Full-band samples per block, a multiple of 2**stages, up to 1048576.
rate : int
    The full-band rate in Hz, 1 to 10000000 (a float holding a whole number is taken).
plugin : None, str or os.PathLike
    The SubbandMixer library: None for the one installed with the module; a path for
    another build (a name without a slash is a file in the current folder); a .dll runs
    the Windows DLL under Wine through the bridge. SubbandSplitter is loaded from beside it.

Raises
------
TypeError
    For an argument of another type (``stages="4"``), in one line.
ValueError
    For a setting the bank cannot take, in one line saying what it takes.
OSError
    For a library that cannot be loaded or is not this plug-in.

Notes
-----
A Bank pickles as its settings and, when one was named, its library's path; unpickled, it
loads the libraries anew, so it travels to multiprocessing, concurrent.futures and Dask
workers. Its methods may be called from any thread.

Examples
--------
>>> import subbandmixer as sbm
>>> bank = sbm.Bank(tree="uniform", stages=3, block=512, rate=44100)
>>> bank
subbandmixer.Bank(tree='uniform', stages=3, filter='32C', layout='parallel', block=512, rate=44100)
>>> bank.delay, bank.subband_count, bank.subband_lengths[:2]
(217, 8, [64, 64])
)doc";

// Written by hand because the module turns pybind11's own signatures off, so the defaults here
// must be kept equal to the py::arg defaults of the constructor. CPython takes the text up to the
// line "--" and the blank line after it as the signature; without that exact ending,
// inspect.signature finds none.
inline constexpr char kInit[] =
    "__init__(self, /, tree='octave', stages=4, filter='32C', layout='parallel', block=1024, "
    "rate=48000, plugin=None)\n--\n\nSee help(Bank).";

// The raw string starts with the method's name right after its opening parenthesis, since a line
// break before it would hide the signature from CPython. In the example the delay is 31*3 = 93, so
// 1000 samples need ceil(1093/256) = 5 blocks, not the 4 that the signal alone would fill.
// Subbands of 64, 64 and 128 samples per block then hold 320, 320 and 640.
inline constexpr char kAnalyze[] = R"doc(analyze(self, /, x, axis=-1)
--

Splits a whole signal into its subbands.

Parameters
----------
x : array_like
    (frames,), (channels, frames), or (frames, channels) with ``axis=0``. float32 (and
    float16) gives float32 subbands; any other real dtype gives float64, integers taken by
    value as scipy.signal takes them (int16 full scale is 32768, not 1).
axis : int
    The time axis, -1 (the last) or 0.

Returns
-------
Bands
    A list of arrays, lowest subband first, with the samples of each along ``axis``:
    blocks*subband_lengths[p] of them, the blocks that cover x and the bank delay's tail
    (the subbands kvhost analyze writes). It remembers x's length and axis, so that
    synthesize gives x back.

Raises
------
ValueError
    For an empty or 3-dimensional x, or one whose time axis holds less than one block
    while the other axis holds many times more: a (frames, channels) array read along the
    wrong axis, refused before anything is allocated.
TypeError
    For complex, datetime or object arrays.
KeyboardInterrupt
    Ctrl-C is seen between runs of blocks; the bank stays usable.

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> bank = sbm.Bank(stages=2, block=256)
>>> bands = bank.analyze(np.ones((2, 1000), np.float32))
>>> [b.shape for b in bands], bands[0].dtype, bands.length
([(2, 320), (2, 320), (2, 640)], dtype('float32'), 1000)
)doc";

// The last example shows what align changes. The default bank's delay is 31*15 = 465, so analyze
// covers 5465 samples with 6 blocks of 1024. Aligned, the remembered length cuts the result back
// to 5000; with align=False that length isn't applied and all 6*1024 = 6144 samples come back, the
// delay at their head.
inline constexpr char kSynthesize[] =
    R"doc(synthesize(self, /, bands, axis=None, align=True, length=None, gains=None)
--

Rebuilds the full-band signal from its subbands.

Parameters
----------
bands : list of array_like
    One array per subband, lowest first, as analyze gives them (or read from kvhost
    analyze's files), all of one shape but along the time axis.
axis : int or None
    The time axis; None takes the axis analyze was given, else -1.
align : bool
    True drops the bank delay, so that the output lines up with the signal analyzed;
    False gives the delayed output, what the plug-in's host hears.
length : int or None
    Samples per channel to keep; None keeps the length analyze was given (when aligned),
    else all that the bands rebuild.
gains : dict or None
    {subband: dB} scales subbands before synthesis, None or 'mute' mutes one (kvhost synth
    --gain, with the same factors). Around the edges of a muted or scaled subband the
    aliasing is no longer cancelled (up to about -6 dB right at a muted band's edge).

Returns
-------
numpy.ndarray
    float32 when every subband is float32, else float64.

Raises
------
ValueError
    For bands of another count, length or shape, a length out of range, or a bad gain.
KeyboardInterrupt
    Ctrl-C is seen between runs of blocks; the bank stays usable.

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> bank = sbm.Bank()
>>> x = np.random.default_rng(1).uniform(-1, 1, 5000)
>>> y = bank.synthesize(bank.analyze(x))
>>> y.shape, bool(np.max(np.abs(y - x)) < 0.01)
((5000,), True)
>>> bank.synthesize(bank.analyze(x), align=False).shape   # delayed, whole blocks
(6144,)
)doc";

// The doctest holds the stream's whole repr, so it changes with the settings text and with the
// delay, here 31*(2**2-1) = 93. The range of channels is also written out in Bank::Stream, in the
// text for a refused count, and the two have to agree.
inline constexpr char kSplitter[] = R"doc(splitter(self, /, channels=1)
--

The analysis half as a stream of blocks, one SubbandSplitter instance per channel.

Parameters
----------
channels : int
    1 to 1024.

Returns
-------
Splitter

Examples
--------
>>> import subbandmixer as sbm
>>> sbm.Bank(stages=2, block=64).splitter(2)
subbandmixer.Splitter(channels=2, tree='octave', stages=2, filter='32C', layout='parallel', block=64, rate=48000, delay=93)
)doc";

// The delay in the Mixer's repr is that of analysis and synthesis together, 93 for two stages, and
// not a share belonging to synthesis: Bank::Stream hands the same reported number to either kind
// of stream.
inline constexpr char kMixer[] = R"doc(mixer(self, /, channels=1)
--

The synthesis half as a stream of blocks, one SubbandMixer instance per channel.

Parameters
----------
channels : int
    1 to 1024.

Returns
-------
Mixer

Examples
--------
>>> import subbandmixer as sbm
>>> sbm.Bank(stages=2, block=64).mixer()
subbandmixer.Mixer(channels=1, tree='octave', stages=2, filter='32C', layout='parallel', block=64, rate=48000, delay=93)
)doc";

// The order f, magnitude, aliasing is that of the tuple Bank::Response builds. A bank of 2 stages
// repeats its behaviour every 4 samples, so one impulse can't show the aliasing; it takes one at
// each of the 4 positions. The example looks at the ripple below 20000 Hz, out of the 24000 Hz
// that the default rate covers.
inline constexpr char kResponse[] = R"doc(response(self, /, gains=None)
--

The round trip's magnitude response and aliasing, as kvhost response measures it.

An impulse at each of the 2**stages positions of the bank's period goes through analysis,
the gains and synthesis; the mean of their spectra is the magnitude response, what differs
between them is the aliasing the bank leaves.

Parameters
----------
gains : dict or None
    As for synthesize.

Returns
-------
f, magnitude_db, aliasing_db : numpy.ndarray
    Three arrays over 0 to rate/2.

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> f, magnitude, aliasing = sbm.Bank(stages=2).response()
>>> bool(np.ptp(magnitude[f < 20000]) < 0.1), bool(aliasing.max() < -70)
(True, True)
)doc";

// Starts with a line break and has no signature line, unlike the method docstrings, so it reads as
// a continuation of other text. The guard it describes is needed because the GIL is released while
// the plug-ins run: without the guard a second thread could change the filters' state in the
// middle of a block.
inline constexpr char kStreamNotes[] = R"doc(
Each process call takes whole blocks (a multiple of `block` samples per channel along
the time axis) and carries every filter's state to the next call, so a signal processed
block by block gives the very bits of the whole-signal calls. The output of a Mixer fed by
a Splitter is delayed by `delay` samples: streams keep the plug-in's delay, as its host
hears it.

One thread at a time per stream: every method that touches the filters (process, reset)
takes one guard, and a second thread calling meanwhile gets a RuntimeError. Streams run in
parallel with each other, the GIL released while the plug-ins run. A stream holds its
filters' state and does not pickle: pickle the Bank and make the stream where it runs.
)doc";

// Names the Bank method that makes the stream, because that's where its settings, libraries and
// delay come from; the line for the Mixer below does the same.
inline constexpr char kSplitterClass[] =
    R"doc(The analysis half as a stream of blocks (Bank.splitter()).)doc";
inline constexpr char kMixerClass[] =
    R"doc(The synthesis half as a stream of blocks (Bank.mixer()).)doc";

// A stream doesn't pad as analyze does, so the length has to be a whole number of blocks: with
// block=64, 128 samples are accepted and 100 are not. In the example the subbands take 16, 16 and
// 32 samples per block, and two blocks make 32, 32 and 64. The slash after block makes it
// positional, while out and axis may be named.
inline constexpr char kSplitterProcess[] = R"doc(process(self, block, /, out=None, axis=-1)
--

Splits whole blocks of the full-band signal, keeping every filter's state.

Parameters
----------
block : array_like
    (frames,) or (channels, frames), or (frames, channels) with ``axis=0``; frames a
    multiple of the bank's block length.
out : list of numpy.ndarray, optional
    One C-contiguous array per subband of the result's dtype and shape; written and
    returned. With out= a call makes no heap call once a block of this length has
    been seen.
axis : int
    The time axis.

Returns
-------
list of numpy.ndarray
    The subbands, lowest first.

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> split = sbm.Bank(stages=2, block=64).splitter()
>>> [b.shape for b in split.process(np.zeros(128))]
[(32,), (32,), (64,)]
)doc";

// All subbands have to stand for the same number of blocks k, although their lengths differ. In
// the example they hold 16, 16 and 32 samples, which is k = 1, and the output is one block of 64.
// No delay is dropped here, so a stream's first samples are the bank's delay and not yet the
// signal.
inline constexpr char kMixerProcess[] = R"doc(process(self, bands, /, out=None, axis=-1)
--

Rebuilds whole blocks of the full-band signal from their subbands, keeping every filter's
state; the output is delayed by the bank delay.

Parameters
----------
bands : list of array_like
    One array per subband, lowest first, each k*subband_lengths[p] samples per channel
    along the time axis for k blocks.
out : numpy.ndarray, optional
    A C-contiguous array of k*block samples per channel; written and returned.
axis : int
    The time axis.

Returns
-------
numpy.ndarray

Examples
--------
>>> import numpy as np, subbandmixer as sbm
>>> bank = sbm.Bank(stages=2, block=64)
>>> mix = bank.mixer()
>>> mix.process([np.zeros(n) for n in bank.subband_lengths]).shape
(64,)
)doc";

// Reset changes the same filter state as process, so it takes the same guard, and it raises when
// the guard is held instead of waiting for the other thread to finish.
inline constexpr char kReset[] = R"doc(reset(self, /)
--

Back to the state of a stream that has only seen silence.

Raises
------
RuntimeError
    When another thread is inside this stream's process.
)doc";

// The list analyze returns, in Python: a list that remembers the signal's length and axis.
inline constexpr char kBandsClass[] = R"doc(
class Bands(list):
    """The subbands of a signal, lowest first, as Bank.analyze returns them.

    A list of arrays that remembers the signal it came from: ``length``, the signal's
    samples per channel, and ``axis``, its time axis. Bank.synthesize reads both, so that
    ``bank.synthesize(bank.analyze(x))`` gives x back, shape and all. Editing the arrays in
    place keeps them; a list built anew is a plain list, synthesized in full.

    Parameters
    ----------
    bands : list of numpy.ndarray
        The subbands, lowest first.
    length : int or None
        The signal's samples per channel.
    axis : int
        Its time axis.

    Examples
    --------
    >>> import numpy as np, subbandmixer as sbm
    >>> bands = sbm.Bank(stages=1, block=64).analyze(np.zeros(100))
    >>> bands
    Bands([(96,) float64, (96,) float64], length=100, axis=-1)
    """

    def __init__(self, bands=(), length=None, axis=-1):
        super().__init__(bands)
        self.length = length
        self.axis = axis

    def __repr__(self):
        arrays = ", ".join(f"{getattr(b, 'shape', '?')} {getattr(b, 'dtype', type(b).__name__)}"
                           for b in self)
        return f"Bands([{arrays}], length={self.length}, axis={self.axis})"

    def __reduce__(self):
        return (type(self), (list(self), self.length, self.axis))
)doc";

}  // namespace doc
