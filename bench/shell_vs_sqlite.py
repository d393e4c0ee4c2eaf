#!/usr/bin/env python3
"""The whole shell against the sqlite3 command-line shell, printing the same rows.

One SQLite file holds a table of ROWS rows of five columns (an integer id, a real price,
a text name, a timestamp and an integer that is NULL in every third row). qob-server
serves it; `qob` runs in a pseudo-terminal (it reads its password from a console) with
its standard output sent to /dev/null, types the password, runs one SELECT of every row
and exits. The peer is `sqlite3 -column FILE 'SELECT ...' > /dev/null` on the same file.
Both run under /usr/bin/time for their peak memory; the wall time is measured here from
start to exit. The two alternate, RUNS times each, and the medians are compared.

Prints one JSON object on standard output. Everything started is stopped.
"""

import argparse
import json
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time

QUERY = "SELECT id, price, name, created, score FROM bench"
USER = "bench"
PASSWORD = "bench-password"


def make_database(sqlite3, path, rows):
    script = f"""
CREATE TABLE bench(id INTEGER, price DOUBLE, name VARCHAR(32), created TIMESTAMP, score INT);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {rows})
INSERT INTO bench
  SELECT 1000000 + i * 7919, i * 1.25 + 0.5,
         'customer-' || (100000 + i) || substr('xxxxxxxxxxxxxxx', 1, i * 7 % 16),
         datetime(1700000000 + i * 37, 'unixepoch'),
         CASE WHEN i % 3 = 2 THEN NULL ELSE i * 11 END
  FROM n;
"""
    subprocess.run([sqlite3, path], input=script, text=True, check=True)


def start_server(server, data_dir, password_file):
    proc = subprocess.Popen(
        [server, "--listen", "127.0.0.1:0", "--data", data_dir, "--user", USER,
         "--password-file", password_file],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline().strip()
    prefix = "qob-server listening on 127.0.0.1:"
    if not line.startswith(prefix):
        proc.kill()
        proc.wait()
        sys.exit(f"shell_vs_sqlite: qob-server did not start (it said {line!r})")
    return proc, line[len(prefix):]


def serve_bench_table(sqlite3, server, work, rows):
    """A database of `rows` rows under `work`, served by a qob-server of its own.

    Gives the server's process, its port and the database file."""
    data_dir = os.path.join(work, "data")
    os.mkdir(data_dir)
    db_file = os.path.join(data_dir, "master.db")
    make_database(sqlite3, db_file, rows)
    password_file = os.path.join(work, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    proc, port = start_server(server, data_dir, password_file)
    return proc, port, db_file


def stop_server(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def read_time_file(path):
    """/usr/bin/time -f '%M' gives the peak resident set in KiB."""
    with open(path) as f:
        return int(f.read().split()[-1])


def run_qob(qob, port, stdout, time_file, timeout=300, lines=(QUERY,)):
    """One shell session: password, `lines`, exit. Gives (wall seconds, exit status)."""
    master, slave = pty.openpty()
    argv = ["/usr/bin/time", "-f", "%M", "-o", time_file,
            qob, "-u", USER, "-n", "master", "-h", "127.0.0.1", "-p", port]
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdin=slave, stdout=stdout, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(slave)
    typed = False
    deadline = start + timeout
    try:
        while proc.poll() is None:
            if time.perf_counter() > deadline:
                raise TimeoutError("qob did not finish")
            # The password is typed once the terminal stops echoing: the shell reads it.
            if not typed and not termios.tcgetattr(master)[3] & termios.ECHO:
                typing = [PASSWORD, *lines, "exit"]
                os.write(master, ("\n".join(typing) + "\n").encode())
                typed = True
            # Whatever the terminal shows (the echo) is read and dropped.
            ready, _, _ = select.select([master], [], [], 0.001)
            if ready:
                try:
                    os.read(master, 65536)
                except OSError:
                    pass
        wall = time.perf_counter() - start
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return wall, proc.returncode


def run_sqlite(sqlite3, db_file, stdout, time_file):
    argv = ["/usr/bin/time", "-f", "%M", "-o", time_file, sqlite3, "-column", db_file, QUERY]
    start = time.perf_counter()
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.DEVNULL, timeout=300)
    return time.perf_counter() - start, proc.returncode


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


def parse_args(default_rows):
    """The flags of a whole-shell benchmark."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--qob", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--sqlite3", default=shutil.which("sqlite3") or "sqlite3")
    parser.add_argument("--rows", type=int, default=default_rows)
    parser.add_argument("--runs", type=int, default=3)
    return parser.parse_args()


def main():
    args = parse_args(200000)

    work = tempfile.mkdtemp(prefix="qob-bench-")
    server = None
    try:
        server, port, db_file = serve_bench_table(args.sqlite3, args.server, work, args.rows)
        time_file = os.path.join(work, "time")

        # First a checked run of each, with the output kept: both must print every row.
        # It also warms the file cache and the server.
        out_file = os.path.join(work, "out")
        with open(out_file, "wb") as out:
            _, status = run_qob(args.qob, port, out, time_file)
        qob_lines = count_lines(out_file)
        with open(out_file, "wb") as out:
            run_sqlite(args.sqlite3, db_file, out, time_file)
        sqlite_lines = count_lines(out_file)
        if status != 0 or qob_lines < args.rows or sqlite_lines < args.rows:
            sys.exit(f"shell_vs_sqlite: incomplete output (qob exit {status}, "
                     f"{qob_lines} lines; sqlite3 {sqlite_lines} lines)")

        qob_wall, qob_peak, sqlite_wall, sqlite_peak = [], [], [], []
        with open(os.devnull, "wb") as null:
            for _ in range(args.runs):
                wall, status = run_qob(args.qob, port, null, time_file)
                if status != 0:
                    sys.exit(f"shell_vs_sqlite: qob exited with {status}")
                qob_wall.append(wall)
                qob_peak.append(read_time_file(time_file))
                wall, status = run_sqlite(args.sqlite3, db_file, null, time_file)
                if status != 0:
                    sys.exit(f"shell_vs_sqlite: sqlite3 exited with {status}")
                sqlite_wall.append(wall)
                sqlite_peak.append(read_time_file(time_file))

        json.dump({
            "rows": args.rows,
            "runs": args.runs,
            "qob_wall_s": statistics.median(qob_wall),
            "sqlite_wall_s": statistics.median(sqlite_wall),
            "qob_peak_kb": statistics.median(qob_peak),
            "sqlite_peak_kb": statistics.median(sqlite_peak),
            "qob_lines": qob_lines,
            "sqlite_lines": sqlite_lines,
        }, sys.stdout)
        print()
    finally:
        if server is not None:
            stop_server(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
