// Arbitrary bytes as the responses of one query stream, read through the driver's row
// set exactly as a query reads them: a QueryStream over a reader that plays the responses
// back from memory, the first response received before the Rows is made, and the
// connection's part in closing played by the harness.
//
// Input: byte 0 picks how the stream ends (its status code; bit 7 makes the closing
// action fail), byte 1 the number of operations, then one byte per operation (Next with
// a destination narrower or wider than the row, HasNextResultSet, NextResultSet), then
// the responses, each as a two-byte little-endian length and that many bytes of a
// serialized QueryResponse. A response that does not parse is handed to the row set
// marked malformed, as the driver's reader hands one over.
//
// Besides running clean under the sanitizers, every step is compared with a model of
// the row set: which row comes next, with which values (NULL bitmaps read bit by bit,
// columns a row lacks or its schema does not type left NULL, each column decoded by its
// own response's schema), when the rows end, the column names and metadata fixed by the
// first response, and what closing reports.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include "check.h"
#include "driver/detail/columns.h"
#include "driver/detail/query_stream.h"
#include "driver/detail/rows.h"
#include "odbc.pb.h"
#include "playback_reader.h"
#include "protocol/channel.h"

namespace {

namespace wire = odbc::v1;

constexpr size_t kMaxResponses = 64;

// ---- What the row set should give, worked out from the responses directly.

// Bytes a code reads; 0 for the codes that take the column whole or read nothing.
size_t WidthOf(int32_t code) {
  switch (code) {
    case wire::INT8:
    case wire::UINT8:
    case wire::BOOL:
      return 1;
    case wire::INT16:
    case wire::UINT16:
      return 2;
    case wire::TIME:
      return 3;
    case wire::INT32:
    case wire::UINT32:
    case wire::FLOAT32:
    case wire::DATE:
      return 4;
    case wire::INT64:
    case wire::UINT64:
    case wire::FLOAT64:
    case wire::TIMESTAMP:
    case wire::DATETIME:
      return 8;
    default:
      return 0;
  }
}

uint64_t LittleEndian(std::string_view col, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t{static_cast<unsigned char>(col[i])} << (8 * i);
  return v;
}

bool SameValue(const qob::sql::Value& a, const qob::sql::Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) {
    return std::bit_cast<uint64_t>(*x) == std::bit_cast<uint64_t>(std::get<double>(b));
  }
  return a == b;
}

std::string Show(const qob::sql::Value& v) {
  switch (v.index()) {
    case 0:
      return "NULL";
    case 1:
      return "int " + std::to_string(std::get<int64_t>(v));
    case 2:
      return "double bits " + std::to_string(std::bit_cast<uint64_t>(std::get<double>(v)));
    case 3:
      return std::get<bool>(v) ? "true" : "false";
    case 4:
      return "bytes " + qob::fuzz::Quoted(std::get<qob::sql::Bytes>(v).data);
    case 5:
      return "text " + qob::fuzz::Quoted(std::get<std::string>(v));
    default:
      return "time " + absl::FormatTime(std::get<qob::sql::Time>(v).instant);
  }
}

