// ParseDSN on arbitrary text must never crash, and every configuration it accepts must
// survive FormatDSN: parsing the written DSN again gives the same configuration, apart
// from the two fields the written form never carries.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "check.h"
#include "driver/dsn.h"
#include "driver/registry.h"
#include "platform/host_port.h"

namespace {

std::string Describe(std::string_view input, const std::string& written, const std::string& field) {
  return "input:   " + qob::fuzz::Quoted(input) + "\nwritten: " + qob::fuzz::Quoted(written) +
         "\nfield:   " + field;
}

// What a duration comes back as: FormatDSN writes only positive durations.
std::chrono::nanoseconds Written(std::chrono::nanoseconds d) {
  return d > std::chrono::nanoseconds::zero() ? d : std::chrono::nanoseconds::zero();
}

bool SameTLS(const qob::TLSClientConfig* a, const qob::TLSClientConfig* b) {
  if (!a || !b) return a == b;
  return a->serverName == b->serverName && a->insecureSkipVerify == b->insecureSkipVerify &&
         a->rootCertificatesPEM == b->rootCertificatesPEM &&
         a->certificateChainPEM == b->certificateChainPEM && a->privateKeyPEM == b->privateKeyPEM;
}

// The name of the first field in which `again` differs from what `first` promises, or
// empty when they agree.
std::string FirstDifference(const qob::Config& first, const qob::Config& again) {
  if (first.User != again.User) return "User";
  if (first.Password != again.Password) return "Password";
  if (first.Net != again.Net) return "Net";
  if (first.Addr != again.Addr) return "Addr";
  if (first.DBName != again.DBName) return "DBName";
  // A map is made only for its first entry, so presence must agree as well as content.
  if (static_cast<bool>(first.Params) != static_cast<bool>(again.Params))
    return "Params (presence)";
  if (first.Params && *first.Params != *again.Params) return "Params";
  if (first.Loc.name != again.Loc.name) return "Loc";
  if (first.MaxAllowedPacket != again.MaxAllowedPacket) return "MaxAllowedPacket";
  if (first.ServerPubKey != again.ServerPubKey) return "ServerPubKey";
  if (first.pubKey != again.pubKey) return "pubKey";  // the registry hands out one shared key
  if (first.TLSConfig != again.TLSConfig) return "TLSConfig";
  if (!SameTLS(first.tls.get(), again.tls.get())) return "tls";
  if (Written(first.Timeout) != again.Timeout) return "Timeout";
  if (Written(first.ReadTimeout) != again.ReadTimeout) return "ReadTimeout";
  if (Written(first.WriteTimeout) != again.WriteTimeout) return "WriteTimeout";
  if (first.CheckConnLiveness != again.CheckConnLiveness) return "CheckConnLiveness";
  if (first.ClientFoundRows != again.ClientFoundRows) return "ClientFoundRows";
  if (first.InterpolateParams != again.InterpolateParams) return "InterpolateParams";
  if (first.ParseTime != again.ParseTime) return "ParseTime";
  if (first.RejectReadOnly != again.RejectReadOnly) return "RejectReadOnly";
  // Never written, so parsing the written form must give the defaults back.
  const qob::Config defaults = qob::NewConfig();
  if (again.MaxRowCount != defaults.MaxRowCount) return "MaxRowCount (not the default)";
  if (again.FetchSize != defaults.FetchSize) return "FetchSize (not the default)";
  return "";
}

// Configurations whose written DSN cannot describe them, by the design of the format
// rather than by a fault. They are left out of the round trip (not out of parsing).
bool FormatCannotCarry(const qob::Config& cfg) {
  // The password is written only after a user name: ":secret@tcp(h:1)/db" parses into an
  // empty user with a password, and the written DSN drops the password.
  if (cfg.User.empty() && !cfg.Password.empty()) return true;
  // A tcp address is written as it stands, and parsing adds the default port to every
  // address that does not split into host and port. For a malformed host that step is
  // not idempotent: "[a" becomes "[a:8080", which still does not split and so becomes
  // "[[a:8080]:8080" on the next parse.
  if (cfg.Net == "tcp" && !qob::platform::SplitHostPort(cfg.Addr).ok()) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // With both registries empty every named TLS configuration and server key is refused
  // at once; registered names let the fuzzer reach the rest of normalisation too (the
  // server name taken from the address, the key kept in the configuration).
  qob::TLSClientConfig custom;
  (void)qob::RegisterTLSConfig("custom", custom);
  qob::TLSClientConfig named;
  named.serverName = "db.example";
  named.rootCertificatesPEM = "root";
  (void)qob::RegisterTLSConfig("Named Config", named);
  auto key = std::make_shared<qob::RSAPublicKey>();
  key->modulus = std::string("\x00\xc3\x01", 3);
  key->exponent = 65537;
  qob::RegisterServerPubKey("k1", key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = qob::ParseDSN(input);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().message().empty(), "input: " + qob::fuzz::Quoted(input));
    return 0;
  }
  const qob::Config& cfg = *parsed;
  // Normalisation always leaves a network and an address to dial.
  FUZZ_CHECK(!cfg.Net.empty() && !cfg.Addr.empty(), "input: " + qob::fuzz::Quoted(input));
  if (FormatCannotCarry(cfg)) return 0;

  const std::string written = cfg.FormatDSN();
  auto again = qob::ParseDSN(written);
  FUZZ_CHECK(again.ok(), Describe(input, written, "parse failed: " + again.error().message()));
  const std::string difference = FirstDifference(cfg, *again);
  FUZZ_CHECK(difference.empty(), Describe(input, written, difference));
  // Once written, the text is a fixed point: writing the parsed form changes nothing.
  const std::string rewritten = again->FormatDSN();
  FUZZ_CHECK(rewritten == written,
             Describe(input, written, "rewritten: " + qob::fuzz::Quoted(rewritten)));
  // A clone describes the same data source.
  FUZZ_CHECK(cfg.Clone().FormatDSN() == written, Describe(input, written, "clone"));
  return 0;
}
