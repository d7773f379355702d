"""What the Python module's tests share: where the build put things, the designs' SNR floors
as the library tests state them (from the build), a test signal, and float64 WAV files for
kvhost."""

import functools
import os
import shutil
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

import subbandmixer as sbm

BIN = Path(os.environ.get("SUBBANDMIXER_BIN", Path(sbm.__file__).parent))
SOURCE = Path(os.environ.get("SUBBANDMIXER_SOURCE_DIR", Path(__file__).parents[2]))
WIN32_BIN = Path(os.environ.get("SUBBANDMIXER_WIN32_BIN", BIN.parent / "win32" / "bin"))

FILTERS = ["32C", "32D", "32E", "64E"]


@functools.cache
def snr_floors():
    """The least reconstruction SNR of each design, in dB, as the library tests hold them:
    printed by a program the build makes from their table, so that both hold one figure."""
    program = os.environ.get("SUBBANDMIXER_SNR_FLOORS", str(BIN / "python_snr_floors"))
    printed = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    floors = {name: float(value) for name, value in (line.split() for line in printed.splitlines())}
    assert list(floors) == FILTERS, printed
    return floors


def noise(n, channels=None, seed=1):
    """White noise in [-1, 1): (n,) or (channels, n)."""
    rng = np.random.default_rng(seed)
    return rng.uniform(-1.0, 1.0, n if channels is None else (channels, n))


def snr_db(reference, test):
    error = np.sum((reference - test) ** 2)
    return np.inf if error == 0 else 10.0 * np.log10(np.sum(reference**2) / error)


def write_wav64(path, x, rate):
    """x, (channels, n), as a 64-bit floating-point WAV file."""
    x = np.atleast_2d(x)
    channels, n = x.shape
    data = np.ascontiguousarray(x.T, dtype="<f8").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 8, channels * 8, 64)
    fact = struct.pack("<I", n)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" +
            struct.pack("<I", 4) + fact + b"data" + struct.pack("<I", len(data)) + data)
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav64(path):
    """A 64-bit floating-point WAV file (plain or extensible) as (channels, n) and its rate."""
    raw = Path(path).read_bytes()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", path
    at, channels, rate, data = 12, None, None, None
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        chunk = raw[at + 8:at + 8 + size]
        if tag == b"fmt ":
            kind, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunk[:16])
            if kind == 0xFFFE:
                kind = struct.unpack("<H", chunk[24:26])[0]
            assert (kind, bits) == (3, 64), f"{path}: not 64-bit floating point"
        elif tag == b"data":
            data = chunk
        at += 8 + size + (size & 1)
    samples = np.frombuffer(data, dtype="<f8").reshape(-1, channels).T
    return np.ascontiguousarray(samples), rate


@pytest.fixture(scope="session")
def kvhost():
    path = BIN / "kvhost"
    if not path.exists():
        pytest.skip("kvhost is not built")
    return str(path)


def wine_dll():
    """The cross-built DLL when it and Wine are there, else None."""
    dll = WIN32_BIN / "SubbandMixer.dll"
    if shutil.which("wine") is None or not dll.exists() or not (WIN32_BIN / "kvbridge.exe").exists():
        return None
    return dll
