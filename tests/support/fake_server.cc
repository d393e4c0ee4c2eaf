/*
 * Runs an in-process gRPC service that logs each request and answers it from a script the test
 * fills in. Builder helpers assemble the query responses, and the scripting methods put them in
 * queues that the handlers empty from the front, on gRPC's own threads. One mutex guards the
 * script, the call log and the stop flag. Handlers log a call first and lock again to pick its
 * answer, so a call that is made to fail still shows up in the log.
 */
#include "tests/support/fake_server.h"

#include <chrono>
#include <utility>

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include "protocol/channel.h"

namespace qob::testing {

using namespace odbc::v1;

// ---- Building query responses ----------------------------------------------------------

std::string DateBytes(uint16_t year, uint8_t month, uint8_t day) {
  // The year goes low byte first, then one byte each for month and day: 2024-03-05 becomes E8 07
  // 03 05.
  return LittleEndian(year) + static_cast<char>(month) + static_cast<char>(day);
}

std::string ClockBytes(uint8_t hour, uint8_t minute, uint8_t second) {
  // The braces build the string from three characters, so zeros are kept: midnight is three zero
  // bytes, not an empty string.
  return {static_cast<char>(hour), static_cast<char>(minute), static_cast<char>(second)};
}

Batch& Batch::Table(std::string name) {
  response_.mutable_resp_schema()->set_table_name(std::move(name));
  return *this;
}

// Fills three parallel lists in which one index describes one column. A second call appends to
// them, and Table writes to the same schema, so the two can come in either order.
Batch& Batch::Columns(const std::vector<ColumnSpec>& columns) {
  schema* s = response_.mutable_resp_schema();
  for (const ColumnSpec& c : columns) {
    s->add_column_name(c.name);
    s->add_column_type(c.type);
    s->add_column_size(c.size);
  }
  return *this;
}

Batch& Batch::Row(const std::vector<Cell>& cells) {
  std::vector<std::string> columns;
  // One bit a cell, rounded up to whole bytes: 8 cells need 1 byte, 9 need 2.
  std::string bitmap((cells.size() + 7) / 8, '\0');
  for (size_t j = 0; j < cells.size(); ++j) {
    columns.push_back(cells[j].value_or(""));
    // The lowest bit comes first: a NULL at index 1 sets byte 0 to 2, and one at index 8 sets bit
    // 0 of byte 1.
    if (!cells[j]) bitmap[j / 8] = static_cast<char>(bitmap[j / 8] | (1 << (j % 8)));
  }
  return RawRow(columns, std::move(bitmap));
}

// Nothing compares the bitmap with the columns, so a test can send a row in which they disagree.
Batch& Batch::RawRow(const std::vector<std::string>& columns, std::string bitmap) {
  row* r = response_.add_result_set();
  for (const std::string& c : columns) r->add_columns(c);
  r->set_null_column_bitmap(std::move(bitmap));
  return *this;
}

// Only marks this response; the Query handler streams whatever responses follow it all the same.
Batch& Batch::Done() {
  response_.set_done(true);
  return *this;
}

// ---- The service ------------------------------------------------------------------------

class FakeServer::Service final : public QOBService::Service {
 public:
  explicit Service(FakeServer& server) : server_(server) {}

  grpc::Status InitializeConnection(grpc::ServerContext*, const InitializationRequest* request,
                                    authPacket* response) override {
    server_.Record("InitializeConnection", Copy(*request));
    // Locked only after Record has returned, because Record takes the same non-recursive mutex.
    std::lock_guard lock(server_.mu_);
    // The refusal is not used up, unlike the queued failures of other methods.
    if (server_.loginRefusal_) return *server_.loginRefusal_;
    *response = server_.auth_;
    return grpc::Status::OK;
  }

