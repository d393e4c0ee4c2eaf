#pragma once
// An in-process QOBService for tests: it records every request and plays scripted
// answers, so that a test reads like its scenario:
//
//   FakeServer server;
//   server.AnswerQuery({Batch().Columns({{"a",
//   odbc::v1::INT64}}).Row({LittleEndian<int64_t>(1)}).Done()});
//   ... run the client against server.Address() ...
//   EXPECT_THAT(server.Calls(), ElementsAre("InitializeConnection", "Query", "Close"));
//
// It listens on 127.0.0.1 on a port the system picks, is safe to use from several
// threads and stops in its destructor.

#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/support/status.h>

#include "odbc.grpc.pb.h"

namespace qob::testing {

// ---- Building query responses ----------------------------------------------------------

// One column of a row as it goes on the wire: its bytes, or NULL (marked in the bitmap).
using Cell = std::optional<std::string>;

// The bytes of a fixed-width number, little-endian as on the wire.
template <class T>
std::string LittleEndian(T value) {
  static_assert(std::endian::native == std::endian::little, "tests assume a little-endian host");
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// DATE bytes: year (16 bits), month, day.
std::string DateBytes(uint16_t year, uint8_t month, uint8_t day);
// TIME bytes: hour, minute, second.
std::string ClockBytes(uint8_t hour, uint8_t minute, uint8_t second);

struct ColumnSpec {
  std::string name;
  odbc::v1::datatype type = odbc::v1::STRING;
  int64_t size = 0;
};

// One QueryResponse. Without Table or Columns it carries no schema.
class Batch {
 public:
  Batch& Table(std::string name);
  Batch& Columns(const std::vector<ColumnSpec>& columns);
  // A row whose NULL cells are marked in the bitmap (and sent as empty bytes).
  Batch& Row(const std::vector<Cell>& cells);
  // A row with exactly these column bytes and bitmap.
  Batch& RawRow(const std::vector<std::string>& columns, std::string bitmap);
  Batch& Done();

  const odbc::v1::QueryResponse& response() const { return response_; }
  operator odbc::v1::QueryResponse() const { return response_; }  // NOLINT: reads as a list

 private:
  odbc::v1::QueryResponse response_;
};

// ---- The server -------------------------------------------------------------------------

class FakeServer {
 public:
  // One request as the server received it.
  struct Call {
    std::string method;  // "InitializeConnection", "Begin", "Close", "Exec", "Query", ...
    std::shared_ptr<const google::protobuf::Message> request;  // null for Load
  };

  // Plain text unless `credentials` say otherwise.
  explicit FakeServer(const std::shared_ptr<grpc::ServerCredentials>& credentials = nullptr);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const;  // "127.0.0.1:<port>"

  // -- Scripting. Queued answers are used in order; when a queue is empty the default
  //    answer applies.

  // Logins are accepted with this packet (default: login_id 7, 16 bytes of UUID, a token).
  void IssueAuth(odbc::v1::authPacket auth);
  const odbc::v1::authPacket& IssuedAuth() const { return auth_; }
  // Every later login is refused with `status`.
  void RefuseLogin(grpc::Status status);

  void AnswerExec(int64_t affectedRows, int64_t insertId);
  void FailExec(grpc::Status status);
  // The answer when no Exec answer is queued (default: 0 rows, insert id 0).
  void DefaultExec(int64_t affectedRows, int64_t insertId);

  // The next query streams `responses`, then ends with `end`. Default: one empty `done`
  // response, then OK.
  void AnswerQuery(std::vector<odbc::v1::QueryResponse> responses,
                   grpc::Status end = grpc::Status::OK);
  // The next query ends with `status` before any response.
  void FailQuery(grpc::Status status) { AnswerQuery({}, std::move(status)); }
  // The next query streams `responses` and then keeps the stream open until the client
  // cancels it (or the server stops).
  void AnswerQueryAndHold(std::vector<odbc::v1::QueryResponse> responses);

  void AnswerBegin(uint64_t xactId);
  void FailBegin(grpc::Status status);
  // The next Begin answers nothing until the client gives up (deadline or cancellation).
  void HoldBegin();

  void FailCloseQuery(grpc::Status status);  // the next CloseQuery only; default OK
  void FailClose(grpc::Status status);       // the next Close only; default OK

  // -- What was received.

  std::vector<std::string> Calls() const;  // method names, in order
  std::vector<Call> Requests() const;
  // The requests of one method, as their message type.
  template <class Message>
  std::vector<Message> Requests(std::string_view method) const {
    std::vector<Message> out;
    for (const Call& call : Requests()) {
      if (call.method != method) continue;
      if (auto* m = dynamic_cast<const Message*>(call.request.get())) out.push_back(*m);
    }
    return out;
  }
  // Forgets the calls received so far (not the script).
  void ClearCalls();

  // The service's handlers run on gRPC's threads and use what follows.
  class Service;
  struct QueryAnswer {
    std::vector<odbc::v1::QueryResponse> responses;
    grpc::Status end;
    bool hold = false;
  };
  struct BeginAnswer {
    std::variant<uint64_t, grpc::Status> outcome;
    bool hold = false;
  };

 private:
  void Record(std::string method, std::shared_ptr<const google::protobuf::Message> request);
  // Waits until `cancelled` says so or the server stops; polls because gRPC's sync API
  // tells a handler of cancellation only when asked.
  template <class Cancelled>
  void WaitUntil(Cancelled cancelled);

  mutable std::mutex mu_;
  std::condition_variable stoppingCv_;
  bool stopping_ = false;
  std::vector<Call> calls_;
  odbc::v1::authPacket auth_;
  std::optional<grpc::Status> loginRefusal_;
  std::deque<std::variant<odbc::v1::ExecResponse, grpc::Status>> execAnswers_;
  odbc::v1::ExecResponse defaultExec_;
  std::deque<QueryAnswer> queryAnswers_;
  std::deque<BeginAnswer> beginAnswers_;
  uint64_t nextXactId_ = 1;
  std::deque<grpc::Status> closeQueryFailures_;
  std::deque<grpc::Status> closeFailures_;

  std::unique_ptr<Service> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace qob::testing
