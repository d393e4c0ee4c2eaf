/*
 * Checks how a DSN is parsed into a Config, how a Config is written back as a DSN, and how named
 * TLS configurations and server keys are registered and found. Most tests start from Defaults,
 * apply a case's changes and compare the Describe text of the whole Config, so an unexpected
 * change in a described field shows up as well. The registry is shared by the whole process: tests
 * that add a name remove it again, and names must be registered before a DSN that uses them is
 * parsed.
 */
#include "driver/dsn.h"

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "driver/registry.h"
#include "platform/duration.h"
#include "platform/location.h"
#include "platform/numbers.h"
#include "platform/url_query.h"

namespace qob::testing {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Every field in one line, so that a failing case shows the whole difference.
std::string Describe(const Config& c) {
  std::ostringstream out;
  out << "User=" << c.User << " Password=" << c.Password << " Net=" << c.Net << " Addr=" << c.Addr
      << " DBName=" << c.DBName << " Params=";
  // A null Params and an empty map are different states, and Clone treats them differently, so
  // they print as "absent" and "{}".
  if (!c.Params) {
    out << "absent";
  } else {
    out << "{";
    // A std::map iterates in key order, so equal maps always print the same text.
    for (const auto& [k, v] : *c.Params) out << k << ":" << v << ",";
    out << "}";
  }
  // Only the presence of a key is printed. A test that cares about its contents has to compare
  // them itself, as the Clone test does.
  out << " Loc=" << c.Loc.name << " MaxAllowedPacket=" << c.MaxAllowedPacket
      << " ServerPubKey=" << c.ServerPubKey << " pubKey=" << (c.pubKey ? "set" : "none")
      << " TLSConfig=" << c.TLSConfig << " tls=";
  if (c.tls) {
    // The certificates of a TLS configuration are not printed, so two that differ there alone
    // describe alike.
    out << "{serverName:" << c.tls->serverName << " skip:" << c.tls->insecureSkipVerify
        << " skipHostName:" << c.tls->skipHostNameCheck << "}";
  } else {
    out << "none";
  }
  out << " TLSRootCert=" << c.TLSRootCert << " TLSCert=" << c.TLSCert << " TLSKey=" << c.TLSKey
      << " TLSVerifyHost=" << c.TLSVerifyHost;
  // count() gives bare ticks of the fields' duration type, which is enough for comparing but shows
  // no unit.
  out << " Timeout=" << c.Timeout.count() << " ReadTimeout=" << c.ReadTimeout.count()
      << " WriteTimeout=" << c.WriteTimeout.count() << " CheckConnLiveness=" << c.CheckConnLiveness
      << " ClientFoundRows=" << c.ClientFoundRows << " InterpolateParams=" << c.InterpolateParams
      << " MaxRowCount=" << c.MaxRowCount << " FetchSize=" << c.FetchSize
      << " ParseTime=" << c.ParseTime << " RejectReadOnly=" << c.RejectReadOnly;
  return out.str();
}

// What an empty DSN parses to, written out rather than computed by the code under test.
Config Defaults() {
  Config c = NewConfig();
  c.Net = "tcp";
  c.Addr = "127.0.0.1:8080";
  return c;
}

// Leaves skipHostNameCheck as it is by default; the case with tlsVerifyHost=false sets it
// afterwards.
std::shared_ptr<TLSClientConfig> TLS(std::string serverName, bool skip) {
  auto tls = std::make_shared<TLSClientConfig>();
  tls->serverName = std::move(serverName);
  tls->insecureSkipVerify = skip;
  return tls;
}

// Makes a new map even for an empty list, so Params is then present and empty, not absent.
void SetParams(Config& c, std::map<std::string, std::string> params) {
  c.Params = std::make_shared<std::map<std::string, std::string>>(std::move(params));
}

TEST(ParseDSN, Accepts) {
  const platform::Location berlin = *platform::LoadLocation("Europe/Berlin");
  // Some rules in the table are easy to miss. Keys are case-sensitive, so FetchSize lands in
  // Params while fetchSize sets the field. An item without "=" is dropped, as is the empty one
  // between two "&". A value starts after the first "=", and a later item replaces an earlier one,
  // so "x=1=2&x=3?y" leaves "3?y". Values kept in Params are decoded: "+" is a space and "%21" is
  // "!". The default port is added for tcp but not for udp.
  struct Case {
    std::string dsn;
    std::function<void(Config&)> want;  // changes to Defaults()
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"", [](Config&) {}},
      {"/", [](Config&) {}},
      {"/shop", [](Config& c) { c.DBName = "shop"; }},
      {"u:p@tcp(10.1.2.3:9000)/shop",
       [](Config& c) { c.User = "u"; c.Password = "p"; c.Addr = "10.1.2.3:9000"; c.DBName = "shop"; }},
      // The first ":" ends the user; the last "@" before the slash ends the password.
      {"u:pa:ss@tcp(10.1.2.3)/shop",
       [](Config& c) { c.User = "u"; c.Password = "pa:ss"; c.Addr = "10.1.2.3:8080"; c.DBName = "shop"; }},
      {"us@er:p@ss@tcp(10.1.2.3)/shop",
       [](Config& c) { c.User = "us@er"; c.Password = "p@ss"; c.Addr = "10.1.2.3:8080"; c.DBName = "shop"; }},
      {"u@tcp(10.1.2.3)/shop", [](Config& c) { c.User = "u"; c.Addr = "10.1.2.3:8080"; c.DBName = "shop"; }},
      {"u:@tcp/shop", [](Config& c) { c.User = "u"; c.DBName = "shop"; }},
      {"@/shop", [](Config& c) { c.DBName = "shop"; }},
      {"u@tcp/shop", [](Config& c) { c.User = "u"; c.DBName = "shop"; }},
      {"tcp()/shop", [](Config& c) { c.DBName = "shop"; }},
      {"u@unix/shop",
       [](Config& c) { c.User = "u"; c.Net = "unix"; c.Addr = "/tmp/qob.sock"; c.DBName = "shop"; }},
      // Slashes inside the address are fine: only the last slash ends it.
      {"unix(/run/qob/q.sock)/shop",
       [](Config& c) { c.Net = "unix"; c.Addr = "/run/qob/q.sock"; c.DBName = "shop"; }},
      {"u@udp(10.1.2.3)/shop",
       [](Config& c) { c.User = "u"; c.Net = "udp"; c.Addr = "10.1.2.3"; c.DBName = "shop"; }},
      {"u@tcp(::1)/shop", [](Config& c) { c.User = "u"; c.Addr = "[::1]:8080"; c.DBName = "shop"; }},
      {"u@tcp([::1]:9000)/shop", [](Config& c) { c.User = "u"; c.Addr = "[::1]:9000"; c.DBName = "shop"; }},
      {"tcp(db.example)/shop", [](Config& c) { c.Addr = "db.example:8080"; c.DBName = "shop"; }},
      {"(x)/shop", [](Config& c) { c.Addr = "x:8080"; c.DBName = "shop"; }},
      {"tcp(:9000)/shop", [](Config& c) { c.Addr = ":9000"; c.DBName = "shop"; }},
      // Parameters.
      {"/shop?", [](Config& c) { c.DBName = "shop"; }},
      {"/shop?debug", [](Config& c) { c.DBName = "shop"; }},
      {"u@tcp(10.1.2.3)/shop?x=a%2Fb",
       [](Config& c) { c.User = "u"; c.Addr = "10.1.2.3:8080"; c.DBName = "shop"; SetParams(c, {{"x", "a/b"}}); }},
      {"/shop?charset=utf8&note=a+b%21",
       [](Config& c) { c.DBName = "shop"; SetParams(c, {{"charset", "utf8"}, {"note", "a b!"}}); }},
      {"/?x=1=2&x=3?y&&z=", [](Config& c) { SetParams(c, {{"x", "3?y"}, {"z", ""}}); }},
      {"/shop?FetchSize=5", [](Config& c) { c.DBName = "shop"; SetParams(c, {{"FetchSize", "5"}}); }},
      {"/?checkConnLiveness=false&clientFoundRows=True&interpolateParams=1&parseTime=TRUE"
       "&rejectReadOnly=true",
       [](Config& c) {
         // The DSN of this case spells the flags False or True in different accepted ways, and all
         // must give the same bool.
         c.CheckConnLiveness = false;
         c.ClientFoundRows = c.InterpolateParams = c.ParseTime = c.RejectReadOnly = true;
       }},
      {"/?interpolateParams=true&interpolateParams=0", [](Config&) {}},
      {"/?fetchSize=-5&maxRowCount=-1&maxAllowedPacket=0",
       [](Config& c) { c.FetchSize = -5; c.MaxRowCount = -1; c.MaxAllowedPacket = 0; }},
      {"/?fetchSize=2147483647&maxRowCount=100&maxAllowedPacket=9223372036854775807",
       [](Config& c) { c.FetchSize = 2147483647; c.MaxRowCount = 100; c.MaxAllowedPacket = INT64_MAX; }},
      {"/?timeout=1s&timeout=2s&readTimeout=1m30s&writeTimeout=-1.5ms",
       [](Config& c) {
         // The second timeout replaces the first, 1m30s is 90 seconds, and a negative duration is
         // accepted: -1.5ms is -1500 microseconds.
         c.Timeout = seconds(2);
         c.ReadTimeout = seconds(90);
         c.WriteTimeout = -std::chrono::microseconds(1500);
       }},
      {"/?loc=Europe%2FBerlin", [&](Config& c) { c.Loc = berlin; }},
      {"/?loc=Europe%2FBerlin&loc=", [](Config& c) { c.Loc = platform::UTC(); }},
      {"/?loc=Local", [](Config& c) { c.Loc = platform::Local(); }},
      // tls: a boolean first, then the two keywords in any case, else a name.
      {"/?tls=1", [](Config& c) { c.TLSConfig = "true"; c.tls = TLS("127.0.0.1", false); }},
      {"tcp(db.example:9000)/?tls=true",
       [](Config& c) { c.Addr = "db.example:9000"; c.TLSConfig = "true"; c.tls = TLS("db.example", false); }},
      {"/?tls=False", [](Config& c) { c.TLSConfig = "false"; }},
      {"/?tls=SKIP-VERIFY", [](Config& c) { c.TLSConfig = "skip-verify"; c.tls = TLS("", true); }},
      {"/?tls=Preferred", [](Config& c) { c.TLSConfig = "preferred"; c.tls = TLS("", true); }},
      // A tls wanted over an address without a port gets no server name.
      {"unix/?tls=true", [](Config& c) { c.Net = "unix"; c.Addr = "/tmp/qob.sock"; c.TLSConfig = "true"; c.tls = TLS("", false); }},
      // Files named for TLS are paths, decoded; the name check can be left out.
      {"/?tls=true&tlsRootCert=%2Fetc%2Fca+1.pem&tlsCert=c.pem&tlsKey=k.pem",
       [](Config& c) { c.TLSConfig = "true"; c.tls = TLS("127.0.0.1", false); c.TLSRootCert = "/etc/ca 1.pem"; c.TLSCert = "c.pem"; c.TLSKey = "k.pem"; }},
      {"/?tls=true&tlsVerifyHost=false",
       [](Config& c) { c.TLSConfig = "true"; c.tls = TLS("127.0.0.1", false); c.tls->skipHostNameCheck = true; c.TLSVerifyHost = false; }},
      {"/?tlsVerifyHost=0&tlsRootCert=ca.pem", [](Config& c) { c.TLSVerifyHost = false; c.TLSRootCert = "ca.pem"; }},
  };
  // clang-format on
  for (const Case& tc : cases) {
    // Adds the DSN to the failure messages of this round.
    SCOPED_TRACE(tc.dsn);
    auto got = ParseDSN(tc.dsn);
    ASSERT_TRUE(got.ok()) << got.error();
    Config want = Defaults();
    // The case edits a fresh set of defaults, so nothing carries over from one case to the next.
    tc.want(want);
    EXPECT_EQ(Describe(*got), Describe(want));
  }
}

