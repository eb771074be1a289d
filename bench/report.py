"""Turns the raw results of bench/run.sh into one table.

Usage: report.py RESULTS_DIR

RESULTS_DIR holds what run.sh collected:
  sessions.txt   one line per launch: "<program> <round> <kind> key=value ..." from
                 dorvane-bench-session, kind "paint" (launch and 6 s of counting), "full"
                 (launch, Esc, wait, show again), "again" (launch, Esc, 15 s, show again) or
                 "again-a11y" (the same with the accessibility bridge on), "again-bus" (the same,
                 the floor shown by a bus call), "long" (ours only: launch, Esc, 75 s, show
                 again) or "long-a11y" (the same with the bridge on);
                 program "ours", "floor", "floor-recycle" (the floor ending its web process after
                 a hide and loading the page again, full rounds only) or "ours-logind" (ours with
                 a login manager to ask, "again" rounds only, each beside one of ours) or
                 "ours-reduced" (ours with reduced motion, "paint" rounds only) or "floor-bus"
                 (the floor shown again by a bus call, kind "again-bus", beside ours)
  look.txt       "differing=<pixels> total=<pixels>" from comparing the two screenshots (pixels
                 more than 3% apart)
  page_files.json  Google Benchmark's JSON output
  handoff.txt    the hand-off benchmark's output, if it ran
  cleanup.txt    the clean-up benchmark's output, if it ran
  launch_during_cleanup.txt  the output of the later launch during a clean-up, if it ran
  monitors.txt   the two-monitor benchmark's output (sway, two outputs against one), if it ran
  machine.txt    a few lines describing the machine and the run

Every figure of ours is set against the floor (or the peer) measured in the same run. Where both
were measured in the same round, the ratio is taken per round and the table gives its median with
the smallest and largest; medians of the two sides are shown beside it. Under the figures that
recycling the web process after a hide changes, a reference line gives the recycling floor against
the plain one.
"""

import json
import os
import re
import statistics
import sys

PROGRAMS = ("ours", "floor", "floor-recycle", "ours-logind", "ours-reduced", "floor-bus")
REFERENCE = "floor-recycle"


def parse_sessions(path):
    """{(program, round, kind): {key: float}}"""
    runs = {}
    if not os.path.exists(path):
        return runs
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            values = {}
            for item in parts[3:]:
                key, _, value = item.partition("=")
                try:
                    values[key] = float(value)
                except ValueError:
                    pass
            runs[(parts[0], parts[1], parts[2])] = values
    return runs


def spread(values):
    """(median, min, max) of the values, or None when there are none."""
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def per_round(runs, key, kinds, measured="ours", base="floor"):
    """Values of `key` for each program, and the per-round ratios measured/base."""
    sides = {p: [] for p in PROGRAMS}
    ratios = []
    rounds = sorted({(r, k) for (_, r, k) in runs if k in kinds})
    for rnd, kind in rounds:
        got = {p: runs.get((p, rnd, kind), {}).get(key) for p in PROGRAMS}
        for p in PROGRAMS:
            if got[p] is not None:
                sides[p].append(got[p])
        if got[measured] is not None and got[base]:
            ratios.append(got[measured] / got[base])
    return sides, ratios


def reference(rows, runs, key, scale=1.0, digits=0):
    """The recycling floor's line under a figure, when it ran."""
    sides, ratios = per_round(runs, key, ("full",), measured=REFERENCE)
    if sides[REFERENCE]:
        rows.append(("   the floor recycling its page", fmt(spread(sides[REFERENCE]), scale,
                                                                digits),
                     "floor " + fmt(spread(sides["floor"]), scale, digits),
                     fmt(spread(ratios), digits=2), "reference", ""))


def per_round_differences(runs, key, kinds, measured="ours"):
    """The per-round differences measured - floor of `key`."""
    differences = []
    for rnd, kind in sorted({(r, k) for (_, r, k) in runs if k in kinds}):
        value = runs.get((measured, rnd, kind), {}).get(key)
        floor = runs.get(("floor", rnd, kind), {}).get(key)
        if value is not None and floor is not None:
            differences.append(value - floor)
    return differences


def fmt(s, unit_scale=1.0, digits=0):
    if s is None:
        return "n/a"
    med, lo, hi = (v * unit_scale for v in s)
    return "%.*f [%.*f-%.*f]" % (digits, med, digits, lo, digits, hi)


def verdict(ratio, target):
    if ratio is None or target is None:
        return ""
    return "met" if ratio <= target else "not met"


