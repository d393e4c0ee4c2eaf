#include "odbc/connection_string.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "odbc/types.h"

#include "platform/url_query.h"

namespace qob::odbc {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// One profile string; `entry` null lists the section's keys, NUL-separated. The buffer
// grows until the answer fits.
std::string ProfileString(const std::string& section, const char* entry) {
  for (int size = 1024;; size *= 4) {
    std::string buffer(static_cast<size_t>(size), '\0');
    int got =
        SQLGetPrivateProfileString(section.c_str(), entry, "", buffer.data(), size, "odbc.ini");
    if (got < 0) return {};
    if (got < size - 2 || size >= (1 << 20)) {
      buffer.resize(static_cast<size_t>(std::max(got, 0)));
      return buffer;
    }
  }
}

// Attributes that ODBC defines for the driver manager, not for the data source.
bool IsOdbcOwn(std::string_view key) {
  for (std::string_view own : {"DSN", "DRIVER", "FILEDSN", "SAVEFILE", "DESCRIPTION"}) {
    if (SameKey(key, own)) return true;
  }
  return false;
}

bool IsMapped(std::string_view key) {
  for (std::string_view mapped : {"SERVER", "PORT", "DATABASE", "UID", "PWD", "SSLMODE",
                                  "SSLROOTCERT", "SSLCERT", "SSLKEY"}) {
    if (SameKey(key, mapped)) return true;
  }
  return false;
}

// The ODBC driver's own settings: they shape what it holds on the client.
bool IsDriverSetting(std::string_view key) {
  return SameKey(key, "CursorMemory") || SameKey(key, "LongColumnSize");
}

// A positive whole number, or `fallback` when the attribute is absent or empty.
sql::Result<uint64_t> Count(const Attributes& attributes, std::string_view key, uint64_t fallback) {
  const std::string text = attributes.Get(key).value_or("");
  if (text.empty()) return fallback;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
    return sql::Error("invalid " + std::string(key) + ": " + text);
  }
  return n;
}

bool IsParameterName(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  });
}

// Numbers, durations and booleans are read from the DSN as written and names decoded; a
// value holding none of the characters that would change the DSN's shape or its decoding
// reads the same either way.
std::string ParameterValue(std::string_view value) {
  if (value.find_first_of("&/%+ ?#") == std::string_view::npos) return std::string(value);
  return platform::QueryEscape(value);
}

sql::Error Invalid(std::string_view what, std::string_view why) {
  return sql::Error("invalid " + std::string(what) + ": " + std::string(why));
}

// SSLMode and its files, with the meanings the shell's QOB_SSLMODE gives them, as the
// driver's tls parameters: "&tls=...", or nothing for disable or no SSLMode.
sql::Result<std::string> TLSParameters(const Attributes& attributes) {
  const std::string mode = attributes.Get("SSLMode").value_or("");
  std::string params;
  if (mode.empty() || SameKey(mode, "disable")) return params;
  if (SameKey(mode, "require")) {
    params = "&tls=skip-verify";
  } else if (SameKey(mode, "verify-ca")) {
    params = "&tls=true&tlsVerifyHost=false";
  } else if (SameKey(mode, "verify-full")) {
    params = "&tls=true";
  } else {
    return Invalid("SSLMode", mode + " (want disable, require, verify-ca or verify-full)");
  }
  const auto addFile = [&](std::string_view attribute, std::string_view param) {
    const std::string path = attributes.Get(attribute).value_or("");
    if (!path.empty())
      params.append("&").append(param).append("=").append(platform::QueryEscape(path));
  };
  // Roots matter only where the certificate is checked.
  if (!SameKey(mode, "require")) addFile("SSLRootCert", "tlsRootCert");
  addFile("SSLCert", "tlsCert");
  addFile("SSLKey", "tlsKey");
  return params;
}

}  // namespace

sql::Result<Attributes> Attributes::Parse(std::string_view text) {
  Attributes attributes;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) {
      if (!Trim(text.substr(i)).empty()) return sql::Error("connection string: missing '='");
      break;
    }
    std::string key(Trim(text.substr(i, eq - i)));
    std::string value;
    size_t next = eq + 1;
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && text[next] == '{') {
      size_t j = next + 1;
      for (;; ++j) {
        if (j >= text.size()) return sql::Error("connection string: unterminated '{'");
        if (text[j] != '}') {
          value += text[j];
        } else if (j + 1 < text.size() && text[j + 1] == '}') {
          value += '}';
          ++j;
        } else {
          break;
        }
      }
      next = text.find(';', j + 1);
    } else {
      const size_t end = text.find(';', eq + 1);
      value = std::string(
          Trim(text.substr(eq + 1, end == std::string_view::npos ? end : end - eq - 1)));
      next = end;
    }
    if (!key.empty()) attributes.Add(std::move(key), std::move(value));
    if (next == std::string_view::npos) break;
    i = next + 1;
  }
  return attributes;
}

