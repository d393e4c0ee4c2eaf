// A query's stream that ends badly is an error of its row set, after the rows received
// before it: never the quiet end of the rows.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/sql.h"
#include "tests/support/fake_server.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace odbc::v1;

Batch Ints(const std::vector<int64_t>& values) {
  Batch batch;
  batch.Columns({{"a", INT64}});
  for (int64_t v : values) batch.Row({LittleEndian<int64_t>(v)});
  return batch;
}

// A string field that is not UTF-8 makes a response that does not parse.
Batch Unparseable() { return Batch().Table("\xff"); }

struct Outcome {
  std::vector<int64_t> rows;
  sql::Error err;
};

Outcome ReadAll(sql::DB& db) {
  Outcome out;
  auto rows = db.Query("SELECT a FROM t");
  if (!rows.ok()) {
    out.err = rows.error();
    return out;
  }
  std::optional<int64_t> a;
  while (rows->Next()) {
    if (rows->Scan(a)) break;
    out.rows.push_back(*a);
  }
  out.err = rows->Err();
  return out;
}

class StreamErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sql::DB::Open("qob", "u:pw@tcp(" + server.Address() + ")/db");
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(*opened));
    db->SetMaxOpenConns(1);  // every statement on the one session
  }
  FakeServer server;
  std::optional<sql::DB> db;
};

TEST_F(StreamErrors, AStreamThatFailsAfterItsFirstResponseReportsTheFailureAfterItsRows) {
  server.AnswerQuery({Ints({1, 2}), Ints({3})},
                     grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"));
  const Outcome got = ReadAll(*db);
  EXPECT_EQ(got.rows, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(got.err.message(), "rpc error: code = Unavailable desc = gone");

  // The clean end is still no error, and the session goes on.
  server.AnswerQuery({Ints({4}).Done()});
  const Outcome next = ReadAll(*db);
  EXPECT_EQ(next.rows, (std::vector<int64_t>{4}));
  EXPECT_FALSE(next.err);
}

TEST_F(StreamErrors, AResponseThatDoesNotParseIsReportedWhereverItComes) {
  // clang-format off
  const struct {
    const char* name;
    std::vector<QueryResponse> responses;
    std::vector<int64_t> rows;
    bool queryFails;
  } cases[] = {
      {"the only one", {Unparseable()}, {}, true},
      {"the last one", {Ints({1}), Unparseable()}, {1}, false},
      {"followed by more", {Ints({1}), Unparseable(), Ints({2}), Ints({3}).Done()}, {1}, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.AnswerQuery(c.responses);
    const auto start = std::chrono::steady_clock::now();
    const Outcome got = ReadAll(*db);
    EXPECT_EQ(got.rows, c.rows);
    EXPECT_THAT(got.err.message(), StartsWith("malformed response from server: response "));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // no hang
    ASSERT_TRUE(db->Exec("DELETE FROM t").ok()) << "the session must go on";
  }
}

TEST_F(StreamErrors, WhatAResponseClaimsIsBoundedByItsBytes) {
  // 300,000 columns and a million empty rows fit in 4 MiB but would decode into 3 x 10^11
  // values.
  std::vector<ColumnSpec> wide(300000, ColumnSpec{"", INT64});
  Batch many;
  many.Columns(wide);
  for (int i = 0; i < 1000000; ++i) many.RawRow({}, "");
  // A megabyte of table name before each of 2000 column names.
  std::vector<ColumnSpec> named(2000, ColumnSpec{"c", INT64});
  Batch longNames;
  longNames.Table(std::string(size_t{1} << 20, 't')).Columns(named);

  server.AnswerQuery({many.Done()});
  EXPECT_THAT(ReadAll(*db).err.message(),
              HasSubstr("malformed response from server: a batch of 1000000 rows of 300000 "
                        "columns is out of proportion to its "));
  server.AnswerQuery({longNames.Done()});
  EXPECT_THAT(ReadAll(*db).err.message(),
              StartsWith("malformed response from server: the column names of 2000 columns "
                         "take "));
  ASSERT_TRUE(db->Exec("DELETE FROM t").ok());
}

}  // namespace
}  // namespace qob::testing
