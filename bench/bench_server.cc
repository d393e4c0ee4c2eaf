/*
 * Streams made-up query results over loopback gRPC, with the row count read from the statement
 * text. Query splits that count into batches and takes each response from a cache keyed by its row
 * count and its place in the stream; on a miss, MakeBatch fills a response row by row through
 * AddRow. The mutex guards only that cache, since the login and Exec replies are set in the
 * constructor and merely copied afterwards. The server object has to shut down before the service
 * that its handlers run on is destroyed.
 */
#include "bench/bench_server.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include "protocol/channel.h"

namespace qob::bench {

namespace {

using odbc::v1::QueryResponse;

template <class T>
std::string LittleEndian(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));  // the benchmark hosts are little-endian
  return bytes;
}

void AddRow(QueryResponse& response, int i) {
  odbc::v1::row* r = response.add_result_set();
  r->add_columns(LittleEndian<int64_t>(1000000 + int64_t{i} * 7919));
  r->add_columns(LittleEndian<double>(i * 1.25 + 0.5));
  // Names of 12 to 30 bytes: some fit a short-string buffer, most do not.
  std::string name = "customer-" + std::to_string(100000 + i);
  name.append(static_cast<size_t>(i * 7 % 16), 'x');
  r->add_columns(name);
  r->add_columns(LittleEndian<int64_t>((int64_t{1700000000} + i * 37) * 1000000000 + i * 1000));
  // Row 2 is the first NULL: 2 % 3 == 2, so its fifth column is sent empty and the bitmap byte is
  // 1 << 4, bit 4 standing for column index 4.
  const bool null = i % 3 == 2;
  r->add_columns(null ? std::string() : LittleEndian<int32_t>(i * 11));
  r->set_null_column_bitmap(std::string(1, null ? char(1 << 4) : char(0)));
}

}  // namespace

QueryResponse MakeBatch(int rows, bool first) {
  QueryResponse response;
  odbc::v1::schema* schema = response.mutable_resp_schema();
  // Only the opening response of a stream carries names; types and sizes go into each one.
  if (first) {
    for (const char* name : {"id", "price", "name", "created", "score"}) {
      schema->add_column_name(name);
    }
  }
  for (odbc::v1::datatype type : {odbc::v1::INT64, odbc::v1::FLOAT64, odbc::v1::STRING,
                                  odbc::v1::TIMESTAMP, odbc::v1::INT32}) {
    schema->add_column_type(type);
  }
  for (int64_t size : {8, 8, 64, 8, 4}) schema->add_column_size(size);
  response.set_resp_length(rows);
  for (int i = 0; i < rows; ++i) AddRow(response, i);
  return response;
}

class BenchServer::Service final : public odbc::v1::QOBService::Service {
 public:
  Service() {
    auth_.set_login_id(1);
    auth_.set_u_u_i_d(std::string(16, '\x5a'));
    auth_.set_j_w_t("bench");
    exec_.set_affected_rows(1);
  }

  grpc::Status InitializeConnection(grpc::ServerContext*, const odbc::v1::InitializationRequest*,
                                    odbc::v1::authPacket* response) override {
    *response = auth_;
    return grpc::Status::OK;
  }

  grpc::Status Close(grpc::ServerContext*, const odbc::v1::authPacket*,
                     odbc::v1::CloseResponse*) override {
    return grpc::Status::OK;
  }

  grpc::Status CloseQuery(grpc::ServerContext*, const odbc::v1::authPacket*,
                          odbc::v1::CloseQueryResponse*) override {
    return grpc::Status::OK;
  }

  grpc::Status Exec(grpc::ServerContext*, const odbc::v1::ExecRequest*,
                    odbc::v1::ExecResponse* response) override {
    *response = exec_;
    return grpc::Status::OK;
  }

  grpc::Status Query(grpc::ServerContext* context, const odbc::v1::QueryRequest* request,
                     grpc::ServerWriter<QueryResponse>* writer) override {
    // The row count is the statement's number: "1000000" or "SELECT 1000000".
    const std::string& text = request->statement();
    // Without a digit the search gives npos, which min turns into the text's length. from_chars
    // then sees an empty range and leaves total at 0, as it also does for a number too large for
    // int64_t.
    const size_t digits = std::min(text.find_first_of("0123456789"), text.size());
    int64_t total = 0;
    std::from_chars(text.data() + digits, text.data() + text.size(), total);
    // A batch of zero or less would keep the loop from advancing, hence the fallback.
    const int batch = request->batch_size() > 0 ? request->batch_size() : 10;

    // With total 25 and batch 10 this writes 10, 10 and 5 rows, the last one marked done. A total
    // of 0 still enters once, so that the client gets the schema.
    for (int64_t sent = 0; sent < total || sent == 0;) {
      const int rows = static_cast<int>(std::min<int64_t>(batch, total - sent));
      const bool first = sent == 0;
      sent += rows;
      const bool done = sent >= total;
      if (!writer->Write(CachedResponse(rows, first, done))) break;  // the client went away
      if (context->IsCancelled()) break;
      // An empty result leaves sent at 0, so the loop condition alone would never end it.
      if (total == 0) break;
    }
    return grpc::Status::OK;
  }

 private:
  // Built on first use and kept: a stream then costs the server only the writes.
  const QueryResponse& CachedResponse(int rows, bool first, bool done) {
    std::lock_guard lock(mu_);
    // The response is filled while the lock is held, so another stream asking for the same key
    // waits for the finished one. After that it is only read, which lets Write use the reference
    // without the lock.
    auto [it, added] = responses_.try_emplace(Key{rows, first, done});
    if (added) {
      it->second = MakeBatch(rows, first);
      it->second.set_done(done);
    }
    return it->second;
  }

  struct Key {
    int rows;
    bool first;
    bool done;
    // Supplies the ordering std::map needs, comparing rows, then first, then done.
    auto operator<=>(const Key&) const = default;
  };

  odbc::v1::authPacket auth_;
  odbc::v1::ExecResponse exec_;
  std::mutex mu_;
  std::map<Key, QueryResponse> responses_;  // nodes never move, so references stay valid
};

BenchServer::BenchServer() : service_(std::make_unique<Service>()) {
  protocol::SilenceLibraryLogs();
  int port = 0;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
  builder.SetMaxReceiveMessageSize(protocol::kMaxReceiveMessageBytes);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  // The port is known only once BuildAndStart has bound the listener, so the address is put
  // together last.
  address_ = "127.0.0.1:" + std::to_string(port);
}

BenchServer::~BenchServer() {
  // Shutdown waits for running handlers to return; they use service_, which is destroyed after
  // this body.
  if (server_) server_->Shutdown();
}

std::string BenchDSN(const std::string& address, int fetchSize) {
  return "bench:bench@tcp(" + address + ")/bench?fetchSize=" + std::to_string(fetchSize);
}

}  // namespace qob::bench
