#!/usr/bin/env python3
"""Prints the benchmark table from the results that scripts/bench collected.

  report.py DIR
  report.py FILE.json   (one shell_vs_peers.py result: its SELECT figures)

DIR holds decode.json, rpc.json and tabwriter.json (Google Benchmark's JSON output),
peak.jsonl (one line per qob_bench_peak run), shell.json (shell_vs_peers.py),
csv_memory.json (shell_csv_memory.py) and odbc.json (odbc_rows.py). Each figure is the
median of its repetitions and is set beside its baseline from the same run. The table is Markdown, ready for bench/README.md.
"""

import json
import os
import statistics
import sys

TO_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_benchmarks(path):
    """Median seconds per iteration, real and CPU, by run name."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    real, cpu = {}, {}
    for run in runs:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        scale = TO_SECONDS[run["time_unit"]]
        real.setdefault(run["run_name"], []).append(run["real_time"] * scale)
        cpu.setdefault(run["run_name"], []).append(run["cpu_time"] * scale)
    return ({k: statistics.median(v) for k, v in real.items()},
            {k: statistics.median(v) for k, v in cpu.items()})


def find(times, prefix):
    for name, value in times.items():
        if name == prefix or name.startswith(prefix + "/"):
            return value
    raise KeyError(f"no result for {prefix}")


def at_most(limit):
    return lambda ratio: (f"≤ {limit}", ratio <= limit)


def at_least(limit):
    return lambda ratio: (f"≥ {limit}", ratio >= limit)


def within(low, high, label):
    return lambda ratio: (label, low <= ratio <= high)


def seconds(s):
    return f"{s * 1e3:.0f} ms" if s < 10 else f"{s:.1f} s"


def mebibytes(kb):
    return f"{kb / 1024:.1f} MiB"


def shell_rows(shell, add):
    """The whole shell's SELECT figures (shell_vs_peers.py's "select" and "calls")."""
    n = f"{shell['rows']:,}"
    select = shell["select"]
    peers = (("sqlite3", "sqlite3 -column", {"wall": 1.0, "peak": 0.4}),
             ("psql", "psql aligned, FETCH_COUNT=1000", {"wall": 0.7}))
    for key, label, show in (("wall", "wall time", seconds), ("first_row", "time to first row", seconds),
                             ("peak", "peak RSS", mebibytes)):
        for peer, peer_label, targets in peers:
            pair = select[f"qob_vs_{peer}_{key}"]
            add(f"Whole shell, SELECT of {n} rows x 5 columns: {label} (min of pairs {pair['min']:.2f})",
                f"{'qob' if key == 'peak' else 'qob + qob-server'}: {show(select[f'qob_{key}'])}",
                f"{peer_label}: {show(select[f'{peer}_{key}'])}",
                pair["median"], at_most(targets[key]) if key in targets else None)
    # The same query with the output to /dev/null, which no reader slows down, and how
    # far the shell and qob-server worked at the same time.
    for prefix, sink in (("", "to a pipe"), ("null_", "to /dev/null")):
        if f"{prefix}qob_wall_vs_larger_cpu" not in select:
            continue
        if prefix:
            for key, label, show, target in (("wall", "wall time", seconds, 0.9),
                                             ("peak", "peak RSS", mebibytes, 0.4)):
                pair = select[f"null_qob_vs_sqlite3_{key}"]
                add(f"Whole shell, {n} rows {sink}: {label} (min of pairs {pair['min']:.2f})",
                    f"{'qob' if key == 'peak' else 'qob + qob-server'}: "
                    f"{show(select[f'null_qob_{key}'])}",
                    f"sqlite3 -column: {show(select[f'null_sqlite3_{key}'])}",
                    pair["median"], at_most(target))
        pair = select[f"{prefix}qob_vs_sqlite3_cpu"]
        add(f"Whole shell, {n} rows {sink}: the shell's CPU (min of pairs {pair['min']:.2f})",
            f"qob: {seconds(select[f'{prefix}qob_cpu'])}, "
            f"qob-server: {seconds(select[f'{prefix}qob_server_cpu'])}",
            f"sqlite3 -column: {seconds(select[f'{prefix}sqlite3_cpu'])}", pair["median"])
        pair = select[f"{prefix}qob_wall_vs_larger_cpu"]
        add(f"Whole shell, {n} rows {sink}: wall over the larger of the two processes' CPU "
            f"(min of pairs {pair['min']:.2f})",
            f"qob + qob-server: {seconds(select[f'{prefix}qob_wall'])}",
            f"max(qob, qob-server) CPU", pair["median"], at_most(1.15))
        pair = select[f"{prefix}qob_wall_vs_sum_cpu"]
        add(f"Whole shell, {n} rows {sink}: wall over the sum of the two processes' CPU "
            f"(1: they took turns; min of pairs {pair['min']:.2f})",
            f"qob + qob-server: {seconds(select[f'{prefix}qob_wall'])}",
            f"qob CPU + qob-server CPU", pair["median"])
    if "calls" in shell:
        calls = shell["calls"]
        for side in ("server", "shell"):
            c = calls[side]
            add(f"System calls per 1,000 responses of 10 rows, {side} side ({calls['rows']:,} "
                f"rows to /dev/null, strace -f -c; ratio: sendmsg per response)",
                f"sendmsg {c['sendmsg']:.0f}, recvmsg {c['recvmsg']:.0f}",
                f"waits (futex {c['futex']:.0f} + epoll_wait {c['epoll_wait']:.0f} + poll "
                f"{c['poll']:.0f}): {c['waits']:.0f}", c["sendmsg"] / 1000)


def main():
    rows = []  # (figure, ours, baseline, ratio, target text)

    def add(figure, ours, baseline, ratio, target=None):
        if target is None:
            rows.append((figure, ours, baseline, f"{ratio:.2f}", "none set"))
        else:
            text, met = target(ratio)
            rows.append((figure, ours, baseline, f"{ratio:.2f}", f"{text}: {'met' if met else 'MISSED'}"))

    if sys.argv[1].endswith(".json"):
        # One shell_vs_peers.py result alone (--only-select): its SELECT figures.
        with open(sys.argv[1]) as f:
            shell_rows(json.load(f), add)
        print_table(rows)
        return
    results = sys.argv[1]

    _, cpu = load_benchmarks(os.path.join(results, "decode.json"))
    decode, parse = find(cpu, "BM_DecodeBatch"), find(cpu, "BM_ParseBatch")
    values = 10 * 5
    add("Decode a 10-row batch of 5 mixed columns (CPU)",
        f"{decode * 1e9:.0f} ns, {values / decode / 1e6:.1f} M values/s",
        f"protobuf parse of the same batch: {parse * 1e9:.0f} ns",
        decode / parse)

    with open(os.path.join(results, "rpc.json")) as f:
        rpc = [r for r in json.load(f)["benchmarks"]
               if r.get("run_type") == "iteration" and not r.get("error_occurred")]

    def paired(name):
        """Median seconds of each path over the repetitions of one paired benchmark."""
        runs = [r for r in rpc if r["run_name"].split("/iterations")[0] == name]
        if not runs:
            raise KeyError(f"no result for {name}")
        return (statistics.median(r["driver_s"] for r in runs),
                statistics.median(r["stub_s"] for r in runs))

    for batch in (10, 100, 1000):
        driver, stub = paired(f"BM_StreamPaired/{batch}")
        add(f"Stream 1,000,000 rows, batch {batch}: Query+Next+Scan",
            f"{seconds(driver)}, {1e6 / driver / 1e3:.0f} k rows/s",
            f"raw stub Read: {seconds(stub)}", driver / stub, at_most(1.1))
    driver, stub = paired("BM_StreamPaired/10")
    add("Stream rows/s, batch 10: driver against the raw sync stub",
        f"{1e6 / driver / 1e3:.0f} k rows/s", f"raw stub: {1e6 / stub / 1e3:.0f} k rows/s",
        stub / driver, at_least(1.5))

    # Peak resident memory: each (path, rows, batch) ran in a fresh process, once per
    # repetition; the median is kept.
    peaks, passes = {}, {}
    with open(os.path.join(results, "peak.jsonl")) as f:
        for line in f:
            if line.strip():
                p = json.loads(line)
                key = (p["path"], p["rows"], p["batch"])
                peaks.setdefault(key, []).append(p["peak_kb"])
                passes.setdefault(key, []).append(p["seconds"])
    peak = {k: statistics.median(v) for k, v in peaks.items()}
    pass_time = {k: statistics.median(v) for k, v in passes.items()}
    flat = within(0, 1.1, "≈ 1 (flat; ≤ 1.1)")
    for path, label, batches in (("driver", "driver (Query+Next+Scan)", (10, 100, 1000)),
                                 ("stub", "raw stub, for reference", (1000,))):
        for batch in batches:
            big, small = peak[(path, 1000000, batch)], peak[(path, 100000, batch)]
            seconds_text = f", pass {pass_time[(path, 1000000, batch)]:.2f} s"
            add(f"Peak RSS of a stream, {label}, batch {batch}",
                f"1,000,000 rows: {big / 1024:.1f} MiB{seconds_text}",
                f"100,000 rows: {small / 1024:.1f} MiB", big / small,
                flat if path == "driver" else None)

    driver, stub = paired("BM_ExecPaired")
    add("20,000 sequential Exec: DB::Exec (alternating blocks with the stub)",
        f"{seconds(driver)}, {driver / 20000 * 1e6:.0f} µs/call",
        f"raw stub Exec: {seconds(stub)}, {stub / 20000 * 1e6:.0f} µs/call",
        driver / stub, at_most(1.1))

    with open(os.path.join(results, "tabwriter.json")) as f:
        runs = [r for r in json.load(f)["benchmarks"] if r.get("run_type") == "iteration"]
    _, cpu = load_benchmarks(os.path.join(results, "tabwriter.json"))
    big, small = find(cpu, "BM_TabWriter/1000000"), find(cpu, "BM_TabWriter/100000")
    out_bytes = statistics.median(r["bytes_per_second"] * r["cpu_time"] * TO_SECONDS[r["time_unit"]]
                                  for r in runs if r["run_name"].startswith("BM_TabWriter/1000000"))
    add("Table writer, 1,000,000 rows of 5 cells to a null sink (CPU)",
        f"{seconds(big)}, {out_bytes / big / 1e6:.0f} MB/s",
        f"100,000 rows: {seconds(small)}", big / small, within(8, 12, "≈ 10 (linear; 8 to 12)"))

    with open(os.path.join(results, "shell.json")) as f:
        shell = json.load(f)
    shell_rows(shell, add)
    insert = shell["insert"]
    pair = insert["qob_vs_psql"]
    add(f"{shell['inserts']:,} single-row INSERTs typed into the shell (min of pairs {pair['min']:.2f})",
        f"qob: {seconds(insert['qob_s'])}", f"psql: {seconds(insert['psql_s'])}",
        pair["median"], at_most(1.3))
    latency = shell["exec"]
    pair = latency["qob_vs_pg"]
    add(f"One INSERT, waited for (min of rounds {pair['min']:.2f})",
        f"DB::Exec: {latency['qob_us']:.0f} µs", f"libpq PQexec: {latency['pg_us']:.0f} µs",
        pair["median"], at_most(1.3))

    with open(os.path.join(results, "csv_memory.json")) as f:
        csv_memory = json.load(f)
    n, small = f"{csv_memory['rows']:,}", f"{csv_memory['small_rows']:,}"
    add(f"Shell in \\format csv, SELECT of {n} rows: peak RSS",
        f"{csv_memory['csv_peak_kb'] / 1024:.1f} MiB",
        f"{small} rows: {csv_memory['csv_small_peak_kb'] / 1024:.1f} MiB",
        csv_memory["csv_peak_kb"] / csv_memory["csv_small_peak_kb"], at_most(1.2))
    add(f"Shell in \\format csv, SELECT of {n} rows: peak RSS against the aligned table",
        f"{csv_memory['csv_peak_kb'] / 1024:.1f} MiB",
        f"aligned: {csv_memory['aligned_peak_kb'] / 1024:.1f} MiB",
        csv_memory["csv_peak_kb"] / csv_memory["aligned_peak_kb"])

    with open(os.path.join(results, "odbc.json")) as f:
        odbc = json.load(f)
    n = f"{odbc['rows']:,}"
    add(f"ODBC, {n} rows x 5 columns, batch 1000: pyodbc fetchmany over libqobodbc.so",
        f"{seconds(odbc['odbc_s'])}, {odbc['rows'] / odbc['odbc_s'] / 1e3:.0f} k rows/s",
        f"C++ Query+Next+Scan: {seconds(odbc['access_s'])}", odbc["odbc_s"] / odbc["access_s"])

    print_table(rows)


def print_table(rows):
    header = ("Figure", "Ours", "Baseline (same run)", "Ratio", "Target")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
