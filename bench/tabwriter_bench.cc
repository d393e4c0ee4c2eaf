// The table writer over a large result: rows of five cells as the shell gives them,
// rendered into a sink that discards. Run at 100,000 and 1,000,000 rows: the writer holds
// the whole table until the flush, measuring lines as they arrive and writing in one pass,
// so ten times the rows should cost about ten times the time. Timed on the thread's CPU
// clock: the work is all on this thread, and the clock is steadier than the wall while
// other programs share the cores.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/tabwriter.h"

namespace {

// Counts what it is given and keeps none of it.
class NullBuffer final : public std::streambuf {
 public:
  int64_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++written;
    return traits_type::not_eof(c);
  }
};

// Row texts as the shell writes them: a line feed, a space, then five tab-ended cells
// (an id, a price, a name of varying width, a timestamp and a number or NULL).
std::vector<std::string> SampleRows() {
  std::vector<std::string> rows;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "customer-" + std::to_string(100000 + i);
    name.append(static_cast<size_t>(i * 7 % 16), 'x');
    rows.push_back("\n " + std::to_string(1000000 + i * 7919) + "\t" + std::to_string(i) + ".25\t" +
                   name + "\t2023-11-14 22:" + std::to_string(10 + i % 50) + ":20 +0000 UTC\t" +
                   (i % 3 == 2 ? std::string("NULL") : std::to_string(i * 11)) + "\t");
  }
  return rows;
}

void BM_TabWriter(benchmark::State& state) {
  const int64_t rowCount = state.range(0);
  const std::vector<std::string> rows = SampleRows();
  const std::string header = "\n id\tprice\tname\tcreated\tscore\t";
  const std::string rule = "\n ---------\t---------\t---------\t---------\t---------\t";
  int64_t bytesOut = 0;
  for (auto _ : state) {
    NullBuffer buffer;
    std::ostream sink(&buffer);
    qob::platform::TabWriter writer(sink, 0, 3, ' ');
    writer.Write(header);
    writer.Write(rule);
    for (int64_t i = 0; i < rowCount; ++i) writer.Write(rows[static_cast<size_t>(i % 1000)]);
    writer.Flush();
    bytesOut += buffer.written;
  }
  state.SetBytesProcessed(bytesOut);
  state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_TabWriter)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every run should find its memory as the shell finds it for its one large table: not
  // yet mapped. Left alone, the allocator raises its mapping threshold after the first
  // large free and serves later tables of up to 32 MiB from memory already touched, so a
  // run's cost would depend on what ran before it. A fixed threshold turns that off.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
