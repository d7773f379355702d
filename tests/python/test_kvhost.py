"""The module gives kvhost's bits: the same recording split, rebuilt (aligned, and with
per-band gains) and measured by both."""

import csv
import subprocess

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import noise, read_wav64, write_wav64


def run(kvhost, *args):
    done = subprocess.run([kvhost, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="module")
def split(kvhost, tmp_path_factory):
    """A stereo 64-bit recording split by kvhost analyze (its subbands are then 64-bit too)."""
    d = tmp_path_factory.mktemp("kvhost")
    x = noise(20000, 2, seed=11)
    write_wav64(d / "in.wav", x, 48000)
    run(kvhost, "analyze", d / "in.wav", "-o", d / "in", "--stages", "3", "--filter", "64E")
    files = [d / f"in.band{p}.wav" for p in range(4)]
    return d, x, files


def bank():
    return sbm.Bank(stages=3, filter="64E")


def test_analyze_gives_kvhosts_subbands(split):
    _, x, files = split
    for p, band in enumerate(bank().analyze(x)):
        samples, rate = read_wav64(files[p])
        assert rate == bank().subband_rates[p]
        assert samples.tobytes() == band.tobytes(), f"subband {p} differs from {files[p].name}"


@pytest.mark.parametrize("gains,options", [
    (None, []),
    ({0: None, 2: -6.0}, ["--gain", "0=mute", "--gain", "2=-6"]),
], ids=["plain", "gains"])
def test_synthesize_gives_kvhosts_output(kvhost, split, gains, options):
    d, x, files = split
    run(kvhost, "synth", "-o", d / "back.wav", *files, "--align", *options)
    expected, _ = read_wav64(d / "back.wav")
    bands = [read_wav64(f)[0] for f in files]
    y = bank().synthesize(bands, align=True, length=x.shape[-1], gains=gains)
    assert y.tobytes() == expected.tobytes()


def test_response_measures_what_kvhost_response_measures(kvhost, tmp_path):
    run(kvhost, "response", "-o", tmp_path / "r", "--no-plot", "--stages", "3")
    with open(tmp_path / "r.csv") as table:
        rows = list(csv.DictReader(table))
    f, magnitude, aliasing = sbm.Bank(stages=3).response()
    assert len(rows) == len(f)
    np.testing.assert_allclose(f, [float(r["frequency_hz"]) for r in rows], atol=1e-6)
    np.testing.assert_allclose(magnitude, [float(r["roundtrip_db"]) for r in rows], atol=1e-7)
    # The aliasing is a difference of powers: where it is far below the signal only its
    # level is meaningful, so compare it where it stands above rounding.
    theirs = np.array([float(r["aliasing_db"]) for r in rows])
    shown = theirs > -100
    assert shown.sum() > len(rows) // 10
    np.testing.assert_allclose(aliasing[shown], theirs[shown], atol=1e-3)
