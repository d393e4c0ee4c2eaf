#pragma once
// The client's end of one Query call.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/serialization_traits.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/proto_buffer_reader.h>
#include <grpcpp/support/proto_buffer_writer.h>
#include <grpcpp/support/sync_stream.h>

#include "driver/detail/call.h"
#include "odbc.pb.h"
#include "sql/error.h"

namespace qob {

// Where a reader puts one response: parsed into `target`, or marked malformed when its
// bytes do not parse. A response that does not parse is part of the stream like any
// other, so that the row set can report it instead of taking it for the end.
struct ResponseSlot {
  odbc::v1::QueryResponse* target = nullptr;
  size_t bytes = 0;  // its size on the wire
  bool malformed = false;
};

// What a Query call's responses are read from.
using QueryReader = grpc::ClientReaderInterface<ResponseSlot>;

// Owns the call and its reader, so that a stream given up half-way is cancelled and
// reaped instead of leaking the call or blocking on it.
class QueryStream {
 public:
  // `reader` reads the call of `call`; a failure to start the call shows in the first
  // Recv. Each Recv may wait `readTimeout` at most (zero: no bound).
  QueryStream(std::unique_ptr<Call> call, std::unique_ptr<QueryReader> reader,
              std::chrono::nanoseconds readTimeout = {});
  ~QueryStream();
  QueryStream(const QueryStream&) = delete;
  QueryStream& operator=(const QueryStream&) = delete;

  // Receives the next response into `response`. At the end of the stream: sql::EndOfRows
  // when the call ended cleanly, its error otherwise ("malformed response from server:
  // ..." for one that does not parse); the same again on every later call.
  sql::Error Recv(odbc::v1::QueryResponse* response);

  // The size on the wire of the response received last.
  size_t LastBytes() const { return lastBytes_; }

  // Whether the call ended because the server no longer knows the session.
  bool SessionLost() const { return sessionLost_; }

  // Ends the call: when the server has not finished it yet, it is cancelled so that the
  // server stops sending. Later Recv calls report the end.
  void Close();

 private:
  sql::Error Finish();

  std::unique_ptr<Call> call_;  // outlives reader_
  std::unique_ptr<QueryReader> reader_;
  std::chrono::nanoseconds readTimeout_;
  std::atomic<bool> timedOut_{false};
  size_t received_ = 0;
  size_t lastBytes_ = 0;
  bool sessionLost_ = false;
  std::optional<sql::Error> end_;  // set once the call has ended
};

}  // namespace qob

// A response's bytes are parsed as they arrive, but a failure to parse is noted in the
// slot rather than failing the read, which would look like the stream's end.
template <>
class grpc::SerializationTraits<qob::ResponseSlot> {
 public:
  static grpc::Status Serialize(const qob::ResponseSlot& slot, grpc::ByteBuffer* buffer,
                                bool* ownBuffer) {
    return grpc::GenericSerialize<grpc::ProtoBufferWriter, odbc::v1::QueryResponse>(
        *slot.target, buffer, ownBuffer);
  }
  static grpc::Status Deserialize(grpc::ByteBuffer* buffer, qob::ResponseSlot* slot) {
    slot->bytes = buffer->Length();
    slot->malformed = !grpc::GenericDeserialize<grpc::ProtoBufferReader, odbc::v1::QueryResponse>(
                           buffer, slot->target)
                           .ok();
    return grpc::Status::OK;
  }
};
