#!/usr/bin/env python3
"""Designs the output filter of "High"'s finer means (FineMeans in source/engine/Shapes.cpp) and prints its
taps and response. Not part of the plug-in; needs python3-numpy.

Each doubled-rate segment is cut into M parts; tap q M + p weighs the mean over part M - 1 - p of the q-th
segment back, so its centre lies q + (p + 1/2) / M samples before the output. The response, parts' means
included, is sinc (f / (M fs)) sum_j t_j e^(-i 2 pi f c_j / fs). A weighted least-squares fit of:
  - flat gain without delay from 0 to 20 kHz at 44.1 kHz (0.2268 of the doubled rate), exact at 0 Hz;
  - nothing within that distance of each multiple n of the doubled rate (weight `stop` / n), where what
    would fold back into the audio lies;
  - weighted `between`, nothing between those bands either: unchecked, the fit lifts what lies between 24
    and 48 kHz beyond what the down-sampling filter's -60 dB can take out again;
  - a ridge that keeps the taps moderate.

  python3 tools/study/FineMeansTaps.py [M N stop between ridge]
"""
import sys

import numpy as np

M, N = (int(v) for v in sys.argv[1:3]) if len(sys.argv) > 2 else (4, 8)
stop, between, ridge = (float(v) for v in sys.argv[3:6]) if len(sys.argv) > 5 else (100.0, 1e-3, 1e-6)
fs = 96000.0
edge = 0.2268 * fs

j = np.arange(M * N)
centre = -(j // M + (j % M + 0.5) / M)


def row(f):
    return np.sinc(f / (M * fs)) * np.exp(2j * np.pi * f / fs * centre)


rows, targets, weights = [], [], []
for f in np.linspace(0.0, edge, 200):
    rows.append(row(f)); targets.append(1.0); weights.append(1.0)
for n in range(1, 2 * M + 1):
    for f in np.linspace(n * fs - edge, n * fs + edge, 120):
        rows.append(row(f)); targets.append(0.0); weights.append(stop / n)
for n in range(0, 2 * M + 1):
    for f in np.linspace(n * fs + edge, (n + 1) * fs - edge, 60):
        rows.append(row(f)); targets.append(0.0); weights.append(between)

w = np.sqrt(np.array(weights))
a = np.array(rows) * w[:, None]
b = np.array(targets, dtype=complex) * w
a = np.vstack([a.real, a.imag, np.sqrt(ridge) * np.eye(M * N), 1.0e4 * row(0.0).real])
b = np.concatenate([b.real, b.imag, np.zeros(M * N), [1.0e4]])
taps = np.linalg.lstsq(a, b, rcond=None)[0]


def response(f):
    return np.sum(taps * row(f))


passband = np.linspace(1.0, 20000.0, 200)
gain = max(abs(20.0 * np.log10(abs(response(f)))) for f in passband)
delay = max(abs(np.angle(response(f))) / (2.0 * np.pi * f / fs) for f in passband)
print(f"{M} parts, {N} segments, stop {stop:g}, between {between:g}, ridge {ridge:g}")
print(f"  0 to 20 kHz within {gain:.2f} dB and {delay:.3f} of a doubled-rate sample")
print("  around n x 96 kHz, +-20 kHz, n = 1..6:", " ".join(
    f"{max(20.0 * np.log10(abs(response(n * fs + d))) for d in np.linspace(-20e3, 20e3, 41)):.1f}" for n in range(1, 7)), "dB")
print(f"  at most {max(20.0 * np.log10(abs(response(f))) for f in np.linspace(24e3, 48e3, 100)):+.1f} dB from 24 to 48 kHz")
print("  taps: { " + ", ".join(f"{t:.9g}f" for t in taps) + " }")
