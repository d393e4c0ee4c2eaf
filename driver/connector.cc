#include "driver/detail/connector.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>

#include "driver/detail/driver.h"
#include "driver/detail/rpc.h"
#include "protocol/channel.h"

namespace qob {

namespace {

// The system's trust store where OpenSSL finds it: the file SSL_CERT_FILE names, else
// OpenSSL's default bundle, which distributions keep as the system's certificates.
// gRPC's own default is a list it ships, blind to authorities the administrator added.
// When the file cannot be read, gRPC's list applies.
std::shared_ptr<grpc::ChannelCredentials> SystemTrustCredentials() {
  const char* named = std::getenv(X509_get_default_cert_file_env());
  std::ifstream file(named != nullptr ? named : X509_get_default_cert_file(), std::ios::binary);
  grpc::SslCredentialsOptions options;
  options.pem_root_certs.assign(std::istreambuf_iterator<char>(file), {});
  return grpc::SslCredentials(options);
}

std::shared_ptr<grpc::ChannelCredentials> TLSCredentials(const TLSClientConfig& tls) {
  namespace tlsx = grpc::experimental;
  tlsx::TlsChannelCredentialsOptions options;
  std::vector<tlsx::IdentityKeyCertPair> identity;
  if (!tls.certificateChainPEM.empty()) {
    identity.push_back({tls.privateKeyPEM, tls.certificateChainPEM});
  }
  // Without a provider of roots the default trust store applies.
  if (!tls.rootCertificatesPEM.empty() || !identity.empty()) {
    options.set_certificate_provider(
        std::make_shared<tlsx::StaticDataCertificateProvider>(tls.rootCertificatesPEM, identity));
    if (!tls.rootCertificatesPEM.empty()) options.watch_root_certs();
    if (!identity.empty()) options.watch_identity_key_cert_pairs();
  }
  if (tls.insecureSkipVerify) {
    options.set_verify_server_certs(false);
    options.set_certificate_verifier(std::make_shared<tlsx::NoOpCertificateVerifier>());
    options.set_check_call_host(false);
  } else {
    options.set_certificate_verifier(std::make_shared<tlsx::HostNameCertificateVerifier>());
  }
  return tlsx::TlsCredentials(options);
}

}  // namespace

std::shared_ptr<grpc::Channel> ChannelFor(const Config& cfg) {
  const std::string& mode = cfg.TLSConfig;
  if (mode.empty() || mode == "false" || mode == "preferred") {
    return protocol::OpenChannel(cfg.Addr);
  }
  // Parsing the DSN made cfg.tls: for "true" a verifying configuration whose server name
  // is the host of Addr, for "skip-verify" one that skips verification, for a name a copy
  // of the registered configuration. A Config made by hand without it still verifies.
  const TLSClientConfig tls = cfg.tls ? *cfg.tls : TLSClientConfig{};
  auto credentials = mode == "true" ? SystemTrustCredentials() : TLSCredentials(tls);
  return protocol::OpenChannel(cfg.Addr, credentials, tls.serverName);
}

sql::Result<std::unique_ptr<Conn>> NewConn(std::shared_ptr<const Config> cfg,
                                           const sql::Context& ctx) {
  std::shared_ptr<grpc::Channel> channel = ChannelFor(*cfg);
  auto conn = std::make_unique<Conn>(std::move(cfg), std::move(channel));
  // On failure the connection, and with it the only reference to the channel, goes away.
  if (sql::Error err = conn->configureConnection(ctx)) return err;
  return conn;
}

sql::Result<std::unique_ptr<sql::driver::Conn>> connector::Connect(const sql::Context& ctx) {
  return AsInterface<sql::driver::Conn>(NewConn(cfg, ctx));
}

sql::driver::Driver& connector::Driver() { return *TheDriver(); }

}  // namespace qob
