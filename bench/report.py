#!/usr/bin/env python3
"""Runs the benchmarks and prints each goal as measured: the project against
its floor (medians of repetitions run side by side in one process), the heap a
load takes, and how load times grow with pixels.

    bench/report.py BUILD_DIR [--repetitions N] [--min-time SECONDS]
"""
import argparse
import json
import os
import subprocess
import sys

LOAD_LIMITS = [  # (case prefix, limit of load / floor); the first that matches
    ("png_alpha_", 1.05),
    ("webp_alpha_", 1.05),
    ("webp_lossless_alpha_", 1.05),
    ("jpeg_", 1.15),
    ("png_", 1.15),
    ("bmp24_", 1.5),
    ("gif_", 1.3),
    ("tiff_", 1.3),
    ("ico_", 1.3),
    ("webp_", 1.15),
    ("heic_", 1.15),
    ("avif_", 1.15),
    ("jxl_", 1.15),
]
GRAB_LIMIT = 1.05
PEAK_LIMIT = 2.2         # resident peak above the decoder's own memory, in frames
# For pictures with alpha, whose decoded picture is larger than the frame: the
# peak above the decoder over the larger of file and frame plus that picture.
ALPHA_PEAK_LIMIT = 1.05
LIBPNG_LIMIT = 1.0       # the PNG load against libpng's own decode
THREADS_LIMIT = 0.95     # per-load time in one thread over (threads x per-load time in all), the camera's
HELD_CONSTANT = 256      # bytes a camera may hold beyond its frame
GROWTH = ("1920x1080", "3840x2160", 4.0, 0.2)  # small, large, expected ratio, tolerance