TEST(ParseDSN, Refuses) {
  // Failures of the platform parsers are passed on with their own text.
  auto unescapeError = [](std::string_view v) {
    // Takes the expected text from the parser itself, so these cases check that the message is
    // passed on and do not depend on its wording.
    return platform::QueryUnescape(v).error().message();
  };
  // The last slash ends the address, so in "shop?x=a/b" the raw slash of the value does, which
  // leaves text after the ")" just as "tcp(a)b" has. The two count limits are 32-bit: 3000000000
  // is above 2147483647, and -2147483649 is one below the minimum. A tls value that is no known
  // bool, such as tRUE, is looked up as a name and fails there.
  struct Case {
    std::string dsn;
    std::string message;
    // Set only for the errors callers can compare against; for the others the message is all there
    // is to check.
    const sql::Error* sentinel = nullptr;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"shop", errInvalidDSNNoSlash.message(), &errInvalidDSNNoSlash},
      {"u@tcp(10.1.2.3/shop", errInvalidDSNAddr.message(), &errInvalidDSNAddr},
      {"tcp(/shop", errInvalidDSNAddr.message(), &errInvalidDSNAddr},
      {"u@tcp(10.1.2.3)/shop?x=a/b", errInvalidDSNUnescaped.message(), &errInvalidDSNUnescaped},
      {"tcp(a)b/shop", errInvalidDSNUnescaped.message(), &errInvalidDSNUnescaped},
      {"u@udp/shop", "default addr for network 'udp' unknown"},
      {"/?x=%zz", unescapeError("%zz")},
      {"/?checkConnLiveness=tRUE", "invalid bool value: tRUE"},
      {"/?clientFoundRows=2", "invalid bool value: 2"},
      {"/?interpolateParams=on", "invalid bool value: on"},
      {"/?parseTime=yes", "invalid bool value: yes"},
      {"/?rejectReadOnly=", "invalid bool value: "},
      {"/?compress=false", "compression not implemented yet"},
      {"/?strict=true", "strict mode has been removed."},
      {"/?fetchSize=3000000000", "invalid fetchsize value: 3000000000"},
      {"/?fetchSize=x", "invalid fetchsize value: x"},
      {"/?maxRowCount=abc", "invalid maxrowcount value: abc"},
      {"/?maxRowCount=-2147483649", "invalid maxrowcount value: -2147483649"},
      {"/?maxAllowedPacket=4MB", platform::ParseInt("4MB", 64).error().message()},
      {"/?timeout=5", platform::ParseDuration("5").error().message()},
      {"/?readTimeout=1x", platform::ParseDuration("1x").error().message()},
      {"/?writeTimeout=", platform::ParseDuration("").error().message()},
      {"/?loc=%zz", unescapeError("%zz")},
      {"/?loc=Nowhere%2FLand", platform::LoadLocation("Nowhere/Land").error().message()},
      {"/?tls=%zz", "invalid value for TLS config name: " + unescapeError("%zz")},
      {"/?tls=tRUE", "invalid value / unknown config name: tRUE"},
      {"/?tls=my%20config", "invalid value / unknown config name: my config"},
      {"/?tlsRootCert=%zz", "invalid value for tlsRootCert: " + unescapeError("%zz")},
      {"/?tlsKey=%zz", "invalid value for tlsKey: " + unescapeError("%zz")},
      {"/?tlsVerifyHost=no", "invalid bool value: no"},
      {"/?tls=true&tlsCert=c.pem", "tlsCert and tlsKey go together: a client certificate needs its key"},
      {"/?serverPubKey=%zz", "invalid value for server pub key name: " + unescapeError("%zz")},
      {"/?serverPubKey=k1", "invalid value / unknown server pub key name: k1"},
      // The first failing item ends the parse.
      {"/?parseTime=true&compress=1&strict=1", "compression not implemented yet"},
  };
  // clang-format on
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.dsn);
    auto got = ParseDSN(tc.dsn);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), tc.message);
    if (tc.sentinel) {
      // Equality with the named error is tested apart from the text, since callers rely on it to
      // tell these failures apart.
      EXPECT_TRUE(got.error() == *tc.sentinel);
    }
  }
}

