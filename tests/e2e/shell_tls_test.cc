// The shell over TLS, as QOB_SSLMODE and its files ask for it, against qob-server serving
// TLS and plain text, with certificates the test makes itself.

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/account.h"
#include "tests/support/certificates.h"
#include "tests/support/recording_relay.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"

namespace qob::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kServerNames[] = "DNS:localhost,IP:127.0.0.1";

struct Attempt {
  bool connected = false;
  std::string output;  // what the terminal showed, the USE statement's error among it
  // Time until the prompt came or the wait for it ended, without the statements.
  milliseconds took{0};
};

// One shell session on `port` with `tls` in its environment: when it connects, it runs
// `statements` and ends.
Attempt Connect(int port, Environment tls,
                const std::vector<std::string>& statements = {"select 'fine'"}) {
  // With the password in the environment there is no password prompt to answer, so the first
  // prompt awaited is the one for statements. `tls` is a copy, so the caller's settings stay as
  // they are.
  tls.emplace_back("QOB_PASSWORD", kPassword);
  const auto start = std::chrono::steady_clock::now();
  ShellSession shell(ShellSession::FlagsFor(port), Terminal::kConsole, tls);
  Attempt attempt;
  // No prompt counts as not connected. That alone fails no test here: callers decide which result
  // they want, and the shell is expected to exit with 0 either way.
  attempt.connected = shell.AwaitPrompt().has_value();
  attempt.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  if (attempt.connected) {
    for (const std::string& statement : statements) shell.Run(statement);
    shell.Type("exit\n");
  }
  // A shell that hangs instead of failing has no exit status.
  EXPECT_EQ(shell.Wait(), 0) << shell.Output();
  // Read after Wait, so that the shell's last words are in it.
  attempt.output = shell.Output();
  return attempt;
}

// Without `roots` the variable is left out altogether, and the verifying modes fall back on the
// system's roots.
Environment Mode(const std::string& mode, const std::filesystem::path& roots = {}) {
  Environment env = {{"QOB_SSLMODE", mode}};
  if (!roots.empty()) env.emplace_back("QOB_SSLROOTCERT", roots.string());
  return env;
}

class ShellOverTls : public ::testing::Test {
 protected:
  // qob-server in a directory of its own, serving `identity` when it has one.
  std::unique_ptr<ServerProcess> Serve(const std::string& name, const KeyPair* identity,
                                       std::vector<std::string> more = {}) {
    const std::filesystem::path dir = dir_.path() / name;
    std::filesystem::create_directory(dir);
    if (identity) {
      // The identity's flags go in front of the caller's own. Without an identity no TLS flag is
      // added here, and the server speaks plain text.
      more.insert(more.begin(), {"--tls-cert", identity->certificate.string(), "--tls-key",
                                 identity->key.string()});
    }
    return ServerProcess::Start(dir, 0, kPassword, more);
  }

  // The order of these members matters: both authorities are given dir_'s path, and server_ is
  // issued by ca_, so each must be constructed after what it uses. Tests trust ca_ or stranger_ to
  // choose whether a certificate's signer is known.
  ScratchDir dir_;
  TestCA ca_{dir_.path(), "ca"};
  TestCA stranger_{dir_.path(), "stranger"};
  KeyPair server_ = ca_.Issue("server", kServerNames);
};