def run_timings(build, repetitions, min_time):
    out = subprocess.run(
        [os.path.join(build, "filecamera_bench"), "--benchmark_format=json",
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_enable_random_interleaving=true", f"--benchmark_min_time={min_time}"],
        check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    medians, minima, errors = {}, {}, {}
    for b in data["benchmarks"]:
        name = b["run_name"].replace("/real_time", "")
        time = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
        elif b.get("aggregate_name") == "median":
            medians[name] = time
        elif b.get("aggregate_name") == "min":
            minima[name] = time
    return data["context"], medians, minima, errors


def run_memory(build):
    out = subprocess.run([os.path.join(build, "filecamera_memory")], check=True, capture_output=True,
                         text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def verdict(ok):
    return "met" if ok else "**not met**"


def ms(t):
    return f"{t:.3f} ms" if t < 10 else f"{t:.1f} ms"


def timing_rows(medians, minima, errors):
    rows = []
    cases = sorted({n.split("/", 1)[1] for n in list(medians) + list(errors)
                    if "/" in n and "threads" not in n and not n.startswith("libpng/")},
                   key=lambda c: (c[0].isdigit(), c))
    for case in cases:
        limit = next((l for p, l in LOAD_LIMITS if case.startswith(p)), None)
        pair = ("load", "floor") if limit else ("grab", "memcpy")
        limit = limit or GRAB_LIMIT
        ours, floor = (f"{pair[0]}/{case}", f"{pair[1]}/{case}")
        if ours in medians and floor in medians:
            ratio = medians[ours] / medians[floor]
            best = minima[ours] / minima[floor] if ours in minima and floor in minima else float("nan")
            rows.append((f"{pair[0]} {case}", ms(medians[ours]), ms(medians[floor]),
                         f"{ratio:.2f} (minima {best:.2f})", f"<= {limit}", verdict(ratio <= limit)))
        else:
            why = errors.get(ours) or errors.get(floor) or "not run"
            rows.append((f"{pair[0]} {case}", "-", "-", "-", f"<= {limit}", f"not measured: {why}"))
    return rows


def libpng_rows(medians):
    rows = []
    for name in sorted(medians):
        if name.startswith("libpng/") and "load/" + name[7:] in medians:
            ours, theirs = medians["load/" + name[7:]], medians[name]
            rows.append((f"load {name[7:]} against libpng", ms(ours), ms(theirs), f"{ours / theirs:.2f}",
                         f"<= {LIBPNG_LIMIT}", verdict(ours / theirs <= LIBPNG_LIMIT)))
    return rows


def thread_rows(medians):
    rows = []
    for name in sorted(medians):
        if not name.startswith("load/threads/") or name.endswith("/threads:1"):
            continue
        base, threads = name.rsplit("/threads:", 1)
        n = int(threads)
        scaling = {}
        for kind in ("load", "floor"):
            one, many = f"{kind}{base[4:]}/threads:1", f"{kind}{base[4:]}/threads:{n}"
            if one in medians and many in medians:
                scaling[kind] = medians[one] / (n * medians[many])
        if "load" in scaling:
            floor = f"decoder alone {scaling['floor']:.2f}" if "floor" in scaling else "decoder alone not run"
            rows.append((f"{n} threads {base[len('load/threads/'):]}", ms(medians[name]) + " a load",
                         ms(medians[f"load{base[4:]}/threads:1"]) + " in one thread",
                         f"{scaling['load']:.2f} of linear; {floor}", f">= {THREADS_LIMIT}",
                         verdict(scaling["load"] >= THREADS_LIMIT)))
    return rows


def growth_rows(medians):
    small, large, expected, tolerance = GROWTH
    rows = []
    for name in sorted(medians):
        if name.startswith("load/") and name.endswith(small):
            other = name.replace(small, large)
            if other in medians:
                ratio = medians[other] / medians[name]
                floor = medians.get(other.replace("load/", "floor/"), 0) / medians.get(
                    name.replace("load/", "floor/"), 1)
                rows.append((f"growth {name[5:].replace('_' + small, '')}", ms(medians[other]), ms(medians[name]),
                             f"{ratio:.2f} (floor {floor:.2f})", f"{expected} +-{tolerance:.0%}",
                             verdict(abs(ratio / expected - 1) <= tolerance)))
    return rows


def memory_rows(memory):
    rows = []
    for m in memory:
        if "error" in m:
            rows.append((f"memory {m['name']}", "-", "-", "-", f"<= {PEAK_LIMIT}", f"not measured: {m['error']}"))
            continue
        extra = m["held"] - m["frame"]
        if "alpha" in m["name"]:
            picture = m["frame"] * 4 // 3  # four bytes a pixel
            share = (m["peak"] - m["decoder"]) / (max(m["file"], m["frame"]) + picture)
            limit, measured = ALPHA_PEAK_LIMIT, f"{share:.2f} of max(file, frame) + picture"
        else:
            share = (m["peak"] - m["decoder"]) / m["frame"]
            limit, measured = PEAK_LIMIT, f"{share:.2f} frames"
        ok = share <= limit and 0 <= extra <= HELD_CONSTANT and m["leaked"] == 0
        rows.append((f"memory {m['name']}", f"peak {m['peak'] / 1e6:.2f} MB",
                     f"file {m['file'] / 1e6:.2f} MB, decoder {m['decoder'] / 1e3:.0f} kB, "
                     f"frame {m['frame'] / 1e6:.2f} MB",
                     f"{measured}; held frame + {extra} B", f"<= {limit}; + <= {HELD_CONSTANT} B",
                     verdict(ok)))
    return rows


def print_table(rows):
    header = ("goal", "project", "floor", "ratio of medians", "limit", "verdict")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in rows:
        print("| " + " | ".join(r) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="build tree holding filecamera_bench and filecamera_memory")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--min-time", type=float, default=0.2, help="seconds per repetition")
    args = parser.parse_args()
    context, medians, minima, errors = run_timings(args.build, args.repetitions, args.min_time)
    memory = run_memory(args.build)
    print(f"{context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz; medians of {args.repetitions} "
          f"repetitions, interleaved\n")
    print_table(timing_rows(medians, minima, errors) + libpng_rows(medians) + thread_rows(medians) +
                growth_rows(medians) + memory_rows(memory))
    return 0


if __name__ == "__main__":
    sys.exit(main())
