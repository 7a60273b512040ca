"""vesk qc's PSDs against ObsPy's PPSD steps written out in numpy.

Usage: ppsd_reference.py VESK FIXTURE_WRITER WORK_FOLDER

For generated recordings (white noise, a sine over noise, a gap inside a
window), every window and every period bin vesk qc writes must lie within
0.1 dB of what these steps give; the windows vesk leaves out (a gap, unless
--zero-fill) must be the ones the reference sees a gap in. The median and the
mode vesk reports must be those ObsPy's PPSD.get_percentile(50) and get_mode
pick from vesk's own histogram, and the histogram must hold each window's
reference value in its bin (values within 0.1 dB of an edge aside).
"""
import csv
import glob
import json
import math
import os
import subprocess
import sys

import numpy as np

VESK, WRITER, WORK = sys.argv[1:4]
RATE = 100.0
WINDOW = int(RATE * 3600)
STEP = int(RATE * 1800)
DAY_START = 20444 * 86400  # 2025-12-22


def cosine_taper(npts, p):
    # ObsPy's obspy.signal.invsim.cosine_taper with its defaults.
    frac = int(npts * p / 2.0) if p in (0.0, 1.0) else int(npts * p / 2.0 + 0.5)
    idx1, idx2, idx3, idx4 = 0, frac - 1, npts - frac, npts - 1
    if idx1 == idx2:
        idx2 += 1
    if idx3 == idx4:
        idx3 -= 1
    w = np.zeros(npts)
    w[idx1:idx2 + 1] = 0.5 * (1.0 - np.cos(np.pi * (np.arange(idx1, idx2 + 1) - float(idx1)) / (idx2 - idx1)))
    w[idx2 + 1:idx3] = 1.0
    w[idx3:idx4 + 1] = 0.5 * (1.0 + np.cos(np.pi * (float(idx3) - np.arange(idx3, idx4 + 1)) / (idx4 - idx3)))
    if idx1 == idx2:
        w[idx1] = 0.0
    if idx3 == idx4:
        w[idx3] = 0.0
    return w


def detrend_linear(y):
    # matplotlib.mlab.detrend_linear: the slope from the biased covariance.
    x = np.arange(y.size, dtype=float)
    c = np.cov(x, y, bias=1)
    b = c[0, 1] / c[0, 0]
    a = y.mean() - b * x.mean()
    return y - (b * x + a)


