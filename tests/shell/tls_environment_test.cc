// QOB_SSLMODE and its files as the parameters that go after the shell's own in its DSN.

#include "shell/tls_environment.h"

#include <map>

#include <gtest/gtest.h>

#include "shell/startup.h"

namespace qob::testing {
namespace {

using shell::TLSParameters;

sql::Result<std::string> From(const std::map<std::string, std::string>& environment) {
  return TLSParameters([&](const char* name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

TEST(TLSParameters, EachModeAsTheDriversParameters) {
  const std::map<std::string, std::string> files = {
      {"QOB_SSLROOTCERT", "/etc/my ca.pem"}, {"QOB_SSLCERT", "me.pem"}, {"QOB_SSLKEY", "me&1.key"}};
  const std::string identity = "&tlsCert=me.pem&tlsKey=me%261.key";
  struct Case {
    std::string mode;  // unset when empty
    std::string params;
  } cases[] = {
      {"", ""},
      {"disable", ""},
      {"require", "&tls=skip-verify" + identity},
      {"verify-ca", "&tls=true&tlsVerifyHost=false&tlsRootCert=%2Fetc%2Fmy+ca.pem" + identity},
      {"verify-full", "&tls=true&tlsRootCert=%2Fetc%2Fmy+ca.pem" + identity},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> environment = files;
    if (!c.mode.empty()) environment["QOB_SSLMODE"] = c.mode;
    const sql::Result<std::string> params = From(environment);
    ASSERT_TRUE(params.ok()) << c.mode << ": " << params.error();
    EXPECT_EQ(*params, c.params) << c.mode;
  }
  // Without files the system's roots apply and no client certificate is shown.
  EXPECT_EQ(From({{"QOB_SSLMODE", "verify-full"}}).value(), "&tls=true");
  // What the shell hands the driver when nothing is asked for is what it always did.
  EXPECT_EQ(shell::ComposeDSN(shell::Settings{}, "pw", From(files).value()),
            "system:pw@tcp(0.0.0.0:5461)/master?interpolateParams=true");
}

TEST(TLSParameters, RefusesWhatCannotBeMeant) {
  EXPECT_EQ(From({{"QOB_SSLMODE", "Verify-Full"}}).error().message(),
            "QOB_SSLMODE=Verify-Full is not one of disable, require, verify-ca and verify-full");
  EXPECT_EQ(From({{"QOB_SSLMODE", "require"}, {"QOB_SSLKEY", "k.pem"}}).error().message(),
            "QOB_SSLCERT and QOB_SSLKEY go together: a client certificate needs its key");
}

}  // namespace
}  // namespace qob::testing