// The pair is the value and whether the text was recognised, so "0" gives false, true and an
// unknown word gives false, false. A caller has to look at the second part before using the first.
TEST(ParseBool, KnowsExactlyTheEightSpellings) {
  for (std::string_view t : {"1", "true", "TRUE", "True"})
    EXPECT_EQ(parseBool(t), std::pair(true, true)) << t;
  for (std::string_view f : {"0", "false", "FALSE", "False"})
    EXPECT_EQ(parseBool(f), std::pair(false, true)) << f;
  for (std::string_view bad : {"", "yes", "tRUE", "00", " 1", "t"}) {
    EXPECT_EQ(parseBool(bad), std::pair(false, false)) << bad;
  }
}

TEST(EnsureHavePort, AddsTheDefaultPortOnlyWhenMissing) {
  // A bare IPv6 address has colons but no port, so it must get brackets before the port is added:
  // "::1" becomes "[::1]:8080". An empty host is allowed and gives ":8080".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"10.1.2.3:9000", "10.1.2.3:9000"},
      {"10.1.2.3", "10.1.2.3:8080"},
      {"[::1]:9000", "[::1]:9000"},
      {"::1", "[::1]:8080"},
      {"host", "host:8080"},
      {"", ":8080"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(ensureHavePort(in), want) << in;
}

// User and password are written as they are, not escaped: "p:@" gives "u:p:@@tcp(...)". That still
// parses back, as the first ":" ends the user and the last "@" before the slash ends the password.
// A password without a user is dropped.
TEST(FormatDSN, WritesFieldsAndParametersInTheirOrder) {
  const platform::Location berlin = *platform::LoadLocation("Europe/Berlin");
  struct Case {
    std::string_view name;
    std::function<void(Config&)> setup;  // changes to Defaults()
    std::string want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"defaults", [](Config&) {}, "tcp(127.0.0.1:8080)/"},
      {"no network", [](Config& c) { c.Net = ""; }, "/"},
      {"user and password",
       [](Config& c) { c.User = "u"; c.Password = "p:@"; c.DBName = "shop"; },
       "u:p:@@tcp(127.0.0.1:8080)/shop"},
      {"user only", [](Config& c) { c.User = "u"; }, "u@tcp(127.0.0.1:8080)/"},
      {"password without user", [](Config& c) { c.Password = "p"; }, "tcp(127.0.0.1:8080)/"},
      {"network without address", [](Config& c) { c.Net = "unix"; c.Addr = ""; }, "unix/"},
      {"two flags",
       [](Config& c) { c.CheckConnLiveness = false; c.ParseTime = true; },
       "tcp(127.0.0.1:8080)/?checkConnLiveness=false&parseTime=true"},
      {"every parameter",
       [&](Config& c) {
         // Liveness checking is on by default, so it is written only when switched off; the other
         // flags are written when on.
         c.CheckConnLiveness = false;
         c.ClientFoundRows = c.InterpolateParams = c.ParseTime = c.RejectReadOnly = true;
         c.Loc = berlin;
         c.ReadTimeout = seconds(90);
         c.ServerPubKey = "key 1";
         // Durations are written in their usual text form: 1500 milliseconds as 1.5s, and the two
         // hours below as 2h0m0s.
         c.Timeout = std::chrono::milliseconds(1500);
         c.TLSConfig = "my/config";
         c.WriteTimeout = hours(2);
         // Zero is written because it differs from the default; it does not mean "not set".
         c.MaxAllowedPacket = 0;
         // Extra parameters follow all the known ones, sorted by byte value, so "B" comes before
         // "a". Their values are escaped: "&" becomes %26, a space "+", and a slash %2F.
         SetParams(c, {{"b", "x/y"}, {"a", "1 2"}, {"B", "&"}});
       },
       "tcp(127.0.0.1:8080)/?checkConnLiveness=false&clientFoundRows=true&interpolateParams=true"
       "&loc=Europe%2FBerlin&parseTime=true&readTimeout=1m30s&rejectReadOnly=true"
       "&serverPubKey=key+1&timeout=1.5s&tls=my%2Fconfig&writeTimeout=2h0m0s"
       "&maxAllowedPacket=0&B=%26&a=1+2&b=x%2Fy"},
      {"the TLS files and the name check, after tls",
       [](Config& c) {
         // The keys come out in alphabetical order, not in the order of these assignments, so
         // tlsCert and tlsKey precede tlsRootCert. The paths are escaped, or the "&" in the key's
         // name would start a new parameter.
         c.TLSConfig = "true";
         c.TLSRootCert = "/ca dir/ca.pem";
         c.TLSCert = "c.pem";
         c.TLSKey = "k&1.pem";
         c.TLSVerifyHost = false;
         c.WriteTimeout = seconds(1);
       },
       "tcp(127.0.0.1:8080)/?tls=true&tlsCert=c.pem&tlsKey=k%261.pem"
       "&tlsRootCert=%2Fca+dir%2Fca.pem&tlsVerifyHost=false&writeTimeout=1s"},
      {"not written: non-positive durations, row count, fetch size, empty params",
       [](Config& c) {
         // None of these settings leaves a trace in the text, and with no parameter written there
         // is no "?" either.
         c.Timeout = -seconds(1);
         c.ReadTimeout = seconds(0);
         c.MaxRowCount = 100;
         c.FetchSize = 5;
         SetParams(c, {});
       },
       "tcp(127.0.0.1:8080)/"},
  };
  // clang-format on
  for (const Case& tc : cases) {
    // Starts from fresh defaults each time, as setup changes the Config in place.
    Config cfg = Defaults();
    tc.setup(cfg);
    EXPECT_EQ(cfg.FormatDSN(), tc.want) << tc.name;
  }
}

