#!/usr/bin/python3
"""Row throughput of the ODBC driver.

pyodbc reads a query of ROWS rows of the benchmark's five columns through libqobodbc.so
(fetchmany of 1000), against a C++ program reading the same query through the access
layer and the qob driver (qob_bench_rows read). Both read from one minimal server that
sends prebuilt responses (qob_bench_rows serve), in batches of 1000 rows (the ODBC
driver's default fetchSize), so that what differs is the client: the ODBC layer and
Python against the C++ program. Logging in is outside both timings. The two alternate,
RUNS times each after a warm-up round, and the medians are compared.

Needs Debian's python3, which has pyodbc. Prints one JSON object on standard output.
Everything started is stopped.
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

import pyodbc

BATCH = 1000


def read_through_odbc(connection_string, rows):
    with pyodbc.connect(connection_string, autocommit=True) as cnxn:
        cursor = cnxn.cursor()
        start = time.perf_counter()
        cursor.execute(f"SELECT {rows}")
        read = 0
        while batch := cursor.fetchmany(BATCH):
            read += len(batch)
        return time.perf_counter() - start, read


def read_through_access_layer(program, address, rows):
    done = subprocess.run([program, "read", address, str(rows)], capture_output=True, text=True,
                          timeout=300, check=True)
    result = json.loads(done.stdout)
    return result["seconds"], result["rows"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="libqobodbc.so, by its full path")
    parser.add_argument("--peer", required=True, help="qob_bench_rows")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    server = subprocess.Popen([args.peer, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        address = server.stdout.readline().strip()
        port = address.rpartition(":")[2]
        odbc = (f"Driver={args.driver};Server=127.0.0.1;Port={port};UID=bench;PWD=bench;"
                f"fetchSize={BATCH}")
        odbc_s, access_s = [], []
        for _ in range(args.runs + 1):
            seconds, read = read_through_odbc(odbc, args.rows)
            odbc_s.append(seconds)
            if read != args.rows:
                sys.exit(f"odbc_rows: pyodbc read {read} rows, not {args.rows}")
            seconds, read = read_through_access_layer(args.peer, address, args.rows)
            access_s.append(seconds)
            if read != args.rows:
                sys.exit(f"odbc_rows: the access layer read {read} rows, not {args.rows}")
    finally:
        server.stdin.close()  # the server stops when its input ends
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()

    json.dump({
        "rows": args.rows,
        "runs": args.runs,
        "odbc_s": statistics.median(odbc_s[1:]),
        "access_s": statistics.median(access_s[1:]),
    }, sys.stdout)
    print()


if __name__ == "__main__":
    main()
