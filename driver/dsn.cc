/*
 * Converts between DSN text and Config. ParseDSN splits the text at its last slash, lets
 * ParseAddressPart fill user, password, network and address from the left side, sends the text
 * after "?" through parseDSNParams and SetParam, and ends with normalize, which fills defaults and
 * resolves the names of TLS configurations and server keys. FormatDSN goes the other way and
 * leaves out many settings that still have their default. The setters report failure through the
 * returned error, where an empty sql::Error means success, and the first failure stops the parse.
 */
#include "driver/dsn.h"

#include <string>

#include "driver/errors.h"
#include "driver/registry.h"
#include "platform/duration.h"
#include "platform/host_port.h"
#include "platform/numbers.h"
#include "platform/url_query.h"

namespace qob {

namespace {

constexpr std::string_view kDefaultPort = "8080";
// Must equal the initial value of Config::MaxAllowedPacket: FormatDSN omits the parameter when the
// two match, so if they drifted apart, a formatted DSN would parse back to another limit.
constexpr int64_t kDefaultMaxAllowedPacket = 4194304;

// Changes only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters pass through as they are.
std::string LowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

sql::Error InvalidBool(std::string_view value) {
  return sql::Error(sql::ErrorCode::kInvalidArgument, "invalid bool value: " + std::string(value));
}

// On a bad value the field keeps what it had; the other setters here work the same way.
sql::Error SetBool(bool& field, std::string_view value) {
  auto [parsed, valid] = parseBool(value);
  if (!valid) return InvalidBool(value);
  field = parsed;
  return {};
}

sql::Error SetDuration(std::chrono::nanoseconds& field, std::string_view value) {
  auto parsed = platform::ParseDuration(value);
  if (!parsed.ok()) return parsed.error();
  field = *parsed;
  return {};
}

// A 32-bit count whose own message names the parameter, whatever the number parser says.
sql::Error SetInt32(int32_t& field, std::string_view value, std::string_view message) {
  // The width of 32 makes the parser refuse larger numbers, which is why the cast below cannot
  // lose bits.
  auto parsed = platform::ParseInt(value, 32);
  if (!parsed.ok())
    return sql::Error(sql::ErrorCode::kInvalidArgument, std::string(message) + std::string(value));
  field = static_cast<int32_t>(*parsed);
  return {};
}

// Stores a canonical spelling, because normalize compares TLSConfig with exact lower-case words:
// "1" and "TRUE" both become "true", and "Skip-Verify" becomes "skip-verify". Any other value is
// taken as the name of a registered configuration, unescaped and with its case kept. Whether that
// name exists is checked only in normalize.
sql::Error SetTLSConfig(Config& cfg, std::string_view value) {
  if (auto [isTrue, isBool] = parseBool(value); isBool) {
    cfg.TLSConfig = isTrue ? "true" : "false";
    return {};
  }
  if (std::string lower = LowerASCII(value); lower == "skip-verify" || lower == "preferred") {
    cfg.TLSConfig = std::move(lower);
    return {};
  }
  auto name = platform::QueryUnescape(value);
  if (!name.ok())
    return sql::Error(sql::ErrorCode::kInvalidArgument,
                      "invalid value for TLS config name: " + name.error().message());
  cfg.TLSConfig = std::move(*name);
  return {};
}

sql::Error SetPath(std::string& field, std::string_view key, std::string_view value) {
  auto path = platform::QueryUnescape(value);
  if (!path.ok())
    return sql::Error(sql::ErrorCode::kInvalidArgument,
                      "invalid value for " + std::string(key) + ": " + path.error().message());
  field = std::move(*path);
  return {};
}

// Keys are matched exactly, including case. A known key sets its own field, "compress" and
// "strict" fail whatever their value, and a key not listed here ends up in Params.
sql::Error SetParam(Config& cfg, std::string_view key, std::string_view value) {
  if (key == "checkConnLiveness") return SetBool(cfg.CheckConnLiveness, value);
  if (key == "clientFoundRows") return SetBool(cfg.ClientFoundRows, value);
  if (key == "compress")
    return sql::Error(sql::ErrorCode::kUnimplemented, "compression not implemented yet");
  if (key == "fetchSize") return SetInt32(cfg.FetchSize, value, "invalid fetchsize value: ");
  if (key == "interpolateParams") return SetBool(cfg.InterpolateParams, value);
  if (key == "loc") {
    auto name = platform::QueryUnescape(value);
    if (!name.ok()) return name.error();
    auto loc = platform::LoadLocation(*name);
    if (!loc.ok()) return loc.error();
    cfg.Loc = std::move(*loc);
    return {};
  }
  if (key == "maxAllowedPacket") {
    auto parsed = platform::ParseInt(value, 64);
    if (!parsed.ok()) return parsed.error();
    cfg.MaxAllowedPacket = *parsed;
    return {};
  }
  if (key == "maxRowCount") return SetInt32(cfg.MaxRowCount, value, "invalid maxrowcount value: ");
  if (key == "parseTime") return SetBool(cfg.ParseTime, value);
  if (key == "readTimeout") return SetDuration(cfg.ReadTimeout, value);
  if (key == "rejectReadOnly") return SetBool(cfg.RejectReadOnly, value);
  if (key == "serverPubKey") {
    auto name = platform::QueryUnescape(value);
    if (!name.ok()) {
      return sql::Error(sql::ErrorCode::kInvalidArgument,
                        "invalid value for server pub key name: " + name.error().message());
    }
    cfg.ServerPubKey = std::move(*name);
    return {};
  }
  if (key == "strict")
    return sql::Error(sql::ErrorCode::kInvalidArgument, "strict mode has been removed.");
  if (key == "timeout") return SetDuration(cfg.Timeout, value);
  if (key == "tls") return SetTLSConfig(cfg, value);
  if (key == "tlsCert") return SetPath(cfg.TLSCert, key, value);
  if (key == "tlsKey") return SetPath(cfg.TLSKey, key, value);
  if (key == "tlsRootCert") return SetPath(cfg.TLSRootCert, key, value);
  if (key == "tlsVerifyHost") return SetBool(cfg.TLSVerifyHost, value);
  if (key == "writeTimeout") return SetDuration(cfg.WriteTimeout, value);

  // A repeated unknown key keeps its last value. The key is stored as written; only the value is
  // unescaped.
  auto decoded = platform::QueryUnescape(value);
  if (!decoded.ok()) return decoded.error();
  if (!cfg.Params) cfg.Params = std::make_shared<std::map<std::string, std::string>>();
  (*cfg.Params)[std::string(key)] = std::move(*decoded);
  return {};
}

// The text before the last slash: [user[:password]@][net[(addr)]].
sql::Error ParseAddressPart(Config& cfg, std::string_view dsn, size_t slash) {
  // For "bob:a@b:c@tcp(db:1)" the last "@" leaves "bob:a@b:c" as credentials, giving user "bob"
  // and password "a@b:c", and "tcp(db:1)" as the network part. Neither user nor password is
  // unescaped.
  std::string_view head = dsn.substr(0, slash);
  size_t netStart = 0;
  // The last "@" ends the password, so a password may hold "@"; the first ":" ends the user.
  if (size_t at = head.rfind('@'); at != std::string_view::npos) {
    std::string_view credentials = head.substr(0, at);
    if (size_t colon = credentials.find(':'); colon != std::string_view::npos) {
      cfg.User = credentials.substr(0, colon);
      cfg.Password = credentials.substr(colon + 1);
    } else {
      cfg.User = credentials;
    }
    netStart = at + 1;
  }
  std::string_view network = head.substr(netStart);
  size_t paren = network.find('(');
  if (paren == std::string_view::npos) {
    cfg.Net = network;
    return {};
  }
  // An address must close right at the slash. No ")" at all means it was never terminated. A ")"
  // further left usually means that an unescaped slash in a parameter value moved the split: in
  // "tcp(h:1)/db?loc=A/B" the last slash is the one in "A/B", so the head ends in "loc=A".
  if (head.back() != ')') {
    std::string_view afterParen = network.substr(paren + 1);
    return afterParen.find(')') == std::string_view::npos ? errInvalidDSNAddr
                                                          : errInvalidDSNUnescaped;
  }
  cfg.Net = network.substr(0, paren);
  // The 2 stands for the two parentheses: "tcp(db:1)" has 9 characters and its "(" at 3, so 4
  // characters from index 4 give "db:1".
  cfg.Addr = network.substr(paren + 1, network.size() - paren - 2);
  return {};
}

void WriteDuration(std::string& buf, bool& hasParam, std::string_view name,
                   std::chrono::nanoseconds d) {
  // Zero is the default of all three timeouts, so leaving it out loses nothing.
  if (d > std::chrono::nanoseconds::zero()) {
    writeDSNParam(buf, hasParam, name, platform::DurationText(d));
  }
}

}  // namespace

Config NewConfig() { return Config{}; }

std::pair<bool, bool> parseBool(std::string_view input) {
  if (input == "1" || input == "true" || input == "TRUE" || input == "True") return {true, true};
  if (input == "0" || input == "false" || input == "FALSE" || input == "False") {
    return {false, true};
  }
  return {false, false};
}

// Items are applied from left to right, and those before a failing one stay applied to `cfg`. An
// item without "=" is skipped silently, which also covers empty text and a doubled "&". Only the
// first "=" splits, so "a=b=c" sets "a" to "b=c".
sql::Error parseDSNParams(Config& cfg, std::string_view params) {
  while (true) {
    size_t amp = params.find('&');
    std::string_view item = params.substr(0, amp);
    if (size_t eq = item.find('='); eq != std::string_view::npos) {
      if (sql::Error err = SetParam(cfg, item.substr(0, eq), item.substr(eq + 1))) return err;
    }
    if (amp == std::string_view::npos) return {};
    params.remove_prefix(amp + 1);
  }
}

std::string ensureHavePort(std::string_view addr) {
  if (platform::SplitHostPort(addr).ok()) return std::string(addr);
  std::string out;
  // Without a colon the text is a bare host: "db" becomes "db:8080". With one, an address that did
  // not split is treated as IPv6 and needs brackets to keep its colons apart from the port's, as
  // in "[::1]:8080".
  if (addr.find(':') == std::string_view::npos) {
    out.append(addr).append(":");
  } else {
    out.append("[").append(addr).append("]:");
  }
  out.append(kDefaultPort);
  return out;
}

sql::Result<Config> ParseDSN(std::string_view dsn) {
  Config cfg = NewConfig();
  // The last slash is used because a socket path holds slashes of its own:
  // "unix(/tmp/qob.sock)/master" must give the database "master".
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    if (!dsn.empty()) return errInvalidDSNNoSlash;
  } else {
    if (slash > 0) {
      if (sql::Error err = ParseAddressPart(cfg, dsn, slash)) return err;
    }
    std::string_view rest = dsn.substr(slash + 1);
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
      if (sql::Error err = parseDSNParams(cfg, rest.substr(question + 1))) return err;
    }
    // Without a "?" `question` is npos, and substr then takes all the rest.
    cfg.DBName = rest.substr(0, question);
  }
  if (sql::Error err = cfg.normalize()) return err;
  return cfg;
}