TEST(FormatDSN, ParsingTheTextGivesTheSameConfiguration) {
  // Chosen to cover what could get lost on the way: an IPv6 address, a slash in the address, a
  // unit outside ASCII, decoded parameters and the TLS files.
  const std::string_view dsns[] = {
      "u:p@tcp(10.1.2.3:9000)/shop",
      "u@unix(/run/qob.sock)/shop?parseTime=true",
      "tcp([::1]:9000)/shop?loc=Europe%2FBerlin&timeout=1m30s&writeTimeout=20µs",
      "/shop?checkConnLiveness=false&tls=skip-verify&maxAllowedPacket=1024&note=a+b%21&x=a%2Fb",
      "/shop?tls=true&tlsRootCert=%2Fca%261.pem&tlsCert=c.pem&tlsKey=k.pem&tlsVerifyHost=false",
  };
  for (std::string_view dsn : dsns) {
    SCOPED_TRACE(dsn);
    auto first = ParseDSN(dsn);
    ASSERT_TRUE(first.ok()) << first.error();
    // The text is compared by what it parses to, not with the original DSN, because defaults and
    // the order of parameters may make the two differ.
    auto second = ParseDSN(first->FormatDSN());
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(Describe(*second), Describe(*first));
    // The second text must equal the first as well, so formatting is stable after one round.
    EXPECT_EQ(second->FormatDSN(), first->FormatDSN());
  }
}