def welch_psd(data, nfft, noverlap):
    # mlab.psd(..., sides='onesided', scale_by_freq=True) over strided segments.
    window = cosine_taper(nfft, 0.2)
    step = nfft - noverlap
    count = (len(data) - noverlap) // step
    total = np.zeros(nfft // 2 + 1)
    for k in range(count):
        segment = detrend_linear(data[k * step:k * step + nfft]) * window
        spectrum = np.fft.rfft(segment)
        total += (np.conj(spectrum) * spectrum).real
    psd = total / count
    psd[1:-1] *= 2  # one-sided: every bin but 0 Hz and the Nyquist frequency
    psd /= RATE
    psd /= (np.abs(window) ** 2).sum()
    return psd


def period_bins(periods):
    # PPSD._setup_period_binning with one octave stepped by 1/8 octave.
    step_factor = 2 ** 0.125
    width = 2 ** 1.0
    left = periods[0] / width ** 0.5
    right = left * width
    centre = math.sqrt(left * right)
    bins = [(left, centre, right)]
    while centre < periods[-1]:
        left *= step_factor
        right = left * width
        centre = math.sqrt(left * right)
        bins.append((left, centre, right))
    return [b for b in bins if b[2] > periods[0] and b[0] < periods[-1]]


def reference(data):
    nfft = 2 ** int(math.floor(math.log2(WINDOW / 4.0)))
    density = welch_psd(data, nfft, int(0.75 * nfft))[1:][::-1]
    freqs = np.fft.rfftfreq(nfft, 1.0 / RATE)[1:][::-1]
    periods = 1.0 / freqs
    db = 10 * np.log10(np.maximum(density, np.finfo(np.float64).tiny))
    bins = period_bins(periods)
    smoothed = [db[(periods >= l) & (periods <= r)].mean() for l, _, r in bins]
    return np.array([1.0 / c for _, c, _ in bins]), np.array(smoothed, dtype=np.float32)


def obspy_median_and_mode(hist, edges):
    # PPSD._stack_selection's cumulative shares, then get_percentile(50)
    # (searchsorted from the left, mapped to the bin's lower edge) and
    # get_mode (the centre of the first largest bin).
    cumulative = hist.cumsum(axis=1).astype(np.float64)
    norm = cumulative[:, -1].copy()
    norm[norm == 0] = 1
    cumulative = (cumulative.T / norm).T
    median = edges[[column.searchsorted(0.5, side="left") for column in cumulative]]
    centres = (edges[:-1] + edges[1:]) / 2.0
    mode = centres[hist.argmax(axis=1)]
    return median, mode


def check_histogram(case, out, window_values):
    with open(glob.glob(os.path.join(out, "QCA", "*_qc.json"))[0]) as f:
        ppsd = json.load(f)["channels"][0]["ppsd"]
    edges = np.arange(ppsd["db_low"], ppsd["db_high"] + 0.5, 1.0)
    periods = len(ppsd["period_s"])
    hist = np.zeros((periods, len(edges) - 1), dtype=np.uint64)
    frequencies = []
    with open(glob.glob(os.path.join(out, "QCA", "*_PDF.csv"))[0], newline="") as f:
        for row in csv.DictReader(f):
            if not frequencies or frequencies[-1] != row["frequency"]:
                frequencies.append(row["frequency"])
            hist[len(frequencies) - 1, int(float(row["power"]) - ppsd["db_low"] - 0.5)] = int(row["hits"])
    failures = 0
    if len(frequencies) != periods or not (hist.sum(axis=1) == ppsd["windows"]).all():
        print("%s: the histogram does not hold every window in every period bin" % case)
        return 1
    median, mode = obspy_median_and_mode(hist, edges)
    for p in range(periods):
        if ppsd["median_db"][p] != median[p] or ppsd["mode_db"][p] != mode[p]:
            print("%s period %g s: median %s and mode %s, ObsPy picks %g and %g" %
                  (case, ppsd["period_s"][p], ppsd["median_db"][p], ppsd["mode_db"][p], median[p], mode[p]))
            failures += 1
    # Each reference value in its bin: (low + i, low + i + 1] is bin i.
    expected = np.zeros_like(hist)
    near_edge = np.zeros(periods, dtype=bool)
    for values in window_values:
        bins = np.clip(edges.searchsorted(values, side="left") - 1, 0, len(edges) - 2)
        expected[np.arange(periods), bins] += 1
        near_edge |= np.abs(values - np.round(values)) < 0.1
    for p in range(periods):
        if not near_edge[p] and not (hist[p] == expected[p]).all():
            print("%s period %g s: histogram differs from the reference's" % (case, ppsd["period_s"][p]))
            failures += 1
    return failures


def run_case(case, zero_fill):
    folder = os.path.join(WORK, case + ("_zero" if zero_fill else ""))
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    recording = os.path.join(folder, "data", "QCA.001")
    raw = os.path.join(folder, "samples.bin")
    subprocess.run([WRITER, case, recording, raw], check=True)
    out = os.path.join(folder, "out")
    command = [VESK, "qc", "--index", os.path.join(folder, "index.sqlite"), "-o", out, "--force", "-j", "1",
               os.path.join(folder, "data")]
    if zero_fill:
        command.insert(2, "--zero-fill")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    samples = np.fromfile(raw, dtype="<i4").astype(np.float64)
    present = np.ones(2 * WINDOW, dtype=bool)
    timeline = np.zeros(2 * WINDOW)
    if case == "gap":
        present[40 * 6000:41 * 6000] = False  # the block of 00:40 left out
    timeline[present] = samples

    rows = {}
    for path in glob.glob(os.path.join(out, "QCA", "*_PSD.csv")):
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                rows.setdefault(row["starttime"], []).append((float(row["frequency"]), float(row["power"])))
    failures = 0
    compared = 0
    window_values = []
    for start in range(0, len(timeline) - WINDOW + 1, STEP):
        seconds = DAY_START + start // int(RATE)
        stamp = "2025-12-22T%02d:%02d:%02d" % (seconds % 86400 // 3600, seconds % 3600 // 60, seconds % 60)
        gap = not present[start:start + WINDOW].all()
        if gap and not zero_fill:
            if stamp in rows:
                print("%s: window %s has a gap and should be left out" % (case, stamp))
                failures += 1
            continue
        if stamp not in rows:
            print("%s: window %s missing" % (case, stamp))
            failures += 1
            continue
        freqs, expected = reference(timeline[start:start + WINDOW])
        window_values.append(expected)
        got = rows[stamp]
        if len(got) != len(expected):
            print("%s %s: %d bins, expected %d" % (case, stamp, len(got), len(expected)))
            failures += 1
            continue
        for (freq, power), want_freq, want in zip(got, freqs, expected):
            compared += 1
            if abs(freq - want_freq) > 1e-5 * want_freq or abs(power - want) > 0.1:
                print("%s %s %.6g Hz: %.4f dB, expected %.4f dB at %.6g Hz" % (case, stamp, freq, power, want, want_freq))
                failures += 1
    failures += check_histogram(case, out, window_values)
    print("%s%s: %d bins compared, %d failures" % (case, " --zero-fill" if zero_fill else "", compared, failures))
    return failures if compared > 0 else failures + 1


total = sum(run_case(case, zero) for case, zero in (("noise", False), ("sine", False), ("gap", False), ("gap", True)))
sys.exit(1 if total else 0)