// The order matters: the network decides the default address, the address must be final before a
// TLS server name is taken from it, and `tls` must be chosen before its flags are adjusted. An
// error may leave the Config partly completed.
sql::Error Config::normalize() {
  if (Net.empty()) Net = "tcp";
  if (Addr.empty()) {
    if (Net == "tcp") {
      Addr = "127.0.0.1:" + std::string(kDefaultPort);
    } else if (Net == "unix") {
      Addr = "/tmp/qob.sock";
    } else {
      return sql::Error(sql::ErrorCode::kInvalidArgument,
                        "default addr for network '" + Net + "' unknown");
    }
  } else if (Net == "tcp") {
    Addr = ensureHavePort(Addr);
  }

  // By now TLSConfig holds a canonical word or a registered name. Empty and "false" leave `tls` as
  // it is, which is null for a freshly parsed Config, while an unknown name is an error rather
  // than a connection without TLS.
  if (TLSConfig == "true") {
    tls = std::make_shared<TLSClientConfig>();
  } else if (TLSConfig == "skip-verify" || TLSConfig == "preferred") {
    tls = std::make_shared<TLSClientConfig>();
    tls->insecureSkipVerify = true;
  } else if (!TLSConfig.empty() && TLSConfig != "false") {
    tls = getTLSConfigClone(TLSConfig);
    if (!tls)
      return sql::Error(sql::ErrorCode::kInvalidArgument,
                        "invalid value / unknown config name: " + TLSConfig);
  }
  // True when exactly one of the two is given; both or neither pass.
  if (TLSCert.empty() != TLSKey.empty())
    return sql::Error(sql::ErrorCode::kInvalidArgument,
                      "tlsCert and tlsKey go together: a client certificate needs its key");
  // This only ever switches the name check off. A TLSVerifyHost of true does not undo
  // skipHostNameCheck in a registered configuration.
  if (tls && !TLSVerifyHost) tls->skipHostNameCheck = true;
  // A name set by a registered configuration wins. Otherwise the host part of the address is used,
  // so "db:8080" expects a certificate for "db"; an address that does not split leaves the name
  // empty.
  if (tls && tls->serverName.empty() && !tls->insecureSkipVerify) {
    if (auto hostPort = platform::SplitHostPort(Addr); hostPort.ok()) {
      tls->serverName = std::move(hostPort->host);
    }
  }

  if (!ServerPubKey.empty()) {
    pubKey = getServerPubKey(ServerPubKey);
    if (!pubKey)
      return sql::Error(sql::ErrorCode::kInvalidArgument,
                        "invalid value / unknown server pub key name: " + ServerPubKey);
  }
  return {};
}

