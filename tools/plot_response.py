#!/usr/bin/env python3
"""Draws the table that `kvhost response` writes.

Arguments: CSV PNG TITLE FILTER RATE EDGES SCALE DELAY, where EDGES is a comma-separated
list of the inner band edges in Hz (may be empty), SCALE is "log" or "linear" for the
frequency axis (the octave tree's bands are even on a log axis) and DELAY is the bank delay
in samples. Three panels: the round trip's magnitude (its ripple) with every band edge
labelled, the aliasing left in the output, and the magnitude of the four prototypes with
the chosen one drawn heavier.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main(argv):
    if len(argv) != 9:
        print("usage: plot_response.py CSV PNG TITLE FILTER RATE EDGES SCALE DELAY",
              file=sys.stderr)
        return 2
    csv_path, png_path, title, chosen, rate, edges_text, scale, delay_text = argv[1:]
    delay = int(delay_text)
    table = np.genfromtxt(csv_path, delimiter=",", names=True)
    f = table["frequency_hz"]
    edges = [float(e) for e in edges_text.split(",") if e]
    fs = float(rate)

    # The bank's two panels share their frequency axis; the prototypes keep a linear one,
    # where their transition bands around a quarter of the rate are easiest to compare.
    fig, axes = plt.subplots(3, 1, figsize=(10, 10))
    axes[1].sharex(axes[0])
    fig.suptitle("Round trip through the analysis bank and SubbandMixer\n%s\n"
                 "bank delay %d samples (%.3f ms)" % (title, delay, 1000.0 * delay / fs),
                 fontsize=11)

    ripple = table["roundtrip_db"]
    top = max(abs(ripple.min()), abs(ripple.max()), 0.005) * 1.25
    axes[0].plot(f, ripple, color="tab:blue", linewidth=1.0)
    axes[0].set_ylim(-top, top)
    axes[0].set_ylabel("magnitude (dB)")
    axes[0].set_title(
        "round-trip magnitude: ripple %.4f dB peak to peak (subbands numbered, edges dashed)"
        % (ripple.max() - ripple.min()),
        fontsize=10)

    alias = np.maximum(table["aliasing_db"], -160.0)
    axes[1].plot(f, alias, color="tab:red", linewidth=0.8)
    axes[1].set_ylim(alias.min() - 5.0, alias.max() + 5.0)
    axes[1].set_ylabel("level (dB)")
    note = ""
    if alias.max() < -120.0:
        # What is left is rounding: sibling nodes cancel each other's aliasing exactly.
        note = " (rounding only: this tree cancels its aliasing)"
    axes[1].set_title("aliasing left in the output (time-varying part), peak %.1f dB%s"
                      % (alias.max(), note), fontsize=10)

    for name in ("32C", "32D", "32E", "64E"):
        heavy = name == chosen
        axes[2].plot(f, table["prototype_%s_db" % name], label=name + (" (chosen)" if heavy else ""),
                     linewidth=2.0 if heavy else 0.8, alpha=1.0 if heavy else 0.7)
    axes[2].axvline(fs / 4, color="grey", linestyle=":", linewidth=0.8)
    axes[2].set_ylim(-100, 10)
    axes[2].set_ylabel("magnitude (dB)")
    axes[2].set_title("prototype low-pass filters (cut-off at a quarter of the rate, dotted)",
                      fontsize=10)
    axes[2].legend(loc="lower left", fontsize=9)
    axes[2].set_xlabel("frequency (Hz) at a full-band rate of %g Hz" % fs)
    axes[2].set_xlim(0, fs / 2)
    axes[1].set_xlabel("frequency (Hz)")
    if scale == "log":
        # 0 Hz has no place on a log axis: start three octaves below the lowest edge, so that
        # the lowest band (0 Hz to that edge) shows as wide as the others.
        lowest = min(edges) / 8 if edges else fs / 1024
        axes[0].set_xscale("log")
        axes[0].set_xlim(max(lowest, f[1]), fs / 2)
    else:
        axes[0].set_xlim(0, fs / 2)

    # Every band edge dashed and labelled with its frequency, every band with its number;
    # beyond a few dozen bands the labels would hide the curves.
    labelled = len(edges) <= 32
    for ax in axes[:2]:
        for e in edges:
            ax.axvline(e, color="grey", linestyle="--", linewidth=0.7)
    if labelled:
        low_end = axes[0].get_xlim()[0]
        bounds = [low_end] + edges + [fs / 2]
        for e in edges:
            axes[0].text(e, -top * 0.97, " %g Hz" % e, rotation=90, fontsize=7, color="grey",
                         va="bottom", ha="right")
        for band in range(len(bounds) - 1):
            a, b = bounds[band], bounds[band + 1]
            middle = (a * b) ** 0.5 if scale == "log" and a > 0 else (a + b) / 2
            axes[0].text(middle, top * 0.85, str(band), fontsize=8, color="tab:blue",
                         ha="center")
    for ax in axes:
        ax.grid(True, alpha=0.3)

    fig.tight_layout()
    fig.savefig(png_path, dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
