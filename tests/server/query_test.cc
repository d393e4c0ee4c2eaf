// Queries: batches, schemas, the encoding of every mapped type, limits and abandoning.

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "absl/strings/str_format.h"
#include "server/result_stream.h"
#include "tests/support/in_process_server.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;
using odbc::v1::datatype;

// Reads column bytes back by the wire encoding, independently of the driver, into
// text that a test can compare.
std::string Show(datatype type, const std::string& bytes) {
  auto littleEndian = [&](size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
      value |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
  };
  auto fixed = [&](size_t width) { return bytes.size() == width; };
  auto signExtended = [&](size_t width) {
    uint64_t value = littleEndian(width);
    int shift = 64 - 8 * static_cast<int>(width);
    return static_cast<int64_t>(value << shift) >> shift;
  };
  switch (type) {
    case odbc::v1::INT8:
    case odbc::v1::INT16:
    case odbc::v1::INT32:
    case odbc::v1::INT64: {
      size_t width = type == odbc::v1::INT8    ? 1
                     : type == odbc::v1::INT16 ? 2
                     : type == odbc::v1::INT32 ? 4
                                               : 8;
      if (!fixed(width)) break;
      return std::to_string(signExtended(width));
    }
    case odbc::v1::UINT8:
    case odbc::v1::UINT16:
    case odbc::v1::UINT32:
    case odbc::v1::UINT64: {
      size_t width = type == odbc::v1::UINT8    ? 1
                     : type == odbc::v1::UINT16 ? 2
                     : type == odbc::v1::UINT32 ? 4
                                                : 8;
      if (!fixed(width)) break;
      return std::to_string(littleEndian(width));
    }
    case odbc::v1::FLOAT32: {
      if (!fixed(4)) break;
      float value;
      uint32_t bits = static_cast<uint32_t>(littleEndian(4));
      std::memcpy(&value, &bits, 4);
      return absl::StrFormat("%g", value);
    }
    case odbc::v1::FLOAT64: {
      if (!fixed(8)) break;
      double value;
      uint64_t bits = littleEndian(8);
      std::memcpy(&value, &bits, 8);
      return absl::StrFormat("%.17g", value);
    }
    case odbc::v1::BOOL:
      if (!fixed(1) || (bytes[0] != 0 && bytes[0] != 1)) break;
      return bytes[0] == 1 ? "true" : "false";
    case odbc::v1::STRING:
      return bytes;
    case odbc::v1::BYTEARRAY: {
      std::string text = "[";
      for (unsigned char byte : bytes) text += (text.size() > 1 ? " " : "") + std::to_string(byte);
      return text + "]";
    }
    case odbc::v1::TIMESTAMP:
      if (!fixed(8)) break;
      return absl::FormatTime("%Y-%m-%d %H:%M:%E*S", absl::FromUnixNanos(signExtended(8)),
                              absl::UTCTimeZone());
    case odbc::v1::DATETIME: {
      if (!fixed(8)) break;
      absl::CivilSecond t =
          absl::ToCivilSecond(absl::FromUnixSeconds(signExtended(8)), absl::UTCTimeZone());
      return absl::StrFormat("%04d-%02d-%02d %02d:%02d:%02d", t.year(), t.month(), t.day(),
                             t.hour(), t.minute(), t.second());
    }
    case odbc::v1::DATE:
      if (!fixed(4)) break;
      return absl::StrFormat("%04d-%02d-%02d", littleEndian(2), bytes[2], bytes[3]);
    case odbc::v1::TIME:
      if (!fixed(3)) break;
      return absl::StrFormat("%02d:%02d:%02d", bytes[0], bytes[1], bytes[2]);
    case odbc::v1::UUID: {
      if (!fixed(16)) break;
      std::string text;
      for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += absl::StrFormat("%02x", static_cast<unsigned char>(bytes[i]));
      }
      return text;
    }
    default:
      break;
  }
  return absl::StrFormat("<%d bytes of code %d>", bytes.size(), static_cast<int>(type));
}

bool IsNull(const odbc::v1::row& row, int column) {
  const std::string& bitmap = row.null_column_bitmap();
  return static_cast<size_t>(column / 8) < bitmap.size() &&
         (bitmap[column / 8] >> (column % 8)) & 1;
}

