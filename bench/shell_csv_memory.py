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

import json
import os
import shutil
import statistics
import sys
import tempfile

from shell_vs_sqlite import (QUERY, parse_args, read_time_file, run_qob, serve_bench_table,
                             stop_server)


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
    args = parse_args(1000000)

    work = tempfile.mkdtemp(prefix="qob-bench-")
    server = None
    try:
        server, port, _ = serve_bench_table(args.sqlite3, args.server, work, args.rows)
        time_file = os.path.join(work, "time")

        select = QUERY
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
            stop_server(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
