#!/usr/bin/python3
"""Draws bench/run.sh's CSV files as one chart: per corpus a row of two
panels, bits per byte against compression time and against extraction time
(log axes), one labelled point per program and setting, the Pareto front
(the points no other point beats on both size and time) as a dashed step.

    /usr/bin/python3 bench/chart.py OUT "TITLE=file.csv" ... [--note TEXT]

writes OUT.svg and OUT.png. Needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import csv
import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLORS = {
    "tolvu": "#1f5fa8",
    "zpaq": "#c2452d",
    "7-Zip": "#7a4fa3",
    "xz": "#2e8b57",
    "zstd": "#d08a00",
    "brotli": "#8c564b",
    "bzip2": "#555555",
}


def read_rows(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["bpc"] = float(r["bpc"])
        r["compress_s"] = float(r["compress_s"])
        r["decompress_s"] = float(r["decompress_s"])
    return rows


def pareto(points):
    """The points (time, bpc) that no other point beats or equals on both."""
    front, best = [], math.inf
    for t, b in sorted(points):
        if b < best:
            front.append((t, b))
            best = b
    return front


def settings_text(settings):
    """"-4…-8" for a run of consecutive levels, else the settings joined."""
    try:
        levels = [-int(v) for v in settings]
    except ValueError:
        return ", ".join(settings)
    if len(levels) > 2 and levels == list(range(levels[0], levels[-1] + 1)):
        return f"-{levels[0]}\u2026-{levels[-1]}"
    return ", ".join(settings)


def clusters(ax, items, near=10.0):
    """Groups the items of one program whose points lie within `near` pixels
    of each other (one label for points that coincide at this scale)."""
    groups = []
    for item in items:
        px = ax.transData.transform((item["x"], item["y"]))
        for g in groups:
            if g[0]["group"] == item["group"] and any(
                    math.hypot(*(px - q)) < near for q in g[-1]):
                g[1].append(item)
                g[-1].append(px)
                break
        else:
            groups.append([item, [item], [px]])
    out = []
    for first, members, _ in groups:
        x = math.exp(sum(math.log(m["x"]) for m in members) / len(members))
        y = sum(m["y"] for m in members) / len(members)
        prefix = first["program"] + " " if any(m["named"] for m in members) else ""
        text = prefix + settings_text([m["setting"] for m in members])
        out.append((x, y, text, first["color"]))
    return out


def overlaps(a, b, pad=3.0):
    return not (a.x1 + pad < b.x0 or b.x1 + pad < a.x0 or
                a.y1 + pad < b.y0 or b.y1 + pad < a.y0)


def place_labels(ax, items, lines, renderer):
    """Puts each label next to its point where it overlaps no other label,
    point, drawn line or the axes' edge: candidate offsets at growing
    distances, the first that fits wins; far ones get a leader line."""
    from matplotlib.transforms import Bbox

    frame = ax.get_window_extent(renderer)
    taken = []
    for item in items:
        px, py = ax.transData.transform((item["x"], item["y"]))
        taken.append(Bbox.from_extents(px - 3.5, py - 3.5, px + 3.5, py + 3.5))
    # lines as small boxes along them, every 3 pixels
    for xs, ys in lines:
        pts = ax.transData.transform(list(zip(xs, ys)))
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            steps = max(1, int(math.hypot(x1 - x0, y1 - y0) / 3))
            for i in range(steps + 1):
                cx = x0 + (x1 - x0) * i / steps
                cy = y0 + (y1 - y0) * i / steps
                taken.append(Bbox.from_extents(cx - 1, cy - 1, cx + 1, cy + 1))
    directions = [(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, 1), (1, -1), (-1, -1),
                  (0.5, 1), (-0.5, 1), (0.5, -1), (-0.5, -1)]
    for x, y, text, color in clusters(ax, items):
        t = ax.annotate(text, (x, y), xytext=(0, 0), textcoords="offset points",
                        fontsize=8, color=color, ha="left", va="bottom")
        bb = t.get_window_extent(renderer)
        w, h = bb.width, bb.height
        px, py = ax.transData.transform((x, y))
        scale = renderer.points_to_pixels(1.0)
        chosen = None
        for radius in (5, 9, 14, 20, 28, 38, 50):
            for dx, dy in directions:
                # anchor the box so it grows away from the point
                cx = px + dx * radius * scale
                cy = py + dy * radius * scale
                x0 = cx if dx > 0 else (cx - w if dx < 0 else cx - w / 2)
                y0 = cy if dy > 0 else (cy - h if dy < 0 else cy - h / 2)
                box = Bbox.from_extents(x0, y0, x0 + w, y0 + h)
                if (box.x0 < frame.x0 or box.x1 > frame.x1 or
                        box.y0 < frame.y0 or box.y1 > frame.y1):
                    continue
                if any(overlaps(box, o) for o in taken):
                    continue
                chosen = (box, radius)
                break
            if chosen:
                break
        if chosen is None:
            box = Bbox.from_extents(px + 4, py, px + 4 + w, py + h)
            chosen = (box, 5)
        box, radius = chosen
        taken.append(box)
        t.remove()
        # offsets in points from the data point to the box's lower left
        ox = (box.x0 - px) / scale
        oy = (box.y0 - py) / scale
        arrow = None
        if radius >= 20:
            arrow = dict(arrowstyle="-", color=color, lw=0.5, shrinkA=0, shrinkB=2)
        ax.annotate(text, (x, y), xytext=(ox, oy), textcoords="offset points",
                    fontsize=8, color=color, ha="left", va="bottom",
                    arrowprops=arrow)


def parallel(row):
    """A run on more than one thread (tolvu -T0), drawn apart from the levels."""
    return " -T" in row["setting"]


def panel(ax, rows, key, title):
    tolvu = [r for r in rows if r["program"] == "tolvu" and not parallel(r)]
    peers = [r for r in rows if r["program"] != "tolvu" or parallel(r)]
    lines = []
    if tolvu:
        lines.append(([r[key] for r in tolvu], [r["bpc"] for r in tolvu]))
        ax.plot(*lines[-1], "-", color=COLORS["tolvu"], lw=0.8, alpha=0.5, zorder=2)
    for r in rows:
        marker, size = ("D", 5.0) if parallel(r) else ("o", 4.5)
        ax.plot(r[key], r["bpc"], marker, ms=size, color=COLORS.get(r["program"], "black"),
                zorder=3)
    front = pareto([(r[key], r["bpc"]) for r in rows])
    xs, ys = [], []
    for i, (t, b) in enumerate(front):
        if i:
            xs.append(t)
            ys.append(ys[-1])
        xs.append(t)
        ys.append(b)
    ax.plot(xs, ys, "--", color="#999999", lw=0.9, zorder=1, label="Pareto front")
    lines.append((xs, ys))
    ax.set_xscale("log")
    times = [r[key] for r in rows]
    bpcs = [r["bpc"] for r in rows]
    ax.set_xlim(min(times) / 2.2, max(times) * 2.2)
    span = max(bpcs) - min(bpcs)
    ax.set_ylim(min(bpcs) - 0.08 * span, max(bpcs) + 0.12 * span)
    ax.set_title(title, fontsize=9)
    ax.set_ylabel("bits per byte", fontsize=8)
    ax.tick_params(labelsize=7.5)
    ax.grid(True, which="major", color="#e4e4e4", lw=0.6)
    ax.grid(True, which="minor", axis="x", color="#f2f2f2", lw=0.4)
    ax.set_axisbelow(True)
    items = [dict(x=r[key], y=r["bpc"], program=r["program"], setting=r["setting"],
                  group=(r["program"], parallel(r)),
                  color=COLORS.get(r["program"], "black"),
                  named=r["program"] != "tolvu" or parallel(r) or r is tolvu[0])
             for r in tolvu + peers]
    return items, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("corpora", nargs="+", help="TITLE=file.csv")
    ap.add_argument("--note", default="")
    args = ap.parse_args()

    plt.rcParams["svg.hashsalt"] = "tolvu-bench"
    plt.rcParams["font.family"] = "DejaVu Sans"
    corpora = []
    for panel in args.corpora:
        title, path = panel.split("=", 1)
        corpora.append((title, read_rows(path)))

    n = len(corpora)
    fig, axes = plt.subplots(n, 2, figsize=(9, 3.9 * n + 0.5), squeeze=False)
    pending = []
    for (title, rows), (axc, axd) in zip(corpora, axes):
        pending.append((axc, panel(axc, rows, "compress_s", f"{title}: compression")))
        pending.append((axd, panel(axd, rows, "decompress_s", f"{title}: extraction")))
        axc.set_xlabel("seconds to compress (log)", fontsize=8)
        axd.set_xlabel("seconds to extract (log)", fontsize=8)
    axes[0][1].legend(fontsize=7.5, loc="upper right", frameon=False)
    if args.note:
        fig.text(0.5, 0.005, args.note, ha="center", va="bottom", fontsize=7.5,
                 color="#444444")
    fig.tight_layout(rect=(0, 0.03 if args.note else 0, 1, 1), h_pad=1.6, w_pad=1.2)
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    for ax, (items, lines) in pending:
        place_labels(ax, items, lines, renderer)
    fig.savefig(args.out + ".svg", metadata={"Date": None})
    fig.savefig(args.out + ".png", dpi=200, metadata={"Software": None})


if __name__ == "__main__":
    main()