// Every row of the result as "code:value" cells, each decoded by its own response's
// schema.
std::vector<std::vector<std::string>> Cells(const QueryResult& result) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& response : result.responses) {
    for (const auto& row : response.result_set()) {
      std::vector<std::string> cells;
      for (int j = 0; j < row.columns_size(); ++j) {
        datatype type = response.resp_schema().column_type(j);
        std::string name = odbc::v1::datatype_Name(type);
        if (IsNull(row, j)) {
          EXPECT_EQ(row.columns(j), "") << "a NULL column carries no bytes";
          cells.push_back(name + ":NULL");
        } else {
          cells.push_back(name + ":" + Show(type, row.columns(j)));
        }
      }
      rows.push_back(cells);
    }
  }
  return rows;
}

std::vector<int> BatchSizes(const QueryResult& result) {
  std::vector<int> sizes;
  for (const auto& response : result.responses) {
    EXPECT_EQ(response.resp_length(), response.result_set_size());
    sizes.push_back(response.result_set_size());
  }
  return sizes;
}

// The stream shape every query must have: a schema in every response, done on the last
// one only.
void ExpectWellFormed(const QueryResult& result, int columns) {
  ASSERT_TRUE(result.status.ok()) << result.status.error_message();
  ASSERT_FALSE(result.responses.empty());
  for (size_t i = 0; i < result.responses.size(); ++i) {
    const auto& response = result.responses[i];
    EXPECT_TRUE(response.has_resp_schema());
    EXPECT_EQ(response.resp_schema().column_name_size(), columns);
    EXPECT_EQ(response.resp_schema().column_type_size(), columns);
    EXPECT_EQ(response.resp_schema().column_size_size(), columns);
    EXPECT_EQ(response.done(), i + 1 == result.responses.size()) << "response " << i;
  }
}

