#!/usr/bin/env python3
"""Reference values for the chart study tests, computed straight from the recorded chart answers.

Written apart from the engine: each study is the textbook formula over list slices, in plain
Python floats. Run it and paste the printed rows into ChartStudyFixtureTest.cpp:
    python3 tests/core/charts/study_reference.py /work/shared/fixtures/chart-api
"""
import datetime
import json
import math
import sys

P, S, K, M = 20, 26, 9, 2.0  # period, secondary, smoothing, multiplier (the study library's defaults)


def candles(path):
    result = json.load(open(path))["chart"]["result"][0]
    quote = result["indicators"]["quote"][0]
    rows = []
    for i, ts in enumerate(result["timestamp"]):
        o, h, l, c, v = (quote[k][i] for k in ("open", "high", "low", "close", "volume"))
        if None in (o, h, l, c, v):
            continue
        date = datetime.datetime.fromtimestamp(ts, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        rows.append(dict(date=date, o=o, h=h, l=l, c=c, v=float(v)))
    return rows


def seeded(xs, n, alpha):
    """Mean of the first n values of a run, then x*alpha + previous*(1-alpha) in the form a*(x-p)+p."""
    out, run, p = [None] * len(xs), [], None
    for i, x in enumerate(xs):
        if x is None:
            run, p = [], None
            continue
        if p is None:
            run.append(x)
            if len(run) == n:
                p = math.fsum(run) / n
                out[i] = p
            continue
        p = alpha * (x - p) + p
        out[i] = p
    return out


def sma(xs, n):
    return [None if i < n - 1 or None in xs[i - n + 1:i + 1] else math.fsum(xs[i - n + 1:i + 1]) / n
            for i in range(len(xs))]


def rsi(closes, n):
    ch = [None] + [closes[i] - closes[i - 1] for i in range(1, len(closes))]
    g = seeded([None if c is None else max(c, 0.0) for c in ch], n, 1 / n)
    l = seeded([None if c is None else max(-c, 0.0) for c in ch], n, 1 / n)
    out = []
    for a, b in zip(g, l):
        if a is None or b is None:
            out.append(None)
        elif b == 0:
            out.append(50.0 if a == 0 else 100.0)
        else:
            out.append(100 - 100 / (a / b + 1))
    return out


def studies(bars, bench):
    n = len(bars)
    c = [b["c"] for b in bars]
    h = [b["h"] for b in bars]
    lo = [b["l"] for b in bars]
    tr = [h[0] - lo[0]] + [max(h[i] - lo[i], abs(h[i] - c[i - 1]), abs(lo[i] - c[i - 1])) for i in range(1, n)]
    atr = seeded(tr, P, 1 / P)
    mid = sma(c, P)
    ema = seeded(c, P, 2 / (P + 1))
    out = {}
    out["sma:"] = mid
    out["ema:"] = ema
    out["bollinger: middle"] = mid
    dev = [None if mid[i] is None else math.sqrt(sum((x - mid[i]) ** 2 for x in c[i - P + 1:i + 1]) / P) for i in range(n)]
    out["bollinger: upper"] = [None if m is None else m + M * d for m, d in zip(mid, dev)]
    out["bollinger: lower"] = [None if m is None else m - M * d for m, d in zip(mid, dev)]
    out["rsi:"] = rsi(c, P)
    slow = seeded(c, S, 2 / (S + 1))
    line = [None if a is None or b is None else a - b for a, b in zip(ema, slow)]
    sig = seeded(line, K, 2 / (K + 1))
    out["macd: line"] = line
    out["macd: signal"] = sig
    out["macd: histogram"] = [None if a is None or b is None else a - b for a, b in zip(line, sig)]
    out["atr:"] = atr
    pk = []
    for i in range(n):
        if i < P - 1:
            pk.append(None)
            continue
        hh, ll = max(h[i - P + 1:i + 1]), min(lo[i - P + 1:i + 1])
        pk.append((c[i] - ll) * 100 / (hh - ll) if ll < hh else None)
    out["stochastic: %K"] = pk
    out["stochastic: %D"] = sma(pk, K)
    pdm = [0.0] + [(h[i] - h[i - 1]) if (h[i] - h[i - 1]) > (lo[i - 1] - lo[i]) and h[i] - h[i - 1] > 0 else 0.0 for i in range(1, n)]
    mdm = [0.0] + [(lo[i - 1] - lo[i]) if (lo[i - 1] - lo[i]) > 0 and (h[i] - h[i - 1]) < (lo[i - 1] - lo[i]) else 0.0 for i in range(1, n)]
    sp, sm = seeded(pdm, P, 1 / P), seeded(mdm, P, 1 / P)
    ok = [a is not None and a > 0 for a in atr]
    pdi = [sp[i] * 100 / atr[i] if ok[i] and sp[i] is not None else None for i in range(n)]
    mdi = [sm[i] * 100 / atr[i] if ok[i] and sm[i] is not None else None for i in range(n)]
    dx = [abs(a - b) * 100 / (a + b) if a is not None and b is not None and a + b > 0 else None for a, b in zip(pdi, mdi)]
    out["adx: +DI"], out["adx: \u2212DI"], out["adx: ADX"] = pdi, mdi, seeded(dx, P, 1 / P)

    def middle(k):
        return [None if i < k - 1 else (max(h[i - k + 1:i + 1]) + min(lo[i - k + 1:i + 1])) * 0.5 for i in range(n)]

    conv, base, longer = middle(P), middle(S), middle(2 * S)
    out["ichimoku: conversion"], out["ichimoku: base"] = conv, base
    out["ichimoku: span A"] = [None if i < S or conv[i - S] is None or base[i - S] is None else (conv[i - S] + base[i - S]) * 0.5 for i in range(n)]
    out["ichimoku: span B"] = [None if i < S else longer[i - S] for i in range(n)]
    tot = [None] + [h[i - 1] + lo[i - 1] + c[i - 1] for i in range(1, n)]
    out["pivots: P"] = [None if t is None else t / 3 for t in tot]
    out["pivots: R1"] = [None if t is None else 2 * t / 3 - lo[i - 1] for i, t in enumerate(tot)]
    out["pivots: S1"] = [None if t is None else 2 * t / 3 - h[i - 1] for i, t in enumerate(tot)]
    out["drawdown:"] = [(c[i] / max(c[:i + 1]) - 1) * 100 for i in range(n)]
    obv, r = [0.0], 0.0
    for i in range(1, n):
        r += bars[i]["v"] if c[i] > c[i - 1] else (-bars[i]["v"] if c[i] < c[i - 1] else 0.0)
        obv.append(r)
    out["obv:"] = obv
    vw, day, vol, pv = [], None, 0.0, 0.0
    for b in bars:
        if b["date"][:10] != day:
            day, vol, pv = b["date"][:10], 0.0, 0.0
        vol += b["v"]
        pv += (b["h"] + b["l"] + b["c"]) / 3 * b["v"]
        vw.append(pv / vol if vol > 0 else None)
    out["vwap:"] = vw
    out["custom"] = [None if m is None else (x - m) / m * 100 for x, m in zip(c, mid)]
    # Benchmark kinds: the aligned (close, benchmark close) pairs by date.
    bmap = {b["date"]: b["c"] for b in bench}
    pairs = [(i, bmap[b["date"]]) for i, b in enumerate(bars) if b["date"] in bmap]
    rel = [None] * n
    for i, bc in pairs:
        rel[i] = (c[i] / c[pairs[0][0]] - bc / pairs[0][1]) * 100
    out["relativeReturn"] = rel
    ra = [None] + [math.log(c[pairs[j][0]] / c[pairs[j - 1][0]]) for j in range(1, len(pairs))]
    rb = [None] + [math.log(pairs[j][1] / pairs[j - 1][1]) for j in range(1, len(pairs))]
    beta, corr = [None] * n, [None] * n
    for j in range(P, len(pairs)):
        a, b = ra[j - P + 1:j + 1], rb[j - P + 1:j + 1]
        ma, mb = sum(a) / P, sum(b) / P
        cov = sum((y - mb) * (x - ma) for x, y in zip(a, b))
        vb = sum((y - mb) ** 2 for y in b)
        va = sum((x - ma) ** 2 for x in a)
        beta[pairs[j][0]] = cov / vb
        corr[pairs[j][0]] = cov / math.sqrt(va * vb)
    out["beta"], out["correlation"] = beta, corr
    return out


def main(folder):
    daily = candles(folder + "/yfinance-rs__history_chart_AAPL.json")
    # The benchmark: the candles' own opens as closes, with every seventh date missing.
    bench = [dict(b, c=b["o"]) for i, b in enumerate(daily) if i % 7 != 3]
    values = studies(daily, bench)
    for name, series in values.items():
        bars = [i for i, v in enumerate(series) if v is not None]
        picks = sorted({bars[0], bars[len(bars) // 2], bars[-1]}) if bars else []
        for i in picks:
            kind, _, suffix = name.partition(":")
            suffix = ":" + suffix if _ else ""
            print('    {ChartStudyKind::%s, "%s", %d, "%s", %.17g},' % (kind, suffix, i, daily[i]["date"], series[i]))
    # The volume profile with 20 bins: each bar's volume spread evenly over the bins its range covers.
    lo, hi = min(b["l"] for b in daily), max(b["h"] for b in daily)
    w = (hi - lo) / P
    bins = [0.0] * P
    for b in daily:
        a, z = min(int((b["l"] - lo) / w), P - 1), min(int((b["h"] - lo) / w), P - 1)
        for j in range(a, z + 1):
            bins[j] += b["v"] / (z - a + 1)
    for j in (0, 7, 19):
        print("    bin %d price %.17g volume %.17g" % (j, w * (j + 0.5) + lo, bins[j]))
    hourly = candles(folder + "/idx-annas820__chart_bbri_5d_1h.json")
    vw = studies(hourly, [])["vwap:"]
    print("    hourly bars", len(hourly))
    for i, v in enumerate(vw):
        if v is not None and (i < 10 or i == len(vw) - 1):
            print('    {%d, "%s", %.17g},' % (i, hourly[i]["date"], v))
        elif v is None:
            print("    hourly bar %d (%s) has no vwap" % (i, hourly[i]["date"]))


main(sys.argv[1] if len(sys.argv) > 1 else "/work/shared/fixtures/chart-api")
