#include "driver/detail/tls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>

#include "platform/private_data.h"
#include "protocol/channel.h"

namespace qob {

namespace tlsx = grpc::experimental;

class HandshakeFindings {
 public:
  void Saw(std::string refusal) {
    std::lock_guard lock(mutex_);
    sawCertificate_ = true;
    refusal_ = std::move(refusal);
  }
  bool SawCertificate() const {
    std::lock_guard lock(mutex_);
    return sawCertificate_;
  }
  std::string Refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
  }

 private:
  mutable std::mutex mutex_;
  bool sawCertificate_ = false;
  std::string refusal_;  // why the last certificate seen was refused; empty: it was not
};

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertificates>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Every certificate of a PEM text, in order.
Certificates ParseCertificates(std::string_view pem) {
  Certificates out(sk_X509_new_null());
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    sk_X509_push(out.get(), certificate);
  }
  return out;
}

sql::Result<std::string> ReadFile(const std::string& path, std::string_view what) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return sql::Error(sql::ErrorCode::kInvalidArgument, "cannot read " + std::string(what) + " " +
                                                            path + ": " + std::strerror(errno));
  }
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The roots a server's chain must lead to: `pem` when given, else the system's trust
// store where OpenSSL finds it (SSL_CERT_FILE and SSL_CERT_DIR name another), which
// distributions keep as the system's certificates.
sql::Result<std::shared_ptr<X509_STORE>> TrustedRoots(const std::string& pem,
                                                      const std::string& source) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (pem.empty()) {
    X509_STORE_set_default_paths(store.get());
    return store;
  }
  Certificates roots = ParseCertificates(pem);
  if (sk_X509_num(roots.get()) == 0) {
    return sql::Error(sql::ErrorCode::kInvalidArgument, source + " holds no PEM certificate");
  }
  for (int i = 0; i < sk_X509_num(roots.get()); ++i) {
    X509_STORE_add_cert(store.get(), sk_X509_value(roots.get(), i));
  }
  return store;
}

std::string Refusal(int code, const std::string& serverName) {
  switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the server's certificate is signed by an unknown authority";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "the server's certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the server's certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server's certificate is not valid for " + serverName;
    default:
      return std::string("the server's certificate is not trusted: ") +
             X509_verify_cert_error_string(code);
  }
}

// Checks the server's chain itself rather than leaving it to gRPC, whose failures all
// read "certificate verify failed": the reason goes to the findings in plain words.
class Checks final : public tlsx::ExternalCertificateVerifier {
 public:
  // A null `roots` accepts any certificate; an empty `serverName` checks no name.
  Checks(std::shared_ptr<X509_STORE> roots, std::string serverName,
         std::shared_ptr<HandshakeFindings> findings)
      : roots_(std::move(roots)),
        serverName_(std::move(serverName)),
        findings_(std::move(findings)) {}

  bool Verify(tlsx::TlsCustomVerificationCheckRequest* request, std::function<void(grpc::Status)>,
              grpc::Status* status) override {
    grpc::string_ref chain = request->peer_cert_full_chain();
    if (chain.empty()) chain = request->peer_cert();
    std::string refusal = roots_ ? Check(std::string_view(chain.data(), chain.size())) : "";
    *status = refusal.empty() ? grpc::Status::OK
                              : grpc::Status(grpc::StatusCode::UNAUTHENTICATED, refusal);
    findings_->Saw(std::move(refusal));
    return true;
  }

  void Cancel(tlsx::TlsCustomVerificationCheckRequest*) override {}

 private:
  std::string Check(std::string_view chainPEM) const {
    Certificates chain = ParseCertificates(chainPEM);
    if (sk_X509_num(chain.get()) == 0) return "the server sent no certificate";
    Certificate leaf(sk_X509_shift(chain.get()));
    StoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), roots_.get(), leaf.get(), chain.get()) != 1)
      return "the server's certificate could not be checked";
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    if (!serverName_.empty()) {
      X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
      std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>
          address(a2i_IPADDRESS(serverName_.c_str()));
      if (address) {
        X509_VERIFY_PARAM_set1_ip_asc(param, serverName_.c_str());
      } else {
        X509_VERIFY_PARAM_set1_host(param, serverName_.c_str(), serverName_.size());
      }
    }
    if (X509_verify_cert(context.get()) == 1) return {};
    return Refusal(X509_STORE_CTX_get_error(context.get()), serverName_);
  }

  std::shared_ptr<X509_STORE> roots_;
  std::string serverName_;
  std::shared_ptr<HandshakeFindings> findings_;
};

// Whether a channel to `target` with `credentials` gets connected before `deadline`;
// false as soon as an attempt failed.
bool Connects(const std::string& target, std::shared_ptr<grpc::ChannelCredentials> credentials,
              std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<grpc::Channel> channel = protocol::OpenChannel(target, std::move(credentials));
  const auto until = std::chrono::system_clock::now() +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         deadline - std::chrono::steady_clock::now());
  grpc_connectivity_state state = channel->GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) return false;
    if (!channel->WaitForStateChange(state, until)) return false;
    state = channel->GetState(true);
  }
  return true;
}

// Encryption without checks, for finding out whether a server speaks TLS at all: it does
// when `findings` saw its certificate, even if it then wanted one from the client.
std::shared_ptr<grpc::ChannelCredentials> UncheckedTLS(
    std::shared_ptr<HandshakeFindings> findings) {
  tlsx::TlsChannelCredentialsOptions options;
  options.set_verify_server_certs(false);
  options.set_check_call_host(false);
  options.set_certificate_verifier(tlsx::ExternalCertificateVerifier::Create<Checks>(
      nullptr, std::string(), std::move(findings)));
  return tlsx::TlsCredentials(options);
}

