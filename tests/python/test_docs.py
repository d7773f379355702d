"""The module says what it does: its numpydoc examples run as written, its stub is held to it
by mypy's stubtest, and help() and repr state the settings."""

import doctest
import inspect
import os
import subprocess
import sys

import pytest

import subbandmixer as sbm
from conftest import SOURCE

PUBLIC = [sbm, sbm.Bank, sbm.Bands, sbm.Splitter, sbm.Mixer]
# The calls a user makes, each with its numpydoc sections and a runnable example.
CALLS = [sbm.Bank, sbm.Bank.analyze, sbm.Bank.synthesize, sbm.Bank.splitter, sbm.Bank.mixer,
         sbm.Bank.response, sbm.Splitter.process, sbm.Mixer.process, sbm.Bands]


def docstrings():
    """(name, docstring) of the module, its classes and everything they define."""
    for owner in PUBLIC:
        name = getattr(owner, "__qualname__", owner.__name__)
        yield name, owner.__doc__ or ""
        if owner is sbm:
            continue
        for attribute, value in vars(owner).items():
            if not attribute.startswith("_") and getattr(value, "__doc__", None):
                yield f"{name}.{attribute}", value.__doc__


def test_every_example_runs_as_written():
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    ran = 0
    for name, text in docstrings():
        test = parser.get_doctest(text, {}, name, None, 0)
        runner.run(test)
        ran += len(test.examples)
    result = runner.summarize(verbose=False)
    assert result.failed == 0
    assert ran >= 30


@pytest.mark.parametrize("call", CALLS, ids=[c.__qualname__ for c in CALLS])
def test_each_call_is_documented_in_numpydoc(call):
    text = inspect.cleandoc(call.__doc__)
    sections = [s for s in ("Parameters", "Returns", "Examples") if f"{s}\n--" in text]
    assert "Examples" in sections and len(sections) >= 2, f"{call.__qualname__}: {sections}"


def test_the_stub_matches_the_module(tmp_path):
    pytest.importorskip("mypy.stubtest", reason="needs mypy (scripts/setup.sh dev installs it)")
    env = dict(os.environ, MYPYPATH=str(SOURCE / "python"), MYPY_CACHE_DIR=str(tmp_path))
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "subbandmixer", "--allowlist",
         str(SOURCE / "python" / "stubtest-allowlist.txt")],
        env=env, capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def test_help_and_repr_state_the_settings():
    bank = sbm.Bank(tree="uniform", stages=2, filter="64E", layout="serial", block=128,
                    rate=44100.0)
    settings = "tree='uniform', stages=2, filter='64E', layout='serial', block=128, rate=44100"
    assert repr(bank) == f"subbandmixer.Bank({settings})"
    assert eval(repr(bank), {"subbandmixer": sbm}).delay == bank.delay
    for stream in (bank.splitter(3), bank.mixer(3)):
        assert repr(stream) == (f"subbandmixer.{type(stream).__name__}(channels=3, {settings}, "
                                f"delay={bank.delay})")
    # help() shows each setting's values and the streams' delay and threading.
    import pydoc
    shown = pydoc.render_doc(sbm.Bank, renderer=pydoc.plaintext)
    for setting in ("tree : {'octave', 'uniform'}", "stages : int", "block : int", "rate : int"):
        assert setting in shown
    assert "delayed by `delay` samples" in pydoc.render_doc(sbm.Mixer, renderer=pydoc.plaintext)
