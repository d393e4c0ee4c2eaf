// Arbitrary bytes as the responses of the shell's queries, through the whole result path:
// the driver's row set over a stream played back from memory, the access layer, and the
// shell's command loop writing the rows in the format the input picks.
//
// Input: byte 0 picks the output (bits 0-1 the format: aligned, csv, tsv, json; bit 2
// expanded records; bit 3 a terminal of 80 columns), byte 1 how the stream ends (its
// status code), then the responses, each as a two-byte little-endian length and that many
// bytes of a serialized QueryResponse. The shell runs two queries on them, one after the
// other.
//
// Whatever the server sends, the shell must neither crash nor stop early: both queries
// are answered and the loop ends at its prompt, with at most both counted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/support/status.h>

#include "check.h"
#include "driver/detail/call.h"
#include "driver/detail/query_stream.h"
#include "driver/detail/rows.h"
#include "odbc.pb.h"
#include "playback_reader.h"
#include "shell/loop.h"
#include "sql/driver.h"
#include "sql/sql.h"
#include "tests/support/fake_driver.h"

namespace {

constexpr size_t kMaxResponses = 64;
constexpr std::string_view kDriverName = "fuzz-playback";

// What the current input plays for every query.
std::vector<std::string> gResponses;
grpc::Status gEnd;

// The fake driver, whose every query reads the current input's responses into the QOB
// driver's row set.
qob::sql::DB& PlaybackDB() {
  static qob::sql::DB db = [] {
    auto backend = std::make_shared<qob::testing::FakeBackend>();
    backend->rowsSource =
        [](const qob::sql::Context& ctx,
           std::string_view) -> qob::sql::Result<std::unique_ptr<qob::sql::driver::Rows>> {
      auto stream = std::make_shared<qob::QueryStream>(
          std::make_unique<qob::Call>(ctx, std::chrono::nanoseconds::zero()),
          std::make_unique<qob::fuzz::PlaybackReader>(&gResponses, gEnd));
      odbc::v1::QueryResponse first;
      if (qob::sql::Error err = stream->Recv(&first)) return err;
      return std::unique_ptr<qob::sql::driver::Rows>(
          std::make_unique<qob::Rows>(stream, std::move(first), [stream](bool) {
            stream->Close();
            return qob::sql::Error();
          }));
    };
    if (qob::sql::Error err =
            qob::sql::Register(kDriverName, qob::testing::NewFakeDriver(std::move(backend)))) {
      qob::fuzz::Fail(__FILE__, __LINE__, "register", err.message());
    }
    qob::sql::Result<qob::sql::DB> opened = qob::sql::DB::Open(kDriverName, "");
    if (!opened.ok()) qob::fuzz::Fail(__FILE__, __LINE__, "open", opened.error().message());
    return *std::move(opened);
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t output = data[0];
  const int statusCode = data[1] % 17;
  gEnd = statusCode == 0 ? grpc::Status::OK
                         : grpc::Status(static_cast<grpc::StatusCode>(statusCode), "it failed");
  gResponses.clear();
  for (size_t at = 2; at + 2 <= size && gResponses.size() < kMaxResponses;) {
    const size_t length = data[at] | (size_t{data[at + 1]} << 8);
    at += 2;
    const size_t take = std::min(length, size - at);
    gResponses.emplace_back(reinterpret_cast<const char*>(data) + at, take);
    at += take;
  }

  static const char* const kFormats[] = {"aligned", "csv", "tsv", "json"};
  std::string script = std::string("\\format ") + kFormats[output & 3] + "\n";
  if (output & 4) script += "\\x on\n";
  script += "SELECT a\nSELECT b\n";
  std::istringstream in(script);
  std::ostringstream out;
  qob::shell::Screen screen;
  if (output & 8) screen = {true, [] { return 80; }};
  const int64_t counted = qob::shell::RunCommandLoop(PlaybackDB(), in, out, "", screen);

  const std::string shown = out.str();
  FUZZ_CHECK(counted >= 0 && counted <= 2, "counted " + std::to_string(counted));
  FUZZ_CHECK(shown.size() >= 4 && shown.compare(shown.size() - 4, 4, "qob>") == 0,
             "the loop did not end at its prompt: " +
                 qob::fuzz::Quoted(shown.substr(shown.size() > 200 ? shown.size() - 200 : 0)));
  return 0;
}