TEST_F(ShellOverTls, EachModeAgainstTlsAndPlainTextServers) {
  // Same authority and names as server_, so that expiry is the one thing the verifying modes can
  // object to.
  const KeyPair expired = ca_.Issue("expired", kServerNames, -1);
  auto tls = Serve("tls", &server_);
  auto plain = Serve("plain", nullptr);
  auto stale = Serve("stale", &expired);
  ASSERT_TRUE(tls && plain && stale);

  const std::string plainTextServer = "the server speaks plain text, not TLS";
  struct Case {
    std::string mode;
    // Borrowed from the unique_ptrs above, which outlive the table.
    ServerProcess* server;
    std::filesystem::path roots;
    std::string failure;  // empty: it connects
  };
  // Each mode adds a check: require encrypts but accepts the expired certificate, verify-ca wants
  // a known signer and a valid date, verify-full the right name too. The test's authority is not
  // among the system's roots, so verify-full without a root file has to fail.
  const Case cases[] = {
      {"disable", tls.get(), {}, "speaks TLS only, and this connection is plain text"},
      {"disable", plain.get(), {}, ""},
      {"require", tls.get(), {}, ""},
      {"require", stale.get(), {}, ""},  // nothing is checked
      {"require", plain.get(), {}, plainTextServer},
      {"verify-ca", tls.get(), ca_.certificate(), ""},
      {"verify-ca", tls.get(), stranger_.certificate(), "signed by an unknown authority"},
      {"verify-ca", stale.get(), ca_.certificate(), "the server's certificate has expired"},
      {"verify-ca", plain.get(), ca_.certificate(), plainTextServer},
      {"verify-full", tls.get(), ca_.certificate(), ""},
      {"verify-full", tls.get(), {}, "signed by an unknown authority"},  // the system's roots
      {"verify-full", stale.get(), ca_.certificate(), "the server's certificate has expired"},
      {"verify-full", plain.get(), ca_.certificate(), plainTextServer},
  };
  for (const Case& c : cases) {
    // Names the row in failure messages: the row with stranger_'s roots reads "verify-ca against
    // TLS (another CA)". Rows without a root file say "(system roots)", even in modes that check
    // nothing.
    const std::string which = c.mode + " against " +
                              (c.server == plain.get()   ? "plain text"
                               : c.server == stale.get() ? "TLS with an expired certificate"
                                                         : "TLS") +
                              (c.roots == stranger_.certificate() ? " (another CA)" : "") +
                              (c.roots.empty() ? " (system roots)" : "");
    SCOPED_TRACE(which);
    const Attempt attempt = Connect(c.server->port(), Mode(c.mode, c.roots));
    // Works both ways: a row that connects although it names a failure is an error too.
    EXPECT_EQ(attempt.connected, c.failure.empty()) << attempt.output;
    if (c.failure.empty()) {
      EXPECT_THAT(attempt.output, HasSubstr(" fine ")) << attempt.output;
    } else {
      // gRPC reports a connection it could not set up as Unavailable; the actual reason follows in
      // the description.
      EXPECT_THAT(attempt.output, HasSubstr("rpc error: code = Unavailable desc = "));
      EXPECT_THAT(attempt.output, HasSubstr(c.failure));
      // How long a mismatch takes to show, for the record: it must not wait for a timeout.
      std::cout << which << " failed after " << attempt.took.count() << " ms\n";
    }
  }
}

TEST_F(ShellOverTls, AWrongNameFailsVerifyFullButNotVerifyCa) {
  // Signed by the trusted authority but for another host, so only the comparison of names can
  // fail.
  const KeyPair elsewhere = ca_.Issue("elsewhere", "DNS:db.example");
  auto server = Serve("elsewhere", &elsewhere);
  ASSERT_TRUE(server);
  const Attempt full = Connect(server->port(), Mode("verify-full", ca_.certificate()));
  EXPECT_FALSE(full.connected);
  EXPECT_THAT(full.output, HasSubstr("the server's certificate is not valid for 127.0.0.1"));
  EXPECT_TRUE(Connect(server->port(), Mode("verify-ca", ca_.certificate())).connected);
}

TEST_F(ShellOverTls, MutualTlsWantsACertificateFromTheClientsAuthority) {
  const KeyPair client = ca_.Issue("tester", "");
  const KeyPair impostor = stranger_.Issue("impostor", "");
  // ca_ plays two parts here: the shell checks the server's certificate against it, and the server
  // checks the client's.
  auto server = Serve("mutual", &server_, {"--tls-client-ca", ca_.certificate().string()});
  ASSERT_TRUE(server);
  const auto withCertificate = [&](const KeyPair* identity) {
    Environment env = Mode("verify-full", ca_.certificate());
    if (identity) {
      env.emplace_back("QOB_SSLCERT", identity->certificate.string());
      env.emplace_back("QOB_SSLKEY", identity->key.string());
    }
    return Connect(server->port(), env);
  };
  EXPECT_TRUE(withCertificate(&client).connected);
  const Attempt without = withCertificate(nullptr);
  EXPECT_FALSE(without.connected);
  EXPECT_THAT(without.output, HasSubstr("it may require a client certificate"));
  // With no QOB_SSLMODE set the shell speaks plain text, which this server turns away before any
  // certificate matters.
  EXPECT_THAT(Connect(server->port(), {}).output,
              HasSubstr("speaks TLS only, and this connection is plain text"));
  const Attempt refused = withCertificate(&impostor);
  EXPECT_FALSE(refused.connected);
  EXPECT_THAT(refused.output, HasSubstr("it may not accept the client certificate"));
  // The key's content is nobody's business but the handshake's.
  std::ifstream keyFile(client.key);
  std::string keyLine;
  std::getline(keyFile, keyLine);
  // The second read overwrites the first line, which in a PEM file is the BEGIN marker and the
  // same for every such key. What is left to search for is a line of the key itself.
  std::getline(keyFile, keyLine);
  EXPECT_THAT(without.output + refused.output + server->Log(), Not(HasSubstr(keyLine)));
}