TEST(FormatDSN, RowCountAndFetchSizeComeBackAsDefaults) {
  auto cfg = ParseDSN("/shop?maxRowCount=100&fetchSize=5");
  ASSERT_TRUE(cfg.ok());
  auto again = ParseDSN(cfg->FormatDSN());
  ASSERT_TRUE(again.ok());
  // FormatDSN leaves both settings out, so 100 and 5 are lost and the parser's defaults of -1 and
  // 10 return. Code that passes a Config on as text has to account for that.
  EXPECT_EQ(again->MaxRowCount, -1);
  EXPECT_EQ(again->FetchSize, 10);
}

TEST(WriteDSNParam, SeparatesWithQuestionMarkThenAmpersand) {
  std::string buf = "/db";
  // Passed by reference: the first call sees false, writes "?" and sets it, and later calls then
  // write "&". An empty value still gets its "b=".
  bool hasParam = false;
  writeDSNParam(buf, hasParam, "a", "1");
  writeDSNParam(buf, hasParam, "b", "");
  EXPECT_EQ(buf, "/db?a=1&b=");
  EXPECT_TRUE(hasParam);
}

TEST(Clone, CopiesTheSharedPartsItMayChange) {
  Config src = Defaults();
  src.tls = TLS("db.example", false);
  SetParams(src, {{"x", "1"}});
  // Given real contents because Describe shows only that a key is there; the modulus and exponent
  // are compared below.
  src.pubKey = std::make_shared<const RSAPublicKey>(RSAPublicKey{"\x01\x02", 65537});

  Config copy = src.Clone();
  EXPECT_EQ(Describe(copy), Describe(src));
  // These compare pointers, not contents: the copy must own separate objects, or a change through
  // it would reach the source.
  ASSERT_NE(copy.tls, src.tls);
  ASSERT_NE(copy.Params, src.Params);
  ASSERT_NE(copy.pubKey, src.pubKey);
  EXPECT_EQ(copy.pubKey->modulus, "\x01\x02");
  EXPECT_EQ(copy.pubKey->exponent, 65537);

  // Changes the copy in both its shared parts, then checks that the source still has its old
  // server name and its single parameter.
  copy.tls->serverName = "other";
  (*copy.Params)["y"] = "2";
  EXPECT_EQ(src.tls->serverName, "db.example");
  EXPECT_EQ(src.Params->size(), 1u);
}