bool HasClientCertificate(const Config& cfg) {
  return cfg.tls && !cfg.tls->certificateChainPEM.empty();
}

// Speaking the other way ends a connection attempt at the first bytes. A login that took
// longer than kQuickFailure met a server that did not answer at all (gRPC gives up after
// 20 s), and asking it again would only wait again: its failure stands as it came. The
// question itself gets at most kProbeLimit.
constexpr std::chrono::seconds kQuickFailure(5);
constexpr std::chrono::seconds kProbeLimit(2);

}  // namespace

sql::Result<ChannelSecurity> SecurityFor(const Config& cfg) {
  const std::string& mode = cfg.TLSConfig;
  if (mode.empty() || mode == "false" || mode == "preferred") return ChannelSecurity{};

  // Parsing the DSN made cfg.tls: for "true" a checking configuration whose server name
  // is the host of Addr, for "skip-verify" one that skips the checks, for a name a copy of
  // the registered configuration. A Config made by hand without it still checks.
  TLSClientConfig tls = cfg.tls ? *cfg.tls : TLSClientConfig{};
  if (!cfg.TLSVerifyHost) tls.skipHostNameCheck = true;
  std::string rootsSource = "the root certificates of tls config " + mode;
  if (!cfg.TLSRootCert.empty()) {
    auto roots = ReadFile(cfg.TLSRootCert, "tlsRootCert file");
    if (!roots.ok()) return roots.error();
    tls.rootCertificatesPEM = std::move(*roots);
    rootsSource = "tlsRootCert file " + cfg.TLSRootCert;
  }
  if (!cfg.TLSCert.empty()) {
    auto chain = ReadFile(cfg.TLSCert, "tlsCert file");
    if (!chain.ok()) return chain.error();
    auto key = ReadFile(cfg.TLSKey, "tlsKey file");
    if (!key.ok()) return key.error();
    tls.certificateChainPEM = std::move(*chain);
    tls.privateKeyPEM = std::move(*key);
  }

  ChannelSecurity security;
  security.findings = std::make_shared<HandshakeFindings>();
  security.serverName = tls.serverName;
  std::shared_ptr<X509_STORE> roots;
  if (!tls.insecureSkipVerify) {
    auto trusted = TrustedRoots(tls.rootCertificatesPEM, rootsSource);
    if (!trusted.ok()) return trusted.error();
    roots = std::move(*trusted);
  }
  if (roots && !tls.skipHostNameCheck && tls.serverName.empty()) {
    return sql::Error(sql::ErrorCode::kInvalidArgument,
                      "no host name to check the server's certificate against");
  }

  tlsx::TlsChannelCredentialsOptions options;
  // gRPC does no checks of its own: Checks does them all, chain and name.
  options.set_verify_server_certs(false);
  options.set_check_call_host(false);
  options.set_certificate_verifier(tlsx::ExternalCertificateVerifier::Create<Checks>(
      roots, tls.skipHostNameCheck ? std::string() : tls.serverName, security.findings));
  if (!tls.certificateChainPEM.empty()) {
    options.set_certificate_provider(std::make_shared<tlsx::StaticDataCertificateProvider>(
        std::vector<tlsx::IdentityKeyCertPair>{{tls.privateKeyPEM, tls.certificateChainPEM}}));
    options.watch_identity_key_cert_pairs();
  }
  security.credentials = tlsx::TlsCredentials(options);
  platform::Wipe(tls.privateKeyPEM);  // gRPC keeps its own copy
  return security;
}

sql::Error ExplainFailedLogin(const Config& cfg, const ChannelSecurity& security,
                              grpc::Channel& channel, sql::Error err,
                              std::chrono::steady_clock::time_point started,
                              std::chrono::steady_clock::time_point deadline) {
  // A call that reached the server and failed there says what it says.
  if (err.code() != sql::ErrorCode::kUnavailable || channel.GetState(false) == GRPC_CHANNEL_READY)
    return err;
  const auto explained = [&](const std::string& reason) {
    return sql::Error(sql::ErrorCode::kUnavailable,
                      "rpc error: code = Unavailable desc = " + reason);
  };
  if (security.findings) {
    if (std::string refusal = security.findings->Refusal(); !refusal.empty())
      return explained("TLS with " + cfg.Addr + " failed: " + refusal);
    // TLS 1.3 clients finish their handshake before the server checks theirs: a server
    // that refuses the client's certificate, or its lack of one, just closes the connection.
    if (security.findings->SawCertificate()) {
      return sql::Error(err.code(),
                        err.message() + " (the server closed the connection after its TLS " +
                            (cfg.TLSCert.empty() && !HasClientCertificate(cfg)
                                 ? "handshake: it may require a client certificate)"
                                 : "handshake: it may not accept the client certificate)"));
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - started > kQuickFailure) return err;
  deadline = std::min(deadline, now + kProbeLimit);
  if (security.credentials) {
    if (Connects(cfg.Addr, grpc::InsecureChannelCredentials(), deadline))
      return explained("TLS with " + cfg.Addr + " failed: the server speaks plain text, not TLS");
  } else if (auto probe = std::make_shared<HandshakeFindings>();
             Connects(cfg.Addr, UncheckedTLS(probe), deadline) || probe->SawCertificate()) {
    return explained("the server at " + cfg.Addr +
                     " speaks TLS only, and this connection is plain text");
  }
  return err;
}

}  // namespace qob
