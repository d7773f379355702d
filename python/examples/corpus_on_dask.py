#!/usr/bin/env python3
"""Edits every recording of a folder on a Dask cluster: each file is read with soundfile,
split into the octave tree's subbands, edited (subband 2 muted, subband 4 lowered by
12 dB), rebuilt and written with soundfile, in the file's own format.

    python3 corpus_on_dask.py INPUT-FOLDER OUTPUT-FOLDER [SCHEDULER-ADDRESS]

Without an address it starts a local cluster of two worker processes; with one
("tcp://host:8786") it runs on that scheduler's workers, which need this module and
subbandmixer importable. The bank travels to the workers pickled, as its settings; each
worker loads the plug-in libraries once per task. The outputs are bit for bit what
edit_file gives in one process.
"""

import sys
from pathlib import Path

import numpy as np
import soundfile

import subbandmixer as sbm

GAINS = {2: None, 4: -12.0}  # subband: dB, None mutes


def edit_file(bank, source, target):
    """Reads `source`, edits its subbands and writes `target`; returns (name, frames, peak)."""
    x, rate = soundfile.read(source, always_2d=True)  # (frames, channels), float64
    if rate != bank.rate:  # the same bank at the file's rate
        bank = sbm.Bank(tree=bank.tree, stages=bank.stages, filter=bank.filter,
                        layout=bank.layout, block=bank.block, rate=rate)
    bands = bank.analyze(x, axis=0)
    y = bank.synthesize(bands, gains=GAINS)  # x's shape, aligned with x
    soundfile.write(target, y, rate, subtype=soundfile.info(source).subtype)
    return Path(source).name, len(y), float(np.max(np.abs(y), initial=0.0))


def edit_corpus(client, bank, sources, folder):
    """Edits every file of `sources` into `folder` on the Dask `client`'s workers."""
    Path(folder).mkdir(parents=True, exist_ok=True)
    targets = [str(Path(folder) / Path(s).name) for s in sources]
    futures = client.map(edit_file, [bank] * len(sources), sources, targets, pure=False)
    return client.gather(futures)


def main(inputs, outputs, address=None):
    from dask.distributed import Client, LocalCluster

    bank = sbm.Bank(tree="octave", stages=4, filter="32C")
    sources = sorted(str(p) for p in Path(inputs).iterdir() if p.suffix.lower() in
                     (".wav", ".flac", ".aiff", ".ogg"))
    cluster = None if address else LocalCluster(n_workers=2, threads_per_worker=1,
                                                dashboard_address=None)
    with Client(address or cluster) as client:
        for name, frames, peak in edit_corpus(client, bank, sources, outputs):
            print(f"{name}: {frames} frames, peak {peak:.3f}")
    if cluster is not None:
        cluster.close()
    print(f"{len(sources)} files edited into {outputs}")


if __name__ == "__main__":
    main(*sys.argv[1:])