TEST(Clone, KeepsAbsentParamsAbsentAndSharesAnEmptyMap) {
  Config src = Defaults();
  EXPECT_EQ(src.Clone().Params, nullptr);
  SetParams(src, {});
  // The same pointer is expected, so unlike a filled map, an empty one is shared between the
  // source and its clone. Adding an entry through either would show in both.
  EXPECT_EQ(src.Clone().Params, src.Params);
  EXPECT_EQ(src.Clone().tls, nullptr);
  EXPECT_EQ(src.Clone().pubKey, nullptr);
}

TEST(Registry, ARegisteredTLSConfigResolvesAsACopy) {
  TLSClientConfig custom;
  custom.rootCertificatesPEM = "ROOTS";
  // RegisterTLSConfig returns an error value, so false here means that the name was accepted.
  ASSERT_FALSE(RegisterTLSConfig("my config", custom));

  // The "%20" is decoded before the lookup, so the name with a real space is found. FormatDSN
  // later writes that space as "+", which decodes to the same name.
  auto cfg = ParseDSN("tcp(db.example:9000)/shop?tls=my%20config");
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->TLSConfig, "my config");
  ASSERT_NE(cfg->tls, nullptr);
  EXPECT_EQ(cfg->tls->rootCertificatesPEM, "ROOTS");
  // The registered configuration has no server name, so the host of the address is filled in,
  // without its port.
  EXPECT_EQ(cfg->tls->serverName, "db.example");
  // Filling in the server name did not reach the registered configuration.
  EXPECT_EQ(getTLSConfigClone("my config")->serverName, "");
  EXPECT_EQ(cfg->FormatDSN(), "tcp(db.example:9000)/shop?tls=my+config");

  // A server name of the registered configuration is kept.
  custom.serverName = "pinned";
  // Registering a name again replaces the earlier entry and is not an error.
  ASSERT_FALSE(RegisterTLSConfig("my config", custom));
  EXPECT_EQ(ParseDSN("tcp(db.example:9000)/shop?tls=my%20config")->tls->serverName, "pinned");

  // After this the name is unknown again: the lookup gives null, and parsing a DSN that uses it
  // fails.
  DeregisterTLSConfig("my config");
  EXPECT_EQ(getTLSConfigClone("my config"), nullptr);
  auto gone = ParseDSN("/shop?tls=my%20config");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message(), "invalid value / unknown config name: my config");
}

