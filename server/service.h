#pragma once
// QOBService over SQLite: logins against one configured user, sessions with their own
// connections, statements in the driver's dialect, queries streamed in batches.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "odbc.grpc.pb.h"
#include "server/data_directory.h"
#include "server/login_throttle.h"
#include "server/session.h"

namespace qob::server {

// Where the service reports logins and sessions; never given a password or a token.
using Log = std::function<void(const std::string& line)>;

// The largest response a client accepts.
inline constexpr size_t kMaxResponseBytes = size_t{4} * 1024 * 1024;

struct Account {
  std::string user;
  std::string password;
};

class QobService final : public odbc::v1::QOBService::Service {
 public:
  QobService(Account account, const DataDirectory& data, Log log, SessionLimits sessions,
             LoginLimits logins);

  grpc::Status InitializeConnection(grpc::ServerContext* context,
                                    const odbc::v1::InitializationRequest* request,
                                    odbc::v1::authPacket* reply) override;
  grpc::Status Begin(grpc::ServerContext* context, const odbc::v1::XactRequest* request,
                     odbc::v1::XactResponse* reply) override;
  grpc::Status Close(grpc::ServerContext* context, const odbc::v1::authPacket* request,
                     odbc::v1::CloseResponse* reply) override;
  grpc::Status Exec(grpc::ServerContext* context, const odbc::v1::ExecRequest* request,
                    odbc::v1::ExecResponse* reply) override;
  grpc::Status Query(grpc::ServerContext* context, const odbc::v1::QueryRequest* request,
                     grpc::ServerWriter<odbc::v1::QueryResponse>* writer) override;
  grpc::Status CloseQuery(grpc::ServerContext* context, const odbc::v1::authPacket* request,
                          odbc::v1::CloseQueryResponse* reply) override;
  grpc::Status Load(grpc::ServerContext* context, grpc::ServerReader<odbc::v1::LoadRequest>* reader,
                    odbc::v1::LoadResponse* reply) override;

  // For shutdown: running statements and streaming queries stop at once instead of
  // holding the server up.
  void StopAll() { sessions_.StopAll(); }

 private:
  const Account account_;
  const DataDirectory& data_;
  const Log log_;
  SessionTable sessions_;
  LoginThrottle logins_;
  std::atomic<uint64_t> lastXactId_{0};
};

}  // namespace qob::server
