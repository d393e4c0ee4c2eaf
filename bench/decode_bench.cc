// Decoding one batch of rows into column values, against parsing the same batch's bytes.
//
// The parse is what any client of the service pays for a response before it can look at
// a single column; the decode is what the driver adds on top of it. Both run on a 10-row
// batch (the driver's default fetch size) of the five benchmark columns: INT64, FLOAT64,
// STRING, TIMESTAMP and a nullable INT32 that is NULL in every third row.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_server.h"
#include "driver/detail/rows.h"

namespace {

constexpr int kBatchRows = 10;

void BM_DecodeBatch(benchmark::State& state) {
  // Decoding trades the text buffers of the batch with those of the values handed out
  // before; here both hold the same texts, so every round decodes the same batch.
  odbc::v1::QueryResponse batch = qob::bench::MakeBatch(kBatchRows, /*first=*/true);
  qob::resultSet set = qob::buildResultSet(batch.resp_schema(), *batch.mutable_result_set());
  for (auto _ : state) {
    set.buildNextResultSet(batch.resp_schema(), *batch.mutable_result_set());
    benchmark::DoNotOptimize(set.Row(kBatchRows - 1).data());
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows * qob::bench::kColumns);
}
BENCHMARK(BM_DecodeBatch);

// The baseline: the wire bytes of the same batch parsed into a kept message, as the
// driver's row set receives every response into the message it keeps.
void BM_ParseBatch(benchmark::State& state) {
  const std::string wire = qob::bench::MakeBatch(kBatchRows, /*first=*/true).SerializeAsString();
  odbc::v1::QueryResponse message;
  for (auto _ : state) {
    benchmark::DoNotOptimize(message.ParseFromString(wire));
    benchmark::DoNotOptimize(message.result_set_size());
  }
  state.SetItemsProcessed(state.iterations() * kBatchRows * qob::bench::kColumns);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ParseBatch);

}  // namespace

BENCHMARK_MAIN();