TEST_F(InProcessServerTest, EveryMappedTypeIsEncodedAndStreamedInBatches) {
  Client client(address());
  client.MustExec(
      "CREATE TABLE every (b BOOL, i8 INT8, u8 UINT8, i16 INT16, u16 UINT16, i32 INT32, "
      "u32 UINT32, i64 BIGINT, u64 UINT64, f32 FLOAT32, f64 DOUBLE, s VARCHAR(20), bin BLOB, "
      "ts TIMESTAMP, dt DATETIME, d DATE, t TIME, id UUID)");
  // Written as the driver writes its literals.
  client.MustExec(
      "INSERT INTO every VALUES (1, -128, 255, -32768, 65535, -2147483648, 4294967295, "
      "-9223372036854775808, 9223372036854775808, 1.5, 0.1, \"O\\'Reilly\\n\", [104 105], "
      "\"2021-12-10 18:02:59.5\", \"2021-12-10 18:02:59\", \"2021-12-10\", \"18:02:59\", "
      "\"00010203-0405-0607-0809-0A0B0C0D0E0F\")");
  client.MustExec(
      "INSERT INTO every VALUES (0, 127, 0, 32767, 0, 2147483647, 0, 9223372036854775807, 7, "
      "-2.25, -1e300, \"\", [], \"1969-12-31 23:59:59.999999999\", '0000-00-00', '0000-00-00', "
      "\"2021-12-10 07:08:09\", X'000102030405060708090a0b0c0d0e0f')");
  client.MustExec(
      "INSERT INTO every VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  client.MustExec(
      "INSERT INTO every VALUES (5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \"x\", [0 255], 0, 86400, "
      "86400, 3723, NULL)");
  client.MustExec("INSERT INTO every (i8) VALUES (-1)");

  QueryResult result = client.Query("SELECT * FROM every", /*batchSize=*/2);
  ExpectWellFormed(result, 18);
  EXPECT_EQ(BatchSizes(result), (std::vector<int>{2, 2, 1}));

  const odbc::v1::schema& schema = result.responses[0].resp_schema();
  EXPECT_EQ(schema.table_name(), "every");
  EXPECT_EQ(schema.column_name(11), "s");
  EXPECT_EQ(schema.column_size(11), 20);
  EXPECT_EQ(schema.column_size(0), 0);

  std::vector<std::vector<std::string>> expected = {
      {"BOOL:true", "INT8:-128", "UINT8:255", "INT16:-32768", "UINT16:65535", "INT32:-2147483648",
       "UINT32:4294967295", "INT64:-9223372036854775808", "UINT64:9223372036854775808",
       "FLOAT32:1.5", "FLOAT64:0.10000000000000001", "STRING:O'Reilly\n", "BYTEARRAY:[104 105]",
       "TIMESTAMP:2021-12-10 18:02:59.5", "DATETIME:2021-12-10 18:02:59", "DATE:2021-12-10",
       "TIME:18:02:59", "UUID:00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"BOOL:false", "INT8:127", "UINT8:0", "INT16:32767", "UINT16:0", "INT32:2147483647",
       "UINT32:0", "INT64:9223372036854775807", "UINT64:7", "FLOAT32:-2.25",
       "FLOAT64:-1.0000000000000001e+300", "STRING:", "BYTEARRAY:[]",
       "TIMESTAMP:1969-12-31 23:59:59.999999999", "DATETIME:0001-01-01 00:00:00", "DATE:0001-01-01",
       "TIME:07:08:09", "UUID:00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {"BOOL:NULL", "INT8:NULL", "UINT8:NULL", "INT16:NULL", "UINT16:NULL", "INT32:NULL",
       "UINT32:NULL", "INT64:NULL", "UINT64:NULL", "FLOAT32:NULL", "FLOAT64:NULL", "STRING:NULL",
       "BYTEARRAY:NULL", "TIMESTAMP:NULL", "DATETIME:NULL", "DATE:NULL", "TIME:NULL", "UUID:NULL"},
      {"BOOL:true", "INT8:1", "UINT8:2", "INT16:3", "UINT16:4", "INT32:5", "UINT32:6", "INT64:7",
       "UINT64:8", "FLOAT32:9", "FLOAT64:10", "STRING:x", "BYTEARRAY:[0 255]",
       "TIMESTAMP:1970-01-01 00:00:00", "DATETIME:1970-01-02 00:00:00", "DATE:1970-01-02",
       "TIME:01:02:03", "UUID:NULL"},
      {"BOOL:NULL", "INT8:-1", "UINT8:NULL", "INT16:NULL", "UINT16:NULL", "INT32:NULL",
       "UINT32:NULL", "INT64:NULL", "UINT64:NULL", "FLOAT32:NULL", "FLOAT64:NULL", "STRING:NULL",
       "BYTEARRAY:NULL", "TIMESTAMP:NULL", "DATETIME:NULL", "DATE:NULL", "TIME:NULL", "UUID:NULL"},
  };
  EXPECT_EQ(Cells(result), expected);
  // Bitmaps: byte j/8, bit j%8, least significant first; 18 columns need 3 bytes.
  EXPECT_EQ(result.rows()[2]->null_column_bitmap(), std::string("\xff\xff\x03", 3));
  EXPECT_EQ(result.rows()[4]->null_column_bitmap(), std::string("\xfd\xff\x03", 3));
  EXPECT_EQ(result.rows()[0]->null_column_bitmap(), "");
}

TEST_F(InProcessServerTest, ExpressionsGoByStorageClassAndNameNoTable) {
  Client client(address());
  client.MustExec("CREATE TABLE a (x INT)");
  client.MustExec("CREATE TABLE b (y TEXT)");
  client.MustExec("INSERT INTO a VALUES (1)");
  client.MustExec("INSERT INTO b VALUES (\"one\")");

  QueryResult result = client.Query("SELECT 1 AS i, 2.5, 'x', X'01', NULL, x FROM a");
  ExpectWellFormed(result, 6);
  EXPECT_EQ(Cells(result),
            (std::vector<std::vector<std::string>>{{"INT64:1", "FLOAT64:2.5", "STRING:x",
                                                    "BYTEARRAY:[1]", "STRING:NULL", "INT64:1"}}));
  EXPECT_EQ(result.responses[0].resp_schema().column_name(0), "i");
  EXPECT_EQ(result.responses[0].resp_schema().table_name(), "");

  result = client.Query("SELECT x, y FROM a, b");
  ExpectWellFormed(result, 2);
  EXPECT_EQ(result.responses[0].resp_schema().table_name(), "") << "columns of two tables";
}