def main():
    results = sys.argv[1]
    runs = parse_sessions(os.path.join(results, "sessions.txt"))
    rows = []  # figure, ours, floor/peer, ratio, target, verdict

    sides, ratios = per_round(runs, "paint_ms", ("paint", "full"))
    r = spread(ratios)
    rows.append(("1. Launch to ring on screen, ms", fmt(spread(sides["ours"])),
                 "floor " + fmt(spread(sides["floor"])), fmt(r, digits=2), "<= 0.45",
                 verdict(r and r[0], 0.45)))
    floor_launch = spread(sides["floor"])

    sides, ratios = per_round(runs, "count_cores", ("paint",), base="ours-reduced")
    r = spread(ratios)
    rows.append(("2. CPU while counting (6 s), cores", fmt(spread(sides["ours"]), digits=2),
                 "reduced motion " + fmt(spread(sides["ours-reduced"]), digits=2),
                 fmt(r, digits=2), "<= 5.0", verdict(r and r[0], 5.0)))
    sides, ratios = per_round(runs, "count_cores", ("paint",))
    r = spread(ratios)
    rows.append(("   against the floor", fmt(spread(sides["ours"]), digits=2),
                 "floor " + fmt(spread(sides["floor"]), digits=2), fmt(r, digits=2), "<= 0.15",
                 verdict(r and r[0], 0.15)))

    handoff = read(results, "handoff.txt")
    m = re.search(r"handoff: ours_ms=([\d.]+) peer_ms=([\d.]+) ratio=([\d.]+)", handoff or "")
    if m:
        ours_ms, peer_ms, ratio = (float(x) for x in m.groups())
        rows.append(("3. Later launch hand-off, ms", "%.1f" % ours_ms, "gdbus call %.1f" % peer_ms,
                     "%.2f" % ratio, "<= 1.2", verdict(ratio, 1.2)))
    else:
        rows.append(("3. Later launch hand-off, ms", "n/a", "n/a", "not run", "<= 1.2", ""))

    # Private memory has a target of its own, in MiB: half of what the tree held before its page
    # was put to rest. The floor keeps its page, so its figure 15 s after Esc stands beside ours.
    long_uss = spread([v["uss_kib"] for (p, _, k), v in runs.items()
                       if p == "ours" and k == "long" and "uss_kib" in v])
    sides, _ = per_round(runs, "uss_kib", ("full",))
    rows.append(("4. Private memory (USS) 75 s after Esc, MiB", fmt(long_uss, 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), "", "<= 40 MiB",
                 verdict(long_uss and long_uss[0] / 1024, 40)))
    long_a11y = spread([v["uss_kib"] for (p, _, k), v in runs.items()
                        if p == "ours" and k == "long-a11y" and "uss_kib" in v])
    if long_a11y:
        rows.append(("   with the accessibility bridge on", fmt(long_a11y, 1 / 1024), "", "",
                     "(<= 40 MiB)", verdict(long_a11y[0] / 1024, 40)))
    rows.append(("   15 s after Esc, page kept", fmt(spread(sides["ours"]), 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), "", "info", ""))
    long_pss = spread([v["pss_kib"] for (p, _, k), v in runs.items()
                       if p == "ours" and k == "long" and "pss_kib" in v])
    sides, ratios = per_round(runs, "pss_kib", ("full",))
    rows.append(("   PSS 75 s after Esc, MiB", fmt(long_pss, 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), "", "info", ""))
    rows.append(("   PSS 15 s after Esc, MiB", fmt(spread(sides["ours"]), 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), fmt(spread(ratios), digits=2),
                 "info", ""))
    reference(rows, runs, "pss_kib", 1 / 1024)
    # Private pages depend on what else maps the same libraries as much as PSS does: with the
    # web process gone, the pages of WebKit's libraries that it shared with the main process are
    # the main process's alone. The tree's own pages, counted once, do not move with the machine.
    long_alone = spread([v["alone_kib"] for (p, _, k), v in runs.items()
                         if p == "ours" and k == "long" and "alone_kib" in v])
    sides, ratios = per_round(runs, "alone_kib", ("full",))
    rows.append(("   pages of the tree alone, 75 s, MiB", fmt(long_alone, 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), "", "info", ""))
    rows.append(("   pages of the tree alone, 15 s, MiB", fmt(spread(sides["ours"]), 1 / 1024),
                 "floor " + fmt(spread(sides["floor"]), 1 / 1024), fmt(spread(ratios), digits=2),
                 "info", ""))

    sides, ratios = per_round(runs, "cs_per_s", ("full",))
    r = spread(ratios)
    rows.append(("5. Idle wake-ups while hidden, switches/s", fmt(spread(sides["ours"]), digits=2),
                 "floor " + fmt(spread(sides["floor"]), digits=2), fmt(r, digits=2), "<= 1.0",
                 verdict(r and r[0], 1.0)))
    reference(rows, runs, "cs_per_s", digits=2)

    sides, ratios = per_round(runs, "again_ms", ("full",))
    r = spread(ratios)
    rows.append(("6. Showing again from hidden, ms", fmt(spread(sides["ours"])),
                 "floor " + fmt(spread(sides["floor"])), fmt(r, digits=2), "<= 1.0",
                 verdict(r and r[0], 1.0)))
    reference(rows, runs, "again_ms")
    # After the page was put to rest, set against the floor's first launch (its window and page
    # made from nothing, as ours are then).
    long_again = spread([v["again_ms"] for (p, _, k), v in runs.items()
                         if p == "ours" and k == "long" and "again_ms" in v])
    if long_again and floor_launch:
        ratio = long_again[0] / floor_launch[0]
        rows.append(("   after 75 s hidden, page put to rest", fmt(long_again),
                     "floor's launch %.0f" % floor_launch[0], "%.2f" % ratio, "<= 0.50",
                     verdict(ratio, 0.50)))
    sides, ratios = per_round(runs, "again_ms", ("again-a11y",))
    if sides["ours"]:
        r = spread(ratios)
        rows.append(("   with the accessibility bridge on", fmt(spread(sides["ours"])),
                     "floor " + fmt(spread(sides["floor"])), fmt(r, digits=2), "<= 1.0",
                     verdict(r and r[0], 1.0)))
    sides, ratios = per_round(runs, "again_ms", ("again-bus",), base="floor-bus")
    if sides["floor-bus"]:
        rows.append(("   the floor shown by a bus call", fmt(spread(sides["ours"])),
                     "floor " + fmt(spread(sides["floor-bus"])), fmt(spread(ratios), digits=2),
                     "reference", ""))
    sides, ratios = per_round(runs, "again_ms", ("again",), measured="ours-logind", base="ours")
    if sides["ours-logind"]:
        rows.append(("   ours with a login manager to ask", fmt(spread(sides["ours-logind"])),
                     "ours " + fmt(spread(sides["ours"])), fmt(spread(ratios), digits=2),
                     "(<= 1.0)", verdict(spread(ratios)[0], 1.0)))

    sides, _ = per_round(runs, "settle_cpu_ms", ("full",))
    extra = per_round_differences(runs, "settle_cpu_ms", ("full",))
    rows.append(("7. CPU 1-15 s after Esc, ms", fmt(spread(sides["ours"])),
                 "floor " + fmt(spread(sides["floor"])),
                 "+" + fmt(spread(extra)) if extra else "n/a", "info", ""))

    extra = per_round_differences(runs, "settle_cpu_ms", ("full",), measured=REFERENCE)
    if sides[REFERENCE]:
        rows.append(("   the floor recycling its page", fmt(spread(sides[REFERENCE])),
                     "floor " + fmt(spread(sides["floor"])),
                     "+" + fmt(spread(extra)) if extra else "n/a", "reference", ""))

    page = page_files(results)
    if page:
        ours_us, copy_us, pr = page
        rows.append(("8. Page files, all four, us", "%.1f" % ours_us, "plain copy %.2f" % copy_us,
                     "%.0f" % pr, "info", ""))
    else:
        rows.append(("8. Page files, all four, us", "n/a", "n/a", "not run", "info", ""))

    cleanup = read(results, "cleanup.txt")
    m = re.search(r"BENCH cleanup .*", cleanup or "")
    if m:
        fields = dict(kv.split("=", 1) for kv in m.group(0).split()[2:] if "=" in kv)
        rows.append(("9. Clean-up against rm -rf (%s files)" % fields.get("files", "?"),
                     "", "rm -rf", "disk %s, tmpfs %s" % (fields.get("disk_ratio_to_rm", "n/a"),
                                                          fields.get("tmpfs_ratio_to_rm", "n/a")),
                     "info", ""))
    else:
        rows.append(("9. Clean-up against rm -rf", "n/a", "n/a", "not run", "info", ""))

    during = read(results, "launch_during_cleanup.txt")
    m = re.search(r"launch during cleanup: idle_ms=([\d.]+) during_ms=([\d.]+) ratio=([\d.]+)"
                  r".* files=(\d+)", during or "")
    if m:
        idle_ms, during_ms, ratio, files = m.groups()
        rows.append(("   a later launch during it (%s files), ms" % files,
                     "%.0f" % float(during_ms), "nothing running %.0f" % float(idle_ms), ratio,
                     "info", ""))
    else:
        rows.append(("   a later launch during it, ms", "n/a", "n/a", "not run", "info", ""))

    monitors = read(results, "monitors.txt")
    m = re.search(r"monitors: rounds=(\d+) one_launch_ms=([\d.]+) two_launch_ms=([\d.]+) "
                  r"launch_ratio=([\d.]+) one_again_ms=([\d.]+) two_again_ms=([\d.]+) "
                  r"again_ratio=([\d.]+)", monitors or "")
    if m:
        _, one_launch, two_launch, launch_ratio, one_again, two_again, again_ratio = (
            float(x) for x in m.groups())
        rows.append(("10. Launch, two monitors (sway), ms", "%.0f" % two_launch,
                     "one monitor %.0f" % one_launch, "%.2f" % launch_ratio, "<= 1.0",
                     verdict(launch_ratio, 1.0)))
        rows.append(("    showing again, two monitors, ms", "%.0f" % two_again,
                     "one monitor %.0f" % one_again, "%.2f" % again_ratio, "<= 1.0",
                     verdict(again_ratio, 1.0)))
    else:
        rows.append(("10. Two monitors against one (sway)", "n/a", "n/a", "not run", "<= 1.0",
                     ""))

    look = read(results, "look.txt")
    m = re.search(r"differing=(\d+) total=(\d+)", look or "")
    if m:
        diff, total = int(m.group(1)), int(m.group(2))
        share = 100.0 * diff / total
        rows.append(("11. Look: pixels > 3% off the floor's", "%d" % diff, "of %d" % total,
                     "%.3f%%" % share, "<= 0.5%", verdict(share, 0.5)))

    print_table(rows)
    print()
    breakdown(runs)
    machine = read(results, "machine.txt")
    if machine:
        print()
        print(machine.rstrip())