// One column's value, independently of the driver's decoder except for the calendar
// codes, whose kind, zone and presence are checked instead.
qob::sql::Value ExpectedColumn(const std::string& col, int32_t code) {
  const size_t width = WidthOf(code);
  if (width > 0 && col.size() < width) return qob::sql::Null{};  // too short for its code
  const uint64_t raw = width > 0 ? LittleEndian(col, width) : 0;
  switch (code) {
    case wire::BYTEARRAY:
      return qob::sql::Bytes{col};
    case wire::STRING:
      return col;
    case wire::INT8:
      return int64_t{static_cast<int8_t>(raw)};
    case wire::UINT8:
      return int64_t{static_cast<uint8_t>(raw)};
    case wire::INT16:
      return int64_t{static_cast<int16_t>(raw)};
    case wire::UINT16:
      return int64_t{static_cast<uint16_t>(raw)};
    case wire::INT32:
      return int64_t{static_cast<int32_t>(raw)};
    case wire::UINT32:
      return int64_t{static_cast<uint32_t>(raw)};
    case wire::INT64:
    case wire::UINT64:
      return static_cast<int64_t>(raw);
    case wire::FLOAT32:
      return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(raw)));
    case wire::FLOAT64:
      return std::bit_cast<double>(raw);
    case wire::BOOL:
      return col[0] == 1;
    case wire::TIMESTAMP:
      return qob::sql::Time{absl::FromUnixNanos(static_cast<int64_t>(raw)), absl::LocalTimeZone()};
    case wire::DATETIME:
      return qob::sql::Time{absl::FromUnixSeconds(static_cast<int64_t>(raw)),
                            absl::LocalTimeZone()};
    case wire::DATE:
    case wire::TIME: {
      const qob::sql::Value v = qob::convertColumnToValue(col, code);
      const auto* t = std::get_if<qob::sql::Time>(&v);
      FUZZ_CHECK(t && t->zone == absl::UTCTimeZone(),
                 "a DATE or TIME column of " + qob::fuzz::Quoted(col) + " gave " + Show(v));
      return v;
    }
    case wire::UUID: {
      if (col.size() != 16) return std::string("00000000-0000-0000-0000-000000000000");
      static const char kHex[] = "0123456789abcdef";
      std::string text;
      for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[static_cast<unsigned char>(col[i]) >> 4];
        text += kHex[static_cast<unsigned char>(col[i]) & 15];
      }
      return text;
    }
    default:
      return qob::sql::Null{};  // UNDEF, NULL and unknown codes
  }
}

bool BitSet(const std::string& bitmap, int j) {
  const size_t byte = static_cast<size_t>(j) / 8;
  return byte < bitmap.size() && (static_cast<unsigned char>(bitmap[byte]) >> (j % 8)) & 1;
}

std::vector<qob::sql::Value> ExpectedRow(const wire::QueryResponse& response, int rowIndex,
                                         size_t width) {
  const wire::row& r = response.result_set(rowIndex);
  const wire::schema& schema = response.resp_schema();
  std::vector<qob::sql::Value> out(width);
  for (size_t j = 0; j < width; ++j) {
    const int c = static_cast<int>(j);
    if (c >= r.columns_size() || c >= schema.column_type_size() ||
        BitSet(r.null_column_bitmap(), c)) {
      continue;
    }
    out[j] = ExpectedColumn(r.columns(c), schema.column_type(c));
  }
  return out;
}

std::string_view TypeName(int32_t code) {
  static constexpr std::array<std::string_view, 20> kNames = {
      "UNDEF",  "UNDEF",     "BYTEARRAY", "STRING", "INT8",   "UINT8",   "INT16",
      "UINT16", "INT32",     "UINT32",    "INT64",  "UINT64", "FLOAT32", "FLOAT64",
      "BOOL",   "TIMESTAMP", "DATETIME",  "DATE",   "TIME",   "UUID"};
  return code >= 0 && code < 20 ? kNames[static_cast<size_t>(code)] : "UNDEF";
}

// The row set as the responses say it should behave.
struct Model {
  const std::vector<wire::QueryResponse>& responses;  // every response the stream carries
  size_t usable;        // responses before the first one out of proportion to its bytes
  bool endsInError;     // the stream fails after its responses
  size_t received = 1;  // the first is read before the Rows
  size_t current = 0;
  int64_t position = 0;
  bool haveNext = false;
  bool refused = false;  // a batch was refused: the rows end in an error there

  bool HasNextResultSet() {
    if (haveNext) return true;
    if (refused || received == responses.size()) return false;
    ++received;
    haveNext = true;
    return true;
  }
  bool NextResultSet() {
    if (!HasNextResultSet()) return false;
    haveNext = false;
    if (received - 1 >= usable) {
      refused = true;
      return false;
    }
    current = received - 1;
    position = 0;
    return true;
  }
  // What ends the rows: an error, or the clean end of the stream.
  bool EndsInError() const { return refused || endsInError; }
  // The batch and row that Next hands out, or nothing at the end of the rows.
  std::optional<std::pair<size_t, int>> Next() {
    for (;;) {
      const int64_t p = position++;
      if (p < responses[current].result_set_size()) return std::pair{current, static_cast<int>(p)};
      if (!NextResultSet()) return std::nullopt;
    }
  }
};