  grpc::Status Begin(grpc::ServerContext* context, const XactRequest* request,
                     XactResponse* response) override {
    server_.Record("Begin", Copy(*request));
    BeginAnswer answer;
    {
      std::lock_guard lock(server_.mu_);
      if (server_.beginAnswers_.empty()) {
        // Scripted answers leave this counter alone, so the first unscripted Begin gets 1 whatever
        // came before it.
        answer.outcome = server_.nextXactId_++;
      } else {
        answer = std::move(server_.beginAnswers_.front());
        server_.beginAnswers_.pop_front();
      }
    }
    // The lock is released by now: WaitUntil takes it itself, and other calls must go on while
    // this one hangs.
    if (answer.hold) {
      server_.WaitUntil([context] { return context->IsCancelled(); });
      return grpc::Status(grpc::StatusCode::CANCELLED, "the client gave up");
    }
    if (auto* status = std::get_if<grpc::Status>(&answer.outcome)) return *status;
    response->set_xact_id(std::get<uint64_t>(answer.outcome));
    return grpc::Status::OK;
  }

  grpc::Status Close(grpc::ServerContext*, const authPacket* request, CloseResponse*) override {
    server_.Record("Close", Copy(*request));
    return Next(server_.closeFailures_);
  }

  grpc::Status Exec(grpc::ServerContext*, const ExecRequest* request,
                    ExecResponse* response) override {
    server_.Record("Exec", Copy(*request));
    std::lock_guard lock(server_.mu_);
    if (server_.execAnswers_.empty()) {
      *response = server_.defaultExec_;
      return grpc::Status::OK;
    }
    auto answer = std::move(server_.execAnswers_.front());
    server_.execAnswers_.pop_front();
    if (auto* status = std::get_if<grpc::Status>(&answer)) return *status;
    *response = std::get<ExecResponse>(answer);
    return grpc::Status::OK;
  }

  grpc::Status Query(grpc::ServerContext* context, const QueryRequest* request,
                     grpc::ServerWriter<QueryResponse>* writer) override {
    server_.Record("Query", Copy(*request));
    QueryAnswer answer;
    {
      std::lock_guard lock(server_.mu_);
      if (server_.queryAnswers_.empty()) {
        // The default answer's end status stays as constructed, which is OK.
        answer.responses.emplace_back().set_done(true);
      } else {
        answer = std::move(server_.queryAnswers_.front());
        server_.queryAnswers_.pop_front();
      }
    }
    for (const QueryResponse& response : answer.responses) {
      // Write returns false once the stream is broken, for instance by a client that cancelled, so
      // the remaining responses are dropped.
      if (!writer->Write(response)) return grpc::Status(grpc::StatusCode::CANCELLED, "gone");
    }
    // Comes after the writes, so the client can read every scripted response before the stream
    // stalls.
    if (answer.hold) {
      server_.WaitUntil([context] { return context->IsCancelled(); });
      return grpc::Status(grpc::StatusCode::CANCELLED, "the client gave up");
    }
    return answer.end;
  }

  grpc::Status CloseQuery(grpc::ServerContext*, const authPacket* request,
                          CloseQueryResponse*) override {
    server_.Record("CloseQuery", Copy(*request));
    return Next(server_.closeQueryFailures_);
  }

  grpc::Status Load(grpc::ServerContext*, grpc::ServerReader<LoadRequest>* reader,
                    LoadResponse*) override {
    server_.Record("Load", nullptr);
    LoadRequest request;
    // Reads the client's stream to its end and discards the messages; only the call itself is
    // logged.
    while (reader->Read(&request)) {
    }
    return grpc::Status::OK;
  }

 private:
  template <class Message>
  static std::shared_ptr<const google::protobuf::Message> Copy(const Message& m) {
    // gRPC owns the request and may free it when the handler returns, so the log keeps a copy.
    // Being shared and const, it also outlives ClearCalls for a test that still holds the Call.
    return std::make_shared<const Message>(m);
  }

  // The first queued failure, or OK.
  grpc::Status Next(std::deque<grpc::Status>& failures) {
    std::lock_guard lock(server_.mu_);
    if (failures.empty()) return grpc::Status::OK;
    grpc::Status status = std::move(failures.front());
    failures.pop_front();
    return status;
  }

  FakeServer& server_;
};

// ---- The server -------------------------------------------------------------------------

FakeServer::FakeServer(const std::shared_ptr<grpc::ServerCredentials>& credentials) {
  // Keep gRPC's own diagnostics out of the standard error that tests inspect.
  protocol::SilenceLibraryLogs();
  auth_.set_login_id(7);
  auth_.set_u_u_i_d(
      std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16));
  auth_.set_j_w_t("token-7");