// `value` is appended as it is, so the caller must escape it first. `hasParam` carries over
// between calls: the first writes "?parseTime=true", the next "&tls=true". The 2 reserved bytes
// are the separator and the "=".
void writeDSNParam(std::string& buf, bool& hasParam, std::string_view name,
                   std::string_view value) {
  buf.reserve(buf.size() + name.size() + value.size() + 2);
  buf.push_back(hasParam ? '&' : '?');
  hasParam = true;
  buf.append(name).append("=").append(value);
}

std::string Config::FormatDSN() const {
  std::string buf;
  if (!User.empty()) {
    buf.append(User);
    // A password is written only along with a user, since the text has no place for it alone.
    if (!Password.empty()) buf.append(":").append(Password);
    buf.append("@");
  }
  if (!Net.empty()) {
    buf.append(Net);
    if (!Addr.empty()) buf.append("(").append(Addr).append(")");
  }
  buf.append("/").append(DBName);

  bool hasParam = false;
  if (!CheckConnLiveness) writeDSNParam(buf, hasParam, "checkConnLiveness", "false");
  if (ClientFoundRows) writeDSNParam(buf, hasParam, "clientFoundRows", "true");
  if (InterpolateParams) writeDSNParam(buf, hasParam, "interpolateParams", "true");
  // Free-form values are escaped here and below because a raw "/" would move the split ParseDSN
  // makes at the last slash, and a raw "&" would end the item early.
  if (!Loc.name.empty() && !(Loc == platform::UTC())) {
    writeDSNParam(buf, hasParam, "loc", platform::QueryEscape(Loc.name));
  }
  if (ParseTime) writeDSNParam(buf, hasParam, "parseTime", "true");
  WriteDuration(buf, hasParam, "readTimeout", ReadTimeout);
  if (RejectReadOnly) writeDSNParam(buf, hasParam, "rejectReadOnly", "true");
  if (!ServerPubKey.empty()) {
    writeDSNParam(buf, hasParam, "serverPubKey", platform::QueryEscape(ServerPubKey));
  }
  WriteDuration(buf, hasParam, "timeout", Timeout);
  if (!TLSConfig.empty()) writeDSNParam(buf, hasParam, "tls", platform::QueryEscape(TLSConfig));
  if (!TLSCert.empty()) writeDSNParam(buf, hasParam, "tlsCert", platform::QueryEscape(TLSCert));
  if (!TLSKey.empty()) writeDSNParam(buf, hasParam, "tlsKey", platform::QueryEscape(TLSKey));
  if (!TLSRootCert.empty()) {
    writeDSNParam(buf, hasParam, "tlsRootCert", platform::QueryEscape(TLSRootCert));
  }
  if (!TLSVerifyHost) writeDSNParam(buf, hasParam, "tlsVerifyHost", "false");
  WriteDuration(buf, hasParam, "writeTimeout", WriteTimeout);
  if (MaxAllowedPacket != kDefaultMaxAllowedPacket) {
    writeDSNParam(buf, hasParam, "maxAllowedPacket", std::to_string(MaxAllowedPacket));
  }
  if (Params) {
    // std::map keeps its keys in ascending byte order already.
    for (const auto& [key, value] : *Params) {
      writeDSNParam(buf, hasParam, key, platform::QueryEscape(value));
    }
  }
  return buf;
}

// Copying the struct copies its shared pointers, not what they point to, so the TLS configuration,
// a non-empty parameter map and the key are duplicated afterwards. Changing the TLS settings of
// the copy therefore leaves this Config alone.
Config Config::Clone() const {
  Config copy = *this;
  if (tls) copy.tls = std::make_shared<TLSClientConfig>(*tls);
  if (Params && !Params->empty()) {
    copy.Params = std::make_shared<std::map<std::string, std::string>>(*Params);
  }
  if (pubKey) copy.pubKey = std::make_shared<const RSAPublicKey>(*pubKey);
  return copy;
}

}  // namespace qob
