#!/usr/bin/env python3
"""What the origin sees when a fleet of players meets a broken server: a missing archive (each
attempt one HEAD answered 404) or a hot-patch server that fails every query (one POST an attempt),
with every retry dialog confirmed at once.

A simulation of the policy, not of a real fleet: N players start their launch at moments spread
evenly over the first minute and never give up. "today" is one device's measured rate without
the backoff (bench/launch/retry_goal.sh on a build from before it) times N. "backoff" draws every
player's attempts as the launcher does: the n-th failure in a row opens a window of
base * 2^(n-1) seconds (at most cap), counted from the series' first failure, and the next
attempt goes out at a uniformly drawn moment inside it. An attempt fails LATENCY seconds after
it is sent. Players are independent, so SAMPLE of them are simulated and the counts scaled to N.

  bench/launch/retry_fleet.py                 the table of docs/cdn.md
  bench/launch/retry_fleet.py --seed 7        another draw (the seed is printed)
"""

import argparse
import random


def attempts(rng, start, base, cap, latency, until):
    """The moments one player sends its attempts, from its start up to `until`."""
    sent = [start]
    series = start + latency  # the first failure
    window_start, n = 0.0, 1
    t = start
    while True:
        window = min(cap, base * 2 ** min(n - 1, 62))
        nxt = series + window_start + rng.uniform(0.0, window)
        # Not before the failure of the attempt before it (a slow answer is wait enough).
        t = max(nxt, t + latency)
        if t >= until:
            return sent
        sent.append(t)
        window_start += window
        n += 1


def rates(players, sample, base, cap, latency, rng, spans):
    counts = [0] * len(spans)
    until = max(end for _, end in spans)
    for i in range(sample):
        start = 60.0 * (i + rng.random()) / sample
        for t in attempts(rng, start, base, cap, latency, until):
            for k, (a, b) in enumerate(spans):
                if a <= t < b:
                    counts[k] += 1
    scale = players / sample
    return [c * scale / (b - a) for c, (a, b) in zip(counts, spans)]


def today(players, per_second, spans):
    # Each player hammers from its start: on average half the first minute, all of minute ten.
    out = []
    for a, b in spans:
        active = 0.0
        for s in range(1000):
            start = 60.0 * (s + 0.5) / 1000
            active += max(0.0, b - max(a, start)) / (b - a)
        out.append(players * per_second * active / 1000)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--base", type=float, default=1.0, help="retryBaseSeconds")
    p.add_argument("--cap", type=float, default=60.0, help="retryMaxSeconds")
    p.add_argument("--latency", type=float, default=0.05, help="seconds from a request to its failure")
    p.add_argument("--sample", type=int, default=20000, help="players simulated")
    # One device, every dialog confirmed at once, without the backoff: requests a second, as
    # retry_goal.sh counted them on a 15-core shared machine (the first report counted 4,977 for
    # the archive).
    p.add_argument("--today-archive", type=float, default=3165 / 60)
    p.add_argument("--today-hotpatch", type=float, default=1338 / 60)
    a = p.parse_args()
    seed = a.seed if a.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"seed {seed}")
    rng = random.Random(seed)
    spans = [(0.0, 60.0), (600.0, 660.0)]
    print("| Broken | Players | Today, first minute | Today, minute 10 | Backoff, first minute | Backoff, minute 10 |")
    print("|---|---|---|---|---|---|")
    for what, per_second in (("missing archive", a.today_archive), ("hot-patch server down", a.today_hotpatch)):
        for players in (10**4, 10**6):
            t = today(players, per_second, spans)
            b = rates(players, a.sample, a.base, a.cap, a.latency, rng, spans)
            cells = " | ".join(f"{x:,.0f}" for x in t + b)
            print(f"| {what} | {players:,} | {cells} |")
    print("requests per second at the origin")


if __name__ == "__main__":
    main()
