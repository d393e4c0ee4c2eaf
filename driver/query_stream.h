#pragma once
// The client's end of one Query call.

#include <memory>
#include <optional>

#include <grpcpp/client_context.h>
#include <grpcpp/support/sync_stream.h>

#include "odbc.pb.h"
#include "sql/error.h"

namespace qob {

// What a Query call's responses are read from.
using QueryReader = grpc::ClientReaderInterface<odbc::v1::QueryResponse>;

// Owns the call's context and reader, so that a stream given up half-way is cancelled
// and reaped instead of leaking the call or blocking on it.
class QueryStream {
 public:
  // `reader` reads the call that `context` belongs to; a failure to start the call shows
  // in the first Recv.
  QueryStream(std::unique_ptr<grpc::ClientContext> context, std::unique_ptr<QueryReader> reader);
  ~QueryStream();
  QueryStream(const QueryStream&) = delete;
  QueryStream& operator=(const QueryStream&) = delete;

  // Receives the next response into `response`. At the end of the stream: sql::EndOfRows
  // when the call ended cleanly, its error otherwise; the same again on every later call.
  sql::Error Recv(odbc::v1::QueryResponse* response);

  // Ends the call: when the server has not finished it yet, it is cancelled so that the
  // server stops sending. Later Recv calls report the end.
  void Close();

 private:
  sql::Error Finish();

  std::unique_ptr<grpc::ClientContext> context_;  // outlives reader_
  std::unique_ptr<QueryReader> reader_;
  std::optional<sql::Error> end_;  // set once the call has ended
};

}  // namespace qob
