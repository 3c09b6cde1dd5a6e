#!/usr/bin/python3
"""Designs the three 512-tap voicing kernels and writes source/dsp/KernelTables.cpp.

Each kernel is fitted to its measured description: the first eight taps, the sum
and the sum of squares of the taps, where 90 % and 99 % of the energy lie, the
largest tap and the magnitude response at 48 kHz.  The design uses no random numbers,
so every run writes the same tables:

1. a minimum-phase start from a smooth curve through the measured points;
2. an L-BFGS fit of the free taps (8..510) on a dense frequency grid with range
   ("hinge") penalties, while the measured first taps are blended in over a few
   stages; the response is kept smooth between the points, and the tail is tapered
   to an exact zero at tap 511 and penalised for energy, roughness and any rise in
   energy from block to block, so it decays smoothly;
3. an exact least-norm Newton correction of the free taps so the sum, the sum of
   squares and the level of the peak (or notch) hold exactly, repeated after
   rounding to float32.

It prints a report of every property and writes the tables only if all hold.

Run from the repository root:  /usr/bin/python3 tools/design_kernels.py
"""

import collections
import pathlib
import sys
import time

import numpy as np
from scipy.interpolate import PchipInterpolator
from scipy.optimize import minimize

FS = 48000.0
TAPS = 512
HEAD = 8                 # measured leading taps, kept exactly
NFFT = 16384             # dense design grid: 2.9 Hz spacing
TAPER_START = 384        # the tail is faded to an exact zero at tap 511
OUTPUT = pathlib.Path(__file__).resolve().parent.parent / "source" / "dsp" / "KernelTables.cpp"

INF = np.inf
DECAY_BLOCK = 32         # the tail's energy must fall from block to block ...
ROUGH_FROM = 128         # ... and from here on every 64-tap window must be smooth (no noise floor)
ROUGH_WINDOW = 64


# The stated peak or notch: the extreme level of the whole response, inside [hz_from, hz_to].
# design_hz is where the fit pins it; slope (dB/kHz) is how fast the response must fall away
# from the band over the first kHz, so the fit makes one peak rather than a plateau.
Extremum = collections.namedtuple("Extremum", "kind hz_from hz_to level tolerance design_hz slope")


class KernelSpec:
    """Everything measured about one kernel."""

    def __init__(self, symbol, head, tap_sum, tap_sumsq, largest, e90, e99,
                 points, ranges, envelopes, extremum, tuning):
        self.symbol = symbol            # C++ namespace and name
        self.head = np.array(head, dtype=np.float32).astype(np.float64)
        self.tap_sum = tap_sum
        self.tap_sumsq = tap_sumsq
        self.largest = largest          # index of the largest tap
        self.e90 = e90                  # last tap of the 90 % energy range
        self.e99 = e99                  # last tap of the 99 % energy range
        self.points = points            # (Hz, dB): measured magnitude points
        self.ranges = ranges            # (Hz from, Hz to, dB low, dB high): measured ranges
        self.envelopes = envelopes      # (Hz from, Hz to, dB low, dB high): loose bounds between points
        self.extremum = extremum
        self.tuning = tuning            # this kernel's departures from the common WEIGHTS


PICK = KernelSpec(
    ("coplan_data", "firPick"),
    [1.734678, 1.303544, 0.770909, 0.270123, 0.177095, 0.164620, -0.019063, -0.212204],
    0.994900, 7.571889, 0, 13, 26,
    points=[(500, 5.8), (1000, 13.4), (3000, 13.1), (4000, 9.8), (8000, 7.5), (12000, 4.6)],
    ranges=[(0, 250, -1.4, 1.4), (16000, 24000, -0.5, 0.5)],
    envelopes=[(250, 500, -1.2, 7.0), (500, 1000, 4.5, 15.0), (1000, 3000, 12.0, 18.0),
               (3000, 4000, 8.5, 14.5), (4000, 8000, 6.0, 11.0), (8000, 12000, 3.5, 9.0),
               (12000, 16000, -0.3, 6.0)],
    extremum=Extremum("max", 1600, 2000, 18.0, 0.5, 1800, 1.0),
    tuning={})

