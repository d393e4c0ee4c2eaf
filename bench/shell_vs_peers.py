#!/usr/bin/env python3
"""The whole shell against its peers, on the same rows, and statement latency.

SELECT: one SQLite file holds a table of ROWS rows of five columns (an integer id, a real
price, a text name, a timestamp and an integer that is NULL in every third row); a
throw-away PostgreSQL cluster on 127.0.0.1 holds the same rows. Three programs print them
all: `qob` through qob-server (in a pseudo-terminal, since it reads its password from a
console), `sqlite3 -column` on the file, and `psql` (aligned, FETCH_COUNT=1000). Each
runs under /usr/bin/time for its peak memory and CPU time; its standard output is a pipe
read here, so that the wall time and the time to the first row are measured alike for
all three, and then (qob and sqlite3) /dev/null, which no reader slows down. For qob,
qob-server's CPU time over the same run comes from /proc, so that the wall time can be
set against the larger and the sum of the two processes' CPU times; and one shorter
SELECT runs with both processes under `strace -f -c` for their system calls per 1,000
responses.

INSERT: INSERTS single-row INSERT statements read by `qob` from a pipe against the same
statements read by `psql` from a pipe; and DB::Exec against libpq's PQexec, statement by
statement (bench/exec_peer.cc).

Every figure is a ratio of paired runs, the programs alternating, RUNS pairs. Prints one
JSON object on standard output. Everything started is stopped.
"""

import argparse
import json
import os
import pty
import pwd
import secrets
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time

QUERY = "SELECT id, price, name, created, score FROM bench"
FIRST_ID = b"1000000"  # the id of the first row, which no header holds
USER = "bench"


