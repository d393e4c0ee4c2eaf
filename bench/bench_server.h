#pragma once
// A minimal in-process QOBService for the benchmarks. It answers as fast as it can from
// responses built once, so that the server's share of a measurement is the same whether
// the client is the driver or a bare generated stub, and only the client side differs.
//
// Query takes the number of rows to stream as its statement text ("1000000", or
// "SELECT 1000000" for clients that tell queries by their first word); every
// response carries `batch_size` rows of the five benchmark columns (the last one may
// carry fewer) and the schema, as the real server sends it. Exec answers at once.
// Listens on 127.0.0.1 on a port the system picks and stops in its destructor.

#include <cstdint>
#include <memory>
#include <string>

#include <grpcpp/server.h>

#include "odbc.grpc.pb.h"

namespace qob::bench {

// The five columns every benchmark row has: an INT64 id, a FLOAT64 price, a STRING name,
// a TIMESTAMP and a nullable INT32 that is NULL in every third row.
inline constexpr int kColumns = 5;

// One response of `rows` rows (row values differ within the response) with the schema
// and, when `first`, the column names and table name.
odbc::v1::QueryResponse MakeBatch(int rows, bool first);

class BenchServer {
 public:
  BenchServer();
  ~BenchServer();
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  // "127.0.0.1:<port>".
  const std::string& Address() const { return address_; }

 private:
  class Service;
  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  std::string address_;
};

// The DSN that reaches the server at `address` through the driver, asking for `fetchSize`
// rows a batch.
std::string BenchDSN(const std::string& address, int fetchSize);

}  // namespace qob::bench
