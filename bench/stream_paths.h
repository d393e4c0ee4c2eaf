#pragma once
// The two ways of reading a query's rows that the stream benchmarks compare: through the
// access layer and the driver (Query, Next, Scan into nullable holders), and with the
// bare generated stub (Read into one kept response, every column's bytes looked at).

#include <cstdint>
#include <memory>
#include <string>

#include "odbc.grpc.pb.h"
#include "sql/sql.h"

namespace qob::bench {

// Reads every row of `query`, whose rows have the benchmark's five columns (an integer,
// a double, a text, a time and an integer that may be NULL); gives the number of rows
// read, or -1 when the query or the stream failed. The benchmark server answers the
// query text "N" with N rows.
int64_t ReadThroughDriver(sql::DB& db, const std::string& query);

// A bare stub with its session, as a client without the driver would hold them.
struct StubSession {
  std::unique_ptr<odbc::v1::QOBService::Stub> stub;
  odbc::v1::authPacket auth;
};

// Opens a channel as the driver does (protocol::OpenChannel) and logs in; nothing on
// failure.
std::unique_ptr<StubSession> OpenStubSession(const std::string& address);

int64_t ReadThroughStub(StubSession& session, int64_t rows, int batchSize);

// One Exec call with the bare stub; false when it failed.
bool ExecThroughStub(StubSession& session, const std::string& statement);

}  // namespace qob::bench
