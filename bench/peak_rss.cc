// Peak resident memory of one pass over a streamed query, for one row count, in a
// process of its own: the peak only ever rises, so comparing row counts needs a fresh
// process for each.
//
//   qob_bench_peak driver|stub ROWS BATCH
//
// prints one line: {"path": "driver", "rows": 1000000, "batch": 100, "peak_kb": 23456}.
// The in-process server is part of the process and of its peak; it costs the same at
// every row count, so growth between row counts is the client's.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_server.h"
#include "bench/stream_paths.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s driver|stub ROWS BATCH\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int64_t rows = std::atoll(argv[2]);
  const int batch = std::atoi(argv[3]);

  bench::BenchServer server;
  int64_t read = -1;
  if (path == "driver") {
    sql::Result<sql::DB> db = sql::DB::Open("qob", bench::BenchDSN(server, batch));
    if (db.ok()) read = bench::ReadThroughDriver(*db, rows);
  } else if (path == "stub") {
    if (auto session = bench::OpenStubSession(server.Address())) {
      read = bench::ReadThroughStub(*session, rows, batch);
    }
  }
  if (read != rows) {
    std::fprintf(stderr, "%s: read %lld rows of %lld\n", path.c_str(),
                 static_cast<long long>(read), static_cast<long long>(rows));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"path\": \"%s\", \"rows\": %lld, \"batch\": %d, \"peak_kb\": %ld}\n",
              path.c_str(), static_cast<long long>(rows), batch, usage.ru_maxrss);
  return 0;
}