TEST(Registry, ReservedTLSNamesAreRefused) {
  for (std::string_view name : {"", "true", "false", "skip-verify", "preferred"}) {
    // The marker name would show up in the last check if a refused registration had been stored
    // anyway.
    TLSClientConfig pinned;
    pinned.serverName = "pinned";
    sql::Error err = RegisterTLSConfig(name, pinned);
    ASSERT_TRUE(err) << name;
    EXPECT_NE(err.message().find("reserved"), std::string::npos) << err;
    EXPECT_EQ(getTLSConfigClone(name), nullptr) << name;
  }
  // The built-in meaning of "true" must still hold, with the server name taken from the default
  // address.
  EXPECT_EQ(ParseDSN("/?tls=true")->tls->serverName, "127.0.0.1");
}

TEST(Registry, AServerKeyIsSharedNotCopied) {
  auto key = std::make_shared<const RSAPublicKey>(RSAPublicKey{"\x05", 3});
  RegisterServerPubKey("k1", key);
  auto cfg = ParseDSN("/?serverPubKey=k1");
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  // Pointer equality: parsing hands out the registered key itself. That works because the key is
  // const, while a TLS configuration is copied so that its server name can be filled in.
  EXPECT_EQ(cfg->pubKey, key);
  EXPECT_EQ(cfg->FormatDSN(), "tcp(127.0.0.1:8080)/?serverPubKey=k1");

  // Removing the name affects later lookups only; the Config parsed above holds its own reference
  // to the key.
  DeregisterServerPubKey("k1");
  EXPECT_EQ(getServerPubKey("k1"), nullptr);
  EXPECT_FALSE(ParseDSN("/?serverPubKey=k1").ok());
}

