// Channel security as the tls parameter asks for it, against a TLS server whose
// certificate the test makes.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <grpcpp/security/server_credentials.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "driver/detail/connector.h"
#include "driver/registry.h"
#include "platform/url_query.h"
#include "tests/support/fake_server.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Both parts are PEM text, so one certificate can serve as the server's identity and as a root
// that the client trusts.
struct KeyAndCertificate {
  std::string keyPEM;
  std::string certificatePEM;
};

// Owns an OpenSSL object and releases it with the given free function. The function is part of the
// type, so no deleter has to be passed when one is made.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// Runs any OpenSSL writer that takes a BIO and an object, and collects its output in memory. The
// bytes belong to the BIO, so they are copied into the string before it is freed on return.
std::string PEM(auto write, auto* object) {
  Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
  write(bio.get(), object);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// A self-signed certificate for localhost and 127.0.0.1, valid for a day.
KeyAndCertificate SelfSigned() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> cert(X509_new());
  // X.509 versions are numbered from zero, so 2 means version 3, the one that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The offsets are seconds from now. Starting an hour ago keeps a small clock difference from
  // making the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs. The name must be
  // complete before it is copied here.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // CA:TRUE lets the certificate act as its own root. The alternative names cover a client that
  // checks the host name and one that checks the address.
  for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers everything set above; a later change would
  // make it invalid.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {PEM(
              [](BIO* b, EVP_PKEY* k) {
                // With no cipher the key is written unencrypted, so the server can load it without
                // a passphrase.
                return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
              },
              key.get()),
          PEM(PEM_write_bio_X509, cert.get())};
}

std::shared_ptr<grpc::ServerCredentials> ServerCredentials(const KeyAndCertificate& identity) {
  grpc::SslServerCredentialsOptions options;
  options.pem_key_cert_pairs.push_back({identity.keyPEM, identity.certificatePEM});
  return grpc::SslServerCredentials(options);
}

// Trusts `roots` only, and wants `serverName` on the certificate when one is given.
TLSClientConfig Trusting(const std::string& roots, const std::string& serverName = "") {
  TLSClientConfig config;
  config.serverName = serverName;
  config.rootCertificatesPEM = roots;
  return config;
}

class TlsTest : public ::testing::Test {
 protected:
  // Registers one client configuration for each outcome. The wrong root is a second SelfSigned
  // certificate with the same names but another key, so the names cannot be what makes it fail.
  void SetUp() override {
    ASSERT_FALSE(RegisterTLSConfig("test-own-root", Trusting(identity.certificatePEM)));
    ASSERT_FALSE(
        RegisterTLSConfig("test-name-override", Trusting(identity.certificatePEM, "localhost")));
    ASSERT_FALSE(
        RegisterTLSConfig("test-wrong-name", Trusting(identity.certificatePEM, "db.example")));
    ASSERT_FALSE(RegisterTLSConfig("test-wrong-root", Trusting(SelfSigned().certificatePEM)));
  }
  // The registrations outlive the fixture, but the certificate they trust does not: the next test
  // makes a new one and registers it under the same names.
  void TearDown() override {
    for (const char* name :
         {"test-own-root", "test-name-override", "test-wrong-name", "test-wrong-root"}) {
      DeregisterTLSConfig(name);
    }
  }

  // Makes one login and returns its error, or an empty one on success. The text is put into the
  // DSN as it is, so it may carry further parameters, as in "true&tlsRootCert=...".
  sql::Error Login(std::string_view tls) {
    auto cfg =
        ParseDSN("u:hunter2-secret@tcp(" + server.Address() + ")/db?tls=" + std::string(tls));
    if (!cfg.ok()) return cfg.error();
    auto conn = NewConn(std::make_shared<const Config>(std::move(*cfg)));
    return conn.ok() ? sql::Error() : conn.error();
  }

  // Must stay declared before server, whose credentials are made from it.
  KeyAndCertificate identity = SelfSigned();
  FakeServer server{ServerCredentials(identity)};
};

TEST_F(TlsTest, TheChannelIsVerifiedAsTheTlsParameterAsks) {
  struct Case {
    const char* tls;
    bool connects;
  };
  for (Case c :
       {Case{"test-own-root", true}, Case{"test-name-override", true}, Case{"skip-verify", true},
        Case{"test-wrong-name", false}, Case{"test-wrong-root", false},
        Case{"true", false},  // not signed by anyone the default trust store knows
        Case{"preferred", false}, Case{"false", false}}) {  // plain text
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the login because the password must appear neither in the
    // returned error nor in the log.
    sql::Error err = Login(c.tls);
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.connects) {
      EXPECT_FALSE(err) << c.tls << ": " << err;
    } else {
      EXPECT_THAT(err.message(), StartsWith("rpc error: code = Unavailable desc = ")) << c.tls;
    }
    EXPECT_THAT(err.message() + log, Not(HasSubstr("hunter2"))) << c.tls;
  }
  // Only the logins over a verified (or explicitly unverified) channel reached the server.
  EXPECT_EQ(server.Calls().size(), 3u);
}

// Files a DSN names are read at each new connection: a replaced root file counts from the
// next one, and a file that cannot be used is the error, by its name.
TEST_F(TlsTest, RootFilesAreReadForEachConnectionAndTheNameCheckCanBeLeftOut) {
  ScratchDir dir;
  const std::string roots = (dir.path() / "roots.pem").string();
  const std::string param = "true&tlsRootCert=" + platform::QueryEscape(roots);
  // The temporary stream closes at the end of this statement, so the file is complete before Login
  // reads it. Opening it again below truncates it, which replaces the root.
  std::ofstream(roots) << identity.certificatePEM;
  EXPECT_FALSE(Login(param));
  // This configuration trusts the right root and fails by name alone, so leaving out the host
  // check is enough to connect.
  EXPECT_FALSE(Login("test-wrong-name&tlsVerifyHost=false"));

  std::ofstream(roots) << SelfSigned().certificatePEM;
  EXPECT_THAT(Login(param).message(),
              HasSubstr("failed: the server's certificate is signed by an unknown authority"));
  std::ofstream(roots) << "not a certificate";
  EXPECT_EQ(Login(param).message(), "tlsRootCert file " + roots + " holds no PEM certificate");
  const std::string missing = (dir.path() / "missing.pem").string();
  EXPECT_EQ(Login("true&tlsRootCert=" + platform::QueryEscape(missing)).message(),
            "cannot read tlsRootCert file " + missing + ": No such file or directory");
  // The two successful logins above; the three failed ones never reached the server.
  EXPECT_EQ(server.Calls().size(), 2u);
}

// tls=true trusts what the system trusts: here a trust store holding the test's
// certificate, named the way OpenSSL lets an administrator name one.
TEST_F(TlsTest, TrueTrustsTheSystemsTrustStore) {
  ScratchDir dir;
  const std::string store = (dir.path() / "roots.pem").string();
  std::ofstream(store) << identity.certificatePEM;
  const char* variable = X509_get_default_cert_file_env();
  // The environment belongs to the whole process, so the variable is removed right after the
  // login, before the result is checked.
  ASSERT_EQ(setenv(variable, store.c_str(), 1), 0);
  const sql::Error err = Login("true");
  unsetenv(variable);
  EXPECT_FALSE(err) << err;
}

}  // namespace
}  // namespace qob::testing
