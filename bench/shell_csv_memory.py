#!/usr/bin/env python3
"""The shell's memory while it writes a large result as CSV.

With \\format csv the shell writes each row as it arrives, so its peak memory should not
grow with the number of rows: a SELECT of ROWS rows is set beside the same SELECT of a
tenth of them, both in CSV (the ratio should stay near 1), and beside the aligned table
of ROWS rows, which must hold every row until the last one is in. qob runs against
qob-server in a pseudo-terminal with its output to /dev/null, under /usr/bin/time for its
peak resident set; the medians of RUNS runs are compared.

Prints one JSON object on standard output. Everything started is stopped.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

from shell_vs_sqlite import PASSWORD, make_database, read_time_file, run_qob, start_server


def peak_kb(qob, port, time_file, runs, lines):
    peaks = []
    with open(os.devnull, "wb") as null:
        for _ in range(runs):
            _, status = run_qob(qob, port, null, time_file, lines=lines)
            if status != 0:
                sys.exit(f"shell_csv_memory: qob exited with {status}")
            peaks.append(read_time_file(time_file))
    return statistics.median(peaks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qob", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--sqlite3", default=shutil.which("sqlite3") or "sqlite3")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qob-bench-")
    server = None
    try:
        data_dir = os.path.join(work, "data")
        os.mkdir(data_dir)
        make_database(args.sqlite3, os.path.join(data_dir, "master.db"), args.rows)
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        server, port = start_server(args.server, data_dir, password_file)
        time_file = os.path.join(work, "time")

        select = "SELECT id, price, name, created, score FROM bench"
        small = args.rows // 10
        figures = {
            "csv_peak_kb": ["\\format csv", select],
            "csv_small_peak_kb": ["\\format csv", f"{select} LIMIT {small}"],
            "aligned_peak_kb": [select],
        }
        result = {"rows": args.rows, "small_rows": small, "runs": args.runs}
        for name, lines in figures.items():
            result[name] = peak_kb(args.qob, port, time_file, args.runs, lines)
        json.dump(result, sys.stdout)
        print()
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