Attributes Attributes::FromDataSource(std::string_view name) {
  Attributes attributes;
  const std::string section(name);
  const std::string keys = ProfileString(section, nullptr);
  for (size_t at = 0; at < keys.size();) {
    const size_t end = keys.find('\0', at);
    std::string key = keys.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? keys.size() : end + 1;
    if (key.empty()) continue;
    std::string value = ProfileString(section, key.c_str());
    attributes.Add(std::move(key), std::move(value));
  }
  return attributes;
}

std::optional<std::string> Attributes::Get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (SameKey(k, key)) return v;
  }
  return std::nullopt;
}

void Attributes::Add(std::string key, std::string value) {
  if (!Get(key)) entries_.emplace_back(std::move(key), std::move(value));
}

void Attributes::Merge(const Attributes& other) {
  for (const auto& [key, value] : other.entries_) Add(key, value);
}

sql::Result<DataSource> ComposeDataSource(const Attributes& attributes) {
  DataSource source;
  source.name = attributes.Get("DSN").value_or("");
  source.server = attributes.Get("SERVER").value_or("");
  if (source.server.empty()) source.server = "127.0.0.1";
  std::string port = attributes.Get("PORT").value_or("");
  if (port.empty()) port = "5461";
  source.database = attributes.Get("DATABASE").value_or("");
  if (source.database.empty()) source.database = "master";
  source.user = attributes.Get("UID").value_or("");
  const std::string password = attributes.Get("PWD").value_or("");

  // The DSN is user:password@tcp(address)/database?parameters; the user name ends at its
  // first ":", the address at ")" and the database at "?".
  if (source.user.find(':') != std::string::npos) return Invalid("UID", "contains ':'");
  if (source.server.find_first_of("/()@?") != std::string::npos) {
    return Invalid("Server", source.server);
  }
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Invalid("Port", port);
  }
  if (source.database.find_first_of("/?") != std::string::npos) {
    return Invalid("Database", source.database);
  }
  sql::Result<uint64_t> cursorMemory =
      Count(attributes, "CursorMemory", DataSource::kDefaultCursorMemory);
  if (!cursorMemory.ok()) return cursorMemory.error();
  source.cursorMemory = *cursorMemory;
  sql::Result<uint64_t> longSize = Count(attributes, "LongColumnSize", kDefaultLongSize);
  if (!longSize.ok()) return longSize.error();
  source.longColumnSize = *longSize;

  const bool ipv6 = source.server.find(':') != std::string::npos && source.server[0] != '[';
  const std::string host = ipv6 ? "[" + source.server + "]" : source.server;

  std::string& dsn = source.dsn;
  if (!source.user.empty() || !password.empty()) {
    dsn += source.user;
    if (!password.empty()) dsn += ":" + password;
    dsn += "@";
  }
  dsn += "tcp(" + host + ":" + port + ")/" + source.database;
  char separator = '?';
  bool fetchSizeGiven = false;
  for (const auto& [key, value] : attributes.entries()) {
    if (IsOdbcOwn(key) || IsMapped(key) || IsDriverSetting(key)) continue;
    if (!IsParameterName(key)) return Invalid("attribute name", key);
    fetchSizeGiven = fetchSizeGiven || key == "fetchSize";
    dsn += separator + key + "=" + ParameterValue(value);
    separator = '&';
  }
  sql::Result<std::string> tls = TLSParameters(attributes);
  if (!tls.ok()) return tls.error();
  if (!tls->empty()) {
    (*tls)[0] = separator;
    dsn += *tls;
    separator = '&';
  }
  // A batch of ten rows per response, the driver's own default, makes a long result
  // mostly round trips.
  if (!fetchSizeGiven) {
    dsn += separator;
    dsn += "fetchSize=1000";
    separator = '&';
  }
  // Parameters are bound values that only the driver may turn into literals; the last
  // occurrence of a key wins, so this one stands.
  dsn += separator;
  dsn += "interpolateParams=true";
  return source;
}

}  // namespace qob::odbc
