#include "driver/detail/query_stream.h"

#include <string>
#include <utility>

#include "driver/detail/rpc.h"
#include "driver/detail/watchdog.h"

namespace qob {

QueryStream::QueryStream(std::unique_ptr<Call> call, std::unique_ptr<QueryReader> reader,
                         std::chrono::nanoseconds readTimeout)
    : call_(std::move(call)), reader_(std::move(reader)), readTimeout_(readTimeout) {}

QueryStream::~QueryStream() { Close(); }

sql::Error QueryStream::Recv(odbc::v1::QueryResponse* response) {
  if (end_) return *end_;
  ResponseSlot slot{response};
  bool received = false;
  {
    Watch watch(call_->context(), readTimeout_, &timedOut_);
    received = reader_->Read(&slot);
  }
  // Read gave false: no further Read is allowed, Finish gives the call's outcome.
  if (!received) return Finish();
  ++received_;
  lastBytes_ = slot.bytes;
  if (!slot.malformed) return {};
  // The server may have more to send: without the cancel, Finish would wait for it.
  call_->context()->TryCancel();
  (void)reader_->Finish();
  end_ = sql::Error(sql::ErrorCode::kInternal,
                    "malformed response from server: response " + std::to_string(received_) +
                        " of the query (" + std::to_string(slot.bytes) + " bytes) does not parse");
  return *end_;
}

void QueryStream::Close() {
  if (end_) return;
  call_->context()->TryCancel();
  (void)Finish();  // a call its caller cut short ends as cancelled: nothing to report
}

sql::Error QueryStream::Finish() {
  const grpc::Status status = reader_->Finish();
  sessionLost_ = status.error_code() == grpc::StatusCode::UNAUTHENTICATED;
  sql::Error err = call_->ErrorOf(status);
  if (err && timedOut_.load()) {
    err = RpcError(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED,
                                "no response from server within readTimeout"));
  }
  end_ = err ? err : sql::EndOfRows;
  return *end_;
}

}  // namespace qob
