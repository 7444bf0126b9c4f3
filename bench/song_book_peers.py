#!/usr/bin/env python3
"""Whole-process Song Book reads, run by hand, never by the test suite.

  /usr/bin/python3 bench/song_book_peers.py LOADER [peers|cap] [--runs N]

LOADER is the cuelark_song_book_load program of a Release build (see bench/CMakeLists.txt).

peers: generated Song Books of 10k and 100k songs, in the eight columns the rebuild writes with
Chinese and long texts among them, read by Cuelark and by the readers people use (openpyxl in
read-only mode for XLSX, Python's csv module for CSV), each in a process of its own, the two
alternating. Prints the median time and peak memory of each and their ratios.
Goals: at 100k songs, XLSX peak memory at most openpyxl's and time at most 0.25x of it; CSV
time and peak memory at most Python csv's.

cap: 64 MiB CSV files at the limits of a Song Book CSV (only commas, millions of short rows,
exactly the most fields with a value, one more). Goal: each read or refused in under 2 s and
512 MB peak."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HEADERS = ["Song ID", "Title", "Title (EN)", "Audio Path", "BPM", "Key", "Show Order", "Notes"]

PEER_XLSX = r"""
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
rows = sheet.iter_rows(values_only=True)
header = [str(h or "").strip() for h in next(rows)]
catalog = {}
for row in rows:
    texts = ["" if v is None else str(v).strip() for v in row]
    if texts and texts[0]:
        catalog[texts[0]] = dict(zip(header, texts))
print(len(catalog))
print(next(l for l in open("/proc/self/status") if l.startswith("VmHWM:")).strip())
"""

PEER_CSV = r"""
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    records = csv.reader(f)
    header = [h.strip() for h in next(records)]
    catalog = {}
    for record in records:
        texts = [t.strip() for t in record]
        if texts and texts[0]:
            catalog[texts[0]] = dict(zip(header, texts))
print(len(catalog))
print(next(l for l in open("/proc/self/status") if l.startswith("VmHWM:")).strip())
"""


def song(i):
    chinese = i % 2 == 0
    notes = ""
    if i % 5 == 0:
        notes = ("前奏渐强，第二段副歌后转调，尾声延长四小节。" * 6) if chinese else (
            "Long intro, key change after the second chorus, hold the last chord. " * 4)
    return [
        f"T{i:06}",
        f"夜曲 第{i}首" if chinese else f"Song number {i}",
        f"Nocturne {i}" if i % 3 == 0 else "",
        f"/home/operator/音乐/歌曲库/Artist {i % 40}/Song number {i}.mp3",
        str(80 + i % 90),
        "Am" if i % 2 == 0 else "C",
        str(i // 50) if i % 50 == 0 else "",
        notes,
    ]


def write_books(folder, songs):
    import csv
    import openpyxl
    csv_path = os.path.join(folder, f"Song Book {songs}.csv")
    with open(csv_path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f)
        out.writerow(HEADERS)
        for i in range(1, songs + 1):
            out.writerow(song(i))
    xlsx_path = os.path.join(folder, f"Song Book {songs}.xlsx")
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Song Book")
    sheet.append(HEADERS)
    for i in range(1, songs + 1):
        sheet.append([t if t else None for t in song(i)])
    book.save(xlsx_path)
    return xlsx_path, csv_path


def run(command):
    """Seconds, peak resident memory (MB) and first output line of one whole process. The peak
    is the process's own VmHWM, which it prints last: the rusage of a child also counts the
    memory of this process that it was forked from."""
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, check=False)
    seconds = time.perf_counter() - start
    lines = done.stdout.decode().strip().splitlines()
    peak = next(int(l.split()[1]) for l in lines if l.startswith("VmHWM:")) / 1024
    return seconds, peak, lines[0]


def compare(loader, runs, name, path, peer_name, peer):
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(run([loader, path]))
        theirs.append(run([sys.executable, "-c", peer, path]))
    if ours[0][2] != theirs[0][2]:
        print(f"  {name}: the entry counts differ: {ours[0][2]} and {theirs[0][2]}")
    t_ours = statistics.median(r[0] for r in ours)
    m_ours = statistics.median(r[1] for r in ours)
    t_peer = statistics.median(r[0] for r in theirs)
    m_peer = statistics.median(r[1] for r in theirs)
    print(f"| {name} | {t_ours:.3f} s, {m_ours:.0f} MB | {peer_name} {t_peer:.3f} s, "
          f"{m_peer:.0f} MB | time {t_ours / t_peer:.2f}x, memory {m_ours / m_peer:.2f}x |")


def peers(loader, runs):
    with tempfile.TemporaryDirectory(prefix="cuelark-peers-") as folder:
        print("| Song Book | Cuelark | peer | ratio |\n|---|---|---|---|")
        for songs in (10_000, 100_000):
            xlsx_path, csv_path = write_books(folder, songs)
            compare(loader, runs, f"XLSX {songs // 1000}k songs", xlsx_path,
                    "openpyxl read-only", PEER_XLSX)
            compare(loader, runs, f"CSV {songs // 1000}k songs", csv_path, "Python csv", PEER_CSV)


def cap(loader, runs):
    limit_bytes = 64 << 20
    most_values = 1 << 20
    with tempfile.TemporaryDirectory(prefix="cuelark-cap-") as folder:
        files = {}
        files["only commas"] = b"Song ID,Audio Path\n" + b"," * (limit_bytes - 19)
        short = b"Song ID,Audio Path\n"
        files["short rows"] = short + b"a\n" * ((limit_bytes - len(short)) // 2)
        # Eight fields a record of 63 bytes each, 131,072 records: the most, and 64 MiB.
        field = b"x" * 63
        rows = (b",".join([field] * 8) + b"\n") * (most_values // 8 - 1)
        at_cap = b",".join(h.encode() for h in HEADERS) + b"\n" + rows
        files["the most fields with a value"] = at_cap
        files["one field more"] = at_cap + b"y\n"
        for name, data in files.items():
            path = os.path.join(folder, "Song Book.csv")
            with open(path, "wb") as f:
                f.write(data[:limit_bytes])
            results = [run([loader, path]) for _ in range(runs)]
            seconds = statistics.median(r[0] for r in results)
            peak = statistics.median(r[1] for r in results)
            print(f"{name}: {len(data[:limit_bytes]) / (1 << 20):.1f} MiB, {seconds:.3f} s, "
                  f"{peak:.0f} MB peak: {results[0][2][:100]}")


def main():
    args = sys.argv[1:]
    runs = 5
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    if not args:
        sys.exit(__doc__)
    mode = args[1] if len(args) > 1 else "peers"
    (cap if mode == "cap" else peers)(args[0], runs)


if __name__ == "__main__":
    main()