TEST_F(InProcessServerTest, ValuesThatDoNotFitTheirDeclaredTypeGoInResponsesOfTheirOwn) {
  Client client(address());
  client.MustExec("CREATE TABLE t (n INT8, d DATE)");
  client.MustExec(
      "INSERT INTO t VALUES (1, \"2021-12-10\"), (2, \"2021-02-30\"), (300, \"2021-12-11\"), "
      "(\"abc\", NULL), (\"def\", 1639094400)");
  QueryResult result = client.Query("SELECT n, d FROM t");
  ExpectWellFormed(result, 2);
  EXPECT_EQ(Cells(result), (std::vector<std::vector<std::string>>{
                               {"INT8:1", "DATE:2021-12-10"},
                               {"INT8:2", "STRING:2021-02-30"},
                               {"INT64:300", "DATE:2021-12-11"},
                               {"STRING:abc", "DATE:NULL"},
                               {"STRING:def", "DATE:2021-12-10"},
                           }));
  EXPECT_EQ(BatchSizes(result), (std::vector<int>{1, 1, 1, 2}));
}

TEST_F(InProcessServerTest, BatchSizeAndMaxResponseLengthShapeTheStream) {
  Client client(address());
  client.MustExec("CREATE TABLE t (a INT)");
  client.MustExec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
      "INSERT INTO t SELECT i FROM n");
  struct Case {
    int batchSize, maxRows;
    std::vector<int> batches;
  } cases[] = {
      {10, -1, {10, 10, 5}}, {0, -1, {10, 10, 5}},  // a non-positive batch size means 10
      {-3, -1, {10, 10, 5}}, {25, -1, {25}},
      {30, -1, {25}},        {7, 0, {0}},  // no rows, yet a schema and done
      {2, 3, {2, 1}},        {5, 10, {5, 5}},
      {10, 25, {10, 10, 5}}, {10, 100, {10, 10, 5}},
  };
  for (const Case& c : cases) {
    QueryResult result = client.Query("SELECT a FROM t ORDER BY a", c.batchSize, c.maxRows);
    ExpectWellFormed(result, 1);
    EXPECT_EQ(BatchSizes(result), c.batches) << c.batchSize << "/" << c.maxRows;
    auto rows = result.rows();
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(Show(odbc::v1::INT64, rows[i]->columns(0)), std::to_string(i + 1));
  }

  QueryResult empty = client.Query("SELECT a FROM t WHERE a < 0");
  ExpectWellFormed(empty, 1);
  EXPECT_EQ(BatchSizes(empty), std::vector<int>{0});
  EXPECT_EQ(empty.responses[0].resp_schema().column_type(0), odbc::v1::INT64);
}

