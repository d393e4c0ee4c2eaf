// The driver's row path and statement path against the bare generated stub, both
// talking to the same in-process server (bench_server.h) over loopback gRPC.
//
//   BM_StreamPaired/B: queries of 1,000,000 rows in batches of B on each path.
//   BM_ExecPaired: 20,000 sequential Exec calls on each path.
//
// Every run is timed on the wall clock: the server's threads work during the
// measurement, and a thread's CPU time would hide the waiting. The two paths alternate
// within each run, so that drift and bursts of load from other programs hit both alike.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_server.h"
#include "bench/stream_paths.h"

namespace {

constexpr int64_t kStreamRows = 1000000;
constexpr int kExecCalls = 20000;
const std::string kStatement = "UPDATE bench SET n = n + 1 WHERE id = 1";

qob::bench::BenchServer& SharedServer() {
  static qob::bench::BenchServer instance;
  return instance;
}

// Both paths in one run, in the order driver, stub, stub, driver, each query of
// 1,000,000 rows timed on its own; the counters are each path's mean seconds per query.
void BM_StreamPaired(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  qob::sql::Result<qob::sql::DB> db =
      qob::sql::DB::Open("qob", qob::bench::BenchDSN(SharedServer().Address(), batch));
  auto session = qob::bench::OpenStubSession(SharedServer().Address());
  // Connections are opened by a first short query, outside the measurement.
  if (!db.ok() || qob::bench::ReadThroughDriver(*db, "1") != 1 || !session ||
      qob::bench::ReadThroughStub(*session, 1, batch) != 1) {
    state.SkipWithError("cannot query through the driver or the stub");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration driverTime{}, stubTime{};
  bool complete = true;
  const auto driverQuery = [&] {
    const auto start = Clock::now();
    complete &= qob::bench::ReadThroughDriver(*db, std::to_string(kStreamRows)) == kStreamRows;
    driverTime += Clock::now() - start;
  };
  const auto stubQuery = [&] {
    const auto start = Clock::now();
    complete &= qob::bench::ReadThroughStub(*session, kStreamRows, batch) == kStreamRows;
    stubTime += Clock::now() - start;
  };
  for (auto _ : state) {
    driverQuery();
    stubQuery();
    stubQuery();
    driverQuery();
  }
  if (!complete) state.SkipWithError("a stream ended short");
  using Seconds = std::chrono::duration<double>;
  const double queries = 2.0 * static_cast<double>(state.iterations());
  state.counters["driver_s"] = Seconds(driverTime).count() / queries;
  state.counters["stub_s"] = Seconds(stubTime).count() / queries;
}

// Both paths in one run, in alternating blocks of 100 calls (which goes first alternates
// too), each block timed on its own: a burst of load from other programs then lands on
// both paths alike instead of on whichever ran at that moment. The counters are the
// totals of each path's 20,000 calls.
void BM_ExecPaired(benchmark::State& state) {
  constexpr int kBlock = 100;
  qob::sql::Result<qob::sql::DB> db =
      qob::sql::DB::Open("qob", qob::bench::BenchDSN(SharedServer().Address(), 10));
  auto session = qob::bench::OpenStubSession(SharedServer().Address());
  if (!db.ok() || !db->Exec(kStatement).ok() || !session ||
      !qob::bench::ExecThroughStub(*session, kStatement)) {
    state.SkipWithError("cannot exec through the driver or the stub");
    return;
  }
  using Clock = std::chrono::steady_clock;
  Clock::duration driverTime{}, stubTime{};
  bool failed = false;
  const auto driverBlock = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i) failed |= !db->Exec(kStatement).ok();
    driverTime += Clock::now() - start;
  };
  const auto stubBlock = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i) failed |= !qob::bench::ExecThroughStub(*session, kStatement);
    stubTime += Clock::now() - start;
  };
  for (auto _ : state) {
    for (int block = 0; block < kExecCalls / kBlock; ++block) {
      if (block % 2 == 0) {
        driverBlock();
        stubBlock();
      } else {
        stubBlock();
        driverBlock();
      }
    }
  }
  if (failed) state.SkipWithError("an Exec call failed");
  using Seconds = std::chrono::duration<double>;
  state.counters["driver_s"] = Seconds(driverTime).count();
  state.counters["stub_s"] = Seconds(stubTime).count();
}

void StreamSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StreamPaired)->Apply(StreamSizes);
BENCHMARK(BM_ExecPaired)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
