// The driver's row path and statement path against the bare generated stub, both
// talking to the same in-process server (bench_server.h) over loopback gRPC.
//
//   BM_StreamDriver/B and BM_StreamStub/B: one query of 1,000,000 rows in batches of B.
//   BM_ExecDriver and BM_ExecStub: 20,000 sequential Exec calls.
//
// Every run is timed on the wall clock: the server's threads work during the
// measurement, and a thread's CPU time would hide the waiting. Run with repetitions and
// --benchmark_enable_random_interleaving so that drift hits both sides alike.

#include <benchmark/benchmark.h>

#include "bench/bench_server.h"
#include "bench/stream_paths.h"

namespace {

constexpr int64_t kStreamRows = 1000000;
constexpr int kExecCalls = 20000;
const std::string kStatement = "UPDATE bench SET n = n + 1 WHERE id = 1";

bench::BenchServer& server() {
  static bench::BenchServer instance;
  return instance;
}

void BM_StreamDriver(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  sql::Result<sql::DB> db = sql::DB::Open("qob", bench::BenchDSN(server(), batch));
  // The connection is opened by a first short query, outside the measurement.
  if (!db.ok() || bench::ReadThroughDriver(*db, 1) != 1) {
    state.SkipWithError("cannot query through the driver");
    return;
  }
  for (auto _ : state) {
    if (bench::ReadThroughDriver(*db, kStreamRows) != kStreamRows) {
      state.SkipWithError("short read through the driver");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kStreamRows);
}

void BM_StreamStub(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  auto session = bench::OpenStubSession(server().Address());
  if (!session || bench::ReadThroughStub(*session, 1, batch) != 1) {
    state.SkipWithError("cannot query through the stub");
    return;
  }
  for (auto _ : state) {
    if (bench::ReadThroughStub(*session, kStreamRows, batch) != kStreamRows) {
      state.SkipWithError("short read through the stub");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kStreamRows);
}

void BM_ExecDriver(benchmark::State& state) {
  sql::Result<sql::DB> db = sql::DB::Open("qob", bench::BenchDSN(server(), 10));
  if (!db.ok() || !db->Exec(kStatement).ok()) {
    state.SkipWithError("cannot exec through the driver");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kExecCalls; ++i) {
      if (!db->Exec(kStatement).ok()) {
        state.SkipWithError("exec through the driver failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kExecCalls);
}

void BM_ExecStub(benchmark::State& state) {
  auto session = bench::OpenStubSession(server().Address());
  if (!session || !bench::ExecThroughStub(*session, kStatement)) {
    state.SkipWithError("cannot exec through the stub");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kExecCalls; ++i) {
      if (!bench::ExecThroughStub(*session, kStatement)) {
        state.SkipWithError("exec through the stub failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kExecCalls);
}

void StreamSizes(benchmark::internal::Benchmark* b) {
  b->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StreamDriver)->Apply(StreamSizes);
BENCHMARK(BM_StreamStub)->Apply(StreamSizes);
BENCHMARK(BM_ExecDriver)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecStub)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