TEST_F(InProcessServerTest, BatchesAreCutToTheMessageLimit) {
  Client client(address());
  client.MustExec("CREATE TABLE big (b BLOB)");
  constexpr int kRows = 6;
  for (int i = 0; i < kRows; ++i) client.MustExec("INSERT INTO big VALUES (zeroblob(1500000))");

  // The client's channel accepts 4 MiB per message, so an oversized response would fail
  // the stream.
  QueryResult result = client.Query("SELECT b FROM big");
  ExpectWellFormed(result, 1);
  EXPECT_EQ(result.rows().size(), static_cast<size_t>(kRows));
  EXPECT_EQ(BatchSizes(result), (std::vector<int>{2, 2, 2}));

  client.MustExec("INSERT INTO big VALUES (zeroblob(5000000))");
  result = client.Query("SELECT b FROM big");
  EXPECT_EQ(result.status.error_code(), StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(result.rows().size(), static_cast<size_t>(kRows)) << "rows before it still come";
}

TEST_F(InProcessServerTest, QueryMustBeOneStatement) {
  Client client(address());
  EXPECT_EQ(client.Query("SELECT 1; SELECT 2").status.error_code(), StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(client.Query("").status.error_code(), StatusCode::INVALID_ARGUMENT);
  ExpectWellFormed(client.Query("SELECT 1; -- trailing comment"), 1);
}

// A query big enough that the server blocks on flow control long before its end.
constexpr int kManyRows = 20000;

void FillMany(Client& client) {
  client.MustExec("CREATE TABLE many (p BLOB)");
  client.MustExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(kManyRows) + ") INSERT INTO many SELECT zeroblob(1000) FROM n");
}

TEST_F(InProcessServerTest, CloseQueryAbandonsTheRunningQuery) {
  Client client(address());
  FillMany(client);

  odbc::v1::QueryRequest request;
  *request.mutable_auth() = client.auth;
  request.set_statement("SELECT p FROM many");
  request.set_batch_size(1);
  request.set_max_response_length(-1);
  grpc::ClientContext context;
  auto reader = client.stub().Query(&context, request);
  odbc::v1::QueryResponse response;
  ASSERT_TRUE(reader->Read(&response));

  ASSERT_TRUE(client.CloseQuery().ok());
  int received = 1;
  while (reader->Read(&response)) ++received;
  EXPECT_EQ(reader->Finish().error_code(), StatusCode::CANCELLED);
  EXPECT_LT(received, kManyRows);

  // The session goes on.
  ASSERT_TRUE(client.CloseQuery().ok()) << "nothing to abandon is fine";
  client.MustExec("DELETE FROM many");
  ExpectWellFormed(client.Query("SELECT count(*) FROM many"), 1);
}

TEST_F(InProcessServerTest, CloseEndsAStreamingQuery) {
  Client client(address());
  FillMany(client);
  grpc::ClientContext context;
  odbc::v1::QueryRequest request;
  *request.mutable_auth() = client.auth;
  request.set_statement("SELECT p FROM many");
  request.set_batch_size(1);
  request.set_max_response_length(-1);
  auto reader = client.stub().Query(&context, request);
  odbc::v1::QueryResponse response;
  ASSERT_TRUE(reader->Read(&response));

  ASSERT_TRUE(client.Close().ok());
  while (reader->Read(&response)) {
  }
  EXPECT_EQ(reader->Finish().error_code(), StatusCode::CANCELLED);
}

// The server makes responses ahead of the one on the wire, but must never hold one back
// until the next is made: a slow statement's client gets every batch as soon as it is
// read. Here the producer waits, before making each response, until the client has
// received every response made so far; a response held back would leave both waiting.
TEST_F(InProcessServerTest, EveryResponseReachesTheClientBeforeTheNextIsMade) {
  Client client(address());
  client.MustExec("CREATE TABLE slow (n INT)");
  client.MustExec("INSERT INTO slow VALUES (1), (2), (3), (4), (5)");

  std::mutex mutex;
  std::condition_variable changed;
  int made = 1;  // the first response is made before the producer starts
  int received = 0;
  int heldBack = 0;
  server::ResponsePipeline::SetBeforeProducingForTesting([&] {
    std::unique_lock lock(mutex);
    // A bound only so that a failure ends the test instead of hanging it.
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return received >= made; }))
      ++heldBack;
    ++made;
  });
  struct Unhook {
    ~Unhook() { server::ResponsePipeline::SetBeforeProducingForTesting(nullptr); }
  } unhook;

  odbc::v1::QueryRequest request;
  *request.mutable_auth() = client.auth;
  request.set_statement("SELECT n FROM slow");
  request.set_batch_size(1);
  request.set_max_response_length(-1);
  grpc::ClientContext context;
  auto reader = client.stub().Query(&context, request);
  QueryResult result;
  odbc::v1::QueryResponse response;
  while (reader->Read(&response)) {
    result.responses.push_back(response);
    std::lock_guard lock(mutex);
    ++received;
    changed.notify_all();
  }
  result.status = reader->Finish();
  ExpectWellFormed(result, 1);
  EXPECT_EQ(BatchSizes(result), (std::vector<int>{1, 1, 1, 1, 1}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(heldBack, 0) << "a response waited for the next one to be made";
}

TEST_F(InProcessServerTest, SessionsWorkAtTheSameTime) {
  Client setup(address());
  setup.MustExec("CREATE TABLE t (who INT, n INT)");
  constexpr int kClients = 4, kInserts = 25;
  std::vector<std::thread> threads;
  threads.reserve(kClients);
  for (int who = 0; who < kClients; ++who) {
    threads.emplace_back([&, who] {
      Client client(address());
      for (int n = 0; n < kInserts; ++n) {
        grpc::Status status = client.Exec("INSERT INTO t VALUES (" + std::to_string(who) + ", " +
                                          std::to_string(n) + ")");
        EXPECT_TRUE(status.ok()) << status.error_message();
      }
      EXPECT_TRUE(client.Close().ok());
    });
  }
  for (auto& thread : threads) thread.join();
  QueryResult result = setup.Query("SELECT count(*) FROM t");
  EXPECT_EQ(
      Cells(result),
      (std::vector<std::vector<std::string>>{{"INT64:" + std::to_string(kClients * kInserts)}}));
}

}  // namespace
}  // namespace qob::testing