  // The builder keeps only a raw pointer to the service, so the service must outlive the server.
  // Members are destroyed in reverse order, and server_ is declared after service_.
  service_ = std::make_unique<Service>(*this);
  grpc::ServerBuilder builder;
  builder.AddListeningPort("127.0.0.1:0",
                           credentials ? credentials : grpc::InsecureServerCredentials(), &port_);
  builder.RegisterService(service_.get());
  // Starting the server also fills in port_, so Address is meaningful only from here on. The
  // result is null if the start failed.
  server_ = builder.BuildAndStart();
}

FakeServer::~FakeServer() {
  {
    std::lock_guard lock(mu_);
    // Must be set before Shutdown, which waits for running handlers: a held Begin or Query would
    // otherwise keep it waiting until its client gave up.
    stopping_ = true;
  }
  stoppingCv_.notify_all();
  if (server_) server_->Shutdown();
}

std::string FakeServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

template <class Cancelled>
void FakeServer::WaitUntil(Cancelled cancelled) {
  std::unique_lock lock(mu_);
  // The predicate runs with the mutex held, so it must not lock it again.
  while (!stopping_ && !cancelled()) {
    // Releases the mutex while sleeping. A stop wakes it at once; a cancellation is noticed at the
    // next poll, about 5 ms later at most.
    stoppingCv_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void FakeServer::Record(std::string method,
                        std::shared_ptr<const google::protobuf::Message> request) {
  std::lock_guard lock(mu_);
  calls_.push_back({std::move(method), std::move(request)});
}

void FakeServer::IssueAuth(authPacket auth) {
  std::lock_guard lock(mu_);
  auth_ = std::move(auth);
}

void FakeServer::RefuseLogin(grpc::Status status) {
  std::lock_guard lock(mu_);
  loginRefusal_ = std::move(status);
}

void FakeServer::AnswerExec(int64_t affectedRows, int64_t insertId) {
  ExecResponse response;
  response.set_affected_rows(affectedRows);
  response.set_insert_id(insertId);
  std::lock_guard lock(mu_);
  // Shares one queue with FailExec, so successes and failures come out in the order they were
  // scripted: AnswerExec, then FailExec, gives one success, one failure, then the default.
  execAnswers_.emplace_back(std::move(response));
}

void FakeServer::FailExec(grpc::Status status) {
  std::lock_guard lock(mu_);
  execAnswers_.emplace_back(std::move(status));
}

void FakeServer::DefaultExec(int64_t affectedRows, int64_t insertId) {
  std::lock_guard lock(mu_);
  defaultExec_.set_affected_rows(affectedRows);
  defaultExec_.set_insert_id(insertId);
}

void FakeServer::AnswerQuery(std::vector<QueryResponse> responses, grpc::Status end) {
  std::lock_guard lock(mu_);
  queryAnswers_.push_back({std::move(responses), std::move(end), false});
}

void FakeServer::AnswerQueryAndHold(std::vector<QueryResponse> responses) {
  std::lock_guard lock(mu_);
  queryAnswers_.push_back({std::move(responses), grpc::Status::OK, true});
}

void FakeServer::AnswerBegin(uint64_t xactId) {
  std::lock_guard lock(mu_);
  beginAnswers_.push_back({xactId, false});
}

void FakeServer::FailBegin(grpc::Status status) {
  std::lock_guard lock(mu_);
  beginAnswers_.push_back({std::move(status), false});
}

void FakeServer::HoldBegin() {
  std::lock_guard lock(mu_);
  // The 0 is never sent, since the handler returns on the hold flag before it reads the outcome.
  beginAnswers_.push_back({uint64_t{0}, true});
}

void FakeServer::FailCloseQuery(grpc::Status status) {
  std::lock_guard lock(mu_);
  closeQueryFailures_.push_back(std::move(status));
}

void FakeServer::FailClose(grpc::Status status) {
  std::lock_guard lock(mu_);
  closeFailures_.push_back(std::move(status));
}

std::vector<std::string> FakeServer::Calls() const {
  std::vector<std::string> names;
  // Requests does the locking and returns a copy, so this method must not hold the mutex when
  // calling it.
  for (const Call& call : Requests()) names.push_back(call.method);
  return names;
}

std::vector<FakeServer::Call> FakeServer::Requests() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeServer::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

}  // namespace qob::testing
