"""The SubbandMixer bank on NumPy arrays, through the real plug-in libraries.

Two-channel QMF analysis and synthesis trees (octave or uniform, 1 to 8 stages, four
Johnston designs) run by SubbandSplitter and SubbandMixer, hosted by slot as kvhost hosts
them: every output is bit for bit kvhost's on the same settings and input.
"""

from os import PathLike
from typing import Literal, Mapping, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

ArrayLike = npt.ArrayLike
Float64Array = npt.NDArray[np.float64]
Gains = Mapping[int, Union[float, None, Literal["mute"]]]

class Bank:
    """A configuration of the bank and the plug-in libraries that run it.

    tree: 'octave' (stages+1 subbands of halving width) or 'uniform' (2**stages equal).
    stages: 1 to 8. filter: '32C', '32D', '32E', '64E' or 0 to 3.
    layout: 'parallel' or 'serial', SubbandMixer's input pins (the arrays are the same).
    block: full-band samples per block, a multiple of 2**stages. rate: Hz, 1 to 10000000.
    plugin: None for the SubbandMixer installed with the module, else a path (a name
    without a slash is a file in the current folder; a .dll runs under Wine through the
    bridge). SubbandSplitter is loaded from beside it.

    Raises ValueError for a setting it cannot take, OSError for a library that cannot be
    loaded or is not this plug-in.
    """

    def __init__(
        self,
        tree: Literal["octave", "uniform"] = "octave",
        stages: int = 4,
        filter: Union[str, int] = "32C",
        layout: Literal["parallel", "serial"] = "parallel",
        block: int = 1024,
        rate: int = 48000,
        plugin: Union[None, str, PathLike[str]] = None,
    ) -> None: ...
    @property
    def tree(self) -> str: ...
    @property
    def stages(self) -> int: ...
    @property
    def filter(self) -> str:
        """'32C', '32D', '32E' or '64E'."""
    @property
    def layout(self) -> str: ...
    @property
    def block(self) -> int: ...
    @property
    def rate(self) -> int: ...
    @property
    def plugin(self) -> str:
        """The path of the SubbandMixer library loaded."""
    @property
    def delay(self) -> int:
        """The bank delay in full-band samples, as the plug-in reports it."""
    @property
    def subband_count(self) -> int: ...
    @property
    def subband_lengths(self) -> list[int]:
        """Samples of each subband per block, lowest first; they add up to block."""
    @property
    def subband_rates(self) -> list[float]:
        """Each subband's sampling rate in Hz, lowest first."""
    @property
    def subband_ranges(self) -> list[tuple[float, float]]:
        """Each subband's (low, high) edges in Hz, lowest first."""
    @property
    def taps(self) -> Float64Array:
        """The chosen prototype h[0] ... h[N-1] as the plug-in gives it back."""
    @property
    def texts(self) -> dict[str, str]:
        """The plug-in's information texts as its host's panel shows them."""
    def analyze(self, x: ArrayLike) -> list[Float64Array]:
        """Splits a whole signal, (n,) or (channels, n), into its subbands, lowest first.

        The subbands cover x and the bank delay's tail, so that synthesize gives all of
        x back.
        """
    def synthesize(
        self,
        bands: Sequence[ArrayLike],
        align: bool = False,
        length: Optional[int] = None,
        gains: Optional[Gains] = None,
    ) -> Float64Array:
        """Rebuilds the full-band signal from its subbands.

        align drops the bank delay; length keeps that many samples per channel; gains
        {subband: dB, or None to mute} scales subbands first, which leaves the aliasing
        around the scaled bands' edges uncancelled (up to about -6 dB right at a muted
        band's edge, the prototype's stop-band level away from it).
        """
    def splitter(self, channels: int = 1) -> Splitter:
        """The analysis half as a stream, one SubbandSplitter instance per channel."""
    def mixer(self, channels: int = 1) -> Mixer:
        """The synthesis half as a stream, one SubbandMixer instance per channel."""
    def response(
        self, gains: Optional[Gains] = None
    ) -> tuple[Float64Array, Float64Array, Float64Array]:
        """(f, magnitude_db, aliasing_db) of the round trip, as kvhost response measures it."""

class Splitter:
    """The analysis half as a stream of blocks: state kept from one call to the next."""

    @property
    def channels(self) -> int: ...
    @property
    def subband_lengths(self) -> list[int]: ...
    def process(
        self, block: ArrayLike, out: Optional[Sequence[Float64Array]] = None
    ) -> list[Float64Array]:
        """Splits whole blocks; releases the GIL; with out= it allocates nothing."""
    def reset(self) -> None:
        """Back to the state of a stream that has only seen silence."""

class Mixer:
    """The synthesis half as a stream of blocks: state kept from one call to the next."""

    @property
    def channels(self) -> int: ...
    @property
    def subband_lengths(self) -> list[int]: ...
    def process(
        self, bands: Sequence[ArrayLike], out: Optional[Float64Array] = None
    ) -> Float64Array:
        """Rebuilds whole blocks, delayed by the bank delay; releases the GIL; with out=
        it allocates nothing."""
    def reset(self) -> None:
        """Back to the state of a stream that has only seen silence."""
