// The C++ side of the ODBC row-throughput figure (odbc_rows.py):
//
//   qob_bench_rows serve              serves the benchmark rows (BenchServer), prints its
//                                     address and stops when standard input closes
//   qob_bench_rows read ADDRESS ROWS  reads ROWS rows from that server through the access
//                                     layer and the qob driver, in batches of 1000, and
//                                     prints {"rows": 200000, "seconds": 0.05}
//
// Logging in, with a first short query, is outside the time.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "bench/bench_server.h"
#include "bench/stream_paths.h"
#include "protocol/channel.h"

namespace {

constexpr int kBatch = 1000;

int Serve() {
  qob::bench::BenchServer server;
  std::printf("%s\n", server.Address().c_str());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

int ReadRows(const std::string& address, const std::string& rows) {
  qob::sql::Result<qob::sql::DB> db =
      qob::sql::DB::Open("qob", qob::bench::BenchDSN(address, kBatch));
  if (!db.ok() || qob::bench::ReadThroughDriver(*db, "SELECT 1") != 1) {
    std::fprintf(stderr, "qob_bench_rows: cannot query %s\n", address.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const int64_t read = qob::bench::ReadThroughDriver(*db, "SELECT " + rows);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (read < 0) {
    std::fprintf(stderr, "qob_bench_rows: the query failed\n");
    return 1;
  }
  std::printf("{\"rows\": %lld, \"seconds\": %.6f}\n", static_cast<long long>(read),
              seconds.count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qob::protocol::SilenceLibraryLogs();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 2) return Serve();
  if (mode == "read" && argc == 4) return ReadRows(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s serve | read ADDRESS ROWS\n", argv[0]);
  return 2;
}
