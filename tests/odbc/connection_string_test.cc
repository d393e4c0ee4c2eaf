// Connection strings and the QOB data source names they make.

#include "odbc/connection_string.h"

#include <gtest/gtest.h>

#include "driver/dsn.h"

namespace qob::odbc {
namespace {

// Exercises two steps in sequence: Attributes::Parse turns connection string text into attributes,
// and ComposeDataSource turns those into a named data source. Most checks then feed the composed
// name to qob::ParseDSN and assert on the resulting Config, so they do not depend on how the name
// is spelled. Parsed is the shared entry: on a parse error it records a failure and returns empty
// attributes, so the calling test goes on.
Attributes Parsed(std::string_view text) {
  sql::Result<Attributes> parsed = Attributes::Parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : Attributes();
}

TEST(ConnectionStringTest, ParsesBracesAndKeepsTheFirstOfARepeatedKey) {
  // Inside braces ';' and '=' are plain text and '}}' stands for one '}', so {a;b}}c=d} gives
  // a;b}c=d. Blanks around keys and values are dropped, and keys match in either case.
  Attributes attributes = Parsed(" Driver = QOB ; pwd={a;b}}c=d} ;UID=me;uid=other; x=1");
  EXPECT_EQ(attributes.Get("DRIVER"), "QOB");
  EXPECT_EQ(attributes.Get("PWD"), "a;b}c=d");
  EXPECT_EQ(attributes.Get("uid"), "me");
  EXPECT_EQ(attributes.Get("X"), "1");
  EXPECT_FALSE(attributes.Get("missing"));

  // Parse is called directly because Parsed would report these expected errors as test failures.
  EXPECT_FALSE(Attributes::Parse("PWD={open").ok());
  EXPECT_FALSE(Attributes::Parse("Server=h;junk").ok());
}

// What the composed name says, read back by the driver's own parser: the name is right
// exactly when the driver sees the attributes as given.
TEST(ConnectionStringTest, TheDataSourceNameReadsBackAsGiven) {
  Attributes attributes = Parsed(
      "DSN=mine;Server=db.example;Port=7000;Database=shop;UID=ann;"
      "PWD={p:@/?&x)};loc=Europe/Berlin;tls=false;note=a&b c;fetchSize=50");
  sql::Result<DataSource> source = ComposeDataSource(attributes);
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_EQ(source->name, "mine");
  sql::Result<qob::Config> cfg = qob::ParseDSN(source->dsn);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->User, "ann");
  EXPECT_EQ(cfg->Password, "p:@/?&x)");
  EXPECT_EQ(cfg->Addr, "db.example:7000");
  EXPECT_EQ(cfg->DBName, "shop");
  EXPECT_EQ(cfg->FetchSize, 50);
  EXPECT_TRUE(cfg->InterpolateParams);
  ASSERT_TRUE(cfg->Params);
  EXPECT_EQ(cfg->Params->at("note"), "a&b c");
  // The DSN key only supplies source->name; unlike note, it must not travel on as a driver
  // parameter.
  EXPECT_FALSE(cfg->Params->contains("DSN"));
}

TEST(ConnectionStringTest, DefaultsAndForcedParameters) {
  sql::Result<DataSource> source = ComposeDataSource(Parsed("Server=::1;interpolateParams=false"));
  ASSERT_TRUE(source.ok()) << source.error();
  sql::Result<qob::Config> cfg = qob::ParseDSN(source->dsn);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  // A bare IPv6 address gets brackets, otherwise its own colons would run into the one before the
  // port.
  EXPECT_EQ(cfg->Addr, "[::1]:5461");
  EXPECT_EQ(cfg->DBName, "master");
  EXPECT_EQ(cfg->FetchSize, 1000);
  EXPECT_TRUE(cfg->InterpolateParams);  // parameters are always the driver's to complete
}

// SSLMode reaches the driver as its tls parameters, the files by their paths.
TEST(ConnectionStringTest, SSLModeAndItsFilesBecomeTheDriversTlsParameters) {
  struct Case {
    std::string attributes;
    std::string tls;
    bool verifyHost;
    std::string rootCert;
  } cases[] = {
      {"", "", true, ""},
      {"SSLMode=disable;SSLRootCert=/ca.pem", "", true, ""},
      {"sslmode=Require;SSLRootCert=/ca.pem", "skip-verify", true, ""},
      {"SSLMode=verify-ca;SSLRootCert={/my certs/ca&1.pem}", "true", false, "/my certs/ca&1.pem"},
      {"SSLMode=verify-full;SSLRootCert=/ca.pem", "true", true, "/ca.pem"},
      {"SSLMode=verify-full", "true", true, ""},
  };
  // SSLCert and SSLKey are given in each case, so the loop also shows when they are dropped: an
  // empty tls leaves both empty. The root certificate survives only under the verify modes, so
  // Require yields skip-verify without /ca.pem.
  for (const Case& c : cases) {
    sql::Result<DataSource> source =
        ComposeDataSource(Parsed("Server=localhost;SSLCert=/c.pem;SSLKey=/k.pem;" + c.attributes));
    ASSERT_TRUE(source.ok()) << source.error();
    sql::Result<qob::Config> cfg = qob::ParseDSN(source->dsn);
    ASSERT_TRUE(cfg.ok()) << c.attributes << ": " << cfg.error();
    EXPECT_EQ(cfg->TLSConfig, c.tls) << c.attributes;
    EXPECT_EQ(cfg->TLSVerifyHost, c.verifyHost) << c.attributes;
    EXPECT_EQ(cfg->TLSRootCert, c.rootCert) << c.attributes;
    EXPECT_EQ(cfg->TLSCert, c.tls.empty() ? "" : "/c.pem") << c.attributes;
    EXPECT_EQ(cfg->TLSKey, c.tls.empty() ? "" : "/k.pem") << c.attributes;
    EXPECT_FALSE(cfg->Params && cfg->Params->contains("SSLCert")) << c.attributes;
  }
  sql::Result<DataSource> refused = ComposeDataSource(Parsed("SSLMode=prefer"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "invalid SSLMode: prefer (want disable, require, verify-ca or verify-full)");
}

TEST(ConnectionStringTest, RefusesWhatTheNameCannotCarry) {
  // Each text must parse, since Parsed fails the test otherwise; the refusal has to come from
  // ComposeDataSource.
  for (const char* text : {"UID=a:b", "Server=h/x", "Port=12a", "Database=a/b", "bad key=1"}) {
    EXPECT_FALSE(ComposeDataSource(Parsed(text)).ok()) << text;
  }
}

}  // namespace
}  // namespace qob::odbc
