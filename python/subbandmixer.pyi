"""The SubbandMixer bank on NumPy arrays, through the real plug-in libraries.

Two-channel QMF analysis and synthesis trees (octave or uniform, 1 to 8 stages, four
Johnston designs) run by SubbandSplitter and SubbandMixer, hosted by slot as kvhost hosts
them: every output is bit for bit kvhost's on the same settings and input.
"""

from os import PathLike
from typing import Any, Literal, Mapping, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

_ArrayLike = npt.ArrayLike
# float32 in gives float32 out; any other real dtype gives float64.
_Samples = Union[npt.NDArray[np.float64], npt.NDArray[np.float32]]
_Gains = Mapping[int, Union[float, None, Literal["mute"]]]

class Bands(list[_Samples]):
    """The subbands of a signal, lowest first, remembering its length and time axis."""

    length: Optional[int]
    axis: int
    def __init__(
        self, bands: Sequence[_Samples] = ..., length: Optional[int] = ..., axis: int = ...
    ) -> None: ...
    def __reduce__(self) -> tuple[Any, ...]: ...

class Bank:
    """A configuration of the bank and the plug-in libraries that run it (see help(Bank)).

    Pickles as its settings and the library's path when one was named.
    """

    def __init__(
        self,
        tree: Literal["octave", "uniform"] = "octave",
        stages: int = 4,
        filter: Union[str, int] = "32C",
        layout: Literal["parallel", "serial"] = "parallel",
        block: int = 1024,
        rate: Union[int, float] = 48000,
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
    def taps(self) -> npt.NDArray[np.float64]:
        """The chosen prototype h[0] ... h[N-1] as the plug-in gives it back."""
    @property
    def texts(self) -> dict[str, str]:
        """The plug-in's information texts as its host's panel shows them."""
    def analyze(self, x: _ArrayLike, axis: int = -1) -> Bands:
        """Splits a whole signal into its subbands, lowest first, along `axis`."""
    def synthesize(
        self,
        bands: Sequence[_ArrayLike],
        axis: Optional[int] = None,
        align: bool = True,
        length: Optional[int] = None,
        gains: Optional[_Gains] = None,
    ) -> _Samples:
        """Rebuilds the full-band signal: synthesize(analyze(x)) gives x back."""
    def splitter(self, channels: int = 1) -> Splitter:
        """The analysis half as a stream, one SubbandSplitter instance per channel."""
    def mixer(self, channels: int = 1) -> Mixer:
        """The synthesis half as a stream, one SubbandMixer instance per channel."""
    def response(
        self, gains: Optional[_Gains] = None
    ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
        """(f, magnitude_db, aliasing_db) of the round trip, as kvhost response measures it."""
    def __getstate__(self) -> tuple[Any, ...]: ...
    def __setstate__(self, state: tuple[Any, ...]) -> None: ...

class Splitter:
    """The analysis half as a stream of blocks: state kept from one call to the next."""

    # Made by Bank.splitter() or Bank.mixer(); called directly, it raises TypeError.
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    @property
    def channels(self) -> int: ...
    @property
    def subband_lengths(self) -> list[int]: ...
    @property
    def delay(self) -> int: ...
    def process(
        self, block: _ArrayLike, /, out: Optional[Sequence[_Samples]] = None, axis: int = -1
    ) -> list[_Samples]:
        """Splits whole blocks; releases the GIL; with out= it allocates nothing."""
    def reset(self) -> None:
        """Back to the state of a stream that has only seen silence."""
    def __reduce__(self) -> Any: ...

class Mixer:
    """The synthesis half as a stream of blocks: state kept from one call to the next."""

    # Made by Bank.splitter() or Bank.mixer(); called directly, it raises TypeError.
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    @property
    def channels(self) -> int: ...
    @property
    def subband_lengths(self) -> list[int]: ...
    @property
    def delay(self) -> int: ...
    def process(
        self, bands: Sequence[_ArrayLike], /, out: Optional[_Samples] = None, axis: int = -1
    ) -> _Samples:
        """Rebuilds whole blocks, delayed by the bank delay; releases the GIL; with out=
        it allocates nothing."""
    def reset(self) -> None:
        """Back to the state of a stream that has only seen silence."""
    def __reduce__(self) -> Any: ...