// Readers resolve a stable name while a writer keeps changing another one; the thread
// sanitizer build checks the locking.
TEST(Registry, ReadersRunBesideAWriter) {
  TLSClientConfig stable;
  stable.serverName = "stable";
  // Registered before any thread starts, so a reader that fails to find it points to a fault in
  // the registry and not to a late start.
  ASSERT_FALSE(RegisterTLSConfig("stable", stable));

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    TLSClientConfig churn;
    // Runs until the readers are done, adding and removing its own name, so the registry keeps
    // changing under their lookups.
    for (int i = 0; !stop.load(); ++i) {
      churn.serverName = std::to_string(i);
      (void)RegisterTLSConfig("churn", churn);
      DeregisterTLSConfig("churn");
    }
  });
  std::vector<std::thread> readers;
  readers.reserve(4);
  // Readers count failures in an atomic and the main thread checks the sum once all threads have
  // ended.
  std::atomic<int> failures{0};
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto cfg = ParseDSN("/?tls=stable");
        // The config is looked into only if the parse succeeded. The lookup of "churn" that
        // follows may or may not find it, so its result is ignored.
        if (!cfg.ok() || cfg->tls->serverName != "stable") ++failures;
        (void)getTLSConfigClone("churn");
      }
    });
  }
  // The order matters: the readers finish while the writer is still running, then it is told to
  // stop. Joining the writer before setting stop would wait forever.
  for (auto& t : readers) t.join();
  stop = true;
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  DeregisterTLSConfig("stable");
}

}  // namespace
}  // namespace qob::testing
