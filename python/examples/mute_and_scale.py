#!/usr/bin/env python3
"""Splits a recording into the octave tree's five subbands, mutes one and lowers another,
rebuilds it, and draws the spectrograms before and after.

    python3 mute_and_scale.py RECORDING.wav OUTPUT-FOLDER

RECORDING.wav: 16-bit PCM (read with the standard library's wave module). The folder gets
before.png, after.png and after.wav.
"""

import sys
import wave
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import subbandmixer as sbm


def read_pcm16(path):
    with wave.open(str(path)) as f:
        assert f.getsampwidth() == 2, "a 16-bit PCM file"
        frames = np.frombuffer(f.readframes(f.getnframes()), dtype="<i2")
        x = frames.reshape(-1, f.getnchannels()).T / 32768.0
        return np.ascontiguousarray(x), f.getframerate()


def write_pcm16(path, x, rate):
    codes = np.clip(np.round(x.T * 32768.0), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as f:
        f.setnchannels(x.shape[0])
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(codes.tobytes())


def spectrogram(x, rate, title, path):
    fig, ax = plt.subplots(figsize=(8, 4), dpi=80)
    ax.specgram(x, NFFT=1024, Fs=rate, noverlap=512, vmin=-140, vmax=-20, cmap="magma")
    ax.set(title=title, xlabel="time [s]", ylabel="frequency [Hz]")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def main(recording, folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    x, rate = read_pcm16(recording)
    bank = sbm.Bank(tree="octave", stages=4, filter="32C", rate=rate)
    print(bank)
    print(f"bank delay {bank.delay} samples, as the plug-in reports it: {bank.texts['Info DRUX']}")
    for p, ((low, high), fs) in enumerate(zip(bank.subband_ranges, bank.subband_rates)):
        print(f"  subband {p}: {low:7.0f} to {high:7.0f} Hz, sampled at {fs:7.0f} Hz")

    bands = bank.analyze(x)
    n = x.shape[-1]
    back = bank.synthesize(bands)  # the bands remember x: aligned, its length
    error = np.sum((x - back) ** 2)
    print(f"round trip: {x.shape[0]} channel(s), {n} samples, SNR "
          f"{10 * np.log10(np.sum(x ** 2) / error):.1f} dB")

    # Subband 2 (3 to 6 kHz) muted, subband 4 (12 to 24 kHz) 12 dB down: in the arrays
    # themselves, as any processing would, or with gains= as kvhost synth --gain does.
    edited = [b.copy() for b in bands]
    edited[2][:] = 0.0
    edited[4] *= 10 ** (-12 / 20)
    y = bank.synthesize(edited, align=True, length=n)
    same = bank.synthesize(bands, gains={2: None, 4: -12.0})
    print(f"edited arrays and gains= give the same bits: {np.array_equal(y, same)}")

    # What each subband holds after, split again: the muted band keeps only the leakage of
    # its neighbours' filters and the aliasing its edges no longer cancel.
    before = [10 * np.log10(np.mean(b ** 2)) for b in bands]
    after = [10 * np.log10(np.mean(b ** 2)) for b in bank.analyze(y)]
    for p in range(bank.subband_count):
        print(f"  subband {p}: {before[p]:7.1f} dB before, {after[p]:7.1f} dB after "
              f"({after[p] - before[p]:+.1f} dB)")
    f, magnitude, aliasing = bank.response(gains={2: None, 4: -12.0})
    plain = bank.response()[2]
    print(f"aliasing: at most {plain.max():.1f} dB with every band as it was; with these gains "
          f"at most {aliasing.max():.1f} dB, at {f[np.argmax(aliasing)]:.0f} Hz (a muted band's edge)")
    for p, (low, high) in enumerate(bank.subband_ranges):
        centre = (low + high) / 2
        k = np.argmin(np.abs(f - centre))
        print(f"  at {f[k]:7.0f} Hz, the middle of subband {p}: {aliasing[k]:6.1f} dB "
              f"(unedited {plain[k]:6.1f} dB)")

    spectrogram(x[0], rate, "before", folder / "before.png")
    spectrogram(y[0], rate, "after: 3-6 kHz muted, 12-24 kHz -12 dB", folder / "after.png")
    write_pcm16(folder / "after.wav", y, rate)
    print(f"wrote {folder / 'before.png'}, {folder / 'after.png'}, {folder / 'after.wav'}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
