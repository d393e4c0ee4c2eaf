#include "server/service.h"

#include <google/protobuf/io/coded_stream.h>

#include "absl/strings/escaping.h"
#include "absl/time/clock.h"
#include "server/secrets.h"

namespace qobserver {
namespace {

// Names a client sent, made safe to put into a log line.
std::string Printable(const std::string& text) { return "'" + absl::CHexEscape(text) + "'"; }

void SetElapsed(absl::Time since, odbc::v1::duration& duration) {
  duration.set_execution_nano_seconds(absl::ToInt64Nanoseconds(absl::Now() - since));
}

// Takes the session out of a lookup in the session table, or gives its refusal.
grpc::Status Unpack(std::variant<std::shared_ptr<Session>, grpc::Status> result,
                    std::shared_ptr<Session>& session) {
  if (auto* status = std::get_if<grpc::Status>(&result)) return *status;
  session = std::get<std::shared_ptr<Session>>(std::move(result));
  return grpc::Status::OK;
}

}  // namespace

QobService::QobService(Account account, const DataDirectory& data, Log log, SessionLimits limits)
    : account_(std::move(account)), data_(data), log_(std::move(log)), sessions_(data, limits) {}

grpc::Status QobService::InitializeConnection(grpc::ServerContext*,
                                              const odbc::v1::InitializationRequest* request,
                                              odbc::v1::authPacket* reply) {
  bool user_matches = ConstantTimeEquals(request->username(), account_.user);
  bool password_matches = ConstantTimeEquals(request->password(), account_.password);
  if (!user_matches || !password_matches) {
    log_("login refused for user " + Printable(request->username()));
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "invalid user name or password");
  }
  std::string name = request->db_name().empty() ? std::string(kMasterDatabase) : request->db_name();
  auto opened = data_.Open(name);
  if (auto* status = std::get_if<grpc::Status>(&opened)) return *status;
  std::shared_ptr<Session> session =
      sessions_.Open(std::get<std::shared_ptr<Database>>(std::move(opened)));
  *reply = session->credential();
  log_("session " + std::to_string(reply->login_id()) + " opened by " +
       Printable(request->username()) + " on database " + Printable(name));
  return grpc::Status::OK;
}

grpc::Status QobService::Begin(grpc::ServerContext*, const odbc::v1::XactRequest* request,
                               odbc::v1::XactResponse* reply) {
  std::shared_ptr<Session> session;
  grpc::Status status = Unpack(sessions_.Find(request->auth()), session);
  if (!status.ok()) return status;
  // SQLite's transactions are serializable whatever level is asked for; the level is
  // only reported.
  status = session->Begin(request->read_only());
  if (!status.ok()) return status;
  uint64_t xact_id = ++last_xact_id_;
  log_("session " + std::to_string(request->auth().login_id()) + ": transaction " +
       std::to_string(xact_id) + " begun (isolation level " +
       std::to_string(request->isolation_level()) + (request->read_only() ? ", read-only)" : ")"));
  *reply->mutable_auth() = request->auth();
  reply->set_xact_id(xact_id);
  return grpc::Status::OK;
}

grpc::Status QobService::Close(grpc::ServerContext*, const odbc::v1::authPacket* request,
                               odbc::v1::CloseResponse* reply) {
  std::shared_ptr<Session> session;
  grpc::Status status = Unpack(sessions_.Remove(*request), session);
  if (!status.ok()) return status;
  session->Close();
  std::string lifetime = absl::FormatDuration(absl::Now() - session->opened_at());
  log_("session " + std::to_string(request->login_id()) + " closed after " + lifetime);
  reply->set_session_duration(lifetime);
  return grpc::Status::OK;
}

grpc::Status QobService::Exec(grpc::ServerContext*, const odbc::v1::ExecRequest* request,
                              odbc::v1::ExecResponse* reply) {
  absl::Time start = absl::Now();
  std::shared_ptr<Session> session;
  grpc::Status status = Unpack(sessions_.Find(request->auth()), session);
  if (!status.ok()) return status;
  ExecCounts counts;
  status = session->Exec(request->statement(), counts);
  if (!status.ok()) return status;
  *reply->mutable_auth() = request->auth();
  reply->set_insert_id(counts.insert_id);
  reply->set_affected_rows(counts.affected_rows);
  SetElapsed(start, *reply->mutable_duration());
  return grpc::Status::OK;
}

grpc::Status QobService::Query(grpc::ServerContext* context, const odbc::v1::QueryRequest* request,
                               grpc::ServerWriter<odbc::v1::QueryResponse>* writer) {
  absl::Time start = absl::Now();
  std::shared_ptr<Session> session;
  grpc::Status status = Unpack(sessions_.Find(request->auth()), session);
  if (!status.ok()) return status;

  size_t auth_size = request->auth().ByteSizeLong();
  StreamLimits limits{
      .batch_size = request->batch_size(),
      .max_rows = request->max_response_length(),
      .max_response_bytes = kMaxResponseBytes - 1 -
                            google::protobuf::io::CodedOutputStream::VarintSize64(auth_size) -
                            auth_size};
  auto started = session->StartQuery(context, request->statement(), limits);
  if (auto* refused = std::get_if<grpc::Status>(&started)) return *refused;
  std::unique_ptr<ActiveQuery> query = std::get<std::unique_ptr<ActiveQuery>>(std::move(started));

  const grpc::Status abandoned(grpc::StatusCode::CANCELLED, "query abandoned");
  for (;;) {
    odbc::v1::QueryResponse response;
    status = query->Next(response);
    if (query->abandoned()) return abandoned;
    if (!status.ok()) return status;
    *response.mutable_auth() = request->auth();
    SetElapsed(start, *response.mutable_duration());
    // No buffer hint here: a hinted write completes only when the transport decides to
    // flush it, and for small batches that may wait for the peer to send something,
    // while the peer waits for the batch. Streams of 20000 one-row batches stalled for
    // good in about a third of the runs with the hint, and never without it; the
    // transport still coalesces the writes that pile up while one is in flight.
    if (!writer->Write(response)) return abandoned;
    if (response.done()) return grpc::Status::OK;
  }
}

grpc::Status QobService::CloseQuery(grpc::ServerContext*, const odbc::v1::authPacket* request,
                                    odbc::v1::CloseQueryResponse*) {
  std::shared_ptr<Session> session;
  grpc::Status status = Unpack(sessions_.Find(*request), session);
  if (!status.ok()) return status;
  session->AbandonQueries();
  return grpc::Status::OK;
}

grpc::Status QobService::Load(grpc::ServerContext*, grpc::ServerReader<odbc::v1::LoadRequest>*,
                              odbc::v1::LoadResponse*) {
  return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "Load is not supported by qob-server");
}

}  // namespace qobserver
