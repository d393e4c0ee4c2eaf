#pragma once
// qob-server as an object: tests and benchmarks run it in-process, main.cc runs it as
// a program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <grpcpp/server.h>

#include "absl/status/statusor.h"
#include "server/data_directory.h"
#include "server/service.h"

namespace qob::server {

// TLS for the listener: PEM files, re-read every `reloadSeconds` so that a renewed
// certificate is served to new connections without a restart.
struct TlsFiles {
  std::string certificate;
  std::string key;
  std::string clientCA;  // when set, clients must show a certificate signed by it
  unsigned reloadSeconds = 60;
};

struct ServerConfig {
  std::string listen = "127.0.0.1:5461";  // port 0 picks a free one
  std::optional<TlsFiles> tls = {};       // plain text without
  std::filesystem::path dataDir;
  Account account;
  Log log = [](const std::string&) {};
  SessionLimits sessions = {};
  LoginLimits logins = {};
};

class QobServer {
 public:
  // Prepares the data directory and starts listening. Gives the running server, or a
  // status whose message is the one-line reason it cannot run (unusable data directory,
  // address in use).
  static absl::StatusOr<std::unique_ptr<QobServer>> Start(ServerConfig config);

  QobServer(const QobServer&) = delete;
  QobServer& operator=(const QobServer&) = delete;
  ~QobServer() { Shutdown(); }

  // The address it listens on, with the port it picked: "127.0.0.1:40123".
  const std::string& Address() const { return address_; }

  // Stops streaming queries, refuses new calls and waits for the running ones.
  void Shutdown();

 private:
  QobServer(DataDirectory data, ServerConfig config)
      : data_(std::move(data)),
        service_(std::move(config.account), data_, std::move(config.log), config.sessions,
                 config.logins) {}

  DataDirectory data_;
  QobService service_;
  std::unique_ptr<grpc::Server> server_;
  std::string address_;
};

}  // namespace qob::server
