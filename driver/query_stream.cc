#include "driver/query_stream.h"

#include <utility>

#include "driver/rpc.h"

namespace qob {

QueryStream::QueryStream(std::unique_ptr<grpc::ClientContext> context,
                         std::unique_ptr<QueryReader> reader)
    : context_(std::move(context)), reader_(std::move(reader)) {}

QueryStream::~QueryStream() { Close(); }

sql::Error QueryStream::Recv(odbc::v1::QueryResponse* response) {
  if (end_) return *end_;
  if (reader_->Read(response)) return {};
  // Read gave false: no further Read is allowed, Finish gives the call's outcome.
  return Finish();
}

void QueryStream::Close() {
  if (end_) return;
  context_->TryCancel();
  (void)Finish();  // a call its caller cut short ends as cancelled: nothing to report
}

sql::Error QueryStream::Finish() {
  sql::Error err = RpcError(reader_->Finish());
  end_ = err ? err : sql::EndOfRows;
  return *end_;
}

}  // namespace qob
