#include "server/server.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/server_builder.h>

#include "absl/time/clock.h"
#include "protocol/channel.h"

namespace qob::server {
namespace {

// Statements the driver completes may reach its packet limit of 4 MiB; the request
// around one is a little larger.
constexpr int kMaxRequestBytes = 16 * 1024 * 1024;
// How long running calls get to finish when the server stops.
constexpr absl::Duration kShutdownGrace = absl::Seconds(2);

std::pair<std::string, std::string> SplitHostPort(const std::string& address) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return {address, ""};
  return {address.substr(0, colon), address.substr(colon + 1)};
}

// gRPC reports a failed bind without its reason (on its silenced log); binding the
// address ourselves recovers it, e.g. "Address already in use".
std::string WhyCannotBind(const std::string& address) {
  auto [host, port] = SplitHostPort(address);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
      rc != 0)
    return gai_strerror(rc);
  std::string reason = "the address cannot be used";
  for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
    int fd = socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
    if (fd < 0) continue;
    if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) reason = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  return reason;
}

std::shared_ptr<grpc::ServerCredentials> CredentialsFor(const std::optional<TlsFiles>& tls) {
  if (!tls) return grpc::InsecureServerCredentials();
  namespace tlsx = grpc::experimental;
  auto files = std::make_shared<tlsx::FileWatcherCertificateProvider>(
      tls->key, tls->certificate, tls->clientCA, tls->reloadSeconds);
  tlsx::TlsServerCredentialsOptions options(files);
  options.watch_identity_key_cert_pairs();
  if (!tls->clientCA.empty()) {
    options.watch_root_certs();
    options.set_cert_request_type(GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  }
  return tlsx::TlsServerCredentials(options);
}

}  // namespace

absl::StatusOr<std::unique_ptr<QobServer>> QobServer::Start(ServerConfig config) {
  auto prepared = DataDirectory::Prepare(config.dataDir);
  if (!prepared.ok()) return prepared.status();

  std::string listen = config.listen;
  std::shared_ptr<grpc::ServerCredentials> credentials = CredentialsFor(config.tls);
  std::unique_ptr<QobServer> server(new QobServer(*std::move(prepared), std::move(config)));
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(listen, credentials, &port);
  // Without this a second server could share a busy port instead of failing.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  // Clients ping while their calls run, to notice a server that went away. Pings at most
  // every 10 s are answered, also just after a call ended; a client pinging faster is
  // cut off at its third ping too many.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS,
                             protocol::kMinPingIntervalMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 2);
  builder.SetMaxReceiveMessageSize(kMaxRequestBytes);
  builder.RegisterService(&server->service_);
  server->server_ = builder.BuildAndStart();
  if (!server->server_ || port == 0)
    return absl::UnavailableError("cannot listen on " + listen + ": " + WhyCannotBind(listen));
  server->address_ = SplitHostPort(listen).first + ":" + std::to_string(port);
  return server;
}

void QobServer::Shutdown() {
  if (!server_) return;
  service_.StopAll();
  server_->Shutdown(absl::ToChronoTime(absl::Now() + kShutdownGrace));
  server_->Wait();
  server_.reset();
}

}  // namespace qob::server
