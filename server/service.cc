#include "server/service.h"

#include <google/protobuf/io/coded_stream.h>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/time/clock.h"
#include "server/secrets.h"

namespace qob::server {
namespace {

// Longer names a client sent are cut short in the log: a client must not be able to
// write megabytes to it with every call.
constexpr size_t kMaxLoggedNameBytes = 64;

// Names a client sent, made safe to put into a log line.
std::string Printable(const std::string& text) {
  if (text.size() <= kMaxLoggedNameBytes) return absl::StrCat("'", absl::CHexEscape(text), "'");
  return absl::StrCat("'", absl::CHexEscape(text.substr(0, kMaxLoggedNameBytes)), "'... (",
                      text.size(), " bytes)");
}

// The client's host, without the port that changes with each connection:
// "ipv4:127.0.0.1:40123" gives "ipv4:127.0.0.1", "ipv6:[::1]:40123" gives "ipv6:[::1]".
std::string ClientAddress(const grpc::ServerContext& context) {
  std::string peer = context.peer();
  size_t colon = peer.rfind(':');
  if (colon != std::string::npos && colon > peer.find(':') && peer.back() != ']')
    peer.resize(colon);
  return peer;
}

void SetElapsed(absl::Time since, odbc::v1::duration& duration) {
  duration.set_execution_nano_seconds(absl::ToInt64Nanoseconds(absl::Now() - since));
}

// The server's parts report failures as absl::Status; the client sees them as the call's
// gRPC status, converted here and nowhere else. Both number their codes alike.
grpc::Status ToGrpc(const absl::Status& status) {
  static_assert(static_cast<int>(absl::StatusCode::kUnauthenticated) ==
                static_cast<int>(grpc::StatusCode::UNAUTHENTICATED));
  if (status.ok()) return grpc::Status::OK;
  return grpc::Status(static_cast<grpc::StatusCode>(status.code()), std::string(status.message()));
}

}  // namespace

QobService::QobService(Account account, const DataDirectory& data, Log log, SessionLimits sessions,
                       LoginLimits logins)
    : account_(std::move(account)),
      data_(data),
      log_(std::move(log)),
      sessions_(data, sessions),
      logins_(logins) {}

grpc::Status QobService::InitializeConnection(grpc::ServerContext* context,
                                              const odbc::v1::InitializationRequest* request,
                                              odbc::v1::authPacket* reply) {
  const std::string client = ClientAddress(*context);
  if (!logins_.Admit(client)) {
    log_("login refused for user " + Printable(request->username()) + " from " + client +
         ": too many failed logins");
    return ToGrpc(
        absl::ResourceExhaustedError("too many failed logins from this address: try again later"));
  }
  bool userMatches = ConstantTimeEquals(request->username(), account_.user);
  bool passwordMatches = ConstantTimeEquals(request->password(), account_.password);
  if (!userMatches || !passwordMatches) {
    logins_.Failed(client);
    log_("login refused for user " + Printable(request->username()) + " from " + client);
    return ToGrpc(absl::UnauthenticatedError("invalid user name or password"));
  }
  logins_.Succeeded(client);
  std::string name = request->db_name().empty() ? std::string(kMasterDatabase) : request->db_name();
  auto opened = data_.Open(name);
  if (!opened.ok()) return ToGrpc(opened.status());
  std::shared_ptr<Session> session = sessions_.Open(*std::move(opened), client);
  // Nobody would ever learn the credential of a login its caller gave up: its session
  // would only count toward the client's share. One given up after this look goes
  // unused and expires soon.
  if (auto* hook = TestHooks::loginOpened.load()) hook(*context);
  if (context->IsCancelled()) {
    sessions_.Discard(session->Credential().login_id());
    if (auto* hook = TestHooks::loginDone.load()) hook();
    return ToGrpc(absl::CancelledError("login abandoned by its caller"));
  }
  if (auto* hook = TestHooks::loginDone.load()) hook();
  *reply = session->Credential();
  log_("session " + std::to_string(reply->login_id()) + " opened by " +
       Printable(request->username()) + " on database " + Printable(name));
  return grpc::Status::OK;
}

grpc::Status QobService::Begin(grpc::ServerContext* context, const odbc::v1::XactRequest* request,
                               odbc::v1::XactResponse* reply) {
  auto session = sessions_.Find(request->auth());
  if (!session.ok()) return ToGrpc(session.status());
  // SQLite's transactions are serializable whatever level is asked for; the level is
  // only reported.
  if (absl::Status begun = (*session)->Begin(*context, request->read_only()); !begun.ok())
    return ToGrpc(begun);
  uint64_t xactId = ++lastXactId_;
  log_("session " + std::to_string(request->auth().login_id()) + ": transaction " +
       std::to_string(xactId) + " begun (isolation level " +
       std::to_string(request->isolation_level()) + (request->read_only() ? ", read-only)" : ")"));
  *reply->mutable_auth() = request->auth();
  reply->set_xact_id(xactId);
  return grpc::Status::OK;
}

grpc::Status QobService::Close(grpc::ServerContext*, const odbc::v1::authPacket* request,
                               odbc::v1::CloseResponse* reply) {
  auto session = sessions_.Remove(*request);
  if (!session.ok()) return ToGrpc(session.status());
  (*session)->Close();
  std::string lifetime = absl::FormatDuration(absl::Now() - (*session)->OpenedAt());
  log_("session " + std::to_string(request->login_id()) + " closed after " + lifetime);
  reply->set_session_duration(lifetime);
  return grpc::Status::OK;
}

grpc::Status QobService::Exec(grpc::ServerContext* context, const odbc::v1::ExecRequest* request,
                              odbc::v1::ExecResponse* reply) {
  absl::Time start = absl::Now();
  auto session = sessions_.Find(request->auth());
  if (!session.ok()) return ToGrpc(session.status());
  ExecCounts counts;
  absl::Status executed = (*session)->Exec(*context, request->statement(), counts);
  if (auto* hook = TestHooks::execDone.load()) hook(request->statement());
  if (!executed.ok()) return ToGrpc(executed);
  *reply->mutable_auth() = request->auth();
  reply->set_insert_id(counts.insertId);
  reply->set_affected_rows(counts.affectedRows);
  SetElapsed(start, *reply->mutable_duration());
  return grpc::Status::OK;
}

grpc::Status QobService::Query(grpc::ServerContext* context, const odbc::v1::QueryRequest* request,
                               grpc::ServerWriter<odbc::v1::QueryResponse>* writer) {
  absl::Time start = absl::Now();
  auto session = sessions_.Find(request->auth());
  if (!session.ok()) return ToGrpc(session.status());

  size_t authSize = request->auth().ByteSizeLong();
  StreamLimits limits{
      .batchSize = request->batch_size(),
      .maxRows = request->max_response_length(),
      .maxResponseBytes = kMaxResponseBytes - 1 -
                          google::protobuf::io::CodedOutputStream::VarintSize64(authSize) -
                          authSize};
  auto query = (*session)->StartQuery(context, request->statement(), limits);
  if (!query.ok()) return ToGrpc(query.status());

  grpc::Status abandoned = ToGrpc(absl::CancelledError("query abandoned"));
  // The next responses are made while this one is written; each message, cleared, keeps
  // its rows and their strings for a later response to fill.
  ResponsePipeline pipeline([&](odbc::v1::QueryResponse& response) {
    response.Clear();
    absl::Status read = (*query)->Next(response);
    if (!read.ok()) return read;
    *response.mutable_auth() = request->auth();
    SetElapsed(start, *response.mutable_duration());
    return absl::OkStatus();
  });
  for (;;) {
    odbc::v1::QueryResponse* response = nullptr;
    absl::Status read = pipeline.Next(response);
    if ((*query)->Abandoned()) return abandoned;
    if (!read.ok()) return ToGrpc(read);
    // No buffer hint on the responses before the last: a hinted write completes only
    // when the transport decides to flush it, and for small batches that may wait for
    // the peer to send something, while the peer waits for the batch. Streams of 20000
    // one-row batches stalled for good in about a third of the runs with the hint, and
    // never without it. The last one goes out with the call's status in one write.
    if (response->done()) {
      writer->WriteLast(*response, grpc::WriteOptions());
      return grpc::Status::OK;
    }
    if (!writer->Write(*response)) return abandoned;
  }
}

grpc::Status QobService::CloseQuery(grpc::ServerContext* context,
                                    const odbc::v1::authPacket* request,
                                    odbc::v1::CloseQueryResponse*) {
  auto session = sessions_.Find(*request);
  if (!session.ok()) return ToGrpc(session.status());
  // One its caller gave up may come after the caller's next query: it must not stop that.
  if (context->IsCancelled()) return ToGrpc(absl::CancelledError("CloseQuery cancelled"));
  (*session)->AbandonQueries();
  return grpc::Status::OK;
}

grpc::Status QobService::Load(grpc::ServerContext*, grpc::ServerReader<odbc::v1::LoadRequest>*,
                              odbc::v1::LoadResponse*) {
  return ToGrpc(absl::UnimplementedError("Load is not supported by qob-server"));
}

}  // namespace qob::server