def fail(message):
    sys.exit(f"shell_vs_peers: {message}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_sqlite_database(sqlite3, path, rows):
    script = f"""
CREATE TABLE bench(id INTEGER, price DOUBLE, name VARCHAR(32), created TIMESTAMP, score INT);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {rows})
INSERT INTO bench
  SELECT 1000000 + i * 7919, i * 1.25 + 0.5,
         'customer-' || (100000 + i) || substr('xxxxxxxxxxxxxxx', 1, i * 7 % 16),
         datetime(1700000000 + i * 37, 'unixepoch'),
         CASE WHEN i % 3 = 2 THEN NULL ELSE i * 11 END
  FROM n;
CREATE TABLE lat(n INTEGER);
CREATE TABLE ins(id INTEGER, name TEXT);
"""
    subprocess.run([sqlite3, path], input=script, text=True, check=True)


PG_SCHEMA = """
CREATE TABLE bench(id BIGINT, price DOUBLE PRECISION, name VARCHAR(32), created TIMESTAMP,
                   score INT);
INSERT INTO bench
  SELECT 1000000 + i * 7919, i * 1.25 + 0.5,
         'customer-' || (100000 + i) || substr('xxxxxxxxxxxxxxx', 1, (i * 7 % 16)::int),
         to_timestamp(1700000000 + i * 37) AT TIME ZONE 'UTC',
         CASE WHEN i % 3 = 2 THEN NULL ELSE (i * 11)::int END
  FROM generate_series(0::bigint, {last}) AS i;
CREATE TABLE lat(n INTEGER);
CREATE TABLE ins(id INTEGER, name TEXT);
"""


class Postgres:
    """A cluster of its own under WORK, listening on 127.0.0.1 only, password required.

    The server refuses to run as root; then it runs as the `postgres` account that
    Debian's package creates. Its commits wait for the disk as qob-server's do (SQLite's
    WAL with its default, full synchronisation), so that an INSERT costs both the same
    flush."""

    def __init__(self, bin_dir, work, rows):
        self.bin = bin_dir
        self.dir = os.path.join(work, "pg")
        self.port = free_port()
        self.password = secrets.token_hex(16)
        self.as_user = []
        os.mkdir(self.dir, 0o700)
        if os.geteuid() == 0:
            account = pwd.getpwnam("postgres")
            os.chown(self.dir, account.pw_uid, account.pw_gid)
            os.chmod(work, 0o755)
            self.as_user = ["runuser", "-u", "postgres", "--"]
        pwfile = os.path.join(self.dir, "pwfile")
        self._run_as("sh", "-c", f"umask 077; cat > {pwfile}", input=self.password)
        self._run_as(os.path.join(bin_dir, "initdb"), "-D", os.path.join(self.dir, "data"),
                     "-U", USER, "--pwfile", pwfile, "-A", "scram-sha-256", "--no-sync",
                     "-E", "UTF8", "--locale", "C")
        options = f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.dir}"
        self._run_as(os.path.join(bin_dir, "pg_ctl"), "-D", os.path.join(self.dir, "data"),
                     "-o", options, "-l", os.path.join(self.dir, "log"), "-w", "start")
        self.env = dict(os.environ, PGHOST="127.0.0.1", PGPORT=str(self.port), PGUSER=USER,
                        PGPASSWORD=self.password, PGDATABASE="postgres")
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1"], env=self.env,
                       input=PG_SCHEMA.format(last=rows - 1), text=True, check=True,
                       stdout=subprocess.DEVNULL)

    def _run_as(self, *argv, input=None):
        subprocess.run([*self.as_user, *argv], input=input, text=True, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run([*self.as_user, os.path.join(self.bin, "pg_ctl"), "-D",
                        os.path.join(self.dir, "data"), "-m", "immediate", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_qob_server(server, data_dir, password_file):
    proc = subprocess.Popen(
        [server, "--listen", "127.0.0.1:0", "--data", data_dir, "--user", USER,
         "--password-file", password_file],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline().strip()
    prefix = "qob-server listening on 127.0.0.1:"
    if not line.startswith(prefix):
        proc.kill()
        proc.wait()
        fail(f"qob-server did not start (it said {line!r})")
    return proc, line[len(prefix):]


class OutputWatch:
    """Reads a program's standard output from a pipe: counts lines, notes the first row."""

    def __init__(self, start):
        self.start = start
        self.first_row = None
        self.lines = 0
        read_end, self.write_end = os.pipe()
        self.thread = threading.Thread(target=self._drain, args=(read_end,))
        self.thread.start()

    def _drain(self, fd):
        tail = b""
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            self.lines += chunk.count(b"\n")
            if self.first_row is None:
                if FIRST_ID in tail + chunk:
                    self.first_row = time.perf_counter() - self.start
                tail = chunk[-len(FIRST_ID):]
        os.close(fd)

    def finish(self):
        self.thread.join()


def timed(argv, time_file):
    return ["/usr/bin/time", "-f", "%M %U %S %w", "-o", time_file, *argv]


def time_figures(time_file):
    """What /usr/bin/time noted: peak resident set in KiB, CPU seconds (user and system,
    every thread) and voluntary context switches (the times the program waited)."""
    with open(time_file) as f:
        peak, user, system, waits = f.read().split()[-4:]
    return int(peak), float(user) + float(system), int(waits)


def peak_kb(time_file):
    return time_figures(time_file)[0]


def process_cpu(pid):
    """CPU seconds a running process has used so far, threads that ended included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_in_terminal(argv, password, script, stdout, timeout=600):
    """Runs argv with a pseudo-terminal as its standard input: types the password once
    the terminal stops echoing, then the script, feeding it as the terminal takes it."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, stdin=slave, stdout=stdout, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    pending = None
    deadline = time.perf_counter() + timeout
    try:
        while proc.poll() is None:
            if time.perf_counter() > deadline:
                raise TimeoutError(f"{argv} did not finish")
            if pending is None and not termios.tcgetattr(master)[3] & termios.ECHO:
                pending = f"{password}\n{script}".encode()
            want_write = [master] if pending else []
            readable, writable, _ = select.select([master], want_write, [], 0.01)
            if readable:
                try:
                    os.read(master, 1 << 16)  # the echo, dropped
                except OSError:
                    pass
            if writable:
                try:
                    pending = pending[os.write(master, pending[:4096]):]
                except BlockingIOError:
                    pass
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(master)
    return proc.returncode


class Programs:
    def __init__(self, args, server, qob_port, qob_password, db_file, pg, time_file):
        self.args, self.qob_port, self.qob_password = args, qob_port, qob_password
        self.db_file, self.pg, self.time_file = db_file, pg, time_file
        self.server = server

    def qob_argv(self):
        return [self.args.qob, "-u", USER, "-n", "master", "-h", "127.0.0.1",
                "-p", self.qob_port]

    def psql_argv(self, *more):
        return ["psql", "-X", "-q", "-P", "pager=off", *more]

    def select(self, name, sink="pipe", query=QUERY, wrap=None):
        """One SELECT of every row, its output to a pipe read here or to /dev/null: a dict
        of wall s, first row s (pipe only), peak KiB, the client's CPU s and voluntary
        context switches, for qob also qob-server's CPU s, and lines (pipe only)."""
        wrap = wrap or (lambda argv: argv)
        start = time.perf_counter()
        watch = OutputWatch(start) if sink == "pipe" else None
        out = watch.write_end if watch else os.open(os.devnull, os.O_WRONLY)
        server_cpu = process_cpu(self.server.pid)
        if name == "qob":
            status = run_in_terminal(timed(wrap(self.qob_argv()), self.time_file),
                                     self.qob_password, f"{query}\nexit\n", out)
        elif name == "sqlite3":
            status = subprocess.run(timed([self.args.sqlite3, "-column", self.db_file, query],
                                          self.time_file),
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.DEVNULL).returncode
        else:
            status = subprocess.run(timed(self.psql_argv("-v", "FETCH_COUNT=1000", "-c", query),
                                          self.time_file),
                                    env=self.pg.env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        server_cpu = process_cpu(self.server.pid) - server_cpu
        os.close(out)
        if watch:
            watch.finish()
        if status != 0:
            fail(f"{name} exited with {status}")
        peak, cpu, waits = time_figures(self.time_file)
        run = {"wall": wall, "first_row": (watch.first_row if watch else None) or wall,
               "peak": peak, "cpu": cpu, "waits": waits,
               "lines": watch.lines if watch else None}
        if name == "qob":
            run["server_cpu"] = server_cpu
        return run

    def inserts(self, name):
        """INSERTS single-row INSERT statements, one a line, that both shells read from a
        pipe (qob its password from QOB_PASSWORD): wall s. Through a pseudo-terminal qob
        alone would pay for the terminal: a read a line, each waking the kernel's terminal
        worker, and the echo that this script drains."""
        lines = "".join(f"INSERT INTO ins VALUES ({i}, 'name-{i}')\n"
                        for i in range(self.args.inserts))
        with open(os.devnull, "wb") as null:
            start = time.perf_counter()
            if name == "qob":
                status = subprocess.run(self.qob_argv(),
                                        env=dict(os.environ, QOB_PASSWORD=self.qob_password),
                                        input=("DELETE FROM ins\n" + lines + "exit\n").encode(),
                                        stdout=null, stderr=subprocess.DEVNULL).returncode
            else:
                status = subprocess.run(self.psql_argv(), env=self.pg.env,
                                        input=("TRUNCATE ins;\n" + lines.replace("\n", ";\n")
                                               ).encode(),
                                        stdout=null, stderr=subprocess.DEVNULL).returncode
            wall = time.perf_counter() - start
        if status != 0:
            fail(f"{name} exited with {status} on the inserts")
        return wall


def ratios(ours, theirs):
    pairs = [a / b for a, b in zip(ours, theirs)]
    return {"median": statistics.median(pairs), "min": min(pairs)}


def compare_selects(programs, runs, rows, sinks=("pipe", "null")):
    """Every program with its output to a pipe read here (as a reader of the shell's
    output would), and qob and sqlite3 with it to /dev/null, which no reader slows down.
    For qob also how far the shell and qob-server worked at the same time: wall time
    over the larger and over the sum of the two processes' CPU times (1 over the sum:
    they took turns; 1 over the larger: the longer of the two hid the other)."""
    # A first checked run of each: all must print every row (it also warms the caches).
    for name in ("qob", "sqlite3", "psql"):
        lines = programs.select(name)["lines"]
        if lines < rows:
            fail(f"{name} printed {lines} lines for {rows} rows")
    figures = {}
    for sink in sinks:
        names = ("qob", "sqlite3", "psql") if sink == "pipe" else ("qob", "sqlite3")
        results = {name: [] for name in names}
        for run in range(runs):
            # The order turns each pair, so that no program always runs on a cooler machine.
            order = list(names)
            shift = run % len(order)
            for name in order[shift:] + order[:shift]:
                results[name].append(programs.select(name, sink))
        prefix = "" if sink == "pipe" else "null_"
        keys = ("wall", "first_row", "peak", "cpu") if sink == "pipe" else ("wall", "peak", "cpu")
        for key in keys:
            for name, values in results.items():
                figures[f"{prefix}{name}_{key}"] = statistics.median(v[key] for v in values)
            for peer in names[1:]:
                figures[f"{prefix}qob_vs_{peer}_{key}"] = ratios(
                    [v[key] for v in results["qob"]], [v[key] for v in results[peer]])
        qob = results["qob"]
        figures[f"{prefix}qob_server_cpu"] = statistics.median(v["server_cpu"] for v in qob)
        figures[f"{prefix}qob_wall_vs_larger_cpu"] = ratios(
            [v["wall"] for v in qob], [max(v["cpu"], v["server_cpu"]) for v in qob])
        figures[f"{prefix}qob_wall_vs_sum_cpu"] = ratios(
            [v["wall"] for v in qob], [v["cpu"] + v["server_cpu"] for v in qob])
        figures[f"{prefix}qob_waits"] = statistics.median(v["waits"] for v in qob)
    return figures


STRACED = ("sendmsg", "recvmsg", "futex", "epoll_wait", "poll", "write", "read")


def strace_counts(path):
    """Calls per system call from `strace -c` output."""
    counts = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in STRACED and parts[3].isdigit():
                counts[parts[-1]] = int(parts[3])
    return counts


def count_calls(programs, work, rows):
    """System calls of both processes for one SELECT of ROWS rows (the shell asks for 10 a
    response), output to /dev/null, each process under `strace -f -c`: sendmsg, recvmsg,
    and the waits (futex, epoll_wait, poll: each a thread that may sleep and be woken).
    strace slows every call down, so these are counts, not times."""
    server_out = os.path.join(work, "strace-server")
    shell_out = os.path.join(work, "strace-shell")
    tracer = subprocess.Popen(["strace", "-f", "-c", "-o", server_out,
                               "-p", str(programs.server.pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)  # until it has attached to every thread
    query = f"{QUERY} LIMIT {rows}"
    programs.select("qob", "null", query,
                    wrap=lambda argv: ["strace", "-f", "-c", "-o", shell_out, *argv])
    tracer.send_signal(2)
    tracer.wait()
    responses = rows / 10
    figures = {"rows": rows, "responses": responses}
    for side, path in (("server", server_out), ("shell", shell_out)):
        counts = strace_counts(path)
        figures[side] = {call: counts.get(call, 0) * 1000 / responses for call in STRACED}
        figures[side]["waits"] = sum(figures[side][c] for c in ("futex", "epoll_wait", "poll"))
    return figures


def compare_inserts(programs, runs):
    qob, psql = [], []
    for run in range(runs):
        for name in (("qob", "psql") if run % 2 == 0 else ("psql", "qob")):
            (qob if name == "qob" else psql).append(programs.inserts(name))
    return {"qob_s": statistics.median(qob), "psql_s": statistics.median(psql),
            "qob_vs_psql": ratios(qob, psql)}


def compare_exec(exec_peer, qob_port, qob_password, pg, runs):
    env = dict(pg.env, QOB_BENCH_DSN=f"{USER}:{qob_password}@tcp(127.0.0.1:{qob_port})/master")
    out = subprocess.run([exec_peer, "2000", str(runs)], env=env, capture_output=True,
                         text=True)
    if out.returncode != 0:
        fail(f"qob_bench_exec: {out.stderr.strip()}")
    micros = json.loads(out.stdout)
    return {"qob_us": statistics.median(micros["qob_us"]),
            "pg_us": statistics.median(micros["pg_us"]),
            "qob_vs_pg": ratios(micros["qob_us"], micros["pg_us"])}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qob", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--exec-peer", required=True)
    parser.add_argument("--sqlite3", default=shutil.which("sqlite3") or "sqlite3")
    parser.add_argument("--pg-bin", default="/usr/lib/postgresql/15/bin")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--inserts", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--traced-rows", type=int, default=100000)
    parser.add_argument("--only-select", action="store_true",
                        help="the SELECT figures and the system call counts, nothing else")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qob-bench-")
    server = pg = None
    try:
        data_dir = os.path.join(work, "data")
        os.mkdir(data_dir)
        db_file = os.path.join(data_dir, "master.db")
        make_sqlite_database(args.sqlite3, db_file, args.rows)
        qob_password = secrets.token_hex(16)
        password_file = os.path.join(work, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(qob_password + "\n")
        server, port = start_qob_server(args.server, data_dir, password_file)
        pg = Postgres(args.pg_bin, work, args.rows)
        programs = Programs(args, server, port, qob_password, db_file, pg,
                            os.path.join(work, "time"))
        result = {"rows": args.rows, "runs": args.runs, "inserts": args.inserts,
                  "select": compare_selects(programs, args.runs, args.rows),
                  "calls": count_calls(programs, work, args.traced_rows)}
        if not args.only_select:
            result["insert"] = compare_inserts(programs, args.runs)
            result["exec"] = compare_exec(args.exec_peer, port, qob_password, pg, args.runs)
        json.dump(result, sys.stdout)
        print()
    finally:
        if pg is not None:
            pg.stop()
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