// What the relay saw of a session that logs in, stores a row and reads it back.
std::string Wire(int serverPort, const Environment& tls, const std::string& rowText) {
  // The shell is given the relay's port instead of the server's, so the session's traffic passes
  // through the recording. `rowText` goes into an SQL literal as it is and must hold no single
  // quote.
  RecordingRelay relay(serverPort);
  const Attempt attempt =
      Connect(relay.port(), tls,
              {"create table notes (t TEXT)", "insert into notes values ('" + rowText + "')",
               "select t from notes"});
  // A session that failed early would leave little on the wire, and a later search for the row
  // would prove nothing.
  EXPECT_TRUE(attempt.connected) << attempt.output;
  EXPECT_THAT(attempt.output, HasSubstr(rowText));
  return relay.Recorded();
}

TEST_F(ShellOverTls, NeitherThePasswordNorARowCrossesTheWireInTheClear) {
  auto tls = Serve("tls", &server_);
  auto plain = Serve("plain", nullptr);
  ASSERT_TRUE(tls && plain);
  const std::string rowText = "row-text-4711";
  // The relay does see them when nothing is encrypted, so not seeing them means something.
  const std::string clear = Wire(plain->port(), {}, rowText);
  EXPECT_THAT(clear, HasSubstr(kPassword));
  EXPECT_THAT(clear, HasSubstr(rowText));
  const std::string encrypted = Wire(tls->port(), Mode("verify-full", ca_.certificate()), rowText);
  // Guards the two checks below, which an empty recording would pass.
  EXPECT_GT(encrypted.size(), 1000u);
  EXPECT_THAT(encrypted, Not(HasSubstr(kPassword)));
  EXPECT_THAT(encrypted, Not(HasSubstr(rowText)));
}

TEST_F(ShellOverTls, ACertificateReplacedOnDiskIsServedWithoutARestart) {
  // Issued by the other authority, so the root file with which a shell connects tells which
  // certificate is being served.
  const KeyPair renewed = stranger_.Issue("renewed", kServerNames);
  // Copies under names of their own: the server watches these paths, and replacing them leaves the
  // fixture's files alone.
  const KeyPair served{dir_.path() / "served.pem", dir_.path() / "served.key"};
  std::filesystem::copy_file(server_.certificate, served.certificate);
  std::filesystem::copy_file(server_.key, served.key);
  auto server = Serve("renewing", &served, {"--tls-reload", "1"});
  ASSERT_TRUE(server);
  const Environment trustsTheNewOne = Mode("verify-full", stranger_.certificate());
  // Must fail first, or the success after the replacement would not show that anything changed.
  const Attempt before = Connect(server->port(), trustsTheNewOne);
  EXPECT_FALSE(before.connected);
  EXPECT_THAT(before.output, HasSubstr("signed by an unknown authority"));

  // Each file replaced whole, as a renewal does it, the key first.
  for (const auto& [from, to] :
       {std::pair{renewed.key, served.key}, std::pair{renewed.certificate, served.certificate}}) {
    // The copy is made beside the target and then renamed over it, so a reader finds the old file
    // or the new one, never half of one. Between the two renames the new key lies next to the old
    // certificate, a pair that does not match.
    std::filesystem::copy_file(from, to.string() + ".new");
    std::filesystem::rename(to.string() + ".new", to);
  }
  // The server picks up the files in its own time, so attempts that fail to connect are expected
  // and repeated.
  EXPECT_TRUE(Eventually([&] {
    if (Connect(server->port(), trustsTheNewOne).connected) return true;
    std::this_thread::sleep_for(milliseconds(200));
    return false;
  }));
  // The old certificate must be gone, not served alongside the new one.
  EXPECT_FALSE(Connect(server->port(), Mode("verify-full", ca_.certificate())).connected);
}

// Settings that cannot be meant end the shell before it asks for a password.
TEST(ShellTlsSettings, AnUnknownModeOrAKeylessCertificateEndsTheShellAtOnce) {
  // The test creates no me.pem: the complaint has to come from the settings alone, before a file
  // is looked at.
  const std::vector<std::pair<Environment, std::string>> cases = {
      {{{"QOB_SSLMODE", "prefer"}},
       "QOB_SSLMODE=prefer is not one of disable, require, verify-ca and verify-full"},
      {{{"QOB_SSLMODE", "verify-full"}, {"QOB_SSLCERT", "me.pem"}},
       "QOB_SSLCERT and QOB_SSLKEY go together: a client certificate needs its key"},
  };
  for (const auto& [environment, message] : cases) {
    // No server runs and no flags are passed. Without a terminal, errors and output are read
    // separately, so the message and the missing password prompt can each be checked.
    auto started = Process::Start({ProgramPath("shell/qob")}, Terminal::kNone, environment);
    ASSERT_TRUE(started.ok()) << started.error();
    // Bad settings end with status 1, unlike a failed connection, which Connect expects to end
    // with 0.
    EXPECT_EQ((*started)->Wait(kPatience), 1);
    EXPECT_THAT((*started)->Errors(), HasSubstr(message));
    EXPECT_THAT((*started)->Output(), Not(HasSubstr("password")));
  }
}

}  // namespace
}  // namespace qob::testing