FINGERS = KernelSpec(
    ("coplan_data", "firFingers"),
    [0.758158, -0.287000, -0.009054, 0.029453, -0.028947, -0.009580, 0.033927, 0.026596],
    1.017492, 0.671227, 0, 1, 11,
    points=[(500, -2.7), (1000, -6.7), (3000, -6.5), (4000, -4.9), (8000, -3.7), (12000, -2.3)],
    ranges=[(0, 250, -0.1, 0.6), (16000, 24000, -0.5, 0.5)],
    envelopes=[(250, 500, -3.5, 0.5), (500, 1000, -7.5, -2.0), (1000, 3000, -9.8, -5.5),
               (3000, 4000, -7.3, -4.2), (4000, 8000, -5.8, -3.0), (8000, 12000, -4.5, -1.6),
               (12000, 16000, -3.0, 0.3)],
    extremum=Extremum("min", 1800, 2200, -9.8, 0.5, 2000, 1.0),
    tuning={})

BITE = KernelSpec(
    ("coplan_bite", "biteFir"),
    [0.024202, 0.055980, 0.087287, 0.107510, 0.108195, 0.089179, 0.052002, 0.004902],
    0.020568, 0.078326, 4, 18, 96,
    points=[(20, -33.5), (63, -17.9), (1000, -9.8), (2000, -2.8), (4000, -3.4),
            (6000, -15.6), (8000, -31.9)],
    ranges=[(125, 250, -6.5, -5.5), (12000, 24000, -INF, -40.0)],
    envelopes=[(0, 20, -34.5, -33.0), (20, 63, -34.5, -17.0), (63, 125, -19.0, -5.0),
               (250, 1000, -12.0, -4.5), (1000, 2000, -14.0, -2.0), (2000, 4000, -10.0, 0.0),
               (4000, 6000, -18.0, -3.0), (6000, 8000, -34.0, -14.5), (8000, 12000, -INF, -30.0)],
    extremum=Extremum("max", 3700, 3820, 0.0, 0.01, 3760, 0.5),
    # the bite has less energy than a smooth curve through its points, and a slow
    # low-frequency tail: it needs dips between the points and a gentler decay
    tuning={"smooth": 0.0, "decay_ratio": 0.8})

KERNELS = [PICK, FINGERS, BITE]


def decay_block_starts(target):
    """32-tap blocks counted back from the last tap, all after the 99 % energy point."""
    return list(range(TAPS - DECAY_BLOCK, target.e99, -DECAY_BLOCK))[::-1]


def db(power):
    return 10.0 * np.log10(np.maximum(power, 1e-30))


def dtft_matrix(freqs):
    n = np.arange(TAPS)
    return np.exp(-2j * np.pi * np.outer(np.asarray(freqs, dtype=float), n) / FS)


def response_db(h, freqs):
    return db(np.abs(dtft_matrix(freqs) @ h) ** 2)


def fine_extremum(h, kind, f_lo, f_hi):
    """Frequency and level of the largest (or smallest) magnitude in a band, to 1 mHz."""
    freqs = np.arange(f_lo, f_hi + 0.5, 0.5)
    levels = response_db(h, freqs)
    i = int(np.argmax(levels) if kind == "max" else np.argmin(levels))
    lo, hi = freqs[max(i - 1, 0)], freqs[min(i + 1, len(freqs) - 1)]
    sign = 1.0 if kind == "max" else -1.0
    for _ in range(40):                     # golden-section search on the bracket
        a = hi - (hi - lo) * 0.618034
        b = lo + (hi - lo) * 0.618034
        la, lb = sign * response_db(h, [a, b])
        if la > lb:
            hi = b
        else:
            lo = a
    f = 0.5 * (lo + hi)
    return f, float(response_db(h, [f])[0])


# ---------------------------------------------------------------------------
# Design targets on the dense grid