void CheckMetadata(qob::Rows& rows, const wire::QueryResponse& first,
                   const std::vector<std::string>& names, const std::string& when) {
  FUZZ_CHECK(rows.Columns() == names, when + ": column names changed");
  const wire::schema& schema = first.resp_schema();
  const int width = static_cast<int>(names.size());
  for (const int index : {-1, 0, 1, width - 1, width, schema.column_type_size(), 1 << 30}) {
    const bool typed = index >= 0 && index < schema.column_type_size();
    const int32_t code = typed ? schema.column_type(index) : wire::UNDEF;
    const std::string at = when + ": column " + std::to_string(index);
    FUZZ_CHECK(rows.ColumnTypeDatabaseTypeName(index) == TypeName(code), at);
    const bool sized = typed && (code == wire::BYTEARRAY || code == wire::STRING) &&
                       index < schema.column_size_size();
    const std::optional<int64_t> length = rows.ColumnTypeLength(index);
    FUZZ_CHECK(length.has_value() == sized && (!sized || *length == schema.column_size(index)), at);
    FUZZ_CHECK(!rows.ColumnTypeNullable(index).has_value(), at);
    if (!typed || TypeName(code) == "UNDEF") {
      FUZZ_CHECK(rows.ColumnTypeScanType(index) == qob::sql::ScanType::None, at);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A text field holding invalid UTF-8 fails to parse, which the harness treats as a
  // broken message; the library's complaint about each one would only slow the run.
  qob::protocol::SilenceLibraryLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int statusCode = data[0] & 0x7f;
  const bool closeFails = (data[0] & 0x80) != 0;
  const size_t opCount = std::min<size_t>(data[1], size - 2);
  const std::vector<uint8_t> ops(data + 2, data + 2 + opCount);

  // The stream: every framed message up to the first that does not parse, and how many
  // of them the row set takes before one is out of proportion to its size.
  std::vector<std::string> messages;
  std::vector<wire::QueryResponse> responses;
  size_t usable = 0;
  bool broken = false;
  for (size_t at = 2 + opCount; at < size && messages.size() < kMaxResponses;) {
    size_t length = data[at];
    if (at + 1 < size) length |= size_t{data[at + 1]} << 8;
    at = std::min(at + 2, size);
    length = std::min(length, size - at);
    messages.emplace_back(reinterpret_cast<const char*>(data) + at, length);
    at += length;
    wire::QueryResponse response;
    if (!response.ParseFromString(messages.back())) {
      broken = true;
      break;
    }
    const size_t width = static_cast<size_t>(
        (responses.empty() ? response : responses[0]).resp_schema().column_name_size());
    if (usable == responses.size() &&
        !qob::CheckBatchSize(static_cast<size_t>(response.result_set_size()), width,
                             messages.back().size())) {
      ++usable;
    }
    responses.push_back(std::move(response));
  }
  // The call's own end: a clean one or the status picked; after a message that does not
  // parse, the row set cancels the call and reports the message instead.
  grpc::Status end = grpc::Status::OK;
  if (statusCode % 17 != 0) {
    end = grpc::Status(static_cast<grpc::StatusCode>(statusCode % 17), "the stream failed");
  }

  auto stream = std::make_shared<qob::QueryStream>(
      std::make_unique<qob::Call>(qob::sql::Context(), std::chrono::nanoseconds::zero()),
      std::make_unique<qob::fuzz::PlaybackReader>(&messages, end));
  wire::QueryResponse first;
  if (qob::sql::Error err = stream->Recv(&first)) {
    // As a query does: a stream without a first response fails the query.
    FUZZ_CHECK(responses.empty(), "the first receive failed on a good response");
    const bool clean = end.ok() && !broken;
    FUZZ_CHECK(clean ? err == qob::sql::EndOfRows : err != qob::sql::EndOfRows, err.message());
    return 0;
  }
  FUZZ_CHECK(!responses.empty(), "a first response out of nothing");
  if (qob::CheckColumnNames(first.resp_schema())) {
    // Names beyond any real result: the row set has none, and its rows end in an error.
    qob::Rows refused(stream, first, [&](bool) {
      stream->Close();
      return qob::sql::Error();
    });
    std::vector<qob::sql::Value> dest;
    const qob::sql::Error err = refused.Next(dest);
    FUZZ_CHECK(err && err != qob::sql::EndOfRows, "column names out of bounds were taken");
    FUZZ_CHECK(refused.Columns().empty(), "column names out of bounds were kept");
    return 0;
  }

  std::vector<std::string> names;
  for (const std::string& name : first.resp_schema().column_name()) {
    names.push_back(first.resp_schema().table_name().empty()
                        ? name
                        : first.resp_schema().table_name() + "." + name);
  }
  const size_t width = names.size();

  Model model{responses, usable, broken || !end.ok()};
  if (usable == 0) {  // the first batch itself is refused: its rows are never handed out
    model.refused = true;
    model.position = responses[0].result_set_size();
  }
  const qob::sql::Error closeError("closing failed");
  std::optional<bool> closedWithDone;
  qob::Rows rows(stream, first, [&](bool done) {
    FUZZ_CHECK(!closedWithDone, "closing action run twice");
    closedWithDone = done;
    stream->Close();
    return closeFails ? closeError : qob::sql::Error();
  });
  CheckMetadata(rows, responses[0], names, "after the first response");

  const qob::sql::Value untouched = std::string("\x01untouched");
  auto next = [&](size_t destWidth, const std::string& step) {
    std::vector<qob::sql::Value> dest(destWidth, untouched);
    const qob::sql::Error err = rows.Next(dest);
    const auto expected = model.Next();
    if (!expected) {
      const bool ended =
          model.EndsInError() ? err && err != qob::sql::EndOfRows : err == qob::sql::EndOfRows;
      FUZZ_CHECK(ended, step + ": expected the end of the rows" +
                            (model.EndsInError() ? " in an error" : "") + ", got " +
                            (err ? err.message() : "a row"));
      return false;
    }
    FUZZ_CHECK(!err, step + ": expected a row, got " + err.message());
    const auto [batch, index] = *expected;
    const std::vector<qob::sql::Value> row = ExpectedRow(responses[batch], index, width);
    const size_t filled = std::min(width, destWidth);
    for (size_t j = 0; j < destWidth; ++j) {
      const qob::sql::Value& want = j < filled ? row[j] : untouched;
      FUZZ_CHECK(SameValue(dest[j], want), step + ": response " + std::to_string(batch) + " row " +
                                               std::to_string(index) + " column " +
                                               std::to_string(j) + ": expected " + Show(want) +
                                               ", got " + Show(dest[j]));
    }
    return true;
  };

  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string step = "operation " + std::to_string(i);
    const uint8_t op = ops[i];
    switch (op & 3) {
      case 0:
      case 1: {
        // Destinations from one column short to two columns long.
        const size_t destWidth = width + ((op >> 2) & 3);
        next(destWidth == 0 ? 0 : destWidth - 1, step + " (Next)");
        break;
      }
      case 2:
        FUZZ_CHECK(rows.HasNextResultSet() == model.HasNextResultSet(),
                   step + " (HasNextResultSet)");
        break;
      default: {
        const qob::sql::Error err = rows.NextResultSet();
        const bool moved = model.NextResultSet();
        const bool endedRight =
            model.EndsInError() ? err && err != qob::sql::EndOfRows : err == qob::sql::EndOfRows;
        FUZZ_CHECK(moved ? !err : endedRight, step + " (NextResultSet)");
      }
    }
  }
  // Then read to the end as the access layer does; the model bounds the loop.
  while (next(width, "draining")) {
  }
  FUZZ_CHECK(!rows.HasNextResultSet(), "more responses after the end of the rows");
  CheckMetadata(rows, responses[0], names, "at the end");

  const qob::sql::Error closed = rows.Close();
  FUZZ_CHECK(closedWithDone.has_value(), "Close did not run the closing action");
  FUZZ_CHECK(*closedWithDone == responses[model.current].done(),
             "closing was told the wrong done flag");
  FUZZ_CHECK(closeFails ? closed == closeError : !closed,
             "Close changed the closing action's result");
  FUZZ_CHECK(rows.Columns().empty(), "column names after Close");
  return 0;
}
