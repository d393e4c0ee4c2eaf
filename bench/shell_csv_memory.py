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
import secrets
import shutil
import statistics
import sys
import tempfile

from shell_vs_peers import (QUERY, USER, make_sqlite_database, peak_kb, run_in_terminal,
                            start_qob_server, timed)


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
        make_sqlite_database(args.sqlite3, os.path.join(data_dir, "master.db"), args.rows)
        password = secrets.token_hex(16)
        password_file = os.path.join(work, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(password + "\n")
        server, port = start_qob_server(args.server, data_dir, password_file)
        time_file = os.path.join(work, "time")
        argv = timed([args.qob, "-u", USER, "-n", "master", "-h", "127.0.0.1", "-p", port],
                     time_file)

        small = args.rows // 10
        scripts = {
            "csv_peak_kb": f"\\format csv\n{QUERY}\nexit\n",
            "csv_small_peak_kb": f"\\format csv\n{QUERY} LIMIT {small}\nexit\n",
            "aligned_peak_kb": f"{QUERY}\nexit\n",
        }
        result = {"rows": args.rows, "small_rows": small, "runs": args.runs}
        with open(os.devnull, "wb") as null:
            for name, script in scripts.items():
                peaks = []
                for _ in range(args.runs):
                    status = run_in_terminal(argv, password, script, null)
                    if status != 0:
                        sys.exit(f"shell_csv_memory: qob exited with {status}")
                    peaks.append(peak_kb(time_file))
                result[name] = statistics.median(peaks)
        json.dump(result, sys.stdout)
        print()
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