def read(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def page_files(results):
    """Median real time of resolving all four files and of copying them, in microseconds."""
    text = read(results, "page_files.json")
    if not text:
        return None
    try:
        data = json.loads(text)
    except ValueError:
        return None
    medians = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}.get(b.get("time_unit", "ns"), 1e-3)
            medians[b["run_name"]] = b["real_time"] * scale
    ours, copy = medians.get("BM_ResolveAll"), medians.get("BM_CopyPlainAll")
    if ours is None or not copy:
        return None
    return ours, copy, ours / copy


def breakdown(runs):
    """Resident cost per process, medians over the rounds."""
    print("Resident cost per process while hidden (median MiB; PSS / private, USS):")
    columns = [(p + ", 15 s", p, "full") for p in PROGRAMS
               if any(prog == p and kind == "full" for (prog, _, kind) in runs)]
    if any(prog == "ours" and kind == "long" for (prog, _, kind) in runs):
        columns.append(("ours, 75 s", "ours", "long"))
    names = sorted({k[len("pss_"):] for v in runs.values() for k in v
                    if k.startswith("pss_") and k != "pss_kib"})
    print("  %-10s" % "process" + "".join("%22s" % c[0] for c in columns))
    for name in names + ["total"]:
        line = "  %-10s" % name
        key = "kib" if name == "total" else name
        for _, p, kind in columns:
            chosen = [v for (prog, _, k), v in runs.items() if prog == p and k == kind]
            pss = [v["pss_" + key] for v in chosen if "pss_" + key in v]
            uss = [v["uss_" + key] for v in chosen if "uss_" + key in v]
            cell = "%s / %s" % ("%.0f" % (statistics.median(pss) / 1024) if pss else "-",
                                "%.0f" % (statistics.median(uss) / 1024) if uss else "-")
            line += "%22s" % cell
        print(line)
    programs = [p for p in PROGRAMS if any(prog == p and kind == "full"
                                           for (prog, _, kind) in runs)]
    print("Idle wake-ups per process, 15-45 s after Esc (median switches/s):")
    names = sorted({k[len("cs_"):] for v in runs.values() for k in v
                    if k.startswith("cs_") and k != "cs_per_s"})
    for name in names:
        line = "  %-10s" % name
        for p in programs:
            full = [v for (prog, _, kind), v in runs.items() if prog == p and kind == "full"]
            cs = [v["cs_" + name] for v in full if "cs_" + name in v]
            line += "%24s" % ("%.2f" % statistics.median(cs) if cs else "n/a")
        print(line)


def print_table(rows):
    header = ("figure", "ours", "floor or peer", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = "  ".join("%-*s" % (w, h) for w, h in zip(widths, header))
    print(line)
    print("-" * len(line))
    for r in rows:
        print("  ".join("%-*s" % (w, c) for w, c in zip(widths, r)))


if __name__ == "__main__":
    main()