class Targets:
    """Per-bin bounds (dB) and the tight point targets of one kernel."""

    def __init__(self, target, point_tol, range_margin, peak_guard):
        freqs = np.arange(NFFT // 2 + 1) * FS / NFFT
        lo = np.full(freqs.shape, -INF)
        hi = np.full(freqs.shape, INF)
        weight = np.zeros(freqs.shape)

        def bound(f0, f1, l, u, w):
            sel = (freqs >= f0) & (freqs <= f1)
            lo[sel] = np.maximum(lo[sel], l)
            hi[sel] = np.minimum(hi[sel], u)
            weight[sel] = np.maximum(weight[sel], w)

        for f0, f1, l, u in target.envelopes:
            bound(f0, f1, l, u, 1.0)
        for f0, f1, l, u in target.ranges:
            # a one-sided limit gets a wider margin: nothing pins the response near it
            margin = range_margin if np.isfinite(l) else 1.5
            bound(f0, f1, l + margin, u - margin, 40.0)
        kind, f0, f1, level, _, f_design, slope = target.extremum
        away = np.minimum(np.maximum(f0 - freqs, 0.0) + np.maximum(freqs - f1, 0.0), 1000.0)
        guard = np.where(away > 0.0, peak_guard + slope * away / 1000.0, 0.0)
        if kind == "max":
            hi = np.minimum(hi, level - guard)
        else:
            lo = np.maximum(lo, level + guard)
        weight[weight == 0] = 1.0
        self.lo, self.hi, self.weight = lo, hi, weight / weight.sum()
        # the response is kept smooth in the audible pass band; stop bands are free
        smooth = (freqs[1:-1] >= 50.0) & (hi[1:-1] > -30.0)
        self.smooth_weight = smooth / smooth.sum()

        pts = list(target.points) + [(f_design, level)]
        self.point_freqs = np.array([p[0] for p in pts], dtype=float)
        self.point_db = np.array([p[1] for p in pts])
        self.point_tol = point_tol
        self.point_matrix = dtft_matrix(self.point_freqs)


def hinge(value, lo, hi):
    """Squared distance outside [lo, hi] and its derivative."""
    over = np.maximum(value - hi, 0.0)
    under = np.maximum(lo - value, 0.0)
    return over ** 2 + under ** 2, 2.0 * (over - under)


def roughness(h, start):
    """Second differences relative to the taps in one window of the tail (white noise gives 2.45)."""
    window = h[start:start + ROUGH_WINDOW]
    d2 = np.diff(window, 2)
    return np.sqrt(np.dot(d2, d2) / (np.dot(window, window) + 1e-300))


def roughness_hinge(h, start, limit, grad, weight):
    """Penalty for a window rougher than limit; adds its gradient to grad."""
    window = h[start:start + ROUGH_WINDOW]
    d2 = np.diff(window, 2)
    a, b = np.dot(d2, d2), np.dot(window, window) + 1e-300
    ratio = np.sqrt(a / b)
    pen, dpen = hinge(ratio, -INF, limit)
    if dpen:
        da = np.zeros(len(window))
        da[2:] += 2.0 * d2
        da[1:-1] -= 4.0 * d2
        da[:-2] += 2.0 * d2
        grad[start:start + ROUGH_WINDOW] += weight * dpen * 0.5 / ratio * (da - (a / b) * 2.0 * window) / b
    return pen


class Objective:
    """Penalised design error of the free taps, with its analytic gradient."""

    def __init__(self, target, targets, head, weights):
        self.target, self.t, self.head, self.w = target, targets, head, weights
        n = np.arange(TAPS)
        self.taper = np.where(n < TAPER_START, 1.0,
                              0.5 + 0.5 * np.cos(np.pi * (n - TAPER_START) / (TAPS - 1 - TAPER_START)))
        self.free = slice(HEAD, TAPS - 1)
        ramp = np.clip((n - 40.0) / (TAPS - 40.0), 0.0, None)
        self.tail_weight = ramp ** 2

    def taps(self, x):
        h = np.zeros(TAPS)
        h[:HEAD] = self.head
        h[self.free] = x * self.taper[self.free]
        return h

    def __call__(self, x):
        h = self.taps(x)
        loss, grad = 0.0, np.zeros(TAPS)
        for term in (self.response, self.points, self.sums, self.energy_points,
                     self.largest_tap, self.tail):
            term_loss, term_grad = term(h)
            loss += term_loss
            grad += term_grad
        return loss, grad[self.free] * self.taper[self.free]

    def response(self, h):
        """Level on the dense grid: outside its bounds, and curvature (ripple) between points."""
        t, w = self.t, self.w
        spectrum = np.fft.rfft(h, NFFT)
        power = np.abs(spectrum) ** 2 + 1e-30
        level = db(power)
        pen, dpen = hinge(level, t.lo, t.hi)
        loss = w["band"] * np.sum(t.weight * pen)
        dlevel = w["band"] * t.weight * dpen
        curve = level[2:] - 2.0 * level[1:-1] + level[:-2]
        loss += w["smooth"] * np.sum(t.smooth_weight * curve ** 2)
        dcurve = w["smooth"] * 2.0 * t.smooth_weight * curve
        dlevel[2:] += dcurve
        dlevel[1:-1] -= 2.0 * dcurve
        dlevel[:-2] += dcurve
        # d|H_k|^2 / dh_n = 2 Re(conj(H_k) e^{-j 2 pi k n / NFFT}): one FFT for all taps
        full = np.zeros(NFFT, dtype=complex)
        full[:NFFT // 2 + 1] = dlevel * (10.0 / np.log(10.0)) / power * np.conj(spectrum)
        return loss, 2.0 * np.real(np.fft.fft(full)[:TAPS])

    def points(self, h):
        """The measured points, held tightly (direct DTFT at the exact frequencies)."""
        t, w = self.t, self.w
        value = t.point_matrix @ h
        power = np.abs(value) ** 2 + 1e-30
        pen, dpen = hinge(db(power), t.point_db - t.point_tol, t.point_db + t.point_tol)
        g = w["points"] * dpen * (10.0 / np.log(10.0)) / power
        return w["points"] * np.sum(pen), 2.0 * np.real((g * np.conj(value)) @ t.point_matrix)

    def sums(self, h):
        s, w = self.target, self.w
        scale = max(abs(s.tap_sum), 0.1)
        e_sum = (h.sum() - s.tap_sum) / scale
        e_sq = (np.dot(h, h) - s.tap_sumsq) / s.tap_sumsq
        loss = w["sums"] * (e_sum ** 2 + e_sq ** 2)
        return loss, w["sums"] * (2.0 * e_sum / scale + 4.0 * e_sq * h / s.tap_sumsq)

    def energy_points(self, h):
        """The cumulative energy first reaches 90 % / 99 % at the stated taps (with a margin)."""
        s, w = self.target, self.w
        cum = np.cumsum(h * h) / s.tap_sumsq
        m = w["energy_margin"]
        loss, grad = 0.0, np.zeros(TAPS)
        for last, frac in ((s.e90, 0.90), (s.e99, 0.99)):
            for idx, lo, hi in ((last - 1, -INF, frac - m), (last, frac + m, INF)):
                pen, dpen = hinge(cum[idx], lo, hi)
                loss += w["energy"] * pen
                grad[:idx + 1] += w["energy"] * dpen * 2.0 * h[:idx + 1] / s.tap_sumsq
        return loss, grad

    def largest_tap(self, h):
        """Every free tap stays below the stated largest one."""
        cap = 0.97 * abs(self.head[self.target.largest])
        over = np.maximum(h * h - cap * cap, 0.0)
        over[:HEAD] = 0.0
        return self.w["largest"] * np.sum(over ** 2), self.w["largest"] * 4.0 * over * h

    def tail(self, h):
        """Little energy late, a steady decay block by block and no rough (noisy) shape.

        The last two are ratios, so they keep acting however small the tail gets."""
        s, w = self.target, self.w
        loss = w["tail"] * np.sum(self.tail_weight * h * h) / s.tap_sumsq
        grad = w["tail"] * 2.0 * self.tail_weight * h / s.tap_sumsq
        starts = decay_block_starts(s)
        energies = np.array([np.sum(h[b:b + DECAY_BLOCK] ** 2) for b in starts]) + 1e-300
        steps = np.log(energies[1:] / energies[:-1]) - np.log(w["decay_ratio"])
        pen, dpen = hinge(steps, -INF, 0.0)
        loss += w["decay"] * np.sum(pen)
        dlog = np.zeros(len(starts))
        dlog[1:] += dpen
        dlog[:-1] -= dpen
        for i, b in enumerate(starts):
            grad[b:b + DECAY_BLOCK] += w["decay"] * dlog[i] * 2.0 * h[b:b + DECAY_BLOCK] / energies[i]
        for r in range(ROUGH_FROM, TAPS, ROUGH_WINDOW):
            loss += w["rough"] * roughness_hinge(h, r, w["rough_ratio"], grad, w["rough"])
        return loss, grad


WEIGHTS = {"band": 50.0, "points": 20.0, "sums": 1e4, "energy": 1e5, "energy_margin": 0.002,
           "largest": 1e5, "tail": 0.1, "decay": 1e-3, "decay_ratio": 0.6, "rough": 1e-3, "rough_ratio": 0.2,
           "smooth": 1e3}


def minimum_phase_start(target):
    """Minimum-phase taps for a smooth curve through the measured points (cepstral method)."""
    level, f_design = target.extremum.level, target.extremum.design_hz
    anchors = {0.0: db(target.tap_sum ** 2)}
    for f0, f1, l, u in target.ranges:
        mid = 0.5 * (l + u) if np.isfinite(l) else u - 10.0
        anchors.setdefault(float(f0), mid)
        anchors.setdefault(float(f1), mid)
    for f, v in target.points:
        anchors[float(f)] = v
    anchors[float(f_design)] = level
    fa = np.array(sorted(anchors))
    va = np.array([anchors[f] for f in fa])
    curve = PchipInterpolator(np.log(fa + 10.0), va, extrapolate=True)
    freqs = np.arange(NFFT // 2 + 1) * FS / NFFT
    log_mag = curve(np.log(freqs + 10.0)) * np.log(10.0) / 20.0
    cep = np.fft.irfft(log_mag, NFFT)
    fold = np.zeros(NFFT)
    fold[0] = cep[0]
    fold[1:NFFT // 2] = 2.0 * cep[1:NFFT // 2]
    fold[NFFT // 2] = cep[NFFT // 2]
    h = np.fft.irfft(np.exp(np.fft.rfft(fold)), NFFT)[:TAPS]
    return h


def design(target, log):
    start = minimum_phase_start(target)
    x = start[HEAD:TAPS - 1].copy()
    for stage, alpha in enumerate((0.0, 0.25, 0.5, 0.75, 1.0, 1.0)):
        head = (1.0 - alpha) * start[:HEAD] + alpha * target.head
        final = stage == 5
        targets = Targets(target, point_tol=0.03 if final else 0.1,
                          range_margin=0.15, peak_guard=0.25)
        obj = Objective(target, targets, head, {**WEIGHTS, **target.tuning})
        res = minimize(obj, x, jac=True, method="L-BFGS-B",
                       options={"maxiter": 4000 if final else 1500, "maxcor": 30,
                                "ftol": 1e-15, "gtol": 1e-12})
        x = res.x
        log(f"  stage {stage} (head blend {alpha:.2f}): loss {res.fun:.3e} after {res.nit} iterations")
    return obj.taps(x)


def exact_constraints(target, h):
    """Residuals that must vanish (sum, sum of squares, level of the extremum) and their Jacobian."""
    kind, f0, f1, level = target.extremum[:4]
    f, _ = fine_extremum(h, kind, f0, f1)
    row = dtft_matrix([f])[0]
    value = row @ h
    power = abs(value) ** 2
    residual = np.array([h.sum() - target.tap_sum, np.dot(h, h) - target.tap_sumsq, db(power) - level])
    jacobian = np.array([np.ones(TAPS), 2.0 * h,
                         (10.0 / np.log(10.0)) / power * 2.0 * np.real(np.conj(value) * row)])
    return residual, jacobian


def least_norm_step(target, h, spread):
    """Smallest change (weighted by spread) of the taps that zeroes the linearised residuals."""
    residual, jacobian = exact_constraints(target, h)
    weighted = jacobian * spread
    step = weighted.T @ np.linalg.solve(weighted @ jacobian.T, -residual)
    return h + step


def exact_float_taps(target, h):
    """Newton-corrects the free taps in double, then rounds to float32 and corrects again.

    The change is spread in proportion to each tap's square, so the shape (and the smooth
    tail) is kept; after rounding only small taps move, whose rounding steps are tiny."""
    free = np.zeros(TAPS)
    free[HEAD:TAPS - 1] = 1.0
    for _ in range(6):
        h = least_norm_step(target, h, free * h * h)
    small = free * (np.abs(h) < 0.01) * h * h
    best, best_error = None, INF
    for _ in range(12):
        rounded = h.astype(np.float32).astype(np.float64)
        residual, _ = exact_constraints(target, rounded)
        error = max(abs(residual[0]), abs(residual[1]))
        if error < best_error:
            best, best_error = rounded, error
        h = least_norm_step(target, rounded, small)
    return best


def energy_point(h, frac):
    cum = np.cumsum(h * h)
    return int(np.argmax(cum >= frac * cum[-1]))


def tail_blocks(target, h):
    return np.array([np.sum(h[b:b + DECAY_BLOCK] ** 2) for b in decay_block_starts(target)])


def report(target, h):
    """Checks every measured property of the float taps h; returns report lines and failures."""
    lines = []

    def check(ok, text):
        lines.append(f"  {'ok  ' if ok else 'FAIL'} {text}")
        return 0 if ok else 1

    failures = check(np.array_equal(h[:HEAD], target.head), f"first {HEAD} taps are the measured ones")
    for name, got, want in (("sum", h.sum(), target.tap_sum), ("sum of squares", np.dot(h, h), target.tap_sumsq)):
        failures += check(abs(got - want) < 5e-7, f"{name} {got:.9f} (measured {want:.6f}, error {got - want:+.1e})")
    for frac, want in ((0.90, target.e90), (0.99, target.e99)):
        got = energy_point(h, frac)
        failures += check(got == want, f"{frac:.0%} of the energy reached at tap {got} (measured {want})")
    got = int(np.argmax(np.abs(h)))
    failures += check(got == target.largest, f"largest tap {got} (measured {target.largest})")

    worst = 0.0
    for f, want in target.points:
        got = float(response_db(h, [f])[0])
        worst = max(worst, abs(got - want))
        failures += check(abs(got - want) <= 0.5, f"{f:5.0f} Hz: {got:+8.3f} dB (measured {want:+.1f}, error {got - want:+.3f})")
    grid = np.fft.rfft(h, 4 * 48000)       # 0.25 Hz spacing
    grid_hz = np.arange(len(grid)) * FS / (4 * 48000)
    grid_db = db(np.abs(grid) ** 2)
    for f0, f1, lo, hi in target.ranges:
        sel = (grid_hz >= f0) & (grid_hz <= f1)
        a, b = grid_db[sel].min(), grid_db[sel].max()
        failures += check(a >= lo and b <= hi, f"{f0:.0f}-{f1:.0f} Hz: {a:+.3f} .. {b:+.3f} dB (measured {lo:+.1f} .. {hi:+.1f})")
    e = target.extremum
    f, got = fine_extremum(h, e.kind, e.hz_from, e.hz_to)
    worst = max(worst, abs(got - e.level))
    overall = grid_hz[grid_db.argmax() if e.kind == "max" else grid_db.argmin()]
    failures += check(abs(got - e.level) <= e.tolerance and e.hz_from <= overall <= e.hz_to,
                      f"{e.kind} {got:+.4f} dB at {f:.1f} Hz, overall {e.kind} at {overall:.1f} Hz "
                      f"(measured {e.level:+.1f} dB in {e.hz_from}-{e.hz_to} Hz)")

    blocks = tail_blocks(target, h)
    rough = max(roughness(h, r) for r in range(ROUGH_FROM, TAPS, ROUGH_WINDOW))
    failures += check(h[-1] == 0.0 and np.all(np.diff(blocks) < 0) and rough <= 0.5,
                      f"tap 511 = {h[-1]:g}; tail block energy ratio up to {np.max(blocks[1:] / blocks[:-1]):.3f}; "
                      f"tail roughness up to {rough:.3f}")
    lines.append(f"  worst error at a measured point or extremum: {worst:.3f} dB")
    return lines, failures


def float_literal(value):
    text = "%.9g" % value
    assert np.float32(float(text)) == np.float32(value)
    return text


def cpp_table(target, h):
    namespace, name = target.symbol
    rows = [", ".join(float_literal(v) for v in h[i:i + 6]) for i in range(0, TAPS, 6)]
    body = ",\n    ".join(rows)
    return f"namespace {namespace}\n{{\nconst float {name}[coplan_data::kernelTaps] = {{\n    {body}\n}};\n}} // namespace {namespace}\n"


def write_tables(tables):
    text = ("// Generated by tools/design_kernels.py. Do not edit by hand.\n"
            "#include \"dsp/KernelTables.h\"\n\n" + "\n".join(cpp_table(s, h) for s, h in tables))
    OUTPUT.write_text(text)


def main():
    started = time.time()
    tables, failures = [], 0
    for target in KERNELS:
        print(f"{target.symbol[0]}::{target.symbol[1]}")
        h = exact_float_taps(target, design(target, print))
        lines, failed = report(target, h)
        print("\n".join(lines))
        failures += failed
        tables.append((target, h))
    if failures:
        print(f"{failures} properties missed; {OUTPUT} left unchanged")
        return 1
    write_tables(tables)
    print(f"wrote {OUTPUT} after {time.time() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
