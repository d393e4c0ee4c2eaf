// Peak resident memory of the client side of one pass over a streamed query, for one row
// count, in a process of its own: the peak only ever rises, so comparing row counts needs
// a fresh process for each.
//
//   qob_bench_peak driver|stub ROWS BATCH
//
// prints one line: {"path": "driver", "rows": 1000000, "batch": 100, "peak_kb": 23456,
// "seconds": 0.81}, the seconds being those of the pass over the rows.
// The benchmark server runs in a child process, started before anything of gRPC exists
// here, so that the figure is the client's alone.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_server.h"
#include "bench/stream_paths.h"

namespace {

// Runs the server until the parent closes its end of `control`, after sending the
// server's address through `report`.
[[noreturn]] void Serve(int report, int control) {
  {
    qob::bench::BenchServer server;
    const std::string& address = server.Address();
    if (write(report, address.data(), address.size()) != static_cast<ssize_t>(address.size())) {
      _exit(1);
    }
    close(report);
    char byte;
    while (read(control, &byte, 1) > 0) {
    }
  }
  _exit(0);
}

int64_t ReadRows(const std::string& path, const std::string& address, int64_t rows, int batch) {
  if (path == "driver") {
    qob::sql::Result<qob::sql::DB> db =
        qob::sql::DB::Open("qob", qob::bench::BenchDSN(address, batch));
    return db.ok() ? qob::bench::ReadThroughDriver(*db, std::to_string(rows)) : -1;
  }
  if (path == "stub") {
    auto session = qob::bench::OpenStubSession(address);
    return session ? qob::bench::ReadThroughStub(*session, rows, batch) : -1;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s driver|stub ROWS BATCH\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int64_t rows = std::atoll(argv[2]);
  const int batch = std::atoi(argv[3]);

  int report[2], control[2];
  if (pipe(report) != 0 || pipe(control) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(report[0]);
    close(control[1]);
    Serve(report[1], control[0]);
  }
  close(report[1]);
  close(control[0]);
  char buffer[64];
  const ssize_t n = read(report[0], buffer, sizeof buffer);
  close(report[0]);

  const auto start = std::chrono::steady_clock::now();
  const int64_t got =
      n > 0 ? ReadRows(path, std::string(buffer, static_cast<size_t>(n)), rows, batch) : -1;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  close(control[1]);  // the server stops
  int status = 0;
  waitpid(child, &status, 0);
  if (got != rows) {
    std::fprintf(stderr, "%s: read %lld rows of %lld\n", path.c_str(), static_cast<long long>(got),
                 static_cast<long long>(rows));
    return 1;
  }
  std::printf(
      "{\"path\": \"%s\", \"rows\": %lld, \"batch\": %d, \"peak_kb\": %ld, \"seconds\": %.3f}\n",
      path.c_str(), static_cast<long long>(rows), batch, usage.ru_maxrss, seconds.count());
  return 0;
}
