"""A corpus on several processes: the Bank pickles as its settings and library, so process
pools and a Dask cluster of two worker processes run docs/python.md's corpus example, and
give bit for bit what one process gives; streams refuse pickling in one line."""

import concurrent.futures
import multiprocessing
import os
import pickle
import sys

import numpy as np
import pytest

import subbandmixer as sbm
from conftest import BIN, SOURCE, noise

EXAMPLES = SOURCE / "python" / "examples"
soundfile = pytest.importorskip("soundfile")


@pytest.fixture()
def corpus(tmp_path, monkeypatch):
    """Six recordings as soundfile writes them, and the example importable in every process."""
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(EXAMPLES), os.environ["PYTHONPATH"]]))
    monkeypatch.syspath_prepend(str(EXAMPLES))
    folder = tmp_path / "in"
    folder.mkdir()
    for k in range(6):
        channels, subtype = (2, "PCM_16") if k % 2 else (1, "FLOAT")
        x = 0.5 * noise(4000 + 1500 * k, channels, seed=30 + k)
        soundfile.write(folder / f"take{k}.wav", np.atleast_2d(x).T, 48000, subtype=subtype)
    return sorted(str(p) for p in folder.iterdir()), tmp_path


def one_process(sources, folder):
    import corpus_on_dask

    folder.mkdir()
    bank = sbm.Bank()
    return [corpus_on_dask.edit_file(bank, s, str(folder / os.path.basename(s))) for s in sources]


def same_files(one, other):
    """The same samples, bit for bit as stored, in the same format. (Not the same bytes: a
    floating-point WAV file's PEAK chunk records when it was written.)"""
    names = sorted(os.listdir(one))
    assert names == sorted(os.listdir(other)) and names
    for name in names:
        a, b = soundfile.info(one / name), soundfile.info(other / name)
        assert (a.format, a.subtype, a.samplerate, a.frames) == \
            (b.format, b.subtype, b.samplerate, b.frames), name
        dtype = "float32" if a.subtype == "FLOAT" else "int16"
        assert soundfile.read(one / name, dtype=dtype)[0].tobytes() == \
            soundfile.read(other / name, dtype=dtype)[0].tobytes(), name


def test_a_bank_pickles_as_its_settings_and_library():
    plain = sbm.Bank(tree="uniform", stages=3, filter="64E", block=256, rate=44100)
    named = sbm.Bank(stages=2, plugin=BIN / "SubbandMixer.so")
    x = noise(3000, 2, seed=31)
    for bank in (plain, named):
        copy = pickle.loads(pickle.dumps(bank))
        assert repr(copy) == repr(bank) and copy.plugin == bank.plugin
        for got, want in zip(copy.analyze(x), bank.analyze(x)):
            np.testing.assert_array_equal(got, want)
    assert "plugin=" not in repr(plain) and f"plugin='{BIN}/SubbandMixer.so'" in repr(named)
    # The bands keep what synthesize reads.
    bands = pickle.loads(pickle.dumps(plain.analyze(x)))
    assert (bands.length, bands.axis) == (3000, -1)
    np.testing.assert_array_equal(plain.synthesize(bands), plain.synthesize(plain.analyze(x)))


@pytest.mark.parametrize("kind", ["Splitter", "Mixer"])
def test_a_stream_refuses_pickling_in_one_line(kind):
    stream = getattr(sbm.Bank(), kind.lower())()
    with pytest.raises(TypeError) as caught:
        pickle.dumps(stream)
    assert str(caught.value) == (f"a {kind} holds its filters' state and does not pickle: "
                                 "pickle the Bank and make the stream where it runs")


def test_process_pools_give_one_processs_bits(corpus):
    import corpus_on_dask

    sources, tmp = corpus
    expected = one_process(sources, tmp / "one")
    bank = sbm.Bank()
    for name, pool in (("spawned", concurrent.futures.ProcessPoolExecutor(
                            2, mp_context=multiprocessing.get_context("spawn"))),
                       ("forked", multiprocessing.get_context("fork").Pool(2))):
        folder = tmp / name
        folder.mkdir()
        jobs = [(bank, s, str(folder / os.path.basename(s))) for s in sources]
        with pool:
            if isinstance(pool, concurrent.futures.Executor):
                got = list(pool.map(corpus_on_dask.edit_file, *zip(*jobs)))
            else:
                got = pool.starmap(corpus_on_dask.edit_file, jobs)
        assert got == expected
        same_files(tmp / "one", folder)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado, under distributed
def test_the_documented_corpus_on_a_local_cluster_of_two_processes(corpus):
    distributed = pytest.importorskip("distributed")
    import corpus_on_dask

    sources, tmp = corpus
    expected = one_process(sources, tmp / "one")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        got = corpus_on_dask.edit_corpus(client, sbm.Bank(), sources, tmp / "dask")
        workers = client.run(os.getpid)
    assert len(set(workers.values()) - {os.getpid()}) == 2
    assert got == expected
    same_files(tmp / "one", tmp / "dask")
    # What the example edits: the rebuilt recording is the input's shape, subband 2 gone.
    x, _ = soundfile.read(sources[1], always_2d=True)
    y, _ = soundfile.read(tmp / "dask" / os.path.basename(sources[1]), always_2d=True)
    assert y.shape == x.shape
